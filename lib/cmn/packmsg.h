// Packed catalogue messages: a remote service sends a catalogue reference and
// its already formatted arguments, with markers for values the receiver shows
// in its own locale (times, floating-point numbers, literal words). The
// receiver fills the template from its own catalogue.
//
// Packed form: a StrMsg text of code 15 whose NULs, except the last, are
// byte 0x03, so the whole message is one NUL-free string:
//   "15" 03 ' ' 07 01 "[set:number]" { 03 ' ' argument } 03 00
// Marker fields start with 0x07 and a type byte (see the PackMarker*
// constants).
#pragma once

#include <cstdarg>
#include <cstdio>
#include <ctime>

inline constexpr char PackEtx = 0x03;     // stands for NUL inside a packed text
inline constexpr char PackMarker = 0x07;  // first byte of a marker field
// Marker types, the byte after PackMarker.
inline constexpr char PackMarkerTemplate = 0x01;  // "[set:number]": a template
inline constexpr char PackMarkerLiteral = 0x02;   // "[number]": a literal of set 11
inline constexpr char PackMarkerTimeLong = 0x04;  // seconds: StrTimeLong
inline constexpr char PackMarkerTime = 0x05;      // seconds: StrTimeDefault
inline constexpr char PackMarkerFloat = 0x06;     // number 'S' printf format

inline constexpr int PackMsgCode = 15;          // a packed catalogue message
inline constexpr int PackWrapCode = 1068;       // packed fields wrapped by NlsExtractFromSM
inline constexpr int PackTextMsgCode = 4;       // plain text message of a service
inline constexpr int PackTextMsgCodeAlt = 9;    // plain text message of a service
inline constexpr int PackMaxFields = 1000;      // fields per message when filling
inline constexpr int PackMaxDirectives = 50;    // directives per template
inline constexpr int PackMaxText = 2047;        // packed text of NlsPackMessage
inline constexpr int PackWrapBufSize = 102400;  // work buffer of NlsExtractFromSM
inline constexpr int PackFloatBufSize = 64;     // a re-formatted number

// Receiving side. The Nls* readers return a new heap text that the caller
// frees with safe_free, or NULL.

// Prints a service message on the stream: codes 4 and 9 their first field,
// code 15 the filled template (the text is changed in place); anything else
// raw. NULL is the text of StrGlobalMsg. The text is read in its byte form
// (a packed one to its NUL): a caller hands on a message that came in UTF-16
// as its parse converted it (StrGetText after StrParseStart).
void PrintPackedMessage(FILE* stream, char* text);
void PrintPackedMessageStdout(char* text);

// 0x03 to NUL (StrMsgEtxToNul), then NlsFormatPackedMessage. NULL is the text
// of StrGlobalMsg.
char* NlsFormatText(char* text);
// Wraps a packed field list (no code) as code 1068 and gives its filled first
// field.
char* NlsExtractFromSM(const char* fields);
// Resolves the markers of a packed or StrMsg text (changed in place) and fills
// its templates.
char* NlsFormatPackedMessage(char* text);
char* NlsFormatCurrent();
// Fills the templates of a code 15 or 1068 text whose markers are resolved,
// from the last field to the first: the first field's text.
char* SKPrintf(const char* text);

// -1 when the field does not start with 0x07, else the number of '%' in it.
int NlsTemplateArgCount(const char* field);
const char* NlsGetFormat(int set, int number);
// value: the number as sent, 'S', a printf format. Replaced in place (the
// buffer holds at least PackFloatBufSize bytes) by the number re-read in the
// receiver's locale and printed again; returns value. The format, chosen by
// the sender, is used only when it is one floating-point directive of bounded
// width and precision; otherwise the number stays as it was sent.
char* NlsFormatFloat(char* value);
// The literal of set 11 named by the first "[n]" of the text, in a static
// buffer.
const char* NlsLookupBracketed(char* text);

// 0x03 before the first NUL becomes NUL.
void StrEtxToNul(char* text);
// Within StrMsgLen of the text: 0x03 to NUL except the last two bytes; NUL to
// 0x03 except the last byte (Inner: except the last two).
void StrMsgEtxToNul(char* text);
void StrMsgNulToEtx(char* text);
void StrMsgNulToEtxInner(char* text);

// Packing side. Each returns a static buffer that the next call overwrites.

// The packed message of (set, number) with its arguments, as the catalogue
// text's directives take them.
const char* NlsPackMessage(int set, int number, ...);
const char* NlsPackMessageV(int set, int number, va_list args);
const char* NlsPackMsgRef(int number);
const char* NlsPackTime(time_t t);
const char* NlsPackTimeLong(time_t t);
const char* NlsPackFloat(double value, const char* format);
