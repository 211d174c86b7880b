// The list parser: list keyword and name, the header items, DEFAULTS, the
// MIRROR blocks, the object entries and the cross-references between
// objects and mirrors; the four entry points and the in-memory source.
#include "wlparse.h"

#include <cstring>
#include <string>
#include <unordered_set>

#include "cmninit.h"
#include "str.h"
#include "wlparseint.h"

// Reads a list text into a WlDatalist by recursive descent, one token ahead: the parse functions
// store values in the records and leave the first token they did not take as the current one in
// the WlScan. DoParse runs the fixed order of header, MIRROR blocks and objects, then checks the
// device references. One DeviceNames set is shared by blocks and objects, so a device name is
// unique across both. The entry points set the global WlCurrentTable before the first token is
// read, because keywords are recognised through it. WlMemGetChar supplies characters from memory.
static const char SrcId[] = "$Header: /src/lib/parse/wlparse.cc /main/1 2026/12/12 vorn $";

const char* WlMemText = nullptr;

namespace {

constexpr char kParse[] = "DoParse";
constexpr unsigned char kMemEnd = 0xFF;

// A host as resolved, or as written when it does not resolve.
void TakeHost(char** host) {
  // PsTokenText must still hold the host here, so callers come before the next WlpNext.
  const char* resolved = CmnResolveHostName(PsTokenText);
  WlSetText(host, resolved != nullptr ? resolved : PsTokenText);
}

// "PREEXEC", "BACKUP_COMMAND", "POSTEXEC": a command, then optionally
// "-on_host" and a host, not empty (nothing could name it).
int Command(WlScan& s, char** command, char** host, int commandCode, int hostCode) {
  if (WlpTextValue(s, command, commandCode, kParse) < 0) return -1;
  // Without "-on_host" the token already read belongs to the next item, and *host keeps its
  // earlier value.
  if (s.token != WL_TOK_ON_HOST) return s.token;
  if (!WlpIsWordOrString(WlpNext(s)) || PsTokenText[0] == '\0') return WLP_FAIL(hostCode, kParse);
  WlpTakeText(s, host);
  return WlpNext(s);
}

// "DYNAMIC" minimum maximum: two numbers, the maximum not below the minimum.
int Dynamic(WlScan& s, char** minText, char** maxText, int32_t* minimum, int32_t* maximum) {
  int32_t low = 0, high = 0;
  WlpNext(s);
  if (!WlpNumber(s, &low)) return WLP_FAIL(WL_ERR_DYNAMIC, kParse);
  WlpTakeText(s, minText);
  WlpNext(s);
  if (!WlpNumber(s, &high)) return WLP_FAIL(WL_ERR_DYNAMIC, kParse);
  WlpTakeText(s, maxText);
  // The comparison comes last: for 8 4 both texts are already stored when the error is returned,
  // but the numbers are not. Equal values pass.
  if (high < low) return WLP_FAIL(WL_ERR_DYNAMIC, kParse);
  if (minimum != nullptr) *minimum = low;
  if (maximum != nullptr) *maximum = high;
  return WlpNext(s);
}

// "ABORT_ON_ID" and "ABORT_TIME": an operator (an unknown one is passed
// over) and a value.
int Abort(WlScan& s, WlAbort* abort, bool time) {
  // 0 means there is no operator to store, and given and op keep their values. For a time, "=" and
  // "!=" end up here too, so only "<=" and ">=" are recorded.
  int32_t op = 0;
  switch (WlpNext(s)) {
    case WL_TOK_EQUAL:
      op = time ? 0 : WL_OP_EQUAL;
      break;
    case WL_TOK_LESS_EQUAL:
      op = WL_OP_LESS_EQUAL;
      break;
    case WL_TOK_GREATER_EQUAL:
      op = WL_OP_GREATER_EQUAL;
      break;
    case WL_TOK_NOT_EQUAL:
      op = time ? 0 : WL_OP_NOT_EQUAL;
      break;
    default:
      if (!WlpIsValue(s.token)) return WLP_FAIL(WL_ERR_OPTION, kParse);
  }
  if (op != 0) {
    abort->given = 1;
    abort->op = op;
  }
  return WlpAnyValue(s, &abort->value, WL_ERR_OPTION, kParse);
}

// "{" ... "}" of EMC and KZR.
int EmcBlock(WlScan& s, WlDatalist* list, int32_t integration) {
  list->bto.integration = integration;
  if (WlpNext(s) != PS_TOK_LBRACE) return WLP_FAIL(WL_ERR_LBRACE, kParse);
  // WlpEmcOptions starts at the current token, so the brace is stepped over first. An empty block
  // is accepted and still makes the list a split-mirror list.
  WlpNext(s);
  if (WlpEmcOptions(s, list) < 0) return -1;
  if (s.token != PS_TOK_RBRACE) return WLP_FAIL(WL_ERR_RBRACE, kParse);
  return WlpNext(s);
}

// One header item at the current token: the next current token, -1, or -2
// when the token ends the header.
int HeaderItem(WlScan& s, WlDatalist* list, bool headerOnly) {
  switch (s.token) {
    case WL_TOK_OWNER:
      if (WlpAnyValue(s, &list->ownerUser, WL_ERR_OPTION, kParse) < 0) return -1;
      // WlpAnyValue has already made the following token current, so the group is tested without
      // another read. User, group and host are all required, in this order.
      if (!WlpIsValue(s.token)) return WLP_FAIL(WL_ERR_OPTION, kParse);
      WlpTakeText(s, &list->ownerGroup);
      if (!WlpIsValue(WlpNext(s))) return WLP_FAIL(WL_ERR_OPTION, kParse);
      TakeHost(&list->ownerHost);
      return WlpNext(s);
    case WL_TOK_GROUP:
      return WlpAnyValue(s, &list->group, WL_ERR_OPTION, kParse);
    case WL_TOK_DESCRIPTION:
      return WlpAnyValue(s, &list->description, WL_ERR_OPTION, kParse);
    case WL_TOK_NOTIFICATION:
      return WlpAnyValue(s, &list->notification, WL_ERR_OPTION, kParse);
    case WL_TOK_RECONNECT:
      list->reconnect = WlTriPositive;
      return WlpNext(s);
    case WL_TOK_CLUS_RESTART:
      // Without ALL or FAILED the keyword changes nothing, and the token read in their place is
      // handed back as the next item.
      if (WlpNext(s) != WL_TOK_ALL && s.token != WL_TOK_FAILED) return s.token;
      list->clusRestart = s.token == WL_TOK_ALL ? WL_CLUS_ALL : WL_CLUS_FAILED;
      return WlpNext(s);
    case WL_TOK_ABORT_ON_ID:
      return Abort(s, &list->abortOnId, false);
    case WL_TOK_ABORT_TIME:
      return Abort(s, &list->abortTime, true);
    case WL_TOK_DYNAMIC:
      return Dynamic(s, &list->dynamicMin, &list->dynamicMax, nullptr, nullptr);
    case WL_TOK_FORCE_LOCAL:
      list->forceLocal = 1;
      return WlpNext(s);
    case WL_TOK_PRE_EXEC:
      return Command(s, &list->preExec, &list->preExecHost, WL_ERR_PREEXEC, WL_ERR_PREEXEC_HOST);
    case WL_TOK_BACKUP_COMMAND:
      return Command(s, &list->backupCommand, &list->backupCommandHost, WL_ERR_PREEXEC,
                     WL_ERR_PREEXEC_HOST);
    case WL_TOK_POST_EXEC:
      return Command(s, &list->postExec, &list->postExecHost, WL_ERR_POSTEXEC,
                     WL_ERR_POSTEXEC_HOST);
    case WL_TOK_EMC:
      return EmcBlock(s, list, WL_INTEG_SYMMETRIX);
    case WL_TOK_KZR:
      return EmcBlock(s, list, WL_INTEG_KELMOR_ZR);
    case WL_TOK_SRDF:
    case WL_TOK_SMMF:
    case WL_TOK_SDDF:
    case WL_TOK_ESTABLISH:
    case WL_TOK_SPLIT:
    case WL_TOK_DISCOVERY:
    case WL_TOK_SPLIT_PRE_EXEC:
    case WL_TOK_SPLIT_POST_EXEC:
      // Outside an EMC or KZR block the legacy words imply this integration. The current token is
      // itself the first word of the run, so nothing is read before the call.
      list->bto.integration = WL_INTEG_SYMMETRIX;
      return WlpEmcOptions(s, list);
    case WL_TOK_BACKUP_TYPE:
    case WL_TOK_META:
    case WL_TOK_VARIABLES:
      return WlpBackupTypeOpt(s, &list->bto);
    case WL_TOK_DEFAULTS:
      // A header-only read stops in front of DEFAULTS, so that block is neither stored nor
      // checked.
      if (headerOnly) return -2;
      if (WlpNext(s) != PS_TOK_LBRACE) return WLP_FAIL(WL_ERR_LBRACE, kParse);
      if (WlpDefaults(s, &list->defaults) < 0) return -1;
      if (s.token != PS_TOK_RBRACE) return WLP_FAIL(WL_ERR_RBRACE, kParse);
      return WlpNext(s);
    default:
      return -2;
  }
}

// The names of the DEVICE objects of the list, so that a name is looked up
// once, not compared with every object (a list may hold many thousands).
class DeviceNames {
 public:
  // Starts from the DEVICE objects already in the list, so a device read now cannot repeat one of
  // those either. The names are copied into strings and do not depend on the objects staying in
  // place.
  explicit DeviceNames(const WlDatalist* list) {
    for (int i = 0; i < list->objects.count; ++i) {
      const auto* o = static_cast<const WlObject*>(IVecAt(&list->objects, i));
      if (o->kind == WL_KIND_DEVICE && o->name != nullptr) names_.emplace(o->name);
    }
  }
  bool Has(const char* name) const { return names_.count(name) != 0; }
  void Add(const char* name) { names_.emplace(name); }

