// Host groups and host patterns. A host-group file of the server
// configuration directory writes groups of host names between braces; a
// pattern list (the client field of a user-list entry) names hosts and IPv4
// address ranges separated by ";".
#pragma once

struct ArgvVector;

inline constexpr int HOST_ADD_SELF = 0x1;  // readers: add the given host first
inline constexpr int HOST_WORD_MAX = 255;  // longer group members are cut
inline constexpr int HOST_ENTRY_MAX = 64;  // longer pattern-list entries are skipped
inline constexpr int HOST_IP_PARTS = 4;    // parts of an IPv4 address
inline constexpr int HOST_IP_DIGITS = 5;   // digits of one address part
inline constexpr int HOST_IP_PART_MAX = 255;

// Reads "<server configuration>/<file>" and collects with HostListParse.
// An unreadable file clears the marked error and, with HOST_ADD_SELF, adds
// only the host. 1 when members were added, else 0.
int HostListRead(const char* file, const char* host, int flags, ArgvVector* vec);
// With a host: the members of every group that holds it (the host itself
// excluded); without one: the words up to the end of the first group.
// 1 when members were added, else 0.
int HostListParse(const char* text, const char* host, int flags, ArgvVector* vec);
// 1 when a text of the vector equals name by StrHostCmp, else 0.
int HostListContains(const char* name, const ArgvVector* vec);
// Reads exactly parts dotted parts: a number 0..255, "*" (0..255) or a
// range "lo-hi" with lo below hi, storing each part's bounds in low[] and
// high[] (either may be NULL). With low but no high, only plain numbers are
// accepted. 1 when the whole text is such a pattern, else 0.
int HostParseIpPattern(const char* text, int* low, int* high, int parts);
// 1 when the host (or the address text, or a host that is itself a dotted
// address) matches an entry of the pattern list, else 0. flags is unused.
int HostMatchList(const char* host, const char* address, const char* patterns, int flags);
