// ZR record layer: the exclude file and the cell manager's device records.
#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "automaton.h"
#include "csa.h"
#include "dbg.h"
#include "erh.h"
#include "irdbcmn.h"
#include "irdbzr.h"
#include "irdbzrint.h"
#include "str.h"

static const char SrcId[] = "$Header: /src/lib/smbdb/dbzr/zrcm.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr char kHostEnd = '#';

std::string DeviceName(int serial, int ldev) {
  char name[32];
  snprintf(name, sizeof name, "%d_%d", serial, ldev);
  return name;
}

// A device file's name as serial and LDEV; false for a name that is none.
bool DeviceOf(const char* name, int* serial, int* ldev) {
  uint32_t s, l;
  if (!dbZR_parseName(name, &s, &l) || s > INT32_MAX || l > INT32_MAX) return false;
  *serial = static_cast<int>(s);
  *ldev = static_cast<int>(l);
  return true;
}

// The items of a device file's text.
std::vector<ZrCmItem> Items(const std::string& text) {
  ZrCmItem* items = nullptr;
  int count = 0;
  dbZR_buffToStruct(text.c_str(), &items, &count);
  std::vector<ZrCmItem> out(items, items + count);
  SAFE_FREE(items);
  return out;
}

std::string Entry(const char* host) { return std::string(StrOrEmpty(host)) + kHostEnd; }

bool HasHost(const std::vector<ZrCmItem>& items, const char* host) {
  const std::string entry = Entry(host);
  for (const ZrCmItem& i : items)
    if (entry == i.hostname) return true;
  return false;
}

bool HasInstance(const std::vector<ZrCmItem>& items, int instance) {
  for (const ZrCmItem& i : items)
    if (i.instance == instance) return true;
  return false;
}

int FirstFree(const std::vector<ZrCmItem>& items) {
  int n = ZR_INSTANCE_MIN;
  while (HasInstance(items, n)) ++n;
  return n;
}

bool InRange(const char* fn, int instance) {
  if (instance >= ZR_INSTANCE_MIN && instance <= ZR_INSTANCE_MAX) return true;
  DBG_TRACE(ZR_LVL_STEP, "Instance out of range.");
  ERH_MARK(CSA_EREFUSED, 0, fn, ERH_SEV_0);
  return false;
}

// A host that a device file can hold: one word without '#', at most
// ZR_HOST_LEN characters.
bool GoodHost(const char* fn, const char* host) {
  const std::string_view h = StrOrEmpty(host);
  bool ok = !h.empty() && h.size() <= ZR_HOST_LEN;
  for (char c : h) ok = ok && c != kHostEnd && !isspace(static_cast<unsigned char>(c));
  if (!ok) {
    DBG_TRACE(ZR_LVL_STEP, "Hostname %s can't be stored.", std::string(h).c_str());
    ERH_MARK(ERH_BADPARAM, 0, fn, ERH_SEV_1);
  }
  return ok;
}

// Stores the items as the device file, or removes it when none is left.
int Store(const char* name, const std::vector<ZrCmItem>& items) {
  if (items.empty()) return irdbRemFile(IRDB_TYPE_ZR_CM, name);
  char* text = nullptr;
  dbZR_structToBuff(&text, items.data(), static_cast<int>(items.size()));
  const int ret = irdbPutFile(IRDB_TYPE_ZR_CM, name, text);
  SAFE_FREE(text);
  if (ret != 0) DBG_TRACE(DBG_LEVEL_ERROR, "Problem Storing context of CM file");
  return ret;
}

// Removes the host's line from the named device file. notThere: the host
// was not in it (1005 marked unless quiet).
int RemoveHost(const char* fn, const char* name, const char* host, bool quiet, bool* notThere) {
  std::string text;
  if (zrI_read(IRDB_TYPE_ZR_CM, name, text) != 0) return -1;
  std::vector<ZrCmItem> items = Items(text);
  int count = static_cast<int>(items.size());
  *notThere = dbZR_delItem(items.data(), host, &count) != 0;
  if (*notThere) {
    if (quiet) return 0;
    ERH_MARK(CSA_ENOTFOUND, 0, fn, ERH_SEV_0);
    return -1;
  }
  items.resize(static_cast<size_t>(count));
  return Store(name, items);
}

// What a removal is given: the sum selects the action.
constexpr int kGivenSystem = 1;
constexpr int kGivenLdev = 2;
constexpr int kGivenSerial = 4;

// Calls visit(name) for every file of the device listing, devices or not,
// in list order until one returns non-zero; that result, 0 after the last
// file, or -1 when the listing fails.
template <typename Fn>
int EachFile(Fn visit) {
  char* list = nullptr;
  if (irdbListFiles(IRDB_TYPE_ZR_CM, &list) != 0) return -1;
  IrdbListWalk walk;
  IrdbListBegin(&walk, list);
  const char* name;
  const char* mtime;
  int ret = 0;
  while (ret == 0 && IrdbListNext(&walk, &name, &mtime)) ret = visit(name);
  SAFE_FREE(list);
  return ret;
}

