// Helpers shared by the error-handling sources.
#pragma once

#include <string>

// The catalogue text (set, number) used as printf format for the arguments,
// without a length limit.
std::string ErhCatFormat(int set, int number, ...);

// " SystemErr: " part of the mark, promote, clear and report traces.
const char* ErhSysErrLabel(void);

// Stores the short name of src (ERH_TEXT_MAX) into dest.
void ErhSetSource(char* dest, const char* src);
