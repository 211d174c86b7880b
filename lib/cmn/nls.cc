/*
 * Finds the message catalogue for the process locale and hands out its texts. Opening walks down
 * the locale name until a catalogue opens and keeps the descriptor in catDesc; a lookup opens it
 * on demand and answers with a fallback text when it fails. Formatting and word lists go through
 * that lookup, and the catalogue language also picks the help directory. Texts live in static
 * buffers shared by the calls, so a caller must copy what it wants to keep.
 */
#include "nls.h"

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "cat/catread.h"
#include "cmntables.h"
#include "dbg.h"
#include "env.h"
#include "str.h"
#include "zx3file.h"

static const char SrcId[] = "$Header: /src/lib/cmn/nls.cc /main/1 2026/12/12 vorn $";

char NlsCatalogLanguage[NlsLanguageLen + 1];

namespace {

constexpr int NlsGetMsgAttempts = 10;
constexpr int NlsTraceMissing = 89;  // trace level of a message not in the catalogue
constexpr int NlsTraceFound = 1;
constexpr size_t NlsDefaultTextSize = 256;
constexpr size_t NlsPathSize = CmnDirLen + NlsLanguageLen + sizeof NlsCatalogFile + 3;

int catDesc = -1;
char triedPath[NlsPathSize];           // the last candidate NlsOpenCatalog tried
int triedErr = 0;                      // and the errno of its failure
char defaultText[NlsDefaultTextSize];  // fallback text of the last failed lookup
char formatBuf[NlsFormatBufSize];
// The + 2 is for the '/' before the language and the NUL after it.
char helpDir[CmnDirLen + NlsLanguageLen + 2];

void SetBadAccess(int set, int number) {
  snprintf(defaultText, sizeof defaultText, "Bad catalog access for message #%d in set %d!\n",
           number, set);
}

// A literal as a word: without its closing newline, at most NlsLiteralLen
// characters, upper-cased unless the comparison is exact.
std::string LiteralWord(const char* text, int caseFlag) {
  std::string w(text, strnlen(text, NlsLiteralLen));
  if (!w.empty() && w.back() == '\n') w.pop_back();
  if (caseFlag == 0)
    for (char& c : w) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return w;
}

}  // namespace

int NlsOpenCatalog() {
  // Needed before the LC_MESSAGES query below: a program starts in the "C" locale until setlocale
  // adopts the environment.
  if (setlocale(LC_ALL, "") == nullptr)
    DBG_TRACE(DBG_LEVEL_NOTE, "Failed to set locale from environment");
  const char* envLang = GetEnv("LANG");
  const char* lang = setlocale(LC_MESSAGES, nullptr);
  if (StrIsEmpty(lang)) lang = envLang;
  if (StrIsEmpty(lang)) lang = "C";
  StrCopyBuf(NlsCatalogLanguage, lang);
  const char* codeset = envLang != nullptr ? strchr(envLang, '.') : nullptr;
  // "de_DE" with LANG=de_DE.ISO8859-1 becomes "de_DE.ISO8859-1"; codeset points at the '.', so the
  // dot comes along. "C" stays bare.
  if (strcmp(NlsCatalogLanguage, "C") != 0 && strchr(NlsCatalogLanguage, '.') == nullptr &&
      codeset != nullptr)
    StrCatEx(NlsCatalogLanguage, codeset, static_cast<int>(NlsLanguageLen), nullptr);

  // The fallback shortens its argument in place, so it works on a copy; NlsCatalogLanguage keeps
  // the full name for the error trace until a candidate opens.
  char candidate[NlsLanguageLen + 1];
  StrCopyBuf(candidate, NlsCatalogLanguage);
  do {
    snprintf(triedPath, sizeof triedPath, "%s/%s/%s", CmnDirTable[CmnDirNls], candidate,
             NlsCatalogFile);
    int cd = catread::catopen(triedPath, 0);
    if (cd >= 0) {
      catDesc = cd;
      DBG_TRACE(NlsTraceFound, "Message catalog found: %s\n", triedPath);
      StrCopyBuf(NlsCatalogLanguage, candidate);
      return 0;
    }
    // Saved at once, as later calls may change errno before NlsOpenFailure needs it.
    triedErr = errno;
    DBG_TRACE(NlsTraceFound, "Tried to open message catalog %s => errcode=%d", triedPath, triedErr);
  } while (NlsLocaleFallback(candidate) != nullptr);
  DBG_TRACE(DBG_LEVEL_ERROR, "NlsOpenCatalog: catopen() failed - errcode=%d, lang=\"%s\"!",
            triedErr, NlsCatalogLanguage);
  return -1;
}

std::string NlsOpenFailure() {
  return std::string("Message catalog ") + triedPath + ": " +
         (triedErr == catread::CatWrongFormat ? "not a message catalog" : strerror(triedErr));
}

void NlsCloseCatalog() {
  if (catDesc == -1) return;
  if (catread::catclose(catDesc) != 0)
    DBG_TRACE(DBG_LEVEL_ERROR, "NlsCloseCatalog: catclose() failed: errcode=%d", errno);
  // Cleared even when catclose fails, so a further close does nothing and the next lookup opens
  // afresh.
  catDesc = -1;
}

