#include "zx3file.h"

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <span>
#include <string>
#include <vector>

#include "dbg.h"
#include "erh.h"
#include "panmatch.h"
#include "safemem.h"
#include "str.h"
#include "zx3fileint.h"

static const char SrcId[] = "$Header: /src/lib/cmn/zx3file.cc /main/1 2026/12/12 vorn $";

#define ZX3_FAIL(fmt, ...) DBG_TRACE(DBG_LEVEL_ERROR, fmt __VA_OPT__(, ) __VA_ARGS__)

static constexpr unsigned PermMask = 0777;
static constexpr mode_t DefaultDirMode = 0755;

// A disposition that creates or truncates never follows a symbolic link, so a
// link planted where an output file goes cannot redirect the write.
static int OpenFlags(unsigned access, unsigned disposition) {
  int flags = (access & ZX3_ACCESS_RDWR) ? O_RDWR : O_RDONLY;
  switch (disposition & ZX3_DISP_MASK) {
    case ZX3_OPEN_EXISTING:
      break;
    case ZX3_CREATE_ALWAYS:
      flags |= O_CREAT | O_TRUNC | O_NOFOLLOW;
      break;
    case ZX3_OPEN_ALWAYS:
      flags |= O_CREAT | O_NOFOLLOW;
      break;
    case ZX3_TRUNCATE_EXISTING:
      flags |= O_TRUNC | O_NOFOLLOW;
      break;
    default:
      flags |= O_CREAT | O_EXCL;
      break;
  }
  return flags;
}

// The permission bits of a created file are those asked for less the
// process umask: the user's umask is never overridden.
int ZX3_OpenFile(const char* path, unsigned access, unsigned disposition) {
  unsigned perm = (disposition >> ZX3_PERM_SHIFT) & PermMask;
  if (perm == 0) perm = ZX3_DEFAULT_PERM;
  int fd = open(path, OpenFlags(access, disposition), static_cast<mode_t>(perm));
  int err = errno;
  if (fd == -1 && err != ENOENT && err != EEXIST)
    ZX3_FAIL("ZX3_OpenFile: open() failed, errcode=%d [file=%s]", err, StrOrEmpty(path));
  errno = err;
  return fd;
}

int ZX3_CloseFile(int fd) {
  if (fd == -1) return 0;
  int rc = close(fd);
  if (rc == -1) ZX3_FAIL("ZX3_CloseFile: close() failed, errcode=%d", errno);
  return rc;
}

int ZX3_ReadFile(int fd, void* buf, int size) {
  int n = static_cast<int>(read(fd, buf, size < 0 ? 0 : static_cast<size_t>(size)));
  if (n == -1) ZX3_FAIL("ZX3_ReadFile: read() failed, errcode=%d", errno);
  return n;
}

int ZX3_WriteFile(int fd, const void* data, int len) {
  int n = static_cast<int>(write(fd, data, len < 0 ? 0 : static_cast<size_t>(len)));
  if (n == -1) ZX3_FAIL("ZX3_WriteFile: write() failed, errcode=%d", errno);
  return n;
}

int ZX3_SeekFile(int fd, long offset, int whence) {
  off_t pos = lseek(fd, offset, whence);
  if (pos == -1) ZX3_FAIL("ZX3_SeekFile: lseek() failed, errcode=%d", errno);
  return static_cast<int>(pos);
}

int ZX3_DeleteFile(const char* path) {
  int rc = remove(path);
  if (rc == -1 && errno != ENOENT)
    ZX3_FAIL("ZX3_DeleteFile: remove() failed, errcode=%d [file=%s]", errno, StrOrEmpty(path));
  return rc;
}

int ZX3_RenameFile(const char* oldPath, const char* newPath) {
  int rc = rename(oldPath, newPath);
  if (rc == -1)
    ZX3_FAIL("ZX3_RenameFile: rename() failed, errcode=%d [path=%s,new=%s]", errno,
             StrOrEmpty(oldPath), StrOrEmpty(newPath));
  return rc;
}

int ZX3_StatFile(const char* path, ZX3_StatData* out) {
  static struct stat st;  // kept for the run
  if (stat(path, &st) == -1) {
    if (errno != ENOENT)
      ZX3_FAIL("ZX3_StatFile: stat() failed, errcode=%d [file=%s]", errno, StrOrEmpty(path));
    return -1;
  }
  if (out != nullptr) {
    out->size = static_cast<int64_t>(st.st_size);
    out->mtime = st.st_mtime;
    out->st = st;
  }
  return 0;
}

static int SetLock(int fd, short unlock, off_t start, off_t length) {
  struct flock fl {};
  fl.l_type = unlock ? F_UNLCK : F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  if (fcntl(fd, F_SETLK, &fl) == 0) return 0;
  if (errno == EAGAIN || errno == EACCES) return ZX3_LOCKED;
  ZX3_FAIL("ZX3_LockUnlockFile: fcntl() failed, errcode=%d", errno);
  return -1;
}

int ZX3_LockUnlockFile(short unlock, int fd) { return SetLock(fd, unlock, 0, 0); }

int ZX3_LockUnlockFileRegion(int fd, short unlock, unsigned start, unsigned length) {
  return SetLock(fd, unlock, static_cast<off_t>(start), static_cast<off_t>(length));
}

