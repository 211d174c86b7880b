// The list writer: header, DEFAULTS, MIRROR blocks and objects; the shared
// string-list and quoted-string writers and the text sink.
#include "wllist.h"

#include <cstring>
#include <string>

#include "dbg.h"
#include "ivec.h"
#include "safemem.h"
#include "str.h"
#include "wllistint.h"
#include "wlstruct.h"
#include "wltokens.h"

static const char SrcId[] = "$Header: /src/lib/parse/wllist.cc /main/1 2026/12/12 vorn $";

char* WlListText = nullptr;

namespace {

// An include element is stored as "< name"; written as below.
constexpr char kInclude[] = "<";
constexpr char kIncludeBlock[] = "< ";
constexpr char kQuote[] = "\"";
constexpr char kApostrophe[] = "'";
constexpr char kBlank[] = " ";
constexpr char kNewline[] = "\n";
constexpr char kTab[] = "\t";

constexpr int kMountTraceLevel = 10;
constexpr size_t kSinkStep = 1024;

// The name of an include element, stored as "<", a blank and the name;
// else NULL. A word or string that merely starts with "<" ("<x") is an
// item of its own and is written as one.
const char* IncludeName(const char* element) {
  // The second character is read only after a "<", so an empty element is not read past its end. A
  // lone "<" has the terminator there and is no include.
  if (element[0] != kInclude[0] || element[1] != ' ') return nullptr;
  return element + 2;
}

int Quoted(WlOutputFn out, const char* text) {
  return out(WlWord(text, nullptr, WlPlace::Quoted).c_str());
}

// The spelling of token (variant 0), or "" when the table lacks it.
const char* Keyword(const PsToken* table, int token, int variant = 0) {
  return StrOrEmpty(PsFindTokenStr(token, table, variant));
}

// Returns NULL only for an operator that is not allowed: an unknown value, or equal and not-equal
// when time is set, since a time limit takes just the two ordered comparisons. An operator the
// table does not spell gives "" instead, so callers can tell the two apart.
const char* Operator(const PsToken* table, int32_t op, bool time) {
  switch (op) {
    case WL_OP_EQUAL:
      return time ? nullptr : Keyword(table, WL_TOK_EQUAL);
    case WL_OP_LESS_EQUAL:
      return Keyword(table, WL_TOK_LESS_EQUAL);
    case WL_OP_GREATER_EQUAL:
      return Keyword(table, WL_TOK_GREATER_EQUAL);
    case WL_OP_NOT_EQUAL:
      return time ? nullptr : Keyword(table, WL_TOK_NOT_EQUAL);
    default:
      return nullptr;
  }
}

// The operator is checked before anything is written, so a bad one returns -1 without leaving half
// a line. An abort that was not given writes nothing and succeeds, whatever its operator holds.
int Abort(WlOutputFn out, const PsToken* table, const WlAbort& abort, int token, bool time) {
  if (abort.given == 0) return 0;
  const char* op = Operator(table, abort.op, time);
  if (op == nullptr) return -1;
  return WlPutAll(out, {Keyword(table, token), kBlank, op, kBlank,
                        WlWord(abort.value, table, WlPlace::Token).c_str(), kNewline});
}

// "PREEXEC" command [-on_host host].
int Command(WlOutputFn out, const PsToken* table, int token, const char* command,
            const char* host) {
  if (command == nullptr) return 0;
  if (WlPutAll(out, {Keyword(table, token, 1), kBlank}) < 0 || Quoted(out, command) < 0) return -1;
  // The host belongs to the command's line, so it is written before the newline and is dropped
  // when there is no command.
  if (host != nullptr && WlPutAll(out, {kBlank, Keyword(table, WL_TOK_ON_HOST, 1), kBlank,
                                        WlWord(host, table, WlPlace::Word).c_str()}) < 0)
    return -1;
  return out(kNewline);
}

int TextItem(WlOutputFn out, const PsToken* table, int token, const char* text) {
  if (text == nullptr) return 0;
  return WlPutAll(out, {Keyword(table, token), kBlank}) < 0 || Quoted(out, text) < 0
             ? -1
             : out(kNewline);
}

int Header(WlDatalist* list, const char* user, const char* group, const char* host, WlOutputFn out,
           const PsToken* table) {
  if (WlPutAll(out, {Keyword(table, WL_TOK_LIST), kBlank}) < 0 || Quoted(out, list->name) < 0 ||
      out(kNewline) < 0)
    return -1;
  // All three parts are needed for an owner; with one of them NULL the stored owner stays as it
  // was and no line is written.
  if (user != nullptr && group != nullptr && host != nullptr) {
    WlSetText(&list->ownerUser, user);
    WlSetText(&list->ownerGroup, group);
    WlSetText(&list->ownerHost, host);
    if (out(Keyword(table, WL_TOK_OWNER)) < 0) return -1;
    for (const char* t : {user, group, host})
      if (out(kBlank) < 0 || Quoted(out, t) < 0) return -1;
    if (out(kNewline) < 0) return -1;
  }
  if (TextItem(out, table, WL_TOK_GROUP, list->group) < 0 ||
      TextItem(out, table, WL_TOK_DESCRIPTION, list->description) < 0 ||
      TextItem(out, table, WL_TOK_NOTIFICATION, list->notification) < 0)
    return -1;
  if (list->reconnect != 0 && WlPutAll(out, {Keyword(table, WL_TOK_RECONNECT), kNewline}) < 0)
    return -1;
  if (list->clusRestart != 0 &&
      WlPutAll(out,
               {Keyword(table, WL_TOK_CLUS_RESTART), kBlank,
                Keyword(table, list->clusRestart == WL_CLUS_FAILED ? WL_TOK_FAILED : WL_TOK_ALL),
                kNewline}) < 0)
    return -1;
  if (Abort(out, table, list->abortOnId, WL_TOK_ABORT_ON_ID, false) < 0 ||
      Abort(out, table, list->abortTime, WL_TOK_ABORT_TIME, true) < 0)
    return -1;
  // The two bounds share one line, so a missing one suppresses the line. They are already texts
  // and go out unquoted.
  if (list->dynamicMin != nullptr && list->dynamicMax != nullptr &&
      WlPutAll(out, {Keyword(table, WL_TOK_DYNAMIC), kBlank, list->dynamicMin, kBlank,
                     list->dynamicMax, kNewline}) < 0)
    return -1;
  if (list->forceLocal != 0 && WlPutAll(out, {Keyword(table, WL_TOK_FORCE_LOCAL), kNewline}) < 0)
    return -1;
  return Command(out, table, WL_TOK_PRE_EXEC, list->preExec, list->preExecHost) < 0 ||
                 Command(out, table, WL_TOK_BACKUP_COMMAND, list->backupCommand,
                         list->backupCommandHost) < 0 ||
                 Command(out, table, WL_TOK_POST_EXEC, list->postExec, list->postExecHost) < 0
             ? -1
             : 0;
}

// Writes one block per default object inside a common pair of braces, with the kind's keyword but
// no object name. Nothing is written when there are no defaults, not even the braces.
int Defaults(const WlDatalist* list, WlOutputFn out, const PsToken* table) {
  if (list->defaults.count == 0) return 0;
  if (WlPutAll(out, {Keyword(table, WL_TOK_DEFAULTS), kNewline, "{", kNewline}) < 0) return -1;
  for (int i = 0; i < list->defaults.count; ++i) {
    const auto* obj = static_cast<const WlObject*>(IVecAt(&list->defaults, i));
    const WlObjType* type = WlFindObjType(obj->kind);
    // A kind without an entry in the type table has neither keyword nor writer, so it is passed
    // over and the others are still written.
    if (type == nullptr) continue;
    // The kind's keyword stands one tab in, so its options are written at depth 2. The trailing
    // options follow the closing brace on the same line, hence "} " without a newline.
    if (WlPutAll(out, {kTab, type->keyword, kNewline, kTab, "{", kNewline}) < 0 ||
        type->write(obj, out, 2, table) < 0 || WlPutAll(out, {kNewline, kTab, "} "}) < 0 ||
        (type->trailingOptions && WlPutBsmOpt(&obj->bsm, out, table) < 0) || out(kNewline) < 0)
      return -1;
  }
  return WlPutAll(out, {"}", kNewline, kNewline});
}

const WlMirror* MirrorAt(const WlDatalist* list, int m) {
  return static_cast<const WlMirror*>(IVecAt(&list->mirrors, m));
}

// The MIRROR block a DEVICE is written in, or -1: by its first reference,
// the block it was read in (its index), else the first block of its number.
// Blocks may share a number; each device is written in one of them only.
int BlockOf(const WlDatalist* list, const WlObject* obj) {
  // -1 equals no block index in Mirrors, so other kinds and devices without a reference are not
  // written there; Objects writes them instead.
  if (obj->kind != WL_KIND_DEVICE || obj->deviceRefs.count == 0) return -1;
  const auto* ref = static_cast<const WlDeviceRef*>(IVecAt(&obj->deviceRefs, 0));
  const int index = ref->mirrorIndex;
  // The index counts only while it is in range and the block there still has the referenced
  // number. With blocks numbered 1, 1, 2, a reference to index 1 and number 1 gives block 1; with
  // index 5 and number 1 the search below gives block 0.
  if (index >= 0 && index < list->mirrors.count &&
      MirrorAt(list, index)->number == ref->mirrorNumber)
    return index;
  for (int m = 0; m < list->mirrors.count; ++m)
    if (MirrorAt(list, m)->number == ref->mirrorNumber) return m;
  return -1;
}

// Goes through all objects once for each block, so the devices of a block keep their order in the
// object list. A block without devices is still written with its braces.
int Mirrors(const WlDatalist* list, WlOutputFn out, const PsToken* table) {
  for (int m = 0; m < list->mirrors.count; ++m) {
    const WlMirror* mirror = MirrorAt(list, m);
    const std::string number = WlDecimal(mirror->number);
    if (WlPutAll(out, {Keyword(table, WL_TOK_MIRROR), kBlank, number.c_str(), kNewline, "{",
                       kNewline}) < 0)
      return -1;
    if (mirror->description != nullptr &&
        (WlPutAll(out, {kTab, Keyword(table, WL_TOK_DESCRIPTION), kBlank}) < 0 ||
         Quoted(out, mirror->description) < 0 || out(kNewline) < 0))
      return -1;
    if (mirror->dynamicMinText != nullptr && mirror->dynamicMaxText != nullptr &&
        WlPutAll(out, {kTab, Keyword(table, WL_TOK_DYNAMIC), kBlank, mirror->dynamicMinText, kBlank,
                       mirror->dynamicMaxText, kNewline}) < 0)
      return -1;
    for (int i = 0; i < list->objects.count; ++i) {
      const auto* obj = static_cast<const WlObject*>(IVecAt(&list->objects, i));
      // BlockOf names at most one block per object, which keeps a device from being written twice
      // when blocks share a number.
      if (BlockOf(list, obj) != m) continue;
      if (WlPutAll(out, {kTab, WlFindObjType(WL_KIND_DEVICE)->keyword, kBlank}) < 0 ||
          Quoted(out, obj->name) < 0 || WlPutAll(out, {kNewline, kTab, "{", kNewline}) < 0)
        return -1;
      WlPutDevice(obj, out, 2, table);
      if (WlPutAll(out, {kTab, "}", kNewline, kNewline}) < 0) return -1;
    }
    if (WlPutAll(out, {"}", kNewline, kNewline}) < 0) return -1;
  }
  return 0;
}

// The names after an object's name: host, or host ":" path. A host that
// would not read back as a word (a blank in it, a keyword) is quoted.
int Names(WlObject* obj, WlNames names, WlOutputFn out, const PsToken* table) {
  if (names == WL_NAMES_NONE) return 0;
  if (obj->host != nullptr && out(WlWord(obj->host, table, WlPlace::Word).c_str()) < 0) return -1;
  if (names != WL_NAMES_HOST_PATH || obj->path == nullptr) return 0;
  // Changes the object's stored path, which is why this function and Objects take the object as
  // non-const. A second write finds the leading "/" and leaves the path as it is.
  WlNetwareMountPoint(obj->path);
  return WlPutAll(out, {":", WlWord(obj->path, nullptr, WlPlace::Path).c_str()});
}

int Objects(const WlDatalist* list, WlOutputFn out, const PsToken* table) {
  for (int i = 0; i < list->objects.count; ++i) {
    auto* obj = static_cast<WlObject*>(IVecAt(&list->objects, i));
    const WlObjType* type = WlFindObjType(obj->kind);
    // Devices that refer to a MIRROR block belong to Mirrors; writing them here too would list
    // them twice.
    if (type == nullptr || (obj->kind == WL_KIND_DEVICE && obj->deviceRefs.count > 0)) continue;
    if (WlPutAll(out, {type->keyword, kBlank}) < 0 || Quoted(out, obj->name) < 0 ||
        out(kBlank) < 0 || Names(obj, type->names, out, table) < 0 ||
        WlPutAll(out, {kNewline, "{", kNewline}) < 0 || type->write(obj, out, 1, table) < 0 ||
        out("} ") < 0)
      return -1;
    if (type->trailingOptions) WlPutBsmOpt(&obj->bsm, out, table);
    if (WlPutAll(out, {kNewline, kNewline}) < 0) return -1;
  }
  return 0;
}

}  // namespace

