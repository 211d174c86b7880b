// State shared by the tracing sources: the trace control block and the
// function stack. Both come from the C library directly, not safe_malloc,
// since the allocator traces through them.
#pragma once

#include <cstdio>

#include "dbg.h"

inline constexpr int DBG_TEXT_MAX = 1023;         // file path, range text
inline constexpr int DBG_NAME_MAX = 255;          // postfix, select, id, session
inline constexpr int DBG_ARGS_MAX = 255;          // argument text kept on the stack
inline constexpr int DBG_RANGE_TEXT_LIMIT = 255;  // ",ID:" / ",SESSION:" appended within this
inline constexpr long DBG_CIRCULAR_MIN = 4096;    // smallest circular trace in bytes

struct DbgRange {
  int low;  // -1 ends the list when fewer than DBG_MAX_RANGES are used
  int high;
};

struct DbgControlRec {
  FILE* file;     // trace file, stderr, or NULL
  int flags;      // bit 0: a range starting at level 0
  int noPrefix;   // message lines without "[lvl] "
  int timeMode;   // 0 none, 1000 with milliseconds, else to the second
  long circular;  // wrap size in bytes, 0 = not circular
  DbgRange ranges[DBG_MAX_RANGES];
  char path[DBG_TEXT_MAX + 1];
  char rangeText[DBG_TEXT_MAX + 1];
  char postfix[DBG_NAME_MAX + 1];
  char select[DBG_NAME_MAX + 1];
  char id[DBG_NAME_MAX + 1];
  char session[DBG_NAME_MAX + 1];
};

struct DbgStackEntry {
  const char* name;  // identified by address
  char args[DBG_ARGS_MAX + 1];
};

struct DbgFcnStackRec {
  int depth;  // entered and not yet left; may exceed DBG_STACK_DEPTH
  DbgStackEntry entries[DBG_STACK_DEPTH];
};

extern DbgControlRec* DbgControl;
extern DbgFcnStackRec* DbgFcnStack;

// True when a line of this level goes to an open trace.
bool DbgWriting(int level);
