// StrMsg objects, size settings, the size policy and buffer ownership.
#include "strmsg.h"

#include <climits>
#include <cstring>
#include <initializer_list>

#include "env.h"
#include "safemem.h"
#include "str.h"

static const char SrcId[] = "$Header: /src/lib/cmn/strmsg.cc /main/1 2026/12/12 vorn $";

// The static flag makes StrMsgDestroy return before it frees anything here, yet StrMsgFreeBuffers
// still releases what this message owns.
StrMsg StrGlobalMsg = {STRMSG_STATIC, 0, nullptr, 0, 0, nullptr, nullptr, 0};
const char StrEmptySentinel[1] = "";

namespace {

// Steps of the size policy above the block size.
constexpr int kStep1 = 16256;
// Equal to the limit of a limited message, so with the default block size its largest permitted
// request, 102399 bytes, still rounds to this step and not to 204800.
constexpr int kStep2 = STRMSG_LIMIT;
constexpr int kStep3 = 204800;
constexpr int kLargeStep = 65536;
constexpr int kSmallBlockMax = 1024;  // up to this, sizes are plain block multiples

// Accepted ranges of the environment settings.
struct SizeSetting {
  const char* name;
  int* value;
  int fallback;
  int lo;
  int hi;
};

int g_maxSize = STRMSG_DEFAULT_MAX;
int g_blockSize = STRMSG_DEFAULT_BLOCK;
int g_oversize = STRMSG_DEFAULT_OVERSIZE;

// The parse cursor reads the parse buffer, else the build buffer; when that
// buffer goes away the cursor goes with it.
void forgetCursorIn(StrMsg* msg, const char* buffer) {
  // Compares with the text that parsing reads now, so it must run before the slot is cleared.
  // While a separate parse buffer exists, losing the build buffer leaves the cursor alone.
  if (buffer != nullptr && StrMsgGetText(msg) == buffer) msg->cursor = nullptr;
}

// The bytes to wipe of an owned buffer that is freed or moved: all of them
// in a secret message, else none.
unsigned long secretBytes(const StrMsg* msg, int32_t capacity) {
  return (msg->flags & STRMSG_SECRET) != 0 ? static_cast<unsigned long>(capacity) : 0;
}

// Drops the parse buffer (freed when owned); the flags stay as they are.
void dropText(StrMsg* msg) {
  // Because the flags stay, a caller that goes on to put a borrowed text in this slot has to clear
  // STRMSG_TEXT_OWNED itself, as StrMsgReleaseText does.
  if (msg->text == nullptr) return;
  forgetCursorIn(msg, msg->text);
  if ((msg->flags & STRMSG_TEXT_OWNED) != 0)
    SAFE_FREE_WIPE(msg->text, secretBytes(msg, msg->textCapacity));
  msg->text = nullptr;
  msg->textCapacity = 0;
}

// Frees an owned build buffer but only forgets a borrowed one. STRMSG_OWNED stays as it was, so a
// later StrMsgReserve on an owned slot finds capacity 0 and allocates anew.
void emptyBuild(StrMsg* msg) {
  forgetCursorIn(msg, msg->buf);
  if ((msg->flags & STRMSG_OWNED) != 0) SAFE_FREE_WIPE(msg->buf, secretBytes(msg, msg->capacity));
  msg->buf = nullptr;
  msg->capacity = 0;
  msg->length = 0;
}

}  // namespace

StrMsg* StrGetGlobalMsg(void) { return &StrGlobalMsg; }

void StrMsgInit(StrMsg* msg) { *msg = StrMsg{}; }

StrMsg* StrMsgCreate(void) {
  auto* msg = static_cast<StrMsg*>(SAFE_MALLOC(sizeof(StrMsg)));
  if (msg == nullptr) return nullptr;
  StrMsgInit(msg);
  msg->flags = STRMSG_HEAP;
  return msg;
}

// Tests the ownership flags first, since emptyBuild and dropText would also forget a borrowed
// buffer, which has to stay in place here. The flags survive, so the message can be used again.
void StrMsgFreeBuffers(StrMsg* msg) {
  if ((msg->flags & STRMSG_OWNED) != 0) emptyBuild(msg);
  if ((msg->flags & STRMSG_TEXT_OWNED) != 0) dropText(msg);
}

