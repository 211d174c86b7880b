// Robustness of the object-name and session-id readers: random and mutated
// texts split or fail with -1/NULL, and never write past the documented
// sizes of their outputs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "objname.h"
#include "robust_testutil.h"

namespace {

// Feeds random and mutated texts to the readers and writers of names, session ids and record
// texts. Text produces the inputs; each test copies them into buffers that end at the terminator
// and hands over outputs of limited size. Most return values are ignored, because a refusal is as
// good as a result here: what counts is that outputs stay terminated and within their sizes.
constexpr int kRounds = 2000;
// Holds the characters the readers split on, so that random texts also get past the first
// delimiter checks.
const std::string kNameAlphabet = "0123456789 :/\\.@-abcAB\"*%\t\n\x01\xFF";

// A valid object name or session id, mutated, or random text; sometimes
// very long.
std::string Text(RobustGen& g, const std::string& valid) {
  switch (g.Below(4)) {
    case 0:
      return g.From(kNameAlphabet, g.Below(80));
    case 1:
      return g.From(kNameAlphabet, g.Below(3000));
    default: {
      std::string s = g.MutateSome(valid);
      // Cuts at the first NUL a mutation may have left, so the terminator the callers append is
      // the only one and sits right at the end.
      return s.substr(0, strlen(s.c_str()));
    }
  }
}

TEST(ObjNameRobust, SplittingObjectNames) {
  RobustGen g(4001);
  char valid[ObjNameLen + 1];
  ASSERT_EQ(StrToObjectName(1, "host1", "/home", "Home", valid, sizeof valid), 0);
  for (int round = 0; round < kRounds; ++round) {
    std::vector<char> name = ExactCopy(Text(g, valid) + '\0');
    int type = 0;
    // Outputs of exactly the documented sizes.
    std::vector<char> host(ObjNameHostLen + 1), mpoint(ObjNameMpointLen + 1),
        descr(ObjNameDescrLen + 1);
    // Lengths are checked only after success, since a refused name fills no text output.
    if (StrFromObjectName(&type, host.data(), mpoint.data(), descr.data(), name.data()) == 0) {
      EXPECT_LE(strlen(host.data()), ObjNameHostLen);
      EXPECT_LE(strlen(mpoint.data()), ObjNameMpointLen);
      EXPECT_LE(strlen(descr.data()), ObjNameDescrLen);
    }
    std::vector<char> shown(ObjNameLen + 1);
    StrObjectNameDisplay(shown.data(), name.data());
    StrFromObjectName(nullptr, nullptr, nullptr, nullptr, name.data());
  }
}

TEST(ObjNameRobust, BuildingObjectNamesOfLongParts) {
  RobustGen g(4002);
  for (int round = 0; round < 500; ++round) {
    const std::string host = Text(g, "host1"), mpoint = Text(g, "/home"), descr = Text(g, "Home");
    // The 1 added keeps at least one byte for the terminator, which the strict length check below
    // relies on.
    const size_t size = g.Below(ObjNameLen + 2) + 1;
    std::vector<char> out(size);
    EXPECT_EQ(StrToObjectName(static_cast<int>(g.Below(200)) - 100, host.c_str(), mpoint.c_str(),
                              descr.c_str(), out.data(), size),
              0);
    EXPECT_LT(strlen(out.data()), size);
  }
}

TEST(ObjNameRobust, SessionIdsAndRecordTexts) {
  RobustGen g(4003);
  for (int round = 0; round < kRounds; ++round) {
    std::vector<char> internal = ExactCopy(Text(g, "2006/06/13 0042") + '\0');
    const char* user = StrToUserSessionId(internal.data());
    // Walks the result up to its terminator, so a missing one leads to a read beyond the buffer.
    if (user != nullptr) (void)strlen(user);
    std::vector<char> userForm = ExactCopy(Text(g, g.OneIn(3) ? "42" : "2006/06/13-42") + '\0');
    // Month and day are not range-checked: the text may be longer than an
    // internal id, within its static buffer.
    const char* back = StrFromUserSessionId(userForm.data());
    if (back != nullptr) (void)strlen(back);
    int year = static_cast<int>(g.Engine()());
    StrFixYear(&year);

    // Shorter than many of the inputs, so the cut to outSize is exercised as well.
    char small[16];
    std::vector<char> kid = ExactCopy(Text(g, "R-2006/06/13-abc") + '\0');
    StrFromKID(small, sizeof small, kid.data());
    long number = 0;
    std::vector<char> slot = ExactCopy(Text(g, "  12 7") + '\0');
    StrToSlot(slot.data(), small, sizeof small, &number);
    char host[UserIdHostLen + 1];
    char grp[16];
    std::vector<char> uid =
        ExactCopy(Text(g, g.OneIn(2) ? "root.sys@host1" : "DOM\\user@host1") + '\0');
    StrToUserId(uid.data(), small, grp, sizeof small, host);
    EXPECT_LE(strlen(host), UserIdHostLen);
    // The texts made above serve again as arbitrary arguments; their format does not matter to
    // these functions.
    StrBaseNameCaseCmp(slot.data(), kid.data());
    (void)strlen(StrBracketPrefix(StrBracketLabel, kid.data(), uid.data()));
    (void)strlen(StrMediumLocation(uid.data(), slot.data(), kid.data()));
  }
}

}  // namespace
