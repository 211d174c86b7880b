// Internal to the packed-message module.
#pragma once

// Bounds of a floating-point format taken from a packed message.
inline constexpr int PackFloatMaxWidth = 40;
inline constexpr int PackFloatMaxPrecision = 17;

// 1 when format holds exactly one floating-point directive (flags, width and
// precision within the bounds, no '*', no position, no length but 'l') and
// otherwise only text and "%%".
int PackIsFloatFormat(const char* format);

inline constexpr int PackTraceLevel = 100;
