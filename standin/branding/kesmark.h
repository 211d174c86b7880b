// Branding library of the product: texts by id, each NUL-terminated and
// valid for the whole run.
#pragma once

inline constexpr int KesmarkProductName = 4;
inline constexpr int KesmarkProductRelease = 16;

extern "C" const char* GetKesmarkString(int id);
