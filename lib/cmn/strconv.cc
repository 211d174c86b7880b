// UTF-16 <-> UTF-8 conversion into StrMsg buffers, the parse-start check
// and the heap helpers.
#include "strconv.h"

#include <bit>
#include <climits>
#include <cstring>

#include "safemem.h"
#include "str.h"

static const char SrcId[] = "$Header: /src/lib/cmn/strconv.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr uint16_t kMark = 0xFEFF;
constexpr uint16_t kCarryFirst = 0xEE80;
constexpr uint16_t kCarryLast = 0xEEFF;
constexpr uint16_t kHighFirst = 0xD800;
constexpr uint16_t kLowFirst = 0xDC00;
constexpr uint16_t kLowEnd = 0xE000;
constexpr int kHostBigEndian = std::endian::native == std::endian::big ? STRCONV_BIG_ENDIAN : 0;

bool isCarried(uint32_t c) { return c >= kCarryFirst && c <= kCarryLast; }
bool isHigh(uint32_t u) { return u >= kHighFirst && u < kLowFirst; }
bool isLow(uint32_t u) { return u >= kLowFirst && u < kLowEnd; }
bool isCont(unsigned char b) { return (b & 0xC0) == 0x80; }

// Output of a conversion. The terminator room (one or two NULs of the output
// unit) is always kept free, so that a cut output can still be ended and a
// counted one gets spare NULs behind it.
class Out {
 public:
  Out(StrMsg* msg, int unit, int terminators, int64_t estimate)
      : msg_(msg), tail_(unit * terminators) {
    if (msg_ == nullptr) return;
    if (msg_->buf == nullptr || (msg_->flags & STRMSG_OWNED) != 0) {
      const int64_t want = estimate + tail_ < StrMsgMaxSize() ? estimate + tail_ : StrMsgMaxSize();
      failed_ = StrMsgReserve(msg_, want, STRMSG_RESERVE_OWN | STRMSG_RESERVE_FRESH) < 0;
    }
    pos_ = msg_->buf;
    left_ = failed_ || pos_ == nullptr ? 0 : msg_->capacity - tail_;
    if (left_ < 0 || pos_ == nullptr) failed_ = true;
  }

  bool failed() const { return failed_; }
  int64_t size() const { return size_; }

  bool put(const unsigned char* bytes, int n) {
    if (failed_) return false;
    size_ += n;
    if (msg_ == nullptr) return true;
    if (left_ < n && !grow(n)) {
      size_ -= n;
      failed_ = true;
      return false;
    }
    memcpy(pos_, bytes, n);
    pos_ += n;
    left_ -= n;
    return true;
  }

  // Zero bytes in the kept room after the output; counted or not.
  void terminate(int bytes, bool counted) {
    if (counted) size_ += bytes;
    if (msg_ == nullptr || msg_->buf == nullptr) return;
    const int64_t room = msg_->capacity - (pos_ - msg_->buf);
    memset(pos_, 0, static_cast<size_t>(bytes < room ? bytes : room));
    if (counted) {
      pos_ += bytes;
      left_ = 0;
    }
  }

  // Spare NULs behind the output, not counted.
  void pad() { terminate(tail_, false); }

  void setLength() {
    if (msg_ != nullptr && msg_->buf != nullptr)
      msg_->length = pos_ > msg_->buf ? static_cast<int32_t>(pos_ - msg_->buf - 1) : 0;
  }

 private:
  bool grow(int n) {
    const int left = StrMsgGrowOut(msg_, &pos_, n + tail_);
    left_ = left - tail_;
    return left_ >= n;
  }

  StrMsg* msg_;
  int tail_;
  char* pos_ = nullptr;
  int64_t left_ = 0;
  int64_t size_ = 0;
  bool failed_ = false;
};

// Input limits shared by the two converters: counted input ends at the
// count; otherwise a NUL ends a string, an empty string ends a list, and a
// count (when given) only bounds the input.
struct Walk {
  int options;
  int count;
  int64_t index = 0;
  bool atStringStart = true;
  bool ended = false;   // the input's own end was reached
  int nulsPending = 0;  // terminators still owed for a cut input

  bool counted() const { return (options & STRCONV_COUNTED) != 0; }
  bool available(int64_t i) const { return !(counted() || count > 0) || i < count; }

  // Accounts for a NUL just converted; true when it ends the input.
  bool nul() {
    if (counted()) return false;
    if ((options & STRCONV_LIST) == 0 || atStringStart) {
      ended = true;
      return true;
    }
    atStringStart = true;
    return false;
  }

  void finish() {
    if (counted() || ended) return;
    const bool list = (options & STRCONV_LIST) != 0;
    nulsPending = list ? (atStringStart ? 1 : 2) : 1;
  }
};

