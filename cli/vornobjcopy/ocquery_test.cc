// The -full queries against the stand-in: the query session, the full copy
// chain (which no program asks for) and how its replies end.
#include "ocquery.h"

#include <gtest/gtest.h>

#include "cli.h"
#include "csatestutil.h"
#include "str.h"
#include "vornobjcopy.h"

namespace {

using Fields = std::vector<std::string>;

// A full-chain record: 27 fields, the session last.
std::string Record(const std::string& session) {
  // Gives 26 filler fields and then the quoted session, matching the 27 that OcReadFullChain reads
  // per record. The leading space lets records be joined straight onto a reply code.
  std::string r;
  for (int i = 1; i < 27; ++i) r += " f" + std::to_string(i);
  return r + " \"" + session + "\"";
}

class OcQuery : public CsaTest {
 protected:
  void SetUp() override {
    CsaTest::SetUp();
    command.nlsSet = OcNlsSet;
    command.putText = ConPutsStdoutFlush;
    OcCmd = &command;
    SetDefaults();
    OcRun.server = StrDup(kCellHost);
    IVecInit(&sessions, 4, 64, nullptr);
  }
  void TearDown() override {
    IVecFree(&sessions);
    SetDefaults();
    // The command is a member of the fixture, so the global pointer must not outlive the test.
    OcCmd = nullptr;
    CsaTest::TearDown();
  }
  Fields Sessions() const {
    Fields out;
    for (int i = 0; i < sessions.count; ++i) out.push_back(IVecStr(&sessions, i));
    return out;
  }
  OcCommand command{};
  IVec sessions;
};

TEST_F(OcQuery, FullChainTakesEveryRecordAndEndsWithANote) {
  // Two records share the first reply and a third comes alone, which covers both the loop within a
  // message and the loop over messages. The final reply carries 1254, listed in kChainNotes, so
  // the query still returns 0.
  Start("query 1052 \"ov-1\" \"\"\n  send 1053" + Record("s1") + Record("s2") + "\n  send 1053" +
        Record("s3") + "\n  send 5 1254 2 Chain \"cut\"\nend\n");
  ASSERT_EQ(OcQueryOpen(), 0) << ErhGetMsg();
  testing::internal::CaptureStdout();
  EXPECT_EQ(ListFullCopyChain("ov-1", &sessions), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Note: the copy chain is incomplete; the sessions found so far are copied.\n");
  EXPECT_EQ(Sessions(), (Fields{"s1", "s2", "s3"}));
  EXPECT_EQ(ErhErrno(), 0);  // the note's error does not fail a later request
  OcQueryClose();
  EXPECT_EQ(Matching(AllLog(), "< sm1 1052"), (Lines{"< sm1 1052 \"ov-1\" \"\""}));
}

TEST_F(OcQuery, FullChainFailsOnARemoteErrorOrAnotherReply) {
  // The cases fail in different places: 1013 has no note and stays the reported error, 1621 is the
  // shortest-chain reply code and is refused unread, and the last record stops after 3 of 27
  // fields.
  const struct {
    const char* reply;
    int error;
  } cases[] = {
      {"send 5 1013 2 Chain \"gone\"", 1013},
      {"send 1621 2 2 v s", ERH_BADMSG},
      {"send 1053 a b c", ERH_BADMSG},
  };
  std::string scenario;
  // One query block per case, all served by a single query session, since a failed query does not
  // close it.
  for (const auto& c : cases) scenario += std::string("query 1052\n  ") + c.reply + "\nend\n";
  Start(scenario);
  ASSERT_EQ(OcQueryOpen(), 0) << ErhGetMsg();
  for (const auto& c : cases) {
    // Cleared each time so that a code left by the previous case cannot satisfy the check below.
    OcRun.exitCode = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(ListFullCopyChain("ov-1", &sessions), -1) << c.reply;
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty()) << c.reply;
    EXPECT_EQ(TakeError(), c.error) << c.reply;
    EXPECT_EQ(OcRun.exitCode, OcExitFailure) << c.reply;
  }
  OcQueryClose();
}

TEST_F(OcQuery, OpenWithoutACellManagerLeavesNothingOpen) {
  // No scenario was started, so opening fails and the binding must not remain.
  EXPECT_EQ(OcQueryOpen(), -1);
  EXPECT_EQ(OcRun.exitCode, OcExitFailure);
  EXPECT_EQ(CsaInitialised, 0);
}

}  // namespace
