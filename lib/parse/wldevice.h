// The options body of a DEVICE entry (concurrency, switches, media pool,
// buffers, segment size, resource type, preallocated media, preferred host)
// with its constructor, destructor and writer. The functions take the
// backup-specification object that holds the body (kind WL_KIND_DEVICE).
#pragma once

#include <cstdint>

#include "ivec.h"
#include "wllist.h"

struct PsToken;
struct WlObject;

// Tri-state switches: 0 absent, 1 the negative spelling, 2 the positive one.
inline constexpr int32_t WlTriAbsent = 0;
inline constexpr int32_t WlTriNegative = 1;
inline constexpr int32_t WlTriPositive = 2;

// Texts are heap copies owned by the body (NULL: not set).
struct WlDeviceBody {
  int32_t concurrency;   // 0: not given
  int32_t append;        // tri-state
  int32_t crc;           // tri-state
  int32_t deviceSwitch;  // tri-state that no keyword spells
  int32_t rescan;        // tri-state
  int32_t sync;          // 0 or 2
  char* pool;
  int32_t buffers;  // 0: not given
  int32_t segment;  // 0: not given
  char* resourceType;
  char* xcopy;
  IVec prealloc;  // preallocated media (strings), in the order given
  char* preferredHost;
};

// Sets the kind to WL_KIND_DEVICE, clears the body and makes the empty
// preallocation list; the object's name, host and path are left alone.
void WlInitDevice(WlObject* obj);
// Frees the preallocation list and every text (set to NULL); numbers stay.
// A kind other than WL_KIND_DEVICE is a fatal assertion.
void WlFreeDevice(WlObject* obj);
// Writes the options that are set: at depth > 0 one line each (depth tabs,
// keyword, value), at depth 0 only the inline options run together. Keywords
// are spelled from table; an option it does not spell is left out.
int WlPutDevice(const WlObject* obj, WlOutputFn out, int depth, const PsToken* table);