void StrMsgDestroy(StrMsg** msg) {
  if (msg == nullptr || *msg == nullptr || ((*msg)->flags & STRMSG_STATIC) != 0) return;
  StrMsgFreeBuffers(*msg);
  // A record of the caller's only loses its owned buffers; its memory and the caller's pointer
  // stay valid.
  if (((*msg)->flags & STRMSG_HEAP) != 0) {
    SAFE_FREE(*msg);
    *msg = nullptr;
  }
}

void StrMsgInitEnv(void) {
  const SizeSetting settings[] = {
      {"ZX3_DYNBUFMAX", &g_maxSize, STRMSG_DEFAULT_MAX, STRMSG_LIMIT, 0xFFFFFFF},
      {"ZX3_DYNBUFOPT", &g_blockSize, STRMSG_DEFAULT_BLOCK, 1, 0xFFFFFF},
      {"ZX3_DYNBUFOVERSIZE", &g_oversize, STRMSG_DEFAULT_OVERSIZE, 1, 16},
  };
  for (const SizeSetting& s : settings) {
    // Starts as the fallback, so a read that stores nothing yields the default. An out-of-range
    // value also gives the default, not the nearest bound: a largest size of 50000 becomes
    // 0xFFFFFF.
    int value = s.fallback;
    EnvReadInt(s.name, &value);
    *s.value = (value >= s.lo && value <= s.hi) ? value : s.fallback;
  }
}

int StrMsgMaxSize(void) { return g_maxSize; }
int StrMsgBlockSize(void) { return g_blockSize; }
int StrMsgOversize(void) { return g_oversize; }

int StrMsgRoundSize(int64_t size) {
  if (size < 0) return -1;
  if (g_blockSize <= kSmallBlockMax) {
    if (size > g_maxSize) return -1;
    // Size 0 still gets one block. With a block of 1000, 1001 bytes give two blocks, 2000.
    const int64_t blocks = size == 0 ? 1 : (size + g_blockSize - 1) / g_blockSize;
    return static_cast<int>(blocks * g_blockSize);
  }
  // With a larger block size the sizes go in coarse steps: one block, the three fixed steps, then
  // multiples of 65536. The fixed steps are taken before the largest size is looked at.
  if (size <= g_blockSize) return g_blockSize;
  for (int step : {kStep1, kStep2, kStep3}) {
    if (size <= step) return step;
  }
  if (size > g_maxSize) return -1;
  // 204801 becomes 4 * 65536 = 262144. Near the top the multiple can pass the largest size and is
  // cut: 16760000 rounds to 16777216, one above the default maximum, and yields 16777215.
  const int64_t rounded = (size + kLargeStep - 1) / kLargeStep * kLargeStep;
  return static_cast<int>(rounded > g_maxSize ? g_maxSize : rounded);
}

char* StrGetBuf(void) { return StrMsgGetBuf(&StrGlobalMsg); }
char* StrMsgGetBuf(StrMsg* msg) { return msg->buf; }
char* StrGetText(void) { return StrMsgGetText(&StrGlobalMsg); }
char* StrMsgGetText(StrMsg* msg) { return msg->text != nullptr ? msg->text : msg->buf; }
void StrSetLimited(int on) { StrMsgSetLimited(&StrGlobalMsg, on); }

void StrMsgSetLimited(StrMsg* msg, int on) {
  if (on != 0)
    msg->flags |= STRMSG_LIMITED;
  else
    msg->flags &= ~STRMSG_LIMITED;
}