// Removes by a walk over the device files: the lines of the system from
// every matching file, or the matching files whole. A file without the
// system is left as it is; the walk fails with 1005 only when no file held
// the system.
int RemoveWalk(const char* fn, int given, int serial, int ldev, const char* system) {
  bool held = false;
  int ret = EachFile([&](const char* name) {
    int s = ZR_NOT_GIVEN, l = ZR_NOT_GIVEN;
    const bool isDevice = DeviceOf(name, &s, &l);
    if ((given & kGivenSerial) && (!isDevice || s != serial)) return 0;
    if ((given & kGivenLdev) && (!isDevice || l != ldev)) return 0;
    if (!(given & kGivenSystem)) return irdbRemFile(IRDB_TYPE_ZR_CM, name);
    bool notThere = false;
    const int removed = RemoveHost(fn, name, system, true, &notThere);
    held = held || !notThere;
    return removed;
  });
  if (ret == 0 && (given & kGivenSystem) && !held) {
    ERH_MARK(CSA_ENOTFOUND, 0, fn, ERH_SEV_0);
    ret = -1;
  }
  return ret;
}

ZrCmDevice Device(int serial, int ldev, const ZrCmItem& item) {
  ZrCmDevice d{};
  d.serial = serial;
  d.ldev = ldev;
  d.instance = item.instance;
  std::string_view host = item.hostname;
  if (!host.empty() && host.back() == kHostEnd) host.remove_suffix(1);
  StrCopyBuf(d.system, std::string(host).c_str());
  return d;
}

// Calls visit(serial, ldev, items) for every device file in list order;
// -1 when the listing or a read fails (the walk stops there).
template <typename Fn>
int EachDevice(Fn visit) {
  return EachFile([&](const char* name) {
    int serial, ldev;
    if (!DeviceOf(name, &serial, &ldev)) return 0;
    std::string text;
    if (zrI_read(IRDB_TYPE_ZR_CM, name, text) != 0) return -1;
    visit(serial, ldev, Items(text));
    return 0;
  });
}

void HandOut(const std::vector<ZrCmDevice>& out, ZrCmDevice** records, int* count) {
  *records = zrI_heapArray(out, SrcId, __LINE__);
  *count = *records != nullptr ? static_cast<int>(out.size()) : 0;
}

// A system and a given instance are checked before the file is read.
bool Acceptable(const char* fn, const ZrCmDevice* device) {
  return GoodHost(fn, device->system) &&
         (device->instance == ZR_NOT_GIVEN || InRange(fn, device->instance));
}

// The instance for the device: the given one or the first free, in range and
// not used by the file's items; -1 when there is none.
int FreeInstance(const char* fn, const ZrCmDevice* device, const std::vector<ZrCmItem>& items) {
  const int instance = device->instance == ZR_NOT_GIVEN ? FirstFree(items) : device->instance;
  if (!InRange(fn, instance)) return -1;
  if (!HasInstance(items, instance)) return instance;
  DBG_TRACE(ZR_LVL_STEP, "Found existing instance %d.", instance);
  ERH_MARK(CSA_ENOTLISTED, 0, fn, ERH_SEV_1);
  return -1;
}

// A device's file for an add or an update: its name, text and items, and
// the instance the device gets.
struct DeviceFile {
  std::string name;
  std::string text;
  std::vector<ZrCmItem> items;
  int instance = -1;
};

// Checks the device and reads its file (one the cell manager does not have
// is empty when mayBeNew); false when the device, the file or a free
// instance is wanting.
bool ReadDeviceFile(const char* fn, const ZrCmDevice* device, bool mayBeNew, DeviceFile* f) {
  if (!Acceptable(fn, device)) return false;
  f->name = DeviceName(device->serial, device->ldev);
  if (zrI_read(IRDB_TYPE_ZR_CM, f->name.c_str(), f->text) != 0) {
    // Only the cell manager's answer that the file does not exist makes a
    // new device; any other failure leaves the file as it is.
    if (!mayBeNew || !irdbNotFound()) {
      DBG_TRACE(ZR_LVL_STEP, "Didn't get context of the file.");
      return false;
    }
    DBG_TRACE(ZR_LVL_STEP, "File %s will be created with new context.", f->name.c_str());
    ERH_CLEAR();
    f->text.clear();
  }
  f->items = Items(f->text);
  f->instance = FreeInstance(fn, device, f->items);
  return f->instance >= 0;
}