// Returns the quote to put on both sides of text, or "" to write it bare. Token lets plain numbers
// and plain words go bare, Word only plain words, while Quoted and Path skip that test and
// normally get quotes. NULL counts as the empty text.
const char* WlQuoteIn(const char* text, const PsToken* table, WlPlace place) {
  // An entry with a null text ends a table, so this one holds no keywords and stands in for a
  // missing table.
  static const PsToken kNoKeywords[] = {{nullptr, 0, 0, 0}};
  text = StrOrEmpty(text);
  if (table == nullptr) table = kNoKeywords;
  switch (place) {
    case WlPlace::Token:
      // The first test keeps the empty text out: its digit count and its length are both 0, and it
      // would pass for a number.
      if (text[0] != '\0' && strspn(text, "0123456789") == strlen(text)) return "";
      [[fallthrough]];
    case WlPlace::Word:
      if (PsIsPlainWord(text, table, false)) return "";
      break;
    case WlPlace::Quoted:
    case WlPlace::Path:
      break;
  }
  const char* first = strpbrk(text, "\"'");
  if (first == nullptr) return kQuote;
  // A text holding both kinds of quote cannot be enclosed by either without one of them ending it
  // early. If it is otherwise a plain word, like a'b"c, it is written bare. Searching after the
  // first quote is enough, as the other kind cannot come before it.
  if (strpbrk(first + 1, *first == '"' ? "'" : "\"") != nullptr &&
      PsIsPlainWord(text, kNoKeywords, place == WlPlace::Path))
    return "";
  // Takes the kind that is not met first: say "x" goes between apostrophes, it's between double
  // quotes.
  return *first == '"' ? kApostrophe : kQuote;
}

