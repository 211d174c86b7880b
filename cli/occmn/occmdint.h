// Internals of the copy commands' frame.
#pragma once

#include "occmd.h"

// The option rows that both commands' tables hold, OcCommonOptionRows of them.
extern const OcOption OcCommonOptions[];
