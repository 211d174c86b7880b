// Writers of the object kinds: the options of an object's block in the
// fixed order of each kind.
#include "ivec.h"
#include "str.h"
#include "wllist.h"
#include "wllistint.h"
#include "wlstruct.h"
#include "wltokens.h"

namespace {

// How an option of a kind is written.
enum class Put {
  // A value of 0 means not given and writes nothing; WlTriNegative picks variant 1 and any other
  // value variant 0. Which of the two spellings carries the "no" is up to the keyword table: a
  // qrcs of 1 comes out as "-qrcs", a mreq of 2 as "-no_mreq".
  Switch,    // tri-state: the spelling of its variant
  Negative,  // the variant-1 spelling when the value is 1
  Positive,  // keyword and number when above 0
  NonZero,   // keyword and number when not 0
  Bare,      // keyword and the text as stored
  Quoted,    // keyword and the text through the quoting rule
  List,      // keyword line, then the items one level deeper
  Braced,    // keyword " {", the items one level deeper, "}"
  Report,    // keyword and the level word
  Special,   // a function of its own
};

// One option of a kind. The value of put decides which one of the four pointers PutRow follows;
// the helpers below leave the other three null, so the helper must match the Put it is given.
// Pointers to members keep the tables constant and free of any particular object.
template <class Body>
struct Row {
  // Special rows do not hand this to their function, which names its own keywords; there it only
  // labels the row.
  int token;
  Put put;
  int32_t Body::*number;
  char* Body::*text;
  IVec Body::*list;
  int (*special)(const WlObject& obj, const Body& body, const WlWriter& w);
  bool inlineForm;  // written at depth 0 too
};

template <class Body>
constexpr Row<Body> Num(int token, Put put, int32_t Body::*number, bool inlineForm = true) {
  return {token, put, number, nullptr, nullptr, nullptr, inlineForm};
}
template <class Body>
constexpr Row<Body> Txt(int token, Put put, char* Body::*text, bool inlineForm = true) {
  return {token, put, nullptr, text, nullptr, nullptr, inlineForm};
}
template <class Body>
constexpr Row<Body> Lst(int token, Put put, IVec Body::*list, bool inlineForm = true) {
  return {token, put, nullptr, nullptr, list, nullptr, inlineForm};
}
// Unlike the other helpers, this one defaults to the block form alone. A function that must also
// run at depth 0 has to be entered with true, as EnhIncr, Size, Retry and DbLists are.
template <class Body>
constexpr Row<Body> Fn(int token, int (*special)(const WlObject&, const Body&, const WlWriter&),
                       bool inlineForm = false) {
  return {token, Put::Special, nullptr, nullptr, nullptr, special, inlineForm};
}

// A level outside the three named ones still gets a word: a report of 7 is written as "warning".
// Level 0 never gets here, because PutRow drops it first.
const char* LevelWord(int32_t level) {
  switch (level) {
    case WL_REPORT_MINOR:
      return "minor";
    case WL_REPORT_MAJOR:
      return "major";
    case WL_REPORT_CRITICAL:
      return "critical";
    default:
      return "warning";
  }
}

// The value after a keyword: a blank in the block form, nothing inline.
const char* Gap(const WlWriter& w) { return w.depth > 0 ? " " : ""; }

// Writes one option, or nothing when its value is unset. A negative result means the output
// refused a text; 0 covers both "written" and "nothing to write", so callers can't tell these
// apart.
template <class Body>
int PutRow(const Row<Body>& r, const WlObject& obj, const Body& b, const WlWriter& w) {
  if (w.depth <= 0 && !r.inlineForm) return 0;
  switch (r.put) {
    case Put::Switch:
      return b.*r.number == 0 ? 0 : w.Line(r.token, b.*r.number == WlTriNegative ? 1 : 0);
    case Put::Negative:
      return b.*r.number != WlTriNegative ? 0 : w.Line(r.token, 1);
    case Put::Positive:
    case Put::NonZero: {
      const int32_t n = b.*r.number;
      // A value of -1 is dropped for Positive but written for NonZero, which is how a negative
      // onBusy survives.
      if (n == 0 || (r.put == Put::Positive && n < 0)) return 0;
      return w.Line(r.token, 0, {Gap(w), WlDecimal(n).c_str()});
    }
    case Put::Bare:
    case Put::Quoted: {
      const char* t = b.*r.text;
      if (t == nullptr) return 0;
      // The inline form takes the stored text unchanged: no quotes and no blank after the keyword.
      if (w.depth <= 0) return w.Line(r.token, 0, {t});
      const WlPlace place = r.put == Put::Quoted ? WlPlace::Quoted : WlPlace::Word;
      return w.Line(r.token, 0, {" ", WlWord(t, w.table, place).c_str()});
    }
    case Put::List:
    case Put::Braced: {
      const IVec& list = b.*r.list;
      // Line writes nothing and returns 0 when the table lacks the keyword, so without this lookup
      // the items would follow with no keyword in front of them.
      if (list.count == 0 || PsFindTokenStr(r.token, w.table, 0) == nullptr) return 0;
      const bool braced = r.put == Put::Braced;
      // Braced lists are token lists, so includes are turned off for them: an item "< list" is
      // then quoted as one text instead of being written as an include. Items go one level deeper
      // than the keyword in the block form and stay at depth 0 inline.
      if (w.Line(r.token, 0, {braced ? " {" : ""}) < 0 ||
          WlPutItems(&list, w.out, w.depth > 0 ? w.depth + 1 : 0, !braced) < 0)
        return -1;
      return braced ? w.Plain({"}"}) : 0;
    }
    case Put::Report:
      if (b.*r.number == 0) return 0;
      // The inline form writes a number one below the stored value, since a stored 0 is taken by
      // "not given": a report of 3 is written as 2.
      if (w.depth <= 0) return w.Line(r.token, 0, {WlDecimal(b.*r.number - 1).c_str()});
      return w.Line(r.token, 0, {" ", LevelWord(b.*r.number)});
    case Put::Special:
      return r.special(obj, b, w);
  }
  return 0;
}

// The order of the rows is the order of the output, so moving a row changes the written text. The
// first refusal ends the walk, and the options already handed out stay written.
template <class Body, size_t N>
int PutRows(const Row<Body> (&rows)[N], const WlObject& obj, const Body& b, const WlWriter& w) {
  for (const Row<Body>& r : rows)
    if (PutRow(r, obj, b, w) < 0) return -1;
  return 0;
}

// Device references in vector order (block form only).
template <class Body>
int References(const WlObject& obj, const Body&, const WlWriter& w) {
  // A reference of any other type leaves rc at 0 and is passed over. One call writes both
  // keywords, so the two kinds stay mixed as they stand in the vector: mirror 2 and then device
  // "dev" give "-mirrorno 2" and "-mirrordev "dev"".
  for (int i = 0; i < obj.deviceRefs.count; ++i) {
    const auto* ref = static_cast<const WlDeviceRef*>(IVecAt(&obj.deviceRefs, i));
    int rc = 0;
    if (ref->type == WL_REF_MIRROR)
      rc = w.Line(WL_TOK_MIRRORNO, 0, {" ", WlDecimal(ref->mirrorNumber).c_str()});
    else if (ref->type == WL_REF_DEVICE)
      rc = w.Line(WL_TOK_MIRRORDEV, 0, {" ", WlWord(ref->name, nullptr, WlPlace::Quoted).c_str()});
    if (rc < 0) return -1;
  }
  return 0;
}

// Passes the whole block on to its own writer, which needs the depth to indent the heading, the
// braces and the lines between them.
template <class Body>
int BackupType(const WlObject&, const Body& b, const WlWriter& w) {
  return WlPutBackupTypeOpt(&b.bto, w.out, w.table, 0, w.depth);
}

// Filesystem family ----------------------------------------------------------

using Fs = WlFilesystemBody;

int EnhIncr(const WlObject&, const Fs& b, const WlWriter& w) {
  if (b.enhIncr == 0) return 0;
  // Here 0 is a real number and a negative value means none: 0 gives "-no_enh_incr 0" for
  // WlTriNegative, while -1 gives the keyword alone.
  const std::string n = b.enhIncrNumber >= 0 ? Gap(w) + WlDecimal(b.enhIncrNumber) : "";
  return w.Line(WL_TOK_ENH_INCR, b.enhIncr == WlTriNegative ? 1 : 0, {n.c_str()});
}

int Size(const WlObject&, const Fs& b, const WlWriter& w) {
  // One bound is enough to write both, because the values are told apart by position: a minimum of
  // 0 with a maximum of 500 is written as "0 500".
  if (b.sizeMin == 0 && b.sizeMax == 0) return 0;
  return w.Line(WL_TOK_SIZE, 0,
                {Gap(w), WlDecimal(b.sizeMin).c_str(), " ", WlDecimal(b.sizeMax).c_str()});
}

int Retry(const WlObject&, const Fs& b, const WlWriter& w) {
  // The first number carries the option; without it the other two are dropped even when set.
  if (b.retry[0] <= 0) return 0;
  std::string more;
  // Both later numbers are written as soon as either is set, so that the third keeps its place:
  // {3, 0, 1} gives "3 0 1" and {3, 0, 0} gives just "3".
  if (b.retry[1] != 0 || b.retry[2] != 0)
    more = " " + WlDecimal(b.retry[1]) + " " + WlDecimal(b.retry[2]);
  return w.Line(WL_TOK_RETRY, 0, {Gap(w), WlDecimal(b.retry[0]).c_str(), more.c_str()});
}

int Vss(const WlObject&, const Fs& b, const WlWriter& w) {
  if (b.vss != WL_VSS_NO_FALLBACK && b.vss != WL_VSS_FALLBACK) return 0;
  // The gap before the word is the line's own indent, not a blank: one tab at depth 1, two at
  // depth 2.
  const std::string indent = w.Indent();
  return w.Line(WL_TOK_VSS, 0,
                {indent.c_str(), b.vss == WL_VSS_FALLBACK ? "fallback" : "no_fallback"});
}

// Listed in output order. The source lists come first and the device references and backup type
// last; "-public", "-vss" and those last two have no inline form.
constexpr Row<Fs> kFilesystem[] = {
    Lst(WL_TOK_TREES, Put::List, &Fs::trees),
    Lst(WL_TOK_EXCLUDE, Put::List, &Fs::exclude),
    Lst(WL_TOK_ONLY, Put::List, &Fs::only),
    Lst(WL_TOK_SKIP, Put::List, &Fs::skip),
    Txt(WL_TOK_ONLY_USR, Put::Bare, &Fs::onlyUser),
    Txt(WL_TOK_ONLY_GRP, Put::Bare, &Fs::onlyGroup),
    Txt(WL_TOK_SKIP_USR, Put::Bare, &Fs::skipUser),
    Txt(WL_TOK_SKIP_GRP, Put::Bare, &Fs::skipGroup),
    Num(WL_TOK_LOCK, Put::Switch, &Fs::lock),
    Num(WL_TOK_HLINK, Put::Switch, &Fs::hlink),
    Num(WL_TOK_TOUCH, Put::Switch, &Fs::touch),
    Fn<Fs>(WL_TOK_ENH_INCR, EnhIncr, true),
    Num(WL_TOK_ENCODE, Put::Switch, &Fs::encode),
    Num(WL_TOK_RETRY_OPEN, Put::Positive, &Fs::retryOpen),
    Num(WL_TOK_EXPAND_SPARSE, Put::Switch, &Fs::expandSparse),
    Num(WL_TOK_NWUNCOMPRESS, Put::Switch, &Fs::nwuncompress),
    Num(WL_TOK_COMPRESS, Put::Switch, &Fs::compress),
    Num(WL_TOK_PREVIEW, Put::Switch, &Fs::preview),
    Num(WL_TOK_PUBLIC, Put::Switch, &Fs::access, false),
    Num(WL_TOK_PROFILE, Put::Switch, &Fs::profile),
    Num(WL_TOK_REPORT, Put::Report, &Fs::report),
    Txt(WL_TOK_READ, Put::Quoted, &Fs::read),
    Txt(WL_TOK_PRE_EXEC, Put::Quoted, &Fs::preExec),
    Txt(WL_TOK_POST_EXEC, Put::Quoted, &Fs::postExec),
    Fn<Fs>(WL_TOK_SIZE, Size, true),
    Fn<Fs>(WL_TOK_RETRY, Retry, true),
    Num(WL_TOK_ON_BUSY, Put::NonZero, &Fs::onBusy),
    Num(WL_TOK_NTHLINK, Put::Switch, &Fs::nthlink),
    Num(WL_TOK_ARCHATTR, Put::Switch, &Fs::archattr),
    Num(WL_TOK_STOREDRIM, Put::Switch, &Fs::storedrim),
    Fn<Fs>(WL_TOK_VSS, Vss),
    Num(WL_TOK_SHARE_INFO, Put::Switch, &Fs::shareInfo),
    Fn<Fs>(WL_TOK_MIRRORNO, References<Fs>),
    Fn<Fs>(WL_TOK_BACKUP_TYPE, BackupType<Fs>),
};

// Rawdisk, internal database, client -----------------------------------------

using Raw = WlRawdiskBody;

// Keeps the shared options in the same relative order as kFilesystem, with sections in place of
// the trees.
constexpr Row<Raw> kRawdisk[] = {
    Lst(WL_TOK_SECTION, Put::List, &Raw::sections),
    Num(WL_TOK_ENCODE, Put::Switch, &Raw::encode),
    Num(WL_TOK_COMPRESS, Put::Switch, &Raw::compress),
    Num(WL_TOK_PREVIEW, Put::Switch, &Raw::preview),
    Num(WL_TOK_PUBLIC, Put::Switch, &Raw::access, false),
    Num(WL_TOK_PROFILE, Put::Switch, &Raw::profile),
    Num(WL_TOK_REPORT, Put::Report, &Raw::report),
    Txt(WL_TOK_READ, Put::Quoted, &Raw::read),
    Txt(WL_TOK_PRE_EXEC, Put::Quoted, &Raw::preExec),
    Txt(WL_TOK_POST_EXEC, Put::Quoted, &Raw::postExec),
    Fn<Raw>(WL_TOK_MIRRORNO, References<Raw>),
    Fn<Raw>(WL_TOK_BACKUP_TYPE, BackupType<Raw>),
};

using Db = WlDbBody;

// The trees and excludes only in the inline form.
int DbLists(const WlObject&, const Db& b, const WlWriter& w) {
  // In the block form the trees are left out on purpose: a database with path "/p" and an extra
  // tree "/more" shows just the path in its heading.
  if (w.depth > 0) return 0;
  for (int token : {WL_TOK_TREES, WL_TOK_EXCLUDE}) {
    const IVec& list = token == WL_TOK_TREES ? b.trees : b.exclude;
    // An empty list leaves out its keyword as well. The keyword has to go out before the items,
    // and a refusal of either ends the writing.
    if (list.count > 0 && (w.Line(token, 0) < 0 || WlPutList(&list, w.out, 0) < 0)) return -1;
  }
  return 0;
}

// The first row stands for both trees and excludes. The check option is Negative, so a dbCheck of
// 2 writes nothing and a dbCheck of 1 writes "-no_dbcheck" where the table spells it.
constexpr Row<Db> kDb[] = {
    Fn<Db>(WL_TOK_TREES, DbLists, true),
    Num(WL_TOK_ENCODE, Put::Switch, &Db::encode),
    Num(WL_TOK_COMPRESS, Put::Switch, &Db::compress),
    Num(WL_TOK_PREVIEW, Put::Switch, &Db::preview),
    Num(WL_TOK_PROFILE, Put::Switch, &Db::profile),
    Num(WL_TOK_REPORT, Put::Report, &Db::report),
    Txt(WL_TOK_PRE_EXEC, Put::Quoted, &Db::preExec),
    Txt(WL_TOK_POST_EXEC, Put::Quoted, &Db::postExec),
    Num(WL_TOK_DBCHECK, Put::Negative, &Db::dbCheck),
    Fn<Db>(WL_TOK_MIRRORNO, References<Db>),
};

using Client = WlClientBody;

// "-backupId" is written without an indent.
int BackupId(const WlObject&, const Client& b, const WlWriter& w) {
  // Line would add the indent, so the keyword is looked up and put out by hand; that also means
  // checking here for a table that does not spell it.
  const char* keyword = PsFindTokenStr(WL_TOK_BACKUP_ID, w.table, 0);
  if (b.backupId == nullptr || keyword == nullptr) return 0;
  return WlPutAll(w.out,
                  {keyword, " ", WlWord(b.backupId, nullptr, WlPlace::Quoted).c_str(), "\n"});
}

int Meta(const WlObject&, const Client& b, const WlWriter& w) {
  // WlPutMeta returns 1 when it wrote a line; that is folded to 0 so that the row reports just
  // success or refusal.
  return WlPutMeta(b.metaName, b.metaNumber1, b.metaNumber2, w.out, w.table, w.depth) < 0 ? -1 : 0;
}

// The command, its arguments and its streams are block form only, while the switches from qrcs on,
// except "-public", also work inline.
constexpr Row<Client> kClient[] = {
    Txt(WL_TOK_EXEC, Put::Bare, &Client::exec, false),
    Lst(WL_TOK_ARGS, Put::Braced, &Client::args, false),
    Lst(WL_TOK_INPUT, Put::Braced, &Client::input, false),
    Txt(WL_TOK_STDIN, Put::Quoted, &Client::stdinName, false),
    Txt(WL_TOK_STDOUT, Put::Quoted, &Client::stdoutName, false),
    Txt(WL_TOK_STDERR, Put::Quoted, &Client::stderrName, false),
    Num(WL_TOK_QRCS, Put::Switch, &Client::qrcs),
    Num(WL_TOK_WAIT, Put::Switch, &Client::wait),
    Num(WL_TOK_NO_MREQ, Put::Switch, &Client::mreq),
    Num(WL_TOK_ENCODE, Put::Switch, &Client::encode),
    Num(WL_TOK_COMPRESS, Put::Switch, &Client::compress),
    Num(WL_TOK_PREVIEW, Put::Switch, &Client::preview),
    Num(WL_TOK_PUBLIC, Put::Switch, &Client::access, false),
    Num(WL_TOK_PROFILE, Put::Switch, &Client::profile),
    Num(WL_TOK_REPORT, Put::Report, &Client::report),
    Fn<Client>(WL_TOK_BACKUP_ID, BackupId),
    Fn<Client>(WL_TOK_META, Meta),
    Lst(WL_TOK_TREES, Put::List, &Client::trees),
    Txt(WL_TOK_BAROPT, Put::Quoted, &Client::barOpt, false),
    Fn<Client>(WL_TOK_MIRRORNO, References<Client>),
};

}  // namespace

// Writes the options alone; heading and braces are left to the caller. The kind is not checked, so
// the caller must pass an object that uses body.fs, which NETWARE objects do too.
int WlPutFilesystem(const WlObject* obj, WlOutputFn out, int depth, const PsToken* table) {
  return PutRows(kFilesystem, *obj, obj->body.fs, WlWriter{out, depth, table});
}

int WlPutRawdisk(const WlObject* obj, WlOutputFn out, int depth, const PsToken* table) {
  return PutRows(kRawdisk, *obj, obj->body.raw, WlWriter{out, depth, table});
}

int WlPutDb(const WlObject* obj, WlOutputFn out, int depth, const PsToken* table) {
  return PutRows(kDb, *obj, obj->body.db, WlWriter{out, depth, table});
}

// Expects an object that uses body.client. A depth of 0 or less selects the inline form, which
// skips the rows marked as block form only.
int WlPutClient(const WlObject* obj, WlOutputFn out, int depth, const PsToken* table) {
  return PutRows(kClient, *obj, obj->body.client, WlWriter{out, depth, table});
}
