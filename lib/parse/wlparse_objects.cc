// Parse operations of the object kinds: the options inside an object's
// braces, kind by kind, with the options several kinds share.
#include "erh.h"
#include "globopt.h"
#include "str.h"
#include "wlparseint.h"

// Reads the options of one object into the body for its kind. Tables tie a token to a way of
// reading and a field; KindOption runs them, and separate handlers take the options that fit no
// row. OptionLoop asks the kind's own reader first and SharedOption second, while devices use only
// their own. A result of kNotMine promises that no token was read, so the next reader can try the
// same one. The kind functions read their first token themselves, and WlpKindOptions picks the
// function from the object's type.
static const char SrcId[] = "$Header: /src/lib/parse/wlparse_objects.cc /main/1 2026/12/12 vorn $";

namespace {

// An option's handler did not recognise the token.
constexpr int kNotMine = -2;

// How a kind's own option is read.
enum class Act {
  Switch,  // tri-state from the keyword's variant
  Text,    // a word or string
  Word,    // a word
  List,    // words, strings and "<" items
  Number,  // a number >= 0
};

// One table row. The act decides which member pointer is followed; the others are null, which is
// why rows are built with the helpers below.
template <class Body>
struct Option {
  int token;
  Act act;
  int32_t Body::*number;
  char* Body::*text;
  IVec Body::*list;
  // Given when the value is missing or of the wrong kind; 0 for switches and lists, which do not
  // use it.
  int error;
};

template <class Body>
constexpr Option<Body> Switch(int token, int32_t Body::*number) {
  return {token, Act::Switch, number, nullptr, nullptr, 0};
}
// Passing Act::Word narrows the option to an unquoted word, as the user and group options need.
template <class Body>
constexpr Option<Body> Text(int token, char* Body::*text, int error, Act act = Act::Text) {
  return {token, act, nullptr, text, nullptr, error};
}
template <class Body>
constexpr Option<Body> List(int token, IVec Body::*list) {
  return {token, Act::List, nullptr, nullptr, list, 0};
}
template <class Body>
constexpr Option<Body> Number(int token, int32_t Body::*number, int error) {
  return {token, Act::Number, number, nullptr, nullptr, error};
}

// Reads the option of the current token if rows has it.
template <class Body, size_t N>
int KindOption(WlScan& s, const Option<Body> (&rows)[N], Body& body, const char* fcn) {
  // The array's size is part of its type, so a table needs no end mark. The first row with the
  // token is used.
  for (const Option<Body>& o : rows) {
    if (o.token != s.token) continue;
    switch (o.act) {
      case Act::Switch:
        // The variant belongs to the current token, so it must be used before WlpNext replaces it.
        body.*o.number = WlpTriState(s.variant);
        return WlpNext(s);
      case Act::Text:
        return WlpTextValue(s, &(body.*o.text), o.error, fcn);
      case Act::Word:
        if (WlpNext(s) != PS_TOK_WORD) return WLP_FAIL(o.error, fcn);
        WlpTakeText(s, &(body.*o.text));
        return WlpNext(s);
      case Act::List:
        return WlpList(s, &(body.*o.list), fcn);
      case Act::Number:
        WlpNext(s);
        if (!WlpNumber(s, &(body.*o.number))) return WLP_FAIL(o.error, fcn);
        return WlpNext(s);
    }
  }
  // Nothing has been read at this point, so the caller can offer the token to another handler.
  return kNotMine;
}

// The options that several kinds share; a NULL field is one the kind lacks.
struct Shared {
  // SharedOption and Level follow encode, compress, preview, profile and report without a null
  // test, so every kind has to supply them. Only access, the two commands and bto may be null.
  int32_t* encode;
  int32_t* compress;
  int32_t* preview;
  int32_t* profile;
  int32_t* access;
  int32_t* report;
  // Null together with postExec or not at all: SharedOption tests only this one before it uses
  // either.
  char** preExec;
  char** postExec;
  WlBackupTypeOpt* bto;
  bool client;  // "-report" also sets the report threshold
};

int Level(WlScan& s, int32_t* report, bool client, const char* fcn) {
  int32_t level = 0;
  switch (WlpNext(s)) {
    case WL_TOK_WARNING:
      level = WL_REPORT_WARNING;
      break;
    case WL_TOK_MINOR:
      level = WL_REPORT_MINOR;
      break;
    case WL_TOK_MAJOR:
      level = WL_REPORT_MAJOR;
      break;
    case WL_TOK_CRITICAL:
      level = WL_REPORT_CRITICAL;
      break;
    default:
      return WLP_FAIL(WL_ERR_REPORT, fcn);
  }
  *report = level;
  // The threshold is one less than the stored level. It changes while the text is still being read
  // and is not set back here if a later option fails.
  if (client) ErhSetReportLevel(level - 1);
  return WlpNext(s);
}

// "-mirrorno" number: a reference to a MIRROR block, resolved after the object.
int MirrorNumber(WlScan& s, WlObject& obj, const char* fcn) {
  const int t = WlpNext(s);
  if (t != PS_TOK_WORD && t != PS_TOK_NUMBER) return WLP_FAIL(WL_ERR_SYNTAX, fcn);
  WlDeviceRef ref{};
  ref.type = WL_REF_MIRROR;
  // -1 marks the reference as unresolved; ResolveMirrors in wlparse.cc replaces it with the
  // block's index.
  ref.mirrorIndex = -1;
  // Words pass the token test above, and this conversion decides: abc fails with WL_ERR_MIRRORNO,
  // a quoted string already failed with WL_ERR_SYNTAX.
  if (StrToInt(PsTokenText, &ref.mirrorNumber, nullptr) != 1) return WLP_FAIL(WL_ERR_MIRRORNO, fcn);
  IVecAdd(&obj.deviceRefs, &ref, sizeof ref);
  return WlpNext(s);
}

// "-mirrordev" name: a reference to a DEVICE of the list, checked at its end.
int MirrorDevice(WlScan& s, WlObject& obj, const char* fcn) {
  if (!WlpIsWordOrString(WlpNext(s))) return WLP_FAIL(WL_ERR_SYNTAX, fcn);
  WlDeviceRef ref{};
  ref.type = WL_REF_DEVICE;
  StrCopyBuf(ref.name, PsTokenText);
  // Number and index do not apply to a reference by name; CheckDeviceRefs looks only at the name.
  ref.mirrorNumber = -1;
  ref.mirrorIndex = -1;
  IVecAdd(&obj.deviceRefs, &ref, sizeof ref);
  return WlpNext(s);
}

// The switch cases only choose a target field and meet at the end, where the variant is stored;
// the other options are read in place. A field the kind lacks gives kNotMine, so the word ends
// that kind's options.
int SharedOption(WlScan& s, WlObject& obj, const Shared& sh, const char* fcn) {
  int32_t* tri = nullptr;
  switch (s.token) {
    case WL_TOK_ENCODE:
      tri = sh.encode;
      break;
    case WL_TOK_COMPRESS:
      tri = sh.compress;
      break;
    case WL_TOK_PREVIEW:
      tri = sh.preview;
      break;
    case WL_TOK_PROFILE:
      tri = sh.profile;
      break;
    case WL_TOK_PUBLIC:
      tri = sh.access;
      if (tri == nullptr) return kNotMine;
      break;
    case WL_TOK_REPORT:
      return Level(s, sh.report, sh.client, fcn);
    case WL_TOK_PRE_EXEC:
    case WL_TOK_POST_EXEC:
      if (sh.preExec == nullptr) return kNotMine;
      return WlpTextValue(s, s.token == WL_TOK_PRE_EXEC ? sh.preExec : sh.postExec, WL_ERR_EXEC,
                          fcn);
    case WL_TOK_MP_BHOST:
      return WlpTextValue(s, &obj.backupHost, WL_ERR_BHOST, fcn);
    case WL_TOK_MIRRORNO:
      return MirrorNumber(s, obj, fcn);
    case WL_TOK_MIRRORDEV:
      return MirrorDevice(s, obj, fcn);
    case WL_TOK_BACKUP_TYPE:
    case WL_TOK_META:
    case WL_TOK_VARIABLES:
      // Databases and clients have no such record. A client's "-meta" does not get this far,
      // because ClientOption takes it first.
      if (sh.bto == nullptr) return kNotMine;
      return WlpBackupTypeOpt(s, sh.bto);
    default:
      return kNotMine;
  }
  *tri = WlpTriState(s.variant);
  return WlpNext(s);
}

// Runs the options of a kind: its own handler first, then the shared ones;
// the first token that neither takes is the result.
template <class Own>
int OptionLoop(WlScan& s, WlObject& obj, const Shared& sh, const char* fcn, Own own) {
  WlpNext(s);
  for (;;) {
    int r = own(s);
    if (r == kNotMine) r = SharedOption(s, obj, sh, fcn);
    // kNotMine is negative as well, so it has to be tested before the error.
    if (r == kNotMine) return s.token;
    if (r < 0) return -1;
  }
}

// The scan has no current token yet; OptionLoop or WlGetDevice reads the first one.
WlScan ScanOf(PsNextCharFn next, int* look, void* a, void* b) { return WlpScan(next, look, a, b); }

// Filesystem family --------------------------------------------------------

constexpr char kVolume[] = "WlGetVolume";

constexpr Option<WlFilesystemBody> kVolumeOptions[] = {
    List(WL_TOK_TREES, &WlFilesystemBody::trees),
    List(WL_TOK_EXCLUDE, &WlFilesystemBody::exclude),
    List(WL_TOK_ONLY, &WlFilesystemBody::only),
    List(WL_TOK_SKIP, &WlFilesystemBody::skip),
    Text(WL_TOK_ONLY_USR, &WlFilesystemBody::onlyUser, WL_ERR_USERGROUP, Act::Word),
    Text(WL_TOK_ONLY_GRP, &WlFilesystemBody::onlyGroup, WL_ERR_USERGROUP, Act::Word),
    Text(WL_TOK_SKIP_USR, &WlFilesystemBody::skipUser, WL_ERR_USERGROUP, Act::Word),
    Text(WL_TOK_SKIP_GRP, &WlFilesystemBody::skipGroup, WL_ERR_USERGROUP, Act::Word),
    Switch(WL_TOK_HLINK, &WlFilesystemBody::hlink),
    Switch(WL_TOK_LOCK, &WlFilesystemBody::lock),
    Switch(WL_TOK_TOUCH, &WlFilesystemBody::touch),
    Switch(WL_TOK_EXPAND_SPARSE, &WlFilesystemBody::expandSparse),
    Switch(WL_TOK_NWUNCOMPRESS, &WlFilesystemBody::nwuncompress),
    Switch(WL_TOK_NTHLINK, &WlFilesystemBody::nthlink),
    Switch(WL_TOK_ARCHATTR, &WlFilesystemBody::archattr),
    Switch(WL_TOK_STOREDRIM, &WlFilesystemBody::storedrim),
    Switch(WL_TOK_SHARE_INFO, &WlFilesystemBody::shareInfo),
    Number(WL_TOK_RETRY_OPEN, &WlFilesystemBody::retryOpen, WL_ERR_RETRY),
    Number(WL_TOK_ON_BUSY, &WlFilesystemBody::onBusy, WL_ERR_INTERVAL),
    Text(WL_TOK_READ, &WlFilesystemBody::read, WL_ERR_OPTION),
};

// "-size" min max: both >= 0, the maximum not below a non-zero minimum.
int Size(WlScan& s, WlFilesystemBody& b) {
  int32_t low = 0, high = 0;
  WlpNext(s);
  if (!WlpNumber(s, &low)) return WLP_FAIL(WL_ERR_SIZE, kVolume);
  WlpNext(s);
  if (!WlpNumber(s, &high)) return WLP_FAIL(WL_ERR_SIZE, kVolume);
  // Both values are stored before they are compared. A 0 on either side switches the comparison
  // off: 10 0 passes, while 10 5 fails with both already in the body.
  b.sizeMin = low;
  b.sizeMax = high;
  if (low != 0 && high != 0 && high < low) return WLP_FAIL(WL_ERR_SIZE, kVolume);
  return WlpNext(s);
}

// "-retry" count [interval [0|1]].
int Retry(WlScan& s, WlFilesystemBody& b) {
  static constexpr int kErrors[] = {WL_ERR_RETRY, WL_ERR_INTERVAL, WL_ERR_RETRY_FLAG};
  WlpNext(s);
  for (int i = 0; i < 3; ++i) {
    // Only the count is required. 3 60 ends after two values and leaves retry[2] alone; 3 60 2
    // fails with WL_ERR_RETRY_FLAG after 3 and 60 were stored.
    if (i > 0 && s.token != PS_TOK_NUMBER) return s.token;
    int32_t value = 0;
    if (!WlpNumber(s, &value) || (i == 2 && value > 1)) return WLP_FAIL(kErrors[i], kVolume);
    b.retry[i] = value;
    WlpNext(s);
  }
  return s.token;
}

// The table is tried first; the options below it take optional or several values, which a row
// cannot express.
int VolumeOption(WlScan& s, WlFilesystemBody& b) {
  const int r = KindOption(s, kVolumeOptions, b, kVolume);
  if (r != kNotMine) return r;
  switch (s.token) {
    case WL_TOK_ENH_INCR:
      b.enhIncr = WlpTriState(s.variant);
      // The number is optional: another token stays current for the next option, and enhIncrNumber
      // keeps its value.
      if (WlpNext(s) == PS_TOK_NUMBER) {
        WlpNumber(s, &b.enhIncrNumber);
        return WlpNext(s);
      }
      return s.token;
    case WL_TOK_SIZE:
      return Size(s, b);
    case WL_TOK_RETRY:
      return Retry(s, b);
    case WL_TOK_VSS:
      WlpNext(s);
      if (s.token == WL_TOK_FALLBACK || s.token == WL_TOK_NO_FALLBACK) {
        b.vss = s.token == WL_TOK_FALLBACK ? WL_VSS_FALLBACK : WL_VSS_NO_FALLBACK;
        return WlpNext(s);
      }
      // Given alone, the option means no fallback, and the token just read is already the next
      // one.
      b.vss = WL_VSS_NO_FALLBACK;
      return s.token;
    default:
      return kNotMine;
  }
}

// Rawdisk, internal database, client ------------------------------------------

constexpr char kRawdisk[] = "WlGetRawdisk";
constexpr char kDb[] = "WlGetDb";
constexpr char kClient[] = "WlGetClient";
constexpr char kDevice[] = "WlGetDevice";

constexpr Option<WlRawdiskBody> kRawdiskOptions[] = {
    List(WL_TOK_SECTION, &WlRawdiskBody::sections),
    Text(WL_TOK_READ, &WlRawdiskBody::read, WL_ERR_OPTION),
};

constexpr Option<WlDbBody> kDbOptions[] = {
    List(WL_TOK_TREES, &WlDbBody::trees),
    Switch(WL_TOK_DBCHECK, &WlDbBody::dbCheck),
};

constexpr Option<WlClientBody> kClientOptions[] = {
    Text(WL_TOK_EXEC, &WlClientBody::exec, WL_ERR_VALUE),
    Text(WL_TOK_STDIN, &WlClientBody::stdinName, WL_ERR_VALUE),
    Text(WL_TOK_STDOUT, &WlClientBody::stdoutName, WL_ERR_VALUE),
    Text(WL_TOK_STDERR, &WlClientBody::stderrName, WL_ERR_VALUE),
    Switch(WL_TOK_WAIT, &WlClientBody::wait),
    Switch(WL_TOK_NO_MREQ, &WlClientBody::mreq),
    Switch(WL_TOK_QRCS, &WlClientBody::qrcs),
    List(WL_TOK_TREES, &WlClientBody::trees),
    Text(WL_TOK_BAROPT, &WlClientBody::barOpt, WL_ERR_VALUE),
    Text(WL_TOK_BACKUP_ID, &WlClientBody::backupId, WL_ERR_SYNTAX),
};

// "-args" or "-input": "{", any tokens, "}".
int Braced(WlScan& s, IVec* list) {
  if (WlpNext(s) != PS_TOK_LBRACE) return WLP_FAIL(WL_ERR_ARGS, kClient);
  // Values are appended in text order, and an empty block adds nothing. The end of the input is no
  // value, so a missing brace leads to WL_ERR_ARGS and not to an endless loop.
  while (WlpNext(s) != PS_TOK_RBRACE) {
    if (!WlpIsValue(s.token)) return WLP_FAIL(WL_ERR_ARGS, kClient);
    IVecAddStr(list, PsTokenText);
  }
  return WlpNext(s);
}

// Adds the options with a brace block or several values to the table. "-meta" must be caught here,
// ahead of SharedOption, because its values belong in the client body.
int ClientOption(WlScan& s, WlClientBody& b) {
  const int r = KindOption(s, kClientOptions, b, kClient);
  if (r != kNotMine) return r;
  switch (s.token) {
    case WL_TOK_ARGS:
      return Braced(s, &b.args);
    case WL_TOK_INPUT:
      return Braced(s, &b.input);
    case WL_TOK_META:
      return WlpMeta(s, &b.metaName, &b.metaNumber1, &b.metaNumber2);
    default:
      return kNotMine;
  }
}

// Device ---------------------------------------------------------------------

constexpr Option<WlDeviceBody> kDeviceOptions[] = {
    Switch(WL_TOK_APPEND, &WlDeviceBody::append),
    Switch(WL_TOK_CRC, &WlDeviceBody::crc),
    Switch(WL_TOK_RESCAN, &WlDeviceBody::rescan),
    Switch(WL_TOK_SYNC, &WlDeviceBody::sync),
    Text(WL_TOK_POOL, &WlDeviceBody::pool, WL_ERR_POOL),
    List(WL_TOK_PREALLOC, &WlDeviceBody::prealloc),
    Number(WL_TOK_SEGMENT, &WlDeviceBody::segment, WL_ERR_SEGMENT),
    Number(WL_TOK_BUFFERS, &WlDeviceBody::buffers, WL_ERR_BUFFERS),
    Text(WL_TOK_XCOPY, &WlDeviceBody::xcopy, WL_ERR_OPTION),
    Text(WL_TOK_RESTYPE, &WlDeviceBody::resourceType, WL_ERR_OPTION),
    Text(WL_TOK_MP_PREFERRED_HOST, &WlDeviceBody::preferredHost, WL_ERR_BHOST),
};

int DeviceOption(WlScan& s, WlDeviceBody& d) {
  const int r = KindOption(s, kDeviceOptions, d, kDevice);
  // After a row has matched, the current token is already the next option and may itself be the
  // concurrency keyword. The test of r therefore comes first, so that the keyword waits for the
  // next round.
  if (r != kNotMine || s.token != WL_TOK_CONCURRENCY) return r;
  WlpNext(s);
  int32_t n = 0;
  // Both limits are included: with MaxDaPerMa at 32, 1 and 32 pass, 0 and 33 fail. The body is
  // written only after the test.
  if (!WlpNumber(s, &n) || n < 1 || n > GlobalOptions.MaxDaPerMa)
    return WLP_FAIL(WL_ERR_CONCURRENCY, kDevice);
  d.concurrency = n;
  return WlpNext(s);
}

}  // namespace

