// The catalogue file reader: one binary "vorn.cat" per process, read by set
// and message number. These are the runtime's own functions, kept in their
// namespace so that they never collide with the C library's of the same name.
//
// File layout (32-bit integers in host byte order):
//   magic FD FC EB EA, N (index records), S (sets),
//   N records {set, message, text offset} sorted by set, then message,
//   the texts; a text starts at 12 + 12 * N + offset and runs up to and
//   including its first newline, with backslash escapes.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace catread {

inline constexpr uint32_t CatMagic = 0xEAEBFCFDu;  // bytes FD FC EB EA
inline constexpr size_t CatHeaderSize = 12;
inline constexpr size_t CatRecordSize = 12;
inline constexpr int CatExtraSets = 5;       // room beyond S in the set table
inline constexpr int CatExtraMessages = 50;  // room beyond N in the message table
inline constexpr size_t CatTextBufSize = 4096;
// errno of catgets for a message that is not in the catalogue.
inline constexpr int CatNoMessage = ENOMSG;
static_assert(CatNoMessage == 42);
// errno of catopen for a file that is not a catalogue.
inline constexpr int CatWrongFormat = EBADMSG;

// Reads header and index of a catalogue file and keeps it open: the
// descriptor, or -1 with errno (the system's, or CatWrongFormat). flag is
// unused (0).
int catopen(const char* path, int flag);
// The text of (set, number) in the reader's static buffer, or dflt itself;
// errno CatNoMessage when the message is not in the catalogue.
const char* catgets(int cd, int set, int number, const char* dflt);
// Frees the tables and closes the file: the result of close.
int catclose(int cd);
// Cuts the reader's text buffer after its first newline and resolves the
// backslash escapes in place.
void CatUnescape();

}  // namespace catread