int StrMsgReserve(StrMsg* msg, int64_t size, int mode) {
  const bool receive = (mode & STRMSG_RESERVE_RECEIVE) != 0;
  const bool toText = receive && (msg->flags & STRMSG_RECV_TO_TEXT) != 0;
  if (receive) {
    // Divides before multiplying, so the product cannot overflow int64_t. It returns before any
    // flag or buffer has changed.
    if (size > INT64_MAX / g_oversize) return -1;
    size *= g_oversize;
  } else if ((msg->flags & STRMSG_LIMITED) != 0 && size >= STRMSG_LIMIT) {
    return -1;
  }
  if (toText) {
    // A borrowed parse buffer is forgotten, not freed, and the slot counts as owned from here on,
    // even if the allocation below fails.
    if ((msg->flags & STRMSG_TEXT_OWNED) == 0) {
      forgetCursorIn(msg, msg->text);
      msg->text = nullptr;
      msg->textCapacity = 0;
      msg->flags |= STRMSG_TEXT_OWNED;
    }
  } else if (receive) {
    // The parse buffer has to go, because StrMsgGetText prefers it and a parse would miss the text
    // received into the build buffer.
    mode |= STRMSG_RESERVE_OWN;
    StrMsgReleaseText(msg);
  }
  if ((mode & STRMSG_RESERVE_OWN) != 0 && (msg->flags & STRMSG_OWNED) == 0) {
    // Runs while STRMSG_OWNED is still clear, so the lender's buffer is only forgotten. Setting
    // the flag first would free it.
    emptyBuild(msg);
    msg->flags |= STRMSG_OWNED;
  }

  // References to the chosen pointer and capacity let the rest of the function serve both buffers.
  char*& slot = toText ? msg->text : msg->buf;
  int32_t& cap = toText ? msg->textCapacity : msg->capacity;
  const bool owned = (msg->flags & (toText ? STRMSG_TEXT_OWNED : STRMSG_OWNED)) != 0;
  // Strictly more room is needed: a borrowed buffer of 100 bytes accepts 99 and refuses 100.
  if (!owned) return size < cap ? cap : -1;

  int s = StrMsgRoundSize(size);
  if (s < 0) return -1;
  if (cap == s) return cap;
  char* fresh;
  if ((mode & STRMSG_RESERVE_KEEP) != 0 ||
      (mode & (STRMSG_RESERVE_RECEIVE | STRMSG_RESERVE_FRESH)) == 0) {
    if (cap >= s) return cap;
    // A secret message's buffer grows geometrically (within the largest
    // size), since every move copies and wipes it.
    SafeBlock block{slot, static_cast<unsigned long>(cap), (msg->flags & STRMSG_SECRET) != 0};
    if (SAFE_BLOCK_RESERVE(&block, static_cast<unsigned long>(s),
                           static_cast<unsigned long>(g_maxSize)) != 0)
      return -1;
    // The content may have moved, so a cursor into the old block is dropped. The comparison needs
    // the old pointer, hence before slot is set.
    forgetCursorIn(msg, slot);
    fresh = block.data;
    s = static_cast<int>(block.capacity);
  } else {
    // A fresh build block is reused up to 102400 bytes; a bigger one is exchanged for the policy
    // size. A receive skips this and gets exactly the policy size, even when that shrinks the
    // buffer.
    if (!receive && cap >= s && cap <= STRMSG_LIMIT) return cap;
    forgetCursorIn(msg, slot);
    // Freed and cleared before the allocation, so a failure leaves an empty slot with capacity 0,
    // not a dangling pointer.
    SAFE_FREE_WIPE(slot, secretBytes(msg, cap));
    slot = nullptr;
    cap = 0;
    fresh = static_cast<char*>(SAFE_MALLOC(s));
    if (fresh == nullptr) return -1;
  }
  slot = fresh;
  cap = s;
  return s;
}

void StrReleaseBuf(int size) { StrMsgReleaseBuf(&StrGlobalMsg, size); }

void StrMsgReleaseBuf(StrMsg* msg, int size) {
  // With a capacity of 2016, size 100 rounds to 2016 and keeps the buffer; with 16256 it is freed.
  // A refused size rounds to -1 and frees too. A borrowed buffer is forgotten whatever the size.
  if ((msg->flags & STRMSG_OWNED) != 0 && size != 0 && StrMsgRoundSize(size) >= msg->capacity)
    return;
  emptyBuild(msg);
}

void StrReleaseText(void) { StrMsgReleaseText(&StrGlobalMsg); }

void StrMsgReleaseText(StrMsg* msg) {
  if (msg->text == nullptr) return;
  dropText(msg);
  msg->flags &= ~STRMSG_TEXT_OWNED;
}

char* StrMsgDetachBuf(StrMsg* msg) {
  // STRMSG_OWNED stays set after the hand-over, so the next reserve allocates a new build buffer.
  if ((msg->flags & STRMSG_OWNED) == 0) return nullptr;
  char* buffer = msg->buf;
  forgetCursorIn(msg, buffer);
  msg->buf = nullptr;
  msg->capacity = 0;
  msg->length = 0;
  return buffer;
}

char* StrMsgDetach(StrMsg* msg) {
  if (msg->text == nullptr) return StrMsgDetachBuf(msg);
  if ((msg->flags & STRMSG_TEXT_OWNED) == 0) return nullptr;
  char* text = msg->text;
  forgetCursorIn(msg, text);
  msg->text = nullptr;
  msg->textCapacity = 0;
  msg->flags &= ~STRMSG_TEXT_OWNED;
  return text;
}

