// Object names and session identifiers: the internal session identifier
// ("2006/06/13 0042") and its user form ("2006/06/13-42"), the object name
// of a file-system object ("01 host1:/home // Home") and a few further
// record texts (key identifiers, slots, user identifiers, medium locations
// and medium identifiers). Texts returned from static buffers stay valid
// until the next call of the same function.
#pragma once

#include <cstddef>
#include <ctime>

// Longest date that StrFromUserSessionId writes: month and day are not
// range-checked, so "%4d/%02d/%02d" may hold a ten-digit year and two
// eleven-character numbers.
inline constexpr size_t SessionDateMaxLen = 10 + 1 + 11 + 1 + 11;
// Room callers keep for an internal id: the longest date, blank, up to five
// digits, NUL (a well-formed id needs 17 bytes of it).
inline constexpr size_t SessionIdLen = SessionDateMaxLen + 1 + 5 + 1;
inline constexpr size_t ObjNameHostLen = 64;  // ':' at most this far from the start
inline constexpr size_t ObjNameMpointLen = 1023;
inline constexpr size_t ObjNameDescrLen = 80;
// Longest object name that StrFromObjectName accepts (and a display text).
inline constexpr size_t ObjNameLen = ObjNameHostLen + 4 + ObjNameMpointLen + ObjNameDescrLen;

// User form of an internal identifier; NULL (traced at level -2) when the
// text does not read as "%010s %hu", or its number is signed or beyond 65535.
const char* StrToUserSessionId(const char* sessId);
// Internal identifier of a user form ("%d/%d/%d-%hu", or "%hu" alone for
// today's local date); NULL (traced at level -2) when neither form reads or
// the session number is signed or beyond 65535.
const char* StrFromUserSessionId(const char* userId);
// Makes *year four-digit: 0 when it was >= 100, 1 for 0..99 (2000..2069,
// 1970..1999), -1 for a negative year (becomes 1970).
int StrFixYear(int* year);

// Writes "%02d %s:%s // %s" of type, host, normalised mount point and the
// description cut to ObjNameDescrLen characters, cut to outSize - 1; 0.
int StrToObjectName(int type, const char* host, const char* mpoint, const char* descr, char* out,
                    size_t outSize);
// Splits an object name; each out may be NULL. host holds ObjNameHostLen + 1,
// mpoint ObjNameMpointLen + 1, descr ObjNameDescrLen + 1 bytes. 0, or -1
// (traced at level -2) when the name does not split.
int StrFromObjectName(int* type, char* host, char* mpoint, char* descr, const char* name);
// "%s:%s \"%s\"" of host, mount point and description; out holds ObjNameLen
// + 1 bytes. 0, or -1 when the name does not split.
int StrObjectNameDisplay(char* out, const char* name);

// Key identifier "R-%s-%s" of the local date ("%Y/%m/%d") of t and text; 0.
int StrToKID(const char* text, time_t t, char* out, size_t outSize);
// The text of a key identifier; 0, or -1 (traced at level 20).
int StrFromKID(char* out, size_t outSize, const char* kid);

// Slot "%6s %ld".
int StrFromSlot(char* out, size_t outSize, const char* slot, long number);
// Leading blanks skipped; the text up to its last blank into out, the number
// after it into *number (-1 when the text holds no blank, or when the word
// after it is no whole number in 0..LONG_MAX).
int StrToSlot(const char* slot, char* out, size_t outSize, long* number);

inline constexpr size_t UserIdHostLen = 64;
// "%s.%s@%s" (user, group, host), or with `windows` "%s\\%s@%s" (domain,
// user, host).
int StrFromUserId(char* out, size_t outSize, const char* user, const char* groupOrDomain,
                  const char* host, int windows);
// The inverse; user and group or domain cut to `size` - 1 characters, host
// holds UserIdHostLen + 1 bytes (empty without '@'). -1 when the text has
// neither '\' nor '.' (no user part), else 0.
int StrToUserId(const char* userId, char* user, char* groupOrDomain, size_t size, char* host);

inline constexpr int StrBracketLabel = 1;  // flag bit of StrBracketPrefix
// With StrBracketLabel "[label]" and " text" when text is not empty;
// otherwise the text cut to ObjNameDescrLen characters. A static buffer.
const char* StrBracketPrefix(int flags, const char* label, const char* text);
// "[library: slot A|B] text", "[NonResidentLocation] text" or the text cut to
// ObjNameDescrLen characters. A static buffer.
const char* StrMediumLocation(const char* text, const char* slot, const char* library);
// "%08x:%08x:%04hx:%04hx" of the local host's first IPv4 address, the time,
// the process id and a process-wide counter. A static buffer.
const char* StrGenerateMediumId(void);
// 0 when the last component of path equals name (case-insensitive), else -1.
int StrBaseNameCaseCmp(const char* path, const char* name);
