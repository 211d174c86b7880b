// The plain mode actions of vorndbkq: the exclude file (fetch, store,
// check, initialise, clear), the removal of every LUN entry and the
// passwords; and the message and answer helpers of the command.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "automaton.h"
#include "cli.h"
#include "dbg.h"
#include "dbkq/dbkq.h"
#include "erh.h"
#include "irdbcmn.h"
#include "nls.h"
#include "safemem.h"
#include "str.h"
#include "vorndbkq.h"

// Carries out one command mode per run_ function, which returns the exit code and prints its own
// failure messages. Storing, initialising and clearing the exclude file all end in StoreExclude,
// and only a user's own file passes through the syntax check first. Options come from the global
// KqOpts, and message texts from the catalogue set KqNlsSet. The listing and agent code of the
// command shares the message and answer helpers.
static const char SrcId[] = "$Header: /src/cli/vorndbkq/kqaction.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr int kTraceLevel = 99;
constexpr char kNoCatalogExclude[] = "# Problems opening catalog: check 'vorn.cat'";
constexpr int kEraseBatch = 10;  // names removed per listing call of -init

// The exit code of a store of the exclude file.
int StoreExclude(const char* fn, const char* text) {
  if (dbKQ_updtExcl(text) == 0) return KqExitOk;
  KqReport(fn, ERH_SEV_ERROR, KqMsgStoreExclFailed, KqOpts.server, ErhGetMsg());
  return KqExitFailed;
}

// Asks before every LUN entry is removed; true when the answer is yes.
bool Confirmed() {
  char yes[KqAnswerWordLen + 1], no[KqAnswerWordLen + 1], answer[KqAnswerLen + 1];
  KqAnswerWord(KqMsgYes, yes);
  KqAnswerWord(KqMsgNo, no);
  KqPrintMsg(KqMsgInitQuestion, yes, no);
  // End of input with nothing typed counts as a refusal. The no word is only displayed: whatever
  // does not begin with the yes word declines.
  return KqReadAnswer(answer) && KqAnswerIs(answer, yes);
}

}  // namespace

void KqPrintMsg(int number, ...) {
  va_list args;
  va_start(args, number);
  CliPrintMsgV(KqNlsSet, number, args);
  va_end(args);
}

// The source id and line handed on are those of this helper, whichever file calls it, so component
// is what tells callers apart.
void KqReport(const char* component, int severity, int number, ...) {
  va_list args;
  va_start(args, number);
  const std::string text = NlsVFormatMsg(KqNlsSet, number, args);
  va_end(args);
  ErhReportMsg(component, severity, text.c_str(), SrcId, __LINE__);
}

// answer needs KqAnswerLen + 1 bytes. The whole line is consumed even when it is longer, so its
// tail cannot be taken as the answer to the next question. An empty line is still an answer; false
// means that input ended before any character.
bool KqReadAnswer(char* answer) {
  std::string line;
  int c;
  while ((c = getchar()) != EOF && c != '\n') line += static_cast<char>(c);
  StrCopyBuf(answer, KqAnswerLen + 1, line.c_str());
  return c != EOF || !line.empty();
}

void KqAnswerWord(int number, char* word) {
  StrCopyBuf(word, KqAnswerWordLen + 1, NlsGetMsg(KqNlsSet, number));
  // KqAnswerIs compares the full word and a typed answer holds no newline, so one left in the
  // catalogue text would prevent a match.
  if (char* nl = strchr(word, '\n')) *nl = '\0';
}

// The answer only has to begin with the word, in the same case: for the word "y" both "y" and
// "yes" match, while for "yes" a lone "y" does not.
bool KqAnswerIs(const char* answer, const char* word) {
  return strncmp(answer, word, strlen(word)) == 0;
}

// On -1 the offending line stays in AutoKq.line, which run_put reports.
int Process(const char* text) {
  ERH_ASSERT("Process:stream=NULL", text != nullptr);
  return AutoCheckSyntax(&AutoKq, text, nullptr) == 0 ? 0 : -1;
}

int run_get(void) {
  static const char fn[] = "run_get";
  DBG_FCN_IN(fn, kTraceLevel, "file=%s", KqOpts.localFile);
  char* text = nullptr;
  int exitV = KqExitOk;
  // A failed fetch leaves the local file alone, while a successful one without text writes an
  // empty file.
  if (dbKQ_getExcl(&text) != 0) {
    KqReport(fn, ERH_SEV_ERROR, KqMsgGetExclFailed, KqOpts.server, ErhGetMsg());
    exitV = KqExitFailed;
  } else if (irdbWriteLocalFile(KqOpts.localFile, StrOrEmpty(text)) != 0) {
    KqReport(fn, ERH_SEV_ERROR, KqMsgUnwritable, KqOpts.localFile, ErhStrError(errno));
    exitV = KqExitFailed;
  }
  SAFE_FREE(text);
  DBG_FCN_OUT(fn, kTraceLevel, "exitV=%d", exitV);
  return exitV;
}

