// Writers of the backup-type options, VARIABLES, "-meta" and the options
// after an object's closing brace.
#include <ctime>

#include "cmntables.h"
#include "ivec.h"
#include "str.h"
#include "wllist.h"
#include "wllistint.h"
#include "wlstruct.h"
#include "wltokens.h"

namespace {

// A protection date: local time between double quotes.
constexpr char kUntilFormat[] = "\"%Y/%m/%d.%H:%M:%S\"";

// What one line of a backup type's options writes.
enum class Item {
  Mirror,           // "MIRROR" and the mirror type's name
  Bare,             // keyword and text
  Quoted,           // keyword and quoted text
  Flag,             // keyword when the bit is set
  User,             // "USER" and the name and group in double quotes
  InstantRecovery,  // keyword, two blanks and the number when its bit is set
  Rotation,         // keyword and number when above 0
  WaitCloneCopy,    // keyword and number when 0 or more, but not for KelmorKQ
  RmxConf,          // keyword and "destination" or "source"
};

// One row of the tables below, which PutLine interprets by item. text names the field holding the
// text, for Bare and Quoted; bit is for Flag alone. The order of rows in a table is the order of
// the lines in the output.
struct Line {
  Item item;
  int token;
  char* WlBackupTypeOpt::*text;
  uint32_t bit;
};

constexpr Line Text(Item item, int token, char* WlBackupTypeOpt::*text) {
  return {item, token, text, 0};
}
// The token stays 0 because PutLine finds a flag's keyword from its bit through WlBtFlagToken.
constexpr Line Flag(uint32_t bit) { return {Item::Flag, 0, nullptr, bit}; }
constexpr Line Of(Item item, int token) { return {item, token, nullptr, 0}; }

using B = WlBackupTypeOpt;

constexpr Line kMirrorLine = Of(Item::Mirror, WL_TOK_MIRROR);
// Shared by the tables below, which pick the rows by index; reordering them changes the lines of
// both SplitMirror and SnapShot.
constexpr Line kSystems[] = {
    Text(Item::Bare, WL_TOK_APPLICATION_SYSTEM, &B::applicationSystem),
    Text(Item::Bare, WL_TOK_BACKUP_SYSTEM, &B::backupSystem),
    Text(Item::Quoted, WL_TOK_QUIESCE_COMMAND, &B::quiesceCommand),
    Text(Item::Quoted, WL_TOK_RESTART_COMMAND, &B::restartCommand),
};

constexpr Line kSplitMirror[] = {
    kMirrorLine,
    Text(Item::Quoted, WL_TOK_MIRRORS, &B::mirrors),
    kSystems[0],
    kSystems[1],
    kSystems[2],
    kSystems[3],
    Flag(WL_BT_ESTABLISH),
    Flag(WL_BT_DISABLE_BS),
    Flag(WL_BT_LEAVE_ENABLED_BS),
    Flag(WL_BT_SPLIT),
    Flag(WL_BT_DISABLE_AS),
    Flag(WL_BT_DISMOUNT_AS),
    Flag(WL_BT_ENABLE_RW_BS),
    Flag(WL_BT_DISCOVERY),
    Flag(WL_BT_INSTANT_RESTORE),
    Flag(WL_BT_KEEP_VERSION),
    Flag(WL_BT_START_ON_APP),
    Flag(WL_BT_SET_RAWDISK_ACL),
};

constexpr Line kNdmp[] = {Of(Item::User, WL_TOK_USER)};

constexpr Line kSnapShot[] = {
    kMirrorLine,
    kSystems[0],
    kSystems[1],
    kSystems[2],
    kSystems[3],
    Text(Item::Bare, WL_TOK_SNAPSHOT_TYPE, &B::snapshotType),
    Text(Item::Bare, WL_TOK_SNAPSHOT_POLICY, &B::snapshotPolicy),
    Of(Item::InstantRecovery, WL_TOK_INSTANT_RECOVERY),
    Of(Item::Rotation, WL_TOK_ROTATION),
    Of(Item::WaitCloneCopy, WL_TOK_WAIT_CLONECOPY),
    Of(Item::RmxConf, WL_TOK_RMX_CONF),
    Text(Item::Bare, WL_TOK_REPLICA_CONF, &B::replicaConf),
    Text(Item::Bare, WL_TOK_FAILOVER_OPTION, &B::failoverOption),
    Text(Item::Bare, WL_TOK_RMX_FAILOVER_OPTION, &B::rmxFailoverOption),
    Flag(WL_BT_FORCE_LOGSTATE_LOGGING),
    Flag(WL_BT_FORCE_LOGSTATE_MERGING),
    Flag(WL_BT_FORCE_LOGSTATE_COPYING),
    Flag(WL_BT_FORCE_DRSTATE_ERROR),
    Flag(WL_BT_FORCE_DRSTATE_UNKNOWN),
    Flag(WL_BT_FORCE_DR_SUSPENDED),
    Flag(WL_BT_ESTABLISH),
    Flag(WL_BT_DISABLE_BS),
    Flag(WL_BT_LEAVE_ENABLED_BS),
    Flag(WL_BT_SPLIT),
    Flag(WL_BT_DISABLE_AS),
    Flag(WL_BT_DISMOUNT_AS),
    Flag(WL_BT_ENABLE_RW_BS),
    Flag(WL_BT_DISCOVERY),
    Flag(WL_BT_USE_EXISTING_SNAPSHOT),
    Flag(WL_BT_LEAVE_VERSION),
    Flag(WL_BT_USE_LUN_SECURITY),
    Flag(WL_BT_START_ON_APP),
    Flag(WL_BT_IR_ENABLED),
    Flag(WL_BT_SET_RAWDISK_ACL),
};

// ExtendedCopy writes the SplitMirror lines, then these.
constexpr Line kExtendedCopyMore[] = {
    Flag(WL_BT_USE_EXISTING_SNAPSHOT),
    Flag(WL_BT_LEAVE_VERSION),
    Flag(WL_BT_USE_LUN_SECURITY),
    Of(Item::InstantRecovery, WL_TOK_INSTANT_RECOVERY),
};

int PutLine(const Line& l, const B& o, const WlWriter& w) {
  switch (l.item) {
    case Item::Mirror: {
      const char* name = McNameFromValue(McMirrorTypeNames, o.mirrorType);
      // A type without a known name is left out, keyword included, just like an unset one.
      return o.mirrorType == 0 || name == nullptr ? 0 : w.Line(l.token, 0, {" ", name});
    }
    case Item::Bare:
    case Item::Quoted: {
      const char* t = o.*l.text;
      if (t == nullptr) return 0;
      // Word quotes only what would not read back as a plain word or would be taken for a keyword
      // of the table; Quoted puts quotes around plain words as well.
      const WlPlace place = l.item == Item::Quoted ? WlPlace::Quoted : WlPlace::Word;
      return w.Line(l.token, 0, {" ", WlWord(t, w.table, place).c_str()});
    }
    case Item::Flag:
      return (o.flags & l.bit) == 0 ? 0 : w.Line(WlBtFlagToken(l.bit), 0);
    case Item::User: {
      // One of the two is enough for the line; the missing one is written as an empty pair of
      // quotes so that the other keeps its position.
      if (o.userName == nullptr && o.userGroup == nullptr) return 0;
      return w.Line(l.token, 0,
                    {" ", WlWord(o.userName, nullptr, WlPlace::Quoted).c_str(), " ",
                     WlWord(o.userGroup, nullptr, WlPlace::Quoted).c_str()});
    }
    case Item::InstantRecovery:
      // The flag and not the number decides, so a number of 0 is written when the bit is set.
      if ((o.flags & WL_BT_INSTANT_RECOVERY) == 0) return 0;
      return w.Line(l.token, 0, {"  ", WlDecimal(o.instantRecovery).c_str()});
    case Item::Rotation:
      return o.rotation <= 0 ? 0 : w.Line(l.token, 0, {" ", WlDecimal(o.rotation).c_str()});
    case Item::WaitCloneCopy:
      // Here 0 is a value to be written and a negative number means none, unlike Rotation, where 0
      // means none.
      if (o.waitCloneCopy < 0 || o.integration == WL_INTEG_KELMOR_KQ) return 0;
      return w.Line(l.token, 0, {" ", WlDecimal(o.waitCloneCopy).c_str()});
    case Item::RmxConf:
      if (o.rmxConf == 0) return 0;
      // Every nonzero value other than WL_RMX_DESTINATION is written as "source".
      return w.Line(l.token, 0, {" ", o.rmxConf == WL_RMX_DESTINATION ? "destination" : "source"});
  }
  return 0;
}

// Taking the table by reference lets N follow from the array, so rows can be added without keeping
// a count. Stops at the first refusal; a row that has nothing to write returns 0 and the loop goes
// on.
template <size_t N>
int PutLines(const Line (&lines)[N], const B& o, const WlWriter& w) {
  for (const Line& l : lines)
    if (PutLine(l, o, w) < 0) return -1;
  return 0;
}

int PutTypeOptions(const B& o, const WlWriter& w) {
  switch (o.backupType) {
    case WL_TYPE_SPLITMIRROR:
      return PutLines(kSplitMirror, o, w);
    case WL_TYPE_NDMP:
      return PutLines(kNdmp, o, w);
    case WL_TYPE_SNAPSHOT:
      return PutLines(kSnapShot, o, w);
    case WL_TYPE_EXTENDEDCOPY:
      // The second table is written only when the first one went through, so a refusal ends the
      // output there.
      return PutLines(kSplitMirror, o, w) < 0 ? -1 : PutLines(kExtendedCopyMore, o, w);
    default:
      return 0;
  }
}

// The block's inner lines, written to a text first: a block is written only
// when it holds a line or names its type, since an empty block reads back as
// no block at all.
std::string* BlockBody = nullptr;
// Output callback that collects into BlockBody. It may be used only while BlockLines has that
// pointer set, and it never refuses.
int ToBlockBody(const char* text) {
  BlockBody->append(text);
  return 0;
}

// Runs the ordinary writers against ToBlockBody and returns what they wrote. The callback has no
// context argument, so the target is the file-level BlockBody, and only one call may be under way
// at a time. The pointer is cleared before returning because body is a local.
std::string BlockLines(const B& o, const PsToken* table, int listLevel, int depth) {
  std::string body;
  BlockBody = &body;
  if (listLevel == 0)
    WlPutMeta(o.metaName, o.metaNumber1, o.metaNumber2, ToBlockBody, table, depth);
  // One level deeper than the braces. This also keeps the depth above 0 at list level, where
  // WlWriter::Line would otherwise write neither indent nor newline.
  PutTypeOptions(o, WlWriter{ToBlockBody, depth + 1, table});
  BlockBody = nullptr;
  return body;
}

// " none", " until \"date\"", " days 7", " weeks 2", " permanent"; "" for an
// unknown kind.
std::string ProtectionText(const PsToken* table, int32_t kind, int32_t value) {
  auto keyword = [table](int token) {
    return std::string(" ") + StrOrEmpty(PsFindTokenStr(token, table, 0));
  };
  switch (kind) {
    case WL_PROT_NONE:
      return keyword(WL_TOK_NONE);
    case WL_PROT_UNTIL: {
      // For this kind the value is a point in time in seconds since the epoch, while for days and
      // weeks it is a duration in seconds.
      const time_t t = value;
      struct tm tm {};
      char date[64] = "";
      // The format brings its own double quotes and gives 21 characters for a four-digit year,
      // well within the buffer. As it is local time, the same value reads differently in another
      // time zone.
      if (localtime_r(&t, &tm) != nullptr) strftime(date, sizeof date, kUntilFormat, &tm);
      return keyword(WL_TOK_UNTIL) + " " + date;
    }
    case WL_PROT_DAYS:
      // Whole days only, the rest is dropped: with 86,400 seconds a day, 604,800 gives 7 and
      // 700,000 gives 8.
      return keyword(WL_TOK_DAYS) + " " + WlDecimal(value / WlSecondsPerDay);
    case WL_PROT_WEEKS:
      return keyword(WL_TOK_WEEKS) + " " + WlDecimal(value / WlSecondsPerWeek);
    case WL_PROT_PERMANENT:
      return keyword(WL_TOK_PERMANENT);
    default:
      return "";
  }
}

int Protection(WlOutputFn out, const PsToken* table, int token, int32_t kind, int32_t value) {
  const std::string text = ProtectionText(table, kind, value);
  // An unknown or unset kind has no text, and then the keyword must not be written either.
  // Otherwise the text starts with its own blank, so none is added between the two.
  if (text.empty()) return 0;
  return WlPutAll(out, {" ", StrOrEmpty(PsFindTokenStr(token, table, 0)), text.c_str()});
}

// Returns -1 for a value without a log option, which makes WlPutBsmOpt write nothing for it.
int LogToken(int32_t log) {
  switch (log) {
    case WL_LOG_NONE:
      return WL_TOK_NO_LOG;
    case WL_LOG_ALL:
      return WL_TOK_LOG;
    case WL_LOG_DIRS:
      return WL_TOK_LOG_DIRS;
    case WL_LOG_FILE:
      return WL_TOK_LOG_FILE;
    default:
      return -1;
  }
}

}  // namespace

