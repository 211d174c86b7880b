// Configuration-store requests: checks before sending, request fields,
// lock calls that send nothing, binary bodies and the group-name list.
#include <cstring>
#include <functional>

#include "csaint.h"
#include "csatestutilint.h"
#include "safemem.h"
#include "strmsg.h"

static const char SrcId[] = "$Header: /src/cs/csa/csastore_test.cc /main/1 2026/12/12 vorn $";

namespace {

using cmtest::TMsg;

const char kOkLine[] = "> 5 \"0\" \"0\" \"\" \"\"";

// The fields of a list message.
std::vector<std::string> Fields(char* text, int* code = nullptr) {
  StrMsg m;
  StrMsgInit(&m);
  const int c = StrMsgParseStart(&m, text);
  if (code != nullptr) *code = c;
  std::vector<std::string> out;
  // Each field is copied into a string, so the result stays valid after the parser's buffers are
  // freed below.
  for (const char* f; (f = StrMsgParseNext(&m)) != nullptr;) out.push_back(f);
  StrMsgFreeBuffers(&m);
  return out;
}

using CsaStore = CsaOwnTest;

// Runs the same cases twice, first without a session and then with one, to show which check wins
// in each state.
TEST_F(CsaStore, ChecksFailBeforeAnythingIsSent) {
  struct Case {
    const char* what;
    std::function<int()> call;
    int code;
    int severity;
  };
  // The lambdas capture these by reference, so the pointer is shared by all cases and must still
  // be null after each failed call.
  char* out = nullptr;
  int length = 0;
  // Each case breaks one argument and keeps the others acceptable, so the code and severity point
  // to a single check. For example, lock 2 on file 1 gives severity 1, while file id 4 with lock 0
  // gives severity 3.
  const Case cases[] = {
      {"single file 4", [&] { return MCsaGetSingleFile(0, 4, &out, 0); }, ERH_BADPARAM, 3},
      {"single file 29", [&] { return MCsaPutSingleFile(0, 29, "x"); }, ERH_BADPARAM, 3},
      {"single file 25", [&] { return MCsaPutSingleFileAndPushToMoM(0, 25, "x"); }, ERH_BADPARAM,
       3},
      {"read lock 2", [&] { return MCsaGetSingleFile(0, 1, &out, 2); }, ERH_BADPARAM, 1},
      {"lock type 0", [&] { return MCsaSingleFileLock(0, 1, 0); }, ERH_BADPARAM, 1},
      {"custom lock 2", [&] { return MCsaGetCustomFile(0, 1, "n", &out, 2); }, ERH_BADPARAM, 1},
      {"group 1", [&] { return MCsaGetGroupItem(0, 1, "a", &out, 0); }, ERH_BADPARAM, 0},
      {"group lock -1", [&] { return MCsaGetGroupItem(0, 40, "a", &out, -1); }, ERH_BADPARAM, 1},
      {"binary item", [&] { return MCsaGetBinaryGroupItem(0, 40, "a|b", &out, &length, 0); },
       ERH_BADITEMNAME, 0},
      {"item lock 0", [&] { return MCsaGroupItemLock(0, 40, "a", 0); }, ERH_BADPARAM, 1},
      {"item lock name", [&] { return MCsaGroupItemLock(0, 80, "", 1); }, ERH_BADITEMNAME, 0},
      {"put mode 3", [&] { return MCsaPutGroupItem(0, 40, "a", "x", 3); }, ERH_BADPARAM, 1},
      {"put item", [&] { return MCsaPutGroupItem(0, 40, "a*", "x", 1); }, ERH_BADITEMNAME, 0},
      {"binary put mode", [&] { return MCsaPutBinaryGroupItem(0, 40, "a", "x", 1, 0); },
       ERH_BADPARAM, 1},
      {"binary put item", [&] { return MCsaPutBinaryGroupItem(0, 80, "a?", "x", 1, 1); },
       ERH_BADITEMNAME, 0},
      {"remove flag 1", [&] { return MCsaRemoveGroupItem(0, 40, "a", 1); }, ERH_BADPARAM, 1},
      {"remove item /", [&] { return MCsaRemoveGroupItem(0, 40, "a/b", 0); }, ERH_BADITEMNAME, 0},
      {"rename flag", [&] { return CsaRenameGroupItem(0, 40, "a", "b", 2); }, ERH_BADPARAM, 1},
      {"rename old", [&] { return CsaRenameGroupItem(0, 40, "a\tb", "b", 0); }, ERH_BADITEMNAME, 0},
      {"list group", [&] { return CsaGetGroupList(0, 3, &out); }, ERH_BADPARAM, 0},
      {"type name", [&] { return MCsaGetTypeItem(0, "datalist", "NoSuchType x", &out, 0); },
       ERH_BADITEMNAME, 0},
      {"type kind", [&] { return MCsaPutTypeItem(0, "nokind", "Oracle x", "t", 1); },
       ERH_BADITEMNAME, 0},
      {"type lock", [&] { return MCsaGetTypeItemLock(0, "datalist", "Oracle x", 3); }, ERH_BADPARAM,
       1},
      {"type remove", [&] { return MCsaRemoveTypeItem(0, "datalist", "Oracle", 0); },
       ERH_BADITEMNAME, 0},
      {"list type", [&] { return MCsaGetListForType(0, "datalist", "NoSuchType", &out); },
       ERH_BADITEMNAME, 0},
      {"row 1", [&] { return MCsaGetSingleFile(1, 1, &out, 0); }, CSA_ENOROW, 3},
      {"row -1", [&] { return MCsaGetDatalists(-1, &out); }, CSA_ENOROW, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(), -1) << c.what;
    // Without a session the row check fails first, so the bad argument of the case is not reached
    // and all cases report the same code.
    EXPECT_EQ(ErhState.code, CSA_ENOTRUNNING) << c.what;
    TakeError();
  }
  Bind();
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(), -1) << c.what;
    EXPECT_EQ(out, nullptr) << c.what;
    // The severity has to be read before TakeError, which clears the error it belongs to.
    EXPECT_EQ(ErhSeverity(), c.severity) << c.what;
    EXPECT_EQ(TakeError(), c.code) << c.what;
  }
  // An empty log after the options fetch proves that none of the failed calls reached the wire.
  EXPECT_EQ(Requests(), Lines{});
}