int ZX3_CreateDirectory(const char* path, unsigned mode) {
  if (mkdir(path, mode ? static_cast<mode_t>(mode) : DefaultDirMode) == 0) return 0;
  int err = errno;
  struct stat st;
  if (err == EEXIST && stat(path, &st) == 0 && S_ISDIR(st.st_mode)) return 0;
  ZX3_FAIL("ZX3_CreateDirectory: mkdir() failed, errcode=%d [dir=%s]", err, StrOrEmpty(path));
  errno = err;
  return -1;
}

int ZX3_ChangeDirectory(const char* path) {
  int rc = chdir(path);
  if (rc == -1 && errno != ENOENT)
    ZX3_FAIL("ZX3_ChangeDirectory: chdir() failed, errcode=%d [dir=%s]", errno, StrOrEmpty(path));
  return rc;
}

// ---------------------------------------------------------------------------
// Directory listing
// ---------------------------------------------------------------------------

int ZX3_FindFirstFile(ZX3_FindData* fd, const char* pattern, char* name) {
  if (fd == nullptr || pattern == nullptr || name == nullptr) return -1;
  *fd = ZX3_FindData{};
  fd->dirPart = StrDup(pattern);
  char* slash = StrRChr(fd->dirPart, '/');
  if (slash == nullptr) {
    ZX3_FindClose(fd);
    return -1;
  }
  *slash = '\0';
  fd->namePattern = slash + 1;
  fd->dir = opendir(fd->dirPart);
  if (fd->dir == nullptr) {
    int err = errno;
    ZX3_FAIL("ZX3_FindFirstFile: opendir() failed, errcode=%d [pat=%s]", err, pattern);
    ZX3_FindClose(fd);
    errno = err;
    return -1;
  }
  if (ZX3_FindNextFile(fd, name) == -1) {
    ZX3_FindClose(fd);
    return -1;
  }
  return 0;
}

int ZX3_FindNextFile(ZX3_FindData* fd, char* name) {
  if (fd == nullptr || fd->dir == nullptr || name == nullptr) return -1;
  for (;;) {
    errno = 0;
    fd->entry = readdir(fd->dir);
    if (fd->entry == nullptr) {
      if (errno != 0) ZX3_FAIL("ZX3_FindNextFile: readdir() failed, errcode=%d", errno);
      return -1;
    }
    const char* n = fd->entry->d_name;
    if (strcmp(n, ".") == 0 || strcmp(n, "..") == 0) continue;
    if (PanMatch(fd->namePattern, n, 0)) {
      StrCopyBuf(name, ZX3_NAME_BUF, n);
      return 0;
    }
  }
}

int ZX3_FindClose(ZX3_FindData* fd) {
  if (fd == nullptr) return -1;
  int rc = 0;
  if (fd->dir != nullptr && closedir(fd->dir) == -1) {
    ZX3_FAIL("ZX3_FindClose: closedir() failed, errcode=%d", errno);
    rc = -1;
  }
  SAFE_FREE(fd->dirPart);
  *fd = ZX3_FindData{};
  return rc;
}

// ---------------------------------------------------------------------------
// Whole files
// ---------------------------------------------------------------------------

static constexpr int GetFileLevel = 14;
static constexpr mode_t PutFileMode = 0644;
static constexpr mode_t PutTempMode = 0600;     // a temporary file, until it is whole
static constexpr char PutTempInfix[] = ".tmp";  // path, infix, random hex digits
static constexpr size_t PutTempDigits = 2 * sizeof(uint64_t);
static constexpr int PutTempTries = 100;               // names tried when they are taken
static constexpr int PutAppeared = 1;                  // a file made at a new name meanwhile
static constexpr int PutLinkHops = 40;                 // links followed before ELOOP
static constexpr mode_t PutModeMask = 07777;           // mode bits a replacement keeps
static constexpr mode_t PutSetId = S_ISUID | S_ISGID;  // bits a write may clear
static constexpr char PutDefaultAcl[] = "system.posix_acl_default";
static constexpr uint32_t PutExtentBatch = 64;        // extents asked of FIEMAP at a time
static constexpr long PutFillStepMax = 4096;          // bytes between zero bytes in a hole,
static constexpr long PutFillStepMin = 512;           // at most and where no block size is told
static constexpr unsigned char Utf8TopBits = 0xC0;    // of a UTF-8 byte: these
static constexpr unsigned char Utf8Continued = 0x80;  // inside a character

// Trace texts of a failed and of a short whole-file transfer.
struct TransferTexts {
  const char* failed;  // fcn, errno, path
  const char* cut;     // fcn, path, wanted, done
};
static constexpr TransferTexts ReadTexts = {
    "%s: read() failed, errcode=%d [file=%s]",
    "%s: read() cannot read file [file=%s]\n   Size mismatch: statSize=%zd, readSize=%zd"};
static constexpr TransferTexts WriteTexts = {
    "%s: write() failed, errcode=%d [file=%s]",
    "%s: write() cannot write file [file=%s]\n   Size mismatch: size=%zd, writeSize=%zd"};

// A failed or short transfer: traced, marked 1026 with the system's text,
// the file closed and the mark promoted to 1012.
static void TransferFailed(const TransferTexts& t, const char* fcn, const char* path, int fd,
                           ssize_t done, size_t want) {
  int err = done == -1 ? errno : 0;
  if (done == -1)
    ZX3_FAIL(t.failed, fcn, err, StrOrEmpty(path));
  else
    ZX3_FAIL(t.cut, fcn, StrOrEmpty(path), static_cast<ssize_t>(want), done);
  ERH_MARK(ERH_SYSTEXT, err, fcn, ERH_SEV_0);
  close(fd);
  ERH_PROMOTE(ERH_FILEACCESS);
}