std::string WlWord(const char* text, const PsToken* table, WlPlace place) {
  const std::string q = WlQuoteIn(text, table, place);
  return q + StrOrEmpty(text) + q;
}

// Without includes an element "< name" is an ordinary item and is quoted whole, its "<" included.
std::string WlItem(const char* element, bool includes) {
  const char* name = includes ? IncludeName(element) : nullptr;
  if (name != nullptr) return kIncludeBlock + WlWord(name, nullptr, WlPlace::Quoted);
  return WlWord(element, nullptr, WlPlace::Quoted);
}

std::string WlDecimal(long long n) { return std::to_string(n); }

// Writes one option line. An option that the table does not spell is left out and counts as
// success, and the lookup comes before the indent so that no stray tabs are left. At depth 0 there
// is neither indent nor newline, so options follow each other directly.
int WlWriter::Line(int token, int variant, std::initializer_list<const char*> rest) const {
  const char* keyword = PsFindTokenStr(token, table, variant);
  if (keyword == nullptr) return 0;
  if (depth > 0 && out(Indent().c_str()) < 0) return -1;
  if (out(keyword) < 0 || WlPutAll(out, rest) < 0) return -1;
  return depth > 0 ? out(kNewline) : 0;
}

// Unlike Line this ends with a newline at every depth and looks up no keyword.
int WlWriter::Plain(std::initializer_list<const char*> texts) const {
  if (out(Indent().c_str()) < 0 || WlPutAll(out, texts) < 0) return -1;
  return out(kNewline);
}