void putUnit(Out& out, uint32_t u, bool big) {
  const unsigned char b[2] = {static_cast<unsigned char>(big ? u >> 8 : u & 0xFF),
                              static_cast<unsigned char>(big ? u & 0xFF : u >> 8)};
  out.put(b, 2);
}

void putUtf8(Out& out, uint32_t c) {
  unsigned char b[4];
  int n;
  if (c < 0x80) {
    b[0] = static_cast<unsigned char>(c);
    n = 1;
  } else if (c < 0x800) {
    b[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
    b[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    n = 2;
  } else if (c < 0x10000) {
    b[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
    b[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    b[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    n = 3;
  } else {
    b[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
    b[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
    b[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    b[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    n = 4;
  }
  out.put(b, n);
}

// Decodes one well-formed UTF-8 character at in[i]; 0 when it must be
// carried byte by byte instead.
int decodeUtf8(const unsigned char* in, int64_t i, const Walk& w, uint32_t& c) {
  const unsigned char b = in[i];
  int n;
  uint32_t min;
  uint32_t max = 0x10FFFF;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
    c = b & 0x1F;
    min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    c = b & 0x0F;
    min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF7) {
    n = 4;
    c = b & 0x07;
    min = 0x10000;
  } else {
    return 0;
  }
  for (int k = 1; k < n; ++k) {
    if (!w.available(i + k) || !isCont(in[i + k])) return 0;
    c = (c << 6) | (in[i + k] & 0x3F);
  }
  if (c < min || c > max || (c >= kHighFirst && c < kLowEnd) || isCarried(c)) return 0;
  return n;
}

// Units kept free behind the output: a list ends with two NULs, and counted
// output gets two spare NULs after it.
int terminatorsOf(int options) { return (options & (STRCONV_LIST | STRCONV_COUNTED)) != 0 ? 2 : 1; }

int64_t estimateOf(int count, int perUnit) { return count > 0 ? int64_t{count} * perUnit : 0; }

int finishConversion(Out& out, Walk& w, int unit) {
  w.finish();
  if (w.nulsPending > 0) out.terminate(w.nulsPending * unit, true);
  if (out.failed()) {
    out.terminate(2 * unit, false);
    out.setLength();
    return -1;
  }
  out.pad();
  out.setLength();
  return static_cast<int>(out.size());
}

// A conversion's own output message; a secret one (STRCONV_SECRET) wipes
// the blocks it leaves behind as it grows.
void initWork(StrMsg* msg, int options) {
  StrMsgInit(msg);
  if ((options & STRCONV_SECRET) != 0) msg->flags |= STRMSG_SECRET;
}

}  // namespace

int StrBomType(const void* text) {
  if (text == nullptr) return STR_BOM_NONE;
  const auto* b = static_cast<const unsigned char*>(text);
  if (b[0] == 0xFF && b[1] == 0xFE) return STR_BOM_LE;
  if (b[0] == 0xFE && b[1] == 0xFF) return STR_BOM_BE;
  return STR_BOM_NONE;
}

int StrBomTypeOf(const void* text) {
  if (text == nullptr) return STR_BOM_NONE;
  uint16_t unit;
  memcpy(&unit, text, sizeof unit);
  return StrBomTypeW(&unit);
}

int StrBomTypeW(const uint16_t* text) {
  if (text == nullptr) return STR_BOM_NONE;
  if (*text == 0xFEFF) return STR_BOM_LE;
  if (*text == 0xFFFE) return STR_BOM_BE;
  return STR_BOM_NONE;
}

int StrConvUTF16ToUTF8(const void* input, StrMsg* out, int count, int options) {
  const auto* in = static_cast<const unsigned char*>(input);
  const bool big = (options & STRCONV_BIG_ENDIAN) != 0;
  const bool measure = (options & STRCONV_MEASURE) != 0 || out == nullptr;
  Walk w{options, count};
  Out o(measure ? nullptr : out, 1, terminatorsOf(options), estimateOf(count, 3));
  auto unitAt = [&](int64_t i) -> uint32_t {
    const unsigned char* p = in + 2 * i;
    return big ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]);
  };
  if ((options & STRCONV_NO_MARK) == 0 && w.available(0) && unitAt(0) == kMark) w.index = 1;
  while (!o.failed() && w.available(w.index)) {
    const uint32_t u = unitAt(w.index++);
    if (u == 0) {
      const unsigned char nul = 0;
      o.put(&nul, 1);
      if (w.nul()) break;
      continue;
    }
    w.atStringStart = false;
    if (isCarried(u)) {
      const auto b = static_cast<unsigned char>(u - STRCONV_CARRY_BASE);
      o.put(&b, 1);
    } else if (isHigh(u) && w.available(w.index) && isLow(unitAt(w.index))) {
      putUtf8(o, 0x10000 + ((u - kHighFirst) << 10) + (unitAt(w.index++) - kLowFirst));
    } else {
      putUtf8(o, u);
    }
  }
  return finishConversion(o, w, 1);
}

int StrConvUTF8ToUTF16(const char* input, StrMsg* out, int count, int options) {
  const auto* in = reinterpret_cast<const unsigned char*>(input);
  const bool big = (options & STRCONV_BIG_ENDIAN) != 0;
  const bool measure = (options & STRCONV_MEASURE) != 0 || out == nullptr;
  Walk w{options, count};
  Out o(measure ? nullptr : out, 2, terminatorsOf(options), estimateOf(count, 2) + 2);
  if ((options & STRCONV_NO_MARK) == 0 && w.available(2) && in[0] == 0xEF && in[1] == 0xBB &&
      in[2] == 0xBF)
    w.index = 3;
  if ((options & STRCONV_WRITE_MARK) != 0) putUnit(o, kMark, big);
  while (!o.failed() && w.available(w.index)) {
    const unsigned char b = in[w.index];
    if (b == 0) {
      ++w.index;
      putUnit(o, 0, big);
      if (w.nul()) break;
      continue;
    }
    w.atStringStart = false;
    uint32_t c = b;
    const int n = b < 0x80 ? 1 : decodeUtf8(in, w.index, w, c);
    if (n == 0) {
      putUnit(o, STRCONV_CARRY_BASE + b, big);
      ++w.index;
    } else if (c >= 0x10000) {
      putUnit(o, kHighFirst + ((c - 0x10000) >> 10), big);
      putUnit(o, kLowFirst + ((c - 0x10000) & 0x3FF), big);
      w.index += n;
    } else {
      putUnit(o, c, big);
      w.index += n;
    }
  }
  return finishConversion(o, w, 2);
}

int StrMsgGrowOut(StrMsg* msg, char** pos, int extra) {
  if ((msg->flags & STRMSG_OWNED) == 0 || msg->buf == nullptr) return 0;
  const int64_t offset = *pos - msg->buf;
  StrMsgReserve(msg, int64_t{msg->capacity} + extra, STRMSG_RESERVE_KEEP);
  *pos = msg->buf + offset;
  return static_cast<int>(msg->capacity - offset);
}

int StrMsgTextSize(const char* text) {
  const int bytes = StrMsgLen(text);
  const int type = bytes >= 2 ? StrBomType(text) : STR_BOM_NONE;
  if (type == STR_BOM_NONE) return bytes;
  const auto* in = reinterpret_cast<const unsigned char*>(text);
  // Only a text that starts as a UTF-16 message, its code's first unit a
  // digit or '-', is read past its byte form (which ends with the mark's
  // field: the unit is within it); any other ends where its bytes end, so a
  // byte text that merely starts with a mark is never read beyond them.
  const unsigned first = type == STR_BOM_BE ? (in[2] << 8) | in[3] : in[2] | (in[3] << 8);
  if (first != '-' && (first < '0' || first > '9')) return bytes;
  // After the mark: a NUL unit ends a string, one at a string's start the list.
  int64_t unit = 1;
  for (bool atStringStart = true;; ++unit) {
    const unsigned char* p = in + 2 * unit;
    if (p[0] != 0 || p[1] != 0) {
      atStringStart = false;
    } else if (atStringStart) {
      break;
    } else {
      atStringStart = true;
    }
  }
  return static_cast<int>(2 * (unit + 1));
}

int StrMsgConvertInput(StrMsg* msg) {
  const char* text = StrMsgGetText(msg);
  // The size of the buffer bounds the walk, so a text that lacks its ending
  // empty string cannot lead the conversion past it. A borrowed text of
  // unknown size is read to the end that its mark gives it.
  int size = msg->text != nullptr ? ((msg->flags & STRMSG_TEXT_OWNED) != 0 ? msg->textCapacity : 0)
                                  : msg->capacity;
  if (size <= 0) size = StrMsgTextSize(text);
  const int type = size >= 2 ? StrBomType(text) : STR_BOM_NONE;
  if (type == STR_BOM_NONE) return 0;
  StrMsg fresh;
  StrMsgInit(&fresh);
  const int rc = StrConvUTF16ToUTF8(text, &fresh, size / 2,
                                    STRCONV_LIST | (type == STR_BOM_BE ? STRCONV_BIG_ENDIAN : 0));
  if (rc < 0) {
    StrMsgFreeBuffers(&fresh);
    return -1;
  }
  StrMsgTakeBuffer(msg, &fresh);
  return 1;
}

void StrMsgTakeBuffer(StrMsg* msg, StrMsg* other) {
  if ((other->flags & STRMSG_OWNED) == 0 || other->buf == nullptr) return;
  msg->cursor = nullptr;
  if (msg->text == nullptr && (msg->flags & STRMSG_OWNED) != 0) {
    StrMsgReleaseBuf(msg, 0);
    msg->buf = other->buf;
    msg->capacity = other->capacity;
    msg->length = other->length;
  } else {
    StrMsgReleaseText(msg);
    msg->text = other->buf;
    msg->textCapacity = other->capacity;
    msg->flags |= STRMSG_TEXT_OWNED;
  }
  other->buf = nullptr;
  other->capacity = 0;
  other->length = 0;
}

int StrConvBufferToUTF8(char** buffer, int* length, int options) {
  if (buffer == nullptr || *buffer == nullptr || length == nullptr || *length < 2) return 0;
  const int type = StrBomType(*buffer);
  if (type == STR_BOM_NONE) return 0;
  StrMsg work;
  initWork(&work, options);
  const int rc = StrConvUTF16ToUTF8(
      *buffer, &work, *length / 2, STRCONV_COUNTED | (type == STR_BOM_BE ? STRCONV_BIG_ENDIAN : 0));
  if (rc < 0) {
    StrMsgFreeBuffers(&work);
    return -1;
  }
  const bool secret = (options & STRCONV_SECRET) != 0;
  SafeBlock converted{nullptr, static_cast<unsigned long>(work.capacity), secret};
  converted.data = StrMsgDetachBuf(&work);
  // The converter leaves two NULs behind the counted output; a shrunken
  // buffer keeps them, so the text stays terminated. A failed shrink keeps
  // the whole buffer.
  constexpr int kSpareNuls = 2;
  if ((options & STRCONV_SHRINK) != 0) SAFE_BLOCK_RESIZE(&converted, rc + kSpareNuls);
  SafeBlock input{*buffer, static_cast<unsigned long>(*length), secret};
  SAFE_BLOCK_FREE(&input);
  *buffer = converted.data;
  *length = rc;
  return 1;
}

int StrConvW2SBuf(char* out, const uint16_t* text, int n) {
  StrMsg msg;
  StrMsgInit(&msg);
  StrMsgAttachBuf(&msg, out, n + 1, 0, 0);
  static const uint16_t empty = 0;
  return StrConvUTF16ToUTF8(text != nullptr ? text : &empty, &msg, 0,
                            STRCONV_NO_MARK | kHostBigEndian);
}

int StrConvS2WBuf(uint16_t* out, const char* text, int n) {
  StrMsg msg;
  StrMsgInit(&msg);
  StrMsgAttachBuf(&msg, reinterpret_cast<char*>(out), 2 * (n + 1), 0, 0);
  return StrConvUTF8ToUTF16(text != nullptr ? text : "", &msg, 0, STRCONV_NO_MARK | kHostBigEndian);
}

int StrLenW2S(const uint16_t* text) {
  static const uint16_t empty = 0;
  return StrConvUTF16ToUTF8(text != nullptr ? text : &empty, nullptr, 0,
                            STRCONV_NO_MARK | kHostBigEndian) -
         1;
}

int StrLenS2W(const char* text) {
  return StrConvUTF8ToUTF16(text != nullptr ? text : "", nullptr, 0,
                            STRCONV_NO_MARK | kHostBigEndian) /
             2 -
         1;
}

char* DynConvW2S(const uint16_t* text, int options) {
  static const uint16_t empty = 0;
  StrMsg msg;
  initWork(&msg, options);
  if (StrConvUTF16ToUTF8(text != nullptr ? text : &empty, &msg, 0,
                         STRCONV_NO_MARK | kHostBigEndian) < 0) {
    StrMsgFreeBuffers(&msg);
    return nullptr;
  }
  return StrMsgDetachBuf(&msg);
}

uint16_t* DynConvS2W(const char* text, int options) {
  StrMsg msg;
  initWork(&msg, options);
  // The output is sized from the input (a unit at most per byte), so it
  // need not grow, nor a secret's be copied, as the text converts; the
  // count with the NUL bounds nothing the NUL does not.
  const size_t length = StrLen(text);
  const int count = length < static_cast<size_t>(INT_MAX) ? static_cast<int>(length) + 1 : 0;
  if (StrConvUTF8ToUTF16(text != nullptr ? text : "", &msg, count,
                         STRCONV_NO_MARK | kHostBigEndian) < 0) {
    StrMsgFreeBuffers(&msg);
    return nullptr;
  }
  return reinterpret_cast<uint16_t*>(StrMsgDetachBuf(&msg));
}

char* DynConvW2SNonEmpty(const uint16_t* text) {
  return (text == nullptr || *text == 0) ? nullptr : DynConvW2S(text);
}

uint16_t* DynConvS2WNonEmpty(const char* text) {
  return (text == nullptr || *text == '\0') ? nullptr : DynConvS2W(text);
}
