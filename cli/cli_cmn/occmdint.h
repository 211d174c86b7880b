// Internals of the copy commands' frame.
#pragma once

#include "occmd.h"

// The actions of the options that the commands' tables name alike, found
// after the command's own rows.
extern const OcOption OcCommonOptions[];
extern const int OcCommonOptionRows;
