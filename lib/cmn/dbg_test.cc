/*
 * Drives the trace through its public calls and reads back the files it leaves, the trace itself
 * and the error log. The tests start at the choice to trace, go on to range words, file naming and
 * wrapping, and end with the function stack, hex dumps and faults while formatting. Most use the
 * fixture's Start and Trace helpers, while those about the arguments or the environment call
 * DbgInit directly. Some look into the shared DbgControl and DbgFcnStack to see state that the
 * output does not show.
 */
#include "dbg.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "cmninit.h"
#include "dbgint.h"
#include "tracetest.h"

static const char SrcId[] = "$Header: /src/lib/cmn/dbg_test.cc /main/1 2026/12/12 vorn $";

namespace fs = std::filesystem;

namespace {

using DbgTest = TraceTest;

TEST_F(DbgTest, NothingStartedGivesEmptyTexts) {
  // Empty ranges create no control block, so the getters fall back to "" and DbgSetRanges has
  // nothing to store into. Even negative levels are off in this state.
  DbgInit("t", "", "");
  EXPECT_EQ(nullptr, DbgGetFile());
  for (const char* text :
       {DbgGetRanges(), DbgGetPostfix(), DbgGetSelect(), DbgGetId(), DbgGetDbgSessID()}) {
    ASSERT_NE(nullptr, text);
    EXPECT_STREQ("", text);
  }
  EXPECT_EQ(0, DbgIsLevelOn(-1));
  EXPECT_EQ(-1, DbgSetRanges("1-9"));
  EXPECT_FALSE(fs::exists(TracePath("t")));
}

TEST_F(DbgTest, StartBannerFileNameAndRangeText) {
  std::string trace = Start("1-99", "mytrace");
  ASSERT_NE(nullptr, DbgGetFile());
  std::string path = TracePath("mytrace");
  // A range text without an ID word gets the process ID appended as one.
  EXPECT_EQ("1-99,ID:" + Pid(), DbgGetRanges());
  EXPECT_STREQ("mytrace", DbgGetPostfix());
  EXPECT_EQ(Pid(), DbgGetId());
  EXPECT_TRUE(Contains(trace,
                       "\n  DEBUGGING STARTED\n     PROGNAME: VORNUSERS\n"
                       "     VERSION:  A.06.00 Build 331\n     RANGES:   1-99,ID:" +
                           Pid() + "\n     SELECT:   \n     FILE:     " + path +
                           "\n     PID/TID:  " + Pid() + ".0\n"))
      << trace;
  // Matches the very first header: the leading line break, the note level and the source name cut
  // out of the SrcId of dbg.cc.
  EXPECT_TRUE(std::regex_search(
      trace, std::regex("^\n\\[ -1\\] \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d "
                        "\\(\"lib/cmn/dbg\\.cc /main/1\":\\d+\\) A\\.06\\.00 b331\n")))
      << trace;
}

TEST_F(DbgTest, LinesCarryTheirLevelAndAreFiltered) {
  Start("1-99");
  // The traced call must stay on the next line, since its number is searched for in the header.
  const int line = __LINE__ + 1;
  DBG_TRACE(5, "hello %d", 7);
  DBG_TRACE(100, "%s", "not written");
  // Level zero is no note: it needs a range that includes it, and 1-99 does not.
  DbgPrintf(0, "%s", "level zero not written");
  DbgPrintf(-1, "%s", "note");
  std::string trace = Trace();
  EXPECT_TRUE(std::regex_search(
      trace, std::regex("\n\\[  5\\] [-0-9]+ [:0-9]+ \\(\"lib/cmn/dbg_test\\.cc /main/1\":" +
                        std::to_string(line) + "\\) A\\.06\\.00 b331\n\\[  5\\] hello 7\n")))
      << trace;
  EXPECT_FALSE(Contains(trace, "not written"));
  EXPECT_TRUE(Contains(trace, "\nnote\n"));
}

// Starting a range at zero removes the "[  5] " in front of message lines; header lines still show
// the level.
TEST_F(DbgTest, RangeFromZeroDropsThePrefixes) {
  Start("0-99");
  DbgPrintf(0, "%s", "zero");
  DbgPrintf(5, "%s", "five");
  std::string trace = Trace();
  EXPECT_TRUE(Contains(trace, "\nzero\nfive\n")) << trace;
}

TEST_F(DbgTest, RangeSelection) {
  struct Case {
    const char* ranges;
    int level;
    int on;
  } cases[] = {
      {"5", 5, 1},     {"5", 4, 0},      {"5", 6, 0},     {"1-99", 99, 1}, {"1-99", 100, 0},
      {"3,7-8", 8, 1}, {"3\t7-8", 6, 0}, {"0-99", 0, 1},  {"x 5", 5, 1},   {"-3-4", 0, 1},
      {"1-9", -5, 1},  {"200", 200, 1},  {"-40-5", 5, 1},
  };
  DbgInit("t", "1", "");
  for (const Case& c : cases) {
    // Each call replaces the ranges before it, as the row with level 6 shows: it is off although
    // 1-99 was set earlier.
    DbgSetRanges(c.ranges);
    EXPECT_EQ(c.on, DbgIsLevelOn(c.level)) << c.ranges << " level " << c.level;
  }
}

TEST_F(DbgTest, ZeroAloneStoresNoRange) {
  Start("0");
  EXPECT_EQ(nullptr, DbgGetFile());
  // The answer is 0 and not -1, because the refused start has left its control block behind.
  EXPECT_EQ(0, DbgSetRanges("0"));
  EXPECT_FALSE(fs::exists(TracePath("t")));
}

TEST_F(DbgTest, OnlyTwentyRangesCount) {
  std::string ranges;
  // Builds 25 one-level ranges, of which DBG_MAX_RANGES are kept, so level 20 is on and level 21
  // is off.
  for (int i = 1; i <= 25; ++i) ranges += std::to_string(i) + " ";
  Start(ranges.c_str());
  EXPECT_EQ(1, DbgIsLevelOn(20));
  EXPECT_EQ(0, DbgIsLevelOn(21));
  EXPECT_EQ(0, DbgIsLevelOn(25));
  std::string text = DbgGetRanges();
  // The tail to compare is four characters for ",ID:" plus the digits of the process ID.
  EXPECT_EQ(",ID:" + Pid(), text.substr(text.size() - 4 - Pid().size()));
}

TEST_F(DbgTest, HighFlagBitsAreIgnored) {
  // Unlike a range starting at 0, one starting at -40 leaves the flags at zero and the prefixes in
  // place, though it covers level 0 as well.
  Start("-40-5");
  EXPECT_EQ(0, DbgControl->flags);
  DbgPrintf(5, "%s", "prefixed");
  EXPECT_TRUE(Contains(Trace(), "[  5] prefixed\n"));
}

TEST_F(DbgTest, CircularOption) {
  struct Case {
    const char* ranges;
    // Bytes, from a word counted in units of 1024: 8 gives 8192. A 2 would give 2048 and is raised
    // to 4096, zero or less means no limit, and a missing number gives 1048576. The limit
    // 3072000000 needs more than 32 bits.
    long limit;
  } cases[] = {
      {"1-9 C:2", 4096},   {"1-9 C:0", 0},    {"1-9 c", 1048576},
      {"1-9 C:-5", 0},     {"1-9 C:8", 8192}, {"1-9 C:3000000", 3072000000L},
      {"1-9 Cx", 1048576},
  };
  DbgInit("t", "1", "");
  for (const Case& c : cases) {
    // Clears the limit of the row before, so that a row expecting 0 cannot pass or fail on old
    // state.
    DbgControl->circular = 0;
    DbgSetRanges(c.ranges);
    EXPECT_EQ(c.limit, DbgControl->circular) << c.ranges;
  }
}

TEST_F(DbgTest, CircularFileIsTruncatedWhenOpened) {
  // The file has to exist under the exact name before the start, to tell truncation from
  // appending.
  std::ofstream(TracePath("t")) << "old content\n";
  std::string trace = Start("1-9 C:2");
  EXPECT_FALSE(Contains(trace, "old content"));
  EXPECT_TRUE(Contains(trace, "DEBUGGING STARTED"));
}

TEST_F(DbgTest, PlainFileIsAppended) {
  std::ofstream(TracePath("t")) << "old content\n";
  std::string trace = Start("1-9");
  EXPECT_EQ(0u, trace.find("old content\n"));
}

TEST_F(DbgTest, CircularFileWrapsAndKeepsTheStart) {
  Start("1-9 C:4");
  // Each pass adds about 114 bytes for header and message, so fewer than 30 fit between 1024 and
  // 4096 and the trace wraps many times.
  for (int i = 0; i < 400; ++i) DBG_TRACE(5, "line %04d of the circular trace", i);
  std::string trace = Trace();
  // The extra 1024 bytes allow for the last message and the end marker, which are written after
  // the limit has been reached.
  EXPECT_LT(trace.size(), 4096u + 1024u);
  // The first quarter is never overwritten, so the file still begins with the header of the start
  // banner.
  EXPECT_EQ(0u, trace.find("\n[ -1]"));
  EXPECT_TRUE(Contains(trace, "DEBUGGING STARTED"));
  EXPECT_TRUE(Contains(trace, "...\n\n...\n\n...\n\n...\n"));
  EXPECT_TRUE(Contains(trace, "*** CIRCULAR DEBUG TRACE START MARKER ***"));
  EXPECT_TRUE(Contains(trace, "*** CIRCULAR DEBUG TRACE END MARKER ***"));
  EXPECT_TRUE(Contains(trace, "line 0399 of the circular trace"));
  // Lines from the middle of the run were overwritten by later passes.
  EXPECT_FALSE(Contains(trace, "line 0200 of the circular trace"));
  // The wrap point sits at a quarter of the limit.
  EXPECT_EQ(1024u, trace.find("...\n\n...\n\n...\n\n...\n"));
}

// A trace opened for appending cannot wrap: a limit set later is dropped
// instead of repeating the markers at every line.
TEST_F(DbgTest, CircularLimitOnAnAppendingTraceIsDropped) {
  Start("1-9");
  // The file is already open in append mode, so this limit lasts until the next header checks the
  // stream.
  DbgSetRanges("1-9 C:4");
  for (int i = 0; i < 200; ++i) DBG_TRACE(5, "line %04d of the trace", i);
  std::string trace = Trace();
  // A limit of zero shows that the wrap was given up and not just postponed.
  EXPECT_EQ(0, DbgControl->circular);
  EXPECT_FALSE(Contains(trace, "CIRCULAR DEBUG TRACE")) << trace.size();
  EXPECT_TRUE(Contains(trace, "line 0000 of the trace"));
  EXPECT_TRUE(Contains(trace, "line 0199 of the trace"));
}

// Past the file-size limit the trace is lost, as on a full disk: neither
// the start, a line, a wrap nor the end ends the process, and SIGXFSZ keeps
// its action.
TEST_F(DbgTest, FileSizeLimitDropsTheTraceAlone) {
  // Shorter than the start banner, so the limit is hit while the trace is starting.
  constexpr rlim_t kLimit = 300;
  for (const char* ranges : {"1-9", "1-9 C:2"}) {
    // The limit holds for a whole process and its hard part cannot normally be raised again, so
    // each case gets a child.
    const pid_t pid = fork();
    if (pid == 0) {
      const struct rlimit lim = {kLimit, kLimit};
      setrlimit(RLIMIT_FSIZE, &lim);
      Start(ranges);
      for (int i = 0; i < 100; ++i) DBG_TRACE(5, "line %04d of the trace", i);
      // Called explicitly because _exit() runs no exit handlers; the end banner must cope with the
      // limit too.
      DbgExit();
      struct sigaction now {};
      sigaction(SIGXFSZ, nullptr, &now);
      // Leaves the child without running the parent's remaining tests, and reports whether SIGXFSZ
      // has its default action back.
      _exit(now.sa_handler == SIG_DFL ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    // A child killed by the signal would fail the first half of this condition.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ranges << ": " << status;
    // The child's number stands in the name twice, as the default ID and as the process ID.
    const std::string child = std::to_string(pid);
    const std::string trace = "/tmp/ZX3DBG_" + child + "__VORNUSERS_host1_" + child + "_t";
    // The write that reaches the limit is cut there, so the file holds exactly 300 bytes.
    EXPECT_EQ(kLimit, fs::file_size(trace)) << ranges;
    fs::remove(trace);
  }
}

TEST_F(DbgTest, TimeModes) {
  Start("1-9 T:0");
  DBG_TRACE(5, "%s", "a");
  DbgSetRanges("1-9 T:1000");
  DBG_TRACE(6, "%s", "b");
  // A range text without a T word restores the default stamp in seconds instead of keeping the
  // previous mode.
  DbgSetRanges("1-9");
  DBG_TRACE(7, "%s", "c");
  std::string trace = Trace();
  // The two blanks show an empty stamp: the header keeps the blank on either side of it.
  EXPECT_TRUE(Contains(trace, "\n[  5]  (\"lib/cmn/dbg_test.cc")) << trace;
  EXPECT_TRUE(std::regex_search(
      trace, std::regex("\n\\[  6\\] [-0-9]+ \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\(")));
  EXPECT_TRUE(std::regex_search(trace, std::regex("\n\\[  7\\] [-0-9]+ \\d\\d:\\d\\d:\\d\\d \\(")));
}

TEST_F(DbgTest, EnvironmentReplacesTheArguments) {
  // The option word is recognized in capitals too and skipped, so 1-99 is the range and post
  // replaces the postfix argument.
  setenv("ZX3DBG", "-DEBUG 1-99 post", 1);
  DbgInit("ignored", "", "");
  ASSERT_NE(nullptr, DbgGetFile());
  EXPECT_STREQ("post", DbgGetPostfix());
  EXPECT_EQ("1-99,ID:" + Pid(), DbgGetRanges());
  EXPECT_TRUE(fs::exists(TracePath("post")));
}

TEST_F(DbgTest, OneQuotedEnvironmentWordIsSplitAgain) {
  // The quotes enclose the entire value, which is what causes the second split into ranges,
  // postfix and selection.
  setenv("ZX3DBG", "\"1-99 post host1\"", 1);
  DbgInit("", "", "");
  ASSERT_NE(nullptr, DbgGetFile());
  EXPECT_STREQ("post", DbgGetPostfix());
  EXPECT_STREQ("host1", DbgGetSelect());
}

TEST_F(DbgTest, UnterminatedQuoteRunsToTheEnd) {
  // Leading blanks are skipped before the quote is looked for. The rest forms one word, is split
  // again, and loses its option word in that second round.
  setenv("ZX3DBG", "  '-debug 1-99 post", 1);
  DbgInit("", "", "");
  ASSERT_NE(nullptr, DbgGetFile());
  EXPECT_EQ("1-99,ID:" + Pid(), DbgGetRanges());
  EXPECT_STREQ("post", DbgGetPostfix());
  EXPECT_STREQ("", DbgGetSelect());
}

TEST_F(DbgTest, QuotedEnvironmentWordsKeepTheirBlanks) {
  // Three words come out of the first split, so the quoted ones stay whole: the ranges hold two
  // entries and the selection keeps its blank.
  setenv("ZX3DBG", "'1-5 7' post 'other host1'", 1);
  DbgInit("", "", "");
  ASSERT_NE(nullptr, DbgGetFile());
  EXPECT_EQ(1, DbgIsLevelOn(7));
  EXPECT_STREQ("other host1", DbgGetSelect());
}

TEST_F(DbgTest, Selection) {
  struct Case {
    const char* select;
    int selected;
  } cases[] = {
      {"", 1},          {"host1", 1},   {"VORNUSERS", 1}, {"VORNUSERS@host1", 1}, {"otherhost", 0},
      {"vornusers", 0}, {"a,host1", 1}, {"a b\tc", 0},    {"VORNUSERS@host2", 0},
  };
  // No DbgInit is needed, since the check compares names of the process. An empty selection takes
  // in all processes, one matching entry of a list is enough, case matters, and name@host needs
  // both parts to match.
  for (const Case& c : cases) EXPECT_EQ(c.selected, DbgIsSelected(c.select)) << c.select;
}

TEST_F(DbgTest, UnselectedProcessDoesNotTrace) {
  Start("1-9", "t", "otherhost");
  EXPECT_EQ(nullptr, DbgGetFile());
  // The selection can still be read because a refused process keeps its control block.
  EXPECT_STREQ("otherhost", DbgGetSelect());
  EXPECT_FALSE(fs::exists(TracePath("t")));
}

TEST_F(DbgTest, SessionAndIdOptionsNameTheFile) {
  DbgInit("post", "1-9 ID:myid SESSION:s1", "");
  ASSERT_NE(nullptr, DbgGetFile());
  // An ID word in the ranges suppresses the default one, so the text stays as given.
  EXPECT_STREQ("1-9 ID:myid SESSION:s1", DbgGetRanges());
  EXPECT_TRUE(fs::exists("/tmp/ZX3DBG_myid_s1_VORNUSERS_host1_" + Pid() + "_post"));
}

TEST_F(DbgTest, SessionIdIsSetOnce) {
  Start("1-9");
  // The slashes become hyphens in the stored ID and in the range text, while the trace shows the
  // argument as it was passed.
  DbgSetDbgSessID("05/12/2026-3");
  EXPECT_STREQ("05-12-2026-3", DbgGetDbgSessID());
  EXPECT_EQ("1-9,ID:" + Pid() + ",SESSION:05-12-2026-3", DbgGetRanges());
  // A second ID changes nothing but leaves a note in the trace.
  DbgSetDbgSessID("other");
  EXPECT_STREQ("05-12-2026-3", DbgGetDbgSessID());
  std::string trace = Trace();
  EXPECT_TRUE(Contains(trace, "DbgSetDbgSessID(\"05/12/2026-3\")\n"));
  EXPECT_TRUE(Contains(trace, "DbgSetDbgSessID: Range specification updated to: \"1-9,ID:"));
  EXPECT_TRUE(Contains(
      trace,
      "DbgSetDbgSessID: Debugging session ID already set (\"05-12-2026-3\"), keeping previous."));
}

TEST_F(DbgTest, AppendedTextsStayWithin255Characters) {
  // Four characters and 260 more make 264, which is stored whole. Being over the limit for
  // additions already, the text takes neither the ID nor the session.
  std::string ranges = "1-9 " + std::string(260, 'x');
  Start(ranges.c_str());
  EXPECT_EQ(ranges, DbgGetRanges());
  DbgSetDbgSessID("s");
  EXPECT_EQ(ranges, DbgGetRanges());
}

TEST_F(DbgTest, TraceDirectoryChoice) {
  fs::create_directories("/tmp/d1");
  fs::create_directories("/tmp/d2");
  fs::create_directories("/tmp/abs");
  // Each start below adds a stronger source for the directory: first this variable, then an
  // absolute postfix, then ZX3DBGDIR.
  setenv("ZX3DBG_PATH", "/tmp/d2", 1);
  DbgInit("rel", "1-9", "");
  EXPECT_TRUE(fs::exists(TracePath("rel", "/tmp/d2")));
  // DbgInit does nothing while a control block exists, so each start has to be ended before the
  // next.
  DbgExit();
  DbgInit("/tmp/abs/name", "1-9", "");
  EXPECT_TRUE(fs::exists(TracePath("name", "/tmp/abs")));
  DbgExit();
  setenv("ZX3DBGDIR", "/tmp/d1", 1);
  // The backslash counts as a separator, which leaves "other" as the name.
  DbgInit("/tmp/abs\\other", "1-9", "");
  EXPECT_TRUE(fs::exists(TracePath("other", "/tmp/d1")));
}

TEST_F(DbgTest, EmptyPostfixWithoutTerminalEndsInUnderscore) {
  // Relies on a standard error stream that is no terminal; on a terminal the trace would go there
  // and create no file.
  DbgInit("", "1-9", "");
  EXPECT_TRUE(fs::exists(TracePath("")));
}

TEST_F(DbgTest, NonRegularTracePathIsRefused) {
  // A directory in the place of the trace file stands for anything that is not a regular file.
  fs::create_directories(TracePath("t"));
  Start("1-9");
  EXPECT_EQ(nullptr, DbgGetFile());
  EXPECT_TRUE(
      Contains(ReadFile(kErrorLog),
               "File [" + TracePath("t") + "] is not regular file. Debug file not created.\n"));
}

TEST_F(DbgTest, SymlinkedTracePathIsNotFollowed) {
  std::ofstream("/tmp/victim") << "keep\n";
  // The link points to a regular file, so a check that followed it would let the trace append to
  // the target.
  fs::create_symlink("/tmp/victim", TracePath("t"));
  Start("1-9");
  EXPECT_EQ(nullptr, DbgGetFile());
  EXPECT_EQ("keep\n", ReadFile("/tmp/victim"));
  EXPECT_TRUE(Contains(ReadFile(kErrorLog), "is not regular file. Debug file not created."));
}

TEST_F(DbgTest, UnopenableTraceIsReported) {
  DbgInit("/tmp/missing/t", "1-9", "");
  EXPECT_EQ(nullptr, DbgGetFile());
  // Code 2 is ENOENT: the directory is missing and opening a trace does not create one.
  EXPECT_TRUE(Contains(ReadFile(kErrorLog),
                       "Debug file cannot be opened, errcode=2 [path=/tmp/missing/ZX3DBG_"));
}

TEST_F(DbgTest, ErrorLevelReachesTheErrorLogWithoutTracing) {
  // The number belongs to the next line, so the two must stay together.
  const int line = __LINE__ + 1;
  DBG_TRACE(DBG_LEVEL_ERROR, "broken %s", "thing");
  std::string log = ReadFile(kErrorLog);
  // The whole log has to match, which proves that header and message come out as one entry and not
  // twice.
  EXPECT_TRUE(std::regex_match(
      log, std::regex("\n.+  VORNUSERS\\." + Pid() + "\\.0 \\[\"lib/cmn/dbg_test\\.cc /main/1\":" +
                      std::to_string(line) + "\\] A\\.06\\.00 b331\nbroken thing\n")))
      << log;
}

TEST_F(DbgTest, ErrorLevelGoesToTraceAndLog) {
  Start("1-9");
  // A text given to DbgHeader serves both outputs, with the level prefix in the trace and without
  // it in the log.
  DbgHeader(SrcId, 10, DBG_LEVEL_ERROR, "header text");
  EXPECT_TRUE(Contains(Trace(), "A.06.00 b331\n[ -2] header text\n"));
  EXPECT_TRUE(Contains(ReadFile(kErrorLog), "A.06.00 b331\nheader text\n"));
}

TEST_F(DbgTest, EndBannerAndStackDump) {
  static const char fcn[] = "Outer";
  // The upper bound includes level 199, at which DbgExit dumps the stack.
  Start("1-199");
  DBG_FCN_IN(fcn, 10, "n=%d", 3);
  DbgExit();
  std::string trace = Trace();
  // The entry is still open at exit, so it is listed; the first entry counts as level 0.
  EXPECT_TRUE(Contains(trace, "Function trace (currentLevel=0):\n[199] \tLevel  0: Outer(n=3)\n"))
      << trace;
  EXPECT_TRUE(Contains(trace, "  DEBUGGING ENDED PROPERLY\n"));
  EXPECT_EQ(nullptr, DbgGetFile());
  EXPECT_STREQ("", DbgGetRanges());
}

TEST_F(DbgTest, FunctionEntryAndExit) {
  static const char fcn[] = "Work";
  Start("1-99");
  DBG_FCN_IN(fcn, 20, "name <%s>", "x");
  // The formatted arguments are kept on the stack, which is how the exit can print them again.
  EXPECT_STREQ("name <x>", DbgGetParmsFromStack());
  DBG_FCN_OUT(fcn, 20, "(int) %d", 5);
  static const char quiet[] = "Quiet";
  // A null format leaves out the lines for arguments and return value, but the braces and the
  // empty line stay.
  DBG_FCN_IN(quiet, 20, NULL);
  DBG_FCN_OUT(quiet, 20, NULL);
  std::string trace = Trace();
  EXPECT_TRUE(Contains(trace, "[ 20] ===>> (0) Work {\n[ 20]   Args: name <x>\n[ 20] \n")) << trace;
  EXPECT_TRUE(Contains(
      trace,
      "[ 20] <<=== (0) }  /* Work */\n[ 20]   Args: name <x>\n[ 20]   RetVal: (int) 5\n[ 20] \n"));
  EXPECT_TRUE(Contains(trace, "[ 20] ===>> (0) Quiet {\n[ 20] \n"));
  EXPECT_TRUE(Contains(trace, "[ 20] <<=== (0) }  /* Quiet */\n[ 20] \n"));
  EXPECT_EQ(0, DbgFcnStack->depth);
}

TEST_F(DbgTest, LongArgumentTextsAreBounded) {
  static const char fcn[] = "Big";
  DbgInit("t", "", "");
  std::string big(5000, 'a');
  DBG_FCN_IN(fcn, 20, "%s", big.c_str());
  // The stored text is cut at DBG_ARGS_MAX characters, though 5000 were given. Empty ranges at the
  // start show that it is stored without a trace.
  EXPECT_EQ(std::string(DBG_ARGS_MAX, 'a'), DbgGetParmsFromStack());
  DBG_FCN_OUT(fcn, 20, "%s", big.c_str());
}

TEST_F(DbgTest, MissingExitIsRepairedByTheOuterExit) {
  static const char outer[] = "Outer";
  static const char inner[] = "Inner";
  DbgInit("t", "", "");  // tracing off: the stack still works
  DBG_FCN_IN(outer, 20, NULL);
  DBG_FCN_IN(inner, 20, NULL);
  // Inner is on top when Outer leaves. The search downwards finds Outer at level 0 and removes
  // both entries, so the depth falls from 2 to 0.
  DBG_FCN_OUT(outer, 20, NULL);
  EXPECT_EQ(0, DbgFcnStack->depth);
  std::string log = ReadFile(kErrorLog);
  EXPECT_TRUE(Contains(log,
                       "DbgStack: DbgFcnOut() function does not match function on stack!\n"
                       "    ExitFcn=\"Outer\", StackFcn=\"Inner\"\n"))
      << log;
  // The stack is dumped with the innermost function first, before the repair.
  EXPECT_TRUE(Contains(log, "\tLevel  1: Inner()\n\tLevel  0: Outer()\n"));
  EXPECT_TRUE(Contains(
      log,
      "\"Outer\" found on stack, adjusted level to 0 (one or more DbgFcnOut() calls missing)\n"));
}

TEST_F(DbgTest, ExcessiveExitsLeaveTheDepth) {
  static const char known[] = "Known";
  static const char stray[] = "Stray";
  DbgInit("t", "", "");
  // The first stray exit meets an empty stack, the second one a stack that does not contain its
  // name; neither may take Known away.
  DBG_FCN_OUT(stray, 20, NULL);
  DBG_FCN_IN(known, 20, NULL);
  DBG_FCN_OUT(stray, 20, NULL);
  EXPECT_EQ(1, DbgFcnStack->depth);
  std::string log = ReadFile(kErrorLog);
  EXPECT_TRUE(Contains(log, "DbgStack: DbgFcnOut() and level already 0!\n    ExitFcn=\"Stray\"\n"));
  EXPECT_TRUE(
      Contains(log, "\"Stray\" not found on stack, this was an excessive DbgFcnOut() call\n"));
}

TEST_F(DbgTest, StackOverflowIsReportedOnceAndUnwinds) {
  static const char fcn[] = "Deep";
  DbgInit("t", "", "");
  // With a depth of 99 the calls 0 to 98 are stored, and the last two are just counted so that
  // their exits can be matched by number.
  for (int i = 0; i < 101; ++i) DBG_FCN_IN(fcn, 20, "%d", i);
  EXPECT_EQ(101, DbgFcnStack->depth);
  EXPECT_STREQ("#DbgFcnStack overflow#", DbgGetParmsFromStack());
  for (int i = 0; i < 101; ++i) DBG_FCN_OUT(fcn, 20, NULL);
  EXPECT_EQ(0, DbgFcnStack->depth);
  // The overflow text remains even after all exits have brought the depth back to zero.
  EXPECT_STREQ("#DbgFcnStack overflow#", DbgGetParmsFromStack());
  std::string log = ReadFile(kErrorLog);
  // The report names the first call that found no room, number 99, and the call after it adds no
  // second one.
  EXPECT_EQ(1u, Count(log, "DbgStack: stack overflow!\n    Function: Deep(99)\n"));
  EXPECT_TRUE(Contains(log, "\tLevel 98: Deep(98)\n"));
  EXPECT_FALSE(Contains(log, "does not match"));
}

TEST_F(DbgTest, NoStackWithoutInit) {
  EXPECT_STREQ("#DbgGetParmsFromStack - no stack.#", DbgGetParmsFromStack());
  static const char fcn[] = "F";
  // An entry without a stack must return quietly; the dump below is what reports the missing
  // stack.
  DBG_FCN_IN(fcn, 20, NULL);
  DbgDumpStack(DBG_LEVEL_ERROR);
  EXPECT_TRUE(Contains(ReadFile(kErrorLog), "DbgDumpStack() - no stack.\n"));
}

TEST_F(DbgTest, HexDump) {
  Start("1-9");
  // Ten bytes fill one row of eight and leave two for the next. The values sit on the edges of the
  // printable range: 7E and the blank appear as themselves, while 00, 1F, 7F, FF and 0A become
  // dots.
  const unsigned char data[10] = {'A', 'b', 0x00, 0x7f, '~', ' ', 0x1f, 0xff, '0', 0x0a};
  DbgDumpHex(5, data, sizeof data);
  std::string trace = Trace();
  char first[64], second[64];
  snprintf(first, sizeof first, "[  5] %p   41 62 00 7F 7E 20 1F FF   Ab..~ ..\n",
           static_cast<const void*>(data));
  // The short row pads its hex part so that the characters stay in the same column, and its
  // address is that of the ninth byte.
  snprintf(second, sizeof second, "[  5] %p   30 0A                     0.\n",
           static_cast<const void*>(data + 8));
  EXPECT_TRUE(Contains(trace, first)) << trace;
  EXPECT_TRUE(Contains(trace, second)) << trace;
}

TEST_F(DbgTest, FaultWhileFormattingIsCaught) {
  Start("1-9");
  // Address 16 is not mapped, so reading the string faults inside the formatting. The prefix is
  // already out by then, which is why the message follows "[  5] ".
  DbgPrintf(5, "bad %s", reinterpret_cast<const char*>(16));
  // A line after the fault shows that the process and the trace both carry on.
  DbgPrintf(5, "%s", "goes on");
  std::string trace = Trace();
  EXPECT_TRUE(Contains(
      trace,
      "[  5] Got SIGSEGV while printing debug message.\nThe format string was:\n\"bad %s\"\n"));
  EXPECT_TRUE(Contains(trace, "[  5] goes on\n"));
}

}  // namespace