TEST_F(CsaStore, LockCallsSucceedAndSendNothing) {
  // The scenario supplies file 1 for the two reads below; the lock calls need no stored content
  // because they send nothing.
  Bind("file 1 \"u\"\n");
  EXPECT_EQ(MCsaSingleFileLock(0, 1, CSA_LOCK), 0);
  EXPECT_EQ(MCsaSingleFileLock(0, 28, CSA_UNLOCK), 0);
  EXPECT_EQ(MCsaGroupItemLock(0, 40, "a", CSA_LOCK), 0);
  EXPECT_EQ(MCsaGroupItemLock(0, 40, "a", CSA_UNLOCK), 0);
  EXPECT_EQ(MCsaGetTypeItemLock(0, "datalist", "Oracle x", CSA_LOCK), 0);
  // A locked read sends what an unlocked one sends.
  char* text = nullptr;
  EXPECT_EQ(MCsaGetSingleFile(0, 1, &text, 1), 0);
  SAFE_FREE(text);
  EXPECT_EQ(MCsaGetSingleFile(0, 1, &text, 0), 0);
  SAFE_FREE(text);
  const Lines log = Requests();
  // Two identical lines, from the read with lock 1 and the read with lock 0: the request has the
  // id as its one field. The five lock calls above add no line.
  EXPECT_EQ(Matching(log, "< "), (Lines{"< 202 \"1\"", "< 202 \"1\""}));
}