int WlPutBackupTypeOpt(const WlBackupTypeOpt* opt, WlOutputFn out, const PsToken* table,
                       int listLevel, int depth) {
  WlPutPairBlock(&opt->variables, out, table, WL_TOK_VARIABLES, listLevel, depth);
  // The lines are collected before the heading goes out, because whether there is a heading at all
  // depends on them.
  const std::string body = BlockLines(*opt, table, listLevel, depth);
  // The type is named at list level only. Inside an object the heading is the bare keyword, and
  // the block appears only when it has lines.
  const bool showType = listLevel != 0 && opt->backupType != 0;
  if (!showType && body.empty()) return 0;
  const std::string indent(depth > 0 ? depth : 0, '\t');
  std::string head = StrOrEmpty(PsFindTokenStr(WL_TOK_BACKUP_TYPE, table, 0));
  if (listLevel != 0 && opt->backupType != 0) {
    head += std::string(" ") + StrOrEmpty(McNameFromValue(McBackupTypeNames, opt->backupType));
    if (opt->integration != 0)
      head += std::string(" ") + StrOrEmpty(McNameFromValue(McIntegrationNames, opt->integration));
  }
  // The body brings its own indents and newlines. The last "\n" leaves an empty line after the
  // closing brace.
  return WlPutAll(out, {indent.c_str(), head.c_str(), "\n", indent.c_str(), "{\n", body.c_str(),
                        indent.c_str(), "}\n", "\n"});
}

