/*
 * Checks how packed writer metadata is split into documents and how those documents reach the
 * disk. The table test feeds packed texts to UnpackMetadata through Unpack and compares both the
 * result and the documents. The MetadataFiles tests write into an output directory that the
 * fixture recreates for each test, then read back contents, names, permissions and leftovers.
 * Failure is covered as closely as success: a refused name, a missing directory or a file-size
 * limit must give the failing result and leave no stray file.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "str.h"
#include "vorndbvss.h"

namespace {

namespace fs = std::filesystem;
using Docs = std::vector<std::string>;

// The const_cast lets string literals serve as the record's text, which works because
// UnpackMetadata reads packed_metadata through a string_view and never writes to it. The session
// id is filled in because the error traces print it.
int Unpack(const char* packed, Docs* docs) {
  VssMetadataInfo m{};
  StrCopyBuf(m.session_id, "2026/12/12-1");
  m.packed_metadata = const_cast<char*>(packed);
  return UnpackMetadata(&m, docs);
}

TEST(UnpackMetadata, TableOfPackedTexts) {
  struct Case {
    const char* packed;
    int result;
    Docs docs;
  };
  // In "2 3 a\nc 0  " the count 2 is followed by length 3, which takes "a\nc" with its newline,
  // then one separator, then length 0, which gives an empty document. A missing last separator is
  // accepted, but "9 1 a " fails at once because 9 exceeds the 4 bytes left after the count.
  const Case cases[] = {
      {"0 ", 0, {}},
      {"1 3 abc ", 0, {"abc"}},
      {"1 3 abc", 0, {"abc"}},
      {"2 1 a\n2 bc\n", 0, {"a", "bc"}},
      {"2 3 a\nc 0  ", 0, {"a\nc", ""}},
      {"1 3 a b ", 0, {"a b"}},
      // counts and lengths that the bytes cannot back
      {"", -1, {}},
      {"x ", -1, {}},
      {"1", -1, {}},
      {" 1 1 a ", -1, {}},
      {"1 4 abc", -1, {}},
      {"2 1 a ", -1, {}},
      {"2 1 a 5 bc", -1, {}},
      {"12345678901 ", -1, {}},
      {"4294967295 1 a ", -1, {}},
      {"9 1 a ", -1, {}},
      {"1 -1 a", -1, {}},
      {"1 99999999999 a", -1, {}},
      {"1 4294967296 a", -1, {}},
  };
  for (const Case& c : cases) {
    // The old entry must be gone after failures as well as successes, including failures met after
    // a first document was already unpacked, as in "2 1 a ".
    Docs docs{"left over"};
    EXPECT_EQ(Unpack(c.packed, &docs), c.result) << c.packed;
    EXPECT_EQ(docs, c.docs) << c.packed;
  }
  Docs docs;
  // A null text is read as an empty one, so no count is found.
  EXPECT_EQ(Unpack(nullptr, &docs), -1);
}

// A file that cannot be opened reads as an empty string, so a comparison with non-empty text also
// proves that the file exists.
std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class MetadataFiles : public ::testing::Test {
 protected:
  // Removing the tree first clears what an interrupted run may have left behind.
  void SetUp() override {
    fs::remove_all(kRoot);
    fs::create_directories(kDir);
  }
  void TearDown() override { fs::remove_all(kRoot); }
  static constexpr char kRoot[] = "/tmp/vssdocs";
  static constexpr char kDir[] = "/tmp/vssdocs/out";
};

TEST_F(MetadataFiles, EachDocumentToItsFile) {
  // The explicit length 11 keeps the zero byte and what follows it; built from the literal alone,
  // the string would end after "comp".
  const Docs docs = {std::string("comp\0onents", 11), "<w friendlyName=\"Sys W\" x=\"1\"/>"};
  EXPECT_EQ(WriteMetadataFiles(docs, "\\tmp\\vssdocs\\out"), 0);
  EXPECT_EQ(Read(std::string(kDir) + "/Backup Components Document.xml"), docs[0]);
  EXPECT_EQ(Read(std::string(kDir) + "/Sys W.xml"), docs[1]);
}

TEST_F(MetadataFiles, UnsafeOrMissingNamesAreRefusedAndTheOthersWritten) {
  const Docs docs = {"c",
                     "<w friendlyName=\"..\"/>",
                     "<w friendlyName=\"../../up\"/>",
                     "<w friendlyName=\"sub/x\"/>",
                     "<w friendlyName=\"sub\\x\"/>",
                     "<w friendlyName=\"\"/>",
                     "<w friendlyName=\"open/>",
                     "<w/>",
                     "<w friendlyName=\"ok\"/>"};
  // With sub present, a name holding a separator could really be written there, and the recursive
  // walk below would find it.
  fs::create_directories(std::string(kDir) + "/sub");
  EXPECT_EQ(WriteMetadataFiles(docs, kDir), -1);
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(kRoot))
    if (e.is_regular_file()) files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"/tmp/vssdocs/out/Backup Components Document.xml",
                                             "/tmp/vssdocs/out/ok.xml"}));
}

TEST_F(MetadataFiles, PathsBeyondTheLimitAndMissingDirectoriesFail) {
  // The name alone uses up the whole limit, so the directory and ".xml" push the path past it.
  // That document is refused while the first one is still written.
  const std::string name(VSS_PATH_LEN, 'n');
  const Docs docs = {"c", "<w friendlyName=\"" + name + "\"/>"};
  EXPECT_EQ(WriteMetadataFiles(docs, kDir), -1);
  EXPECT_TRUE(fs::exists(std::string(kDir) + "/Backup Components Document.xml"));
  EXPECT_EQ(WriteMetadataFiles({"c"}, "/tmp/vssdocs/none"), -1);
  // WriteFileFromBuffer returns 1 for success and 0 for failure, unlike the 0 and -1 of
  // WriteMetadataFiles.
  EXPECT_EQ(WriteFileFromBuffer("/tmp/vssdocs/none/x", "c", 1), 0);
  EXPECT_EQ(WriteFileFromBuffer("/tmp/vssdocs/out/empty", "", 0), 1);
  EXPECT_EQ(fs::file_size("/tmp/vssdocs/out/empty"), 0u);
}

// The files of the output directory, sorted.
std::vector<std::string> Files(const std::string& dir) {
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  return files;
}

// A document whose name leaves no room for a whole temporary name beside it
// (a friendly name of 232 characters or more, up to the longest name the
// file system takes) is written, over an old one too.
TEST_F(MetadataFiles, LongNamesAreWritten) {
  // With ".xml" added, 251 becomes 255, the usual longest file name on Linux.
  for (size_t length : {231u, 232u, 251u}) {
    SCOPED_TRACE(length);
    const std::string name(length, 'n');
    const std::string doc = std::string(kDir) + "/" + name + ".xml";
    const Docs docs = {"c", "<w friendlyName=\"" + name + "\"/>"};
    for (const char* time : {"new", "again"}) {
      SCOPED_TRACE(time);
      EXPECT_EQ(WriteMetadataFiles(docs, kDir), 0);
      EXPECT_EQ(Read(doc), docs[1]);
    }
    EXPECT_EQ(Files(kDir),
              (std::vector<std::string>{"Backup Components Document.xml", name + ".xml"}));
    fs::remove(doc);
  }
}

// The documents take the user's umask, and a link at a document's name is
// replaced, never written through.
TEST_F(MetadataFiles, DocumentsObeyTheUmaskAndReplaceALink) {
  const std::string doc = std::string(kDir) + "/Backup Components Document.xml";
  // Mode 0644 less umask 077 gives 0600. The umask belongs to the process, so it is put back for
  // the later tests.
  const mode_t old = umask(077);
  EXPECT_EQ(WriteMetadataFiles({"c"}, kDir), 0);
  umask(old);
  EXPECT_EQ(fs::status(doc).permissions(), fs::perms::owner_read | fs::perms::owner_write);

  const std::string target = std::string(kRoot) + "/target";
  std::ofstream(target) << "kept";
  fs::remove(doc);
  fs::create_symlink(target, doc);
  EXPECT_EQ(WriteMetadataFiles({"new"}, kDir), 0);
  EXPECT_FALSE(fs::is_symlink(doc));
  EXPECT_EQ(Read(doc), "new");
  EXPECT_EQ(Read(target), "kept");
  EXPECT_EQ(Files(kDir), std::vector<std::string>{"Backup Components Document.xml"});
}

// A document that does not fit (past the file-size limit, SIGXFSZ at its
// default) leaves the old one whole and no temporary file; the process goes
// on.
TEST_F(MetadataFiles, DocumentThatDoesNotFitLeavesTheOldOne) {
  const std::string doc = std::string(kDir) + "/d.xml";
  std::ofstream(doc) << "old document";
  // The limit is set in a child because a lowered hard limit cannot normally be raised again. The
  // 64 bytes exceed the limit of 16, and the child's exit status carries the 0 of a failed write;
  // death by SIGXFSZ would make WIFEXITED false. _exit keeps the child from running the parent's
  // exit handlers.
  const pid_t pid = fork();
  if (pid == 0) {
    const struct rlimit lim = {16, 16};
    setrlimit(RLIMIT_FSIZE, &lim);
    signal(SIGXFSZ, SIG_DFL);
    const std::string big(64, 'n');
    _exit(WriteFileFromBuffer(doc.c_str(), big.data(), static_cast<int>(big.size())));
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(Read(doc), "old document");
  EXPECT_EQ(Files(kDir), std::vector<std::string>{"d.xml"});
  // A name that is a directory is not replaced either.
  fs::create_directories(std::string(kDir) + "/dir.xml");
  // The temporary file can be written here, but rename cannot put a file over a directory, so the
  // call fails and the temporary file is removed.
  EXPECT_EQ(WriteFileFromBuffer((std::string(kDir) + "/dir.xml").c_str(), "x", 1), 0);
  EXPECT_EQ(Files(kDir), (std::vector<std::string>{"d.xml", "dir.xml"}));
}

}  // namespace