TEST_F(CsaStore, RequestFieldsOnTheWire) {
  // The stand-in refuses the requests it does not serve with 1009 after
  // logging them; that is enough to see what was sent.
  struct Case {
    std::function<int(char**)> call;
    const char* line;
  };
  // Each call is paired with its full request line. The filter 4294967296 is 2 to the power 32, so
  // it would show up as 0 if it were cut to 32 bits. The type-name cases show the translation:
  // "schedule" with "Informix s" becomes group 11 and item "s".
  const Case cases[] = {
      {[](char** o) { return MCsaGetCustomFile(0, 7, "cust", o, 1); }, "< 259 \"7\" \"cust\""},
      {[](char**) { return MCsaRemoveCustomFile(0, 7, "cust"); }, "< 264 \"7\" \"cust\""},
      {[](char**) { return CsaRenameGroupItem(0, 40, "old", "new", 0); },
       "< 219 \"40\" \"old\" \"new\""},
      {[](char** o) {
         // Needed by the signature; the test does not look at the value, so it is left unset.
         int n;
         return MCsaGetBinaryGroupItem(0, 80, "any|name", o, &n, 0);
       },
       "< 263 \"80\" \"any|name\""},
      {[](char** o) {
         int n;
         // A null name gets through because group 80 skips the name check, and it appears on the
         // wire as an empty field.
         return MCsaGetBinaryGroupItem(0, 80, nullptr, o, &n, 0);
       },
       "< 263 \"80\" \"\""},
      {[](char** o) { return MCsaGetDatalists(0, o); }, "< 212"},
      {[](char** o) { return MCsaGetFilteredDatalists(0, o, 4294967296ul); },
       "< 275 \"4294967296\""},
      {[](char** o) { return MCsaGetTemplates(0, o); }, "< 238"},
      {[](char** o) { return MCsaGetBackups(0, 12, o); }, "< 213 \"12\""},
      {[](char** o) { return MCsaGetNotifications(0, o); }, "< 244"},
      {[](char** o) { return MCsaGetAmos(0, o); }, "< 266"},
      {[](char** o) { return MCsaGetTormeloBackupFiles(0, o); }, "< 254"},
      {[](char** o) { return MCsaGetScheduledCopySpecs(0, o); }, "< 270"},
      {[](char** o) { return MCsaGetScheduledConsolidationSpecs(0, o); }, "< 271"},
      {[](char** o) { return MCsaGetClientInfo(0, "one", "two", o); }, "< 265 \"one\" \"two\""},
      {[](char** o) {
         int n;
         return MCsaGetTeraByteDatabase(0, o, &n);
       },
       "< 280"},
      {[](char** o) { return MCsaGetTypeItem(0, "datalist", "Oracle my list", o, 0); },
       "< 214 \"4\" \"my list\""},
      {[](char** o) { return MCsaGetTypeItem(0, "schedule", "Informix s", o, 0); },
       "< 214 \"11\" \"s\""},
      {[](char**) { return MCsaRemoveTypeItem(0, "template", "Sybase t", 0); },
       "< 216 \"52\" \"t\""},
      {[](char** o) { return MCsaGetListForType(0, "tempschedule", "MSSQL", o); }, "< 211 \"67\""},
  };
  Bind();
  Lines want;
  for (const Case& c : cases) {
    char* out = nullptr;
    // The return value is ignored on purpose: a refused request has been logged all the same.
    c.call(&out);
    if (out != nullptr) SAFE_FREE(out);
    // Clears the refusal so that it does not carry over into the next case.
    TakeError();
    want.push_back(c.line);
  }
  // Compares the whole list, so a missing, extra or reordered request fails the test as well.
  EXPECT_EQ(Matching(Requests(), "< "), want);
}

TEST_F(CsaStore, UploadRequestsCarryTheirLengths) {
  Bind();
  // Null text: the request line carries -1, but the data message after it says 0.
  EXPECT_EQ(MCsaPutSingleFile(0, 2, nullptr), 0) << ErhGetMsg();
  // The type name resolves to group 4 and item "x", and the text is 3 bytes long. Mode 2 passes
  // the check and leaves no trace in the request line.
  EXPECT_EQ(MCsaPutTypeItem(0, "datalist", "Oracle x", "abc", 2), 0) << ErhGetMsg();
  EXPECT_EQ(MCsaPutGroupItem(0, 80, "", "", 1),
            -1);  // not checked for group 80; the stand-in refuses it
  EXPECT_EQ(TakeError(), ERH_BADITEMNAME);
  // A "< data" line appears for the 3-byte body and not for the two empty ones. The last answer is
  // the refusal that TakeError returned above.
  EXPECT_EQ(Requests(), (Lines{"< 203 \"2\" \"-1\"", "< 24 \"1\" \"0\"", kOkLine,
                               "< 215 \"4\" \"x\" \"3\"", "< 24 \"1\" \"3\"", "< data 3", kOkLine,
                               "< 215 \"80\" \"\" \"0\"", "< 24 \"1\" \"0\"",
                               "> 5 \"1620\" \"2\" \"PutGroupItem\" \"invalid item name\""}));
  // The null upload left an empty file behind.
  EXPECT_EQ(cmtest::ReadFile(cm.StatePath("single/2")), "");
}