int WlPutPairBlock(const IVec* vec, WlOutputFn out, const PsToken* table, int token, int listLevel,
                   int depth) {
  if (vec->count == 0) return 0;
  // At list level the block starts at the left margin, whatever depth was passed.
  if (listLevel != 0) depth = 0;
  const std::string indent(depth > 0 ? depth : 0, '\t');
  const std::string itemIndent(depth + 1, '\t');
  if (WlPutAll(out, {indent.c_str(), StrOrEmpty(PsFindTokenStr(token, table, 0)), "\n",
                     indent.c_str(), "{\n"}) < 0)
    return -1;
  for (int i = 0; i < vec->count; ++i) {
    const std::string item = WlItem(IVecStr(vec, i), true);
    // Elements 0 and 1 form the first pair, 2 and 3 the second: an even index starts a line with
    // the indent, an odd one adds a blank, its item and the newline. So "A", "1" gives one line
    // holding "A" "1" in quotes.
    const int rc = i % 2 == 0 ? WlPutAll(out, {itemIndent.c_str(), item.c_str()})
                              : WlPutAll(out, {" ", item.c_str(), "\n"});
    if (rc < 0) return -1;
  }
  // 1 tells the caller that a block was written, against 0 for an empty vector, so failure has to
  // be tested as below 0 and not as nonzero.
  return WlPutAll(out, {indent.c_str(), "}\n"}) < 0 ? -1 : 1;
}