char* CmnGetFile(const char* path, size_t* size) {
  static const char fcn[] = "CmnGetFile";
  DBG_TRACE(GetFileLevel, "%s: Loading from pathname: %s!\n", fcn, StrOrEmpty(path));
  int fd = open(path, O_RDONLY);
  if (fd == -1) {
    int err = errno;
    if (err != ENOENT)
      ZX3_FAIL("%s: open() failed, errcode=%d [file=%s]", fcn, err, StrOrEmpty(path));
    ERH_MARK(ERH_FILEACCESS, err, fcn, ERH_SEV_0);
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) == -1) {
    int err = errno;
    ZX3_FAIL("%s: fstat() failed, errcode=%d [file=%s]", fcn, err, StrOrEmpty(path));
    ERH_MARK(ERH_SYSTEXT, err, "CmnGetAsciiFile", ERH_SEV_0);
    close(fd);
    ERH_PROMOTE(ERH_FILEACCESS);
    return nullptr;
  }
  size_t want = static_cast<size_t>(st.st_size);
  char* text = static_cast<char*>(SAFE_MALLOC(want + 1));
  if (text == nullptr) {
    close(fd);
    return nullptr;
  }
  ssize_t got = read(fd, text, want);
  if (got != static_cast<ssize_t>(want)) {
    TransferFailed(ReadTexts, fcn, path, fd, got, want);
    SAFE_FREE(text);
    return nullptr;
  }
  text[want] = '\0';
  if (size != nullptr) *size = want;
  if (close(fd) == -1)
    ZX3_FAIL("%s: close() failed, errcode=%d [file=%s]", fcn, errno, StrOrEmpty(path));
  return text;
}

ssize_t (*Zx3Write)(int fd, const void* data, size_t len) = write;

// Writes the whole data, call after call: the count written, which is less
// than len only when a call wrote nothing, or -1 (errno kept) when one failed.
// Only write itself is called, so a forked child may use it before exec.
static ssize_t WriteAll(int fd, const void* data, size_t len) {
  const char* p = static_cast<const char*>(data);
  size_t done = 0;
  while (done < len) {
    const ssize_t n = Zx3Write(fd, p + done, len - done);
    if (n == -1 && errno == EINTR) continue;
    if (n == -1) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

int CmnWriteAll(int fd, const void* data, size_t len) {
  const ssize_t done = WriteAll(fd, data, len);
  if (done == static_cast<ssize_t>(len)) return 0;
  if (done >= 0) errno = EIO;  // a call wrote nothing: no errno of its own
  return -1;
}

uid_t (*Zx3Owner)() = geteuid;
int (*Zx3Chown)(int fd, uid_t owner, gid_t group) = fchown;
int (*Zx3Reserve)(int fd, int mode, off_t offset, off_t len) = fallocate;
int (*Zx3Sync)(int fd) = fsync;
ssize_t (*Zx3Random)(void* buf, size_t len, unsigned flags) = getrandom;

static int OpenName(const char* path, int flags, mode_t mode) { return open(path, flags, mode); }
int (*Zx3Open)(const char* path, int flags, mode_t mode) = OpenName;

static int RenameName(const char* from, const char* to, unsigned flags) {
  return renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
}
int (*Zx3Rename)(const char* from, const char* to, unsigned flags) = RenameName;

static int GetFlags(int fd, int* flags) { return ioctl(fd, FS_IOC_GETFLAGS, flags); }
int (*Zx3GetFlags)(int fd, int* flags) = GetFlags;

static int MapExtents(int fd, struct fiemap* map) { return ioctl(fd, FS_IOC_FIEMAP, map); }
int (*Zx3MapExtents)(int fd, struct fiemap* map) = MapExtents;

CmnFileSizeSignalIgnored::CmnFileSizeSignalIgnored() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old_);
}

CmnFileSizeSignalIgnored::~CmnFileSizeSignalIgnored() {
  const int err = errno;
  sigaction(SIGXFSZ, &old_, nullptr);
  errno = err;
}

mode_t CmnUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// The path of the file that path names, its symbolic links followed (a
// relative link text taken from the link's directory), only to place a
// temporary file beside it: the file itself is opened by its name. path
// itself when it is no link (or cannot be examined). -1 with errno set.
static int FollowLinks(const char* path, std::string* target) {
  *target = path;
  for (int hop = 0; hop < PutLinkHops; ++hop) {
    struct stat st;
    if (lstat(target->c_str(), &st) == -1 || !S_ISLNK(st.st_mode)) return 0;
    std::string text(PATH_MAX, '\0');
    const ssize_t n = readlink(target->c_str(), text.data(), text.size());
    if (n == -1) return -1;
    if (static_cast<size_t>(n) == text.size()) {
      errno = ENAMETOOLONG;
      return -1;
    }
    text.resize(static_cast<size_t>(n));
    const size_t slash = target->rfind('/');
    *target = text.front() == '/' || slash == std::string::npos
                  ? text
                  : target->substr(0, slash + 1) + text;
  }
  errno = ELOOP;
  return -1;
}