TEST_F(CsaStore, UploadsTheStandInDoesNotServe) {
  // Each upload with a body takes three reads: request, length message and body. The last one has
  // null text and takes two, as no body packet follows. The script must match these counts, or one
  // side waits for the other.
  FakeCell fake(kPortAnswer, FakeCell::WithOptions(
                                 {FakeCell::Recv(), FakeCell::Recv(), FakeCell::Recv(),
                                  FakeCell::Send(kOkResult), FakeCell::Recv(), FakeCell::Recv(),
                                  FakeCell::Recv(), FakeCell::Send(kOkResult), FakeCell::Recv(),
                                  FakeCell::Recv(), FakeCell::Send(kOkResult)}));
  ASSERT_EQ(MCsaInit(kCellHost), 0) << ErhGetMsg();
  EXPECT_EQ(MCsaPutSingleFileAndPushToMoM(0, 8, "mom"), 0) << ErhGetMsg();
  EXPECT_EQ(MCsaPutBinaryGroupItem(0, 42, "bin", "\xFF\xFE\0z", 4, 1), 0) << ErhGetMsg();
  EXPECT_EQ(MCsaPutCustomFile(0, 3, "cust", nullptr), 0) << ErhGetMsg();
  CsaExit();
  std::vector<TMsg> m(fake.received.size());
  // Raw body packets go through the decoder too, but their decoded form is not used; they are
  // compared as received.
  for (size_t i = 0; i < m.size(); ++i) cmtest::Decode(fake.received[i], m[i]);
  // One options request, then 3 + 3 + 2 packets for the uploads.
  ASSERT_EQ(m.size(), 9u);
  EXPECT_EQ(m[1], (TMsg{CSA_REQ_PUTSINGLEMOM, {"8", "3"}}));
  EXPECT_EQ(fake.received[3], "mom");
  EXPECT_EQ(m[4], (TMsg{CSA_REQ_PUTBINITEM, {"42", "bin", "4"}}));
  // The explicit length of 4 is needed because the third byte is zero and would end a plain C
  // string.
  EXPECT_EQ(fake.received[6], std::string("\xFF\xFE\0z", 4));
  EXPECT_EQ(m[7], (TMsg{CSA_REQ_PUTCUSTOM, {"3", "cust", "-1"}}));
  // The null text again: -1 in the request before it, 0 in this data message, and nothing after
  // it.
  EXPECT_EQ(m[8], (TMsg{MSG_DATA, {"1", "0"}}));
}

TEST_F(CsaStore, BinaryBodiesAreHandedOutAsTheyAre) {
  // Each body is scripted as a data message with its length, the bytes, and a closing result. The
  // last reply has no body; its text travels as the fifth field of the result.
  FakeCell fake(
      kPortAnswer,
      FakeCell::WithOptions(
          {FakeCell::Recv(), FakeCell::Send(TMsg{MSG_DATA, {"3"}}),
           FakeCell::Send(Packet(std::string("a\0b", 3))), FakeCell::Send(kOkResult),
           FakeCell::Recv(), FakeCell::Send(TMsg{MSG_DATA, {"2"}}),
           FakeCell::Send(Packet("\xFE\xFF")), FakeCell::Send(kOkResult), FakeCell::Recv(),
           FakeCell::Send(TMsg{MSG_RESULT, {"0", "0", "", "", "info"}})}));
  ASSERT_EQ(MCsaInit(kCellHost), 0) << ErhGetMsg();
  char* data = nullptr;
  int length = -1;
  ASSERT_EQ(MCsaGetBinaryGroupItem(0, 40, "b", &data, &length, 0), 0) << ErhGetMsg();
  // The string is built from the returned length; without it the comparison would stop after "a"
  // at the zero byte.
  EXPECT_EQ(std::string(data, static_cast<size_t>(length)), std::string("a\0b", 3));
  SAFE_FREE(data);
  ASSERT_EQ(MCsaGetTeraByteDatabase(0, &data, &length), 0) << ErhGetMsg();
  // These two bytes look like a byte-order mark, yet a binary read must return them unconverted.
  EXPECT_EQ(std::string(data, static_cast<size_t>(length)), "\xFE\xFF");
  SAFE_FREE(data);
  char* info = nullptr;
  ASSERT_EQ(MCsaGetClientInfo(0, "a", "b", &info), 0) << ErhGetMsg();
  // The text comes from the extra result field, not from a data message.
  EXPECT_STREQ(info, "info");
  SAFE_FREE(info);
}