int WlPutMeta(const char* name, int32_t number1, int32_t number2, WlOutputFn out,
              const PsToken* table, int depth) {
  // Any one of the three is enough for the line, and all three are then written: with no name and
  // the numbers 3 and 0 it holds an empty pair of quotes, 3 and 0.
  if (name == nullptr && number1 == 0 && number2 == 0) return 0;
  const std::string indent(depth > 0 ? depth : 0, '\t');
  if (WlPutAll(out, {indent.c_str(), StrOrEmpty(PsFindTokenStr(WL_TOK_META, table, 0)), " ",
                     WlWord(name, nullptr, WlPlace::Quoted).c_str(), " ",
                     WlDecimal(number1).c_str(), " ", WlDecimal(number2).c_str(), "\n"}) < 0)
    return -1;
  return 1;
}

// Writes log, full-as-raw, protection and catalog in this order on the current line. Each part
// starts with a blank and none ends the line; the newline is left to the caller.
int WlPutBsmOpt(const WlBsmOpt* opt, WlOutputFn out, const PsToken* table) {
  if (const int token = LogToken(opt->log); token >= 0) {
    if (WlPutAll(out, {" ", StrOrEmpty(PsFindTokenStr(token, table, 0))}) < 0) return -1;
  }
  if (opt->fullAsRaw != 0) {
    // The comparison serves as the variant: 1 picks the negative spelling, 0 the positive one. A
    // value of 0 in fullAsRaw means not given and is left out above.
    const char* k = PsFindTokenStr(WL_TOK_FULL_AS_RAW, table, opt->fullAsRaw == WlTriNegative);
    if (k != nullptr && WlPutAll(out, {" ", k}) < 0) return -1;
  }
  if (Protection(out, table, WL_TOK_PROTECT, opt->protKind, opt->protValue) < 0) return -1;
  return Protection(out, table, WL_TOK_KEEPCATALOG, opt->catKind, opt->catValue);
}