int AddDevice(const char* fn, const ZrCmDevice* device) {
  DeviceFile f;
  if (!ReadDeviceFile(fn, device, true, &f)) return -1;
  if (HasHost(f.items, device->system)) {
    DBG_TRACE(ZR_LVL_STEP, "Found existing hostname %s.", device->system);
    return ZR_HOST_EXISTS;
  }
  f.text += std::to_string(f.instance) + " " + Entry(device->system) + "\n";
  if (irdbPutFile(IRDB_TYPE_ZR_CM, f.name.c_str(), f.text.c_str()) == 0) return 0;
  DBG_TRACE(DBG_LEVEL_ERROR, "Problem Storing context of CM file");
  return -1;
}

int UpdateDevice(const char* fn, const ZrCmDevice* device) {
  DeviceFile f;
  if (!ReadDeviceFile(fn, device, false, &f)) return -1;
  std::vector<ZrCmItem>& items = f.items;
  if (!HasHost(items, device->system)) {
    DBG_TRACE(ZR_LVL_STEP, "Hostname %s can't be updated.", device->system);
    ERH_MARK(CSA_ENOTFOUND, 0, fn, ERH_SEV_0);
    return -1;
  }
  // The host's line moves to the end with its new instance, in one store.
  int count = static_cast<int>(items.size());
  dbZR_delItem(items.data(), device->system, &count);
  items.resize(static_cast<size_t>(count));
  ZrCmItem moved{};
  moved.instance = f.instance;
  StrCopyBuf(moved.hostname, Entry(device->system).c_str());
  items.push_back(moved);
  return Store(f.name.c_str(), items);
}

}  // namespace

int dbZR_getExcl(char** text) {
  static const char fn[] = "dbZR_getExcl";
  DBG_FCN_IN(fn, ZR_LVL, nullptr);
  *text = nullptr;
  int ret = 0;
  if (irdbGetFile(IRDB_TYPE_ZR_EXCLUDE, ZR_EXCLUDE_FILE, text) == 0) {
    if (*text != nullptr && (*text)[0] == '\0') {
      SAFE_FREE(*text);
      *text = nullptr;
    }
  } else if (!irdbNotFound()) {
    // Unread is not absent: the failure stays marked.
    DBG_TRACE(DBG_LEVEL_ERROR, "Can not get contents of exclude file %s.", ZR_EXCLUDE_FILE);
    ret = -1;
  } else {
    DBG_TRACE(ZR_LVL_STEP, "Exclude file %s not found.", ZR_EXCLUDE_FILE);
    ERH_CLEAR();
    char* list = nullptr;
    ret = zrI_listGroup(fn, IRDB_TYPE_ZR_EXCLUDE, ERH_SEV_1, &list);
    IrdbListWalk walk;
    IrdbListBegin(&walk, list);
    const char* name;
    const char* mtime;
    while (ret == 0 && IrdbListNext(&walk, &name, &mtime))
      if (StrCmp(name, ZR_EXCLUDE_FILE) == 0) {
        DBG_TRACE(DBG_LEVEL_ERROR, "Exclude file exists, but could not be read!");
        ret = -1;
      }
    SAFE_FREE(list);
  }
  DBG_FCN_OUT(fn, ZR_LVL, "ret=%d", ret);
  return ret;
}

int dbZR_updtExcl(const char* text) {
  static const char fn[] = "dbZR_updtExcl";
  DBG_FCN_IN(fn, ZR_LVL, nullptr);
  int ret = 0;
  if (irdbPutFile(IRDB_TYPE_ZR_EXCLUDE, ZR_EXCLUDE_FILE, text) != 0) {
    DBG_TRACE(DBG_LEVEL_ERROR, "Problem storing context of exclude file %s.", ZR_EXCLUDE_FILE);
    ret = -1;
  }
  DBG_FCN_OUT(fn, ZR_LVL, "ret=%d", ret);
  return ret;
}

int dbZR_ldevCheck(int serial, int ldev) {
  static const char fn[] = "dbZR_ldevCheck";
  DBG_FCN_IN(fn, ZR_LVL, "serial=%d, ldev=%d", serial, ldev);
  char* text = nullptr;
  int ret = 0;
  if (dbZR_getExcl(&text) != 0) {
    DBG_TRACE(ZR_LVL_STEP, "Can not get the exclude file.");
    ret = -1;
  } else if (text == nullptr) {
    DBG_TRACE(ZR_LVL_STEP, "Exclude file does not exist! Device is not excluded.\n");
  } else {
    ret = AutoMatchZr(text, serial, ldev);
  }
  SAFE_FREE(text);
  DBG_FCN_OUT(fn, ZR_LVL, "ret=%d", ret);
  return ret;
}

