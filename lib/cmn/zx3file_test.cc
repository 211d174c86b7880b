#include "zx3file.h"

#include <endian.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "dbglog.h"
#include "erh.h"
#include "safemem.h"
#include "zx3fileint.h"

static const char SrcId[] = "$Header: /src/lib/cmn/zx3file_test.cc /main/1 2026/12/12 vorn $";

namespace {

namespace fs = std::filesystem;

// A scratch directory and the error log, which receives every traced failure.
class Zx3File : public ::testing::Test {
 protected:
  const std::string dir = "/tmp/zx3file_test";
  std::string logPath;

  void SetUp() override {
    fs::remove_all(dir);
    fs::create_directories(dir);
    char path[DBGLOG_PATH_SIZE];
    DbgLogPath(path, nullptr);
    logPath = path;
    fs::create_directories(fs::path(logPath).parent_path());
    fs::remove(logPath);
    ERH_CLEAR();
  }

  std::string P(const char* name) const { return dir + "/" + name; }

  std::string Log() const {
    std::ifstream in(logPath);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  void Write(const std::string& path, const std::string& text) const {
    std::ofstream(path) << text;
  }

  static unsigned Perm(const std::string& path) {
    struct stat st;
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
  }
};

// Exit status of fn() run in a child process.
int InChild(const std::function<int()>& fn) {
  pid_t pid = fork();
  if (pid == 0) _exit(fn());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The inode number of the file path names, 0 for none.
ino_t Inode(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST_F(Zx3File, CreatedFilesObeyTheUmask) {
  const unsigned disp = ZX3_CREATE_NEW | (0640u << ZX3_PERM_SHIFT);
  for (auto [mask, want] : {std::pair{077u, 0600u}, {027u, 0640u}, {0u, 0640u}}) {
    const std::string f = P(("new" + std::to_string(mask)).c_str());
    mode_t old = umask(mask);
    int fd = ZX3_OpenFile(f.c_str(), ZX3_ACCESS_RDWR, disp);
    EXPECT_EQ(umask(old), mask);  // the process umask is left alone
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ZX3_CloseFile(fd), 0);
    EXPECT_EQ(Perm(f), want) << std::oct << mask;
  }

  const std::string f = P("new0");
  errno = 0;
  EXPECT_EQ(ZX3_OpenFile(f.c_str(), ZX3_ACCESS_RDWR, disp), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(ZX3_OpenFile(P("missing").c_str(), ZX3_ACCESS_READ, ZX3_OPEN_EXISTING), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(Log().find("ZX3_OpenFile"), std::string::npos);  // expected absences are not logged
}

// A link planted where an output file goes is not followed by a disposition
// that creates or truncates: the file it points to keeps its content.
TEST_F(Zx3File, WritingDispositionsDoNotFollowALink) {
  const std::string target = P("target");
  const std::string link = P("link");
  Write(target, "kept");
  fs::create_symlink(target, link);
  for (unsigned disp :
       {ZX3_CREATE_ALWAYS, ZX3_OPEN_ALWAYS, ZX3_TRUNCATE_EXISTING, ZX3_CREATE_NEW}) {
    errno = 0;
    EXPECT_EQ(ZX3_OpenFile(link.c_str(), ZX3_ACCESS_RDWR, disp), -1) << disp;
    EXPECT_TRUE(errno == ELOOP || errno == EEXIST) << disp << " errno " << errno;
    EXPECT_EQ(fs::file_size(target), 4u) << disp;
  }
  const int fd = ZX3_OpenFile(link.c_str(), ZX3_ACCESS_READ, ZX3_OPEN_EXISTING);  // reading may
  EXPECT_GE(fd, 0);
  ZX3_CloseFile(fd);
}

TEST_F(Zx3File, Dispositions) {
  const std::string f = P("d");
  int fd = ZX3_OpenFile(f.c_str(), ZX3_ACCESS_RDWR, ZX3_OPEN_ALWAYS);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(Perm(f), ZX3_DEFAULT_PERM);
  EXPECT_EQ(ZX3_WriteFile(fd, "hello", 5), 5);
  ZX3_CloseFile(fd);

  fd = ZX3_OpenFile(f.c_str(), ZX3_ACCESS_RDWR, ZX3_OPEN_ALWAYS);  // keeps the content
  EXPECT_EQ(ZX3_SeekFile(fd, 0, SEEK_END), 5);
  ZX3_CloseFile(fd);

  fd = ZX3_OpenFile(f.c_str(), ZX3_ACCESS_RDWR, ZX3_TRUNCATE_EXISTING);
  EXPECT_EQ(ZX3_SeekFile(fd, 0, SEEK_END), 0);
  ZX3_CloseFile(fd);
  EXPECT_EQ(ZX3_OpenFile(P("none").c_str(), ZX3_ACCESS_RDWR, ZX3_TRUNCATE_EXISTING), -1);

  Write(f, "again");
  fd = ZX3_OpenFile(f.c_str(), ZX3_ACCESS_RDWR, ZX3_CREATE_ALWAYS);
  EXPECT_EQ(ZX3_SeekFile(fd, 0, SEEK_END), 0);
  ZX3_CloseFile(fd);

  fd = ZX3_OpenFile(f.c_str(), ZX3_ACCESS_READ, ZX3_OPEN_EXISTING);
  EXPECT_EQ(ZX3_WriteFile(fd, "x", 1), -1);  // read-only
  ZX3_CloseFile(fd);
  EXPECT_NE(Log().find("ZX3_WriteFile: write() failed, errcode=9"), std::string::npos);
}

TEST_F(Zx3File, OpenFailureIsLogged) {
  EXPECT_EQ(ZX3_OpenFile(dir.c_str(), ZX3_ACCESS_RDWR, ZX3_OPEN_EXISTING), -1);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_NE(Log().find("ZX3_OpenFile: open() failed, errcode=21 [file=" + dir + "]"),
            std::string::npos);
}

TEST_F(Zx3File, ReadWriteSeek) {
  const std::string f = P("rw");
  int fd = ZX3_OpenFile(f.c_str(), ZX3_ACCESS_RDWR, ZX3_CREATE_ALWAYS);
  EXPECT_EQ(ZX3_WriteFile(fd, "abcdef", 6), 6);
  EXPECT_EQ(ZX3_SeekFile(fd, 2, SEEK_SET), 2);
  char buf[8] = {};
  EXPECT_EQ(ZX3_ReadFile(fd, buf, sizeof buf), 4);
  EXPECT_STREQ(buf, "cdef");
  EXPECT_EQ(ZX3_ReadFile(fd, buf, sizeof buf), 0);
  EXPECT_EQ(ZX3_CloseFile(fd), 0);
  EXPECT_EQ(ZX3_CloseFile(-1), 0);

  EXPECT_EQ(ZX3_ReadFile(fd, buf, sizeof buf), -1);
  EXPECT_EQ(ZX3_SeekFile(fd, 0, SEEK_SET), -1);
  EXPECT_EQ(ZX3_CloseFile(fd), -1);
  const std::string log = Log();
  for (const char* text : {"ZX3_ReadFile: read() failed", "ZX3_SeekFile: lseek() failed",
                           "ZX3_CloseFile: close() failed"})
    EXPECT_NE(log.find(text), std::string::npos) << text;
}

TEST_F(Zx3File, DeleteRenameStat) {
  const std::string a = P("a");
  const std::string b = P("b");
  Write(a, "12345");
  ZX3_StatData sd{};
  EXPECT_EQ(ZX3_StatFile(a.c_str(), &sd), 0);
  EXPECT_EQ(sd.size, 5);
  EXPECT_EQ(sd.mtime, sd.st.st_mtime);
  EXPECT_TRUE(S_ISREG(sd.st.st_mode));
  EXPECT_EQ(ZX3_StatFile(a.c_str(), nullptr), 0);

  EXPECT_EQ(ZX3_RenameFile(a.c_str(), b.c_str()), 0);
  EXPECT_EQ(ZX3_StatFile(a.c_str(), &sd), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(ZX3_DeleteFile(b.c_str()), 0);
  EXPECT_EQ(ZX3_DeleteFile(b.c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(Log(), "");  // absences are not logged

  EXPECT_EQ(ZX3_RenameFile(a.c_str(), b.c_str()), -1);
  EXPECT_NE(Log().find("ZX3_RenameFile: rename() failed, errcode=2 [path=" + a + ",new=" + b + "]"),
            std::string::npos);
}

TEST_F(Zx3File, LocksNeverWait) {
  const std::string f = P("lock");
  Write(f, std::string(100, 'x'));
  int fd = ZX3_OpenFile(f.c_str(), ZX3_ACCESS_RDWR, ZX3_OPEN_EXISTING);
  ASSERT_GE(fd, 0);
  auto otherProcess = [&](std::function<int(int)> lock) {
    return InChild([&] {
      int cfd = ZX3_OpenFile(f.c_str(), ZX3_ACCESS_RDWR, ZX3_OPEN_EXISTING);
      int r = lock(cfd);
      return r == ZX3_LOCKED ? 100 : r == 0 ? 0 : 1;
    });
  };
  auto whole = [](int cfd) { return ZX3_LockUnlockFile(0, cfd); };
  auto low = [](int cfd) { return ZX3_LockUnlockFileRegion(cfd, 0, 0, 10); };
  auto high = [](int cfd) { return ZX3_LockUnlockFileRegion(cfd, 0, 50, 10); };

  EXPECT_EQ(ZX3_LockUnlockFileRegion(fd, 0, 0, 10), 0);
  EXPECT_EQ(otherProcess(low), 100);
  EXPECT_EQ(otherProcess(high), 0);
  EXPECT_EQ(otherProcess(whole), 100);
  EXPECT_EQ(ZX3_LockUnlockFileRegion(fd, 1, 0, 10), 0);
  EXPECT_EQ(otherProcess(whole), 0);

  EXPECT_EQ(ZX3_LockUnlockFile(0, fd), 0);
  EXPECT_EQ(otherProcess(high), 100);
  EXPECT_EQ(ZX3_LockUnlockFile(1, fd), 0);
  EXPECT_EQ(otherProcess(high), 0);
  ZX3_CloseFile(fd);

  EXPECT_EQ(Log(), "");
  EXPECT_EQ(ZX3_LockUnlockFile(0, -1), -1);
  EXPECT_NE(Log().find("ZX3_LockUnlockFile: fcntl() failed, errcode=9"), std::string::npos);
}

TEST_F(Zx3File, Directories) {
  const std::string d = P("sub");
  EXPECT_EQ(ZX3_CreateDirectory(d.c_str(), 0), 0);
  EXPECT_TRUE(fs::is_directory(d));
  EXPECT_EQ(ZX3_CreateDirectory(d.c_str(), 0700), 0);  // an existing directory is fine
  EXPECT_EQ(ZX3_ChangeDirectory(d.c_str()), 0);
  EXPECT_EQ(fs::current_path(), fs::path(d));
  EXPECT_EQ(ZX3_ChangeDirectory(P("none").c_str()), -1);
  EXPECT_EQ(Log(), "");

  Write(P("file"), "x");
  EXPECT_EQ(ZX3_CreateDirectory(P("file").c_str(), 0), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(ZX3_CreateDirectory(P("file/sub").c_str(), 0), -1);
  EXPECT_NE(Log().find("ZX3_CreateDirectory: mkdir() failed, errcode=17 [dir=" + P("file") + "]"),
            std::string::npos);
}

std::vector<std::string> FindAll(const std::string& pattern, int* first) {
  std::vector<std::string> names;
  ZX3_FindData fd;
  char name[ZX3_NAME_BUF];
  *first = ZX3_FindFirstFile(&fd, pattern.c_str(), name);
  if (*first != 0) {
    EXPECT_EQ(fd.dir, nullptr);
    EXPECT_EQ(fd.dirPart, nullptr);
    return names;
  }
  do names.emplace_back(name);
  while (ZX3_FindNextFile(&fd, name) == 0);
  EXPECT_EQ(ZX3_FindClose(&fd), 0);
  EXPECT_EQ(fd.dir, nullptr);
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(Zx3File, FindFilesByPattern) {
  for (const char* n : {"a.log", "b.log", "c.txt", ".h.log", "d.log.1"}) Write(P(n), "");
  fs::create_directories(P("dir.log"));
  int rc = 0;
  using V = std::vector<std::string>;
  EXPECT_EQ(FindAll(dir + "/*.log", &rc), (V{".h.log", "a.log", "b.log", "dir.log"}));
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(FindAll(dir + "/*", &rc).size(), 6u);  // never "." or ".."
  EXPECT_EQ(FindAll(dir + "/*.none", &rc), V{});
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(FindAll("*.log", &rc), V{});
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(FindAll(P("none") + "/*", &rc), V{});
  EXPECT_EQ(rc, -1);
  EXPECT_NE(Log().find("ZX3_FindFirstFile: opendir() failed, errcode=2"), std::string::npos);

  ZX3_FindData fd;
  char name[ZX3_NAME_BUF];
  EXPECT_EQ(ZX3_FindFirstFile(nullptr, "/tmp/*", name), -1);
  EXPECT_EQ(ZX3_FindFirstFile(&fd, nullptr, name), -1);
  EXPECT_EQ(ZX3_FindFirstFile(&fd, "/tmp/*", nullptr), -1);
  EXPECT_EQ(ZX3_FindClose(nullptr), -1);
}

TEST_F(Zx3File, GetFile) {
  Write(P("empty"), "");
  size_t size = 99;
  char* text = CmnGetFile(P("empty").c_str(), &size);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(size, 0u);
  SAFE_FREE(text);

  Write(P("full"), "line 1\nline 2\n");
  text = CmnGetFile(P("full").c_str(), nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "line 1\nline 2\n");
  SAFE_FREE(text);
  EXPECT_EQ(ErhState.code, 0);
}

TEST_F(Zx3File, GetMissingFile) {
  EXPECT_EQ(CmnGetFile(P("missing").c_str(), nullptr), nullptr);
  EXPECT_EQ(ErhState.code, ERH_FILEACCESS);
  EXPECT_EQ(Log(), "");
}

TEST_F(Zx3File, GetFileReadFailure) {
  Write(P("entry"), "");
  EXPECT_EQ(CmnGetFile(dir.c_str(), nullptr), nullptr);  // a directory opens but does not read
  EXPECT_EQ(ErhState.code, ERH_FILEACCESS);
  EXPECT_NE(std::string(ErhGetSysErr()).find("[21]"), std::string::npos) << ErhGetSysErr();
  EXPECT_NE(Log().find("CmnGetFile: read() failed, errcode=21 [file=" + dir + "]"),
            std::string::npos);
}

// The writer's write call, cut or failed by the cases below.
class PutFileWrites : public Zx3File {
 protected:
  static constexpr size_t Page = 4096;  // tmpfs's block, what a hole is made of
  static inline size_t limit;           // bytes each call writes at most
  static inline size_t room;            // bytes before the calls fail with failure
  static inline int failure;            // errno of the calls past the room
  static inline int interrupts;         // first calls that fail with EINTR
  static ssize_t Cut(int fd, const void* data, size_t len) {
    if (interrupts > 0) {
      --interrupts;
      errno = EINTR;
      return -1;
    }
    if (room == 0) {
      errno = failure;
      return -1;
    }
    const ssize_t n = write(fd, data, std::min({len, limit, room}));
    if (n > 0) room -= static_cast<size_t>(n);
    return n;
  }
  void SetUp() override {
    Zx3File::SetUp();
    limit = room = SIZE_MAX;
    failure = ENOSPC;
    interrupts = 0;
    Zx3Write = Cut;
    ownRename = Zx3Rename;
    ownGetFlags = Zx3GetFlags;
    ownMapExtents = Zx3MapExtents;
    Zx3MapExtents = MapBySeeking;
  }
  void TearDown() override {
    Zx3Write = write;
    Zx3Reserve = fallocate;
    Zx3Random = getrandom;
    Zx3Sync = fsync;
    Zx3Rename = ownRename;
    Zx3GetFlags = ownGetFlags;
    Zx3MapExtents = ownMapExtents;
  }
  decltype(Zx3Rename) ownRename = nullptr;  // the writer's own calls, put back after a test
  decltype(Zx3GetFlags) ownGetFlags = nullptr;
  decltype(Zx3MapExtents) ownMapExtents = nullptr;

  // FIEMAP, which tmpfs lacks, answered as ext2 answers it, from the holes
  // tmpfs tells exactly (SEEK_DATA, SEEK_HOLE): an extent for each run of
  // data from fm_start on, the one that reaches the end of the file flagged
  // last, at most fm_extent_count of them. The file offset is kept.
  static int MapBySeeking(int fd, struct fiemap* map) {
    struct stat st;
    const off_t offset = lseek(fd, 0, SEEK_CUR);
    if (offset == -1 || fstat(fd, &st) == -1) return -1;
    const off_t end = static_cast<off_t>(
        std::min<uint64_t>(map->fm_start + map->fm_length, static_cast<uint64_t>(st.st_size)));
    map->fm_mapped_extents = 0;
    for (off_t at = static_cast<off_t>(map->fm_start);
         at < end && map->fm_mapped_extents < map->fm_extent_count;) {
      const off_t data = lseek(fd, at, SEEK_DATA);
      if (data == -1 || data >= end) break;  // ENXIO: no data past at
      at = lseek(fd, data, SEEK_HOLE);
      struct fiemap_extent& e = map->fm_extents[map->fm_mapped_extents++];
      e = {};
      e.fe_logical = static_cast<uint64_t>(data);
      e.fe_length = static_cast<uint64_t>(at - data);
      e.fe_flags = at >= st.st_size ? FIEMAP_EXTENT_LAST : 0;
    }
    return lseek(fd, offset, SEEK_SET) == -1 ? -1 : 0;
  }

  // FIEMAP answered as where the file system holds room for all of a file:
  // one extent over it, with flags, the last.
  static int MapAsHeld(int fd, struct fiemap* map, uint32_t flags) {
    struct stat st;
    if (fstat(fd, &st) == -1) return -1;
    map->fm_mapped_extents = 1;
    map->fm_extents[0] = {};
    map->fm_extents[0].fe_length = static_cast<uint64_t>(st.st_size);
    map->fm_extents[0].fe_flags = flags | FIEMAP_EXTENT_LAST;
    return 0;
  }

  // FIEMAP answered as where nothing tells a file's holes.
  static int MapNothing(int, struct fiemap*) {
    errno = EOPNOTSUPP;
    return -1;
  }

  // The names in the scratch directory, sorted.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Read(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // path written with text, its pages of zeros left as holes, which take
  // no blocks until a write fills them.
  static void WriteWithHoles(const std::string& path, const std::string& text) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << strerror(errno);
    for (size_t at = 0; at < text.size(); at += Page) {
      const std::string part = text.substr(at, Page);
      if (part.find_first_not_of('\0') == std::string::npos) continue;
      EXPECT_EQ(pwrite(fd, part.data(), part.size(), static_cast<off_t>(at)),
                static_cast<ssize_t>(part.size()));
    }
    EXPECT_EQ(ftruncate(fd, static_cast<off_t>(text.size())), 0);
    close(fd);
  }

  // The pages of the file at path, within its size: D for data, H for a hole.
  static std::string Pages(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const off_t size = fd == -1 ? 0 : lseek(fd, 0, SEEK_END);
    std::string pages;
    for (off_t at = 0; at < size; at += Page) pages += lseek(fd, at, SEEK_DATA) == at ? 'D' : 'H';
    if (fd != -1) close(fd);
    return pages;
  }

  // Whether the file at path has a hole within its size.
  static bool HasHoles(const std::string& path) {
    return Pages(path).find('H') != std::string::npos;
  }

  // Whether the blocks of the file at path hold its size, as st_blocks
  // counts them.
  static bool BlocksHoldItsSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && st.st_blocks * 512 >= st.st_size;
  }

  // Blocks taken past the end of the file at path, which hide as many bytes
  // of its holes from st_blocks, as ext2's indirect blocks do.
  static void HideHoles(const std::string& path, off_t bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << strerror(errno);
    struct stat st;
    EXPECT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(fallocate(fd, FALLOC_FL_KEEP_SIZE, st.st_size, bytes), 0) << strerror(errno);
    close(fd);
  }

  // A text of pages, D for one of data (old) and H for one of zeros.
  static std::string PagesOf(const std::string& layout) {
    std::string text;
    for (char c : layout) text += std::string(Page, c == 'D' ? 'o' : '\0');
    return text;
  }
};

TEST_F(PutFileWrites, WholeDataWithModeFromTheUmask) {
  const std::string f = P("put");
  for (auto [mask, want] : {std::pair{022u, 0644u}, {077u, 0600u}}) {
    fs::remove(f);
    mode_t old = umask(mask);
    EXPECT_EQ(CmnPutFile(f.c_str(), "abc\0def", 7), 0);
    EXPECT_EQ(umask(old), mask);
    EXPECT_EQ(Read(f), std::string("abc\0def", 7));
    EXPECT_EQ(Perm(f), want) << std::oct << mask;
  }
  chmod(f.c_str(), 0640);
  EXPECT_EQ(CmnPutFile(f.c_str(), "x", 1), 0);  // replaces, keeping the permissions
  EXPECT_EQ(Read(f), "x");
  EXPECT_EQ(Perm(f), 0640u);
  EXPECT_EQ(Files(), std::vector<std::string>{"put"});  // no temporary file left

  EXPECT_EQ(CmnPutFile(P("none/put").c_str(), "x", 1), -1);
  EXPECT_EQ(ErhState.code, ERH_FILEACCESS);
  EXPECT_NE(Log().find("CmnPutFile: open() failed, errcode=2 [file=" + P("none/put") + "]"),
            std::string::npos);
}

TEST_F(PutFileWrites, ShortWritesAreContinued) {
  const std::string f = P("short");
  limit = 3;
  const std::string data = "0123456789abcdef";
  EXPECT_EQ(CmnPutFile(f.c_str(), data.data(), data.size()), 0);
  EXPECT_EQ(Read(f), data);
}

// Any descriptor: interrupted and short writes are continued; a failing
// call, or one that writes nothing, gives -1 with its errno (EIO for none).
TEST_F(PutFileWrites, WriteAllToADescriptor) {
  const std::string f = P("any");
  const std::string data = "0123456789abcdef";
  struct {
    size_t room, limit;
    int interrupts;
    int rc, err;  // err: errno after a failure
    const char* content;
  } cases[] = {
      {SIZE_MAX, 3, 2, 0, 0, "0123456789abcdef"},
      {5, 2, 1, -1, ENOSPC, "01234"},
      {SIZE_MAX, 0, 0, -1, EIO, ""},
  };
  for (const auto& c : cases) {
    room = c.room;
    limit = c.limit;
    interrupts = c.interrupts;
    const int fd = open(f.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(CmnWriteAll(fd, data.data(), data.size()), c.rc) << c.content;
    if (c.rc == -1) {
      EXPECT_EQ(errno, c.err) << c.content;
    }
    close(fd);
    EXPECT_EQ(Read(f), c.content);
    EXPECT_EQ(interrupts, 0);
  }
  EXPECT_EQ(CmnWriteAll(-1, "", 0), 0);  // nothing to write
}

// A write that fails part way (here for an I/O error), or stops writing:
// the old file stays as it was, the temporary file is gone, and the caller
// sees 1012.
TEST_F(PutFileWrites, FailedWriteLeavesTheOldFile) {
  const std::string f = P("old");
  failure = EIO;
  struct {
    size_t room, limit;
    const char* trace;
    const char* sysErr;
  } cases[] = {
      {5, 2, "CmnPutFile: write() failed, errcode=5 [file=/tmp/zx3file_test/old]", "[5]"},
      {0, 2, "CmnPutFile: write() failed, errcode=5 [file=/tmp/zx3file_test/old]", "[5]"},
      {SIZE_MAX, 0,
       "CmnPutFile: write() cannot write file [file=/tmp/zx3file_test/old]\n"
       "   Size mismatch: size=16, writeSize=0",
       ""},
  };
  for (const auto& c : cases) {
    Write(f, "old content");
    fs::remove(logPath);
    ERH_CLEAR();
    room = c.room;
    limit = c.limit;
    EXPECT_EQ(CmnPutFile(f.c_str(), "0123456789abcdef", 16), -1);
    EXPECT_EQ(ErhState.code, ERH_FILEACCESS);
    EXPECT_EQ(Read(f), "old content");
    EXPECT_EQ(Files(), std::vector<std::string>{"old"});
    EXPECT_NE(Log().find(c.trace), std::string::npos) << Log();
    EXPECT_NE(std::string(ErhGetSysErr()).find(c.sysErr), std::string::npos) << ErhGetSysErr();
  }
}

// A replacement's new text is never readable by group or others before it
// is whole: every write goes to a file of mode 0600 or narrower, whatever
// the mode of the file it replaces and the umask; the file then has its old
// mode, and a new file 0644 less the umask.
TEST_F(PutFileWrites, TemporaryFileIsPrivateWhileItHoldsData) {
  static std::vector<unsigned> modes;  // of the file each write went to
  Zx3Write = [](int fd, const void* data, size_t len) {
    struct stat st;
    modes.push_back(fstat(fd, &st) == 0 ? st.st_mode & 07777 : 07777);
    return write(fd, data, len);
  };
  const std::string f = P("f");
  const mode_t mask = umask(0);
  for (unsigned mode : {0644u, 0664u, 0640u, 0600u}) {
    std::ofstream(f) << "old";
    chmod(f.c_str(), mode);
    modes.clear();
    EXPECT_EQ(CmnPutFile(f.c_str(), "new", 3), 0);
    EXPECT_EQ(Read(f), "new");
    EXPECT_EQ(Perm(f), mode);
    EXPECT_FALSE(modes.empty());
    for (unsigned m : modes) EXPECT_EQ(m & 077, 0u) << std::oct << mode << " written at " << m;
  }
  fs::remove(f);
  modes.clear();
  EXPECT_EQ(CmnPutFile(f.c_str(), "new", 3), 0);
  EXPECT_EQ(Perm(f), 0644u);
  EXPECT_FALSE(modes.empty());
  for (unsigned m : modes) EXPECT_EQ(m & 077, 0u) << "new file written at " << std::oct << m;
  umask(mask);
}

// An empty name is refused with ENOENT before anything is made or written.
TEST_F(PutFileWrites, EmptyNameIsRefusedAtOnce) {
  static int writes;
  writes = 0;
  Zx3Write = [](int fd, const void* data, size_t len) {
    ++writes;
    return write(fd, data, len);
  };
  const int cwd = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  errno = 0;
  EXPECT_EQ(CmnPutFile("", "x", 1), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(fchdir(cwd), 0);
  close(cwd);
  EXPECT_EQ(ErhState.code, ERH_FILEACCESS);
  EXPECT_EQ(writes, 0);
  EXPECT_EQ(Files(), std::vector<std::string>{});
}

// Temporary names that others took beside the file do not stop the write:
// a taken name is passed over for the next, and where every name tried is
// taken the file is written in place.
TEST_F(PutFileWrites, TakenTemporaryNamesDoNotStopTheWrite) {
  static uint64_t drawn;  // the random numbers drawn: 0, 1, 2, ...
  Zx3Random = [](void* buf, size_t len, unsigned) {
    memcpy(buf, &drawn, std::min(len, sizeof drawn));
    ++drawn;
    return static_cast<ssize_t>(len);
  };
  const std::string f = P("f");
  const auto take = [&](uint64_t names) {  // the first names the writer tries
    for (uint64_t n = 0; n < names; ++n) {
      char hex[17];
      snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(n));
      Write(f + ".tmp" + hex, "taken");
    }
  };
  for (auto [taken, replaced] : {std::pair{99, true}, {100, false}}) {
    SCOPED_TRACE(taken);
    fs::remove_all(dir);
    fs::create_directories(dir);
    Write(f, "old");
    take(taken);
    const ino_t before = Inode(f);
    drawn = 0;
    EXPECT_EQ(CmnPutFile(f.c_str(), "new", 3), 0) << ErhGetSysErr();
    EXPECT_EQ(Read(f), "new");
    EXPECT_EQ(Inode(f) != before, replaced);
    EXPECT_EQ(Files().size(), taken + 1u);
  }
}

// The name is opened as the shell opens it, so the system follows its links,
// also those that name an open descriptor (/dev/stdout names one): a pipe,
// or a file no longer in any directory, which is written in place.
TEST_F(PutFileWrites, TheSystemFollowsTheLinks) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  EXPECT_EQ(CmnPutFile(("/proc/self/fd/" + std::to_string(p[1])).c_str(), "piped", 5), 0);
  close(p[1]);
  char buf[16] = {};
  EXPECT_EQ(read(p[0], buf, sizeof buf), 5);
  EXPECT_STREQ(buf, "piped");
  close(p[0]);

  const int fd = open(P("gone").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(write(fd, "old, longer text", 16), 16);
  unlink(P("gone").c_str());
  EXPECT_EQ(CmnPutFile(("/proc/self/fd/" + std::to_string(fd)).c_str(), "new", 3), 0);
  memset(buf, 0, sizeof buf);
  EXPECT_EQ(pread(fd, buf, sizeof buf, 0), 3);
  EXPECT_STREQ(buf, "new");
  close(fd);
  EXPECT_EQ(Files(), std::vector<std::string>{});  // nothing made beside it
}

// The program's descriptors made unlisted, as where there is no /proc: an
// empty file system over it, in a mount namespace of the caller's own.
bool HideProc() {
  return unshare(CLONE_NEWNS) == 0 &&
         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount("tmpfs", "/proc", "tmpfs", 0, nullptr) == 0;
}

// A file that the program holds open, one of its standard streams or any
// other descriptor it inherited, is written in place, as a shell's ">"
// writes it: whatever the caller writes to that descriptor afterwards (the
// shell of "sh -c '... -get /dev/stdout; echo after' > o", or of
// "{ ... -get /dev/fd/3; echo after >&3; } 3> o") goes on into the file
// that bears the name. Where the descriptors cannot be listed (no /proc),
// any file may be held open, and every file is written in place.
TEST_F(PutFileWrites, TheFileOfAnOpenDescriptorIsWrittenInPlace) {
  const std::string f = P("o");
  for (bool listed : {true, false})
    for (int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO, 3, 9}) {
      SCOPED_TRACE(listed ? "descriptors listed" : "no /proc");
      SCOPED_TRACE(stream);
      Write(f, "before\n");
      const ino_t before = Inode(f);
      EXPECT_EQ(InChild([&] {
                  if (!listed && !HideProc()) return 4;
                  const int fd = open(f.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
                  if (fd == -1 || dup2(fd, stream) != stream) return 1;
                  if (CmnPutFile(f.c_str(), "new\n", 4) != 0) return 2;
                  return write(stream, "after\n", 6) == 6 ? 0 : 3;
                }),
                0);
      EXPECT_EQ(Inode(f), before);
      EXPECT_EQ(Read(f), "new\nafter\n");
    }
}

// A file beside which no temporary file can be made, whatever the reason
// (here a directory of the system's process files), is written in place.
TEST_F(PutFileWrites, AFileWithoutRoomForATemporaryFileBesideItIsWrittenInPlace) {
  EXPECT_EQ(InChild([] {  // the child's name changes, not the test's
              if (CmnPutFile("/proc/self/comm", "renamed", 7) != 0) return errno;
              char name[16] = {};
              return prctl(PR_GET_NAME, name) == 0 && strcmp(name, "renamed") == 0 ? 0 : 255;
            }),
            0);
}

// A name that comes to name another file while the new text is written is
// not replaced: the file that was opened is written in place, and the one
// now at the name is left alone.
TEST_F(PutFileWrites, ANameThatChangesMeanwhileIsNotReplaced) {
  const std::string f = P("f");
  Write(f, "old");
  Write(P("other"), "other");
  const int opened = open(f.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(opened, 0);
  Zx3Write = [](int fd, const void* data, size_t len) {
    rename("/tmp/zx3file_test/other", "/tmp/zx3file_test/f");  // by the first write only
    return write(fd, data, len);
  };
  EXPECT_EQ(CmnPutFile(f.c_str(), "new", 3), 0);
  EXPECT_EQ(Read(f), "other");
  char buf[8] = {};
  EXPECT_EQ(pread(opened, buf, sizeof buf, 0), 3);
  EXPECT_STREQ(buf, "new");
  close(opened);
  EXPECT_EQ(Files(), std::vector<std::string>{"f"});
}

// A file made at a new name while the text is written is not replaced:
// the shell's ">" would write into it, and so does the writer.
TEST_F(PutFileWrites, AFileMadeAtANewNameMeanwhileIsWrittenInPlace) {
  const std::string f = P("f");
  Write(P("other"), "other");
  ASSERT_EQ(link(P("other").c_str(), P("second").c_str()), 0);
  Zx3Write = [](int fd, const void* data, size_t len) {
    rename("/tmp/zx3file_test/other", "/tmp/zx3file_test/f");  // by the first write only
    return write(fd, data, len);
  };
  EXPECT_EQ(CmnPutFile(f.c_str(), "new", 3), 0);
  EXPECT_EQ(Read(f), "new");
  EXPECT_EQ(Read(P("second")), "new");  // the same file, written in place
  EXPECT_EQ(Files(), (std::vector<std::string>{"f", "second"}));
}

// On a full disk a file keeps its old text when the new one needs more
// room, whether it is replaced (one name) or written in place (two names):
// the room is taken before a byte of it changes, reserved or, where the
// file system cannot reserve (as ext2, here the reservation is the writer's
// hook and FIEMAP answers as ext2 answers), by giving each hole the new
// text would fill a block and writing the part of the new text beyond the
// old length first. A text that fits in the room the old one holds, or in
// that and the room left for the holes in its way, is written, as the
// shell's ">" writes it: where a temporary file finds no room for it, the
// file is written in place, and nothing is marked. Where the holes in its
// way find no room, or nothing tells where the holes are, the old file
// stays whole and the write fails, also where st_blocks would count its
// holes as data (blocks past its end, as ext2's indirect blocks, hide them):
// a write in place would stop at the first hole.
TEST_F(PutFileWrites, FullDiskTakesOnlyATextThatFits) {
  const std::string disk = P("disk");
  fs::create_directory(disk);
  ASSERT_EQ(mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k"), 0) << strerror(errno);
  const std::string f = disk + "/f";
  const std::string big(65536, 'n'), small(4096, 's'), old(16384, 'o'), same(16384, 'e');
  // 8 KiB of data, a hole to 32 KiB, data to 40,000 bytes: 16 KiB of blocks.
  const std::string holed =
      std::string(8192, 'o') + std::string(24576, '\0') + std::string(7232, 'o');
  // Texts past what its blocks hold, and within that but past its first hole.
  const std::string longer(30000, 'l'), across(16000, 'a');
  // 20,000 bytes with an 8 KiB hole after 8 KiB of data, or with a hole of
  // one block at 12 KiB; texts as long, and within the first 8 KiB.
  const std::string holedAt8K = PagesOf("DDHHD").substr(0, 20000);
  const std::string holedAt12K = PagesOf("DDDHD").substr(0, 20000);
  const std::string asLong(20000, 'w'), within(4000, 'i');
  struct Row {
    const std::string& text;
    bool twoNames = false, reserve = false;
    int err = 0;                         // 0 when written
    const std::string* holed = nullptr;  // the old file, with holes; else old
    bool hidden = false;                 // its holes hidden from st_blocks
    bool told = true;                    // FIEMAP tells its holes
    size_t spare = 0;                    // bytes of the disk left free
  };
  for (const Row& r :
       {Row{big, false, true, ENOSPC},
        {big, false, false, ENOSPC},
        {big, true, true, ENOSPC},
        {big, true, false, ENOSPC},
        {small, false, true, 0},
        {small, false, false, 0},
        {same, false, false, 0},
        {small, true, true, 0},
        {small, true, false, 0},
        {longer, false, false, ENOSPC, &holed},
        {across, false, false, ENOSPC, &holed},
        {longer, false, true, ENOSPC, &holed},
        {.text = asLong, .err = ENOSPC, .holed = &holedAt12K, .hidden = true},
        {.text = asLong, .twoNames = true, .err = ENOSPC, .holed = &holedAt8K},
        {.text = within, .holed = &holedAt8K},
        {.text = within, .twoNames = true, .holed = &holedAt8K},
        {.text = within, .err = ENOSPC, .holed = &holedAt8K, .told = false},
        {.text = asLong, .holed = &holedAt8K, .spare = 2 * Page},
        {.text = asLong, .twoNames = true, .holed = &holedAt8K, .spare = 2 * Page},
        {.text = asLong, .err = ENOSPC, .holed = &holedAt8K, .spare = Page},
        {.text = asLong, .twoNames = true, .err = ENOSPC, .holed = &holedAt8K, .spare = Page}}) {
    SCOPED_TRACE(r.twoNames ? "two names" : "one name");
    SCOPED_TRACE(r.reserve ? "reserved" : "no reservation");
    SCOPED_TRACE(r.holed == nullptr ? "old file"
                 : r.hidden         ? "old file with holes hidden from st_blocks"
                                    : "old file with holes");
    SCOPED_TRACE(r.told ? "FIEMAP tells the holes" : "nothing tells the holes");
    SCOPED_TRACE("spare " + std::to_string(r.spare));
    SCOPED_TRACE(r.text.size());
    const std::string& before = r.holed != nullptr ? *r.holed : old;
    Zx3Reserve = r.reserve ? fallocate : [](int, int, off_t, off_t) {
      errno = EOPNOTSUPP;
      return -1;
    };
    Zx3MapExtents = r.told ? MapBySeeking : MapNothing;
    WriteWithHoles(f, before);
    if (r.hidden) HideHoles(f, Page);
    EXPECT_EQ(HasHoles(f), r.holed != nullptr);
    EXPECT_EQ(BlocksHoldItsSize(f), r.holed == nullptr || r.hidden);
    if (r.twoNames) fs::create_hard_link(f, disk + "/g");
    std::ofstream(disk + "/spare") << std::string(r.spare, 's');
    std::ofstream(disk + "/filler") << std::string(65536, 'f');  // the rest of the disk
    fs::remove(disk + "/spare");
    ERH_CLEAR();
    const int rc = CmnPutFile(f.c_str(), r.text.data(), r.text.size());
    const int err = errno;
    EXPECT_EQ(rc, r.err == 0 ? 0 : -1) << strerror(err);
    EXPECT_EQ(ErhState.code, r.err == 0 ? 0 : ERH_FILEACCESS);
    const std::string now = Read(f);
    EXPECT_EQ(now == before   ? "old"
              : now == r.text ? "new"
                              : "cut",
              std::string(r.err == 0 ? "new" : "old"));
    if (r.err != 0) {
      EXPECT_EQ(err, r.err);
      EXPECT_NE(std::string(ErhGetSysErr()).find("[28]"), std::string::npos) << ErhGetSysErr();
    }
    fs::remove(disk + "/filler");
    fs::remove(disk + "/g");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(disk)) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"f"});  // no temporary file left
  }
  umount2(disk.c_str(), MNT_DETACH);
}

// Where the file system cannot reserve room (as ext2), a file written in
// place (here one of two names) has a block put in each hole its new text
// would fill before a byte of the text is written, as posix_fallocate puts
// them there: a zero byte in each, which the hole reads as already, so the
// old text stays whole where the text's own write then fails (here at once,
// EIO). Holes past the new text stay, and so do those that the file system
// holds room for (unwritten or delayed extents). Where nothing tells the
// holes, none is given a block.
TEST_F(PutFileWrites, HolesInTheWayOfTheTextGetBlocksFirst) {
  Zx3Reserve = [](int, int, off_t, off_t) {
    errno = EOPNOTSUPP;
    return -1;
  };
  room = 0;
  failure = EIO;
  using Map = int (*)(int, struct fiemap*);
  const Map unwritten = [](int fd, struct fiemap* map) {
    return MapAsHeld(fd, map, FIEMAP_EXTENT_UNWRITTEN);
  };
  const Map delayed = [](int fd, struct fiemap* map) {
    return MapAsHeld(fd, map, FIEMAP_EXTENT_DELALLOC | FIEMAP_EXTENT_UNKNOWN);
  };
  std::string alternating;  // a hundred runs of data, more than FIEMAP is asked for at once
  for (int run = 0; run < 100; ++run) alternating += "DH";
  const struct {
    const char* what;
    std::string before;  // the old file's pages
    size_t len;          // of the new text
    Map map;
    std::string after;  // the file's pages afterwards
  } rows[] = {
      {"a hole inside", "DHD", 3 * Page, MapBySeeking, "DDD"},
      {"a hole of two blocks", "DHHD", 4 * Page, MapBySeeking, "DDDD"},
      {"a hole at the start", "HDD", 3 * Page, MapBySeeking, "DDD"},
      {"a hole at the end", "DDH", 3 * Page, MapBySeeking, "DDD"},
      {"holes only", "HHH", 3 * Page, MapBySeeking, "DDD"},
      {"holes past the new text", "DHHD", Page + Page / 2, MapBySeeking, "DDHD"},
      {"a new text longer than the old file", "DH", 5 * Page, MapBySeeking, "DD"},
      {"many runs of data", alternating, alternating.size() * Page, MapBySeeking,
       std::string(alternating.size(), 'D')},
      {"room held in unwritten extents", "DHD", 3 * Page, unwritten, "DHD"},
      {"room held for delayed allocation", "DHD", 3 * Page, delayed, "DHD"},
      {"nothing tells the holes", "DHD", 3 * Page, MapNothing, "DHD"},
  };
  const std::string f = P("f");
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string before = PagesOf(r.before);
    WriteWithHoles(f, before);
    fs::create_hard_link(f, P("g"));
    ASSERT_EQ(Pages(f), r.before);
    Zx3MapExtents = r.map;
    ERH_CLEAR();
    const std::string text(r.len, 'n');
    EXPECT_EQ(CmnPutFile(f.c_str(), text.data(), text.size()), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(ErhState.code, ERH_FILEACCESS);
    EXPECT_TRUE(Read(f) == before) << "the old text changed";
    EXPECT_EQ(Pages(f), r.after);
  }
}

// A temporary file that finds no room while it is filled, its text
// written or synced (a full disk or quota), is removed, and the old file is
// written in place where that cannot stop part way: where room for the text
// is reserved in it, or, on a file system that cannot reserve room (as
// ext2), where each hole the text would fill is given a block first;
// nothing is marked. Where nothing tells its holes there, the old file,
// holed or not, stays as it was, and the write fails as the temporary
// file's write or sync failed (1012).
TEST_F(PutFileWrites, ATemporaryFileWithoutRoomGivesWayToTheOldFile) {
  static ino_t old;    // the file written in place, whose writes succeed
  static int full;     // errno of a write or sync of any other file
  static bool bySync;  // the sync fails, not the write
  static const auto other = [](int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && st.st_ino != old;
  };
  Zx3Write = [](int fd, const void* data, size_t len) {
    if (!bySync && other(fd)) {
      errno = full;
      return ssize_t{-1};
    }
    return write(fd, data, len);
  };
  Zx3Sync = [](int fd) {
    if (bySync && other(fd)) {
      errno = full;
      return -1;
    }
    return fsync(fd);
  };
  const std::string f = P("f");
  const std::string whole = "old content", holed = std::string(4096, '\0') + whole;
  const struct {
    const char* what;
    const std::string& before;
    bool reserve;  // the file system reserves room
    bool told;     // FIEMAP tells the holes
    bool inPlace;  // the old file takes the text; else it stays and the write fails
  } rows[] = {
      {"old file", whole, false, true, true},
      {"old file with a hole", holed, false, true, true},
      {"old file with a hole, room reserved", holed, true, true, true},
      {"old file whose holes nothing tells", whole, false, false, false},
      {"old file with a hole that nothing tells", holed, false, false, false},
      {"old file with a hole that nothing tells, room reserved", holed, true, false, true},
  };
  for (const auto& r : rows) {
    Zx3Reserve = r.reserve ? fallocate : [](int, int, off_t, off_t) {
      errno = EOPNOTSUPP;
      return -1;
    };
    Zx3MapExtents = r.told ? MapBySeeking : MapNothing;
    for (auto [err, sync] :
         {std::pair{ENOSPC, false}, {EDQUOT, false}, {ENOSPC, true}, {EDQUOT, true}}) {
      // Shorter than the old text, as long, longer.
      for (const char* text : {"new", "new content", "new and longer content"}) {
        SCOPED_TRACE(r.what);
        SCOPED_TRACE(strerror(err));
        SCOPED_TRACE(sync ? "sync" : "write");
        SCOPED_TRACE(text);
        full = err;
        bySync = sync;
        WriteWithHoles(f, r.before);
        EXPECT_EQ(HasHoles(f), &r.before == &holed);
        old = Inode(f);
        fs::remove(logPath);
        ERH_CLEAR();
        const int rc = CmnPutFile(f.c_str(), text, strlen(text));
        const int got = errno;
        EXPECT_EQ(Inode(f), old);
        EXPECT_EQ(Files(), std::vector<std::string>{"f"});
        if (r.inPlace) {
          EXPECT_EQ(rc, 0) << strerror(got);
          EXPECT_EQ(Read(f), text);
          EXPECT_EQ(ErhState.code, 0);
          EXPECT_EQ(Log(), "");
          continue;
        }
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(got, err);
        EXPECT_TRUE(Read(f) == r.before) << "the old text changed";
        EXPECT_EQ(ErhState.code, ERH_FILEACCESS);
        const std::string code = std::to_string(err);
        EXPECT_NE(std::string(ErhGetSysErr()).find("[" + code + "]"), std::string::npos)
            << ErhGetSysErr();
        EXPECT_NE(Log().find(std::string("CmnPutFile: ") + (sync ? "fsync" : "write") +
                             "() failed, errcode=" + code + " [file=" + f + "]"),
                  std::string::npos)
            << Log();
      }
    }
  }
}

// A directory whose inode flags keep its names (append-only or immutable:
// chattr +a, +i) lets no file in it be renamed or removed: a file there,
// old or new, is written in place, as the shell's ">" writes it, and no
// temporary file is made beside it, which could not be removed again. A
// rename that fails for any other reason removes the temporary file, and
// the old file, still whole, is written in place. Nothing is marked. The
// sandbox cannot set those flags: the flags read and the renames are the
// writer's hooks here.
TEST_F(PutFileWrites, ANameThatCannotBeRenamedIsWrittenInPlace) {
  static int dirFlags;  // the inode flags of every directory
  static int refusal;   // errno of every rename
  static int drawn;     // temporary names drawn
  Zx3GetFlags = [](int fd, int* flags) {
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      *flags = dirFlags;
      return 0;
    }
    return ioctl(fd, FS_IOC_GETFLAGS, flags);
  };
  Zx3Rename = [](const char*, const char*, unsigned) {
    errno = refusal;
    return -1;
  };
  Zx3Random = [](void* buf, size_t len, unsigned flags) {
    ++drawn;
    return getrandom(buf, len, flags);
  };
  const struct {
    const char* what;
    int flags, refusal;
    bool old, drawn;  // an old file at the name; a temporary name drawn
  } rows[] = {
      {"append-only directory", FS_APPEND_FL, EPERM, true, false},
      {"immutable directory", FS_IMMUTABLE_FL, EPERM, true, false},
      {"new file in an append-only directory", FS_APPEND_FL, EPERM, false, false},
      {"rename refused", 0, EPERM, true, true},
      {"rename denied", 0, EACCES, true, true},
  };
  const std::string f = P("f");
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    fs::remove_all(dir);
    fs::create_directories(dir);
    if (r.old) Write(f, "old content");
    const ino_t before = Inode(f);
    dirFlags = r.flags;
    refusal = r.refusal;
    drawn = 0;
    fs::remove(logPath);
    ERH_CLEAR();
    EXPECT_EQ(CmnPutFile(f.c_str(), "new", 3), 0) << strerror(errno);
    EXPECT_EQ(Read(f), "new");
    if (r.old) {
      EXPECT_EQ(Inode(f), before);
    }
    EXPECT_EQ(drawn != 0, r.drawn);
    EXPECT_EQ(Files(), std::vector<std::string>{"f"});
    EXPECT_EQ(ErhState.code, 0);
    EXPECT_EQ(Log(), "");
  }
}

// What stands at the name CmnPutFile is given, and how the caller runs.
enum : unsigned {
  NoOverride = 1,      // without the right to override file permissions
  OtherOwner = 2,      // the files belong to another user
  SizeLimit = 4,       // files limited to 1000 bytes, SIGXFSZ at its default
  NoReserve = 8,       // a file system that cannot reserve room for a file
  GroupRefused = 16,   // the caller may not give a file the group of the files
  UnmappedGroup = 32,  // in a user namespace of its own, where the files' group is unmapped
  SyncFails = 64,      // writing the files back to the disk fails (EIO)
};
// How the file that holds the text afterwards came to hold it.
enum class Way { Created, Replaced, InPlace, Untouched };

struct TargetRow {
  const char* what;
  void (*make)(const std::string& dir);  // lays out the files
  std::string path;                      // the name written, below dir
  unsigned as;
  int err;             // errno of the failure, 0 when written
  std::string holder;  // the file written (or left), empty for none
  Way way;
  unsigned mode;     // holder's mode afterwards, 0 unchecked
  const char* kept;  // a symbolic link that stays, or nullptr
};

// The caller keeps its user but loses every capability, as a user other
// than root runs.
void DropCapabilities() {
  __user_cap_header_struct hdr{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capset, &hdr, data) != 0) _exit(253);
}

// The caller in a user namespace of its own that maps its user only, as in
// a container: the files' group is unmapped there, so no file is given it.
void MapTheUserOnly() {
  const uid_t user = geteuid();
  if (unshare(CLONE_NEWUSER) != 0) _exit(252);
  std::ofstream("/proc/self/uid_map") << user << ' ' << user << " 1";
  if (geteuid() != user) _exit(252);
}

// The seams of the caller's kind in the child that calls the writer.
void RunAs(unsigned as) {
  umask(022);
  if (as & NoOverride) DropCapabilities();
  if (as & OtherOwner) Zx3Owner = [] { return static_cast<uid_t>(getuid() + 1); };
  if (as & SizeLimit) {
    const struct rlimit lim = {1000, 1000};  // room for the error log entry too
    setrlimit(RLIMIT_FSIZE, &lim);
  }
  if (as & NoReserve) {
    Zx3Reserve = [](int, int, off_t, off_t) {
      errno = EOPNOTSUPP;
      return -1;
    };
  }
  if (as & GroupRefused) {
    Zx3Chown = [](int, uid_t, gid_t) {
      errno = EPERM;
      return -1;
    };
  }
  if (as & UnmappedGroup) MapTheUserOnly();
  if (as & SyncFails) {
    Zx3Sync = [](int) {
      errno = EIO;
      return -1;
    };
  }
}

const std::string NewText(2000, 'n');  // past the file-size limit

// A file's text as a failure shows it: the long new text named.
std::string Shown(const std::string& text) {
  return text == NewText ? "the new text" : text.substr(0, 40);
}

// A device at path: the system's, bound there in the test's own mount
// namespace, so a writer that replaced it could only fail (the name is a
// mount point) and never reaches the system's device.
void BindDevice(const char* device, const std::string& path) {
  std::ofstream{path};
  ASSERT_EQ(mount(device, path.c_str(), nullptr, MS_BIND, nullptr), 0) << strerror(errno);
}

void MakeFile(const std::string& path, unsigned mode) {
  std::ofstream(path) << "old";
  chmod(path.c_str(), mode);
}

// The file f below dir, with a second name g.
void MakeHardLinked(const std::string& dir) {
  MakeFile(dir + "/f", 0644);
  fs::create_hard_link(dir + "/f", dir + "/g");
}

// The regular file from at path, bound there in the test's own mount
// namespace: a mount point, which no rename replaces.
void BindFile(const std::string& from, const std::string& path) {
  std::ofstream{path};
  ASSERT_EQ(mount(from.c_str(), path.c_str(), nullptr, MS_BIND, nullptr), 0) << strerror(errno);
}

// A POSIX ACL (attr: system.posix_acl_access or _default) as the system
// stores it: owner rw-, user 0 rw-, group ---, mask rw-, others ---.
void SetAcl(const std::string& path, const char* attr) {
  enum : uint16_t { UserObj = 1, User = 2, GroupObj = 4, Mask = 0x10, Other = 0x20 };
  const uint32_t none = UINT32_MAX;
  std::string value;
  const auto add = [&](const void* p, size_t n) { value.append(static_cast<const char*>(p), n); };
  const uint32_t version = htole32(2);
  add(&version, sizeof version);
  for (auto [tag, perm, id] : {std::tuple{UserObj, 6, none},
                               {User, 6, 0u},
                               {GroupObj, 0, none},
                               {Mask, 6, none},
                               {Other, 0, none}}) {
    const uint16_t t = htole16(tag), p = htole16(static_cast<uint16_t>(perm));
    const uint32_t i = htole32(id);
    add(&t, sizeof t);
    add(&p, sizeof p);
    add(&i, sizeof i);
  }
  ASSERT_EQ(setxattr(path.c_str(), attr, value.data(), value.size(), 0), 0) << strerror(errno);
}

const std::string LongName(NAME_MAX, 'n');  // too long for a whole temporary name beside it

// The file at path given the inode flags (chattr's) flags.
void SetInodeFlags(const std::string& path, int flags) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << strerror(errno);
  EXPECT_EQ(ioctl(fd, FS_IOC_SETFLAGS, &flags), 0) << strerror(errno);
  close(fd);
}

// A small disk at path whose one free inode goes to the file f in it.
void DiskWithOneFile(const std::string& path) {
  fs::create_directory(path);
  ASSERT_EQ(mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k,nr_inodes=2"), 0) << strerror(errno);
  MakeFile(path + "/f", 0644);
}

// What the writer did in the child: the inode every write must go to (0:
// any), whether one went elsewhere, and whether an existing name was opened
// otherwise than a shell's ">" opens it (without O_CREAT).
ino_t WrittenInPlace;
bool StrayWrite;
bool OpenedWithoutCreate;
constexpr int StrayWriteSeen = 250;
constexpr int OpenedWithoutCreateSeen = 251;

// Every kind of file at the name: a link is followed and stays, the file it
// names is written; a regular file of one link that the caller owns, or a
// new one, is replaced whole when the new file, still empty, is the old one
// in all but its text (owner, group, extended attributes, inode flags); any
// other file (set-id bits, a mount point, a directory without a free inode,
// ...) is written in place, without a byte written anywhere else first, a
// regular one only once there is room for the new text (else it keeps the
// old), and synced; a file the caller may not write is refused, as a shell's
// ">" refuses it; an existing name is opened with O_CREAT, as ">" opens it,
// so the system's rules for sticky directories apply. No temporary file is
// left, and SIGXFSZ is as it was after the call.
TEST_F(PutFileWrites, EveryKindOfTarget) {
  Zx3Write = write;
  const std::vector<TargetRow> rows = {
      {"no file yet", [](auto&) {}, "f", 0, 0, "f", Way::Created, 0644, nullptr},
      {"own file", [](auto& d) { MakeFile(d + "/f", 0640); }, "f", 0, 0, "f", Way::Replaced, 0640,
       nullptr},
      {"own read-only file, which root may write", [](auto& d) { MakeFile(d + "/f", 0444); }, "f",
       0, 0, "f", Way::Replaced, 0444, nullptr},
      {"link to a file in another directory",
       [](auto& d) {
         fs::create_directory(d + "/sub");
         MakeFile(d + "/sub/f", 0600);
         fs::create_symlink("sub/f", d + "/l");
       },
       "l", 0, 0, "sub/f", Way::Replaced, 0600, "l"},
      {"chain of relative links",
       [](auto& d) {
         fs::create_directory(d + "/sub");
         MakeFile(d + "/sub/f", 0644);
         fs::create_symlink("f", d + "/sub/l2");
         fs::create_symlink(d + "/sub/l2", d + "/l");
       },
       "l", 0, 0, "sub/f", Way::Replaced, 0644, "sub/l2"},
      {"dangling link",
       [](auto& d) {
         fs::create_directory(d + "/sub");
         fs::create_symlink("sub/none", d + "/l");
       },
       "l", 0, 0, "sub/none", Way::Created, 0644, "l"},
      {"link loop",
       [](auto& d) {
         fs::create_symlink("b", d + "/a");
         fs::create_symlink("a", d + "/b");
       },
       "a", 0, ELOOP, "", Way::Untouched, 0, "a"},
      {"hard link", MakeHardLinked, "f", 0, 0, "g", Way::InPlace, 0644, nullptr},
      {"hard link past the file-size limit", MakeHardLinked, "f", SizeLimit, EFBIG, "g",
       Way::Untouched, 0644, nullptr},
      {"hard link on a file system that cannot reserve room", MakeHardLinked, "f", NoReserve, 0,
       "g", Way::InPlace, 0644, nullptr},
      {"hard link past the file-size limit on a file system that cannot reserve room",
       MakeHardLinked, "f", SizeLimit | NoReserve, EFBIG, "g", Way::Untouched, 0644, nullptr},
      {"own file with an extended attribute",
       [](auto& d) {
         MakeFile(d + "/f", 0644);
         ASSERT_EQ(setxattr((d + "/f").c_str(), "user.kept", "1", 1, 0), 0) << strerror(errno);
       },
       "f", 0, 0, "f", Way::InPlace, 0644, nullptr},
      {"own file with an ACL",
       [](auto& d) {
         MakeFile(d + "/f", 0600);
         SetAcl(d + "/f", "system.posix_acl_access");
       },
       "f", 0, 0, "f", Way::InPlace, 0660, nullptr},
      {"own file without an ACL in a directory whose new files get one",
       [](auto& d) {
         MakeFile(d + "/f", 0600);
         SetAcl(d, "system.posix_acl_default");
       },
       "f", 0, 0, "f", Way::InPlace, 0600, nullptr},
      {"own file of a group the caller may not keep", [](auto& d) { MakeFile(d + "/f", 0640); },
       "f", GroupRefused, 0, "f", Way::InPlace, 0640, nullptr},
      {"own file of a group unmapped in the caller's user namespace",
       [](auto& d) { MakeFile(d + "/f", 0640); }, "f", UnmappedGroup, 0, "f", Way::InPlace, 0640,
       nullptr},
      {"bind-mounted file",
       [](auto& d) {
         MakeFile(d + "/src", 0644);
         BindFile(d + "/src", d + "/bound");
       },
       "bound", 0, 0, "bound", Way::InPlace, 0644, nullptr},
      {"another owner's file", [](auto& d) { MakeFile(d + "/f", 0644); }, "f", OtherOwner, 0, "f",
       Way::InPlace, 0644, nullptr},
      {"FIFO with a reader", [](auto& d) { mkfifo((d + "/p").c_str(), 0600); }, "p", 0, 0, "p",
       Way::InPlace, 0600, nullptr},
      {"link to a device",
       [](auto& d) {
         BindDevice("/dev/null", d + "/null");
         fs::create_symlink("null", d + "/l");
       },
       "l", 0, 0, "null", Way::InPlace, 0, "l"},
      {"full device", [](auto& d) { BindDevice("/dev/full", d + "/full"); }, "full", 0, ENOSPC,
       "full", Way::InPlace, 0, nullptr},
      {"directory", [](auto& d) { fs::create_directory(d + "/d"); }, "d", 0, EISDIR, "",
       Way::Untouched, 0, nullptr},
      {"read-only file", [](auto& d) { MakeFile(d + "/f", 0444); }, "f", NoOverride, EACCES, "f",
       Way::Untouched, 0444, nullptr},
      {"writable file in a directory without write permission",
       [](auto& d) {
         fs::create_directory(d + "/sub");
         MakeFile(d + "/sub/f", 0644);
         chmod((d + "/sub").c_str(), 0555);
       },
       "sub/f", NoOverride, 0, "sub/f", Way::InPlace, 0644, nullptr},
      {"new file in a directory without write permission",
       [](auto& d) {
         fs::create_directory(d + "/sub");
         chmod((d + "/sub").c_str(), 0555);
       },
       "sub/f", NoOverride, EACCES, "", Way::Untouched, 0, nullptr},
      {"name too long for a whole temporary name",
       [](auto& d) { MakeFile(d + "/" + LongName, 0600); }, LongName, 0, 0, LongName, Way::Replaced,
       0600, nullptr},
      {"new name too long for a whole temporary name", [](auto&) {}, LongName, 0, 0, LongName,
       Way::Created, 0644, nullptr},
      {"new file in a directory whose new files get an ACL",
       [](auto& d) { SetAcl(d, "system.posix_acl_default"); }, "f", 0, 0, "f", Way::Created, 0640,
       nullptr},
      {"own set-user-ID and set-group-ID file, whose bits the write clears",
       [](auto& d) { MakeFile(d + "/f", 06755); }, "f", NoOverride, 0, "f", Way::InPlace, 0755,
       nullptr},
      {"own file marked nodump",
       [](auto& d) {
         MakeFile(d + "/f", 0644);
         SetInodeFlags(d + "/f", FS_NODUMP_FL);
       },
       "f", 0, 0, "f", Way::InPlace, 0644, nullptr},
      {"own file on a disk without a free inode", [](auto& d) { DiskWithOneFile(d + "/disk"); },
       "disk/f", 0, 0, "disk/f", Way::InPlace, 0644, nullptr},
      {"own file whose write-back fails", [](auto& d) { MakeFile(d + "/f", 0644); }, "f", SyncFails,
       EIO, "f", Way::Untouched, 0644, nullptr},
      {"hard link whose write-back fails: written, and the failure reported", MakeHardLinked, "f",
       SyncFails, EIO, "g", Way::InPlace, 0644, nullptr},
      {"own file past the file-size limit", [](auto& d) { MakeFile(d + "/f", 0644); }, "f",
       SizeLimit, EFBIG, "f", Way::Untouched, 0644, nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::remove(logPath);
    r.make(dir);
    const auto at = [&](const std::string& name) { return dir + "/" + name; };
    const std::string holder = r.holder.empty() ? "" : at(r.holder);
    const ino_t before = holder.empty() ? 0 : Inode(holder);
    // The FIFO's reader: open before the writer, read once it is done.
    const int reader = r.way == Way::InPlace && fs::is_fifo(holder)
                           ? open(holder.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)
                           : -1;
    const std::string path = at(r.path);
    const int got = InChild([&] {
      WrittenInPlace = r.way == Way::InPlace ? before : 0;
      Zx3Write = [](int fd, const void* data, size_t len) {
        struct stat st;
        if (WrittenInPlace != 0 && (fstat(fd, &st) != 0 || st.st_ino != WrittenInPlace))
          StrayWrite = true;
        return write(fd, data, len);
      };
      Zx3Open = [](const char* name, int flags, mode_t mode) {
        if ((flags & O_CREAT) == 0) OpenedWithoutCreate = true;
        return open(name, flags, mode);
      };
      RunAs(r.as);
      ERH_CLEAR();
      const int rc = CmnPutFile(path.c_str(), NewText.data(), NewText.size());
      const int err = errno;
      struct sigaction now {};
      sigaction(SIGXFSZ, nullptr, &now);
      if (now.sa_handler != SIG_DFL) return 254;
      if (StrayWrite) return StrayWriteSeen;
      if (OpenedWithoutCreate) return OpenedWithoutCreateSeen;
      if (rc == 0) return 0;
      const std::string sysErr = ErhGetSysErr();
      return ErhState.code == ERH_FILEACCESS &&
                     sysErr.rfind("[" + std::to_string(err) + "]", 0) == 0
                 ? err
                 : 255;
    });
    EXPECT_EQ(got, r.err) << strerror(got);
    if (r.kept != nullptr) {
      EXPECT_TRUE(fs::is_symlink(at(r.kept)));
    }
    if (reader != -1) {
      std::string buf(2 * NewText.size(), '\0');
      const ssize_t n = read(reader, buf.data(), buf.size());
      EXPECT_EQ(Shown(buf.substr(0, n < 0 ? 0 : static_cast<size_t>(n))), "the new text");
      close(reader);
    } else if (!holder.empty() && !fs::is_character_file(holder)) {
      EXPECT_EQ(Shown(Read(holder)), r.way == Way::Untouched ? "old" : "the new text");
    }
    if (!holder.empty()) {
      const ino_t after = Inode(holder);
      EXPECT_NE(after, 0u);
      if (r.way == Way::Created) {
        EXPECT_EQ(before, 0u);
      } else if (r.way == Way::Replaced) {
        EXPECT_NE(after, before);
      } else {
        EXPECT_EQ(after, before);
      }
    }
    if (r.mode != 0) {
      EXPECT_EQ(Perm(holder), r.mode);
    }
    for (const auto& e : fs::recursive_directory_iterator(dir))
      EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    for (const char* bound : {"null", "full", "bound", "disk"})
      umount2(P(bound).c_str(), MNT_DETACH);
    if (r.as & SizeLimit) {
      EXPECT_NE(Log().find("() failed, errcode=27 [file=" + path + "]"), std::string::npos)
          << Log();
    }
  }
}

TEST(CmnStrError, FormatsAndCuts) {
  char big[128];
  EXPECT_STREQ(CmnStrError(ENOENT, big, sizeof big), "[2] No such file or directory");
  char small[15];
  EXPECT_STREQ(CmnStrError(ENOENT, small, sizeof small), "[2] No such fi");
  char tiny[14];
  memset(tiny, 'Z', sizeof tiny);
  CmnStrError(ENOENT, tiny, sizeof tiny);
  EXPECT_EQ(std::string(tiny, sizeof tiny), std::string(sizeof tiny, 'Z'));
}

}  // namespace
