// Internals of the portable file layer.
#pragma once

#include <sys/types.h>
#include <cstddef>

// The write call of CmnWriteAll and CmnPutFile: the system's write; a test
// puts a call here that cuts or fails writes.
extern ssize_t (*Zx3Write)(int fd, const void* data, size_t len);
