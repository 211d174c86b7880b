// The cell's user list (single file 1 of the configuration store) and its
// user-class specification (single file 2): readers into linked lists, the
// writers, and the rights evaluation of a user on a host.
#pragma once
#include <cstdint>

inline constexpr int ADM_LINE_MAX = 1023;     // characters of one user-list line
inline constexpr int ADM_TOKEN_MAX = 1023;    // characters of one token (longer ones are cut)
inline constexpr int ADM_SKIPPED_MAX = 1023;  // skipped line numbers recorded
inline constexpr int ADM_USER_TOKENS = 5;     // description, name, group, client, usergroup

// The single files of the configuration store that hold the two texts.
inline constexpr int ADM_USERS_FILE = 1;
inline constexpr int ADM_CLASSES_FILE = 2;

// A client field naming the cell manager; written as the cell manager host.
inline constexpr char ADM_CELLSERVER[] = "CELLSERVER";
inline constexpr char ADM_ANY[] = "*";         // any user, group or host
inline constexpr int32_t ADM_ALL_RIGHTS = -1;  // permission that grants everything

// One entry of the user list; every text a heap copy owned by the entry.
struct UserEntry {
  char* name;       // user name or "*"
  char* group;      // operating-system group or "*"
  char* client;     // host, "*", "CELLSERVER" or a host pattern list
  char* usergroup;  // user class
  char* description;
  UserEntry* next;
};

// One record of the user-class specification.
struct UserClass {
  char* name;
  char* description;  // NULL when none
  int32_t permission;
  UserClass* next;
};

// Tokens: white space separates; a token starting with '"' or '\'' runs to
// the next quote of that kind (the quotes not kept, no escapes; without one
// to the end of the line). NULL when only white space is left; the token
// lies in a static buffer valid until the next call.
const char* AdmNextToken(const char* pos);
const char* AdmTokenText(void);
// The line at pos without its "\n" (cut to ADM_LINE_MAX characters) into a
// static buffer; the position after it, or NULL at the end of the text.
const char* AdmNextLine(const char* pos);
const char* AdmLineText(void);

// Reads the user list into a list sorted by name (case ignored, equal names
// in arrival order); NULL when it holds no entry. Lines with fewer than five
// tokens, and lines longer than ADM_LINE_MAX, are skipped and their numbers
// recorded.
UserEntry* AdmParseUsers(const char* text);
// The entry of the line buffer, or NULL (line number recorded).
UserEntry* AdmParseUserLine(int lineNumber);
// Numbers (from 1) of the lines the last AdmParseUsers skipped.
int AdmSkippedLines(const int** lines);
UserEntry* AdmInsertUserSorted(UserEntry* list, UserEntry* entry, int* position);
// One "\"desc\" \"name\" \"group\" client \"usergroup\"\n" line per entry
// ("" for an empty list), CELLSERVER written as csHost; a heap text freed
// with safe_free. A value that would not read back so (an empty client, a
// client with a blank or a leading quote, a value holding a double quote) is
// written in the other quotes, or bare, so that every entry read from a list
// reads back the same. NULL with error 1001 marked when an entry has no line
// that reads back (a value with a line end, or with both quotes and a blank)
// or its line would be longer than ADM_LINE_MAX.
char* AdmFormatUsers(const UserEntry* list, const char* csHost);
// The first entry that AdmFormatUsers could not write, or NULL.
const UserEntry* AdmUnwritableUser(const UserEntry* list, const char* csHost);
// True when AdmFormatUsers writes the value of a field so that it reads back:
// client for the client field (written bare where it can be), else a field
// written in quotes.
bool AdmWritableValue(const char* value, bool client);
UserEntry* AdmNewUser(void);
void AdmFreeUser(UserEntry* entry);
void AdmFreeUserList(UserEntry* list);

// Reads "class NAME permission N [description TEXT]" records in file order.
UserClass* AdmParseClasses(const char* text);
char* AdmFormatClasses(const UserClass* list);
UserClass* AdmNewClass(void);
void AdmFreeClass(UserClass* rec);
void AdmFreeClassList(UserClass* list);
// Appends rec at the tail; *count (may be NULL) receives the records now held.
UserClass* AdmAppendClass(UserClass* list, UserClass* rec, int* count);
// Class whose name equals name without regard to case, or NULL.
UserClass* AdmFindClass(UserClass* list, const char* name);

// First entry of the usergroup (any with NULL) whose name, group and client
// admit the user on the host or address.
UserEntry* AdmFindUserEntry(UserEntry* list, const char* user, const char* group, const char* host,
                            const char* address, const char* usergroup);
// The OR of the permissions of every class with a matching entry (also for
// each address of the host when no address is given); -1 grants all.
int32_t AdmGetUserRights(UserEntry* users, UserClass* classes, const char* user, const char* group,
                         const char* host, const char* address);
int AdmPlatformId(const char* text);
