// Parse operations of the backup-type options, the legacy split-mirror
// words of the list header and "-meta".
#include <cstring>
#include <initializer_list>

#include "cmntables.h"
#include "str.h"
#include "wlparseint.h"

// Reads backup-type options, the legacy split-mirror words and the values of "-meta" into their
// records. The functions on a WlScan do the work, and the last three wrap them for callers that
// hold a callback and a lookahead character. Option and EmcWord take one option and return the
// next token, -1 for an error, or a lower code that tells the loop why the run is over. The legacy
// pairs are collected first and settled when the run ends, because the mirror type depends on
// which of them were given.
static const char SrcId[] = "$Header: /src/lib/parse/wlparse_bto.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr char kBto[] = "WlpGetBackupTypeOpt";
constexpr char kEmc[] = "WlGetEmcOptions";

// Results of one option besides a token and -1: the token is no option of
// the run, or the run ends after the option.
constexpr int kNotOption = -2;
constexpr int kRunEnds = -3;

// The flag words of the legacy split-mirror syntax: the first rows of the
// flag table ("-establish" .. "-leave_version").
constexpr int kEmcFlagCount = 12;

// Which values a text option takes.
enum class Takes { WordOrString, WordStringOrNumber };

// Ties an option's token to the field it fills, so a plain text option needs only a row in kTexts.
struct TextOption {
  int token;
  char* WlBackupTypeOpt::*text;
  Takes takes;
};

constexpr TextOption kTexts[] = {
    {WL_TOK_MIRRORS, &WlBackupTypeOpt::mirrors, Takes::WordStringOrNumber},
    {WL_TOK_SNAPSHOT_TYPE, &WlBackupTypeOpt::snapshotType, Takes::WordStringOrNumber},
    {WL_TOK_SNAPSHOT_POLICY, &WlBackupTypeOpt::snapshotPolicy, Takes::WordStringOrNumber},
    {WL_TOK_REPLICA_CONF, &WlBackupTypeOpt::replicaConf, Takes::WordStringOrNumber},
    {WL_TOK_FAILOVER_OPTION, &WlBackupTypeOpt::failoverOption, Takes::WordStringOrNumber},
    {WL_TOK_RMX_FAILOVER_OPTION, &WlBackupTypeOpt::rmxFailoverOption, Takes::WordStringOrNumber},
    {WL_TOK_APPLICATION_SYSTEM, &WlBackupTypeOpt::applicationSystem, Takes::WordOrString},
    {WL_TOK_BACKUP_SYSTEM, &WlBackupTypeOpt::backupSystem, Takes::WordOrString},
    {WL_TOK_QUIESCE_COMMAND, &WlBackupTypeOpt::quiesceCommand, Takes::WordOrString},
    {WL_TOK_RESTART_COMMAND, &WlBackupTypeOpt::restartCommand, Takes::WordOrString},
};

bool Fits(int token, Takes takes) {
  return WlpIsWordOrString(token) || (takes == Takes::WordStringOrNumber && token == PS_TOK_NUMBER);
}

// Reads the value of an option that skips a value of the wrong kind: true
// when the value fits. The end of the input is a missing value.
int ReadSkippable(WlScan& s, Takes takes, bool* fits) {
  // A value of the wrong kind is no error: for a quiesce command given as 5, *fits becomes false,
  // the field keeps its old text and Option steps over the 5.
  if (!WlpIsValue(WlpNext(s))) return WLP_FAIL(WL_ERR_OPTION, kBto);
  *fits = Fits(s.token, takes);
  return s.token;
}

// A value through a name table; code when the name is unknown.
int Named(const McValueNameRec* table, int32_t* value, int code) {
  const int v = McValueFromName(table, PsTokenText);
  // An unknown name leaves *value as it was.
  if (v < 0) return WLP_FAIL(code, kBto);
  *value = v;
  return 0;
}

// Both words may be left out, but a word in either place is always looked up. After a valid type,
// a word that is no integration name is therefore an error and does not end the run.
int BackupType(WlScan& s, WlBackupTypeOpt* opt) {
  if (!WlpIsWordOrString(WlpNext(s))) return s.token;
  if (Named(McBackupTypeNames, &opt->backupType, WL_ERR_BACKUPTYPE) < 0) return -1;
  if (!WlpIsWordOrString(WlpNext(s))) return s.token;
  if (Named(McIntegrationNames, &opt->integration, WL_ERR_INTEGRATION) < 0) return -1;
  return WlpNext(s);
}

// "-instant_recovery", "-rotation", "-wait_clonecopy": a number >= 0.
int NumberOption(WlScan& s, int32_t* value) {
  WlpNext(s);
  if (!WlpNumber(s, value)) return WLP_FAIL(WL_ERR_SYNTAX, kBto);
  return WlpNext(s);
}

