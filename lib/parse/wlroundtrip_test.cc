// What the writer writes reads back: for a table of models covering every
// object kind and every option the writer writes, parsing the written text
// gives the same model, and writing that model gives the same text.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <initializer_list>
#include <string>

#include "erh.h"
#include "globopt.h"
#include "str.h"
#include "wllist.h"
#include "wlparse.h"
#include "wlparse_testutil.h"
#include "wlstruct.h"
#include "wltokens.h"

namespace {

// Every field of the model as text, so that two models compare as strings.
class Dump {
 public:
  // Builds the whole text at once, in a fixed order of fields. A field added to the model has to
  // be added here as well, or its loss in writing or reading would not show in the comparison.
  explicit Dump(const WlDatalist& l) {
    Text("group", l.group);
    Text("name", l.name);
    Text("description", l.description);
    Text("owner", l.ownerUser);
    Text("ownerGroup", l.ownerGroup);
    Text("ownerHost", l.ownerHost);
    Text("pre", l.preExec);
    Text("preHost", l.preExecHost);
    Text("bc", l.backupCommand);
    Text("bcHost", l.backupCommandHost);
    Text("post", l.postExec);
    Text("postHost", l.postExecHost);
    Text("dynMin", l.dynamicMin);
    Text("dynMax", l.dynamicMax);
    Num("forceLocal", l.forceLocal);
    Num("reconnect", l.reconnect);
    Num("clus", l.clusRestart);
    Text("notification", l.notification);
    // Both conditions use the same labels, so their order is what tells them apart: the one on the
    // id comes first, the one on the time second.
    for (const WlAbort* a : {&l.abortOnId, &l.abortTime}) {
      Num("abortGiven", a->given);
      Text("abortValue", a->value);
      Num("abortOp", a->op);
    }
    Bto(l.bto);
    for (const IVec* v : {&l.defaults, &l.objects}) {
      // The heading is chosen by the address of the vector. An object that is read back into the
      // wrong one of the two lists therefore changes the dump.
      s_ += v == &l.defaults ? "\n[defaults]" : "\n[objects]";
      for (int i = 0; i < v->count; ++i) Object(*static_cast<const WlObject*>(IVecAt(v, i)));
    }
    s_ += "\n[mirrors]";
    for (int i = 0; i < l.mirrors.count; ++i) {
      const auto& m = *static_cast<const WlMirror*>(IVecAt(&l.mirrors, i));
      Num("number", m.number);
      Text("description", m.description);
      // The limits of a mirror exist as text and as numbers. Both are dumped, so a reader that
      // keeps the text but does not set the number is found.
      Text("minText", m.dynamicMinText);
      Text("maxText", m.dynamicMaxText);
      Num("min", m.dynamicMin);
      Num("max", m.dynamicMax);
    }
  }
  const std::string& str() const { return s_; }

