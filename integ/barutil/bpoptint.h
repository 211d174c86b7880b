// Internals of the option-tree module: tokens, the parser's steps, the
// item appenders and the dump of one item.
#pragma once

#include "bpopt.h"

// Token types.
inline constexpr int BP_TOK_CHAR = 0;     // one of = ; " } ] )
inline constexpr int BP_TOK_NUMBER = 1;   // optional sign and digits
inline constexpr int BP_TOK_WORD = 2;     // a word or a quoted string
inline constexpr int BP_TOK_RANGE = 3;    // [
inline constexpr int BP_TOK_COMMA = 4;    // ,
inline constexpr int BP_TOK_STRLIST = 5;  // (
inline constexpr int BP_TOK_LIST = 6;     // {

inline constexpr char BP_NO_FILE[] = "<no file>";
inline constexpr int BP_TRACE_ERROR = -2;
inline constexpr int BP_TRACE_PARSE = 11;
inline constexpr int BP_TRACE_CALL = 99;
inline constexpr int BP_TRACE_TOKEN = 111;
inline constexpr int BP_TOKEN_TRACE_MAX = 255;  // characters of a traced token

// A token points into the text; it is not copied.
struct BpToken {
  const char* text;
  int length;
  int type;
};

// Skips whitespace and comments and reads the next token at *cursor,
// counting line breaks in *line. 0, 3 (unterminated quote) or 4 (end).
int BP_NextToken(const char** cursor, BpToken* token, int* line, const char* fileName);
// 0 when the token has the type and (text given) the text over its length,
// case ignored; 1 another type, 2 another text (traced with fcn and srcLine).
int BP_CheckToken(const BpToken* token, int type, const char* text, const char* fcn, int srcLine,
                  int line, const char* fileName);
int BP_ParseEquals(const char** cursor, int* line, const char* fileName);
// Reads the next token, and one more after a ';'.
int BP_ParseSemicolon(const char** cursor, int* line, BpToken* token, const char* fileName);
// After '[': number ',' number ']'.
int BP_ParseRange(const char** cursor, BpToken* first, BpToken* second, int* line,
                  const char* fileName);
// After '(': words or strings, each optionally followed by ',', up to ')'.
// The array and its texts are heap copies (unescaped) owned by the caller.
int BP_ParseStrList(const char** cursor, char*** items, int* count, int* line,
                    const char* fileName);
int BP_ParseList(const char** cursor, int* line, const char* fileName, BpOpt* list, int depth);

// Appends a zeroed item of the type named by a copy of name; NULL when
// memory runs out.
BpOpt* BP_AppendItem(BpList** holder, const char* name, int type);
// Adds a parsed value of kind BP_INT..BP_LIST to the holder. Takes over name
// and (BP_STRLIST) items in every case; 7 for an unknown kind.
int BP_AddValue(BpList** holder, int kind, char* name, const char* value, int valueLength,
                char** items, const char* second, int count);
// Writes one item (a list with its items) at *pos; 5 when a piece does not fit.
int BP_DumpOptToBuffer(char* buf, char** pos, int size, int depth, int type, const char* name,
                       BpScalar num, BpValue val);
// The holder of a list option, NULL when option is no list.
BpList** BP_Holder(BpOpt* option);
