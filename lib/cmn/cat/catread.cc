#include "cat/catread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dbg.h"

static const char SrcId[] = "$Header: /src/lib/cmn/cat/catread.cc /main/1 2026/12/12 vorn $";

namespace catread {
namespace {

struct SetRow {
  int32_t set;
  int32_t first;  // index of the set's first record
};

struct MsgRow {
  int32_t number;
  int32_t offset;
};

// The one open catalogue of the process.
struct Catalog {
  int fd = -1;
  int32_t n = 0;  // index records
  int32_t s = 0;  // sets announced by the header
  off_t textBase = 0;
  std::vector<SetRow> sets;  // room for S + CatExtraSets rows
  std::vector<MsgRow> msgs;  // room for N + CatExtraMessages rows
  int usedSets = 0;
};

Catalog cat;

// The last text read, the bytes actually read, and the pair it belongs to.
char textBuf[CatTextBufSize];
size_t textLen = 0;
bool textValid = false;
int textSet = 0;
int textNumber = 0;

int32_t Word(const unsigned char* p) {
  int32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void WrongFormat(const char* path) {
  DBG_TRACE(DBG_LEVEL_ERROR, "[%s] catopen(): Wrong file format [file=%s]", "catopen", path);
  errno = CatWrongFormat;
}

void ReadFailed(const char* path) {
  int err = errno;
  DBG_TRACE(DBG_LEVEL_ERROR, "[%s] read() failed, errcode=%d [file=%s]", "catopen", err, path);
  errno = err;
}

// Reads exactly size bytes: 1, 0 for fewer (end of file), -1 for an error.
int ReadAll(int fd, void* buf, size_t size) {
  size_t got = 0;
  while (got < size) {
    ssize_t r = read(fd, static_cast<char*>(buf) + got, size - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) return 0;
    got += static_cast<size_t>(r);
  }
  return 1;
}

// Header and index into next; false after the trace of the failure.
bool Load(int fd, const char* path, Catalog& next) {
  unsigned char header[CatHeaderSize];
  int r = ReadAll(fd, header, sizeof header);
  if (r < 0) {
    ReadFailed(path);
    return false;
  }
  struct stat st;
  if (r == 0 || static_cast<uint32_t>(Word(header)) != CatMagic || fstat(fd, &st) != 0) {
    WrongFormat(path);
    return false;
  }
  next.n = Word(header + 4);
  next.s = Word(header + 8);
  // The index must lie within the file, and every set needs a record.
  off_t indexEnd = static_cast<off_t>(CatHeaderSize) + static_cast<off_t>(CatRecordSize) * next.n;
  if (next.n < 0 || next.s < 0 || next.s > next.n || indexEnd > st.st_size) {
    WrongFormat(path);
    return false;
  }
  std::vector<unsigned char> index(CatRecordSize * static_cast<size_t>(next.n));
  r = ReadAll(fd, index.data(), index.size());
  if (r <= 0) {
    r < 0 ? ReadFailed(path) : WrongFormat(path);
    return false;
  }
  next.textBase = indexEnd;
  next.sets.assign(static_cast<size_t>(next.s) + CatExtraSets, SetRow{0, 0});
  next.msgs.assign(static_cast<size_t>(next.n) + CatExtraMessages, MsgRow{0, 0});
  int32_t maxSet = 0;
  for (int32_t i = 0; i < next.n; ++i) {
    const unsigned char* rec = index.data() + CatRecordSize * static_cast<size_t>(i);
    int32_t set = Word(rec);
    if (set > maxSet) {
      if (next.usedSets == static_cast<int>(next.sets.size())) {
        WrongFormat(path);  // more sets than the header announced
        return false;
      }
      next.sets[next.usedSets++] = SetRow{set, i};
      maxSet = set;
    }
    next.msgs[i] = MsgRow{Word(rec + 4), Word(rec + 8)};
  }
  return true;
}

// The records [first, end) of a set, false for an unknown set.
bool FindSet(int set, int32_t& first, int32_t& end) {
  for (int k = 0; k < cat.usedSets; ++k) {
    if (cat.sets[k].set == set) {
      first = cat.sets[k].first;
      end = k + 1 < cat.usedSets ? cat.sets[k + 1].first : cat.n;
      return true;
    }
  }
  return false;
}

}  // namespace

int catopen(const char* path, int /*flag*/) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT)
      DBG_TRACE(DBG_LEVEL_ERROR, "[%s] open() failed, errcode=%d [file=%s]", "catopen", errno,
                path);
    return -1;
  }
  Catalog next;
  if (!Load(fd, path, next)) {
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  if (cat.fd >= 0) catclose(cat.fd);
  next.fd = fd;
  cat = std::move(next);
  textValid = false;  // the buffer's text came from another file
  return fd;
}

const char* catgets(int cd, int set, int number, const char* dflt) {
  if (cd == -1 || cd != cat.fd || cat.msgs.empty()) return dflt;
  if (textValid && set == textSet && number == textNumber) return textBuf;

  int32_t first = 0, end = 0;
  int32_t found = -1;
  if (FindSet(set, first, end)) {
    for (int32_t i = first; i < end && found < 0; ++i)
      if (cat.msgs[i].number == number) found = i;
  }
  if (found < 0) {
    errno = CatNoMessage;
    return dflt;
  }
  textValid = false;
  // Read at the text's position without seeking: a forked process shares the
  // descriptor's offset, and its own lookups would move it between a seek and
  // the read, so that either process read another text.
  const off_t at = cat.textBase + static_cast<uint32_t>(cat.msgs[found].offset);
  ssize_t r;
  do {
    r = pread(cat.fd, textBuf, sizeof textBuf, at);
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    DBG_TRACE(DBG_LEVEL_ERROR, "[%s] catgets: read() failed, errcode=%d", "catgets", errno);
    return dflt;
  }
  textLen = static_cast<size_t>(r);
  CatUnescape();
  textValid = true;
  textSet = set;
  textNumber = number;
  return textBuf;
}

int catclose(int cd) {
  if (cd == -1 || cd != cat.fd) {  // never close a descriptor the reader does not own
    errno = EBADF;
    return -1;
  }
  cat = Catalog();
  return close(cd);
}

void CatUnescape() {
  size_t len = std::min(textLen, CatTextBufSize - 1);
  const char* nl = static_cast<const char*>(std::memchr(textBuf, '\n', len));
  if (nl) len = static_cast<size_t>(nl - textBuf) + 1;
  len = strnlen(textBuf, len);
  std::string out;
  for (size_t i = 0; i < len; ++i) {
    char c = textBuf[i];
    if (c == '\\') {
      if (++i == len) break;
      c = textBuf[i] == 'n' ? '\n' : textBuf[i] == 't' ? '\t' : textBuf[i];
    }
    out += c;
  }
  std::memcpy(textBuf, out.c_str(), out.size() + 1);
  textLen = out.size();
}

}  // namespace catread
