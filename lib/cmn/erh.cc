/*
 * Keeps the one marked error of the process in ErhState and turns it into trace lines, user text
 * and message fields. ErhMark fills the record while it is free, ErhPromoteError changes the code
 * but not the place, and ErhClear frees it for the next mark. ErhGetMsg builds the user text from
 * the code, the system text and the catalogue. ErhPackMsgL moves the error into a message and
 * ErhUnpackMsgL marks it again on the receiving side. The state is global and has no locking.
 */
#include "erh.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "dbg.h"
#include "dbglog.h"
#include "erhint.h"
#include "nls.h"
#include "safemem.h"
#include "str.h"
#include "strmsg.h"
#include "zx3file.h"

static const char SrcId[] = "$Header: /src/lib/cmn/erh.cc /main/1 2026/12/12 vorn $";

ErhStateRec ErhState = {};

namespace {

constexpr int kMsgNoError = 7;     // (12, 7): nothing marked
constexpr int kMsgCodeAndSys = 6;  // (12, 6): code text and system text
constexpr char kUnpackFcn[] = "ErhUnpackMsg";
constexpr char kRemotePrefix[] = " -> ";

// Texts of ErhFatalInitText by code.
struct FatalText {
  int code;
  const char* text;
};
constexpr FatalText kFatalTexts[] = {
    {1040, "Failed to obtain home directory from registry."},
    {1041, "Failed to open the message catalog."},
    {1042, "Failed to load libKesmark shared library."},
};
constexpr char kFatalDefault[] = "Failed to initialize the working environment.";
constexpr char kFatalFormat[] = "Non-recoverable error:\n(%d) %s\nSystem error: %s\n";

// dest must be one of the state's text arrays or at least as large, since the size passed on is
// fixed at ERH_TEXT_MAX + 1.
void SetText(char* dest, const char* src) { StrCopyBuf(dest, ERH_TEXT_MAX + 1, src); }

}  // namespace

std::string ErhCatFormat(int set, int number, ...) {
  std::string format = NlsGetMsg(set, number);
  va_list ap;
  va_start(ap, number);
  va_list again;
  // The measuring pass uses up ap, so the pass that writes needs its own copy. A format that fails
  // or yields nothing leaves the result empty.
  va_copy(again, ap);
  int n = vsnprintf(nullptr, 0, format.c_str(), ap);
  std::string out;
  if (n > 0) {
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    vsnprintf(buf.data(), buf.size(), format.c_str(), again);
    out.assign(buf.data(), n);
  }
  va_end(again);
  va_end(ap);
  return out;
}

// Printed in front of sysErr as a "%s%s" pair, so without a system text both parts vanish from the
// trace line.
const char* ErhSysErrLabel(void) { return ErhState.sysErr[0] != '\0' ? "  SystemErr: " : ""; }

void ErhSetSource(char* dest, const char* src) { SetText(dest, DbgLogSrcName(StrOrEmpty(src))); }

void ErhInit(int threshold) {
  static bool exitRegistered = false;
  // A second call changes nothing, not even the threshold. The first one drops any error marked
  // before it, because code is set to 0 below.
  if (ErhState.initialised) return;
  ErhState.markFcn[0] = ErhState.reportComponent[0] = '\0';
  ErhState.markSrc[0] = ErhState.reportSrc[0] = ErhState.sysErr[0] = '\0';
  ErhState.markLine = ErhState.reportLine = 0;
  ErhState.code = 0;
  ErhState.initialised = 1;
  ErhState.reportLevel = threshold;
  // ErhExit allows a later ErhInit to run in full; the static flag keeps the exit handler from
  // being registered again.
  if (!exitRegistered) {
    atexit(ErhExit);
    exitRegistered = true;
  }
}

void ErhExit(void) { ErhState.initialised = 0; }