const char* NlsGetMsg(int set, int number) {
  SetBadAccess(set, number);
  if (catDesc == -1) NlsOpenCatalog();
  if (catDesc == -1) {
    snprintf(defaultText, sizeof defaultText,
             "Catalog not open, bad catalog access for message #%d in set %d!\n", number, set);
    return defaultText;
  }
  for (int left = NlsGetMsgAttempts; left > 0;) {
    // Cleared so that the test for CatNoMessage below cannot see a value left by an earlier call.
    errno = 0;
    const char* text = catread::catgets(catDesc, set, number, defaultText);
    // Pointers are compared: getting defaultText itself back is the sign of failure, whatever the
    // text says.
    if (text != defaultText) return text;
    if (catDesc == -1) {
      snprintf(defaultText, sizeof defaultText, "Bad catalog access - catalog not loaded.");
      DBG_TRACE(DBG_LEVEL_ERROR, "%s", defaultText);
      break;
    }
    // A missing message is final and not retried; other errors use up the attempts. The text is
    // set again because an earlier attempt may have overwritten it.
    if (errno == catread::CatNoMessage) {
      SetBadAccess(set, number);
      DBG_TRACE(NlsTraceMissing, "%s", defaultText);
      break;
    }
    snprintf(defaultText, sizeof defaultText, "Bad catalog access - catgets() failed, errno=%d",
             errno);
    DBG_TRACE(DBG_LEVEL_ERROR, "%s", defaultText);
    --left;
    DBG_TRACE(DBG_LEVEL_ERROR, "retries left: %d", left);
  }
  return defaultText;
}

// The lookup runs before the arguments are read, so none may point to a text from an earlier
// NlsGetMsg, which the lookup can replace.
const char* NlsVFormatMsg(int set, int number, va_list args) {
  const char* format = NlsGetMsg(set, number);
  // Formatted aside first: an argument may be a previous result in formatBuf.
  char out[NlsFormatBufSize];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  if (vsnprintf(out, sizeof out, format, args) < 0) out[0] = '\0';
#pragma GCC diagnostic pop
  memcpy(formatBuf, out, sizeof out);
  return formatBuf;
}

const char* NlsFormatMsg(int set, int number, ...) {
  va_list args;
  va_start(args, number);
  const char* text = NlsVFormatMsg(set, number, args);
  va_end(args);
  return text;
}

const char* NlsGetLiteral(int number) { return NlsGetMsg(NlsSetLiteral, number); }

const char* NlsGetLiteralAlt(int number) { return NlsGetMsg(NlsSetLiteralAlt, number); }

// An empty literal closes a list: in set 149 it moves the search on to set 11, where it means not
// found. It is tested before the comparison, so an empty word never matches. A missing message
// yields a non-empty fallback text and does not close the list. *index is written only on a match.
int NlsGetDefine(int* index, int base, const char* word, int caseFlag) {
  std::string wanted = LiteralWord(StrOrEmpty(word), caseFlag);
  // The option's own list in set 149, then the literals of set 11.
  for (int i = 0; i < NlsDefineMaxLiterals; ++i) {
    std::string lit = LiteralWord(NlsGetLiteralAlt(base + i), caseFlag);
    if (lit.empty()) break;
    if (lit == wanted) {
      *index = i;
      return 0;
    }
  }
  for (int i = 0; i < NlsDefineMaxLiterals; ++i) {
    std::string lit = LiteralWord(NlsGetLiteral(base + i), caseFlag);
    if (lit.empty()) return -1;
    if (lit == wanted) {
      *index = i;
      return 0;
    }
  }
  DBG_TRACE(DBG_LEVEL_ERROR,
            "%s: Keyword not found after %d literals (sentry missing for base=%d).", "NlsGetDefine",
            NlsDefineMaxLiterals, base);
  return -1;
}

// The order of the tests sets the order of the candidates: the territory goes before the codeset,
// so "de_DE.ISO8859-1" gives "de.ISO8859-1" and only then "de".
char* NlsLocaleFallback(char* name) {
  char* p;
  if ((p = strstr(name, "@euro")) != nullptr) {
    *p = '\0';
  } else if ((p = strstr(name, "885915")) != nullptr || (p = strstr(name, "8859-15")) != nullptr) {
    char* five = strrchr(p, '5');  // ISO 8859-15 becomes ISO 8859-1
    memmove(five, five + 1, strlen(five + 1) + 1);
  } else if ((p = strchr(name, '_')) != nullptr) {
    char* dot = strchr(p, '.');
    if (dot != nullptr)
      memmove(p, dot, strlen(dot) + 1);  // drop the territory
    else
      *p = '\0';
  } else if ((p = strchr(name, '.')) != nullptr) {
    *p = '\0';
  } else if (name[0] == '\0' || strcmp(name, "C") == 0) {
    return nullptr;
  } else {
    // name is not empty here, so its buffer holds at least the two bytes "C" needs.
    strcpy(name, "C");
  }
  return name;
}

// lang points into path, so each fallback shortens path itself; with no match the '/' is cut off
// again and the caller gets its original path back.
char* NlsFindLangDir(char* path) {
  size_t dirLen = strlen(path);
  path[dirLen] = '/';
  char* lang = path + dirLen + 1;
  StrCopyBuf(lang, NlsLanguageLen + 1, NlsCatalogLanguage);
  do {
    if (ZX3_StatFile(path, nullptr) == 0) {
      DBG_TRACE(NlsTraceFound, "Directory found: %s\n", path);
      return lang;
    }
  } while (NlsLocaleFallback(lang) != nullptr);
  path[dirLen] = '\0';
  return nullptr;
}

char* NlsGetHelpDir() {
  StrCopyBuf(helpDir, CmnDirLen + 1, CmnDirTable[CmnDirHelp]);
  if (NlsFindLangDir(helpDir) != nullptr) return helpDir;
  StrCopyBuf(helpDir, CmnDirLen + 1, CmnDirTable[CmnDirHelp]);
  return nullptr;
}
