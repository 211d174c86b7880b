/*
 * Builds, looks up and frees the records of a parsed backup specification. A kind number or
 * keyword is looked up in a static table whose row supplies the constructor, destructor, parser
 * and writer, so the generic object code needs no switch over kinds. Construction clears a record
 * and then makes its vectors; destruction uses the kind stored in the object to pick the union
 * member to release. The volume kinds share one body and one destructor and differ in their kind
 * number. An object therefore has to be initialised before it is filled or freed, and its kind
 * must stay true to its body.
 */
#include "wlstruct.h"

#include <strings.h>

#include <cstring>
#include <initializer_list>

#include "erh.h"
#include "safemem.h"
#include "str.h"
#include "wlparse.h"
#include "wltokens.h"

static const char SrcId[] = "$Header: /src/lib/parse/wlstruct.cc /main/1 2026/12/12 vorn $";

namespace {

// Size hints of the vectors.
constexpr int kListSlots = 20;
// Each byte hint here is 64 times its slot hint, for example 20 * 64 = 1280 and 3 * 64 = 192;
// change both together to keep the ratio.
constexpr int kListBytes = 1280;
constexpr int kSmallSlots = 10;
constexpr int kSmallBytes = 640;
constexpr int kDefaultsSlots = 3;
constexpr int kDefaultsBytes = 192;
constexpr int kDbSlots = 1;
constexpr int kDbBytes = 64;

constexpr char kRootTree[] = "/";

// Leaves the pointer NULL, so a text reached by two release paths is freed once.
void FreeText(char** text) {
  if (*text == nullptr) return;
  SAFE_FREE(*text);
  *text = nullptr;
}

void FreeTexts(std::initializer_list<char**> texts) {
  for (char** t : texts) FreeText(t);
}

// Zeroes the whole union, whichever member is used later, so texts start as NULL and numbers as 0.
// It releases nothing, and vectors have to be made after it because the clearing would wipe them.
void ClearBody(WlObject* obj, int32_t kind) {
  obj->kind = kind;
  memset(&obj->body, 0, sizeof obj->body);
}

// The kind is set last because WlInitFilesystem stores WL_KIND_FILESYSTEM; in the other order
// every kind of the family would end up as that one.
void InitFamily(WlObject* obj, int32_t kind) {
  WlInitFilesystem(obj);
  obj->kind = kind;
}

}  // namespace

// The NULL keyword of the last row ends both lookups, so new rows go before it. A row's
// constructor and destructor must use the same union member.
const WlObjType WlObjTypes[] = {
    {WL_KIND_FILESYSTEM, "FILESYSTEM", WlGetVolume, WlInitFilesystem, WlFreeFilesystem,
     WlPutFilesystem, 1, WL_NAMES_HOST_PATH},
    {WL_KIND_WINFS, "WINFS", WlGetVolume, WlInitWinfs, WlFreeFilesystem, WlPutFilesystem, 1,
     WL_NAMES_HOST_PATH},
    {WL_KIND_VBFS, "VBFS", WlGetVolume, WlInitVbfs, WlFreeFilesystem, WlPutFilesystem, 1,
     WL_NAMES_HOST_PATH},
    {WL_KIND_HOST, "HOST", WlGetVolume, WlInitHost, WlFreeFilesystem, WlPutFilesystem, 1,
     WL_NAMES_HOST},
    {WL_KIND_NETWARE, "NETWARE", WlGetVolume, WlInitNetware, WlFreeFilesystem, WlPutFilesystem, 1,
     WL_NAMES_HOST_PATH},
    {WL_KIND_RAWDISK, "RAWDISK", WlGetRawdisk, WlInitRawdisk, WlFreeRawdisk, WlPutRawdisk, 1,
     WL_NAMES_HOST},
    {WL_KIND_VORNDB, "VORNDB", WlGetDb, WlInitDb, WlFreeDb, WlPutDb, 1, WL_NAMES_HOST_PATH},
    {WL_KIND_CLIENT, "CLIENT", WlGetClient, WlInitClient, WlFreeClient, WlPutClient, 1,
     WL_NAMES_HOST},
    {WL_KIND_DEVICE, "DEVICE", WlGetDevice, WlInitDevice, WlFreeDevice, WlPutDevice, 0,
     WL_NAMES_NONE},
    {WL_KIND_UNKNOWN, nullptr, nullptr, nullptr, nullptr, nullptr, 0, WL_NAMES_NONE},
};

