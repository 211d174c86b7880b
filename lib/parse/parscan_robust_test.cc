// Robustness of the keyword scanner: random and mutated specification texts
// (unclosed strings, stray quotes, NUL and high bytes, long runs) give known
// tokens whose texts stand in the input, and every text reaches its end.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "parscan.h"
#include "robust_testutil.h"
#include "wltokens.h"

namespace {

std::string input;
size_t pos;
// The cast keeps high bytes positive. A NUL byte in the input looks like its end, so a scan may
// finish before the string does.
int NextChar(void*, void*) {
  return pos < input.size() ? static_cast<unsigned char>(input[pos++]) : 0;
}

bool KnownToken(int token, const PsToken* table) {
  // PS_TOK_END is left out because ScanAll returns before asking about it.
  static const std::set<int> own = {PS_TOK_NUMBER, PS_TOK_WORD,   PS_TOK_LBRACE,
                                    PS_TOK_RBRACE, PS_TOK_COLON,  PS_TOK_SEMICOLON,
                                    PS_TOK_STRING, PS_TOK_BROKEN, PS_TOK_PLUS};
  if (own.contains(token)) return true;
  for (const PsToken* row = table; row->spelling != nullptr; ++row)
    if (row->token == token) return true;
  return false;
}

// Scans the whole input; each token but the last consumes input.
void ScanAll(const PsToken* table) {
  pos = 0;
  int look = ' ';
  // Three characters give at most three tokens and the end, which is 4 calls; the loop allows 5,
  // so running out of rounds means that a token consumed nothing.
  for (size_t n = 0; n <= input.size() + 1; ++n) {
    int option = 0, variant = 0;
    const int token = PsGetToken(NextChar, &look, nullptr, nullptr, table, &option, &variant);
    if (token == PS_TOK_END) return;
    ASSERT_TRUE(KnownToken(token, table)) << token;
    const std::string text = PsTokenText;
    // A text is an unbroken piece of the input, also for a broken string, which keeps its newline.
    // An empty string is found in any input.
    EXPECT_NE(std::string::npos, input.find(text)) << token;
    if (token == PS_TOK_WORD || token == PS_TOK_NUMBER) {
      EXPECT_FALSE(text.empty());
      EXPECT_LT(text.size(), static_cast<size_t>(PsTextSize));
    }
    if (token == PS_TOK_NUMBER) {
      for (char c : text) EXPECT_TRUE(isdigit(static_cast<unsigned char>(c)));
    }
    EXPECT_TRUE(variant == 0 || variant == 1);
  }
  ADD_FAILURE() << "no end token";
}

TEST(PsScanRobust, RandomAndMutatedTexts) {
  RobustGen g(12101);
  const std::string valid =
      "DATALIST \"week\"\nDEFAULTS { FILESYSTEM { -trees \"/\" } -protect days 7 }\n"
      "FILESYSTEM host:/data 'Data' { -exclude \"/tmp\" } -no_log\n"
      "DEVICE \"DLT1\" { -concurrency 3 -pool 'P' -prealloc \"M1\" < \"list\" }\n"
      "# end\n";
  const std::string alphabet = "{}:;+#\"' \n\ta-ZDATALIST0123456789<=";
  for (int round = 0; round < 2000; ++round) {
    switch (g.Below(4)) {
      case 0:
        input = g.Bytes(g.Below(400));
        break;
      case 1:
        input = g.From(alphabet, g.Below(400));
        break;
      case 2:
        // The 1 added keeps the run from being empty.
        input = std::string(g.Below(4000) + 1, g.Pick(alphabet));
        break;
      default:
        input = g.MutateSome(valid);
    }
    PsColonInWord = g.OneIn(2) ? 1 : 0;
    ScanAll(g.OneIn(2) ? WlDatalistTable : WlBarlistTable);
  }
  // The switch is global, so it is put back for the tests that run after this one in the same
  // process.
  PsColonInWord = 0;
}

TEST(PsScanRobust, LongRunsAroundTheTextSize) {
  RobustGen g(12102);
  for (int round = 0; round < 12; ++round) {
    // The lengths lie close to 131072 or 262144, where a word is split and where a string leaves
    // the static buffer or outgrows its first heap buffer.
    const size_t n = PsTextSize - 3 + g.Below(8) + (g.OneIn(2) ? PsTextSize : 0);
    const char fill = g.Pick("a\"'#7");
    // The first character opens a string or lets the run begin as a word, number or comment; the
    // one after the run may close the string, break it or leave it open.
    input = std::string(1, g.Pick("\"' x")) + std::string(n, fill) + g.Pick("\n\"' ") + "tail";
    ScanAll(WlDatalistTable);
  }
}

}  // namespace