// Serves all volume kinds, which share the fs body.
int WlGetVolume(WlObject* obj, PsNextCharFn next, int* look, void* a, void* b) {
  ERH_ASSERT(kVolume, WlIsVolumeKind(obj->kind));
  WlFilesystemBody& f = obj->body.fs;
  // The entries go by position, and the first six have the same type: two swapped ones would
  // compile and store options in the wrong fields.
  const Shared sh{&f.encode, &f.compress, &f.preview,  &f.profile, &f.access,
                  &f.report, &f.preExec,  &f.postExec, &f.bto,     false};
  WlScan s = ScanOf(next, look, a, b);
  return OptionLoop(s, *obj, sh, kVolume, [&f](WlScan& sc) { return VolumeOption(sc, f); });
}

// The rows cover all of this kind's own options, so KindOption is the own reader without a handler
// around it.
int WlGetRawdisk(WlObject* obj, PsNextCharFn next, int* look, void* a, void* b) {
  ERH_ASSERT(kRawdisk, obj->kind == WL_KIND_RAWDISK);
  WlRawdiskBody& r = obj->body.raw;
  const Shared sh{&r.encode, &r.compress, &r.preview,  &r.profile, &r.access,
                  &r.report, &r.preExec,  &r.postExec, &r.bto,     false};
  WlScan s = ScanOf(next, look, a, b);
  return OptionLoop(s, *obj, sh, kRawdisk,
                    [&r](WlScan& sc) { return KindOption(sc, kRawdiskOptions, r, kRawdisk); });
}

