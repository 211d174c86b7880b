// Option trees: named, typed values that may nest, stored as small text
// files ("name = value;" items, '{' lists '}', '[' ranges ']', '(' string
// lists ')', '#' comments). A tree is a list item whose holder owns its
// items; items keep their order, names are compared without regard to case
// and the first match wins. Item and text pointers handed out point into
// the tree and stay valid until the tree changes.
#pragma once

// Item types.
inline constexpr int BP_INT = 1;
inline constexpr int BP_STR = 2;
inline constexpr int BP_RANGE = 3;
inline constexpr int BP_STRLIST = 4;
inline constexpr int BP_LIST = 5;

// Result codes.
inline constexpr int BP_OK = 0;
inline constexpr int BP_BADTYPE = 1;    // a token of another type than expected
inline constexpr int BP_BADTEXT = 2;    // a token with another text than expected
inline constexpr int BP_EOFSTRING = 3;  // end of text inside a quoted string
inline constexpr int BP_EOF = 4;        // end of text
inline constexpr int BP_INVALID = 5;    // not a list, wrong type for a setter, bad index, no room
inline constexpr int BP_NOREMOVE = 6;   // no item of that name to remove
inline constexpr int BP_NOTFOUND = 7;   // no such item (or another type) for a getter

// Lists nested deeper than this below the top list are a syntax error.
inline constexpr int BP_MAX_DEPTH = 64;

struct BpOpt;

struct BpStrList {
  int count;
  char** items;  // count owned texts
};

struct BpList {
  int count;
  BpOpt* items;  // count items
};

struct BpScalar {
  int first;   // the integer, or the range's first value
  int second;  // the range's second value
};

union BpValue {
  char* str;
  BpStrList* strList;
  BpList* list;  // NULL for an empty list
};

struct BpOpt {
  int type;
  char* name;
  BpScalar num;
  BpValue val;
};

// Reading. The text is parsed into the list (items are added to what it
// holds); fileName names the text in messages (NULL: "<no file>"). What was
// parsed before a syntax error stays in the list.
int BP_ParseBuffer(const char* text, const char* fileName, BpOpt* list);
// A new empty list item named by a copy of name, in the given storage.
BpOpt* BP_InitOpt(BpOpt* item, const char* name);
// Number of items of a list, -1 when option is not a list.
int BP_GetCount(const BpOpt* option);
BpOpt* BP_GetOptByIndex(int index, const BpOpt* option);
BpOpt* BP_FindOpt(const char* name, const BpOpt* option);
// Walks the '/'-separated names through nested lists; NULL when a
// component is missing or an inner component is not a list.
BpOpt* BP_GetOptByPath(const char* path, const BpOpt* option);

// Typed getters: 0 and the value, 5 when option is not a list, 7 when the
// item is missing (or the index out of range) or of another type. Texts and
// holders are shared with the tree.
int BP_GetIntByIndex(int index, int* value, const BpOpt* option);
int BP_GetIntByName(const char* name, int* value, const BpOpt* option);
int BP_GetStrByIndex(int index, char** text, const BpOpt* option);
int BP_GetStrByName(const char* name, char** text, const BpOpt* option);
int BP_GetRangeByIndex(int index, int* first, int* second, const BpOpt* option);
int BP_GetRangeByName(const char* name, int* first, int* second, const BpOpt* option);
int BP_GetStrListByIndex(int index, BpStrList* holder, const BpOpt* option);
int BP_GetStrListByName(const char* name, BpStrList* holder, const BpOpt* option);
int BP_GetListByIndex(int index, BpList* holder, const BpOpt* option);
int BP_GetListByName(const char* name, BpOpt** item, const BpOpt* option);
// Heap copy of the named string (free with safe_free); NULL for a NULL
// option, an empty name or no such string.
char* BP_GetStr(const BpOpt* option, const char* name);
// The named string itself, or NULL.
const char* BP_GetStrRef(const BpOpt* option, const char* name);

// Building and changing: 0, or 5 when option is not a list (nothing
// changed). Names and texts are copied unless said otherwise.
int BP_AddInt(BpOpt* option, const char* name, int value);
// Copies at most length bytes of text.
int BP_AddStr(BpOpt* option, const char* name, const char* text, int length);
int BP_AddRange(BpOpt* option, const char* name, int first, int second);
// Takes over the array and its texts, unless option is no list (5).
int BP_AddStrList(BpOpt* option, const char* name, char** items, int count);
// item (may be NULL) receives the new empty list.
int BP_AddList(BpOpt* option, const char* name, BpOpt** item);
// Takes or appends the nested list of each component (also when an item of
// that name is no list); item receives the last.
int BP_AddOptByPath(BpOpt* option, const char* path, BpOpt** item);
// Change the first item of that name (5 when it has another type) or append one.
int BP_SetInt(BpOpt* option, const char* name, int value);
int BP_SetStr(BpOpt* option, const char* name, const char* text);
int BP_SetRange(BpOpt* option, const char* name, int first, int second);
// 5 when the string list is missing or the index outside 0..count-1.
int BP_SetStrListItem(BpOpt* option, const char* name, const char* text, int index);
int BP_AppendStrListItem(BpOpt* option, const char* name, const char* text);
// Frees the item and moves the last item into its place (order not kept).
int BP_RemoveByIndex(BpOpt* option, int index);
// 6 when no item has that name.
int BP_RemoveByName(BpOpt* option, const char* name);
// Frees the item's name and value recursively and clears it; the item
// storage belongs to the caller.
void BP_FreeOpt(BpOpt* item);

// Texts. Escaping writes a single quote as 0x01 'q' and 0x01 as 0x01 0x01;
// both return a static buffer of this module valid until their next call
// (NULL for NULL).
const char* BP_EscapeStr(const char* text);
const char* BP_UnescapeStr(const char* text);
// 1 when the first length bytes are an optional sign and at least one digit.
int BP_IsNumber(const char* text, int length);
// The tree as text in a new heap buffer (free with safe_free), NULL when
// memory runs out. A list option writes only its items.
char* BP_Dump(const BpOpt* option);
// Dumps into buf (size + 1 bytes); 0, or 5 when it does not fit.
int BP_DumpToBuffer(char* buf, int size, const BpOpt* option);
