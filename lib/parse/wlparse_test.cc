/*
 * Runs the parser over texts held in memory and checks either the WlDatalist it builds or the
 * error it records in ErhState. The tests share one list: Parse points WlMemText at a text and
 * hands WlMemGetChar to an entry point, which fills list_, and the test then reads the fields.
 * Parse adds to whatever list_ holds, so a test that parses again first frees and initialises it.
 * ErhState and WlCurrentTable are global, so what one call leaves there is visible to the next.
 * The last tests skip the list and call the reader and single option functions directly.
 */
#include "wlparse.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "erh.h"
#include "globopt.h"
#include "wlparse_testutil.h"
#include "wltokens.h"

namespace {

// The newline at the end separates the list name from the item each test appends, so an item can
// follow without a space of its own.
constexpr char kHead[] = "DATALIST \"x\"\n";
// Host names that resolve nowhere, so they are stored as written.
constexpr char kHost[] = "hq.invalid";

// Owns the list under test. It is initialised after the base fixture is up and freed before the
// base goes down, so the base's setup surrounds the list's whole life, after failed parses too.
class WlParseTest : public WlParseFixture {
 protected:
  void SetUp() override {
    WlParseFixture::SetUp();
    WlInitList(&list_);
  }
  void TearDown() override {
    WlFreeList(&list_);
    WlParseFixture::TearDown();
  }
  // Returns what the entry point returns: 0 on success, -1 on error. It resets the position
  // counters but not list_, so a second call in one test needs WlFreeList and WlInitList first.
  // Pass another entry to read a BARLIST or only a header.
  int Parse(const std::string& text,
            int (*entry)(WlDatalist*, PsNextCharFn, void*, void*) = WlParseDatalist) {
    // WlMemText is a bare pointer that still points into the buffer after this call returns, so
    // the text is copied into a member instead of being left in an argument that may be a
    // temporary.
    text_ = text;
    WlMemText = text_.c_str();
    line_ = column_ = 0;
    return entry(&list_, WlMemGetChar, &line_, &column_);
  }
  // Index i follows the order of the text. Devices written inside a MIRROR block are counted here
  // as well as those at the top level.
  const WlObject& Obj(int i) { return *static_cast<const WlObject*>(IVecAt(&list_.objects, i)); }
  const WlDeviceRef& Ref(const WlObject& o, int i) {
    return *static_cast<const WlDeviceRef*>(IVecAt(&o.deviceRefs, i));
  }