int WlGetDb(WlObject* obj, PsNextCharFn next, int* look, void* a, void* b) {
  ERH_ASSERT(kDb, obj->kind == WL_KIND_VORNDB);
  WlDbBody& d = obj->body.db;
  // The two nulls stand for access and the backup-type record, so "-public" and the backup-type
  // words end a database's options.
  const Shared sh{&d.encode, &d.compress, &d.preview,  &d.profile, nullptr,
                  &d.report, &d.preExec,  &d.postExec, nullptr,    false};
  WlScan s = ScanOf(next, look, a, b);
  return OptionLoop(s, *obj, sh, kDb,
                    [&d](WlScan& sc) { return KindOption(sc, kDbOptions, d, kDb); });
}

int WlGetClient(WlObject* obj, PsNextCharFn next, int* look, void* a, void* b) {
  ERH_ASSERT(kClient, obj->kind == WL_KIND_CLIENT);
  WlClientBody& c = obj->body.client;
  // The nulls make the two exec options and the backup-type words end a client's options; the
  // final true lets "-report" change the report threshold.
  const Shared sh{&c.encode, &c.compress, &c.preview, &c.profile, &c.access,
                  &c.report, nullptr,     nullptr,    nullptr,    true};
  WlScan s = ScanOf(next, look, a, b);
  return OptionLoop(s, *obj, sh, kClient, [&c](WlScan& sc) { return ClientOption(sc, c); });
}