int dbZR_buffToStruct(const char* text, ZrCmItem** items, int* count) {
  std::vector<ZrCmItem> out;
  std::string_view rest = StrOrEmpty(text);
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    // "%d %s": a line that does not read, or whose host does not fit, is
    // no item.
    const std::vector<std::string_view> w = zrI_words(line);
    ZrCmItem item{};
    if (w.size() >= 2 && zrI_number(w[0], &item.instance) &&
        zrI_copy(item.hostname, sizeof item.hostname, w[1]))
      out.push_back(item);
  }
  *items = zrI_heapArray(out, SrcId, __LINE__);
  *count = *items != nullptr ? static_cast<int>(out.size()) : 0;
  return 0;
}

int dbZR_structToBuff(char** text, const ZrCmItem* items, int count) {
  std::string out;
  for (int i = 0; i < count; ++i)
    out += std::to_string(items[i].instance) + " " + items[i].hostname + "\n";
  *text = out.empty() ? nullptr : StrDup(out.c_str());
  return 0;
}

int dbZR_delItem(ZrCmItem* items, const char* host, int* count) {
  const std::string entry = Entry(host);
  int kept = 0;
  for (int i = 0; i < *count; ++i)
    if (entry != items[i].hostname) items[kept++] = items[i];
  const bool dropped = kept < *count;
  *count = kept;
  return dropped ? 0 : -1;
}

int dbZR_addCmDevice(const ZrCmDevice* device) {
  static const char fn[] = "dbZR_addCmDevice";
  DBG_FCN_IN(fn, ZR_LVL, "serial=%d, ldev=%d, instance=%d, system=%s", device->serial, device->ldev,
             device->instance, device->system);
  const int ret = AddDevice(fn, device);
  DBG_FCN_OUT(fn, ZR_LVL, "ret=%d", ret);
  return ret;
}

int dbZR_updtCmDevice(const ZrCmDevice* device) {
  static const char fn[] = "dbZR_updtCmDevice";
  DBG_FCN_IN(fn, ZR_LVL, "serial=%d, ldev=%d, instance=%d, system=%s", device->serial, device->ldev,
             device->instance, device->system);
  const int ret = UpdateDevice(fn, device);
  DBG_FCN_OUT(fn, ZR_LVL, "ret=%d", ret);
  return ret;
}

int dbZR_rmCmDevice(int serial, int ldev, const char* system) {
  static const char fn[] = "dbZR_rmCmDevice";
  DBG_FCN_IN(fn, ZR_LVL, "serial=%d, ldev=%d, system=%s", serial, ldev, StrOrEmpty(system));
  const int given = (system != nullptr ? kGivenSystem : 0) +
                    (ldev != ZR_NOT_GIVEN ? kGivenLdev : 0) +
                    (serial != ZR_NOT_GIVEN ? kGivenSerial : 0);
  const std::string name = DeviceName(serial, ldev);
  int ret;
  bool notThere = false;
  if (given == kGivenSerial + kGivenLdev + kGivenSystem)
    ret = RemoveHost(fn, name.c_str(), system, false, &notThere);
  else if (given == kGivenSerial + kGivenLdev)
    ret = irdbRemFile(IRDB_TYPE_ZR_CM, name.c_str());
  else
    ret = RemoveWalk(fn, given, serial, ldev, system);
  DBG_FCN_OUT(fn, ZR_LVL, "ret=%d", ret);
  return ret;
}

int dbZR_listCmDevice(ZrCmDevice** records, int* count) {
  static const char fn[] = "dbZR_listCmDevice";
  DBG_FCN_IN(fn, ZR_LVL, nullptr);
  std::vector<ZrCmDevice> out;
  const int ret = EachDevice([&](int serial, int ldev, const std::vector<ZrCmItem>& items) {
    for (const ZrCmItem& i : items) out.push_back(Device(serial, ldev, i));
  });
  HandOut(out, records, count);
  DBG_FCN_OUT(fn, ZR_LVL, "ret=%d", ret);
  return ret;
}

int dbZR_qryCmDevice(int serial, const char* prefix, ZrCmDevice** records, int* count) {
  static const char fn[] = "dbZR_qryCmDevice";
  DBG_FCN_IN(fn, ZR_LVL, "serial=%d, prefix=%s", serial, StrOrEmpty(prefix));
  std::vector<ZrCmDevice> out;
  const std::string_view want = StrOrEmpty(prefix);
  const int ret = EachDevice([&](int s, int ldev, const std::vector<ZrCmItem>& items) {
    if (s != serial) return;
    for (const ZrCmItem& i : items) {
      if (!std::string_view(i.hostname).starts_with(want)) continue;
      ZrCmDevice d{};
      d.ldev = ldev;
      d.instance = i.instance;
      out.push_back(d);
    }
  });
  HandOut(out, records, count);
  DBG_FCN_OUT(fn, ZR_LVL, "ret=%d", ret);
  return ret;
}
