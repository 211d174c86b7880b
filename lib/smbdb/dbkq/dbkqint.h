// Internals shared by the files of the KQ record layer.
#pragma once

inline constexpr int KQ_LVL = 99;         // function frames
inline constexpr int KQ_LVL_STEP = 35;    // progress
inline constexpr int KQ_LVL_DUMP = 135;   // contents and tables
inline constexpr int KQ_LIST_CODE = 102;  // the leading number of a fetched list
// A content line of the longest fields fits (about 1,750 bytes).
inline constexpr int KQ_LINE_SIZE = 2048;
