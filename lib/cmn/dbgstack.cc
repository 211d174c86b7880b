/*
 * Keeps a trace of function entries and exits on a shared stack, DbgFcnStack, whose depth goes on
 * counting past the DBG_STACK_DEPTH entries it can store. DbgFcnIn prints and stores a call;
 * DbgFcnOut checks the exit against the innermost entry, repairs the depth where it can, prints
 * the result and takes the level off again. The two belong in pairs with the same name pointer.
 * The dump functions only read, either the stack or a block of memory.
 */
#include <cstdarg>
#include <cstring>
#include <string>

#include "dbg.h"
#include "dbgint.h"
#include "dbglog.h"

namespace {

constexpr int kHexPerLine = 8;

// Index of the innermost stored entry, or -1.
int Innermost() {
  // After an overflow depth runs past the array, so it is capped: with DBG_STACK_DEPTH + 3 open
  // calls the result is still DBG_STACK_DEPTH - 1.
  int depth = DbgFcnStack->depth < DBG_STACK_DEPTH ? DbgFcnStack->depth : DBG_STACK_DEPTH;
  return depth - 1;
}

void StackError(const char* src, int line, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
void StackError(const char* src, int line, const char* fmt, ...) {
  char text[DBG_FMT_SIZE];
  va_list ap;
  va_start(ap, fmt);
  DbgLogVsprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  DbgHeader(src, line, DBG_LEVEL_ERROR, "");
  // Passed through "%s" so that a percent sign in a traced argument is not taken for a conversion.
  DbgPrintf(DBG_LEVEL_ERROR, "%s", text);
}

// Repairs the depth when the innermost entry is not `name`; false when the
// exit does not belong to any entry (the call is then ignored).
bool MatchExit(const char* src, int line, const char* name) {
  const int top = DbgFcnStack->depth - 1;
  // Names are compared by address, not by text, so entry and exit must pass the same array. Past
  // the capacity no entry was stored to compare with; that test comes first and keeps entries[top]
  // inside the array.
  if (DbgFcnStack->depth > DBG_STACK_DEPTH || DbgFcnStack->entries[top].name == name) return true;
  StackError(src, line,
             "DbgStack: DbgFcnOut() function does not match function on stack!\n"
             "    ExitFcn=\"%s\", StackFcn=\"%s\"\n",
             name, DbgFcnStack->entries[top].name ? DbgFcnStack->entries[top].name : "");
  DbgDumpStack(DBG_LEVEL_ERROR);
  for (int i = top - 1; i >= 0; --i) {
    if (DbgFcnStack->entries[i].name == name) {
      StackError(
          src, line,
          "\"%s\" found on stack, adjusted level to %d (one or more DbgFcnOut() calls missing)\n",
          name, i);
      // With A, B, C and D stored and B leaving, i is 1 and depth becomes 2: B is innermost again,
      // and DbgFcnOut then lowers depth to 1.
      DbgFcnStack->depth = i + 1;
      return true;
    }
  }
  StackError(src, line, "\"%s\" not found on stack, this was an excessive DbgFcnOut() call\n",
             name);
  return false;
}

}  // namespace

void DbgFcnIn(const char* src, int line, const char* name, int level, const char* fmt, ...) {
  if (DbgFcnStack == nullptr) return;
  char args[DBG_FMT_SIZE] = "";
  va_list ap;
  va_start(ap, fmt);
  if (fmt != nullptr) DbgLogVsprintf(args, sizeof args, fmt, ap);
  va_end(ap);
  DbgHeader(src, line, level, "");
  DbgPrintf(level, "===>> (%d) %s {", DbgFcnStack->depth, name);
  if (fmt != nullptr) DbgPrintf(level, "  Args: %s", args);
  DbgPrintf(level, "%s", "");
  const int depth = DbgFcnStack->depth;
  if (depth < DBG_STACK_DEPTH) {
    DbgStackEntry& e = DbgFcnStack->entries[depth];
    e.name = name;
    // Longer arguments are cut to DBG_ARGS_MAX characters; e.args needs one byte more for the
    // terminator.
    size_t n = strnlen(args, DBG_ARGS_MAX);
    memcpy(e.args, args, n);
    e.args[n] = '\0';
  } else if (depth == DBG_STACK_DEPTH) {
    StackError(src, line, "DbgStack: stack overflow!\n    Function: %s(%s)\n", name, args);
    DbgDumpStack(DBG_LEVEL_ERROR);
  }
  // Counted even when no entry was stored, so that the exits of the deepest calls bring depth back
  // to the stored entries.
  ++DbgFcnStack->depth;
}

void DbgFcnOut(const char* src, int line, const char* name, int level, const char* fmt, ...) {
  if (DbgFcnStack == nullptr) return;
  if (DbgFcnStack->depth == 0) {
    StackError(src, line, "DbgStack: DbgFcnOut() and level already 0!\n    ExitFcn=\"%s\"\n", name);
    return;
  }
  if (!MatchExit(src, line, name)) return;
  DbgHeader(src, line, level, "");
  DbgPrintf(level, "<<=== (%d) }  /* %s */", DbgFcnStack->depth - 1, name);
  const DbgStackEntry& top = DbgFcnStack->entries[Innermost()];
  // After an overflow the capped entry can belong to another function; the name test then keeps
  // its arguments out of this exit.
  if (top.name == name && top.args[0] != '\0') DbgPrintf(level, "  Args: %s", top.args);
  if (fmt != nullptr) {
    char result[DBG_FMT_SIZE];
    va_list ap;
    va_start(ap, fmt);
    DbgLogVsprintf(result, sizeof result, fmt, ap);
    va_end(ap);
    DbgPrintf(level, "  RetVal: %s", result);
  }
  DbgPrintf(level, "%s", "");
  --DbgFcnStack->depth;
}

void DbgDumpStack(int level) {
  if (DbgFcnStack == nullptr) {
    DbgPrintf(level, "DbgDumpStack() - no stack.");
    return;
  }
  DbgPrintf(level, "Function trace (currentLevel=%d):", DbgFcnStack->depth - 1);
  for (int i = Innermost(); i >= 0; --i) {
    const DbgStackEntry& e = DbgFcnStack->entries[i];
    DbgPrintf(level, "\tLevel %2d: %s(%s)", i, e.name ? e.name : "", e.args);
  }
  DbgPrintf(level, "%s", "");
}

const char* DbgGetParmsFromStack(void) {
  if (DbgFcnStack == nullptr) return "#DbgGetParmsFromStack - no stack.#";
  // An empty stack gives the same text as an overflow. Otherwise the result points into the live
  // entry, which a later DbgFcnIn at that depth overwrites.
  if (DbgFcnStack->depth == 0 || DbgFcnStack->depth > DBG_STACK_DEPTH)
    return "#DbgFcnStack overflow#";
  return DbgFcnStack->entries[DbgFcnStack->depth - 1].args;
}

void DbgDumpHex(int level, const void* data, long length) {
  if (level != DBG_LEVEL_ERROR && !DbgWriting(level)) return;
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  for (long off = 0; off < length; off += kHexPerLine) {
    std::string hex;
    std::string chars;
    for (long i = off; i < off + kHexPerLine; ++i) {
      if (i < length) {
        char cell[4];
        snprintf(cell, sizeof cell, "%02X ", bytes[i]);
        hex += cell;
        chars += (bytes[i] >= ' ' && bytes[i] <= '~') ? static_cast<char>(bytes[i]) : '.';
      } else {
        // Each missing byte takes three blanks, the width of "%02X ", so the text column stays
        // aligned: 10 bytes give a second row of 2 cells and 18 blanks.
        hex += "   ";
      }
    }
    DbgPrintf(level, "%p   %s  %s", static_cast<const void*>(bytes + off), hex.c_str(),
              chars.c_str());
  }
}