int WlPutList(const IVec* list, WlOutputFn out, int depth) {
  return WlPutItems(list, out, depth, true);
}

int WlPutItems(const IVec* list, WlOutputFn out, int depth, bool includes) {
  const std::string indent(depth > 0 ? static_cast<size_t>(depth) : 0, '\t');
  for (int i = 0; i < list->count; ++i) {
    const char* element = IVecStr(list, i);
    const char* name = includes ? IncludeName(element) : nullptr;
    // The temporary strings live until the end of this whole expression, so the pointers from
    // c_str() stay valid while WlPutAll uses them.
    const int rc =
        depth != 0 ? WlPutAll(out, {indent.c_str(), WlItem(element, includes).c_str(), kNewline})
        : name != nullptr ? WlPutAll(out, {kInclude, name})
                          : WlPutAll(out, {element});
    if (rc < 0) return -1;
  }
  return 0;
}

int WlPutQuoted(const char* text, WlOutputFn out, int depth) {
  text = StrOrEmpty(text);
  if (depth == 0) return WlPutAll(out, {text});
  return out(WlWord(text, nullptr, WlPlace::Quoted).c_str());
}

// Writes the sections in a fixed order: header, backup type, defaults, MIRROR blocks, other
// objects. The list can change on the way: Header may replace the owner, and Names may rewrite a
// stored path.
int WlList(WlDatalist* list, const char* user, const char* group, const char* host, WlOutputFn out,
           const PsToken* table) {
  if (Header(list, user, group, host, out, table) < 0) return -1;
  WlPutBackupTypeOpt(&list->bto, out, table, 1, 0);
  if (Defaults(list, out, table) < 0 || Mirrors(list, out, table) < 0) return -1;
  return Objects(list, out, table);
}

