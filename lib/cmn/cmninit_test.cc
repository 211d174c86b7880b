/*
 * Checks the library's start-up routines through the state they leave behind: the global identity
 * record, the environment, the report level and the caller's buffers. The fixture resets the
 * record and clears the resource-file path before each test, so a test first sets what it needs,
 * then calls the routine, then reads the result. That path is absolute and shared, so two
 * processes running these tests on one file system would disturb each other.
 */
#include <sys/utsname.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "cmninit.h"
#include "erh.h"
#include "testenv.h"

namespace {

constexpr char kVornRcPath[] = "/opt/vorn/.vornrc";

// The temporary stream is destroyed at the end of its statement, which flushes and closes the
// file, so a following ExportVornRcVariables reads the complete text.
void WriteVornRc(const std::string& text) {
  std::filesystem::create_directories("/opt/vorn");
  std::ofstream(kVornRcPath) << text;
}

// The identity as a fresh process has it (constant-initialised).
const CmnIdentityRec kFreshIdentity = CmnIdentity;

// Each test starts from a fresh process's identity, without a resource file,
// and with the environment it found.
class Fresh : public testing::Test {
 protected:
  void SetUp() override {
    CmnIdentity = kFreshIdentity;
    // remove_all copes with a file, a directory or nothing here; one test leaves a directory at
    // this path, and WriteVornRc could not open it for writing.
    std::filesystem::remove_all(kVornRcPath);
  }
  SavedEnvironment env_;
};
using Identity = Fresh;
using Uname = Fresh;
using SetDebug = Fresh;
using VornRc = Fresh;
using Sleep = Fresh;

// The marker keeps an unset variable apart from one set to an empty value, and no std::string is
// built from a null pointer.
std::string Env(const char* name) {
  const char* value = getenv(name);
  return value != nullptr ? value : "<unset>";
}

TEST_F(Identity, InitialValues) {
  EXPECT_STREQ(CmnGetProgName(), "(LibCmn.lib)");
  EXPECT_STREQ(CmnGetComponent(), "");
  EXPECT_STREQ(CmnIdentity.userName, "unnamed");
  EXPECT_STREQ(CmnIdentity.groupName, "unnamed");
  EXPECT_STREQ(CmnIdentity.nodeName, "hostname_unknown");
  EXPECT_STREQ(CmnIdentity.localNodeName, "hostname_unknown");
  EXPECT_STREQ(CmnIdentity.csHost, "unnamed");
  EXPECT_EQ(CmnIdentity.servicePort, 0);
  EXPECT_EQ(CmnIdentity.cwEnabled, 0);
  EXPECT_EQ(CmnIdentity.cwClusterAware, 0);
}

TEST_F(Identity, NamesAreCutToTheirBuffers) {
  std::string longName(400, 'P');
  CmnSetProgName(longName.c_str());
  EXPECT_EQ(strlen(CmnGetProgName()), CmnNameLen);
  CmnSetComponent(longName.c_str());
  EXPECT_EQ(strlen(CmnGetComponent()), CmnNameLen);
  CmnSetComponent(nullptr);
  EXPECT_STREQ(CmnGetComponent(), "");
}

TEST_F(Identity, UserAndGroupOfEffectiveIds) {
  EXPECT_EQ(CmnGetUserInfo(), 0);
  // The sandbox maps the test's user to root.
  EXPECT_STREQ(CmnIdentity.userName, "root");
  EXPECT_STREQ(CmnIdentity.groupName, "root");
}

TEST_F(Identity, InitBasic) {
  setenv("ZX3CWENABLED", "1", 1);
  EXPECT_EQ(CmnInitBasic("VORNTOOL"), 0);
  EXPECT_STREQ(CmnGetProgName(), "VORNTOOL");
  EXPECT_STREQ(CmnIdentity.nodeName, "vornhost");
  EXPECT_STREQ(CmnIdentity.localNodeName, "vornhost");
  EXPECT_EQ(CmnIdentity.cwEnabled, 1);
  EXPECT_EQ(CmnIdentity.cwClusterAware, 1);
  // No catalogue, no user lookup and no cell manager host in the short start.
  EXPECT_STREQ(CmnIdentity.userName, "unnamed");
  EXPECT_STREQ(CmnIdentity.csHost, "unnamed");
}

TEST_F(Identity, ClusterFlagOnlyForOne) {
  // "11" would catch a check that looks at the first character only.
  for (const char* value : {"0", "yes", "11", ""}) {
    setenv("ZX3CWENABLED", value, 1);
    CmnIdentity.cwEnabled = 0;
    EXPECT_EQ(CmnInitCw(), 0);
    EXPECT_EQ(CmnIdentity.cwEnabled, 0) << value;
  }
}

TEST_F(Uname, FieldsAndTrailingBlank) {
  struct utsname u;
  ASSERT_EQ(uname(&u), 0);
  std::string expected = std::string(u.sysname) + " " + u.nodename + " " + u.release + " " +
                         u.version + " " + u.machine + " ";
  // Linux limits each uname field to 64 characters, so five fields and five blanks need at most
  // 325 and nothing is cut here.
  char buf[512];
  CmnGetUname(buf, sizeof buf);
  EXPECT_EQ(buf, expected);
}

TEST_F(Uname, NeverWritesOutsideTheBuffer) {
  char buf[8];
  memset(buf, 'x', sizeof buf);
  CmnGetUname(buf, 0);
  EXPECT_EQ(buf[0], 'x');
  // A size of 4 holds three characters and the terminator, so buf[4] is the first byte that must
  // stay untouched.
  CmnGetUname(buf, 4);
  EXPECT_STREQ(buf, "Lin");
  EXPECT_EQ(buf[4], 'x');
}

TEST_F(SetDebug, ThresholdBecomesReportLevel) {
  EXPECT_EQ(CmnSetDebug("", 4), 4);
  EXPECT_EQ(ErhGetReportLevel(), 4);
  // The cast gives the largest unsigned value; the call returns 1 and the level set before stays
  // in force.
  EXPECT_EQ(CmnSetDebug(nullptr, static_cast<unsigned>(-1)), 1);
  EXPECT_EQ(ErhGetReportLevel(), 4);
}

TEST_F(VornRc, EntriesOverrideTheEnvironment) {
  setenv("VORNRC_OLD", "process", 1);
  setenv("VORNRC_KEEP", "process", 1);
  WriteVornRc(
      "# comment\n"
      "\n"
      "  VORNRC_SPACED  =  x  \n"
      "\tVORNRC_OLD=resource\n"
      "=nameless\n"
      "VORNRC_NOEQUALS\n"
      "VORNRC_EMPTY=\n"
      "VORNRC_INNER=a=b # c\n");
  ExportVornRcVariables();
  // Blanks around the name and at the line's end are dropped, but those after the equals sign
  // belong to the value.
  EXPECT_EQ(Env("VORNRC_SPACED"), "  x");
  EXPECT_EQ(Env("VORNRC_OLD"), "resource");
  EXPECT_EQ(Env("VORNRC_KEEP"), "process");
  EXPECT_EQ(Env("VORNRC_NOEQUALS"), "<unset>");
  EXPECT_EQ(Env("VORNRC_EMPTY"), "");
  EXPECT_EQ(Env("VORNRC_INNER"), "a=b # c");
  EXPECT_EQ(Env(""), "<unset>");
}

TEST_F(VornRc, EntryCutTo1023Characters) {
  WriteVornRc("VORNRC_LONG=" + std::string(2000, 'v') + "\n");
  ExportVornRcVariables();
  // The limit covers the whole entry: the name and equals sign take 12 characters, leaving 1011 of
  // the 2000.
  EXPECT_EQ(Env("VORNRC_LONG"), std::string(1023 - strlen("VORNRC_LONG="), 'v'));
}

TEST_F(VornRc, MissingOrUnreadableFileExportsNothing) {
  ExportVornRcVariables();
  ASSERT_TRUE(std::filesystem::create_directories(kVornRcPath));  // exists, but reading fails
  ExportVornRcVariables();
  EXPECT_EQ(Env("VORNRC_SPACED"), "<unset>");
}

TEST_F(Sleep, PausesByKind) {
  auto start = std::chrono::steady_clock::now();
  CmnSleep(2);
  // Only a lower bound is tested, since a loaded machine may wake the process late.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  CmnSleep(99);  // yields only
}

}  // namespace
