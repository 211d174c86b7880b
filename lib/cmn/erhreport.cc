/*
 * Turns an error, either the one marked in ErhState or a text the caller supplies, into a report
 * for a replaceable hook and a trace for the debug log. The report calls record their place in
 * ErhState and go through CallHook, which picks the text, applies the severity threshold, formats
 * it and calls ErhReportHook. The plain and packed forms differ in the formatter, the recursion
 * guard and whether a copy is kept. ErhState must be initialised before the hook can be reached,
 * and a failed assertion ends in abort.
 */
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "cli.h"
#include "cmninit.h"
#include "dbg.h"
#include "dbglog.h"
#include "erh.h"
#include "erhint.h"
#include "nls.h"
#include "packmsg.h"
#include "safemem.h"
#include "str.h"

static const char SrcId[] = "$Header: /src/lib/cmn/erhreport.cc /main/1 2026/12/12 vorn $";

ErhHookFn ErhReportHook = ErhDefaultReportHook;
ErhHookFn ErhOutputHook = ErhDefaultOutputHook;

namespace {

constexpr int kMsgReport = 1;           // (12, 1): the report layout
constexpr int kMsgOutput = 2;           // (12, 2): output hook wrapper
constexpr int kMsgReportHook = 3;       // (12, 3): report hook wrapper
constexpr int kMsgAssert = 5;           // (12, 5): assertion text
constexpr int kSeverityLiteral = 2000;  // set 11: literal 2000 + severity names it
constexpr int kRecursionLevel = 90;

typedef void (*FormatFn)(char* out, const char* text, int severity, time_t when);
typedef void (*CallHookFn)(const char* component, const char* text, int severity);

// Cuts the text so that, with its terminator, it fits ERH_MSG_SIZE; a null text becomes empty.
std::string Body(const char* text) {
  return std::string(StrOrEmpty(text)).substr(0, ERH_MSG_SIZE - 1);
}

void WriteStderr(int number, const char* text) {
  ConFlush();  // a listing's lines still buffered come first
  fprintf(stderr, "%s", ErhCatFormat(NlsSetError, number, StrOrEmpty(text)).c_str());
  fflush(stderr);
}

// The report hook call shared by the plain and the packed forms.
void CallHook(FormatFn format, int* guard, bool keepCopy, const char* component, const char* text,
              int severity) {
  if (!ErhState.initialised) return;
  // Each form has its own guard, so a hook called for a packed report may still make a plain one,
  // but a second report of the same form inside the hook aborts.
  if (*guard) {
    DbgHeader(SrcId, __LINE__, kRecursionLevel,
              "Report hook called recursively!!!! Calling abort()!");
    abort();
  }
  *guard = 1;
  StrCopyBuf(ErhState.reportComponent, component);
  std::string body;
  if (!StrIsEmpty(text)) {
    // A supplied text also replaces the severity in ErhState; with an empty text the severity
    // argument is ignored and the marked one stays.
    body = text;
    ErhState.severity = severity;
  } else if (ErhState.code != 0) {
    body = ErhGetMsg();
  } else {
    *guard = 0;
    // Nothing to report: the guard has to be released here too, or the next report would abort as
    // recursive.
    return;
  }
  // A plain report skips both the layout and the reportLevel threshold.
  if (ErhState.severity == ERH_SEV_PLAIN) {
    ErhReportHook(body.c_str());
  } else if (ErhState.severity >= ErhState.reportLevel) {
    // The formatters receive only a pointer and assume ERH_MSG_SIZE bytes behind it.
    char out[ERH_MSG_SIZE];
    format(out, body.c_str(), ErhState.severity, ErhState.markTime);
    if (keepCopy) StrCopyBuf(ErhState.lastPackedReport, out);
    ErhReportHook(out);
  }
  *guard = 0;
}

void ReportMarked(CallHookFn call, const char* component, const char* src, int line) {
  if (ErhState.code == 0) return;
  ErhSetSource(ErhState.reportSrc, src);
  ErhState.reportLine = line;
  // The empty text makes CallHook use ErhGetMsg() and the marked severity, which is why a zero
  // code was turned away above.
  call(component, "", 0);
  const int level = ErhDbgLevel(ErhState.severity);
  DbgHeader(src, line, level, "");
  DbgPrintf(level,
            "[REPORT %d] in %s\n    Marked: (\"%s\":Line:%d in '%s')\n    Code is:%d%s%s\n\n",
            ErhState.severity, StrOrEmpty(component), ErhState.markSrc,
            static_cast<int>(ErhState.markLine), ErhState.markFcn, ErhState.code, ErhSysErrLabel(),
            ErhState.sysErr);
}

// Report place and time, then the hook; the caller adds the trace.
void ReportText(CallHookFn call, const char* component, int severity, const char* text,
                const char* src, int line) {
  ErhSetSource(ErhState.reportSrc, src);
  ErhState.reportLine = line;
  // There may be no mark behind a supplied text, so the time of the report becomes the stamp that
  // CallHook passes to the formatter.
  ErhState.markTime = time(nullptr);
  call(component, text, severity);
}

void TraceReportMsg(const char* component, int severity, const char* text, const char* src,
                    int line) {
  const int level = ErhDbgLevel(severity);
  DbgHeader(src, line, level, "");
  DbgPrintf(level,
            "[REPORT %d] in %s\n    Marked: (\"%s\":Line:%d in '%s')\n    Code is:%d%s%s\n%s\n\n",
            severity, StrOrEmpty(component), ErhState.markSrc, static_cast<int>(ErhState.markLine),
            ErhState.markFcn, ErhState.code, ErhSysErrLabel(), ErhState.sysErr, StrOrEmpty(text));
}

// Marks the failed assertion as 1007 and returns the short source.
std::string MarkAssertion(const char* fcn, const char* src, int line) {
  std::string shortSrc = DbgLogSrcName(StrOrEmpty(src));
  DbgHeader(src, line, DBG_LEVEL_ERROR, "");
  DbgPrintf(DBG_LEVEL_ERROR, "ErhAssert in %s [\"%s\":%d]\n", StrOrEmpty(fcn), shortSrc.c_str(),
            line);
  // An error already marked keeps its place, so the trace still leads to the first failure; the
  // code and severity below are replaced in either case.
  if (ErhState.code == 0) {
    StrCopyBuf(ErhState.markSrc, shortSrc.c_str());
    ErhState.markLine = line;
    StrCopyBuf(ErhState.markFcn, fcn);
  }
  ErhSetSource(ErhState.reportSrc, src);
  ErhState.reportLine = line;
  ErhState.code = ERH_INTERNAL;
  ErhState.severity = ERH_SEV_ERROR;
  ErhState.markTime = time(nullptr);
  return shortSrc;
}

}  // namespace

