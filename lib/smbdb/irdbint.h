// Internals of the integration-database access layer.
#pragma once

#include <cstddef>

// irdbGetLocalFile, with the count of the bytes read (before the NUL added
// after them) in *size when size is not NULL.
int irdbGetLocalData(int group, const char* name, char** text, size_t* size);