// One option at the current token: the next current token, -1, kNotOption
// or kRunEnds.
int Option(WlScan& s, WlBackupTypeOpt* opt, int depth) {
  for (const TextOption& o : kTexts) {
    if (o.token != s.token) continue;
    bool fits = false;
    if (ReadSkippable(s, o.takes, &fits) < 0) return -1;
    if (fits) WlpTakeText(s, &(opt->*o.text));
    return WlpNext(s);
  }
  // Instant recovery has a flag bit as well but also takes a number, so it is left to the switch
  // below, which sets both.
  if (const uint32_t bit = WlBtFlagBit(s.token); bit != 0 && bit != WL_BT_INSTANT_RECOVERY) {
    opt->flags |= bit;
    return WlpNext(s);
  }
  bool fits = false;
  switch (s.token) {
    case WL_TOK_BACKUP_TYPE:
      return BackupType(s, opt);
    case WL_TOK_MIRROR:
      if (ReadSkippable(s, Takes::WordOrString, &fits) < 0) return -1;
      if (fits && Named(McMirrorTypeNames, &opt->mirrorType, WL_ERR_MIRRORTYPE) < 0) return -1;
      return WlpNext(s);
    case WL_TOK_RMX_CONF:
      if (ReadSkippable(s, Takes::WordStringOrNumber, &fits) < 0) return -1;
      // The comparison is exact, and another text is no error: it sets the field to 0 and so
      // clears an earlier choice.
      if (fits)
        opt->rmxConf = strcmp(PsTokenText, "destination") == 0 ? WL_RMX_DESTINATION
                       : strcmp(PsTokenText, "source") == 0    ? WL_RMX_SOURCE
                                                               : 0;
      return WlpNext(s);
    case WL_TOK_USER:
      if (WlpAnyValue(s, &opt->userName, WL_ERR_OPTION, kBto) < 0) return -1;
      if (!WlpIsValue(s.token)) return WLP_FAIL(WL_ERR_OPTION, kBto);
      WlpTakeText(s, &opt->userGroup);
      return WlpNext(s);
    case WL_TOK_VARIABLES:
      if (WlpNext(s) != PS_TOK_LBRACE) return WLP_FAIL(WL_ERR_LBRACE, kBto);
      if (WlpList(s, &opt->variables, kBto) < 0) return -1;
      if (s.token != PS_TOK_RBRACE) return WLP_FAIL(WL_ERR_RBRACE, kBto);
      WlpNext(s);
      // Inside braces more options may follow. Outside them the variables close the run, so a
      // brace that comes next is left to the caller.
      return depth == 0 ? kRunEnds : s.token;
    case WL_TOK_META:
      return WlpMeta(s, &opt->metaName, &opt->metaNumber1, &opt->metaNumber2);
    case WL_TOK_INSTANT_RECOVERY:
      opt->flags |= WL_BT_INSTANT_RECOVERY;
      return NumberOption(s, &opt->instantRecovery);
    case WL_TOK_ROTATION:
      return NumberOption(s, &opt->rotation);
    case WL_TOK_WAIT_CLONECOPY:
      return NumberOption(s, &opt->waitCloneCopy);
    default:
      return kNotOption;
  }
}

// Settles the remote and local pairs of the legacy words into the mirror
// type and the two systems.
void SettlePairs(WlBackupTypeOpt* opt, char* remote[2], char* local[2]) {
  const bool hasRemote = remote[0] != nullptr || remote[1] != nullptr;
  const bool hasLocal = local[0] != nullptr || local[1] != nullptr;
  char** app = &remote[0];
  char** backup = &remote[1];
  // With the remote pair A B and the local pair C D, the application system becomes A and the
  // backup system D; B and C are dropped. With one side only, both systems come from that pair.
  if (hasRemote && hasLocal) {
    opt->mirrorType = WL_MIRROR_COMBINED;
    backup = &local[1];
  } else if (hasRemote) {
    opt->mirrorType = WL_MIRROR_REMOTE;
  } else {
    // This branch also covers a run without any pair: the type is local and both systems are set
    // to null.
    opt->mirrorType = WL_MIRROR_LOCAL;
    app = &local[0];
    backup = &local[1];
  }
  WlSetText(&opt->applicationSystem, *app);
  WlSetText(&opt->backupSystem, *backup);
  for (char** t : {&remote[0], &remote[1], &local[0], &local[1]}) WlSetText(t, nullptr);
}

// Two values of the kinds accepted into pair (NULL: read and dropped).
int Pair(WlScan& s, char* pair[2], bool numbers) {
  for (int i = 0; i < 2; ++i) {
    WlpNext(s);
    if (numbers ? s.token != PS_TOK_NUMBER : !WlpIsWordOrString(s.token))
      return WLP_FAIL(WL_ERR_BACKUPTYPE, kEmc);
    if (pair != nullptr) WlpTakeText(s, &pair[i]);
  }
  return WlpNext(s);
}

