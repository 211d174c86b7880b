// Character sets: UTF-16 texts with a byte-order mark to and from UTF-8,
// carrying bytes that are not valid UTF-8 as U+EE80..U+EEFF so that every
// byte string survives a round trip; plus small UTF-16 list helpers.
#pragma once

#include <cstdint>

#include "strmsg.h"

// Byte-order mark types.
constexpr int STR_BOM_NONE = 0;
constexpr int STR_BOM_LE = 1;  // FF FE
constexpr int STR_BOM_BE = 2;  // FE FF

// Options of StrConvUTF16ToUTF8 and StrConvUTF8ToUTF16.
constexpr int STRCONV_LIST = 0x01;        // strings up to an empty one (a list)
constexpr int STRCONV_COUNTED = 0x02;     // count gives the input units/bytes; NULs do not end it
constexpr int STRCONV_MEASURE = 0x04;     // write nothing, give the output size
constexpr int STRCONV_NO_MARK = 0x08;     // do not test/skip an input byte-order mark
constexpr int STRCONV_WRITE_MARK = 0x10;  // UTF-8 to UTF-16: write a mark first
constexpr int STRCONV_BIG_ENDIAN = 0x20;  // UTF-16 side is big-endian

// Options of StrConvBufferToUTF8; STRCONV_SECRET also of DynConvW2S and
// DynConvS2W.
constexpr int STRCONV_SHRINK = 8;
// The text is a secret (a password): no block that held it, or part of it,
// goes back to the allocator unwiped (the input buffer that
// StrConvBufferToUTF8 replaces is wiped over its *length bytes).
constexpr int STRCONV_SECRET = 0x40;

// Private-use block that carries undecodable bytes (U+EE00 + byte).
constexpr uint16_t STRCONV_CARRY_BASE = 0xEE00;

int StrBomType(const void* text);
int StrBomTypeOf(const void* text);
int StrBomTypeW(const uint16_t* text);

// Core converters: the output bytes written (terminating NUL included), or
// -1 when the output could not grow (it then holds a terminated prefix).
// A NULL output only measures. With STRCONV_LIST and a count, the count
// bounds the input (which then need not end with an empty string).
int StrConvUTF16ToUTF8(const void* input, StrMsg* out, int count, int options);
int StrConvUTF8ToUTF16(const char* input, StrMsg* out, int count, int options);

int StrMsgGrowOut(StrMsg* msg, char** pos, int extra);
// Bytes of a whole text as the parse start reads it: its StrMsgLen, or for a
// text that starts as a UTF-16 message (a mark, then a digit or '-' in
// UTF-16) up to and with its two NUL units, which such a text must have.
int StrMsgTextSize(const char* text);
// Parse-start check: converts a text with a UTF-16 mark within the size of
// its buffer (a borrowed text of unknown size: its StrMsgTextSize). 0 no
// mark, 1 converted, -1 failed.
int StrMsgConvertInput(StrMsg* msg);
void StrMsgTakeBuffer(StrMsg* msg, StrMsg* other);
int StrConvBufferToUTF8(char** buffer, int* length, int options);

int StrConvW2SBuf(char* out, const uint16_t* text, int n);
int StrConvS2WBuf(uint16_t* out, const char* text, int n);
int StrLenW2S(const uint16_t* text);
int StrLenS2W(const char* text);
char* DynConvW2S(const uint16_t* text, int options = 0);
uint16_t* DynConvS2W(const char* text, int options = 0);
char* DynConvW2SNonEmpty(const uint16_t* text);
uint16_t* DynConvS2WNonEmpty(const char* text);

// In-place list helpers; the LE/BE names give the byte order of the units.
int StrNarrowLE(void* list);
int StrNarrowBE(void* list);
int StrNarrow(void* list);
// Widens an 8-bit list in place to UTF-16 little-endian behind a mark, in a
// buffer of `size` bytes; 1, or -1 (nothing changed) for NULL or when the
// widened list does not fit.
int StrWidenLE(char* list, int size);
int StrSwapBytesList(uint16_t* list);
int StrSwapBytes(uint16_t* units, int count);
int StrMaxBitsUTF16LE(const void* text, int bound = 20);
int StrUsesPUAspecialUTF16LE(const void* text);
int StrIs7Bit(const char* text);
int StrEncode6Bit(const char* bytes, char** result);
int StrDecode6Bit(const char* text, char** result);