int StrMsgAttachBuf(StrMsg* msg, char* text, int capacity, int length, int mode) {
  // Attaching the buffer already in place must not free it first.
  if (text != msg->buf) emptyBuild(msg);
  msg->buf = text;
  msg->capacity = capacity;
  // Comes after emptyBuild, which reads the old STRMSG_OWNED to decide whether to free the old
  // buffer.
  msg->flags &= ~(STRMSG_OWNED | STRMSG_LIMITED);
  if ((mode & STRMSG_ATTACH_OWNED) != 0) msg->flags |= STRMSG_OWNED;
  if ((mode & STRMSG_ATTACH_LIMITED) != 0) msg->flags |= STRMSG_LIMITED;
  msg->length = (mode & STRMSG_ATTACH_TEXTLEN) == 0 ? length
                : text != nullptr                   ? StrMsgLen(text) - 1
                                                    : 0;
  return msg->length;
}

int StrSetText(char* text, int capacity) { return StrMsgSetText(&StrGlobalMsg, text, capacity); }

int StrMsgSetText(StrMsg* msg, char* text, int capacity) {
  if (text == nullptr) return -1;
  // The code is the whole first field, within int (atoi wrapped 4294967302
  // to 6 and took "6x").
  int code = 0;
  // Checked before attaching, so a refused text leaves the message as it was.
  if (StrToIntInRange(text, INT_MIN, INT_MAX, &code) != 1) return -1;
  StrMsgAttachBuf(msg, text, capacity, 0, STRMSG_ATTACH_TEXTLEN);
  return code;
}

char* StrMsgCopy(char* dest, const char* text, int size) {
  const int n = StrMsgLen(text);
  if (n == 0 || n > size) return nullptr;
  memcpy(dest, text, static_cast<size_t>(n));
  return dest;
}

int StrMsgCopyIn(const char* text, int size, StrMsg* msg) {
  // The message's own buffer is refused as a source, since the reserve below may free it before
  // the copy.
  if (text == nullptr || text == msg->buf) return -1;
  if (size == 0) size = StrMsgLen(text);
  if (size <= 0) return -1;
  // Two spare NULs behind the copy keep a parse inside the buffer even
  // when the bytes given do not end the text.
  if (StrMsgReserve(msg, int64_t{size} + 2, STRMSG_RESERVE_OWN | STRMSG_RESERVE_FRESH) < 0)
    return -1;
  memcpy(msg->buf, text, size);
  msg->buf[size] = '\0';
  msg->buf[size + 1] = '\0';
  // Index of the last byte given; the two spare NULs are not counted.
  msg->length = size - 1;
  return 0;
}

int StrUseBuf(char* text) { return StrMsgUseBuf(&StrGlobalMsg, text); }

int StrMsgUseBuf(StrMsg* msg, char* text) {
  char* source = text != nullptr ? text : msg->text;
  // Attached with capacity 0, the text is a read-only view: a borrowed buffer needs size <
  // capacity, so StrMsgReserve refuses to add to it.
  if (source != nullptr && source != msg->buf)
    return StrMsgAttachBuf(msg, source, 0, 0, STRMSG_ATTACH_TEXTLEN);
  msg->length = msg->buf != nullptr ? StrMsgLen(msg->buf) - 1 : 0;
  return msg->length;
}

void StrBuildToText(void) { StrMsgBuildToText(&StrGlobalMsg); }

void StrMsgBuildToText(StrMsg* msg) {
  // An existing parse buffer is not replaced, and a borrowed build buffer is not promoted to an
  // owned one.
  if (msg->text != nullptr || (msg->flags & STRMSG_OWNED) == 0 || msg->buf == nullptr) return;
  msg->text = msg->buf;
  msg->textCapacity = msg->capacity;
  msg->flags |= STRMSG_TEXT_OWNED;
  msg->buf = nullptr;
  msg->capacity = 0;
  msg->length = 0;
}

int StrMsgLen(const char* text) {
  if (text == nullptr) return 0;
  int64_t total = 0;
  const char* field = text;
  for (;;) {
    const size_t n = strlen(field);
    // The 2 covers the field's NUL and the byte behind it, which is the next field's blank or the
    // final NUL. For code 205 with "a" and "" that is 5 + 3 + 2 = 10. The text must end in two
    // NULs, or the walk runs on.
    total += static_cast<int64_t>(n) + 2;
    const char* after = field + n + 1;
    if (*after == '\0') break;
    field = after + 1;
  }
  return static_cast<int>(total);
}
