// Host names inside the test sandbox: the host is "vornhost" (127.0.1.1),
// and "cellmgr" is an alias of "localhost" (127.0.0.1).
#include <netdb.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "cmninit.h"
#include "erh.h"
#include "safemem.h"

namespace {

// The tests run the real resolver and real files under /etc, so they depend on the sandbox's host
// names and on write access there. The Hosts fixture removes both host files and clears the error
// state before each test, and frees the text a reader returned afterwards. HostFiles adds a table
// to it, whose rows each write one file, run one reader and check either the host or the marked
// error.
static const char SrcId[] = "$Header: /src/lib/cmn/cmnhost_test.cc /main/1 2026/12/12 vorn $";

// These paths are written out in full and must agree with the ones the readers build from
// CmnDirTable.
constexpr char CellServer[] = "/etc/opt/vorn/client/cell_server";
constexpr char MomServer[] = "/etc/opt/vorn/server/cell/mom_server";

// The directory is the path up to its last slash, so for MomServer "/etc/opt/vorn/server/cell" is
// created. The function returns void because ASSERT_EQ needs that.
void WriteFile(const char* path, const std::string& text) {
  std::string dir(path);
  dir.resize(dir.rfind('/'));
  ASSERT_EQ(system(("mkdir -p " + dir).c_str()), 0);
  std::ofstream(path) << text;
}

class Hosts : public ::testing::Test {
 protected:
  void SetUp() override {
    ErhClear(SrcId, __LINE__);
    // remove_all also copes with a directory in the file's place, which CellServerNotARegularFile
    // leaves behind, and a missing path is no error.
    std::filesystem::remove_all(CellServer);
    std::filesystem::remove_all(MomServer);
  }
  void TearDown() override { SAFE_FREE(out_); }
  char* out_ = nullptr;
};

TEST_F(Hosts, NodeNameIsLowerCaseHostName) {
  char name[CmnHostLen + 1];
  GetNodename(name, sizeof name);
  EXPECT_STREQ(name, "vornhost");
  GetLocalNodename(name, sizeof name);
  EXPECT_STREQ(name, "vornhost");

  char small[5] = "xxxx";
  // Size 4 leaves room for three characters and the terminator, so "vornhost" becomes "vor".
  GetNodename(small, 4);
  EXPECT_STREQ(small, "vor");
  // A size of 0 must leave the buffer as the call before left it.
  GetNodename(small, 0);
  EXPECT_STREQ(small, "vor");
}

TEST_F(Hosts, ResolveGivesOfficialLowerCaseName) {
  // The rows cover an alias, upper and mixed case, a numeric address that comes back as it is, and
  // three names that give NULL.
  struct Case {
    const char* name;
    const char* official;  // NULL: does not resolve
  } cases[] = {
      {"cellmgr", "localhost"},   {"CELLMGR", "localhost"},        {"VornHost", "vornhost"},
      {"127.0.1.1", "127.0.1.1"}, {"nosuchhost.invalid", nullptr}, {"", nullptr},
      {nullptr, nullptr}};
  for (const Case& c : cases) {
    const char* got = CmnResolveHostName(c.name);
    if (c.official == nullptr)
      EXPECT_EQ(got, nullptr) << (c.name ? c.name : "NULL");
    else
      EXPECT_STREQ(got, c.official) << c.name;
  }
  EXPECT_EQ(CmnGetHostByName(""), nullptr);
  EXPECT_EQ(CmnGetHostByName(nullptr), nullptr);
}

TEST_F(Hosts, HostEntName) {
  EXPECT_STREQ(CmnHostEntName(CmnGetHostByName("cellmgr")), "localhost");
  EXPECT_EQ(CmnHostEntName(nullptr), nullptr);
}

TEST_F(Hosts, ExpandHostName) {
  EXPECT_EQ(CmnExpandHostName("CellMgr", &out_), 1);
  EXPECT_STREQ(out_, "localhost");
  SAFE_FREE(out_);
  EXPECT_EQ(CmnExpandHostName("NoSuchHost.invalid", &out_), 0);
  // The unresolved name comes back with its capitals, since only resolved names are lower-cased.
  EXPECT_STREQ(out_, "NoSuchHost.invalid");
  SAFE_FREE(out_);
  // Starting from NULL lets the last check show that a NULL name leaves out_ unwritten.
  out_ = nullptr;
  EXPECT_EQ(CmnExpandHostName(nullptr, &out_), -1);
  EXPECT_EQ(out_, nullptr);
}

TEST_F(Hosts, ServicePortDefaultsTo5555AndIsCached) {
  ASSERT_EQ(getservbyname("vorn", "tcp"), nullptr) << "the sandbox defines no service vorn";
  // This holds only while nothing earlier in the process has asked for the port.
  EXPECT_EQ(CmnIdentity.servicePort, 0);
  EXPECT_EQ(CmnGetServicePort(), 5555);
  EXPECT_EQ(CmnIdentity.servicePort, 5555);
  // Getting 6000 back shows that the stored value is used and no new lookup is made.
  CmnIdentity.servicePort = 6000;
  EXPECT_EQ(CmnGetServicePort(), 6000);
}

struct HostFileCase {
  const char* name;
  int (*reader)(char**);
  const char* path;
  const char* content;  // NULL: no file
  const char* host;     // NULL: the reader fails
  int code;             // marked on failure
  // Rows leave this out unless the mark comes from another layer with a different severity, as in
  // MomMissing.
  int severity = ERH_SEV_ERROR;
};

class HostFiles : public Hosts, public ::testing::WithParamInterface<HostFileCase> {};

TEST_P(HostFiles, Read) {
  const HostFileCase& c = GetParam();
  // Without content the file stays missing, because SetUp has removed it.
  if (c.content != nullptr) WriteFile(c.path, c.content);
  if (c.host != nullptr) {
    ASSERT_EQ(c.reader(&out_), 0);
    EXPECT_STREQ(out_, c.host);
    // A successful read must leave no error marked, even when earlier lines did not resolve.
    EXPECT_EQ(ErhErrno(), 0);
  } else {
    EXPECT_EQ(c.reader(&out_), -1);
    // A failing reader must not touch out_, which the fixture starts as NULL.
    EXPECT_EQ(out_, nullptr);
    EXPECT_EQ(ErhErrno(), c.code);
    EXPECT_EQ(ErhSeverity(), c.severity);
  }
}

// In CsFirstResolvingLine the two empty lines are skipped, "nosuchhost.invalid" fails, and
// "CELLMGR" gives "localhost", so "vornhost" is never tried. CsBlankBeforeName fails where
// MomTrimmedAndResolved succeeds, because only the second reader trims. The row's name becomes
// part of the test's name, so it must be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostFiles,
    ::testing::Values(
        HostFileCase{"CsFirstResolvingLine", CliReadCSHost, CellServer,
                     "\n\nnosuchhost.invalid\nCELLMGR\nvornhost\n", "localhost", 0},
        HostFileCase{"CsLastLineWithoutNewline", CliReadCSHost, CellServer, "VornHost", "vornhost",
                     0},
        HostFileCase{"CsEmpty", CliReadCSHost, CellServer, "", nullptr, ERH_NOCSHOST},
        HostFileCase{"CsEmptyLines", CliReadCSHost, CellServer, "\n\n", nullptr, ERH_NOCSHOST},
        HostFileCase{"CsUnresolvable", CliReadCSHost, CellServer, "nosuchhost.invalid\n", nullptr,
                     ERH_NOCSHOST},
        HostFileCase{"CsBlankBeforeName", CliReadCSHost, CellServer, " cellmgr\n", nullptr,
                     ERH_NOCSHOST},
        HostFileCase{"CsMissing", CliReadCSHost, CellServer, nullptr, nullptr, ERH_NOCSHOST},
        HostFileCase{"MomTrimmedAndResolved", CliReadMCMHost, MomServer, "  \tCellMgr \n\n",
                     "localhost", 0},
        HostFileCase{"MomUnresolvableKeptTrimmed", CliReadMCMHost, MomServer,
                     " NoSuchHost.invalid\n", "NoSuchHost.invalid", 0},
        HostFileCase{"MomBlank", CliReadMCMHost, MomServer, " \n\t\n", nullptr, ERH_NOMOMHOST},
        // The mark of the file layer comes first and stays.
        HostFileCase{"MomMissing", CliReadMCMHost, MomServer, nullptr, nullptr, ERH_FILEACCESS,
                     ERH_SEV_0}),
    [](const auto& info) { return std::string(info.param.name); });

// On Linux a directory can be opened for reading, but reading from it fails. The reader's loop
// then ends without a line, and the mark comes from the check after it.
TEST_F(Hosts, CellServerNotARegularFile) {
  ASSERT_EQ(system((std::string("mkdir -p ") + CellServer).c_str()), 0);
  EXPECT_EQ(CliReadCSHost(&out_), -1);
  EXPECT_EQ(ErhErrno(), ERH_NOCSHOST);
  EXPECT_STREQ(ErhState.markFcn, "CliReadCSHost");
}

}  // namespace