// Row i holds bit 1 << i: WL_BT_SPLIT is row 3 and 0x8. WlBtFlagBit relies on this order when it
// is asked to search just the leading rows.
const WlFlagKeyword WlBtFlags[WlBtFlagCount] = {
    {WL_TOK_ESTABLISH, WL_BT_ESTABLISH},
    {WL_TOK_DISABLE_BS, WL_BT_DISABLE_BS},
    {WL_TOK_LEAVE_ENABLED_BS, WL_BT_LEAVE_ENABLED_BS},
    {WL_TOK_SPLIT, WL_BT_SPLIT},
    {WL_TOK_DISABLE_AS, WL_BT_DISABLE_AS},
    {WL_TOK_DISMOUNT_AS, WL_BT_DISMOUNT_AS},
    {WL_TOK_ENABLE_RW_BS, WL_BT_ENABLE_RW_BS},
    {WL_TOK_DISCOVERY, WL_BT_DISCOVERY},
    {WL_TOK_INSTANT_RESTORE, WL_BT_INSTANT_RESTORE},
    {WL_TOK_KEEP_VERSION, WL_BT_KEEP_VERSION},
    {WL_TOK_USE_EXISTING_SNAPSHOT, WL_BT_USE_EXISTING_SNAPSHOT},
    {WL_TOK_LEAVE_VERSION, WL_BT_LEAVE_VERSION},
    {WL_TOK_USE_LUN_SECURITY, WL_BT_USE_LUN_SECURITY},
    {WL_TOK_INSTANT_RECOVERY, WL_BT_INSTANT_RECOVERY},
    {WL_TOK_START_ON_APP, WL_BT_START_ON_APP},
    {WL_TOK_IR_ENABLED, WL_BT_IR_ENABLED},
    {WL_TOK_FORCE_LOGSTATE_LOGGING, WL_BT_FORCE_LOGSTATE_LOGGING},
    {WL_TOK_FORCE_LOGSTATE_MERGING, WL_BT_FORCE_LOGSTATE_MERGING},
    {WL_TOK_FORCE_LOGSTATE_COPYING, WL_BT_FORCE_LOGSTATE_COPYING},
    {WL_TOK_FORCE_DRSTATE_ERROR, WL_BT_FORCE_DRSTATE_ERROR},
    {WL_TOK_FORCE_DRSTATE_UNKNOWN, WL_BT_FORCE_DRSTATE_UNKNOWN},
    {WL_TOK_FORCE_DR_SUSPENDED, WL_BT_FORCE_DR_SUSPENDED},
    {WL_TOK_SET_RAWDISK_ACL, WL_BT_SET_RAWDISK_ACL},
};

// A smaller count hides the later options: with count 4, WL_TOK_SPLIT still gives 0x8 but
// WL_TOK_DISABLE_AS gives 0. A count above WlBtFlagCount would read past the table.
uint32_t WlBtFlagBit(int token, int count) {
  for (int i = 0; i < count; ++i)
    if (WlBtFlags[i].token == token) return WlBtFlags[i].bit;
  return 0;
}

// Takes a single bit, not a mask: 0x2 finds WL_TOK_DISABLE_BS, while 0x3 equals no row and gives
// -1.
int WlBtFlagToken(uint32_t bit) {
  for (const WlFlagKeyword& f : WlBtFlags)
    if (f.bit == bit) return f.token;
  return -1;
}

bool WlIsVolumeKind(int32_t kind) {
  return kind == WL_KIND_FILESYSTEM || kind == WL_KIND_VBFS || kind == WL_KIND_WINFS ||
         kind == WL_KIND_HOST || kind == WL_KIND_NETWARE;
}

// The loop stops before comparing the end row, so WL_KIND_UNKNOWN gives NULL and not a row with
// NULL functions.
const WlObjType* WlFindObjType(int32_t kind) {
  for (const WlObjType* t = WlObjTypes; t->keyword != nullptr; ++t)
    if (t->kind == kind) return t;
  return nullptr;
}

const WlObjType* WlFindObjKeyword(const char* keyword) {
  for (const WlObjType* t = WlObjTypes; t->keyword != nullptr; ++t)
    if (strcasecmp(t->keyword, keyword) == 0) return t;
  return nullptr;
}

