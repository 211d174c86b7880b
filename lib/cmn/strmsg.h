// StrMsg: the message text of every request, answer and session message,
// with the object that builds and parses it.
//
// Text form: the code in decimal, NUL; per further field one blank, the
// field's bytes, NUL; one more NUL at the end. Code 205 with the fields "a"
// and "" is the ten bytes 32 30 35 00 20 61 00 20 00 00.
#pragma once

#include <cstdarg>
#include <cstdint>

// Flags of a StrMsg.
constexpr uint32_t STRMSG_OWNED = 0x01;         // build buffer allocated and freed by the object
constexpr uint32_t STRMSG_LIMITED = 0x02;       // build buffer may not reach STRMSG_LIMIT bytes
constexpr uint32_t STRMSG_TEXT_OWNED = 0x10;    // parse buffer allocated and freed by the object
constexpr uint32_t STRMSG_RECV_TO_TEXT = 0x20;  // received texts go into the parse buffer
constexpr uint32_t STRMSG_STATIC = 0x40;        // never destroyed (StrGlobalMsg)
constexpr uint32_t STRMSG_HEAP = 0x80;          // made by StrMsgCreate
// The message holds a secret: every owned buffer it frees, or moves as it
// grows, is wiped first (a buffer handed out by a detach is the caller's).
constexpr uint32_t STRMSG_SECRET = 0x100;

// Mode bits of StrMsgReserve.
constexpr int STRMSG_RESERVE_RECEIVE = 1;  // the buffer a received text goes into
constexpr int STRMSG_RESERVE_FRESH = 2;    // a new block; content need not survive
constexpr int STRMSG_RESERVE_KEEP = 4;     // grow preserving the content
constexpr int STRMSG_RESERVE_OWN = 8;      // make the build buffer owned

// Mode bits of StrMsgAttachBuf.
constexpr int STRMSG_ATTACH_OWNED = 1;
constexpr int STRMSG_ATTACH_LIMITED = 2;
constexpr int STRMSG_ATTACH_TEXTLEN = 4;  // length from the text itself

// Size policy.
constexpr int STRMSG_LIMIT = 102400;          // size-limited messages stay below this
constexpr int STRMSG_DEFAULT_MAX = 0xFFFFFF;  // "ZX3_DYNBUFMAX" default
constexpr int STRMSG_DEFAULT_BLOCK = 2016;    // "ZX3_DYNBUFOPT" default
constexpr int STRMSG_DEFAULT_OVERSIZE = 1;    // "ZX3_DYNBUFOVERSIZE" default

// NUL bytes that end any bytes as a text, byte or UTF-16: two NUL units even
// behind an odd number of bytes. Received texts are handed on with them.
constexpr int STRMSG_END_NULS = 5;

struct StrMsg {
  uint32_t flags;
  int32_t capacity;      // size of the build buffer
  char* buf;             // build buffer (or a text adopted for parsing)
  int32_t length;        // index of the final NUL; 0 before the first field
  int32_t mark;          // saved length for rollback
  char* cursor;          // byte after the NUL of the last field read; NULL when not parsing
  char* text;            // parse buffer; NULL: parsing reads the build buffer
  int32_t textCapacity;  // size of the parse buffer when owned, else 0
};

// The process-wide default message of the default-instance operations.
extern StrMsg StrGlobalMsg;

// The library's shared empty string; its address is a sentinel, compare it,
// never its contents.
extern const char StrEmptySentinel[1];

// Every StrXxx operation without a message works on StrGlobalMsg as its
// StrMsgXxx twin does on the message given.

// Objects and settings.
StrMsg* StrGetGlobalMsg(void);
void StrMsgInit(StrMsg* msg);  // empty, owning nothing (a record of the caller's)
StrMsg* StrMsgCreate(void);    // a heap message for StrMsgDestroy; NULL without memory
// Frees the buffers the message owns; a borrowed one stays in place, the
// lender's.
void StrMsgFreeBuffers(StrMsg* msg);
// Frees the owned buffers, then a message of StrMsgCreate itself (*msg
// becomes NULL); StrGlobalMsg and other static messages are left alone.
void StrMsgDestroy(StrMsg** msg);
void StrMsgInitEnv(void);   // reads the three size settings again
int StrMsgMaxSize(void);    // largest buffer ("ZX3_DYNBUFMAX")
int StrMsgBlockSize(void);  // block size ("ZX3_DYNBUFOPT")
int StrMsgOversize(void);   // receive factor ("ZX3_DYNBUFOVERSIZE")
// The buffer size the policy gives for size bytes, or -1 above the largest.
int StrMsgRoundSize(int64_t size);
char* StrGetBuf(void);
char* StrMsgGetBuf(StrMsg* msg);  // the build buffer, still the message's
char* StrGetText(void);
char* StrMsgGetText(StrMsg* msg);  // the parse buffer, else the build buffer
void StrSetLimited(int on);
void StrMsgSetLimited(StrMsg* msg, int on);

