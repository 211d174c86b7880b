// Portable file and directory layer: thin wrappers over the system calls
// that trace every failure at level -2 (so it lands in the error log),
// except the expected absences (ENOENT, and EEXIST when opening).
#pragma once

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

// Access word of ZX3_OpenFile.
inline constexpr unsigned ZX3_ACCESS_READ = 0;
inline constexpr unsigned ZX3_ACCESS_RDWR = 1;

// Disposition word: low three bits, plus optional permission bits << 3.
inline constexpr unsigned ZX3_OPEN_EXISTING = 0;
inline constexpr unsigned ZX3_CREATE_ALWAYS = 1;
inline constexpr unsigned ZX3_OPEN_ALWAYS = 2;
inline constexpr unsigned ZX3_TRUNCATE_EXISTING = 3;
inline constexpr unsigned ZX3_CREATE_NEW = 4;  // 4 to 7
inline constexpr unsigned ZX3_DISP_MASK = 7;
inline constexpr unsigned ZX3_PERM_SHIFT = 3;
inline constexpr unsigned ZX3_DEFAULT_PERM = 0600;

// Result of a lock held by another process.
inline constexpr int ZX3_LOCKED = -100;

inline constexpr size_t ZX3_NAME_BUF = 1024;  // name out of the find calls

struct ZX3_StatData {
  int64_t size;
  time_t mtime;
  struct stat st;
};

struct ZX3_FindData {
  struct dirent* entry;  // current entry
  DIR* dir;
  char* dirPart;            // owned copy of the pattern, cut at its last '/'
  const char* namePattern;  // points into dirPart's copy, after the '/'
};

int ZX3_OpenFile(const char* path, unsigned access, unsigned disposition);
int ZX3_CloseFile(int fd);
int ZX3_ReadFile(int fd, void* buf, int size);
int ZX3_WriteFile(int fd, const void* data, int len);
int ZX3_SeekFile(int fd, long offset, int whence);
int ZX3_DeleteFile(const char* path);
int ZX3_RenameFile(const char* oldPath, const char* newPath);
int ZX3_StatFile(const char* path, ZX3_StatData* out);
int ZX3_LockUnlockFile(short unlock, int fd);
int ZX3_LockUnlockFileRegion(int fd, short unlock, unsigned start, unsigned length);
int ZX3_CreateDirectory(const char* path, unsigned mode);  // mode 0 = 0755
int ZX3_ChangeDirectory(const char* path);

// name receives at most ZX3_NAME_BUF - 1 characters and a NUL.
int ZX3_FindFirstFile(ZX3_FindData* fd, const char* pattern, char* name);
int ZX3_FindNextFile(ZX3_FindData* fd, char* name);
int ZX3_FindClose(ZX3_FindData* fd);

// Whole file as a NUL-terminated heap text (free with safe_free); NULL with
// error 1012 marked.
char* CmnGetFile(const char* path, size_t* size);
// Writes the whole data to the file path names, as a shell's ">" does (the
// name opened as the shell opens it, so the system follows its links and
// applies its rules; a file the caller may not write refused) but never
// leaving a regular file cut: a new file, or a regular file of one link that
// the caller owns, is replaced by a private temporary file beside it once
// that is whole and on disk, where that file, still empty, is the old one in
// all but its text (owner, group, extended attributes, inode flags) and
// has room for the text; any other file (one with set-id bits, one the
// program holds open, such as the file of a standard stream, one in an
// append-only directory, ...) is written in place, a regular one only once
// the room for the new text is taken, and synced. 0, or -1 (1012) with
// errno set; a write past the file-size limit fails with EFBIG, an empty
// name with ENOENT.
int CmnPutFile(const char* path, const void* data, size_t len);

// A new temporary file beside path (its name, ".tmp" and random hex digits,
// in temp; the name cut where it leaves no room for them), made by this call
// with the permission bits mode less the umask, never through a link: the
// descriptor, or -1 with errno set.
int CmnCreateTemporary(const std::string& path, mode_t mode, std::string* temp);
// The directory of path synced, so that a new name in it lasts; a directory
// the caller may not open is left unsynced. 0, or -1 with errno set.
int CmnSyncDirectoryOf(const std::string& path);
// The process umask, left as it is.
mode_t CmnUmask();

// SIGXFSZ ignored while it lives (its action before restored after), so a
// write past the file-size limit fails with EFBIG, as on a full disk,
// instead of ending the process.
class CmnFileSizeSignalIgnored {
 public:
  CmnFileSizeSignalIgnored();
  ~CmnFileSizeSignalIgnored();
  CmnFileSizeSignalIgnored(const CmnFileSizeSignalIgnored&) = delete;
  CmnFileSizeSignalIgnored& operator=(const CmnFileSizeSignalIgnored&) = delete;

 private:
  struct sigaction old_ {};
};

// Writes all len bytes to fd, continuing after short writes and EINTR: 0 when
// all are written, else -1 with errno set (EIO when a call wrote nothing).
int CmnWriteAll(int fd, const void* data, size_t len);

// "[errno] system text", cut to the buffer; a buffer of 14 bytes or less is
// left untouched. Returns buf.
inline constexpr size_t CMN_STRERROR_MIN = 15;
char* CmnStrError(int err, char* buf, size_t size);