void WlSetText(char** text, const char* value) {
  // Copying before freeing keeps the source readable when both are the same text.
  char* copy = value != nullptr ? StrDup(value) : nullptr;  // value may be *text itself
  FreeText(text);
  *text = copy;
}

// Overwrites the record without freeing anything, so a list already in use has to go through
// WlFreeList first.
void WlInitList(WlDatalist* list) {
  *list = WlDatalist{};
  WlInitBackupTypeOpt(&list->bto);
  IVecInit(&list->defaults, kDefaultsSlots, kDefaultsBytes, WlFreeObject);
  IVecInit(&list->objects, kListSlots, kListBytes, WlFreeObject);
  IVecInit(&list->mirrors, kSmallSlots, kSmallBytes, WlFreeMirror);
}

void WlFreeList(WlDatalist* list) {
  FreeTexts({&list->group, &list->name, &list->description, &list->ownerUser, &list->ownerGroup,
             &list->ownerHost, &list->preExec, &list->preExecHost, &list->backupCommand,
             &list->backupCommandHost, &list->postExec, &list->postExecHost, &list->dynamicMin,
             &list->dynamicMax, &list->notification, &list->abortOnId.value,
             &list->abortTime.value});
  WlFreeBackupTypeOpt(&list->bto);
  IVecFree(&list->defaults);
  IVecFree(&list->objects);
  IVecFree(&list->mirrors);
}

// The head is set here because the constructors for volumes, raw disks, databases and clients
// clear just the body. Old contents are not freed, which lets an uninitialised scratch record be
// passed in.
void WlInitObject(int32_t kind, WlObject* obj) {
  obj->name = nullptr;
  obj->host = nullptr;
  obj->path = nullptr;
  obj->backupHost = nullptr;
  const WlObjType* type = WlFindObjType(kind);
  if (type != nullptr)
    type->construct(obj);
  else
    WlInitBlankObject(obj);
  WlInitBsmOpt(&obj->bsm);
  // No destroy callback is needed, as a WlDeviceRef keeps its name in an array and owns no heap
  // memory.
  IVecInit(&obj->deviceRefs, kSmallSlots, kSmallBytes, nullptr);
}

// With this kind WlFreeObject finds no table row and skips the body, which holds nothing to
// release.
void WlInitBlankObject(WlObject* obj) {
  ClearBody(obj, WL_KIND_UNKNOWN);
  obj->name = nullptr;
}

void WlFreeObject(void* element) {
  WlObject* obj = static_cast<WlObject*>(element);
  FreeTexts({&obj->name, &obj->host, &obj->path});
  const WlObjType* type = WlFindObjType(obj->kind);
  // The destructors in this code also free backupHost and leave it NULL, so the FreeText that
  // follows does nothing for them; it matters for a blank object, which has no destructor.
  if (type != nullptr) type->destroy(obj);
  FreeText(&obj->backupHost);
  WlFreeBsmOpt(&obj->bsm);
  IVecFree(&obj->deviceRefs);
}

// The name becomes NULL, so a later WlFreeObject on the same object stays valid.
void WlFreeObjectName(WlObject* obj) { FreeText(&obj->name); }

void WlInitFilesystem(WlObject* obj) {
  ClearBody(obj, WL_KIND_FILESYSTEM);
  WlFilesystemBody& b = obj->body.fs;
  for (IVec* v : {&b.trees, &b.exclude, &b.only, &b.skip})
    IVecInit(v, kListSlots, kListBytes, nullptr);
  // The cleared value 0 would read as a given number, so "not given" needs its own mark.
  b.enhIncrNumber = -1;
  WlInitBackupTypeOpt(&b.bto);
}

void WlInitVbfs(WlObject* obj) { InitFamily(obj, WL_KIND_VBFS); }
void WlInitWinfs(WlObject* obj) { InitFamily(obj, WL_KIND_WINFS); }
void WlInitHost(WlObject* obj) { InitFamily(obj, WL_KIND_HOST); }
void WlInitNetware(WlObject* obj) { InitFamily(obj, WL_KIND_NETWARE); }

void WlInitRawdisk(WlObject* obj) {
  ClearBody(obj, WL_KIND_RAWDISK);
  IVecInit(&obj->body.raw.sections, kListSlots, kListBytes, nullptr);
  WlInitBackupTypeOpt(&obj->body.raw.bto);
}