 private:
  std::unordered_set<std::string> names_;
};

// The name of an object: a word or string of at most WlNameMax characters,
// unique among the DEVICE objects when obj is one (and then one of them).
int ObjectName(WlScan& s, DeviceNames& devices, int32_t kind, char** name) {
  if (!WlpIsWordOrString(WlpNext(s))) return WLP_FAIL(WL_ERR_OBJNAME, kParse);
  if (strlen(PsTokenText) > static_cast<size_t>(WlNameMax)) return WLP_FAIL(WL_ERR_NAMELEN, kParse);
  if (kind == WL_KIND_DEVICE) {
    if (devices.Has(PsTokenText)) return WLP_FAIL(WL_ERR_DEVICE_TWICE, kParse);
    // The name is entered before the rest of the object is read. An error after this point ends
    // the whole parse, so no name has to be taken out again.
    devices.Add(PsTokenText);
  }
  WlSetText(name, PsTokenText);
  return WlpNext(s);
}

// A member of a MIRROR block: a DEVICE with a reference to the block.
int MirrorMember(WlScan& s, WlDatalist* list, DeviceNames& devices, const WlObjType* type,
                 const WlMirror& mirror) {
  if (type->kind != WL_KIND_DEVICE) return WLP_FAIL(WL_ERR_OBJKEYWORD, kParse);
  WlObject obj;
  WlInitObject(WL_KIND_DEVICE, &obj);
  int r = ObjectName(s, devices, WL_KIND_DEVICE, &obj.name);
  // A member has no host or path, so the brace must follow its name directly.
  if (r >= 0 && r != PS_TOK_LBRACE) r = WLP_FAIL(WL_ERR_LBRACE, kParse);
  if (r >= 0) r = WlpBlock(s, &obj, kParse);
  if (r < 0) {
    WlFreeObject(&obj);
    return -1;
  }
  WlDeviceRef ref{};
  ref.type = WL_REF_MIRROR;
  ref.mirrorNumber = mirror.number;
  // Mirror appends the block only after its members are read, so the present count is the index
  // the block will get: with two blocks stored, the members of the third get 2. Appending the
  // block earlier would shift this by one.
  ref.mirrorIndex = list->mirrors.count;
  IVecAdd(&obj.deviceRefs, &ref, sizeof ref);
  // From here on the list owns the texts of obj, so the local record must not be freed.
  IVecAdd(&list->objects, &obj, sizeof obj);
  return s.token;
}

// Takes the description, DYNAMIC and the members in this order, the first two at most once.
// Members go straight into the list's objects while the block itself is still held by Mirror.
int MirrorBody(WlScan& s, WlDatalist* list, DeviceNames& devices, WlMirror* mirror) {
  if (!WlpNumber(s, &mirror->number)) return WLP_FAIL(WL_ERR_SYNTAX, kParse);
  if (WlpNext(s) != PS_TOK_LBRACE) return WLP_FAIL(WL_ERR_LBRACE, kParse);
  WlpNext(s);
  if (s.token == WL_TOK_DESCRIPTION &&
      WlpAnyValue(s, &mirror->description, WL_ERR_OPTION, kParse) < 0)
    return -1;
  if (s.token == WL_TOK_DYNAMIC && Dynamic(s, &mirror->dynamicMinText, &mirror->dynamicMaxText,
                                           &mirror->dynamicMin, &mirror->dynamicMax) < 0)
    return -1;
  for (const WlObjType* type; (type = WlpObjKeyword(s)) != nullptr;)
    if (MirrorMember(s, list, devices, type, *mirror) < 0) return -1;
  if (s.token != PS_TOK_RBRACE) return WLP_FAIL(WL_ERR_RBRACE, kParse);
  return WlpNext(s);
}

// Holds the block in a local record until its closing brace was read and then hands it to the
// list. On error the block is freed here, but members already added stay in the list.
int Mirror(WlScan& s, WlDatalist* list, DeviceNames& devices) {
  WlMirror mirror;
  WlInitMirror(&mirror);
  WlpNext(s);
  if (MirrorBody(s, list, devices, &mirror) < 0) {
    WlFreeMirror(&mirror);
    return -1;
  }
  IVecAdd(&list->mirrors, &mirror, sizeof mirror);
  return s.token;
}

// Host, or host ":" path, after an object's name.
int Names(WlScan& s, WlObject* obj, WlNames names) {
  if (names == WL_NAMES_NONE) return s.token;
  if (names == WL_NAMES_HOST) {
    // An empty host ("" or a quote left open at the end) names nothing.
    if (!WlpIsValue(s.token) || PsTokenText[0] == '\0') return WLP_FAIL(WL_ERR_HOST, kParse);
    TakeHost(&obj->host);
    return WlpNext(s);
  }
  // The host must be a plain word in this form; a quoted one is refused, unlike in the host-only
  // form above.
  if (s.token != PS_TOK_WORD) return WLP_FAIL(WL_ERR_HOST, kParse);
  TakeHost(&obj->host);
  if (WlpNext(s) != PS_TOK_COLON) return WLP_FAIL(WL_ERR_COLON, kParse);
  // The flag must be up while the path is scanned, so that a path such as C:/data comes back as
  // one token, and down before the next read, so that later host and path pairs still split at the
  // colon.
  PsColonInWord = 1;
  WlpNext(s);
  PsColonInWord = 0;
  if (!WlpIsValue(s.token)) return WLP_FAIL(WL_ERR_OPTION, kParse);
  WlpTakeText(s, &obj->path);
  return WlpNext(s);
}

// Resolves the "-mirrorno" references of obj against the blocks read.
int ResolveMirrors(const WlDatalist* list, WlObject* obj) {
  for (int i = 0; i < obj->deviceRefs.count; ++i) {
    auto* ref = static_cast<WlDeviceRef*>(IVecAt(&obj->deviceRefs, i));
    if (ref->type != WL_REF_MIRROR) continue;
    // The search ends at the first match, so of two blocks with the same number the first is used.
    // A reference that already has an index is left alone.
    for (int m = 0; m < list->mirrors.count && ref->mirrorIndex < 0; ++m)
      if (static_cast<const WlMirror*>(IVecAt(&list->mirrors, m))->number == ref->mirrorNumber)
        ref->mirrorIndex = m;
    if (ref->mirrorIndex < 0) return WLP_FAIL(WL_ERR_MIRRORNO, kParse);
  }
  return 0;
}

WlBackupTypeOpt* BodyBackupType(WlObject* obj) {
  if (obj->kind == WL_KIND_RAWDISK) return &obj->body.raw.bto;
  return WlIsVolumeKind(obj->kind) ? &obj->body.fs.bto : nullptr;
}

// Each step starts at the token the one before it left current, and the first failure stops the
// chain. The caller keeps ownership of obj in both cases.
int ObjectEntry(WlScan& s, WlDatalist* list, DeviceNames& devices, const WlObjType* type,
                WlObject* obj) {
  if (ObjectName(s, devices, type->kind, &obj->name) < 0 || Names(s, obj, type->names) < 0 ||
      WlpBlock(s, obj, kParse) < 0)
    return -1;
  if (WlBackupTypeOpt* bto = BodyBackupType(obj); bto != nullptr) {
    // This runs after the block was read, so the header's values replace whatever the object's own
    // options put into these two fields. The other backup-type fields keep the object's values.
    bto->backupType = list->bto.backupType;
    bto->integration = list->bto.integration;
  }
  // The MIRROR blocks come before the objects in the text, so all of them are known by now and a
  // number can be resolved at once.
  return ResolveMirrors(list, obj) < 0 ? -1 : s.token;
}

// A failed entry is freed here; a complete one belongs to the list once it is added.
int Object(WlScan& s, WlDatalist* list, DeviceNames& devices, const WlObjType* type) {
  WlObject obj;
  WlInitObject(type->kind, &obj);
  if (ObjectEntry(s, list, devices, type, &obj) < 0) {
    WlFreeObject(&obj);
    return -1;
  }
  IVecAdd(&list->objects, &obj, sizeof obj);
  return s.token;
}

// Every "-mirrordev" reference names a DEVICE of the list.
int CheckDeviceRefs(const WlDatalist* list, const DeviceNames& devices) {
  // This runs after the last object, so a reference may name a DEVICE that stands later in the
  // text.
  for (int i = 0; i < list->objects.count; ++i) {
    const auto* o = static_cast<const WlObject*>(IVecAt(&list->objects, i));
    for (int r = 0; r < o->deviceRefs.count; ++r) {
      const auto* ref = static_cast<const WlDeviceRef*>(IVecAt(&o->deviceRefs, r));
      if (ref->type == WL_REF_DEVICE && !devices.Has(ref->name))
        return WLP_FAIL(WL_ERR_MIRRORDEV, kParse);
    }
  }
  return 0;
}

int Header(WlScan& s, WlDatalist* list, bool headerOnly) {
  if (WlpNext(s) != WL_TOK_LIST) return WLP_FAIL(WL_ERR_LISTKEYWORD, kParse);
  WlpNext(s);
  // DATALIST abc fails with WL_ERR_NAMEQUOTES, while DATALIST followed by a brace fails with
  // WL_ERR_LISTNAME.
  if (s.token == PS_TOK_WORD) return WLP_FAIL(WL_ERR_NAMEQUOTES, kParse);
  if (s.token != PS_TOK_STRING) return WLP_FAIL(WL_ERR_LISTNAME, kParse);
  WlpTakeText(s, &list->name);
  WlpNext(s);
  int r;
  // The body is empty because HeaderItem itself moves the scan on. The items may come in any
  // order.
  while ((r = HeaderItem(s, list, headerOnly)) >= 0) {
  }
  return r == -2 ? s.token : -1;
}

int DoParse(WlDatalist* list, PsNextCharFn next, void* a, void* b, bool headerOnly) {
  if (list == nullptr) return WLP_FAIL(WL_ERR_NOLIST, kParse);
  // A blank means that no character of the text has been read yet. The scan keeps a pointer to
  // this variable, so the kind parsers called further down continue with the same lookahead.
  int look = ' ';
  WlScan s = WlpScan(next, &look, a, b);
  if (Header(s, list, headerOnly) < 0) return -1;
  if (headerOnly) return 0;
  DeviceNames devices(list);
  while (s.token == WL_TOK_MIRROR)
    if (Mirror(s, list, devices) < 0) return -1;
  for (const WlObjType* type; (type = WlpObjKeyword(s)) != nullptr;)
    if (Object(s, list, devices, type) < 0) return -1;
  // A word or string stands where an object keyword was expected; anything else but the end is
  // surplus text.
  if (WlpIsWordOrString(s.token)) return WLP_FAIL(WL_ERR_OBJKEYWORD, kParse);
  if (s.token != PS_TOK_END) return WLP_FAIL(WL_ERR_TRAILING, kParse);
  return CheckDeviceRefs(list, devices);
}

// DoParse with the BARLIST table, set back afterwards.
int DoParseBarlist(WlDatalist* list, PsNextCharFn next, void* a, void* b, bool headerOnly) {
  WlCurrentTable = WlBarlistTable;
  const int r = DoParse(list, next, a, b, headerOnly);
  // DoParse reports errors by its result, so this line is reached after a failed parse too.
  WlCurrentTable = WlDatalistTable;
  return r;
}

}  // namespace

