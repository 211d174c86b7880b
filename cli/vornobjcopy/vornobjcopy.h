// vornobjcopy: turns its command line into a copy specification, starts an
// object copy session on the cell manager with it and follows the session
// until it ends (or, without monitoring, prints the session's key). The frame
// it shares with the consolidation command is in occmd.h.
#pragma once

#include "occmd.h"

// Catalogue set of the command and its own messages (the shared ones are in
// occmd.h).
inline constexpr int OcNlsSet = 57;
inline constexpr int OcMsgFullFailed = 12;
inline constexpr int OcMsgOriginalOnly = 40;  // notes of the -full queries
inline constexpr int OcMsgNothingFurther = 41;
inline constexpr int OcMsgChainIncomplete = 42;
inline constexpr int OcMsgVersionsGone = 43;

inline constexpr int OcSessionType = 16;  // object copy session

// The command's description for OcMain.
extern const OcCommand OcCopyCommand;
