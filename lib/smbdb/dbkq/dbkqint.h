// Internals shared by the files of the KQ record layer.
#pragma once

#include <cstddef>
#include <ctime>

#include "erh.h"

inline constexpr int KQ_LVL = 99;        // function frames
inline constexpr int KQ_LVL_STEP = 35;   // progress
inline constexpr int KQ_LVL_DUMP = 135;  // contents and tables
// A content line of the longest fields fits (about 1,750 bytes).
inline constexpr int KQ_LINE_SIZE = 2048;
// A file name's timestamp (an unsigned long), zero-padded to ten digits as
// stored names hold it.
#define KQ_NAME_TIMESTAMP_FMT "%010lu"
inline constexpr size_t KQ_NAME_TIMESTAMP_DIGITS = 10;  // the least that the format writes

// The lock and unlock calls of dbKQ_updtSess (irdbLockFile and
// irdbUnlockFile); a test puts its own in to make them fail, since the
// client grants every valid lock.
extern int (*kqI_lockFile)(int type, const char* name);
extern int (*kqI_unlockFile)(int type, const char* name);

// Splits a stored management-host login ("user\npassword") into one new
// block (*user and *password point into it; the caller frees *user), and
// wipes every byte of content up to its first NUL as it was before the
// split. 0, or -1 when it does not hold both pieces.
int kqI_splitLogin(char* content, char** user, char** password);

// The first error of a walk that goes on past failed requests: a marked
// error makes the client fail every later request, so it is taken out after
// each failure and the first one put back at the end.
class KqFirstError {
 public:
  // Takes the marked error out (keeping it when it is the first).
  void Take();
  // Marks the kept error again unless another is marked.
  void Restore() const;

 private:
  bool kept_ = false;
  ErhStateRec first_{};  // the error state when the first error was taken
};