void ErhMark(int code, int err, const char* fcn, int severity, const char* src, int line) {
  fcn = StrOrEmpty(fcn);
  // The record is taken: the new error is only traced, with both places, and the stored one stays
  // as it is. A mark of code 0 does not take the record, so a later mark can overwrite it.
  if (ErhState.code != 0) {
    std::string newSrc = DbgLogSrcName(StrOrEmpty(src));
    DbgHeader(src, line, DBG_LEVEL_NOTE, "");
    DbgPrintf(DBG_LEVEL_NOTE,
              "ErhMark twice: in [%s:%d], function %s, errcode=%d\n"
              "Already marked in [%s:%d], function %s, errcode=%d\n",
              newSrc.c_str(), line, fcn, code, ErhState.markSrc,
              static_cast<int>(ErhState.markLine), ErhState.markFcn, ErhState.code);
    return;
  }
  // Copied rather than pointed to, so the caller's strings need not outlive the call.
  ErhSetSource(ErhState.markSrc, src);
  ErhState.markLine = line;
  SetText(ErhState.markFcn, fcn);
  ErhState.code = code;
  ErhState.severity = severity;
  if (err != 0) {
    CmnStrError(err, ErhState.sysErr, sizeof ErhState.sysErr);
  } else {
    ErhState.sysErr[0] = '\0';
  }
  ErhState.markTime = time(nullptr);
  // Trace level and severity are two apart: an error of severity 3 is traced at level 5.
  const int level = ErhDbgLevel(severity);
  DbgHeader(src, line, level, "");
  DbgPrintf(level, "[MARK %d] in %s\n    Code is:%d%s%s\n", severity, fcn, ErhState.code,
            ErhSysErrLabel(), ErhState.sysErr);
}

void ErhPromoteError(int code, const char* src, int line) {
  if (ErhState.code == 0) {
    std::string shortSrc = DbgLogSrcName(StrOrEmpty(src));
    DbgHeader(src, line, DBG_LEVEL_NOTE, "");
    // A place without a code remains after a mark of code 0 or a promotion to 0; it is printed as
    // a hint to where the error came from.
    if (ErhState.markSrc[0] == '\0') {
      DbgPrintf(DBG_LEVEL_NOTE, "ErhPromoteError and no ErhMark: in [%s:%d], errcode=%d\n",
                shortSrc.c_str(), line, code);
    } else {
      DbgPrintf(DBG_LEVEL_NOTE,
                "ErhPromoteError and no ErhMark: in [%s:%d], errcode=%d\n"
                "  Possibly marked without error in [%s:%d], function %s\n",
                shortSrc.c_str(), line, code, ErhState.markSrc, static_cast<int>(ErhState.markLine),
                ErhState.markFcn);
    }
  }
  // Only the report place and the code change. Mark place, function and system text stay, so the
  // cause can still be traced under the new code.
  ErhSetSource(ErhState.reportSrc, src);
  ErhState.reportLine = line;
  ErhState.code = code;
  const int level = ErhDbgLevel(ErhState.severity);
  DbgHeader(src, line, level, "");
  DbgPrintf(level, "[PROMOTE %d]\n    Marked: (\"%s\":%d)\n    Code is:%d%s%s\n", ErhState.severity,
            ErhState.markSrc, static_cast<int>(ErhState.markLine), ErhState.code, ErhSysErrLabel(),
            ErhState.sysErr);
}

void ErhClear(const char* src, int line) {
  // Traced before the fields are emptied, as the line shows what is being dropped. The severity is
  // left standing and can still be read afterwards.
  const int level = ErhDbgLevel(ErhState.severity);
  DbgHeader(src, line, level, "");
  DbgPrintf(level, "[CLEAR %d]\n    Marked: (\"%s\":%d)\n    Code is:%d%s%s\n", ErhState.severity,
            ErhState.markSrc, static_cast<int>(ErhState.markLine), ErhState.code, ErhSysErrLabel(),
            ErhState.sysErr);
  ErhState.code = 0;
  ErhState.sysErr[0] = ErhState.markSrc[0] = ErhState.markFcn[0] = '\0';
  ErhState.reportSrc[0] = ErhState.reportComponent[0] = '\0';
  ErhState.markLine = ErhState.reportLine = 0;
}

int ErhErrno(void) { return ErhState.code; }
int ErhSeverity(void) { return ErhState.severity; }
const char* ErhGetSysErr(void) { return ErhState.sysErr; }
void ErhSetSysErr(const char* text) { SetText(ErhState.sysErr, StrOrEmpty(text)); }
void ErhSetReportLevel(int threshold) { ErhState.reportLevel = threshold; }
int ErhGetReportLevel(void) { return ErhState.reportLevel; }
int ErhDbgLevel(int severity) {
  constexpr int kAbove = 2;
  // Tested before adding, because INT_MAX - 1 plus 2 would overflow; such values end at INT_MAX.
  return severity > INT_MAX - kAbove ? INT_MAX : severity + kAbove;
}