// The directory part of path, "." when it has none.
static std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Hex digits from the system's random source, so that no one can take a
// temporary name in advance; where it has none, from the time, the process
// and a count (O_EXCL still keeps a taken name from being used).
static std::string RandomHex() {
  static uint64_t count = 0;
  uint64_t r = 0;
  if (Zx3Random(&r, sizeof r, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof r)) {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    r = (static_cast<uint64_t>(getpid()) << 32) ^ (static_cast<uint64_t>(now.tv_sec) << 20) ^
        static_cast<uint64_t>(now.tv_nsec) ^ ++count;
  }
  char hex[PutTempDigits + 1];
  snprintf(hex, sizeof hex, "%0*" PRIx64, static_cast<int>(PutTempDigits), r);
  return hex;
}

// path with its last part cut, at the start of a character, where it leaves
// no room for a temporary name's infix and digits within the longest name
// its directory takes.
static std::string TemporaryBase(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  long longest = pathconf(DirectoryOf(path).c_str(), _PC_NAME_MAX);
  if (longest <= 0) longest = NAME_MAX;
  const long room = longest - static_cast<long>(sizeof PutTempInfix - 1 + PutTempDigits);
  if (room <= 0 || path.size() - start <= static_cast<size_t>(room)) return path;
  size_t end = start + static_cast<size_t>(room);
  while (end > start && (static_cast<unsigned char>(path[end]) & Utf8TopBits) == Utf8Continued)
    --end;
  return path.substr(0, end);
}

// A name already taken is passed over for another.
int CmnCreateTemporary(const std::string& path, mode_t mode, std::string* temp) {
  const std::string base = TemporaryBase(path);
  for (int n = 0; n < PutTempTries; ++n) {
    *temp = base + PutTempInfix + RandomHex();
    const int fd = open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd != -1 || errno != EEXIST) return fd;
  }
  return -1;
}

// fd closed, errno kept: -1.
static int Discard(int fd) {
  const int err = errno;
  close(fd);
  errno = err;
  return -1;
}

// A failed system call of the writer: traced, marked 1026 with the system's
// text and promoted to 1012.
static void PutFailed(const char* fcn, const char* call, const char* path, int err) {
  ZX3_FAIL("%s: %s() failed, errcode=%d [file=%s]", fcn, call, err, StrOrEmpty(path));
  ERH_MARK(ERH_SYSTEXT, err, fcn, ERH_SEV_0);
  ERH_PROMOTE(ERH_FILEACCESS);
}

// A file that cannot be opened: traced and marked 1012. -1, errno kept.
static int OpenFailed(const char* fcn, const char* path, int err) {
  ZX3_FAIL("%s: open() failed, errcode=%d [file=%s]", fcn, err, StrOrEmpty(path));
  ERH_MARK(ERH_FILEACCESS, err, fcn, ERH_SEV_0);
  errno = err;
  return -1;
}

// A failed or short write of len bytes (put written, or -1) to fd: traced,
// marked 1026 and promoted to 1012, fd closed. -1 with errno set (EIO for
// a call that wrote nothing).
static int WriteFailed(const char* fcn, const char* path, int fd, ssize_t put, size_t len) {
  const int err = put == -1 ? errno : EIO;
  TransferFailed(WriteTexts, fcn, path, fd, put, len);
  errno = err;
  return -1;
}

// A file the writer replaces: its descriptor and status.
struct OldFile {
  int fd;
  struct stat st;
};

// A private temporary file beside target that is to replace it: its
// descriptor and name, and the mode it takes once its text is whole.
struct Replacement {
  int fd = -1;
  std::string temp;
  std::string target;
  mode_t mode = 0;
};

// How a replacement ended: the file replaced, a failure (1012, errno set),
// or the old file to be written in place instead.
enum class Put { Done, Failed, InPlace };

// Whether path (no link) names the file st describes.
static bool NamesFile(const std::string& path, const struct stat& st) {
  struct stat now;
  return lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino;
}

// The program's open descriptors, one entry each.
static constexpr char PutOwnDescriptors[] = "/proc/self/fd";

// Whether st is the file of a descriptor of the program other than self:
// one of its standard streams, or any other it inherited, which the caller
// (a shell's "> FILE" or "3> FILE") writes on after the program. Where the
// descriptors cannot be listed (no /proc, no descriptor left), any of them
// may hold it: true.
static bool IsHeldOpen(const struct stat& st, int self) {
  const auto holds = [&](int fd) {
    struct stat s;
    return fd != self && fstat(fd, &s) == 0 && s.st_dev == st.st_dev && s.st_ino == st.st_ino;
  };
  DIR* listed = opendir(PutOwnDescriptors);
  if (listed == nullptr) return true;
  bool held = false;
  for (const dirent* e; !held && (e = readdir(listed)) != nullptr;) {
    int fd = 0;
    held = StrToIntInRange(e->d_name, 0, INT_MAX, &fd) == 1 && holds(fd);
  }
  closedir(listed);
  return held;
}

// Room for len bytes reserved in the file fd, again when interrupted. 0, or
// -1 with errno set.
static int Reserve(int fd, size_t len) {
  int rc;
  do rc = Zx3Reserve(fd, 0, 0, static_cast<off_t>(len));
  while (rc == -1 && errno == EINTR);
  return rc;
}

// Whether err says that a disk or quota is full.
static bool IsFull(int err) { return err == ENOSPC || err == EDQUOT; }