TEST_F(CsaStore, BinarySingleFileAndGroupsKeepTheirBytes) {
  // All three bodies start with a byte-order mark. File 28 and group 42 are read as binary, group
  // 40 as text, so only the last may be converted.
  Bind("file 28 \"\\xff\\xfe\\0x\"\nitem 42 b \"\\xfe\\xff\\0y\"\nitem 40 t \"\\xff\\xfeA\\0\"\n");
  char* text = nullptr;
  ASSERT_EQ(MCsaGetSingleFile(0, 28, &text, 0), 0) << ErhGetMsg();
  // These reads are called without a length, so the test relies on the 4 bytes it stored itself.
  EXPECT_EQ(std::string(text, 4), std::string("\xff\xfe\0x", 4));
  SAFE_FREE(text);
  ASSERT_EQ(MCsaGetGroupItem(0, 42, "b", &text, 0), 0) << ErhGetMsg();
  EXPECT_EQ(std::string(text, 4), std::string("\xfe\xff\0y", 4));
  SAFE_FREE(text);
  // A text item with a byte-order mark is converted.
  ASSERT_EQ(MCsaGetGroupItem(0, 40, "t", &text, 0), 0) << ErhGetMsg();
  // The stored bytes FF FE 41 00 are a little-endian UTF-16 mark and the letter A, so one
  // character remains.
  EXPECT_STREQ(text, "A");
  SAFE_FREE(text);
}

TEST_F(CsaStore, GroupNameList) {
  // Five lines, of which one is empty and one holds just a tab. Blanks around a name are trimmed
  // and blank lines dropped, which leaves three names.
  Bind("file 17 \"alpha\\n  beta  \\n\\n\\t\\n gamma\"\n");
  char* list = nullptr;
  ASSERT_EQ(MCsaGetGroups(0, &list), 0) << ErhGetMsg();
  int code = 0;
  EXPECT_EQ(Fields(list, &code), (std::vector<std::string>{"alpha", "beta", "gamma"}));
  EXPECT_EQ(code, CSA_DATA_GROUPNAMES);
  SAFE_FREE(list);
  // Built in the caller's buffer.
  std::vector<char> buffer(CSA_LIST_BUFFER);
  // A pointer that is not null on entry makes the call build the list in that buffer, so this one
  // must not be freed. A null pointer, as above, gets allocated memory.
  list = buffer.data();
  ASSERT_EQ(MCsaGetGroups(0, &list), 0) << ErhGetMsg();
  EXPECT_EQ(list, buffer.data());
  EXPECT_EQ(Fields(list), (std::vector<std::string>{"alpha", "beta", "gamma"}));

  ASSERT_EQ(MCsaAddGroup(0, "delta"), 0) << ErhGetMsg();
  // Adding keeps the old text as it is, blanks included, and ends the unfinished last line before
  // the new name.
  EXPECT_EQ(cmtest::ReadFile(cm.StatePath("single/17")), "alpha\n  beta  \n\n\t\n gamma\ndelta\n");
  ASSERT_EQ(MCsaRemoveGroup(0, "beta"), 0) << ErhGetMsg();
  // Removing rewrites the list from the cleaned names, so the blank lines and the space before
  // "gamma" go as well.
  EXPECT_EQ(cmtest::ReadFile(cm.StatePath("single/17")), "alpha\ngamma\ndelta\n");
  // A name that is not listed: 1013, nothing written.
  EXPECT_EQ(MCsaRemoveGroup(0, "nope"), -1);
  EXPECT_EQ(ErhSeverity(), 0);
  EXPECT_EQ(TakeError(), CSA_ENOTLISTED);
  EXPECT_EQ(cmtest::ReadFile(cm.StatePath("single/17")), "alpha\ngamma\ndelta\n");
  // One upload for the add and one for the successful remove; the name that was not listed caused
  // none.
  EXPECT_EQ(Matching(Requests(), "< 203").size(), 2u);
}

TEST_F(CsaStore, AddGroupToAnEmptyList) {
  // With an empty file there is no last line to end, so the result must not start with a newline.
  Bind("file 17 \"\"\n");
  ASSERT_EQ(MCsaAddGroup(0, "first"), 0) << ErhGetMsg();
  EXPECT_EQ(cmtest::ReadFile(cm.StatePath("single/17")), "first\n");
}

TEST_F(CsaStore, GroupNamesThatDoNotFitTheCallersBuffer) {
  // The single name is as long as the whole buffer, which leaves no room for the rest of the list
  // message.
  Bind("file 17 \"" + std::string(CSA_LIST_BUFFER, 'g') + "\"\n");
  std::vector<char> buffer(CSA_LIST_BUFFER);
  char* list = buffer.data();
  EXPECT_EQ(MCsaGetGroups(0, &list), -1);
  EXPECT_EQ(TakeError(), CSA_EFAILED);
  // With null the list is allocated to fit, and the same name comes back in full length.
  list = nullptr;
  ASSERT_EQ(MCsaGetGroups(0, &list), 0) << ErhGetMsg();
  EXPECT_EQ(Fields(list)[0].size(), static_cast<size_t>(CSA_LIST_BUFFER));
  SAFE_FREE(list);
}

}  // namespace