const char* ErhGetMsg(void) {
  static char msg[ERH_MSG_SIZE];
  std::string text;
  int code = ErhState.code;
  // Before ErhInit the catalogue is not asked and the bare number is shown. ERH_SYSTEXT is let
  // through, since its text lies in the state itself.
  if (!ErhState.initialised && code != ERH_SYSTEXT) {
    text = "Marked error: " + std::to_string(code);
  } else if (code == ERH_SYSTEXT) {
    text = ErhState.sysErr;
  } else if (code == 0) {
    text = NlsGetMsg(NlsSetError, kMsgNoError);
  } else if (ErhState.sysErr[0] == '\0') {
    // Only the local code is replaced, so ErhErrno() still returns the small number. With a system
    // text present this branch is not reached.
    if (code < ERH_FIRSTCODE) {
      DbgHeader(SrcId, __LINE__, DBG_LEVEL_ERROR, "");
      DbgPrintf(DBG_LEVEL_ERROR,
                "Errors below 1000 should not be marked: %s (%d)\n"
                "Replacing error message for ERH %d with ERH_INTERNAL",
                ErhState.markSrc, static_cast<int>(ErhState.markLine), code);
      code = ERH_INTERNAL;
    }
    text = NlsGetMsg(NlsSetError, code);
  } else {
    std::string codeText = NlsGetMsg(NlsSetError, code);
    text = ErhCatFormat(NlsSetError, kMsgCodeAndSys, codeText.c_str(), ErhState.sysErr);
  }
  StrCopyBuf(msg, text.c_str());
  return msg;
}

const char* ErhStrError(int err) {
  static char text[ERH_TEXT_MAX + 1];
  return CmnStrError(err, text, sizeof text);
}

int ErhPackMsgL(StrMsg* msg) {
  if (StrMsgPack(msg, "%d%d%s%s", ErhState.code, ErhState.severity, ErhState.markFcn,
                 ErhState.sysErr) != 0)
    return -1;
  // Cleared only after the fields are in the message: if packing fails, the sender still holds the
  // error.
  if (ErhState.code != 0) ErhClear(SrcId, __LINE__);
  return 0;
}

int ErhPackMsg(void) { return ErhPackMsgL(&StrGlobalMsg); }

int ErhUnpackMsgL(StrMsg* msg) {
  char* field[ERH_PACK_FIELDS] = {};
  if (StrMsgParseFields(msg, ERH_PACK_FIELDS, &field[0], &field[1], &field[2], &field[3]) != 0)
    return -1;
  // The code says what failed: it is read whole, and one that does not read
  // makes the quadruple a bad message (atoi would cut 4294967296 to 0: no
  // error). A code of 0 is a success whatever the severity; an error whose
  // severity does not read within the severities has the usual one, so the
  // report stays that of the code and no trace level overflows.
  int code = 0;
  int severity = ERH_SEV_ERROR;  // kept when the field does not read as one
  if (StrToIntInRange(field[0], INT_MIN, INT_MAX, &code) != 1) {
    code = ERH_BADMSG;
  } else {
    if (code == 0) return 0;
    StrToIntInRange(field[1], ERH_SEV_PLAIN, ERH_SEV_4, &severity);
  }
  // Has to come before the two texts are set, since a successful mark overwrites both. If an error
  // was already marked, its code and severity stay, but the function and system text below are
  // replaced all the same.
  ErhMark(code, 0, kUnpackFcn, severity, SrcId, __LINE__);
  SetText(ErhState.markFcn, (std::string(kRemotePrefix) + field[2]).c_str());
  SetText(ErhState.sysErr, field[3]);
  return 0;
}

int ErhUnpackMsg(void) { return ErhUnpackMsgL(&StrGlobalMsg); }

char* ErhFatalInitText(void) {
  const char* what = kFatalDefault;
  for (const FatalText& f : kFatalTexts)
    if (f.code == ErhState.code) what = f.text;
  const char* sys = ErhState.sysErr[0] != '\0' ? ErhState.sysErr : "Unknown.";
  // Measures first, so the heap block fits the text exactly, plus one byte for the terminator. The
  // result is NULL when the allocation fails.
  int n = snprintf(nullptr, 0, kFatalFormat, ErhState.code, what, sys);
  char* text = static_cast<char*>(SAFE_MALLOC(static_cast<unsigned long>(n) + 1));
  if (text != nullptr)
    snprintf(text, static_cast<size_t>(n) + 1, kFatalFormat, ErhState.code, what, sys);
  return text;
}