 private:
  void Text(const char* k, const char* v) {
    // A null pointer gives none without quotes and a text gives its characters in quotes. Null, an
    // empty text and the text "none" thus stay three different dumps.
    s_ += std::string(k) + "=" + (v != nullptr ? "\"" + std::string(v) + "\"" : "none") + ";";
  }
  void Num(const char* k, long long v) { s_ += std::string(k) + "=" + std::to_string(v) + ";"; }
  void List(const char* k, const IVec& v) {
    s_ += std::string(k) + "=[";
    // The bar closes an item instead of separating two: {"a", "b"} gives [a|b|], no items give []
    // and a single empty item gives [|].
    for (int i = 0; i < v.count; ++i) s_ += std::string(IVecStr(&v, i)) + "|";
    s_ += "];";
  }
  void Bto(const WlBackupTypeOpt& o) {
    s_ += "\n  bto:";
    Num("type", o.backupType);
    Num("integ", o.integration);
    Num("mirrorType", o.mirrorType);
    Text("mirrors", o.mirrors);
    Text("app", o.applicationSystem);
    Text("bs", o.backupSystem);
    Text("quiesce", o.quiesceCommand);
    Text("restart", o.restartCommand);
    Num("flags", o.flags);
    Text("user", o.userName);
    Text("userGroup", o.userGroup);
    List("variables", o.variables);
    Text("meta", o.metaName);
    Num("meta1", o.metaNumber1);
    Num("meta2", o.metaNumber2);
    Num("ir", o.instantRecovery);
    Text("snapType", o.snapshotType);
    Text("snapPolicy", o.snapshotPolicy);
    Num("rotation", o.rotation);
    Num("waitClone", o.waitCloneCopy);
    Num("rmx", o.rmxConf);
    Text("replica", o.replicaConf);
    Text("failover", o.failoverOption);
    Text("rmxFailover", o.rmxFailoverOption);
  }
  void Object(const WlObject& o) {
    s_ += "\n obj:";
    Num("kind", o.kind);
    Text("name", o.name);
    Text("host", o.host);
    Text("path", o.path);
    // Only the body member that belongs to the kind is read. A kind with no branch here would add
    // nothing but the common fields, so a new kind needs a branch of its own.
    if (WlIsVolumeKind(o.kind)) {
      const WlFilesystemBody& b = o.body.fs;
      List("trees", b.trees);
      List("exclude", b.exclude);
      List("only", b.only);
      List("skip", b.skip);
      // These texts share one label, as the numbers below do, so a difference is located by its
      // position in the list. Keep the order when adding a field, and put the new one where it can
      // be counted.
      for (const char* t :
           {b.onlyUser, b.onlyGroup, b.skipUser, b.skipGroup, b.read, b.preExec, b.postExec})
        Text("t", t);
      for (int32_t n : {b.hlink,   b.lock,      b.touch,        b.enhIncr,      b.enhIncrNumber,
                        b.encode,  b.retryOpen, b.expandSparse, b.nwuncompress, b.compress,
                        b.preview, b.access,    b.report,       b.profile,      b.sizeMin,
                        b.sizeMax, b.retry[0],  b.retry[1],     b.retry[2],     b.onBusy,
                        b.nthlink, b.archattr,  b.storedrim,    b.vss,          b.shareInfo})
        Num("n", n);
      Bto(b.bto);
    } else if (o.kind == WL_KIND_RAWDISK) {
      const WlRawdiskBody& b = o.body.raw;
      List("sections", b.sections);
      for (int32_t n : {b.encode, b.compress, b.preview, b.access, b.report, b.profile})
        Num("n", n);
      for (const char* t : {b.read, b.preExec, b.postExec}) Text("t", t);
      Bto(b.bto);
    } else if (o.kind == WL_KIND_VORNDB) {
      const WlDbBody& b = o.body.db;
      List("trees", b.trees);
      List("exclude", b.exclude);
      for (int32_t n : {b.encode, b.compress, b.preview, b.report, b.profile, b.dbCheck})
        Num("n", n);
      for (const char* t : {b.preExec, b.postExec}) Text("t", t);
    } else if (o.kind == WL_KIND_CLIENT) {
      const WlClientBody& b = o.body.client;
      List("args", b.args);
      List("input", b.input);
      List("trees", b.trees);
      for (const char* t :
           {b.exec, b.stdinName, b.stdoutName, b.stderrName, b.metaName, b.backupId, b.barOpt})
        Text("t", t);
      for (int32_t n : {b.encode, b.compress, b.preview, b.access, b.report, b.profile, b.wait,
                        b.mreq, b.qrcs, b.metaNumber1, b.metaNumber2})
        Num("n", n);
    } else if (o.kind == WL_KIND_DEVICE) {
      const WlDeviceBody& d = o.body.device;
      for (int32_t n :
           {d.concurrency, d.append, d.crc, d.deviceSwitch, d.rescan, d.sync, d.buffers, d.segment})
        Num("n", n);
      for (const char* t : {d.pool, d.resourceType, d.xcopy, d.preferredHost}) Text("t", t);
      List("prealloc", d.prealloc);
    }
    // These follow for every kind, also for those whose body has no use for them, so an option
    // that lands on the wrong object is noticed.
    for (int32_t n : {o.bsm.log, o.bsm.fullAsRaw, o.bsm.protKind, o.bsm.protValue, o.bsm.catKind,
                      o.bsm.catValue})
      Num("bsm", n);
    Text("backupHost", o.backupHost);
    // References are dumped in their stored order, which makes that order part of what has to
    // survive the round trip.
    for (int i = 0; i < o.deviceRefs.count; ++i) {
      const auto& r = *static_cast<const WlDeviceRef*>(IVecAt(&o.deviceRefs, i));
      Num("refType", r.type);
      Text("refName", r.name);
      Num("refNumber", r.mirrorNumber);
      Num("refIndex", r.mirrorIndex);
    }
  }