// The regular file fd cut back to its old size where a failed reservation
// or write of len bytes may have grown it.
static void CutBack(const char* fcn, const char* path, int fd, off_t size, size_t len) {
  if (static_cast<off_t>(len) > size && ftruncate(fd, size) == -1)
    ZX3_FAIL("%s: ftruncate() failed, errcode=%d [file=%s]", fcn, errno, StrOrEmpty(path));
}

// A part [from, to) of a file without blocks, which reads as zeros.
struct Hole {
  off_t from, to;
};

// A batch of the extents of fd from at to end mapped into map (FIEMAP). 0,
// or -1 with errno set.
static int MapBatch(int fd, off_t at, off_t end, struct fiemap* map) {
  memset(map, 0, sizeof *map);
  map->fm_start = static_cast<uint64_t>(at);
  map->fm_length = static_cast<uint64_t>(end - at);
  map->fm_extent_count = PutExtentBatch;
  return Zx3MapExtents(fd, map);
}

// The holes before end between the extents of map, which hold data or
// room for it (unwritten, delayed allocation), added to holes from *at,
// the end of the extents seen before, on. Whether the last of the file is
// among them.
static bool AddHoles(const struct fiemap& map, off_t end, off_t* at, std::vector<Hole>* holes) {
  bool last = false;
  for (const struct fiemap_extent& e : std::span(map.fm_extents, map.fm_mapped_extents)) {
    const off_t from = static_cast<off_t>(e.fe_logical);
    if (from > *at) holes->push_back({*at, std::min(from, end)});
    *at = std::max(*at, from + static_cast<off_t>(e.fe_length));
    last = (e.fe_flags & FIEMAP_EXTENT_LAST) != 0;
  }
  return last;
}

// The holes of the file fd in [0, end), from its extents as FIEMAP maps
// them a batch at a time: what no extent covers. 0, or -1 where nothing
// tells (no FIEMAP, or a map that does not go on).
static int FindHoles(int fd, off_t end, std::vector<Hole>* holes) {
  alignas(struct fiemap) unsigned char
      buf[sizeof(struct fiemap) + PutExtentBatch * sizeof(struct fiemap_extent)];
  auto* map = reinterpret_cast<struct fiemap*>(buf);
  off_t at = 0;  // the end of the extents seen
  for (bool last = false; !last && at < end;) {
    const off_t asked = at;
    if (MapBatch(fd, at, end, map) == -1) return -1;
    if (map->fm_mapped_extents == 0) break;  // none left before end
    last = AddHoles(*map, end, &at, holes);
    if (at == asked) return -1;
  }
  if (at < end) holes->push_back({at, end});
  return 0;
}

// One zero byte written at offset at of fd, again when interrupted. 0, or
// -1 with errno set.
static int WriteZeroByte(int fd, off_t at) {
  ssize_t n;
  do n = pwrite(fd, "", 1, at);
  while (n == -1 && errno == EINTR);
  if (n == 0) errno = EIO;  // nothing written: no errno of its own
  return n == 1 ? 0 : -1;
}

// Each block of size block that the hole h of fd meets given one zero byte,
// which it reads as already, so that the block is the file's. 0, or -1 with
// errno set.
static int FillHole(int fd, const Hole& h, long block) {
  for (off_t at = h.from; at < h.to; at = (at / block + 1) * block)
    if (WriteZeroByte(fd, at) == -1) return -1;
  return 0;
}

// How room for a text was taken in a file before it is written in place.
enum class Room {
  Reserved,      // for all of the text
  HolesFilled,   // in each hole the text would fill; not yet beyond the old size
  HolesUntold,   // none: nothing tells where the holes are
  NotReserved,   // the reservation failed, errno set
  HolesUnfilled  // a hole could not be given its blocks, errno set
};

// The step of the zero bytes that give a hole of fd its blocks, as
// posix_fallocate takes it: the file system's block size, at most a page
// (PutFillStepMax), PutFillStepMin where none is told. -1 where the file
// system cannot be asked.
static long FillStep(int fd) {
  struct statfs fs;
  if (fstatfs(fd, &fs) == -1) return -1;
  if (fs.f_bsize <= 0) return PutFillStepMin;
  return std::min(static_cast<long>(fs.f_bsize), PutFillStepMax);
}

// The holes of the regular file fd (status st) that len bytes of text
// written from its start would fill, given their blocks.
static Room FillHoles(int fd, const struct stat& st, size_t len) {
  std::vector<Hole> holes;
  const long step = FillStep(fd);
  if (step == -1 || FindHoles(fd, std::min(static_cast<off_t>(len), st.st_size), &holes) == -1)
    return Room::HolesUntold;
  for (const Hole& h : holes)
    if (FillHole(fd, h, step) == -1) return Room::HolesUnfilled;
  return Room::HolesFilled;
}

// Room for len bytes of text taken in the regular file fd (status st) before
// it is written in place, so that no write of the text finds none part way:
// reserved (none for none), or where the file system cannot reserve, as
// posix_fallocate takes it there, each block of a hole the text would fill
// given a zero byte, which leaves the text as it was. A failed reservation
// cuts the file back (a hole filled within the old size grows nothing).
static Room ReserveRoom(const char* fcn, const char* path, int fd, const struct stat& st,
                        size_t len) {
  if (len == 0 || Reserve(fd, len) == 0) return Room::Reserved;
  if (errno == EOPNOTSUPP || errno == EINVAL) return FillHoles(fd, st, len);
  const int err = errno;
  CutBack(fcn, path, fd, st.st_size, len);
  errno = err;
  return Room::NotReserved;
}

