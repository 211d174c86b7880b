// Marked errors: the process holds exactly one marked error. A failing
// function returns -1 (or NULL) and marks the error where it is first seen;
// the first mark wins, callers may promote it to their own code, the front
// end reports or clears it.
#pragma once

#include <ctime>

struct StrMsg;

// Common error codes of the runtime library.
inline constexpr int ERH_BADPARAM = 1001;     // invalid number or argument
inline constexpr int ERH_INTERNAL = 1007;     // internal error, assertion
inline constexpr int ERH_BADMSG = 1009;       // message of unexpected code or layout
inline constexpr int ERH_FILEACCESS = 1012;   // file or directory not accessible
inline constexpr int ERH_NOMEM = 1024;        // out of memory
inline constexpr int ERH_SYSTEXT = 1026;      // the system-error text is the whole message
inline constexpr int ERH_BADITEMNAME = 1620;  // bad item name or type name
inline constexpr int ERH_NOMOMHOST = 2000;    // empty manager-of-managers host file
inline constexpr int ERH_NOCSHOST = 2001;     // no usable cell manager host

// Codes below this are not marked; without a system text they show as 1007.
inline constexpr int ERH_FIRSTCODE = 1000;

// Severities: 0..4 for marks (3 the common one), -1 a plain message that
// reaches the report hook unformatted and unfiltered.
inline constexpr int ERH_SEV_PLAIN = -1;
inline constexpr int ERH_SEV_0 = 0;
inline constexpr int ERH_SEV_1 = 1;
inline constexpr int ERH_SEV_2 = 2;
inline constexpr int ERH_SEV_ERROR = 3;
inline constexpr int ERH_SEV_4 = 4;

// Fields of the error quadruple that ErhPackMsgL appends: code, severity,
// function, system-error text.
inline constexpr int ERH_PACK_FIELDS = 4;

// Text limits of the state record.
inline constexpr int ERH_TEXT_MAX = 255;   // texts of the state (without NUL)
inline constexpr int ERH_MSG_SIZE = 4096;  // ErhGetMsg / report buffers (with NUL)

// The one marked error of the process.
struct ErhStateRec {
  int code;  // 0 = nothing marked
  int severity;
  char sysErr[ERH_TEXT_MAX + 1];   // "[errno] text", remote text, or the 1026 message
  char markSrc[ERH_TEXT_MAX + 1];  // short source name of the first mark
  long markLine;
  char markFcn[ERH_TEXT_MAX + 1];
  char reportSrc[ERH_TEXT_MAX + 1];
  long reportLine;
  char reportComponent[ERH_TEXT_MAX + 1];
  time_t markTime;
  int initialised;
  int reportLevel;  // lowest severity passed to the report hook
  int reportGuard;
  int packedReportGuard;
  char lastPackedReport[ERH_MSG_SIZE];
};
extern ErhStateRec ErhState;

// Hook slots (NULL given to ErhSetHooks restores the default).
typedef void (*ErhHookFn)(const char* text);
extern ErhHookFn ErhReportHook;
extern ErhHookFn ErhOutputHook;
void ErhDefaultReportHook(const char* text);
void ErhDefaultOutputHook(const char* text);
void ErhSetHooks(ErhHookFn report, ErhHookFn output);

void ErhInit(int threshold);
void ErhExit(void);

void ErhMark(int code, int err, const char* fcn, int severity, const char* src, int line);
void ErhPromoteError(int code, const char* src, int line);
void ErhClear(const char* src, int line);

int ErhErrno(void);
int ErhSeverity(void);
const char* ErhGetSysErr(void);
void ErhSetSysErr(const char* text);
void ErhSetReportLevel(int threshold);
int ErhGetReportLevel(void);
int ErhDbgLevel(int severity);  // severity + 2, at most INT_MAX

// User text of the marked error; static buffer valid until the next call.
const char* ErhGetMsg(void);
// "[errno] system text"; static buffer valid until the next call.
const char* ErhStrError(int err);

// out must hold ERH_MSG_SIZE bytes.
void ErhFormatReport(char* out, const char* text, int severity, time_t when);
void ErhCallReportHook(const char* component, const char* text, int severity);
void ErhReport(const char* component, const char* src, int line);
void ErhReportMsg(const char* component, int severity, const char* text, const char* src, int line);
void ErhAssert(const char* fcn, int cond, const char* src, int line);
void ErhOutput(const char* text);

// Packed variants: the report is a packed catalogue message.
void ErhFormatReportP(char* out, const char* text, int severity, time_t when);
void ErhCallReportHookP(const char* component, const char* text, int severity);
void ErhReportP(const char* component, const char* src, int line);
void ErhReportMsgP(const char* component, int severity, const char* text, const char* src,
                   int line);
void ErhAssertP(const char* fcn, int cond, const char* src, int line);

// Error transfer as four message fields "%d%d%s%s" (code, severity,
// function, system text). 0, or -1 when the message cannot take / hold them.
// A received code that is no whole int, or a severity outside -1..4, is
// marked as a bad message (1009, severity 3) with the remote texts.
int ErhPackMsgL(StrMsg* msg);
int ErhPackMsg(void);
int ErhUnpackMsgL(StrMsg* msg);
int ErhUnpackMsg(void);

// Heap text describing a failed start; free with safe_free.
char* ErhFatalInitText(void);

// Every source file defines: static const char SrcId[] = "$Header: ... $";
#define ERH_MARK(code, err, fcn, severity) \
  ErhMark((code), (err), (fcn), (severity), SrcId, __LINE__)
#define ERH_PROMOTE(code) ErhPromoteError((code), SrcId, __LINE__)
#define ERH_CLEAR() ErhClear(SrcId, __LINE__)
#define ERH_REPORT(component) ErhReport((component), SrcId, __LINE__)
#define ERH_ASSERT(fcn, cond) ErhAssert((fcn), (cond) ? 1 : 0, SrcId, __LINE__)