int run_put(void) {
  static const char fn[] = "run_put";
  DBG_FCN_IN(fn, kTraceLevel, "file=%s", KqOpts.localFile);
  int exitV = KqExitOk;
  char* text = irdbReadLocalFile(KqOpts.localFile);
  if (text == nullptr) {
    KqReport(fn, ERH_SEV_ERROR, KqMsgUnreadable, KqOpts.localFile, ErhGetMsg());
    exitV = KqExitFailed;
  } else if (Process(text) != 0) {
    // A syntax error gets its own exit code, and nothing has been sent to the server at this
    // point.
    KqReport(fn, ERH_SEV_ERROR, KqMsgSyntaxError, KqOpts.localFile, AutoKq.line);
    exitV = KqExitUsage;
  } else {
    exitV = StoreExclude(fn, text);
  }
  SAFE_FREE(text);
  DBG_FCN_OUT(fn, kTraceLevel, "exitV=%d", exitV);
  return exitV;
}

int run_check(void) {
  static const char fn[] = "run_check";
  DBG_FCN_IN(fn, kTraceLevel, "wwn=%s, lun=%d", KqOpts.wwn, KqOpts.lun);
  // Three outcomes map to three exit codes: excluded gives KqExitOk, not excluded KqExitUsage, and
  // an unread file keeps KqExitFailed.
  const int found = dbKQ_lunCheck(KqOpts.wwn, KqOpts.lun);
  int exitV = KqExitFailed;
  if (found == KQ_EXCL_UNREAD) {
    // No answer either way: only a file the cell manager does not have
    // excludes nothing.
    KqReport(fn, ERH_SEV_ERROR, KqMsgGetExclFailed, KqOpts.server, ErhGetMsg());
  } else {
    KqPrintMsg(found == 1 ? KqMsgExcluded : KqMsgNotExcluded, KqOpts.lun, KqOpts.wwn);
    exitV = found == 1 ? KqExitOk : KqExitUsage;
  }
  DBG_FCN_OUT(fn, kTraceLevel, "exitV=%d", exitV);
  return exitV;
}

int run_init(void) {
  static const char fn[] = "run_init";
  DBG_FCN_IN(fn, kTraceLevel, "flags=%d", KqOpts.flags);
  if (!(KqOpts.flags & KqFlagForce) && !Confirmed()) {
    KqPrintMsg(KqMsgInitCancelled);
    DBG_FCN_OUT(fn, kTraceLevel, "exitV=%d", KqExitFailed);
    return KqExitFailed;
  }
  int exitV = KqExitOk;
  KqFileList list{};
  char* batch[kEraseBatch] = {};
  for (;;) {
    // The listing call receives the address of names, so it is pointed back at batch for each
    // pass.
    char** names = batch;
    const int count = dbKQ_fileList(&list, kEraseBatch, nullptr, &names, 0);
    // A failed erase makes the final result a failure but does not end the loop, so later batches
    // are still tried while the connection answers. A short batch does not end it either; only a
    // count of zero or less does.
    if (count < 0 || (count > 0 && dbKQ_eraseFileList(batch, count) < 0)) exitV = KqExitFailed;
    if (count <= 0 || !irdbAnswered()) break;
  }
  dbKQ_freeFileList(&list);
  // What is still marked (a failed listing, a failed connection) says why
  // the removal stopped.
  if (ErhErrno() != 0) {
    ERH_REPORT(fn);
    ERH_CLEAR();
  }
  KqPrintMsg(exitV == KqExitFailed ? KqMsgInitFailed : KqMsgInitDone);
  DBG_FCN_OUT(fn, kTraceLevel, "exitV=%d", exitV);
  return exitV;
}

int run_init_excl(void) {
  const char* text = NlsFormatMsg(KqNlsSet, KqMsgDefaultExclude);
  // Storing an empty text would have the effect of run_delete, so a missing catalogue text is
  // replaced by a comment line.
  return StoreExclude("run_init_excl", StrIsEmpty(text) ? kNoCatalogExclude : text);
}

int run_delete(void) { return StoreExclude("run_delete", ""); }

int run_KQpwd_update(void) {
  static const char fn[] = "run_KQpwd_update";
  DBG_FCN_IN(fn, kTraceLevel, "mode=%d, name=%s", KqOpts.mode, KqOpts.wwn);
  // A null password is treated as an empty one, which the closing message reports as a deletion.
  const char* password = StrOrEmpty(KqOpts.password);
  // KqOpts.wwn holds the name the password belongs to; KqOpts.user matters only in the
  // KqModeTvlPassword case.
  const int rc = KqOpts.mode == KqModeTvlPassword
                     ? dbKQ_updtTVLpwd(KqOpts.wwn, KqOpts.user, password)
                     : dbKQ_updtKQpwd(KqOpts.wwn, password);
  int exitV = KqExitOk;
  if (rc != 0) {
    KqReport(fn, ERH_SEV_ERROR, KqMsgPasswordFailed, KqOpts.wwn, KqOpts.server, ErhGetMsg());
    exitV = KqExitFailed;
  } else {
    KqPrintMsg(password[0] != '\0' ? KqMsgPasswordStored : KqMsgPasswordDeleted, KqOpts.wwn);
  }
  DBG_FCN_OUT(fn, kTraceLevel, "exitV=%d", exitV);
  return exitV;
}