// Whether the old file can take len bytes of text in place, after a
// temporary file found no room for them, with no write there left without
// room part way: room for the text is reserved in it, or each hole the text
// would fill is given its blocks (what goes beyond the old size is then
// written first); not where nothing tells where its holes are. errno kept.
static bool TakesTheTextInPlace(const char* fcn, const char* path, const OldFile& old, size_t len) {
  const int err = errno;
  const Room room = ReserveRoom(fcn, path, old.fd, old.st, len);
  errno = err;
  return room == Room::Reserved || room == Room::HolesFilled;
}

// Whether the file fd has room for len bytes, or its file system cannot
// tell: only a full disk or quota leaves it without.
static bool HasRoom(int fd, size_t len) {
  return len == 0 || Reserve(fd, len) == 0 || !IsFull(errno);
}

// Whether the file fd is a mount point (a file bound there), which no
// rename replaces.
static bool IsMountPoint(int fd) {
  struct statx sx;
  return statx(fd, "", AT_EMPTY_PATH, 0, &sx) == 0 && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

// Whether the new files of dir get an ACL from it (or that cannot be told),
// which the mode a temporary file is made with would narrow.
static bool GivesNewFilesAnAcl(const std::string& dir) {
  return getxattr(dir.c_str(), PutDefaultAcl, nullptr, 0) != -1 ||
         (errno != ENODATA && errno != ENOTSUP);
}

// The extended attributes of fd (an ACL among them) as one text: by name in
// order, each name with its value's length and value. false when they
// cannot all be read.
static bool XattrText(int fd, std::string* text) {
  text->clear();
  const ssize_t size = flistxattr(fd, nullptr, 0);
  if (size == -1) return errno == ENOTSUP;  // a file system without them
  std::string list(static_cast<size_t>(size), '\0');
  if (flistxattr(fd, list.data(), list.size()) != size) return false;
  std::vector<std::string> names;
  for (const char* name = list.c_str(); name < list.c_str() + list.size(); name += strlen(name) + 1)
    names.emplace_back(name);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const ssize_t n = fgetxattr(fd, name.c_str(), nullptr, 0);
    if (n == -1) return false;
    std::string value(static_cast<size_t>(n), '\0');
    if (fgetxattr(fd, name.c_str(), value.data(), value.size()) != n) return false;
    *text += name + '\0' + std::to_string(n) + ':' + value;
  }
  return true;
}

// The inode flags of fd (chattr's nodump, no-atime, ...); 0 on a file system
// without them.
static int InodeFlags(int fd) {
  int flags = 0;
  return Zx3GetFlags(fd, &flags) == 0 ? flags : 0;
}

// Whether the inode flags of dir (append-only, immutable) forbid renaming
// or removing a name in it, or cannot be told.
static bool KeepsItsNames(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd == -1) return true;
  const bool kept = (InodeFlags(fd) & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
  close(fd);
  return kept;
}

// Whether the file fd has the owner, group, extended attributes and inode
// flags of the old file.
static bool SameIdentity(int fd, const OldFile& old) {
  struct stat st;
  std::string mine, theirs;
  return fstat(fd, &st) == 0 && st.st_uid == old.st.st_uid && st.st_gid == old.st.st_gid &&
         XattrText(fd, &mine) && XattrText(old.fd, &theirs) && mine == theirs &&
         InodeFlags(fd) == InodeFlags(old.fd);
}

// The one decision, made before a byte is written: the file at path is
// replaced only by a private temporary file beside it that is already, empty,
// what the shell's ">" would leave there but for the text; everything else
// is written in place, as ">" writes it. An old file (nullptr: none yet)
// stays in place when it is no regular file of one link that the caller
// owns; when it has a set-user-ID or set-group-ID bit (which a write
// clears); when the program holds it open, as a standard stream or any
// other descriptor (written on after it); when it is a mount point or the
// name its links lead to no longer names it; when no temporary file can be
// made beside it, for whatever reason; when that cannot be given its owner
// and group or then differs from it in extended attributes (an ACL among
// them) or inode flags; and when it finds no room for the text (a full
// disk or quota) where room for the text is then taken in the old file,
// reserved or each hole the text would fill given its blocks (else, and
// where nothing tells where its holes are, the old file keeps its text and
// the write fails: a hole filled in place could stop the text part way). A
// new file is made in place in a directory that gives new files an
// ACL, which the private mode of a temporary file would narrow. Old or new,
// a file is written in place in a directory whose inode flags let no name
// in it be renamed or removed (or that cannot be read), where a temporary
// file could neither replace it nor be removed again. true with the
// temporary file in *r, or false.
static bool ReplaceOnlyByAnIdenticalFile(const char* path, const OldFile* old, size_t len,
                                         Replacement* r) {
  if (old == nullptr) {
    r->target = path;
    if (GivesNewFilesAnAcl(DirectoryOf(r->target))) return false;
    r->mode = PutFileMode & ~CmnUmask();
  } else {
    const struct stat& st = old->st;
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != Zx3Owner() ||
        (st.st_mode & PutSetId) != 0 || IsHeldOpen(st, old->fd) || IsMountPoint(old->fd) ||
        FollowLinks(path, &r->target) == -1 || !NamesFile(r->target, st))
      return false;
    r->mode = st.st_mode & PutModeMask;
  }
  if (KeepsItsNames(DirectoryOf(r->target))) return false;
  r->fd = CmnCreateTemporary(r->target, PutTempMode, &r->temp);
  if (r->fd == -1) return false;
  if (old == nullptr || (Zx3Chown(r->fd, old->st.st_uid, old->st.st_gid) == 0 &&
                         SameIdentity(r->fd, *old) && HasRoom(r->fd, len)))
    return true;
  close(r->fd);
  unlink(r->temp.c_str());
  return false;
}

