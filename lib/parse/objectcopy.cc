/*
 * Sets up and releases the records of a copy specification, pairing an init function with a free
 * function for the records that own memory. ObjectCopyInit gives the filters and entries vectors
 * their free functions as destroy callbacks, so ObjectCopyFree reaches nested texts and vectors
 * through IVecFree alone. The kind field of a filter or entry selects what is set up and later
 * released, so it must not change in between. The init functions overwrite without freeing, so a
 * record in use has to be freed first.
 */
#include "objectcopy.h"

#include <initializer_list>

#include "safemem.h"
#include "wlstruct.h"

static const char SrcId[] = "$Header: /src/lib/parse/objectcopy.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr int kSlots = 10;
constexpr int kBytes = 640;

// Room for 11 elements and 641 bytes at first, as IVecInit adds one to each. Without a callback
// the elements must own no memory, as with strings and CopyMapping.
void MakeVector(IVec* vec, IVecDestroyFn destroy = nullptr) {
  IVecInit(vec, kSlots, kBytes, destroy);
}

// Takes the address of the field so that it can be cleared, which makes a second call do nothing.
void FreeText(char** text) {
  if (*text == nullptr) return;
  SAFE_FREE(*text);
  *text = nullptr;
}

// The device functions work on a backup-specification object of kind
// DEVICE; the body is handed over in one.
WlObject DeviceObject(const WlDeviceBody& body) {
  WlObject obj{};
  obj.kind = WL_KIND_DEVICE;
  obj.body.device = body;
  return obj;
}

}  // namespace

void ObjectCopyInit(CopySpec* spec) {
  OCC_initOptions(&spec->options);
  MakeVector(&spec->mappings);
  MakeVector(&spec->filters, OCC_freeFilter);
  MakeVector(&spec->entries, OCC_freeEntry);
  MakeVector(&spec->consolidationDevices);
}

void ObjectCopyFree(CopySpec* spec) {
  OCC_freeOptions(&spec->options);
  IVecFree(&spec->mappings);
  IVecFree(&spec->consolidationDevices);
  IVecFree(&spec->filters);
  IVecFree(&spec->entries);
}

void OCC_initOptions(CopyOptions* options) {
  *options = CopyOptions{};
  options->recycle = OC_RECYCLE_NOT_SET;
  options->dynamicMin = OC_NOT_SET;
  options->dynamicMax = OC_NOT_SET;
}

void OCC_freeOptions(CopyOptions* options) {
  FreeText(&options->ejectLocation);
  // OCC_initOptions leaves this vector zeroed; if nothing was added, there are no elements and no
  // buffers to release.
  IVecFree(&options->locationPriority);
}

void OCC_initDeviceMapping(CopyMapping* mapping) { *mapping = CopyMapping{}; }

void OCC_initFilter(CopyFilter* filter, int32_t kind) {
  *filter = CopyFilter{};
  filter->kind = kind;
  if (kind == OC_FILTER_DATALIST) MakeVector(&filter->datalists);
  if (kind == OC_FILTER_LIBRARIES) MakeVector(&filter->libraries);
  if (kind == OC_FILTER_TIMEFRAME) {
    filter->firstTime = OC_NOT_SET;
    filter->relativeTime = OC_NOT_SET;
    filter->absoluteTime = OC_NOT_SET;
  }
}

void OCC_freeFilter(void* element) {
  // The element address points into the vector's data, so only what the filter owns is freed, not
  // the filter itself.
  CopyFilter* filter = static_cast<CopyFilter*>(element);
  if (filter->kind == OC_FILTER_DATALIST) IVecFree(&filter->datalists);
  if (filter->kind == OC_FILTER_LIBRARIES) IVecFree(&filter->libraries);
  if (filter->kind == OC_FILTER_OBJECTS) IVecFree(&filter->objects);
}

void OCC_initObject(CopyObject* object) {
  *object = CopyObject{};
  object->copyId = OC_NOT_SET;
  object->recycle = OC_RECYCLE_NOT_SET;
  MakeVector(&object->fixedCopyMap);
}

void OCC_freeObject(CopyObject* object) {
  // The list holds addresses of the fields, so FreeText clears the object's own pointers and not
  // copies.
  for (char** text :
       {&object->name, &object->session, &object->sourceDevice, &object->consolidationDevice})
    FreeText(text);
  IVecFree(&object->fixedCopyMap);
}

void OCC_initDevice(CopyDevice* device) {
  device->name = nullptr;
  WlObject obj = DeviceObject(WlDeviceBody{});
  WlInitDevice(&obj);
  // WlInitDevice worked on a local object, so its result has to be copied back.
  device->body = obj.body.device;
}

void OCC_freeDevice(CopyDevice* device) {
  WlObject obj = DeviceObject(device->body);
  WlFreeDevice(&obj);
  // Carries back what WlFreeDevice changed in the body, which would otherwise stay in the local
  // copy.
  device->body = obj.body.device;
  FreeText(&device->name);
}

void OCC_initEntry(CopyEntry* entry, int32_t kind) {
  *entry = CopyEntry{};
  entry->kind = kind;
  // An entry of neither kind stays zeroed apart from its kind, and OCC_freeEntry then frees
  // nothing.
  if (kind == OC_ENTRY_DEVICE) OCC_initDevice(&entry->device);
  if (kind == OC_ENTRY_OBJECT) OCC_initObject(&entry->object);
}

void OCC_freeEntry(void* element) {
  CopyEntry* entry = static_cast<CopyEntry*>(element);
  if (entry->kind == OC_ENTRY_DEVICE) OCC_freeDevice(&entry->device);
  if (entry->kind == OC_ENTRY_OBJECT) OCC_freeObject(&entry->object);
}
