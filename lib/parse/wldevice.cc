/*
 * Sets up, frees and writes the options of a DEVICE entry. Writing is driven by a table:
 * WlPutDevice goes through its rows in order, Present tells whether the field of a row is set,
 * PutOption writes the keyword and PutValue what follows it. A failed write ends the work with -1
 * and leaves the earlier output in place. WlInitDevice has to come first, since the other two
 * functions go by the fields it sets.
 */
#include "wldevice.h"

#include <initializer_list>

#include <cstdio>
#include <string>

#include "erh.h"
#include "parscan.h"
#include "safemem.h"
#include "wllistint.h"
#include "wlstruct.h"
#include "wltokens.h"

static const char SrcId[] = "$Header: /src/lib/parse/wldevice.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr int kPreallocSlots = 10;
constexpr int kPreallocBytes = 640;

// How an option is tested and what follows its keyword.
enum class Value {
  Count,     // number written when not 0
  Switch,    // tri-state: the spelling of its variant
  Flag,      // the positive spelling when not 0
  Positive,  // number written when above 0
  Text,      // quoted text when set
  List,      // the preallocation list on lines of its own
};

// One row of the writer's table. Either number or text names the field in the body and the other
// is null; for the list both are null, as Present and PutOption use prealloc directly.
struct DeviceOption {
  int token;
  Value value;
  int32_t WlDeviceBody::*number;
  char* WlDeviceBody::*text;
  bool inlineForm;  // written at depth 0 too
};

// In the order written (the segment before the buffers).
constexpr DeviceOption kOptions[] = {
    {WL_TOK_CONCURRENCY, Value::Count, &WlDeviceBody::concurrency, nullptr, false},
    {WL_TOK_APPEND, Value::Switch, &WlDeviceBody::append, nullptr, true},
    {WL_TOK_CRC, Value::Switch, &WlDeviceBody::crc, nullptr, true},
    {WL_TOK_DEVICE_SWITCH, Value::Switch, &WlDeviceBody::deviceSwitch, nullptr, true},
    {WL_TOK_RESCAN, Value::Switch, &WlDeviceBody::rescan, nullptr, false},
    {WL_TOK_SYNC, Value::Flag, &WlDeviceBody::sync, nullptr, true},
    {WL_TOK_POOL, Value::Text, nullptr, &WlDeviceBody::pool, false},
    {WL_TOK_SEGMENT, Value::Positive, &WlDeviceBody::segment, nullptr, true},
    {WL_TOK_BUFFERS, Value::Positive, &WlDeviceBody::buffers, nullptr, true},
    {WL_TOK_RESTYPE, Value::Text, nullptr, &WlDeviceBody::resourceType, false},
    {WL_TOK_XCOPY, Value::Text, nullptr, &WlDeviceBody::xcopy, true},
    {WL_TOK_PREALLOC, Value::List, nullptr, nullptr, false},
    {WL_TOK_MP_PREFERRED_HOST, Value::Text, nullptr, &WlDeviceBody::preferredHost, false},
};

bool Present(const DeviceOption& o, const WlDeviceBody& d) {
  switch (o.value) {
    case Value::Positive:
      return d.*o.number > 0;
    case Value::Text:
      return d.*o.text != nullptr;
    case Value::List:
      return d.prealloc.count > 0;
    // Count, Switch and Flag go by non-zero, so a negative concurrency would be written, while a
    // negative segment or buffers value is not.
    default:
      return d.*o.number != 0;
  }
}

// The value after the keyword (blank-separated in the block form).
int PutValue(const DeviceOption& o, const WlDeviceBody& d, WlOutputFn out, int depth) {
  if (o.value == Value::Text) {
    if (depth > 0 && WlPutAll(out, {" "}) < 0) return -1;
    return WlPutQuoted(d.*o.text, out, depth);
  }
  // A switch or flag is complete with its keyword, and the list follows later from PutOption.
  if (o.value != Value::Count && o.value != Value::Positive) return 0;
  // The longest case is a blank, the 11 characters of -2147483648 and the NUL, 13 bytes in all.
  char number[16];
  snprintf(number, sizeof number, "%s%d", depth > 0 ? " " : "", d.*o.number);
  return WlPutAll(out, {number});
}

int PutOption(const DeviceOption& o, const WlDeviceBody& d, WlOutputFn out, int depth,
              const PsToken* table) {
  // Only a switch can choose the negative spelling: append 1 takes the row of variant 1, append 2
  // that of variant 0.
  const int variant = o.value == Value::Switch && d.*o.number == WlTriNegative ? 1 : 0;
  const char* keyword = PsFindTokenStr(o.token, table, variant);
  if (keyword == nullptr) return 0;
  if (depth <= 0) return WlPutAll(out, {keyword}) < 0 ? -1 : PutValue(o, d, out, 0);
  // The depth is above 0 here, so the cast cannot turn a negative number into a huge length.
  const std::string indent(static_cast<size_t>(depth), '\t');
  if (WlPutAll(out, {indent.c_str(), keyword}) < 0 || PutValue(o, d, out, depth) < 0 ||
      WlPutAll(out, {"\n"}) < 0)
    return -1;
  // The keyword's line is finished first, then the media go one level deeper.
  return o.value == Value::List ? WlPutList(&d.prealloc, out, depth + 1) : 0;
}

// The pointer is cleared so that a second WlFreeDevice finds nothing left to free.
void FreeText(char** text) {
  SAFE_FREE(*text);
  *text = nullptr;
}

}  // namespace

void WlInitDevice(WlObject* obj) {
  obj->kind = WL_KIND_DEVICE;
  // Overwrites the old pointers without freeing them, so a body in use has to go through
  // WlFreeDevice first.
  obj->body.device = WlDeviceBody{};
  IVecInit(&obj->body.device.prealloc, kPreallocSlots, kPreallocBytes, nullptr);
}

void WlFreeDevice(WlObject* obj) {
  ERH_ASSERT("WlFreeDevice()", obj->kind == WL_KIND_DEVICE);
  WlDeviceBody& d = obj->body.device;
  IVecFree(&d.prealloc);
  for (char** text : {&d.pool, &d.resourceType, &d.xcopy, &d.preferredHost})
    if (*text != nullptr) FreeText(text);
}

int WlPutDevice(const WlObject* obj, WlOutputFn out, int depth, const PsToken* table) {
  const WlDeviceBody& d = obj->body.device;
  for (const DeviceOption& o : kOptions) {
    // The block form writes every option that is set; the inline form also needs the row's
    // inlineForm, which leaves out concurrency, pool and the list, among others.
    if (!Present(o, d) || (depth <= 0 && !o.inlineForm)) continue;
    if (PutOption(o, d, out, depth, table) < 0) return -1;
  }
  return 0;
}