// The temporary file removed, errno kept.
static void RemoveTemporary(const Replacement& r) {
  const int err = errno;
  unlink(r.temp.c_str());
  errno = err;
}

// The data written to the temporary file while it is private, which then
// takes its mode and is synced; its descriptor is closed, and the file
// removed unless Done. InPlace when it finds no room for the text beside an
// old file (a full disk or quota) that room for the text is then taken in,
// the temporary file's blocks freed first: nothing is marked; else Failed
// (1012, errno set), the old file's text as it was.
static Put Fill(const char* fcn, const char* path, const Replacement& r, const OldFile* old,
                const void* data, size_t len) {
  const ssize_t put = WriteAll(r.fd, data, len);
  if (put != -1 && put != static_cast<ssize_t>(len)) {  // a call wrote nothing
    WriteFailed(fcn, path, r.fd, put, len);
    RemoveTemporary(r);
    return Put::Failed;
  }
  const char* call = put == -1                    ? "write"
                     : fchmod(r.fd, r.mode) == -1 ? "fchmod"
                     : Zx3Sync(r.fd) == -1        ? "fsync"
                                                  : nullptr;
  int err = errno;
  if (close(r.fd) == -1 && call == nullptr) {
    call = "close";
    err = errno;
  }
  if (call == nullptr) return Put::Done;
  RemoveTemporary(r);
  if (old != nullptr && IsFull(err) && TakesTheTextInPlace(fcn, path, *old, len))
    return Put::InPlace;
  PutFailed(fcn, call, path, err);
  errno = err;
  return Put::Failed;
}

int CmnSyncDirectoryOf(const std::string& path) {
  const int fd = open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd == -1) return 0;
  const int rc = fsync(fd);
  const int err = errno;
  close(fd);
  errno = err;
  return rc;
}

// The directory of target synced, so that its new name lasts. 0, or -1
// (1012) with errno set.
static int SyncDirectory(const char* fcn, const std::string& target) {
  if (CmnSyncDirectoryOf(target) == 0) return 0;
  const int err = errno;
  PutFailed(fcn, "fsync", DirectoryOf(target).c_str(), err);
  errno = err;
  return -1;
}

