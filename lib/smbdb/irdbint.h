// Internals of the integration-database access layer.
#pragma once

#include <cstddef>

// irdbGetLocalFile with its size: the text's bytes (NUL included) in *size
// when that is given. Binary: the bytes as stored (a leading byte-order mark
// kept), their count (before the NUL added after them) in *size, and a file
// of more than INT_MAX bytes refused (ERH_FILEACCESS with EFBIG) since the
// binary get's size is an int. For a secret every block that held its bytes
// is wiped before it is freed or moved; *text is then the caller's to wipe.
int irdbGetLocalData(int group, const char* name, char** text, size_t* size, bool binary,
                     bool secret);

// After a failed local get: whether its file does not exist (ENOENT), the
// one failure that means an absent record in local-files mode.
bool irdbLocalMissing(void);