// Has its own loop because a device takes none of the shared options: a "-report" or "-mirrorno"
// here is simply the token that ends the run.
int WlGetDevice(WlObject* obj, PsNextCharFn next, int* look, void* a, void* b) {
  ERH_ASSERT(kDevice, obj->kind == WL_KIND_DEVICE);
  WlDeviceBody& d = obj->body.device;
  WlScan s = ScanOf(next, look, a, b);
  WlpNext(s);
  for (;;) {
    const int r = DeviceOption(s, d);
    if (r == kNotMine) return s.token;
    if (r < 0) return -1;
  }
}

int WlGetBarClient(WlObject* obj, PsNextCharFn next, int* look, void* a, void* b) {
  // WlGetClient reads its first token at once, so the table must be switched before the call.
  WlCurrentTable = WlBarlistTable;
  const int r = WlGetClient(obj, next, look, a, b);
  WlCurrentTable = WlDatalistTable;
  return r;
}

// Passes control to the parse function of the object's kind. The current token must be used up on
// entry, because that function begins by reading the next one.
int WlpKindOptions(WlScan& s, WlObject* obj) {
  const WlObjType* type = WlFindObjType(obj->kind);
  if (type == nullptr) return WLP_FAIL(WL_ERR_OBJKEYWORD, "WlGetObjOpts");
  // The called function builds a scan of its own but shares the callback and the lookahead
  // character, so both scans stand at the same place in the text.
  s.token = type->parse(obj, s.next, s.look, s.a, s.b);
  // Only the token comes back. Its option flag and variant stay behind in the other scan, so they
  // are cleared here and not left over from an earlier token.
  s.option = 0;
  s.variant = 0;
  return s.token;
}

// Works without a list, so nothing here resolves or checks mirror references: a "-mirrorno" read
// this way keeps the index -1.
int WlGetObjOpts(WlObject* obj, PsNextCharFn next, void* a, void* b) {
  int look = ' ';
  WlScan s = WlpScan(next, &look, a, b);
  const int t = WlpKindOptions(s, obj);
  if (t < 0) return -1;
  if (t == PS_TOK_END || t == PS_TOK_NUMBER) return 0;
  return WLP_FAIL(WL_ERR_TRAILING, "WlGetObjOpts");
}
