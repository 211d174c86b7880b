// Message catalogue: every user-visible text is a catalogue text named by a
// set and a message number. The catalogue "vorn.cat" of the user's language
// is opened at start-up (with a fallback along the locale name), read with
// the reader of cat/catread.h, and closed at exit.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

// A catalogue reference: set and message number.
struct NlsRef {
  int set;
  int number;
};

// Catalogue sets shared by the whole runtime.
inline constexpr int NlsSetLiteral = 11;      // literal words (keywords, severities)
inline constexpr int NlsSetError = 12;        // error texts: message number = error code
inline constexpr int NlsSetCommon = 30;       // common command-line texts
inline constexpr int NlsSetLiteralAlt = 149;  // literal word lists of the options
inline constexpr int NlsSetTrb = 253;         // troubleshooting table (trb.h)

// Below the catalogue directory (CmnDirTable[CmnDirNls]), one folder per
// language.
inline constexpr char NlsCatalogFile[] = "vorn.cat";

inline constexpr size_t NlsLanguageLen = 255;
inline constexpr size_t NlsFormatBufSize = 2048;
inline constexpr size_t NlsLiteralLen = 255;      // literals compared by NlsGetDefine
inline constexpr int NlsDefineMaxLiterals = 100;  // words of one literal list

// The catalogue language (part of the process identity): the locale name that
// opened the catalogue, at most 255 characters.
extern char NlsCatalogLanguage[NlsLanguageLen + 1];

// Opens the catalogue of the user's language or the first fallback that
// exists: 0, or -1 when no candidate opened.
int NlsOpenCatalog();
// After a failed NlsOpenCatalog: "Message catalog PATH: REASON" with the last
// candidate's path (the C catalogue) and why it did not open (the system's
// reason, or "not a message catalog").
std::string NlsOpenFailure();
// Closes the catalogue when one is open.
void NlsCloseCatalog();

// The catalogue text of (set, number), or a fallback text naming them. Points
// into a static buffer valid until the next lookup.
const char* NlsGetMsg(int set, int number);
// NlsGetMsg's text used as printf format for the arguments, in a static
// buffer of NlsFormatBufSize bytes (longer results are cut).
const char* NlsFormatMsg(int set, int number, ...);
const char* NlsVFormatMsg(int set, int number, va_list args);
// NlsGetMsg of set 11 and of set 149.
const char* NlsGetLiteral(int number);
const char* NlsGetLiteralAlt(int number);

// Finds word among the literal list starting at base in set 149, then among
// set 11 from base; 0 and *index = position in the list, or -1. caseFlag 0
// compares without regard to case.
int NlsGetDefine(int* index, int base, const char* word, int caseFlag);

// Shortens a locale name in place to the next catalogue candidate
// (de_DE.ISO8859-15@euro, de_DE.ISO8859-15, de_DE.ISO8859-1, de.ISO8859-1,
// de, C); NULL when nothing is left.
char* NlsLocaleFallback(char* name);
// Appends "/" and the catalogue language to path (which needs room for it)
// and falls back along the locale name until the path exists; the language
// part that exists (inside path), or NULL.
char* NlsFindLangDir(char* path);
// The help directory with the existing language appended (static buffer), or
// NULL.
char* NlsGetHelpDir();