void ErhDefaultReportHook(const char* text) { WriteStderr(kMsgReportHook, text); }
void ErhDefaultOutputHook(const char* text) { WriteStderr(kMsgOutput, text); }

// A null argument restores the default, which keeps both pointers callable.
void ErhSetHooks(ErhHookFn report, ErhHookFn output) {
  ErhReportHook = report ? report : ErhDefaultReportHook;
  ErhOutputHook = output ? output : ErhDefaultOutputHook;
}

void ErhOutput(const char* text) { ErhOutputHook(StrOrEmpty(text)); }

void ErhFormatReport(char* out, const char* text, int severity, time_t when) {
  // The literal number is the sum: severity 3, for example, is looked up as 2003.
  std::string sev = NlsGetLiteral(kSeverityLiteral + severity);
  std::string stamp = StrTimeDefault(when);
  std::string report =
      ErhCatFormat(NlsSetError, kMsgReport, sev.c_str(), stamp.c_str(), CmnIdentity.progName,
                   CmnIdentity.nodeName, Body(text).c_str(), CmnGetComponent());
  StrCopyBuf(out, ERH_MSG_SIZE, report.c_str());
}

// Passes the same six arguments in the same order as ErhFormatReport, since both fill message (12,
// 1), but severity and time go in packed form.
void ErhFormatReportP(char* out, const char* text, int severity, time_t when) {
  std::string sev = NlsPackMsgRef(kSeverityLiteral + severity);
  std::string stamp = NlsPackTime(when);
  const char* packed =
      NlsPackMessage(NlsSetError, kMsgReport, sev.c_str(), stamp.c_str(), CmnIdentity.progName,
                     CmnIdentity.nodeName, Body(text).c_str(), CmnGetComponent());
  StrCopyBuf(out, ERH_MSG_SIZE, packed);
}

void ErhCallReportHook(const char* component, const char* text, int severity) {
  CallHook(ErhFormatReport, &ErhState.reportGuard, false, component, text, severity);
}

void ErhCallReportHookP(const char* component, const char* text, int severity) {
  CallHook(ErhFormatReportP, &ErhState.packedReportGuard, true, component, text, severity);
}

void ErhReport(const char* component, const char* src, int line) {
  ReportMarked(ErhCallReportHook, component, src, line);
}

void ErhReportP(const char* component, const char* src, int line) {
  ReportMarked(ErhCallReportHookP, component, src, line);
}

void ErhReportMsg(const char* component, int severity, const char* text, const char* src,
                  int line) {
  ReportText(ErhCallReportHook, component, severity, text, src, line);
  if (severity != ERH_SEV_PLAIN) TraceReportMsg(component, severity, text, src, line);
}

void ErhReportMsgP(const char* component, int severity, const char* text, const char* src,
                   int line) {
  ReportText(ErhCallReportHookP, component, severity, text, src, line);
  // A plain report reaches the hook without being formatted, so there is no packed copy to show.
  if (severity == ERH_SEV_PLAIN) return;
  // The formatting call takes a writable pointer, so it gets a copy and ErhState.lastPackedReport
  // stays as it is.
  std::string packed = ErhState.lastPackedReport;
  char* shown = NlsFormatPackedMessage(packed.data());
  TraceReportMsg(component, severity, shown, src, line);
  // The formatted text belongs to this function and is released once it has been traced.
  SAFE_FREE(shown);
}

// A non-zero cond returns at once. Otherwise the state is marked first, because the report and its
// trace read the mark, and abort follows even when the hook was not called.
void ErhAssert(const char* fcn, int cond, const char* src, int line) {
  if (cond) return;
  std::string shortSrc = MarkAssertion(fcn, src, line);
  std::string text = ErhCatFormat(NlsSetError, kMsgAssert, shortSrc.c_str(), line);
  ErhReportMsg(fcn, ERH_SEV_ERROR, text.c_str(), src, line);
  abort();
}

void ErhAssertP(const char* fcn, int cond, const char* src, int line) {
  if (cond) return;
  std::string shortSrc = MarkAssertion(fcn, src, line);
  std::string text = StrOrEmpty(NlsPackMessage(NlsSetError, kMsgAssert, shortSrc.c_str(), line));
  ErhReportMsgP(fcn, ERH_SEV_ERROR, text.c_str(), src, line);
  abort();
}
