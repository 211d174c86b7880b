// vornobjconsolidate: starts and follows an object consolidation session the
// way vornobjcopy starts and follows a copy session, on the frame of occmd.h:
// file-system objects only, each with a consolidation device, or a stored
// consolidation list.
#pragma once

#include "occmd.h"

// Catalogue set of the command; its messages are numbered as in occmd.h.
inline constexpr int OcConsNlsSet = 29;

inline constexpr int OcConsSessionType = 17;  // object consolidation session

// The consolidation-list mode: no objects, a stored list named instead.
inline constexpr int OC_MODE_CONSLIST = OC_MODE_COPYLIST;