int WlParseDatalist(WlDatalist* list, PsNextCharFn next, void* a, void* b) {
  WlCurrentTable = WlDatalistTable;
  return DoParse(list, next, a, b, false);
}

int WlParseBarlist(WlDatalist* list, PsNextCharFn next, void* a, void* b) {
  return DoParseBarlist(list, next, a, b, false);
}

// The token that ended the header and the lookahead are lost on return, so reading the body means
// parsing the text again from its start.
int WlParseDatalistHeader(WlDatalist* list, PsNextCharFn next, void* a, void* b) {
  WlCurrentTable = WlDatalistTable;
  return DoParse(list, next, a, b, true);
}

int WlParseBarlistHeader(WlDatalist* list, PsNextCharFn next, void* a, void* b) {
  return DoParseBarlist(list, next, a, b, true);
}

int WlMemGetChar(void* line, void* column) {
  // The cast keeps bytes from 0x80 up positive; as a signed char 0xFF would be -1 and would not
  // equal kMemEnd.
  const auto c = static_cast<unsigned char>(*WlMemText);
  // The position stays put, so a caller that asks again after the end gets 0 again.
  if (c == kMemEnd || c == '\0') return 0;
  ++WlMemText;
  if (c == '\n') {
    // For "a", newline, "b" with both counters at 0, the column goes 1, 0, 1 and the line ends at
    // 1.
    if (line != nullptr) ++*static_cast<int*>(line);
    if (column != nullptr) *static_cast<int*>(column) = 0;
  } else if (column != nullptr) {
    ++*static_cast<int*>(column);
  }
  return c;
}