  std::string s_;
};

// Builders of the models ------------------------------------------------------

char* S(const char* text) { return StrDup(text); }

void Strings(IVec* v, std::initializer_list<const char*> items) {
  for (const char* i : items) IVecAddStr(v, i);
}

WlObject Make(int32_t kind, const char* name, const char* host = nullptr,
              const char* path = nullptr) {
  // The object has no initial values of its own, so WlInitObject must run before any field is set.
  // A null argument leaves its field as that call left it.
  WlObject o;
  WlInitObject(kind, &o);
  // S makes a heap copy, since the model is released with WlFreeList at the end and a string
  // literal must not be freed.
  if (name != nullptr) o.name = S(name);
  if (host != nullptr) o.host = S(host);
  if (path != nullptr) o.path = S(path);
  return o;
}

// The object is taken by value and its bytes go into the vector. Its texts and inner vectors then
// belong to the list, so the caller must neither free the object nor add it a second time.
void Add(IVec* v, WlObject o) { IVecAdd(v, &o, sizeof o); }

void Ref(WlObject* o, int32_t type, const char* name, int32_t number, int32_t index) {
  // Clearing the record first leaves no undefined bytes in it. The name is copied into the
  // record's own buffer, so there is no separate text to free.
  WlDeviceRef r{};
  r.type = type;
  StrCopyBuf(r.name, name);
  r.mirrorNumber = number;
  r.mirrorIndex = index;
  IVecAdd(&o->deviceRefs, &r, sizeof r);
}

// A DEVICE member of the MIRROR block at index, of that block's number.
void AddInMirror(WlDatalist* l, WlObject device, int32_t number, int32_t index) {
  // The reference has to be added before the object is. Add stores a copy of the object, and a
  // reference put into the local one afterwards would not be counted in the copy.
  Ref(&device, WL_REF_MIRROR, "", number, index);
  Add(&l->objects, device);
}

void Mirror(WlDatalist* l, int32_t number, const char* description, int32_t low, int32_t high) {
  WlMirror m;
  WlInitMirror(&m);
  m.number = number;
  if (description != nullptr) m.description = S(description);
  // The description and the limits are both optional: a null description or a high of 0 leaves the
  // fields as WlInitMirror set them.
  if (high > 0) {
    // The temporary string lives until the end of the statement, long enough for S to copy its
    // characters.
    m.dynamicMinText = S(std::to_string(low).c_str());
    m.dynamicMaxText = S(std::to_string(high).c_str());
    m.dynamicMin = low;
    m.dynamicMax = high;
  }
  IVecAdd(&l->mirrors, &m, sizeof m);
}

int32_t LocalTime(int year, int month, int day, int hour) {
  struct tm tm {};
  // struct tm counts years from 1900 and months from 0, so January 2027 is stored as 127 and 0.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  // With minutes and seconds that are not zero, a date that is written or read without them does
  // not compare equal.
  tm.tm_min = 30;
  tm.tm_sec = 15;
  // A negative value lets mktime work out whether daylight saving time applies on that day. The
  // result depends on the time zone of the process.
  tm.tm_isdst = -1;
  return static_cast<int32_t>(mktime(&tm));
}

void SetHeader(WlDatalist* l) {
  l->group = S("grp");
  // The quotes inside this text and the apostrophe in postExec below make the writer choose a form
  // of quoting that the scanner can undo.
  l->description = S("say \"hi\"");
  l->ownerUser = S("root");
  l->ownerGroup = S("sys");
  l->ownerHost = S("owner.invalid");
  l->preExec = S("pre cmd");
  l->preExecHost = S("hp");
  l->backupCommand = S("bc");
  l->backupCommandHost = S("hb");
  l->postExec = S("it's");
  l->postExecHost = S("ho");
  l->dynamicMin = S("2");
  l->dynamicMax = S("9");
  l->forceLocal = 1;
  l->reconnect = 2;
  l->clusRestart = WL_CLUS_FAILED;
  l->notification = S("n t");
  // The three values are the given mark, the text and the operator. The text is a heap copy,
  // because the list owns it.
  l->abortOnId = {1, S("17"), WL_OP_EQUAL};
  l->abortTime = {1, S("600"), WL_OP_GREATER_EQUAL};
}

// A FILESYSTEM-family object with every option, positive spellings.
WlObject Volume(int32_t kind, const char* name, const char* path) {
  WlObject o = Make(kind, name, "fs.invalid", path);
  WlFilesystemBody& b = o.body.fs;
  // "/b c" holds a blank and cannot stand as a bare word. "< tree list" has the form in which
  // WlpList stores an include, so it has to come back as an include and not as a quoted item.
  Strings(&b.trees, {"/a", "/b c", "< tree list"});
  Strings(&b.exclude, {"/a/tmp"});
  Strings(&b.only, {"*.c"});
  Strings(&b.skip, {"*.o", "< skips"});
  b.onlyUser = S("ou");
  b.onlyGroup = S("og");
  b.skipUser = S("su");
  b.skipGroup = S("sg");
  for (int32_t* t : {&b.hlink, &b.lock, &b.touch, &b.enhIncr, &b.encode, &b.expandSparse,
                     &b.nwuncompress, &b.compress, &b.preview, &b.access, &b.profile, &b.nthlink,
                     &b.archattr, &b.storedrim, &b.shareInfo})
    *t = WlTriPositive;
  b.enhIncrNumber = 4;
  b.retryOpen = 5;
  b.report = WL_REPORT_CRITICAL;
  b.read = S("rd");
  b.preExec = S("pre x");
  b.postExec = S("say \"post\"");
  b.sizeMin = 10;
  b.sizeMax = 20;
  b.retry[0] = 3;
  b.retry[1] = 60;
  b.retry[2] = 1;
  b.onBusy = 7;
  b.vss = WL_VSS_FALLBACK;
  // Protection stores seconds and not the count that was read, so the model must hold the product:
  // 30 days are 30 * 86400 = 2592000. UNTIL holds the time itself, which has to be positive and
  // fit in 32 bits.
  o.bsm = {WL_LOG_FILE,  WlTriPositive,       WL_PROT_UNTIL, LocalTime(2027, 1, 15, 12),
           WL_PROT_DAYS, 30 * WlSecondsPerDay};
  return o;
}

// The same with the negative spellings and the other values.
WlObject VolumeAlt(int32_t kind, const char* name, const char* path) {
  WlObject o = Make(kind, name, "fs.invalid", path);
  WlFilesystemBody& b = o.body.fs;
  for (int32_t* t : {&b.hlink, &b.lock, &b.touch, &b.enhIncr, &b.encode, &b.expandSparse,
                     &b.nwuncompress, &b.compress, &b.preview, &b.access, &b.profile, &b.nthlink,
                     &b.archattr, &b.storedrim, &b.shareInfo})
    *t = WlTriNegative;
  b.report = WL_REPORT_WARNING;
  b.sizeMin = 0;
  // An upper limit with a lower one of 0 is the edge case of the size range; Volume has the
  // ordinary 10 to 20.
  b.sizeMax = 8;
  // Only the first retry number is set here, while Volume sets all three, so the short form of the
  // option is covered too.
  b.retry[0] = 2;
  b.vss = WL_VSS_NO_FALLBACK;
  // Three weeks are 3 * 604800 = 1814400 seconds. NONE goes with the value 0 because Protection
  // does not write a value for it.
  o.bsm = {WL_LOG_NONE, WlTriNegative, WL_PROT_WEEKS, 3 * WlSecondsPerWeek, WL_PROT_NONE, 0};
  return o;
}

WlObject Rawdisk(const char* name) {
  WlObject o = Make(WL_KIND_RAWDISK, name, "raw.invalid");
  WlRawdiskBody& b = o.body.raw;
  Strings(&b.sections, {"/dev/sda", "< sections"});
  // The plain numbers are tri-states: 2 is the positive spelling and 1 the negative one.
  b.encode = 2;
  b.compress = 1;
  b.preview = 2;
  b.access = 1;
  b.profile = 1;
  b.report = WL_REPORT_MINOR;
  b.read = S("r");
  b.preExec = S("p");
  b.postExec = S("q");
  // The 0 in second place means that the full-as-raw option is not given, which is neither of its
  // two spellings. PERMANENT carries no value, so that is 0 as well.
  o.bsm = {WL_LOG_DIRS, 0, WL_PROT_PERMANENT, 0, WL_PROT_WEEKS, WlSecondsPerWeek};
  return o;
}

WlObject Database(const char* name) {
  WlObject o = Make(WL_KIND_VORNDB, name, "db.invalid", "/db");
  WlDbBody& b = o.body.db;
  b.encode = 1;
  b.compress = 2;
  b.preview = 1;
  b.profile = 2;
  b.report = WL_REPORT_MAJOR;
  b.preExec = S("dp");
  b.postExec = S("dq");
  b.dbCheck = WlTriNegative;
  o.bsm.log = WL_LOG_ALL;
  return o;
}

WlObject Device(const char* name, bool all) {
  WlObject o = Make(WL_KIND_DEVICE, name);
  WlDeviceBody& d = o.body.device;
  // Without all, a single option is set and the rest stays as initialised. This checks that
  // options which were not given do not appear after reading.
  if (!all) {
    d.crc = WlTriNegative;
    return o;
  }
  // The fixture sets the limit for this value to 32, so 3 is accepted whatever GlobalOptions held
  // before the test.
  d.concurrency = 3;
  d.append = WlTriNegative;
  d.crc = WlTriPositive;
  d.rescan = WlTriNegative;
  d.sync = WlTriPositive;
  d.pool = S("Default DLT");
  d.buffers = 8;
  d.segment = 2000;
  d.resourceType = S("tape");
  d.xcopy = S("xc");
  Strings(&d.prealloc, {"M1", "M 2", "< media"});
  d.preferredHost = S("ph");
  return o;
}

WlObject Client(const char* name, bool alt) {
  WlObject o = Make(WL_KIND_CLIENT, name, "app.invalid");
  WlClientBody& b = o.body.client;
  b.exec = S("prog");
  // The alternative arguments look like an option, hold a blank or are a brace, so they must not
  // be taken for syntax. A braced list cannot be an operand of the conditional operator, which is
  // why both sides name their type.
  Strings(&b.args, alt ? std::initializer_list<const char*>{"-x", "a b", "{"}
                       : std::initializer_list<const char*>{"one"});
  Strings(&b.input, {"in1", "in 2"});
  b.stdinName = S("si");
  b.stdoutName = S("so");
  b.stderrName = S("se");
  const int32_t tri = alt ? WlTriNegative : WlTriPositive;
  // No "-preview": the BARLIST table, which spells the client's options,
  // does not spell it.
  for (int32_t* t : {&b.encode, &b.compress, &b.access, &b.profile, &b.wait, &b.mreq}) *t = tri;
  b.qrcs = 1;
  b.report = alt ? WL_REPORT_MINOR : WL_REPORT_CRITICAL;
  b.metaName = S("meta");
  b.metaNumber1 = 5;
  // Covers a negative second number in one client and 0 in the other.
  b.metaNumber2 = alt ? -2 : 0;
  b.backupId = S("id1");
  b.barOpt = S("opt val");
  Strings(&b.trees, {"/t1", "< trees"});
  o.bsm = {WL_LOG_ALL, 0, WL_PROT_DAYS, 2 * WlSecondsPerDay, WL_PROT_PERMANENT, 0};
  return o;
}

void SplitMirror(WlBackupTypeOpt* o, bool listLevel) {
  o->backupType = WL_TYPE_SPLITMIRROR;
  o->integration = WL_INTEG_SYMMETRIX;
  o->mirrorType = listLevel ? WL_MIRROR_REMOTE : WL_MIRROR_COMBINED;
  o->mirrors = S("m1 m2");
  o->applicationSystem = S("as");
  o->backupSystem = S("bs");
  o->quiesceCommand = S("quiesce it");
  o->restartCommand = S("restart");
  o->flags = 0xFF | WL_BT_INSTANT_RESTORE | WL_BT_KEEP_VERSION | WL_BT_SET_RAWDISK_ACL;
  // The number of items is odd on purpose of the pairs: "k1" has the value "v 1" and "k2" stands
  // last without one.
  Strings(&o->variables, {"k1", "v 1", "k2"});
  if (!listLevel) {
    o->metaName = S("om");
    o->metaNumber1 = 1;
    o->metaNumber2 = 2;
  }
}

void Ndmp(WlBackupTypeOpt* o, const char* user, const char* group,
          std::initializer_list<const char*> variables = {}) {
  o->backupType = WL_TYPE_NDMP;
  o->userName = S(user);
  o->userGroup = S(group);
  // With the default argument nothing is added, which gives the form without variables.
  Strings(&o->variables, variables);
}

void SnapShot(WlBackupTypeOpt* o, int32_t integration) {
  o->backupType = WL_TYPE_SNAPSHOT;
  o->integration = integration;
  o->mirrorType = WL_MIRROR_LOCAL;
  o->applicationSystem = S("as");
  o->backupSystem = S("bs");
  o->quiesceCommand = S("q");
  o->restartCommand = S("r");
  o->snapshotType = S("st");
  o->snapshotPolicy = S("sp");
  o->instantRecovery = 6;
  o->rotation = 4;
  // The 0 is a value set explicitly. For WL_INTEG_KELMOR_KQ the field keeps what the
  // initialisation gave it.
  if (integration != WL_INTEG_KELMOR_KQ) o->waitCloneCopy = 0;
  o->rmxConf = integration == WL_INTEG_KELMOR_KQ ? WL_RMX_SOURCE : WL_RMX_DESTINATION;
  o->replicaConf = S("rc");
  o->failoverOption = S("fo");
  o->rmxFailoverOption = S("rfo");
  o->flags = 0x3F0000 | 0xFF | WL_BT_USE_EXISTING_SNAPSHOT | WL_BT_LEAVE_VERSION |
             WL_BT_USE_LUN_SECURITY | WL_BT_IR_ENABLED | WL_BT_SET_RAWDISK_ACL |
             WL_BT_INSTANT_RECOVERY;
}

void ExtendedCopy(WlBackupTypeOpt* o) {
  o->backupType = WL_TYPE_EXTENDEDCOPY;
  o->integration = 1;
  o->mirrorType = WL_MIRROR_REMOTE;
  o->mirrors = S("mm");
  o->applicationSystem = S("as");
  o->backupSystem = S("bs");
  o->quiesceCommand = S("q");
  o->restartCommand = S("r");
  o->flags = 0xFF | WL_BT_INSTANT_RESTORE | WL_BT_KEEP_VERSION | WL_BT_SET_RAWDISK_ACL |
             WL_BT_USE_EXISTING_SNAPSHOT | WL_BT_LEAVE_VERSION | WL_BT_USE_LUN_SECURITY |
             WL_BT_INSTANT_RECOVERY;
  o->instantRecovery = 9;
}

// One row of the table. The flag selects both the keyword table of the writer and the parser that
// reads the text, which have to match. The builder gets a list that is already initialised and
// carries the row's text as its name.
struct Model {
  const char* what;
  bool barlist;
  std::function<void(WlDatalist*)> build;
};

const Model kModels[] = {
    {"header", false, [](WlDatalist* l) { SetHeader(l); }},
    {"header, other values", false,
     [](WlDatalist* l) {
       SetHeader(l);
       // WlSetText replaces a text that SetHeader has set; a plain assignment would lose the old
       // copy. The null in the next line takes the host away, so the pre-exec command is also
       // written without one.
       WlSetText(&l->postExec, "post");
       WlSetText(&l->preExecHost, nullptr);
       l->clusRestart = WL_CLUS_ALL;
       l->abortOnId.op = WL_OP_LESS_EQUAL;
       l->abortTime.op = WL_OP_LESS_EQUAL;
     }},
    {"filesystem family", false,
     [](WlDatalist* l) {
       // This is the operator that the two header rows leave out; they use equal, greater-or-equal
       // and less-or-equal.
       l->abortOnId = {1, S("4"), WL_OP_NOT_EQUAL};
       Add(&l->objects, Volume(WL_KIND_FILESYSTEM, "fs", "/home"));
       Add(&l->objects, VolumeAlt(WL_KIND_WINFS, "win", "C:/data"));
       Add(&l->objects, VolumeAlt(WL_KIND_VBFS, "vb", "/v"));
       // A HOST object is built without a path, so the writer has to manage with the name and the
       // host.
       Add(&l->objects, Volume(WL_KIND_HOST, "host", nullptr));
       Add(&l->objects, VolumeAlt(WL_KIND_NETWARE, "nw", "/SYS"));
     }},
    {"rawdisk, database, devices", false,
     [](WlDatalist* l) {
       Add(&l->objects, Rawdisk("raw"));
       Add(&l->objects, Database("db"));
       Add(&l->objects, Device("dev", true));
       Add(&l->objects, Device("dev2", false));
     }},
    {"split mirror", false,
     [](WlDatalist* l) {
       SplitMirror(&l->bto, true);
       WlObject fs = Make(WL_KIND_FILESYSTEM, "f", "h.invalid", "/f");
       SplitMirror(&fs.body.fs.bto, false);
       Add(&l->objects, fs);
       WlObject raw = Make(WL_KIND_RAWDISK, "r", "h.invalid");
       // Only the type and the integration are set, so this object covers the short form beside
       // the full one above.
       raw.body.raw.bto.backupType = WL_TYPE_SPLITMIRROR;
       raw.body.raw.bto.integration = WL_INTEG_SYMMETRIX;
       Add(&l->objects, raw);
     }},
    {"snapshot", false,
     [](WlDatalist* l) {
       SnapShot(&l->bto, 7);
       WlObject raw = Make(WL_KIND_RAWDISK, "r", "h.invalid");
       SnapShot(&raw.body.raw.bto, 7);
       Add(&l->objects, raw);
     }},
    {"snapshot of KelmorKQ", false, [](WlDatalist* l) { SnapShot(&l->bto, WL_INTEG_KELMOR_KQ); }},
    {"extended copy", false,
     [](WlDatalist* l) {
       ExtendedCopy(&l->bto);
       WlObject fs = Make(WL_KIND_HOST, "h", "h.invalid");
       ExtendedCopy(&fs.body.fs.bto);
       Add(&l->objects, fs);
     }},
    {"ndmp", false,
     [](WlDatalist* l) {
       Ndmp(&l->bto, "user", "group");
       WlObject fs = Make(WL_KIND_FILESYSTEM, "f", "h.invalid", "/");
       Ndmp(&fs.body.fs.bto, "u2", "g2", {"a", "b"});
       Add(&l->objects, fs);
     }},
    {"mirrors and device references", false,
     [](WlDatalist* l) {
       // The first mirror has a description and limits, the second has neither. Their positions 0
       // and 1 are the indexes that the references below use.
       Mirror(l, 1, "first", 1, 3);
       Mirror(l, 2, nullptr, 0, 0);
       AddInMirror(l, Device("m1", true), 1, 0);
       AddInMirror(l, Device("m2", false), 2, 1);
       WlObject fs = Volume(WL_KIND_FILESYSTEM, "f", "/");
       // The references run against the order of the mirrors and have a plain device between them,
       // so sorting or grouping them would be noticed. The device "free" is added to the list only
       // after the objects that come first, so a name may be used before its device appears.
       Ref(&fs, WL_REF_MIRROR, "", 2, 1);
       Ref(&fs, WL_REF_DEVICE, "free", -1, -1);
       Ref(&fs, WL_REF_MIRROR, "", 1, 0);
       Add(&l->objects, fs);
       WlObject raw = Rawdisk("r");
       // The device stands in the first mirror block, yet it is referred to by name and not
       // through the mirror.
       Ref(&raw, WL_REF_DEVICE, "m1", -1, -1);
       Add(&l->objects, raw);
       WlObject db = Database("d");
       Ref(&db, WL_REF_MIRROR, "", 1, 0);
       Add(&l->objects, db);
       Add(&l->objects, Device("free", false));
     }},
    {"defaults", false,
     [](WlDatalist* l) {
       // The five kinds differ because WlpDefaults refuses a second entry of one kind. Each o is a
       // copy that shares its texts with the element of the braced list; those elements are not
       // used again, so clearing the texts and handing the rest to the list is enough.
       for (WlObject o : {Volume(WL_KIND_FILESYSTEM, nullptr, nullptr),
                          VolumeAlt(WL_KIND_WINFS, nullptr, nullptr), Rawdisk(nullptr),
                          Database(nullptr), Device(nullptr, true)}) {
         WlSetText(&o.host, nullptr);
         WlSetText(&o.path, nullptr);
         Add(&l->defaults, o);
       }
       Add(&l->objects, Device("d", false));
     }},
    {"split mirror in a BARLIST, starting on the application host", true,
     [](WlDatalist* l) {
       SplitMirror(&l->bto, true);
       // The flag is added with an OR, since SplitMirror has already assigned the others.
       l->bto.flags |= WL_BT_START_ON_APP;
     }},
    {"application clients", true,
     [](WlDatalist* l) {
       Ndmp(&l->bto, "u", "g", {"k", "v"});
       Add(&l->objects, Client("c1", false));
       Add(&l->objects, Client("c2", true));
       WlObject c3 = Make(WL_KIND_CLIENT, "c3", "h.invalid");
       Ref(&c3, WL_REF_DEVICE, "d", -1, -1);
       // A meta name without numbers checks that the numbers stay unset when they are not written.
       c3.body.client.metaName = S("only name");
       Add(&l->objects, c3);
       Add(&l->objects, Device("d", true));
       WlObject def = Client(nullptr, true);
       // An entry of the defaults describes a kind and not one object, so the host that Client
       // sets is removed again.
       WlSetText(&def.host, nullptr);
       Add(&l->defaults, def);
     }},
    {"-on_host hosts and bare values that are no plain word", false,
     [](WlDatalist* l) {
       SetHeader(l);
       WlSetText(&l->preExecHost, "a b");
       // The host has the same spelling as the option before it, so it must be read as that
       // option's value and not as a second option.
       WlSetText(&l->backupCommandHost, "-on_host");
       WlSetText(&l->postExecHost, "x{y};z:w");
       SplitMirror(&l->bto, true);  // values written bare where they read back so
       WlSetText(&l->bto.applicationSystem, "MIRRORS");
       WlSetText(&l->bto.backupSystem, "b s");
     }},
    {"texts with quotes in every quoted place, mirror blocks of one number", false,
     [](WlDatalist* l) {
       Ndmp(&l->bto, "say \"u\"", "w\"o'rd", {"k\"", "it's"});
       // Both mirrors have the number 1, so the number alone does not say which block a device is
       // in. The index does: "in "one"" has 0 and "two" has 1.
       Mirror(l, 1, "the \"first\"", 0, 0);
       Mirror(l, 1, nullptr, 0, 0);
       AddInMirror(l, Device("in \"one\"", false), 1, 0);
       AddInMirror(l, Device("two", false), 1, 1);
       WlObject fs = Make(WL_KIND_FILESYSTEM, "f\"s", "h.invalid", "/p\"q");
       // Only a mark followed by a blank makes an include. "< c"d" is one, while "<x" and "<y z"
       // are ordinary items and must be written so that they do not turn into includes.
       Strings(&fs.body.fs.trees, {"a\"b", "< c\"d", "<'\"x\"", "<x", "<y z"});
       fs.body.fs.bto.backupType = WL_TYPE_NDMP;  // an object takes the list's type
       fs.body.fs.bto.metaName = S("m\"n");
       Ref(&fs, WL_REF_DEVICE, "in \"one\"", -1, -1);
       Add(&l->objects, fs);
     }},
    {"object hosts that are no plain word, items that start with <", true,
     [](WlDatalist* l) {
       int n = 0;
       // Written bare, these would be cut at a blank or taken for punctuation, a comment, a number
       // or a keyword. The counter gives the clients the names c0 to c11, so a failing host can be
       // found in the dump.
       for (const char* host : {"a b", "{", "}", ";", "h:p", "'q'", "say \"hi\"", "#c", "+", "12",
                                "CLIENT", "w#\"'"}) {
         WlObject c = Make(WL_KIND_CLIENT, ("c" + std::to_string(n++)).c_str(), host);
         Add(&l->objects, c);
       }
       WlObject c = Client("items", false);
       WlSetText(&c.host, "r s");
       WlSetText(&c.body.client.exec, "my prog");
       // Strings appends, so these follow the "one" that Client has already put in.
       Strings(&c.body.client.args, {"<x", "< y", "<", "}", "a\"b", "a\"b'c"});
       Strings(&c.body.client.input, {"<in"});
       Add(&l->objects, c);
       Add(&l->objects, Make(WL_KIND_RAWDISK, "raw", "r a w"));
     }},
    // The ABORT values are written bare only where they read back as the
    // same word or number.
    {"abort values: a time, a comment sign, an object after them", false,
     [](WlDatalist* l) {
       l->abortOnId = {1, S("#c"), WL_OP_EQUAL};
       l->abortTime = {1, S("10:00"), WL_OP_GREATER_EQUAL};
       // The object gives the text something after the conditions: a value read too far would
       // swallow its keyword.
       Add(&l->objects, Make(WL_KIND_FILESYSTEM, "f", "h.invalid", "/"));
     }},
    {"abort values: empty, a blank", false,
     [](WlDatalist* l) {
       l->abortOnId = {1, S(""), WL_OP_NOT_EQUAL};
       l->abortTime = {1, S("m1 m2"), WL_OP_LESS_EQUAL};
       Add(&l->objects, Make(WL_KIND_RAWDISK, "r", "h.invalid"));
     }},
    {"abort values that are keywords or punctuation", false,
     [](WlDatalist* l) {
       l->abortOnId = {1, S("DEFAULTS"), WL_OP_EQUAL};
       l->abortTime = {1, S("{"), WL_OP_LESS_EQUAL};
     }},
    // A word holding both quote kinds: written bare after "< ", in a
    // VARIABLES pair and as a path with colons.
    {"words with both quote kinds as include names and a path", false,
     [](WlDatalist* l) {
       Strings(&l->bto.variables, {"< a'b\"c", "v", "k", "< x"});
       WlObject raw = Make(WL_KIND_RAWDISK, "r", "h.invalid");
       Strings(&raw.body.raw.sections, {"< a'b\"c", "a'b\"c"});
       Add(&l->objects, raw);
       Add(&l->objects, Make(WL_KIND_FILESYSTEM, "fs", "h.invalid", "/a:b'c\"d"));
       // This path starts with a colon and holds both kinds of quotes, so neither kind can simply
       // be put around it.
       Add(&l->objects, Make(WL_KIND_WINFS, "w", "h.invalid", ":'\""));
     }},
};

using WlRoundTripTest = WlParseFixture;

// The writer's callback has no argument for a context, so the text is gathered in a global.
std::string written;
int Append(const char* text) {
  written += text;
  return 0;
}

std::string Write(WlDatalist* list, const PsToken* table) {
  // Clearing makes each call start anew. The result is returned as a copy, which is why the first
  // text is still intact when the test writes a second time.
  written.clear();
  const std::string user = StrOrEmpty(list->ownerUser);
  const std::string group = StrOrEmpty(list->ownerGroup);
  const std::string host = StrOrEmpty(list->ownerHost);
  // The user decides for all three owner arguments: without one they are null, and with one a
  // missing group or host is passed as an empty text.
  const bool owner = list->ownerUser != nullptr;
  EXPECT_EQ(0, WlList(list, owner ? user.c_str() : nullptr, owner ? group.c_str() : nullptr,
                      owner ? host.c_str() : nullptr, Append, table));
  return written;
}

TEST_F(WlRoundTripTest, EveryModelReadsBack) {
  // The rows are checked with EXPECT, so a failing model does not keep the later ones from
  // running. The row's text is part of each message.
  for (const Model& m : kModels) {
    const PsToken* table = m.barlist ? WlBarlistTable : WlDatalistTable;
    WlDatalist model;
    WlInitList(&model);
    model.name = S(m.what);
    m.build(&model);
    const std::string text = Write(&model, table);

    WlDatalist read;
    WlInitList(&read);
    // The parser reads through this global pointer, so text has to stay alive and unchanged until
    // parsing is over.
    WlMemText = text.c_str();
    const int rc = m.barlist ? WlParseBarlist(&read, WlMemGetChar, nullptr, nullptr)
                             : WlParseDatalist(&read, WlMemGetChar, nullptr, nullptr);
    EXPECT_EQ(0, rc) << m.what << ": error " << ErhState.code << "\n" << text;
    // The fixture resets the error once per test and not once per row, so an error from this model
    // is removed before the next one is parsed.
    ErhState = ErhStateRec{};
    // The two comparisons complement each other: the dumps show a value that was lost or changed,
    // and the second writing shows whether the model that was read gives the same text again.
    EXPECT_EQ(Dump(model).str(), Dump(read).str()) << m.what << "\n" << text;
    EXPECT_EQ(text, Write(&read, table)) << m.what;
    WlFreeList(&read);
    WlFreeList(&model);
  }
}

}  // namespace
