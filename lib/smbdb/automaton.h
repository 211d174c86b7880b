// Exclude-file automaton: a character-driven state machine that reads the
// exclude files of the split-mirror integrations. A file holds sections
// headed by an array key in square brackets ("[KEY]"), each followed by lines
// of excluded unit numbers, single ("3") or as ranges ("5-7"), separated by
// ','. '#' starts a comment. The machine serves two drivers: a syntax check
// and a match that tells whether one unit of one array is excluded.
//
// Two forms differ only in the key: the KQ form keeps a text key of ASCII
// letters and digits (the array's WWN, case counts), the ZR form a decimal
// serial number. Each form has one process-wide machine.
#pragma once

#include <cstdint>

inline constexpr int AUTO_KEY_LEN = 255;     // longest KQ key
inline constexpr int AUTO_STATES = 14;       // states 0 to 13
inline constexpr int AUTO_ERROR = -1;        // state after a syntax error
inline constexpr int AUTO_MODE_MATCH = 2;    // compare entries against the match info
inline constexpr int AUTO_NO_VALUE = -1;     // LUNlower / LUNhigher not read
inline constexpr int AUTO_NO_SERIAL = -1;    // ZR key not read
inline constexpr int AUTO_TRACE_LEVEL = 99;  // syntax errors, compares
inline constexpr int AUTO_STEP_LEVEL = 120;  // every character

// The entry being read.
struct AutoEntry {
  int32_t isRange;             // 1: LUNlower '-' LUNhigher, 0: the single value LUNlower
  char wwn[AUTO_KEY_LEN + 1];  // KQ key of the section
  int32_t serial;              // ZR key of the section
  int32_t LUNlower;
  int32_t LUNhigher;
};

// What a match looks for.
struct AutoInfo {
  char wwn[AUTO_KEY_LEN + 1];  // KQ
  int32_t serial;              // ZR
  int32_t LUNnum;
  int32_t mode;   // AUTO_MODE_MATCH, or anything else to compare nothing
  int32_t found;  // set to 1 by a matching compare, never cleared by the machine
};

struct AutoForm;  // a form's key rules (automaton.cc)

struct AutoMachine {
  const AutoForm* form;
  int32_t auto_State;  // 0 to 13, AUTO_ERROR after a syntax error
  int32_t last;        // set by the driver before it feeds the last character
  int32_t line;        // counts line ends (LF and CR each count one)
  AutoEntry input;
  AutoInfo auto_Inf;
};

// The process-wide machines of the two forms.
extern AutoMachine AutoKq;
extern AutoMachine AutoZr;

// Feeds one character (the text's char as a signed value). In a state 0 to
// 13 it moves the machine (to AUTO_ERROR on a syntax error, traced with the
// line) and returns 0; in any other state it returns -1 and changes nothing.
int AutoNextState(AutoMachine* m, int c);
// In match mode: sets auto_Inf.found when the current entry covers the unit.
void AutoCompareEntry(AutoMachine* m);
// State 0, flag and line counter 0, found 0; returns 0.
int AutoReset(AutoMachine* m);

// Syntax check of a whole text (NULL or "" is valid): 0 valid, 1 at the
// first error, with *errorLine (may be NULL) its 1-based line (a CR LF pair
// counts two lines). The match info is left as it is.
int AutoCheckSyntax(AutoMachine* m, const char* text, int* errorLine);
// Match of a whole text: 1 when a section of key (KQ: wwn, ZR: serial)
// excludes the unit, 0 when not or when the text has a syntax error.
int AutoMatchKq(const char* text, const char* wwn, int unit);
int AutoMatchZr(const char* text, int serial, int unit);
// The KQ match that tells a syntax error: 1 excluded, 0 not, -1 when the
// text has a syntax error anywhere, even after a match.
int AutoLunCheckKq(const char* text, const char* wwn, int unit);