void WlInitDb(WlObject* obj) {
  ClearBody(obj, WL_KIND_VORNDB);
  WlDbBody& b = obj->body.db;
  IVecInit(&b.trees, kDbSlots, kDbBytes, nullptr);
  IVecInit(&b.exclude, kDbSlots, kDbBytes, nullptr);
  // The vector must exist before the add, and its one-slot hint fits this single entry.
  IVecAddStr(&b.trees, kRootTree);
  b.dbCheck = WlTriPositive;
}

void WlInitClient(WlObject* obj) {
  ClearBody(obj, WL_KIND_CLIENT);
  WlClientBody& b = obj->body.client;
  for (IVec* v : {&b.args, &b.input, &b.trees}) IVecInit(v, kListSlots, kListBytes, nullptr);
}

void WlFreeFilesystem(WlObject* obj) {
  WlFilesystemBody& b = obj->body.fs;
  for (IVec* v : {&b.trees, &b.exclude, &b.only, &b.skip}) IVecFree(v);
  FreeTexts({&b.onlyUser, &b.onlyGroup, &b.skipUser, &b.skipGroup, &b.read, &b.preExec, &b.postExec,
             &obj->backupHost});
  WlFreeBackupTypeOpt(&b.bto);
}

void WlFreeRawdisk(WlObject* obj) {
  // The body is a union, so on another kind the lines below would take unrelated bytes for vectors
  // and heap pointers.
  ERH_ASSERT("WlFreeRawdisk()", obj->kind == WL_KIND_RAWDISK);
  WlRawdiskBody& b = obj->body.raw;
  IVecFree(&b.sections);
  FreeTexts({&b.read, &b.preExec, &b.postExec, &obj->backupHost});
  WlFreeBackupTypeOpt(&b.bto);
}

void WlFreeDb(WlObject* obj) {
  WlDbBody& b = obj->body.db;
  IVecFree(&b.trees);
  IVecFree(&b.exclude);
  FreeTexts({&b.preExec, &b.postExec, &obj->backupHost});
}

void WlFreeClient(WlObject* obj) {
  WlClientBody& b = obj->body.client;
  for (IVec* v : {&b.args, &b.input, &b.trees}) IVecFree(v);
  FreeTexts({&b.exec, &b.stdinName, &b.stdoutName, &b.stderrName, &b.metaName, &b.backupId,
             &b.barOpt, &obj->backupHost});
}

void WlInitBsmOpt(WlBsmOpt* opt) { *opt = WlBsmOpt{}; }

// Empty because the options are all plain integers; an owned text added to WlBsmOpt would have to
// be freed here.
void WlFreeBsmOpt(WlBsmOpt*) {}

void WlInitMirror(WlMirror* mirror) { *mirror = WlMirror{}; }

void WlFreeMirror(void* element) {
  WlMirror* m = static_cast<WlMirror*>(element);
  FreeTexts({&m->description, &m->dynamicMinText, &m->dynamicMaxText});
}

void WlInitBackupTypeOpt(WlBackupTypeOpt* opt) {
  *opt = WlBackupTypeOpt{};
  // Has to follow the reset above, which sets the field to 0.
  opt->waitCloneCopy = -1;
  IVecInit(&opt->variables, kSmallSlots, kSmallBytes, nullptr);
}

void WlFreeBackupTypeOpt(WlBackupTypeOpt* opt) {
  FreeTexts({&opt->mirrors, &opt->applicationSystem, &opt->backupSystem, &opt->quiesceCommand,
             &opt->restartCommand, &opt->userName, &opt->userGroup, &opt->metaName,
             &opt->snapshotType, &opt->snapshotPolicy, &opt->replicaConf, &opt->failoverOption,
             &opt->rmxFailoverOption});
  IVecFree(&opt->variables);
}

void* WlFindByKind(const IVec* vec, int32_t kind) {
  for (int i = 0; i < vec->count; ++i) {
    int32_t key;
    // Copies the key out of the raw element bytes, so the record type need not be known. This
    // works for records whose first member is an int32, as kind is in WlObject; moving that member
    // would break the search.
    memcpy(&key, IVecAt(vec, i), sizeof key);
    if (key == kind) return IVecAt(vec, i);
  }
  return nullptr;
}
