// Readers of the -full replies: the records they take, and the malformed
// replies they refuse.
#include "ocreply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "erh.h"
#include "strmsg.h"

namespace {

using Fields = std::vector<std::string>;

// A message text: the code, then each field after a blank, each ended by
// NUL, and a final NUL.
std::string Text(int code, const Fields& fields) {
  // The explicit '\0' puts a NUL inside the string, so the text for code 5 and field "a" is "5",
  // NUL, " a", NUL, NUL.
  std::string t = std::to_string(code) + '\0';
  for (const std::string& f : fields) t += ' ' + f + '\0';
  return t + '\0';
}

// A record of 27 fields with its state (8th) and session (27th).
Fields Record(const std::string& state, const std::string& session) {
  Fields r(27, "-");
  r[7] = state;
  r[26] = session;
  return r;
}

Fields Join(std::initializer_list<Fields> parts) {
  Fields all;
  for (const Fields& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Each test gets a fresh fixture, so the session list starts empty and collects over all Parse
// calls of one test. The marked error is global, hence cleared on both sides to keep one test's
// mark out of the next.
class OcReply : public testing::Test {
 protected:
  void SetUp() override { ErhClear(__FILE__, __LINE__); }
  void TearDown() override {
    IVecFree(&sessions);
    ErhClear(__FILE__, __LINE__);
  }
  // Starts parsing a message; the text must live while it is read.
  void Parse(int code, const Fields& fields) {
    // Replaces the previous message, so nothing of an earlier reply can be read after a second
    // Parse.
    text = Text(code, fields);
    ASSERT_EQ(StrParseStart(text.data()), code);
  }
  Fields Sessions() const {
    Fields out;
    for (int i = 0; i < sessions.count; ++i) out.push_back(IVecStr(&sessions, i));
    return out;
  }
  std::string text;
  IVec sessions = [] {
    IVec v;
    IVecInit(&v, 4, 16, nullptr);
    return v;
  }();
};

TEST_F(OcReply, LatestSessionIsTheFirstRecordInState2Or3) {
  // In "state 3" the state 1 record is passed over, s3 is taken, and s2 comes too late. 4294967298
  // is 2^32 + 2, which would read as 2 if cut to 32 bits. The last case ends in 26 fields of "2":
  // the 8th would qualify, but there is no 27th to take.
  const struct {
    const char* what;
    Fields fields;
    std::string session;
  } cases[] = {
      {"none", {}, ""},
      {"state 1 only", Record("1", "s1"), ""},
      {"state 3", Join({Record("1", "s1"), Record("3", "s3"), Record("2", "s2")}), "s3"},
      {"state read as a number", Record(" 2x", "s2"), "s2"},
      {"a state beyond int is not wrapped", Record("4294967298", "s2"), ""},
      {"cut to 16", Record("2", "2026/12/01 0001xyz"), "2026/12/01 0001x"},
      {"a cut record is not read", Join({Record("4", "s4"), Fields(26, "2")}), ""},
  };
  for (const auto& c : cases) {
    Parse(5, c.fields);
    // Emptied for each case, because a session already filled is kept; 17 bytes hold 16 characters
    // and the NUL.
    char session[17] = "";
    OcReadLatestSession(session, sizeof session);
    EXPECT_EQ(session, c.session) << c.what;
  }
}

TEST_F(OcReply, LatestSessionKeepsOneFoundInAnEarlierReply) {
  char session[17] = "first";
  Parse(1025, Record("2", "later"));
  OcReadLatestSession(session, sizeof session);
  EXPECT_STREQ(session, "first");
}

TEST_F(OcReply, VersionIsTheFirstOf26Fields) {
  Fields version(26, "x");
  version[0] = "ov-1234567890123";
  Parse(5, version);
  // Room for 10 characters and the NUL, so the 16-character identifier is cut after "ov-1234567".
  char id[11] = "";
  EXPECT_EQ(OcReadVersionId(id, sizeof id), 0);
  EXPECT_STREQ(id, "ov-1234567");
  Parse(5, Fields(25, "x"));
  char untouched[11] = "old";
  EXPECT_EQ(OcReadVersionId(untouched, sizeof untouched), -1);
  EXPECT_STREQ(untouched, "old");
}

TEST_F(OcReply, ShortestChainTakesTheSecondFieldOfEveryRecord) {
  // The header takes three fields, "3", "3" and "hdr"; the other six make two records of three,
  // which give s1 and s2.
  Parse(1621, {"3", "3", "hdr", "v1", "s1", "x", "v2", "s2", "y"});
  EXPECT_EQ(OcReadShortestChain(&sessions), 0);
  Parse(1621, {"2", "2", "v3", "s3"});
  EXPECT_EQ(OcReadShortestChain(&sessions), 0);
  // 1000 is the largest record size allowed, and no records after the header is a valid, empty
  // chain.
  Parse(1621, {"2", "1000"});  // a header alone
  EXPECT_EQ(OcReadShortestChain(&sessions), 0);
  EXPECT_EQ(Sessions(), (Fields{"s1", "s2", "s3"}));
  EXPECT_EQ(ErhErrno(), 0);
}

TEST_F(OcReply, MalformedShortestChainsAreRefusedWith1009) {
  // The two wrap cases would pass as 2 if the count were cut to 32 bits. "header cut" announces
  // four fields and has three; in "record cut" the second record lacks its third field.
  const struct {
    const char* what;
    Fields fields;
  } cases[] = {
      {"no header", {}},
      {"header length not a number", {"x", "3"}},
      {"header of one field", {"1", "3"}},
      {"no record size", {"2"}},
      {"records of one field", {"2", "1", "s1"}},
      {"records of 1001 fields", {"2", "1001"}},
      {"header length that would wrap to 2", {"4294967298", "2", "v1", "s1"}},
      {"record size that would wrap to 2", {"2", "4294967298", "v1", "s1"}},
      {"record size not whole", {"2", "2x", "v1", "s1"}},
      {"header cut", {"4", "2", "h"}},
      {"record cut", {"2", "3", "v1", "s1", "x", "v2", "s2"}},
  };
  for (const auto& c : cases) {
    Parse(1621, c.fields);
    EXPECT_EQ(OcReadShortestChain(&sessions), -1) << c.what;
    EXPECT_EQ(ErhErrno(), ERH_BADMSG) << c.what;
    // Without this, a case that marks nothing would pass on the mark of the case before.
    ErhClear(__FILE__, __LINE__);
  }
}

TEST_F(OcReply, FullChainTakesThe27thFieldOfEveryRecord) {
  // States 1 and 9 are both taken: the full chain, unlike the latest session, does not filter by
  // state.
  Parse(1053, Join({Record("1", "s1"), Record("9", "s2")}));
  EXPECT_EQ(OcReadFullChain(&sessions), 0);
  EXPECT_EQ(Sessions(), (Fields{"s1", "s2"}));
  Parse(1053, Join({Record("1", "s3"), Fields(3, "-")}));
  EXPECT_EQ(OcReadFullChain(&sessions), -1);
  EXPECT_EQ(ErhErrno(), ERH_BADMSG);
}

}  // namespace