// The temporary file moved to a target that has no file yet, where the file
// system can tell (else renamed over it): a file made there meanwhile is
// kept (EEXIST). 0, or -1 with errno set.
static int MoveToNewName(const Replacement& r) {
  if (Zx3Rename(r.temp.c_str(), r.target.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  return Zx3Rename(r.temp.c_str(), r.target.c_str(), 0);
}

// The temporary file renamed to its target while that still names the old
// file (when there is one). InPlace when it no longer does, when the rename
// over the old file fails (a mount point, another file system, a directory
// whose flags keep its names, ...: the old file is still whole), or when a
// file was made at a new name meanwhile (EEXIST); else Done or Failed.
static Put Rename(const char* fcn, const char* path, const Replacement& r, const OldFile* old) {
  if (old != nullptr && !NamesFile(r.target, old->st)) return Put::InPlace;
  const int rc = old == nullptr ? MoveToNewName(r) : Zx3Rename(r.temp.c_str(), r.target.c_str(), 0);
  if (rc == 0) return Put::Done;
  const int err = errno;
  if (old != nullptr || err == EEXIST) return Put::InPlace;
  PutFailed(fcn, "rename", path, err);
  errno = err;
  return Put::Failed;
}

// The data written to the temporary file, which then replaces its target
// once it is whole and on disk, and the directory synced to keep the new
// name. Anything short of that removes the temporary file and leaves the
// target as it was.
static Put Replace(const char* fcn, const char* path, const Replacement& r, const OldFile* old,
                   const void* data, size_t len) {
  Put how = Fill(fcn, path, r, old, data, len);
  if (how != Put::Done) return how;
  how = Rename(fcn, path, r, old);
  if (how == Put::Done) return SyncDirectory(fcn, r.target) == 0 ? Put::Done : Put::Failed;
  RemoveTemporary(r);
  return how;
}

// The part of the text beyond the old size of the regular file fd written
// there, so that it takes the room the text needs; the file offset is back
// at 0. 0, or -1 with errno set.
static int WriteBeyondTheOldSize(int fd, off_t size, const char* text, size_t len) {
  if (static_cast<off_t>(len) <= size) return 0;
  const size_t old = static_cast<size_t>(size);
  if (lseek(fd, size, SEEK_SET) == -1 || CmnWriteAll(fd, text + old, len - old) == -1) return -1;
  return lseek(fd, 0, SEEK_SET) == -1 ? -1 : 0;
}

// Room for len bytes of data taken in the regular file fd (status st)
// before a byte of its text changes, so that a file-size limit (EFBIG) or a
// full disk (ENOSPC) leaves the old text: reserved, or where the file system
// cannot reserve, each hole the data would fill given its blocks and the
// part of the data beyond the old size written first (where nothing tells
// where the holes are, that part only). A failure cuts the file back to its
// size. 0, or -1 (1012) with errno set.
static int TakeRoom(const char* fcn, const char* path, int fd, const struct stat& st,
                    const void* data, size_t len) {
  const Room room = ReserveRoom(fcn, path, fd, st, len);
  if (room == Room::Reserved) return 0;
  int err = errno;
  const char* call = room == Room::NotReserved ? "fallocate" : "pwrite";
  if (room == Room::HolesFilled || room == Room::HolesUntold) {
    if (WriteBeyondTheOldSize(fd, st.st_size, static_cast<const char*>(data), len) == 0) return 0;
    err = errno;
    call = "write";
    CutBack(fcn, path, fd, st.st_size, len);
  }
  PutFailed(fcn, call, path, err);
  errno = err;
  return -1;
}

// The data written to the open file itself; fd is closed. A regular file (st)
// has the room taken first, is written from its start (the descriptor is
// new, at offset 0), cut to the new length and synced (where its file system
// syncs). 0, or -1 (1012) with errno set.
static int WriteInPlace(const char* fcn, const char* path, int fd, const struct stat& st,
                        const void* data, size_t len) {
  const bool regular = S_ISREG(st.st_mode);
  if (regular && TakeRoom(fcn, path, fd, st, data, len) == -1) return Discard(fd);
  const ssize_t put = WriteAll(fd, data, len);
  if (put != static_cast<ssize_t>(len)) return WriteFailed(fcn, path, fd, put, len);
  const char* call = nullptr;
  if (regular && ftruncate(fd, static_cast<off_t>(len)) == -1)
    call = "ftruncate";
  else if (regular && Zx3Sync(fd) == -1 && errno != EINVAL && errno != EROFS)
    call = "fsync";  // EINVAL, EROFS: a file that is not synced (in /proc)
  int err = errno;
  if (close(fd) == -1 && call == nullptr) {
    call = "close";
    err = errno;
  }
  if (call == nullptr) return 0;
  PutFailed(fcn, call, path, err);
  errno = err;
  return -1;
}

// A new file at path: replaced from a temporary file where the rule allows,
// else made exclusively and written in place, and removed again when that
// fails. 0, -1 (1012, errno set), or PutAppeared for a file made at path
// meanwhile.
static int PutNew(const char* fcn, const char* path, const void* data, size_t len) {
  Replacement r;
  if (ReplaceOnlyByAnIdenticalFile(path, nullptr, len, &r)) {
    const Put how = Replace(fcn, path, r, nullptr, data, len);
    return how == Put::Done ? 0 : how == Put::InPlace ? PutAppeared : -1;
  }
  const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, PutFileMode);
  if (fd == -1) return errno == EEXIST ? PutAppeared : OpenFailed(fcn, path, errno);
  struct stat made {};
  made.st_mode = S_IFREG;
  if (WriteInPlace(fcn, path, fd, made, data, len) == 0) return 0;
  const int err = errno;
  unlink(path);
  errno = err;
  return -1;
}

// The file open at fd (the one path names) written: replaced where the rule
// allows, else in place. 0, or -1 (1012) with errno set.
static int PutExisting(const char* fcn, const char* path, int fd, const void* data, size_t len) {
  OldFile old{fd, {}};
  if (fstat(fd, &old.st) == -1) {
    Discard(fd);
    return OpenFailed(fcn, path, errno);
  }
  Replacement r;
  const Put how = ReplaceOnlyByAnIdenticalFile(path, &old, len, &r)
                      ? Replace(fcn, path, r, &old, data, len)
                      : Put::InPlace;
  if (how == Put::InPlace) return WriteInPlace(fcn, path, fd, old.st, data, len);
  if (how == Put::Failed) return Discard(fd);
  close(fd);
  return 0;
}

// The file path names is written as a shell's ">" writes it: the name is
// opened as the shell opens it (O_CREAT), so the system follows its links
// and applies its rules to them and to others' files in sticky directories,
// and a file the caller may not write is refused (EACCES); a dangling link
// makes the file it names. Where ReplaceOnlyByAnIdenticalFile allows, the
// file is replaced by a private temporary file beside it once that is whole
// and on disk, and a failure leaves the old file as it was; any other file
// is written in place, a regular one only once there is room for the new
// text, and synced. A write past the file-size limit fails with EFBIG; an
// empty name with ENOENT.
int CmnPutFile(const char* path, const void* data, size_t len) {
  static const char fcn[] = "CmnPutFile";
  DBG_TRACE(GetFileLevel, "%s: Saving to pathname: %s!\n", fcn, StrOrEmpty(path));
  if (StrIsEmpty(path)) return OpenFailed(fcn, path, ENOENT);
  const CmnFileSizeSignalIgnored ignored;
  struct stat st;
  if (lstat(path, &st) == -1 && errno == ENOENT) {  // no such name: a new file
    const int rc = PutNew(fcn, path, data, len);
    if (rc != PutAppeared) return rc;
  }
  const int fd = Zx3Open(path, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, PutFileMode);
  if (fd == -1) return OpenFailed(fcn, path, errno);
  return PutExisting(fcn, path, fd, data, len);
}

// ---------------------------------------------------------------------------
// System error text
// ---------------------------------------------------------------------------

char* CmnStrError(int err, char* buf, size_t size) {
  if (buf == nullptr || size < CMN_STRERROR_MIN) return buf;
  char sys[256];
  const char* text = strerror_r(err, sys, sizeof sys);
  snprintf(buf, size, "[%d] %s", err, text);
  return buf;
}
