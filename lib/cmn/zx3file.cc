#include "zx3file.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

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
static constexpr char PutTempInfix[] = ".tmp";  // path, infix, process id, '.', try
static constexpr int PutTempTries = 100;
static constexpr int PutLinkHops = 40;        // links followed before ELOOP
static constexpr mode_t PutModeMask = 07777;  // mode bits a replacement keeps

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

// The file that path names: its symbolic links followed, a relative link
// text taken from the link's directory. path itself when it is no link (or
// cannot be examined: the open then says why). -1 with errno set.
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

// A new temporary file beside target (created exclusively, never through a
// link); its name goes to temp. It takes the mode, owner and group of the
// file it replaces (old) where the caller may set them, else 0644 less the
// umask. -1 with errno set.
static int CreateTemporary(const std::string& target, const struct stat* old, std::string* temp) {
  for (int n = 0; n < PutTempTries; ++n) {
    *temp = target + PutTempInfix + std::to_string(getpid()) + "." + std::to_string(n);
    const int fd =
        open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, PutFileMode);
    if (fd == -1 && errno == EEXIST) continue;
    if (fd == -1 || old == nullptr) return fd;
    // Owner and group where the caller may give them (EPERM: it may not);
    // the mode after them, as a change of owner clears the set-id bits.
    if ((fchown(fd, old->st_uid, old->st_gid) == -1 && errno != EPERM) ||
        fchmod(fd, old->st_mode & PutModeMask) == -1) {
      const int err = errno;
      close(fd);
      unlink(temp->c_str());
      errno = err;
      return -1;
    }
    return fd;
  }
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

// The data written to the open file itself, emptied first when it is a
// regular file; fd is closed. 0, or -1 (1012) with errno set.
static int WriteInPlace(const char* fcn, const char* path, int fd, bool regular, const void* data,
                        size_t len) {
  if (regular && ftruncate(fd, 0) == -1) {
    const int err = errno;
    PutFailed(fcn, "ftruncate", path, err);
    close(fd);
    errno = err;
    return -1;
  }
  const ssize_t put = WriteAll(fd, data, len);
  if (put != static_cast<ssize_t>(len)) {
    const int err = put == -1 ? errno : EIO;
    TransferFailed(WriteTexts, fcn, path, fd, put, len);
    errno = err;
    return -1;
  }
  if (close(fd) == -1) {
    const int err = errno;
    PutFailed(fcn, "close", path, err);
    errno = err;
    return -1;
  }
  return 0;
}

// The directory of target synced, so that its new name lasts; a directory
// the caller may not read is left unsynced (the file is written). 0, or -1
// (1012) with errno set.
static int SyncDirectory(const char* fcn, const std::string& target) {
  const std::string dir = DirectoryOf(target);
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd == -1) return 0;
  const int rc = fsync(fd);
  const int err = errno;
  close(fd);
  if (rc == 0) return 0;
  PutFailed(fcn, "fsync", dir.c_str(), err);
  errno = err;
  return -1;
}

// The data written to the temporary file fd, which then replaces target once
// it is whole and on disk, and the directory synced to keep the new name. A
// failure before the rename removes the temporary file and leaves target as
// it was. 0, or -1 (1012) with errno set.
static int Replace(const char* fcn, const char* path, int fd, const std::string& temp,
                   const std::string& target, const void* data, size_t len) {
  const ssize_t put = WriteAll(fd, data, len);
  const char* call = nullptr;
  int err = 0;
  if (put != static_cast<ssize_t>(len)) {
    err = put == -1 ? errno : EIO;
    TransferFailed(WriteTexts, fcn, path, fd, put, len);
  } else if (fsync(fd) == -1) {
    call = "fsync";
    err = errno;
    close(fd);
  } else if (close(fd) == -1) {
    call = "close";
    err = errno;
  } else if (rename(temp.c_str(), target.c_str()) == -1) {
    call = "rename";
    err = errno;
  } else {
    return SyncDirectory(fcn, target);
  }
  if (call != nullptr) PutFailed(fcn, call, path, err);
  unlink(temp.c_str());
  errno = err;
  return -1;
}

// The file path names is written as a shell's ">" writes it: through links,
// refused (EACCES) when the caller may not write it. A regular file of one
// link that the caller owns, or a new one, is replaced by a temporary file
// beside it once that is whole and on disk, so a failure leaves the old
// file as it was; any other file (a device, a FIFO, a file of several links
// or of another owner, or one in a directory that takes no temporary file)
// is written in place. A write past the file-size limit fails with EFBIG.
int CmnPutFile(const char* path, const void* data, size_t len) {
  static const char fcn[] = "CmnPutFile";
  DBG_TRACE(GetFileLevel, "%s: Saving to pathname: %s!\n", fcn, StrOrEmpty(path));
  const CmnFileSizeSignalIgnored ignored;
  std::string target;
  if (FollowLinks(StrOrEmpty(path), &target) == -1) return OpenFailed(fcn, path, errno);
  int fd = open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd == -1 && errno != ENOENT) return OpenFailed(fcn, path, errno);
  struct stat old {};
  if (fd != -1 && fstat(fd, &old) == -1) {
    const int err = errno;
    close(fd);
    return OpenFailed(fcn, path, err);
  }
  const bool fresh = fd == -1;
  if (fresh || (S_ISREG(old.st_mode) && old.st_nlink == 1 && old.st_uid == Zx3Owner())) {
    std::string temp;
    const int tfd = CreateTemporary(target, fresh ? nullptr : &old, &temp);
    if (tfd != -1) {
      if (!fresh) close(fd);
      return Replace(fcn, path, tfd, temp, target, data, len);
    }
    // A directory that takes no temporary file: the file is written in place.
    if (!fresh && errno != EACCES && errno != EPERM && errno != ENAMETOOLONG) {
      const int err = errno;
      close(fd);
      return OpenFailed(fcn, path, err);
    }
  }
  if (!fresh) return WriteInPlace(fcn, path, fd, S_ISREG(old.st_mode), data, len);
  fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, PutFileMode);
  if (fd == -1) return OpenFailed(fcn, path, errno);
  if (WriteInPlace(fcn, path, fd, false, data, len) == 0) return 0;
  const int err = errno;  // the file made here goes again
  unlink(target.c_str());
  errno = err;
  return -1;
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