  WlDatalist list_{};
  std::string text_;
  int line_ = 0;
  int column_ = 0;
};

TEST_F(WlParseTest, ListWithNameOnly) {
  // The text ends directly after the closing quote: a list needs neither a newline nor an item
  // after its name.
  ASSERT_EQ(0, Parse("DATALIST \"x\""));
  EXPECT_STREQ("x", list_.name);
  EXPECT_EQ(0, list_.objects.count);
  EXPECT_EQ(0, list_.defaults.count);
  EXPECT_EQ(0, list_.mirrors.count);
}

TEST_F(WlParseTest, MissingListIs1750) {
  // Called directly because Parse passes &list_ and so cannot supply a null list.
  EXPECT_EQ(-1, WlParseDatalist(nullptr, WlMemGetChar, nullptr, nullptr));
  EXPECT_EQ(WL_ERR_NOLIST, ErhState.code);
  EXPECT_EQ(ERH_SEV_4, ErhState.severity);
  EXPECT_STREQ("DoParse", ErhState.markFcn);
}

// Each error code that a text can provoke, in the function that marks it.
TEST_F(WlParseTest, ErrorCodes) {
  // The object is left open after its path, so a case can go on with a block, as in "{ -bogus }",
  // or with options that stand outside one, as in "-protect forever".
  const std::string fs = std::string(kHead) + "FILESYSTEM \"a\" h:\"/\" ";
  // Starts with the word BARLIST itself, which is how the loop below picks the entry point. The
  // block is left open for the case to fill.
  const std::string client = "BARLIST \"x\" CLIENT \"c\" h { ";
  const std::string dev = std::string(kHead) + "DEVICE \"d\" { ";
  const std::string name81(81, 'n');
  // One text with the code it must produce and the function name expected in ErhState.markFcn.
  struct Case {
    std::string text;
    int code;
    const char* fcn;
  };
  // The same code can be marked by different functions, depending on how deep the parse is. A
  // DEFAULTS text that breaks off inside the FILESYSTEM block gives WL_ERR_RBRACE in
  // WlpGetDefaults, but one that breaks off after that block gives it in DoParse. Some cases sit
  // just outside a range: -concurrency refuses 0 and 33, while 32 is accepted in a later test. The
  // year 2100 lies beyond 2147483647 seconds, the most a signed 32-bit time can hold.
  const Case cases[] = {
      {"", WL_ERR_LISTKEYWORD, "DoParse"},
      {"\"x\"", WL_ERR_LISTKEYWORD, "DoParse"},
      {" BARLIST \"x\"", WL_ERR_LISTKEYWORD, "DoParse"},  // a word in the DATALIST table
      {"DATALIST 5", WL_ERR_LISTNAME, "DoParse"},
      {"DATALIST {", WL_ERR_LISTNAME, "DoParse"},
      {"DATALIST x", WL_ERR_NAMEQUOTES, "DoParse"},
      {std::string(kHead) + "DEFAULTS FILESYSTEM", WL_ERR_LBRACE, "DoParse"},
      {std::string(kHead) + "DEFAULTS { FILESYSTEM -trees }", WL_ERR_LBRACE, "WlpGetDefaults"},
      {std::string(kHead) + "EMC SRDF a b", WL_ERR_LBRACE, "DoParse"},
      {std::string(kHead) + "MIRROR 1 DEVICE", WL_ERR_LBRACE, "DoParse"},
      {std::string(kHead) + "MIRROR 1 { DEVICE \"d\" -pool p }", WL_ERR_LBRACE, "DoParse"},
      {std::string(kHead) + "VARIABLES a", WL_ERR_LBRACE, "WlpGetBackupTypeOpt"},
      // a "}" below the run's own level
      {fs + "{ -meta \"m\" 1 2 }", WL_ERR_LBRACE, "WlpGetBackupTypeOpt"},
      {std::string(kHead) + "DEFAULTS { FILESYSTEM { -trees \"/\"", WL_ERR_RBRACE,
       "WlpGetDefaults"},
      {std::string(kHead) + "DEFAULTS { FILESYSTEM { } -log", WL_ERR_RBRACE, "DoParse"},
      {fs + "{ -bogus }", WL_ERR_RBRACE, "DoParse"},
      {fs + "{ -read }", WL_ERR_OPTION, "WlGetVolume"},
      {std::string(kHead) + "BACKUP_TYPE SplitMirror { MIRROR local", WL_ERR_RBRACE,
       "WlpGetBackupTypeOpt"},
      {std::string(kHead) + "BACKUP_TYPE SplitMirror { BOGUS }", WL_ERR_RBRACE,
       "WlpGetBackupTypeOpt"},
      {std::string(kHead) + "BACKUP_TYPE SplitMirror\nMIRROR 1\n{\nDESCRIPTION \"m\"\n}",
       WL_ERR_RBRACE, "WlpGetBackupTypeOpt"},
      {std::string(kHead) + "MIRROR 1 { DESCRIPTION \"x\" -log }", WL_ERR_RBRACE, "DoParse"},
      {std::string(kHead) + "EMC { SRDF a b", WL_ERR_RBRACE, "DoParse"},
      {std::string(kHead) + "VARIABLES { a b", WL_ERR_RBRACE, "WlpGetBackupTypeOpt"},
      {std::string(kHead) + "MIRROR x { }", WL_ERR_SYNTAX, "DoParse"},
      {fs + "{ -mirrorno { }", WL_ERR_SYNTAX, "WlGetVolume"},
      {fs + "{ -mirrordev 5 }", WL_ERR_SYNTAX, "WlGetVolume"},
      {client + "-backupId { }", WL_ERR_SYNTAX, "WlGetClient"},
      {std::string(kHead) + "BACKUP_TYPE SnapShot { -instant_recovery x }", WL_ERR_SYNTAX,
       "WlpGetBackupTypeOpt"},
      {std::string(kHead) + "BACKUP_TYPE SnapShot { -rotation }", WL_ERR_SYNTAX,
       "WlpGetBackupTypeOpt"},
      {std::string(kHead) + "BACKUP_TYPE SnapShot { -wait_clonecopy -1 }", WL_ERR_SYNTAX,
       "WlpGetBackupTypeOpt"},
      {fs + "-protect until 5", WL_ERR_UNTIL, "WlpGetBsmOpt"},
      {fs + "-protect until \"soon\"", WL_ERR_UNTIL, "WlpGetBsmOpt"},
      {fs + "-protect until \"2100/01/01.00:00:00\"", WL_ERR_UNTIL, "WlpGetBsmOpt"},
      {fs + "-protect forever", WL_ERR_PROTECT, "WlpGetBsmOpt"},
      {fs + "-keepcatalog", WL_ERR_PROTECT, "WlpGetBsmOpt"},
      {std::string(kHead) + "FOO \"x\"", WL_ERR_OBJKEYWORD, "DoParse"},
      {std::string(kHead) + "MIRROR 1 { FILESYSTEM \"a\" h:\"/\" { } }", WL_ERR_OBJKEYWORD,
       "DoParse"},
      {std::string(kHead) + "FILESYSTEM {", WL_ERR_OBJNAME, "DoParse"},
      {std::string(kHead) + "DEVICE 5 { }", WL_ERR_OBJNAME, "DoParse"},
      {std::string(kHead) + "FILESYSTEM \"a\" \"h\":\"/\"", WL_ERR_HOST, "DoParse"},
      {std::string(kHead) + "RAWDISK \"r\"", WL_ERR_HOST, "DoParse"},
      // An empty host names nothing: "" or a quote left open at the end.
      {std::string(kHead) + "RAWDISK \"r\" \"\" { }", WL_ERR_HOST, "DoParse"},
      {std::string(kHead) + "CLIENT \"c\" ''", WL_ERR_HOST, "DoParse"},
      {std::string(kHead) + "CLIENT \"c\" \"", WL_ERR_HOST, "DoParse"},
      {std::string(kHead) + "FILESYSTEM \"a\" h \"/\"", WL_ERR_COLON, "DoParse"},
      {fs + "{ -trees < { }", WL_ERR_LIST, "WlGetVolume"},
      {fs + "{ } }", WL_ERR_TRAILING, "DoParse"},
      {std::string(kHead) + "}", WL_ERR_TRAILING, "DoParse"},
      {std::string(kHead) + "DEVICE \"d\" { } MIRROR 1 { }", WL_ERR_TRAILING, "DoParse"},
      {fs + "-protect days x", WL_ERR_DAYS, "WlpGetBsmOpt"},
      {fs + "-protect days 99999", WL_ERR_DAYS, "WlpGetBsmOpt"},  // seconds beyond 32 bits
      {fs + "-keepcatalog weeks", WL_ERR_WEEKS, "WlpGetBsmOpt"},
      {std::string(kHead) + "DEFAULTS { FILESYSTEM { } FILESYSTEM { } }", WL_ERR_DEFAULTS_TWICE,
       "WlpGetDefaults"},
      {dev + "-concurrency 0 }", WL_ERR_CONCURRENCY, "WlGetDevice"},
      {dev + "-concurrency 33 }", WL_ERR_CONCURRENCY, "WlGetDevice"},
      {fs + "{ -only_usr \"q\" }", WL_ERR_USERGROUP, "WlGetVolume"},
      {dev + "-pool { }", WL_ERR_POOL, "WlGetDevice"},
      {fs + "{ -pre_exec { }", WL_ERR_EXEC, "WlGetVolume"},
      {fs + "{ -report bad }", WL_ERR_REPORT, "WlGetVolume"},
      {dev + "-buf x }", WL_ERR_BUFFERS, "WlGetDevice"},
      {dev + "-seg -1 }", WL_ERR_SEGMENT, "WlGetDevice"},
      {client + "-exec { }", WL_ERR_VALUE, "WlGetClient"},
      {client + "-stderr 5 }", WL_ERR_VALUE, "WlGetClient"},
      {client + "-baropt }", WL_ERR_VALUE, "WlGetClient"},
      {client + "-args a }", WL_ERR_ARGS, "WlGetClient"},
      {client + "-args { a b c", WL_ERR_ARGS, "WlGetClient"},
      {client + "-input { \"a\nb\" }", WL_ERR_ARGS, "WlGetClient"},
      {std::string(kHead) + "DEVICE \"" + name81 + "\" { }", WL_ERR_NAMELEN, "DoParse"},
      {dev + "-xcopy { }", WL_ERR_OPTION, "WlGetDevice"},
      {dev + "-restype }", WL_ERR_OPTION, "WlGetDevice"},
      {fs + "-log -no_log", WL_ERR_OPTION, "WlpGetBsmOpt"},
      {std::string(kHead) + "OWNER u g", WL_ERR_OPTION, "DoParse"},
      {std::string(kHead) + "DESCRIPTION", WL_ERR_OPTION, "DoParse"},
      {std::string(kHead) + "ABORT_ON_ID ==", WL_ERR_OPTION, "DoParse"},
      {std::string(kHead) + "BACKUP_TYPE SplitMirror { MIRROR", WL_ERR_OPTION,
       "WlpGetBackupTypeOpt"},
      {std::string(kHead) + "BACKUP_TYPE { USER u", WL_ERR_OPTION, "WlpGetBackupTypeOpt"},
      {std::string(kHead) + "FILESYSTEM \"a\" h:", WL_ERR_OPTION, "DoParse"},
      {fs + "{ -size 10 5 }", WL_ERR_SIZE, "WlGetVolume"},
      {fs + "{ -size x 1 }", WL_ERR_SIZE, "WlGetVolume"},
      {fs + "{ -size 1 }", WL_ERR_SIZE, "WlGetVolume"},
      {fs + "{ -retry x }", WL_ERR_RETRY, "WlGetVolume"},
      {fs + "{ -retry_open -1 }", WL_ERR_RETRY, "WlGetVolume"},
      {fs + "{ -on_busy x }", WL_ERR_INTERVAL, "WlGetVolume"},
      {fs + "{ -retry 3 10 2 }", WL_ERR_RETRY_FLAG, "WlGetVolume"},
      {fs + "{ -mp_bhost { }", WL_ERR_BHOST, "WlGetVolume"},
      {dev + "-mp_preferred_host }", WL_ERR_BHOST, "WlGetDevice"},
      {std::string(kHead) + "PREEXEC {", WL_ERR_PREEXEC, "DoParse"},
      {std::string(kHead) + "BACKUP_COMMAND", WL_ERR_PREEXEC, "DoParse"},
      {std::string(kHead) + "POSTEXEC 5", WL_ERR_POSTEXEC, "DoParse"},
      {std::string(kHead) + "SPLIT_PRE_EXEC word", WL_ERR_POSTEXEC, "WlGetEmcOptions"},
      {std::string(kHead) + "PREEXEC \"c\" -on_host {", WL_ERR_PREEXEC_HOST, "DoParse"},
      {std::string(kHead) + "BACKUP_COMMAND c -on_host", WL_ERR_PREEXEC_HOST, "DoParse"},
      {std::string(kHead) + "PREEXEC \"c\" -on_host \"\"", WL_ERR_PREEXEC_HOST, "DoParse"},
      {std::string(kHead) + "POSTEXEC \"c\" -on_host '", WL_ERR_POSTEXEC_HOST, "DoParse"},
      {std::string(kHead) + "POSTEXEC \"c\" -on_host 5", WL_ERR_POSTEXEC_HOST, "DoParse"},
      {std::string(kHead) + "DYNAMIC 5 3", WL_ERR_DYNAMIC, "DoParse"},
      {std::string(kHead) + "DYNAMIC a 3", WL_ERR_DYNAMIC, "DoParse"},
      {std::string(kHead) + "MIRROR 1 { DYNAMIC 4 }", WL_ERR_DYNAMIC, "DoParse"},
      {std::string(kHead) + "BACKUP_TYPE NoSuchType", WL_ERR_BACKUPTYPE, "WlpGetBackupTypeOpt"},
      {std::string(kHead) + "SRDF a {", WL_ERR_BACKUPTYPE, "WlGetEmcOptions"},
      {std::string(kHead) + "EMC { SDDF a b }", WL_ERR_BACKUPTYPE, "WlGetEmcOptions"},
      {std::string(kHead) + "BACKUP_TYPE SplitMirror Nowhere", WL_ERR_INTEGRATION,
       "WlpGetBackupTypeOpt"},
      {std::string(kHead) + "BACKUP_TYPE SplitMirror { MIRROR sideways }", WL_ERR_MIRRORTYPE,
       "WlpGetBackupTypeOpt"},
      {fs + "{ -mirrorno 2 }", WL_ERR_MIRRORNO, "DoParse"},
      {fs + "{ -mirrorno abc }", WL_ERR_MIRRORNO, "WlGetVolume"},
      {std::string(kHead) + "DEVICE \"d\" { } DEVICE \"d\" { }", WL_ERR_DEVICE_TWICE, "DoParse"},
      {std::string(kHead) + "MIRROR 1 { DEVICE \"d\" { } DEVICE \"d\" { } }", WL_ERR_DEVICE_TWICE,
       "DoParse"},
      {fs + "{ -mirrordev \"nodev\" }", WL_ERR_MIRRORDEV, "DoParse"},
      {std::string(kHead) + "DEVICE \"" + std::string(40, 'd') +
           "\" { } FILESYSTEM \"a\" h:\"/\" " + "{ -mirrordev \"" + std::string(40, 'd') + "\" }",
       WL_ERR_MIRRORDEV, "DoParse"},
  };
  // Each case starts from an empty list, since a device "d" left by an earlier case would turn a
  // later one into a duplicate. Freeing comes before initialising because WlInitList would
  // otherwise overwrite the pointers that WlFreeList needs.
  for (const Case& c : cases) {
    WlFreeList(&list_);
    WlInitList(&list_);
    // Without this, a case that recorded no error could still match the code left by the case
    // before it.
    ErhState = ErhStateRec{};
    // The choice looks at the very first character. The case " BARLIST \"x\"" begins with a space,
    // so it goes to WlParseDatalist and checks that the word is refused there.
    EXPECT_EQ(-1, Parse(c.text, c.text.starts_with("BARLIST") ? WlParseBarlist : WlParseDatalist))
        << c.text;
    // The checks do not stop the loop, so the text is printed to show which case failed.
    EXPECT_EQ(c.code, ErhState.code) << c.text;
    EXPECT_STREQ(c.fcn, ErhState.markFcn) << c.text;
    EXPECT_EQ(ERH_SEV_4, ErhState.severity) << c.text;
  }
}

TEST_F(WlParseTest, HeaderItems) {
  // Mixes bare words, double quotes and single quotes as values, and puts several items on one
  // line: items are separated by their keywords, not by line ends.
  ASSERT_EQ(0, Parse(std::string(kHead) + "OWNER u g " + kHost +
                     "\nGROUP \"grp\" DESCRIPTION d NOTIFICATION \"n\"\nRECONNECT CLUS_RESTART "
                     "FAILED FORCE_LOCAL DYNAMIC 3 5\nABORT_ON_ID != 7 ABORT_TIME >= \"10:00\"\n"
                     "PREEXEC \"pre\" -on_host hp BACKUP_COMMAND bc POSTEXEC 'post' -on_host "
                     "\"ho\" DESCRIPTION again"));
  EXPECT_STREQ("u", list_.ownerUser);
  EXPECT_STREQ("g", list_.ownerGroup);
  EXPECT_STREQ(kHost, list_.ownerHost);
  EXPECT_STREQ("grp", list_.group);
  EXPECT_STREQ("again", list_.description);  // later items overwrite
  EXPECT_STREQ("n", list_.notification);
  // RECONNECT takes no value. CLUS_RESTART after it is read as the next item.
  EXPECT_EQ(2, list_.reconnect);
  EXPECT_EQ(WL_CLUS_FAILED, list_.clusRestart);
  EXPECT_EQ(1, list_.forceLocal);
  // The list keeps both DYNAMIC bounds as text. A mirror also has a number for the upper one, as
  // ObjectsWithoutBlockAndReferences checks.
  EXPECT_STREQ("3", list_.dynamicMin);
  EXPECT_STREQ("5", list_.dynamicMax);
  EXPECT_EQ(1, list_.abortOnId.given);
  EXPECT_EQ(WL_OP_NOT_EQUAL, list_.abortOnId.op);
  EXPECT_STREQ("7", list_.abortOnId.value);
  EXPECT_EQ(WL_OP_GREATER_EQUAL, list_.abortTime.op);
  EXPECT_STREQ("10:00", list_.abortTime.value);
  EXPECT_STREQ("pre", list_.preExec);
  EXPECT_STREQ("hp", list_.preExecHost);
  EXPECT_STREQ("bc", list_.backupCommand);
  // The -on_host after POSTEXEC belongs to that command alone, so a command without its own
  // -on_host keeps a null host.
  EXPECT_EQ(nullptr, list_.backupCommandHost);
  EXPECT_STREQ("post", list_.postExec);
  EXPECT_STREQ("ho", list_.postExecHost);
}

TEST_F(WlParseTest, HeaderItemsThatPassOverTokens) {
  // An unknown operator is passed over; the token after it is the value.
  ASSERT_EQ(0, Parse(std::string(kHead) + "ABORT_ON_ID >> 5 ABORT_TIME == 9 CLUS_RESTART "
                                          "RECONNECT"));
  // A stored value does not imply that given is set. Here ">> 5" leaves given at 0 and still
  // stores "5", and "== 9" does the same for ABORT_TIME below, whereas "!= 7" in HeaderItems sets
  // it to 1. Code that reads these fields has to test given, not the value pointer.
  EXPECT_EQ(0, list_.abortOnId.given);
  EXPECT_EQ(0, list_.abortOnId.op);
  EXPECT_STREQ("5", list_.abortOnId.value);
  EXPECT_EQ(0, list_.abortTime.given);
  EXPECT_STREQ("9", list_.abortTime.value);
  EXPECT_EQ(0, list_.clusRestart);
  EXPECT_EQ(2, list_.reconnect);  // the token after CLUS_RESTART is the next item
}

TEST_F(WlParseTest, LegacySplitMirrorWords) {
  // No EMC keyword or braces are needed: the words may stand directly in the header, and the run
  // goes on through the second pair to -establish.
  ASSERT_EQ(0, Parse(std::string(kHead) + "SRDF a b SMMF c d -establish"));
  EXPECT_EQ(WL_TYPE_SPLITMIRROR, list_.bto.backupType);
  EXPECT_EQ(WL_INTEG_SYMMETRIX, list_.bto.integration);
  EXPECT_EQ(WL_MIRROR_COMBINED, list_.bto.mirrorType);
  // With two pairs, "SRDF a b SMMF c d", the application system comes from the first pair (a) and
  // the backup system from the second (d).
  EXPECT_STREQ("a", list_.bto.applicationSystem);
  EXPECT_STREQ("d", list_.bto.backupSystem);
  EXPECT_EQ(WL_BT_ESTABLISH, list_.bto.flags);

  WlFreeList(&list_);
  WlInitList(&list_);
  // The braces may touch the keyword: the lookahead is shared.
  ASSERT_EQ(0, Parse(std::string(kHead) + "KZR{RMX a b SDDF 1 2 SPLIT_PRE_EXEC \"q\" "
                                          "SPLIT_POST_EXEC 'r' -keep_version}FORCE_LOCAL"));
  EXPECT_EQ(WL_INTEG_KELMOR_ZR, list_.bto.integration);
  EXPECT_EQ(WL_MIRROR_REMOTE, list_.bto.mirrorType);
  // The later "SDDF 1 2" is accepted but does not replace the systems that "RMX a b" has set.
  EXPECT_STREQ("a", list_.bto.applicationSystem);
  EXPECT_STREQ("b", list_.bto.backupSystem);
  EXPECT_STREQ("q", list_.bto.quiesceCommand);
  EXPECT_STREQ("r", list_.bto.restartCommand);
  EXPECT_EQ(WL_BT_KEEP_VERSION, list_.bto.flags);
  // FORCE_LOCAL touches the closing brace, so this also shows that the character read ahead after
  // "}" is passed back to the header loop and not lost.
  EXPECT_EQ(1, list_.forceLocal);

  WlFreeList(&list_);
  WlInitList(&list_);
  ASSERT_EQ(0, Parse(std::string(kHead) + "EMC { LMX c d }"));
  // A single pair fills both systems, c and d, and its keyword alone decides the mirror type.
  EXPECT_EQ(WL_MIRROR_LOCAL, list_.bto.mirrorType);
  EXPECT_STREQ("c", list_.bto.applicationSystem);
  EXPECT_STREQ("d", list_.bto.backupSystem);
}

TEST_F(WlParseTest, BackupTypeRuns) {
  // A run without braces ends at the first token that is no option.
  ASSERT_EQ(0, Parse(std::string(kHead) +
                     "BACKUP_TYPE SplitMirror DEFAULTS { RAWDISK { } } MIRROR 1 { }"));
  EXPECT_EQ(WL_TYPE_SPLITMIRROR, list_.bto.backupType);
  // The DEFAULTS token that ends the run is returned to DoParse and handled there as the next
  // keyword. If the run swallowed it, this count would stay 0.
  EXPECT_EQ(1, list_.defaults.count);
  EXPECT_EQ(1, list_.mirrors.count);

  WlFreeList(&list_);
  WlInitList(&list_);
  // A value of the wrong kind is skipped; VARIABLES at the run's own level
  // ends it.
  ASSERT_EQ(0, Parse(std::string(kHead) +
                     "BACKUP_TYPE ZX3 Generic { MIRROR 5 MIRRORS 7 -RMX_conf 4 USER u \"g\" "
                     "-wait_clonecopy 0 -meta \"m\" 1 } VARIABLES { a \"b\" < inc } RECONNECT"));
  // ZX3 is a known word that leaves the type at 0 and raises no error, unlike NoSuchType in
  // ErrorCodes, which is refused.
  EXPECT_EQ(0, list_.bto.backupType);
  // MIRROR wants a word, so the 5 is skipped and the type stays 0. MIRRORS takes a number, and its
  // 7 is kept as text.
  EXPECT_EQ(0, list_.bto.mirrorType);
  EXPECT_STREQ("7", list_.bto.mirrors);
  EXPECT_EQ(0, list_.bto.rmxConf);
  EXPECT_STREQ("u", list_.bto.userName);
  EXPECT_STREQ("g", list_.bto.userGroup);
  // Zero is a valid wait. The same option with -1 is refused in ErrorCodes.
  EXPECT_EQ(0, list_.bto.waitCloneCopy);
  EXPECT_STREQ("m", list_.bto.metaName);
  EXPECT_EQ(1, list_.bto.metaNumber1);
  // Three entries come from four tokens: a, "b", and "<" joined with the word after it into "<
  // inc".
  ASSERT_EQ(3, list_.bto.variables.count);
  EXPECT_STREQ("< inc", IVecStr(&list_.bto.variables, 2));
  EXPECT_EQ(2, list_.reconnect);
}

// The header entry point returns 0 at DEFAULTS without reading its block. What follows is not
// checked either, so the stray "garbage {" at the end does no harm, and both counts stay 0.
TEST_F(WlParseTest, HeaderOnlyStopsAtDefaults) {
  ASSERT_EQ(0, Parse(std::string(kHead) + "GROUP g DEFAULTS { FILESYSTEM { } } FILESYSTEM "
                                          "\"a\" h:\"/\" { } garbage {",
                     WlParseDatalistHeader));
  EXPECT_STREQ("g", list_.group);
  EXPECT_EQ(0, list_.defaults.count);
  EXPECT_EQ(0, list_.objects.count);
}

TEST_F(WlParseTest, BarlistEntryPointsSetTheTableBack) {
  ASSERT_EQ(0, Parse("BARLIST \"b\" -meta \"m\" -user u g CLIENT \"c\" h { -exec prog -exclusive "
                     "-abort -qrcs }",
                     WlParseBarlist));
  // WlCurrentTable is global and decides which words are keywords. A BARLIST parse needs the other
  // table while it runs and has to put this one back, or the next DATALIST would be read with the
  // wrong words.
  EXPECT_EQ(WlDatalistTable, WlCurrentTable);
  // The -user before the first CLIENT belongs to the list and not to an object.
  EXPECT_STREQ("u", list_.bto.userName);
  const WlClientBody& c = Obj(0).body.client;
  EXPECT_STREQ("prog", c.exec);
  // The field wait tells two options apart: -exclusive stores 2 here, and -multiplex stores 1 in
  // SingleOperations.
  EXPECT_EQ(2, c.wait);
  EXPECT_EQ(2, c.mreq);
  EXPECT_EQ(1, c.qrcs);

  WlFreeList(&list_);
  WlInitList(&list_);
  EXPECT_EQ(-1, Parse("DATALIST \"x\"", WlParseBarlistHeader));
  EXPECT_EQ(WL_ERR_LISTKEYWORD, ErhState.code);
  // The table is put back on the error path too, here after the first word has been refused.
  EXPECT_EQ(WlDatalistTable, WlCurrentTable);
}

TEST_F(WlParseTest, FilesystemOptions) {
  ASSERT_EQ(0, Parse(std::string(kHead) +
                     "BACKUP_TYPE SplitMirror Symmetrix\n"
                     "WINFS \"w\" " +
                     kHost +
                     ":'C:/data' { -trees \"/a\" \"/b\" -no_lock "
                     "-vss -share_info -size 0 5 -retry 3 -enh_incr -report major "
                     "BACKUP_TYPE NDMP { } } -no_full_as_raw -protect days 7 -keepcatalog "
                     "until \"2026/12/12.10:20:30\" -log_dirs"));
  const WlObject& o = Obj(0);
  EXPECT_EQ(WL_KIND_WINFS, o.kind);
  EXPECT_STREQ("w", o.name);
  EXPECT_STREQ(kHost, o.host);
  // The colon between host and path is dropped, while the one inside the quoted path is kept.
  EXPECT_STREQ("C:/data", o.path);
  const WlFilesystemBody& f = o.body.fs;
  ASSERT_EQ(2, f.trees.count);
  EXPECT_STREQ("/b", IVecStr(&f.trees, 1));
  // A negated option stores 1 and the plain one 2: -no_lock gives 1 here and -lock gives 2 in the
  // DEFAULTS test. A test for non-zero therefore does not tell whether locking is wanted.
  EXPECT_EQ(1, f.lock);
  EXPECT_EQ(WL_VSS_NO_FALLBACK, f.vss);
  EXPECT_EQ(2, f.shareInfo);
  // A lower bound of 0 is allowed. The bounds must not be in falling order: "-size 10 5" is
  // refused in ErrorCodes.
  EXPECT_EQ(0, f.sizeMin);
  EXPECT_EQ(5, f.sizeMax);
  // Of the three retry values only the first must be written. The two left out stay 0.
  EXPECT_EQ(3, f.retry[0]);
  EXPECT_EQ(0, f.retry[1]);
  EXPECT_EQ(0, f.retry[2]);
  EXPECT_EQ(2, f.enhIncr);
  // With no number after -enh_incr, -1 stands for its absence.
  EXPECT_EQ(-1, f.enhIncrNumber);
  EXPECT_EQ(WL_REPORT_MAJOR, f.report);
  // The list's type replaces what the block set.
  EXPECT_EQ(WL_TYPE_SPLITMIRROR, f.bto.backupType);
  EXPECT_EQ(WL_INTEG_SYMMETRIX, f.bto.integration);
  // Options after the closing brace go into the object's bsm part and not into its body.
  EXPECT_EQ(1, o.bsm.fullAsRaw);
  EXPECT_EQ(WL_PROT_DAYS, o.bsm.protKind);
  // A "days" period is stored as a length, 7 * 86400 = 604800 seconds, while an "until" date is
  // stored as a point in time. The kind must be read before the value.
  EXPECT_EQ(7 * WlSecondsPerDay, o.bsm.protValue);
  EXPECT_EQ(WL_PROT_UNTIL, o.bsm.catKind);
  struct tm tm {};
  // struct tm counts years from 1900 and months from 0, so 2026 becomes 126 and December becomes
  // 11.
  tm.tm_year = 126;
  tm.tm_mon = 11;
  tm.tm_mday = 12;
  tm.tm_hour = 10;
  tm.tm_min = 20;
  tm.tm_sec = 30;
  // With -1, mktime works out daylight saving itself. The expected value is thus local time in
  // whatever zone the test runs.
  tm.tm_isdst = -1;
  EXPECT_EQ(static_cast<int32_t>(mktime(&tm)), o.bsm.catValue);
  EXPECT_EQ(WL_LOG_DIRS, o.bsm.log);
}

// Many DEVICE objects, in MIRROR blocks and at the top, and references to
// them from before and after: every device is kept in order and every
// reference resolves; a name given twice far apart, or a reference to no
// device, is refused with the same codes as in a short list.
TEST_F(WlParseTest, ManyDevicesAndReferences) {
  constexpr int kDevices = 3000;
  auto name = [](int i) { return "\"d" + std::to_string(i) + "\""; };
  std::string refs;
  // Steps down by 7 from d2999 and ends at d3, 429 references in all. In "early" those from d1500
  // up name devices that come later in the text, so references can only be resolved once the
  // devices are known.
  for (int i = kDevices - 1; i >= 0; i -= 7) refs += " -mirrordev " + name(i);
  std::string text = std::string(kHead) + "MIRROR 1 {";
  for (int i = 0; i < kDevices / 2; ++i) text += " DEVICE " + name(i) + " { }";
  text += " } FILESYSTEM \"early\" h:\"/\" {" + refs + " }";
  for (int i = kDevices / 2; i < kDevices; ++i) text += " DEVICE " + name(i) + " { }";
  const std::string late = " FILESYSTEM \"late\" h:\"/\" {" + refs + " }";
  ASSERT_EQ(0, Parse(text + late)) << ErhState.code;
  ASSERT_EQ(kDevices + 2, list_.objects.count);
  // Object "early" stands between the two halves at index 1500, so from there on device i is found
  // at index i + 1.
  for (int i = 0, o = 0; i < kDevices; ++i, ++o) {
    if (i == kDevices / 2) ++o;  // "early"
    EXPECT_EQ(name(i), "\"" + std::string(Obj(o).name) + "\"");
  }
  WlFreeList(&list_);
  WlInitList(&list_);
  // Device d3 was first given inside the MIRROR block and is repeated at the top level after all
  // the others: names must be unique across both places.
  EXPECT_EQ(-1, Parse(text + " DEVICE " + name(3) + " { }" + late));
  EXPECT_EQ(WL_ERR_DEVICE_TWICE, ErhState.code);
  // Clears the code of the refused duplicate, so that the next check sees only what the following
  // parse records.
  ErhState = ErhStateRec{};
  WlFreeList(&list_);
  WlInitList(&list_);
  // Devices run from d0 to d2999, so d3000 is the first name that does not exist.
  EXPECT_EQ(-1,
            Parse(text + late + " FILESYSTEM \"x\" h:\"/\" { -mirrordev " + name(kDevices) + " }"));
  EXPECT_EQ(WL_ERR_MIRRORDEV, ErhState.code);
}

TEST_F(WlParseTest, MirrorDeviceNameKeepsItsFirst32Characters) {
  const std::string name40(40, 'd');
  const std::string name32(32, 'd');
  // Both names are written alike, but the reference is cut to 32 characters and then no longer
  // equals the 40-character device name, so the lookup fails.
  EXPECT_EQ(-1, Parse(std::string(kHead) + "DEVICE \"" + name40 +
                      "\" { } FILESYSTEM \"a\" h:\"/\" { -mirrordev \"" + name40 + "\" }"));
  EXPECT_EQ(WL_ERR_MIRRORDEV, ErhState.code);
  // Objects read before the failure stay in list_, so the unresolved reference can still be
  // inspected.
  const WlDeviceRef& ref = Ref(Obj(1), 0);
  EXPECT_EQ(name32, ref.name);
  // A reference by device name has no mirror number, and -1 marks both mirror fields as unset.
  EXPECT_EQ(-1, ref.mirrorNumber);
  EXPECT_EQ(-1, ref.mirrorIndex);
}

TEST_F(WlParseTest, ObjectsWithoutBlockAndReferences) {
  ASSERT_EQ(0, Parse(std::string(kHead) +
                     "MIRROR 2 { DESCRIPTION \"m\" DYNAMIC 1 4 DEVICE \"md\" { -pool p } }\n"
                     "RAWDISK \"r\" " +
                     kHost +
                     " -log\n"
                     "HOST \"h\" " +
                     kHost +
                     " { -mirrorno 2 -mirrordev \"later\" -mp_bhost bh }\n"
                     "DEVICE \"later\" { -concurrency 32 -prealloc a \"b\" < c -sync }"));
  // The objects are "md" from the mirror block, "r", "h" and "later". Object "h" refers to "later"
  // before it is defined.
  ASSERT_EQ(4, list_.objects.count);
  const WlMirror& m = *static_cast<const WlMirror*>(IVecAt(&list_.mirrors, 0));
  EXPECT_EQ(2, m.number);
  EXPECT_STREQ("m", m.description);
  EXPECT_STREQ("1", m.dynamicMinText);
  EXPECT_EQ(4, m.dynamicMax);
  const WlObject& md = Obj(0);
  EXPECT_STREQ("md", md.name);
  // The device names no mirror itself. Standing inside the MIRROR block gives it this reference.
  ASSERT_EQ(1, md.deviceRefs.count);
  EXPECT_EQ(WL_REF_MIRROR, Ref(md, 0).type);
  EXPECT_EQ(2, Ref(md, 0).mirrorNumber);
  // mirrorNumber is the number written in the text (2), while mirrorIndex is the position in
  // list_.mirrors (0).
  EXPECT_EQ(0, Ref(md, 0).mirrorIndex);
  // An object without a block may be followed directly by its options, here -log after the host.
  EXPECT_EQ(WL_LOG_ALL, Obj(1).bsm.log);
  const WlObject& h = Obj(2);
  ASSERT_EQ(2, h.deviceRefs.count);
  EXPECT_EQ(0, Ref(h, 0).mirrorIndex);
  EXPECT_EQ(WL_REF_DEVICE, Ref(h, 1).type);
  EXPECT_STREQ("later", Ref(h, 1).name);
  EXPECT_STREQ("bh", h.backupHost);
  const WlDeviceBody& d = Obj(3).body.device;
  EXPECT_EQ(32, d.concurrency);
  EXPECT_EQ(2, d.sync);
  ASSERT_EQ(3, d.prealloc.count);
  EXPECT_STREQ("< c", IVecStr(&d.prealloc, 2));
}

TEST_F(WlParseTest, ClientOptionsGoOnAfterMeta) {
  // Sets a level other than 0, so that the check after the parse can see that the parse has
  // brought it to 0.
  ErhSetReportLevel(3);
  ASSERT_EQ(0,
            Parse(std::string("BARLIST \"b\" ") + "CLIENT \"c\" " + kHost +
                      " { -args { a \"b c\" -x { } -input { i } "
                      "-report warning -meta \"m\" 5 -7 -trees \"/t\" -baropt \"o\" -backupId id "
                      "-mirrordev \"d\" -meta \"n\" } DEVICE \"d\" { }",
                  WlParseBarlist));
  EXPECT_EQ(0, ErhGetReportLevel());
  const WlClientBody& c = Obj(0).body.client;
  // Inside -args, option words and "{" are plain arguments: a, "b c", -x and "{" make four. Braces
  // do not nest, so the first "}" ends the list.
  ASSERT_EQ(4, c.args.count);
  EXPECT_STREQ("b c", IVecStr(&c.args, 1));
  EXPECT_STREQ("{", IVecStr(&c.args, 3));
  EXPECT_EQ(1, c.input.count);
  EXPECT_EQ(WL_REPORT_WARNING, c.report);
  EXPECT_STREQ("n", c.metaName);  // a later name replaces the earlier one
  // The second -meta gives a name but no numbers, so 5 and -7 from the first one remain. The -7 is
  // read as a number and not as an option.
  EXPECT_EQ(5, c.metaNumber1);
  EXPECT_EQ(-7, c.metaNumber2);
  EXPECT_EQ(1, c.trees.count);
  EXPECT_STREQ("o", c.barOpt);
  EXPECT_STREQ("id", c.backupId);
  EXPECT_EQ(1, Obj(0).deviceRefs.count);
}

TEST_F(WlParseTest, DefaultsHoldOneEntryPerKindWithoutNames) {
  ASSERT_EQ(0, Parse(std::string(kHead) + "DEFAULTS { FILESYSTEM { -lock } -log RAWDISK { } "
                                          "DEVICE { -crc } VORNDB { -no_dbcheck } }"));
  ASSERT_EQ(4, list_.defaults.count);
  // Entries in DEFAULTS have no name, so they are looked up by kind.
  auto* fs = static_cast<const WlObject*>(WlFindByKind(&list_.defaults, WL_KIND_FILESYSTEM));
  ASSERT_NE(nullptr, fs);
  EXPECT_EQ(nullptr, fs->name);
  EXPECT_EQ(2, fs->body.fs.lock);
  // The -log stands after the FILESYSTEM block and before RAWDISK, so it belongs to the FILESYSTEM
  // entry.
  EXPECT_EQ(WL_LOG_ALL, fs->bsm.log);
  auto* db = static_cast<const WlObject*>(WlFindByKind(&list_.defaults, WL_KIND_VORNDB));
  EXPECT_EQ(1, db->body.db.dbCheck);
  // A kind that DEFAULTS does not mention yields null, which callers have to check for.
  EXPECT_EQ(nullptr, WlFindByKind(&list_.defaults, WL_KIND_CLIENT));
}

TEST_F(WlParseTest, MemGetCharStopsAtTheEnd) {
  // The literal is split because a hex escape takes in every hex digit that follows: "\xffc" would
  // be read as one character and not as the byte 0xff followed by c.
  const char text[] =
      "a\nb\xff"
      "c";
  WlMemText = text;
  int line = 0, column = 0;
  EXPECT_EQ('a', WlMemGetChar(&line, &column));
  EXPECT_EQ('\n', WlMemGetChar(&line, &column));
  EXPECT_EQ('b', WlMemGetChar(&line, &column));
  // The byte 0xff ends the text just as a NUL does. Further reads keep returning 0, and the
  // position stays on that byte, so the c behind it is not reached.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(0, WlMemGetChar(&line, &column));
  EXPECT_EQ(text + 3, WlMemText);
  // Both counters started at 0. The newline raises the line to 1 and restarts the column, then b
  // moves the column to 1, and the reads at the end add nothing.
  EXPECT_EQ(1, line);
  EXPECT_EQ(1, column);
  // The terminating NUL ends the text too, and the position stays on it.
  const char nul[] = "z";
  WlMemText = nul;
  // Null counters are allowed for callers that do not need the position.
  EXPECT_EQ('z', WlMemGetChar(nullptr, nullptr));
  EXPECT_EQ(0, WlMemGetChar(nullptr, nullptr));
  EXPECT_EQ(0, WlMemGetChar(nullptr, nullptr));
  EXPECT_EQ(nul + 1, WlMemText);
}

TEST_F(WlParseTest, SingleOperations) {
  // Holds the character read ahead between calls. A blank is passed over, so it serves as the
  // start value for a new text.
  int look = ' ';
  int option = 0, variant = 0;
  IVec list;
  IVecInit(&list, 0, 0, nullptr);
  text_ = "a 'b' < c -no_lock rest";
  WlMemText = text_.c_str();
  // The list ends at the first option, and that option's token is the return value. Its details
  // come back through option and variant, so the caller does not have to read it again. The
  // entries are a, b and "< c".
  EXPECT_EQ(WL_TOK_LOCK,
            WlGetList(&list, &option, &variant, WlMemGetChar, &look, nullptr, nullptr));
  EXPECT_EQ(1, option);
  EXPECT_EQ(1, variant);
  EXPECT_EQ(3, list.count);
  IVecFree(&list);

  char* name = nullptr;
  int32_t n1 = 0, n2 = 0;
  // The character left from the previous text must be dropped, or it would be read as the start of
  // the new one.
  look = ' ';
  text_ = "\"m\" 12x {";
  WlMemText = text_.c_str();
  EXPECT_EQ(PS_TOK_LBRACE, WlpGetMeta(&name, &n1, &n2, WlMemGetChar, &look, nullptr, nullptr));
  EXPECT_STREQ("m", name);
  // The number is taken up to the x. The rest is no number, so the second value stays 0 and the
  // call returns the brace.
  EXPECT_EQ(12, n1);
  EXPECT_EQ(0, n2);
  WlSetText(&name, nullptr);

  WlObject obj;
  WlInitObject(WL_KIND_CLIENT, &obj);
  // WlGetObjOpts is called here without an entry point that would choose the table, so the test
  // has to set it.
  WlCurrentTable = WlBarlistTable;
  text_ = "-exec p -stdin in 7";
  WlMemText = text_.c_str();
  EXPECT_EQ(0, WlGetObjOpts(&obj, WlMemGetChar, nullptr, nullptr));
  EXPECT_STREQ("in", obj.body.client.stdinName);
  text_ = "-exec p }";
  WlMemText = text_.c_str();
  // These options are read without an opening brace, so a "}" has nothing to close and is refused
  // as trailing.
  EXPECT_EQ(-1, WlGetObjOpts(&obj, WlMemGetChar, nullptr, nullptr));
  EXPECT_EQ(WL_ERR_TRAILING, ErhState.code);
  ErhState = ErhStateRec{};
  // Set to the DATALIST table on purpose: WlGetBarClient must still recognise the client options
  // below and leave this table in place afterwards.
  WlCurrentTable = WlDatalistTable;
  look = ' ';
  text_ = "-qrcs -multiplex }";
  WlMemText = text_.c_str();
  // Here the closing brace is the normal end of the client block, so it is returned as a token and
  // not refused as in the call above.
  EXPECT_EQ(PS_TOK_RBRACE, WlGetBarClient(&obj, WlMemGetChar, &look, nullptr, nullptr));
  EXPECT_EQ(1, obj.body.client.qrcs);
  EXPECT_EQ(1, obj.body.client.wait);
  EXPECT_EQ(WlDatalistTable, WlCurrentTable);
  WlFreeObject(&obj);
}

}  // namespace
