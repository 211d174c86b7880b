// Robustness of the answer readers of the cell-manager client: a scripted
// fake cell manager sends random and mutated hello, options, result, data
// and chunk messages; every request gives its result or -1 with a marked
// error, and the client can be stopped afterwards.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "csaint.h"
#include "csatestutilint.h"
#include "robust_testutil.h"
#include "safemem.h"
#include "strmsg.h"

static const char SrcId[] = "$Header: /src/cs/csa/csasar_robust_test.cc /main/1 2026/12/12 vorn $";

namespace {

using cmtest::TMsg;
using Step = FakeCell::Step;
using CsaSarRobust = CsaOwnTest;

constexpr int kRounds = 60;

// A message as sent, sometimes mutated; sometimes a bare packet of bytes.
Step Mutated(RobustGen& g, const TMsg& m) {
  if (g.OneIn(3)) return FakeCell::Send(Packet(g.MutateSome(cmtest::Encode(m))));
  return FakeCell::Send(m);
}

TMsg RandomResult(RobustGen& g) {
  TMsg r{MSG_RESULT, {}};
  const char* const codes[] = {"0", "1005", "1012", "-1", "99999999999", "x", ""};
  for (size_t k = g.Below(7); k > 0; --k)
    r.fields.push_back(g.OneIn(2) ? codes[g.Below(7)] : g.From("ab 0%s", g.Below(10)));
  return r;
}

// The answer of one request: data and chunks, results, raw bytes.
std::vector<Step> Answer(RobustGen& g) {
  std::vector<Step> steps;
  for (size_t k = g.Below(4) + 1; k > 0; --k) {
    switch (g.Below(6)) {
      case 0: {
        const std::string body = g.Bytes(g.Below(200));
        std::string size = std::to_string(body.size());
        if (g.OneIn(3)) size = g.OddNumber();
        steps.push_back(Mutated(g, TMsg{MSG_DATA, {size}}));
        steps.push_back(
            FakeCell::Send(Packet(g.OneIn(3) ? body.substr(0, g.Below(body.size() + 1)) : body)));
        break;
      }
      case 1:
        steps.push_back(Mutated(g, RandomResult(g)));
        break;
      case 2:
        steps.push_back(Mutated(g, kOkResult));
        break;
      case 3: {
        const int dataCodes[] = {CSA_DATA_ITEMLIST, CSA_DATA_DATALISTS, CSA_DATA_BACKUPS, 0, -1};
        TMsg d{dataCodes[g.Below(5)], {}};
        for (size_t f = g.Below(5); f > 0; --f)
          d.fields.push_back(g.From("ab\xFF\xFE 0", g.Below(12)));
        steps.push_back(Mutated(g, d));
        break;
      }
      case 4:
        steps.push_back(FakeCell::Send(g.Bytes(g.Below(12))));
        break;  // broken framing
      default:
        steps.push_back(FakeCell::Send(Packet(std::string("\xFF\xFE", 2) + g.Bytes(g.Below(40)))));
        break;
    }
  }
  return steps;
}

// Options message with random values, the way the fake answers the fetch.
std::vector<Step> Options(RobustGen& g) {
  TMsg o{OptMsgCode, {}};
  for (size_t k = g.Below(4); k > 0; --k) {
    o.fields.push_back(g.OneIn(2) ? "MC_1" : "SMTPServer");
    o.fields.push_back(g.OddNumber());
  }
  return {FakeCell::Recv(), Mutated(g, o), FakeCell::Send(kOkResult)};
}

TEST_F(CsaSarRobust, RandomAnswers) {
  setenv("ZX3_DYNBUFMAX", "102400", 1);
  StrMsgInitEnv();
  RobustGen g(11001);
  for (int round = 0; round < kRounds; ++round) {
    std::vector<Step> script = Options(g);
    script.push_back(FakeCell::Recv());
    const std::vector<Step> answer = Answer(g);
    script.insert(script.end(), answer.begin(), answer.end());
    TMsg hello = kHelloResult;
    if (g.OneIn(4))
      hello.fields[g.Below(hello.fields.size())] =
          g.OneIn(2) ? g.OddNumber() : std::string(400, 'h');
    FakeCell fake(kPortAnswer, script, cmtest::kCrsPort, hello);
    if (MCsaInit(kCellHost) != 0) {
      EXPECT_NE(TakeError(), 0);
      CsaExit();
      continue;
    }
    char* text = nullptr;
    int length = 0;
    int rc = 0;
    const size_t call = g.Below(4);
    switch (call) {
      case 0:
        rc = MCsaGetSingleFile(0, 1, &text, 0);
        break;
      case 1:
        rc = MCsaGetDatalists(0, &text);
        break;
      case 2:
        rc = MCsaGetBinaryGroupItem(0, 80, "item", &text, &length, 0);
        break;
      default:
        rc = MCsaGetGroupItem(0, 80, "item", &text, 0);
        break;
    }
    if (rc < 0) {
      EXPECT_EQ(text, nullptr);
      EXPECT_NE(TakeError(), 0);
    } else if (text != nullptr && call != 2) {  // the binary item may hold NULs
      (void)strlen(text);
    }
    SAFE_FREE(text);
    ErhClear(__FILE__, __LINE__);
    CsaExit();
  }
}

}  // namespace