// Reads one legacy word. Pairs go into the caller's arrays and commands and flags directly into
// opt, so those two take effect even if a later word fails.
int EmcWord(WlScan& s, WlBackupTypeOpt* opt, char* remote[2], char* local[2]) {
  switch (s.token) {
    case WL_TOK_SRDF:
    case WL_TOK_RMX:
      return Pair(s, remote, false);
    case WL_TOK_SMMF:
    case WL_TOK_LMX:
      return Pair(s, local, false);
    case WL_TOK_SDDF:
      return Pair(s, nullptr, true);
    case WL_TOK_SPLIT_PRE_EXEC:
    case WL_TOK_SPLIT_POST_EXEC: {
      // The target is chosen before WlpNext, which replaces the token that the choice depends on.
      char** command =
          s.token == WL_TOK_SPLIT_PRE_EXEC ? &opt->quiesceCommand : &opt->restartCommand;
      if (WlpNext(s) != PS_TOK_STRING) return WLP_FAIL(WL_ERR_POSTEXEC, kEmc);
      WlpTakeText(s, command);
      return WlpNext(s);
    }
    default:
      // Only the first kEmcFlagCount rows count here; a flag from a later row ends the legacy run.
      if (const uint32_t bit = WlBtFlagBit(s.token, kEmcFlagCount); bit != 0) {
        opt->flags |= bit;
        return WlpNext(s);
      }
      return kNotOption;
  }
}

}  // namespace

// Reads options from the current token to the first one that is none. For a type, an integration
// and then "{" options "}", the depth rises to 1 at the brace, and the "}" that brings it back to
// 0 ends the run. What follows that brace is the caller's.
int WlpBackupTypeOpt(WlScan& s, WlBackupTypeOpt* opt) {
  int depth = 0;
  for (;;) {
    if (s.token == PS_TOK_LBRACE) {
      ++depth;
      WlpNext(s);
      continue;
    }
    if (s.token == PS_TOK_RBRACE) {
      WlpNext(s);
      if (--depth == 0) return s.token;
      continue;
    }
    const int r = Option(s, opt, depth);
    if (r == kRunEnds) return s.token;
    if (r == kNotOption) break;
    if (r < 0) return -1;
  }
  // The run stopped at a token that is no option while a brace was still open.
  if (depth > 0) return WLP_FAIL(WL_ERR_RBRACE, kBto);
  if (depth < 0) return WLP_FAIL(WL_ERR_LBRACE, kBto);
  return s.token;
}

int WlpEmcOptions(WlScan& s, WlDatalist* list) {
  WlBackupTypeOpt* opt = &list->bto;
  opt->backupType = WL_TYPE_SPLITMIRROR;
  char* remote[2] = {nullptr, nullptr};
  char* local[2] = {nullptr, nullptr};
  int r;
  while ((r = EmcWord(s, opt, remote, local)) >= 0) {
  }
  // This is called on the error path too, because it also empties the pairs; otherwise the texts
  // read before the error would be lost without being freed.
  SettlePairs(opt, remote, local);
  return r == kNotOption ? s.token : -1;
}

// Missing parts are no error: the fields that are not reached keep their values, and the token
// that stopped the reading becomes the current one.
int WlpMeta(WlScan& s, char** name, int32_t* number1, int32_t* number2) {
  if (!WlpIsWordOrString(WlpNext(s))) return s.token;
  WlpTakeText(s, name);
  for (int32_t* number : {number1, number2}) {
    if (WlpNext(s) != PS_TOK_WORD && s.token != PS_TOK_NUMBER) return s.token;
    // A word that does not convert is still consumed and counts as 0: after the name, 7 abc gives
    // 7 and 0.
    if (StrToInt(PsTokenText, number, nullptr) != 1) *number = 0;
  }
  return WlpNext(s);
}

// The caller has already read token, so the scan begins with it instead of reading one.
int WlpGetBackupTypeOpt(int token, WlBackupTypeOpt* opt, PsNextCharFn next, int* look, void* a,
                        void* b) {
  WlScan s = WlpScan(next, look, a, b, token);
  return WlpBackupTypeOpt(s, opt);
}

int WlGetEmcOptions(WlDatalist* list, PsNextCharFn next, int* look, void* a, void* b, int token) {
  WlScan s = WlpScan(next, look, a, b, token);
  return WlpEmcOptions(s, list);
}

// The "-meta" keyword must already be consumed, since the first read here is for the name.
int WlpGetMeta(char** name, int32_t* number1, int32_t* number2, PsNextCharFn next, int* look,
               void* a, void* b) {
  WlScan s = WlpScan(next, look, a, b);
  return WlpMeta(s, name, number1, number2);
}