int WlPutObjOpts(const WlObject* obj, WlOutputFn out, int depth, const PsToken* table) {
  const WlObjType* type = WlFindObjType(obj->kind);
  // A kind without a table entry has no options to write, which is success and not a refusal.
  return type == nullptr ? 0 : type->write(obj, out, depth, table);
}

char* WlNetwareMountPoint(char* path) {
  const size_t n = strlen(path);
  if (n == 0 || path[0] == '/' || path[n - 1] != ':') return path;
  // The text keeps its length: moving all but the colon one place up overwrites the colon and
  // frees the first byte for "/". For "VOL:" three bytes move, the terminator stays where it was,
  // and no extra room is needed.
  memmove(path + 1, path, n - 1);
  path[0] = '/';
  DBG_TRACE(kMountTraceLevel, " NetWare mpoint converted to:\n\"%s\"\n", path);
  return path;
}

int WlStrSink(const char* text) {
  const size_t used = WlListText != nullptr ? strlen(WlListText) : 0;
  const size_t need = used + strlen(text) + 1;
  // The block's size is not stored but derived from the text's length, rounded up to a full step,
  // so WlListText must come from this function: a block allocated elsewhere could be smaller than
  // assumed. With 1,000 characters used and 30 to add, need is 1,031 and room 1,024, so the block
  // grows to 2,048.
  const size_t room = (used + kSinkStep - 1) / kSinkStep * kSinkStep;
  if (WlListText == nullptr || need > room) {
    const size_t size = (need + kSinkStep - 1) / kSinkStep * kSinkStep;
    void* grown = SAFE_REALLOC(WlListText, size);
    // The old block and its text are still in WlListText, as the pointer is replaced only after
    // success.
    if (grown == nullptr) return -1;
    if (WlListText == nullptr) static_cast<char*>(grown)[0] = '\0';
    WlListText = static_cast<char*>(grown);
  }
  // need - used is the text's length plus 1, so the new terminator is copied along and the next
  // call finds the end with strlen.
  memcpy(WlListText + used, text, need - used);
  return 0;
}
