// Internals of the backup-specification parser: the cursor that the parse
// operations share and the readers of single values.
#pragma once

#include <cstdint>

#include "erh.h"
#include "parscan.h"
#include "wlparse.h"
#include "wltokens.h"

// The input of one text and its current token with the keyword row's option
// flag and variant.
struct WlScan {
  PsNextCharFn next;
  int* look;
  void* a;
  void* b;
  int token;
  int option;
  int variant;
};

// Reads the next token into s (WlCurrentTable); returns it.
int WlpNext(WlScan& s);
inline WlScan WlpScan(PsNextCharFn next, int* look, void* a, void* b, int token = PS_TOK_END,
                      int variant = 0) {
  return WlScan{next, look, a, b, token, 0, variant};
}

// Marks code (severity 4) in fcn and gives -1.
#define WLP_FAIL(code, fcn) (ERH_MARK((code), 0, (fcn), ERH_SEV_4), -1)

inline bool WlpIsWordOrString(int token) { return token == PS_TOK_WORD || token == PS_TOK_STRING; }
// A value of any kind: every token but the end of the input and a broken
// string.
inline bool WlpIsValue(int token) { return token != PS_TOK_END && token != PS_TOK_BROKEN; }
// Tri-state from the variant of a keyword row: 2 positive, 1 negative.
inline int32_t WlpTriState(int variant) { return WlTriPositive - variant; }

// The current token as a number >= 0 (a NUMBER token); false otherwise.
bool WlpNumber(const WlScan& s, int32_t* value);
// The current token text copied into *text (the old text freed).
void WlpTakeText(const WlScan& s, char** text);
// Reads the next token; when it is a word or string, takes its text and
// reads on, giving the token after; else marks code.
int WlpTextValue(WlScan& s, char** text, int code, const char* fcn);
// Reads the next token, a value of any kind (code when missing), and the
// token after it.
int WlpAnyValue(WlScan& s, char** text, int code, const char* fcn);
// The object of keyword token (a word or string naming a row), or NULL.
const WlObjType* WlpObjKeyword(const WlScan& s);

// Internal forms of the operations of wlparse.h: the current token is s.token.
int WlpBackupTypeOpt(WlScan& s, WlBackupTypeOpt* opt);
int WlpEmcOptions(WlScan& s, WlDatalist* list);
int WlpMeta(WlScan& s, char** name, int32_t* number1, int32_t* number2);
int WlpList(WlScan& s, IVec* list, const char* fcn);
int WlpBsmOpt(WlScan& s, WlBsmOpt* opt);
int WlpDefaults(WlScan& s, IVec* defaults);
// The kind's operation for obj, reading its first token.
int WlpKindOptions(WlScan& s, WlObject* obj);
// At "{": the kind's options up to "}" (else WL_ERR_RBRACE in fcn); then the
// trailing options of kinds that take them. Gives the token after them.
int WlpBlock(WlScan& s, WlObject* obj, const char* fcn);