// Buffer ownership. A message owns a buffer it allocated (or was given with
// STRMSG_ATTACH_OWNED) and frees it; a borrowed buffer stays the lender's.
//
// Room for size bytes: the buffer's capacity, or -1 when the size is refused
// or memory is short. Default mode: the build buffer grows keeping its content; FRESH: a
// new block whose content is lost; KEEP: grows keeping it in any mode; OWN:
// a borrowed build buffer is first given up for an owned one; RECEIVE:
// size times the receive factor in the buffer a received text goes into
// (the parse buffer with STRMSG_RECV_TO_TEXT, else the owned build buffer),
// the size limit of STRMSG_LIMITED not applying. A borrowed buffer is never
// grown: -1 unless it already holds size bytes.
int StrMsgReserve(StrMsg* msg, int64_t size, int mode);
void StrReleaseBuf(int size);
// Frees the owned build buffer, unless size (not 0) still rounds to it.
void StrMsgReleaseBuf(StrMsg* msg, int size);
void StrReleaseText(void);
void StrMsgReleaseText(StrMsg* msg);  // frees an owned parse buffer, forgets a borrowed one
// Hands the owned build buffer to the caller (safe_free) and leaves the
// message without one; NULL when the buffer is borrowed (it stays).
char* StrMsgDetachBuf(StrMsg* msg);
// The same for the text the message parses: the owned parse buffer, or
// without one StrMsgDetachBuf; NULL when that text is borrowed.
char* StrMsgDetach(StrMsg* msg);
// Makes text the build buffer (an old one freed when owned); owned by the
// message only with STRMSG_ATTACH_OWNED. The text length.
int StrMsgAttachBuf(StrMsg* msg, char* text, int capacity, int length, int mode);
int StrSetText(char* text, int capacity);
// Borrows a whole text as the build buffer: its code, or -1 (nothing
// changed) when the text does not start with a number.
int StrMsgSetText(StrMsg* msg, char* text, int capacity);
// Copies the StrMsgLen bytes of text into dest of `size` bytes: dest, or
// NULL (dest untouched) when the text does not fit.
char* StrMsgCopy(char* dest, const char* text, int size);
// Copies size bytes (0: the whole text) into an owned build buffer with two
// spare NULs; 0, or -1 with the message unchanged.
int StrMsgCopyIn(const char* text, int size, StrMsg* msg);
int StrUseBuf(char* text);
// Borrows text (NULL: the parse buffer) as the build buffer; its length.
int StrMsgUseBuf(StrMsg* msg, char* text);
void StrBuildToText(void);
// The owned build buffer becomes the owned parse buffer (no copy).
void StrMsgBuildToText(StrMsg* msg);
int StrMsgLen(const char* text);  // bytes of the whole text with its final NUL; 0 for NULL

// Building. Lists of texts end with a NULL text. An add that fails (no
// room, or the limit of a limited message) returns -1 and adds none of its
// fields; the fields of earlier calls stay.
//
// Starts a message of code in buffer (borrowed, capacity bytes) or, with
// NULL, in a buffer the message owns; limited 1: it stays below
// STRMSG_LIMIT bytes. 0 or -1.
int StrStart(char* buffer, int capacity, int code, int limited);
int StrMsgStart(StrMsg* msg, char* buffer, int capacity, int code, int limited);
int StrAddField(const char* text);
int StrMsgAddField(StrMsg* msg, const char* text);
int StrAddFields(const char* first, ...);
int StrMsgAddFields(StrMsg* msg, const char* first, ...);
int StrMsgAddFieldsV(StrMsg* msg, const char* first, va_list rest);
int StrAddList(const char* first, ...);
int StrPack(const char* format, ...);
int StrPackV(const char* format, va_list args);
int StrMsgPack(StrMsg* msg, const char* format, ...);
int StrMsgPackV(StrMsg* msg, const char* format, va_list args);
int StrStartList(char* buffer, int capacity, int code, ...);
int StrMsgStartList(StrMsg* msg, char* buffer, int capacity, int code, ...);
int StrMsgStartListV(StrMsg* msg, char* buffer, int capacity, int code, va_list texts);
void StrMark(void);
void StrMsgMark(StrMsg* msg);
int StrRollback(void);
int StrMsgRollback(StrMsg* msg);

// Parsing. Fields point into the message's text and live as long as it. A
// text given to the parse start is borrowed and read to its end: a byte text
// to its two NULs, a UTF-16 text (mark FF FE or FE FF) to its two NUL units.
// A text of known size that need not end so (bytes as received) is parsed
// from a buffer attached with its size, which bounds both walks.
//
// Starts parsing text (NULL: the message's own text): its code, or -1 for
// a text that is not a message (no leading number, no end).
int StrParseStart(char* text);
int StrMsgParseStart(StrMsg* msg, char* text);
char* StrParseNext(void);
char* StrMsgParseNext(StrMsg* msg);
int StrParseFields(int count, ...);  // count, then that many char **
int StrMsgParseFields(StrMsg* msg, int count, ...);
int StrMsgParseFieldsV(StrMsg* msg, int count, va_list addresses);
int StrParseArray(int count, char** fields);
int StrMsgParseArray(StrMsg* msg, int count, char** fields);
// Reads the next fields into typed variables, one per letter of the
// "%d%u%l%f%p%s" pairs; "%s" takes a char* and its size (size_t) and gets
// the field's first word, cut to size - 1 characters. 0, or -1 when a field
// is missing, a pair is unknown or a conversion fails.
int StrUnpack(const char* format, ...);
int StrMsgUnpack(StrMsg* msg, const char* format, ...);
int StrMsgUnpackV(StrMsg* msg, const char* format, va_list addresses);

// Debugging: writes a message field by field to the trace.
void StrParseToDebugs(const char* text, int level, const char* title, const char* prefix,
                      int framed);
void StrParseMessageToDebugs(StrMsg* msg, const char* text, int level, const char* title,
                             const char* prefix, int framed);
