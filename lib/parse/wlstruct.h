// Objects of the backup-specification model: a common head (kind, name,
// host, path) and the body of the kind.
#pragma once

#include <cstdint>

#include "wldevice.h"

inline constexpr int32_t WL_KIND_DEVICE = 999;

// Texts are heap copies owned by the object (NULL: none). Kept in vectors
// as byte copies.
struct WlObject {
  int32_t kind;
  char* name;
  char* host;
  char* path;
  union {
    WlDeviceBody device;
  } body;
};
