// The library's optional SIGINT handler. In signal context it only writes
// its line and either ends the process or notes the interrupt; stopping the
// library and calling the callback run later from the main flow.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "cmnintr.h"
#include "dbg.h"
#include "ipcint.h"

static const char SrcId[] = "$Header: /src/lib/ipc/ipcsigint.cc /main/1 2026/12/12 vorn $";

static constexpr char IPC_SIGINT_LINE[] = "IPC - SIGINT caught! Exiting...\n";
static constexpr int IPC_SIGINT_EXIT = 1;

IpcSigIntFn IpcSigIntCallback = nullptr;

static volatile sig_atomic_t ipcSigIntPending = 0;
static bool ipcSigIntInstalled = false;
static struct sigaction ipcSavedSigInt;

void ipcI_onSigInt(int) {
  const int saved = errno;
  ssize_t ignored = write(STDERR_FILENO, IPC_SIGINT_LINE, sizeof IPC_SIGINT_LINE - 1);
  (void)ignored;
  if (IpcSigIntCallback == nullptr) _exit(IPC_SIGINT_EXIT);
  ipcSigIntPending = 1;
  CmnNoteInterrupt();
  errno = saved;
}

int ipcI_runSigInt() {
  if (!ipcSigIntPending) return 0;
  ipcSigIntPending = 0;
  IpcExit();
  const IpcSigIntFn callback = IpcSigIntCallback;
  if (callback == nullptr || callback() != 0) exit(IPC_SIGINT_EXIT);
  return 1;
}

int ipcI_nullHook() { return 0; }

void IpcInstallSigIntr(IpcSigIntFn callback) {
  static const char fn[] = "IpcInstallSigIntr";
  IpcSigIntCallback = callback;
  struct sigaction action {};
  action.sa_handler = ipcI_onSigInt;
  if (sigemptyset(&action.sa_mask) != 0)
    DBG_TRACE(IPC_LVL_FAIL, "[%s] sigemptyset failed (errno=%d)", fn, errno);
  // Installed twice, the first kept action stays the one to restore.
  struct sigaction* keep = ipcSigIntInstalled ? nullptr : &ipcSavedSigInt;
  if (sigaction(SIGINT, &action, keep) != 0) {
    DBG_TRACE(IPC_LVL_FAIL, "[%s] sigaction failed (errno=%d)", fn, errno);
    return;
  }
  ipcSigIntInstalled = true;
}

void IpcRestoreSigIntr() {
  static const char fn[] = "IpcRestoreSigIntr";
  if (ipcSigIntInstalled && sigaction(SIGINT, &ipcSavedSigInt, nullptr) != 0)
    DBG_TRACE(IPC_LVL_FAIL, "[%s] sigaction failed (errno=%d)", fn, errno);
  ipcSigIntInstalled = false;
  ipcSigIntPending = 0;
  IpcSigIntCallback = nullptr;
}
