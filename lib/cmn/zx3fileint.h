// Internals of the portable file layer.
#pragma once

#include <linux/fiemap.h>
#include <sys/types.h>
#include <unistd.h>
#include <cstddef>

// The write call of CmnWriteAll and CmnPutFile: the system's write; a test
// puts a call here that cuts or fails writes.
extern ssize_t (*Zx3Write)(int fd, const void* data, size_t len);

// The user whose regular file CmnPutFile may replace (others' files are
// written in place): the effective user; a test puts another here.
extern uid_t (*Zx3Owner)();

// The owner and group given to a replacement (fchown); a test puts a call
// here that refuses them.
extern int (*Zx3Chown)(int fd, uid_t owner, gid_t group);

// The reservation of room for a file written in place (fallocate); a test
// puts a call here that the file system does not support.
extern int (*Zx3Reserve)(int fd, int mode, off_t offset, off_t len);

// The map of a file's extents (FS_IOC_FIEMAP), which tells the holes that a
// file written in place has room taken for; a test puts a call here that
// answers as ext2 answers.
extern int (*Zx3MapExtents)(int fd, struct fiemap* map);

// The write-back of a file CmnPutFile wrote (fsync); a test puts a call here
// that fails.
extern int (*Zx3Sync)(int fd);

// The random source of temporary names (getrandom); a test puts a call here
// whose names it knows.
extern ssize_t (*Zx3Random)(void* buf, size_t len, unsigned flags);

// The open of an existing name CmnPutFile writes (open); a test puts a call
// here that records the flags.
extern int (*Zx3Open)(const char* path, int flags, mode_t mode);

// The rename of a temporary file to the name it replaces (renameat2 with
// flags); a test puts a call here that fails.
extern int (*Zx3Rename)(const char* from, const char* to, unsigned flags);

// The read of a file's inode flags (FS_IOC_GETFLAGS); a test puts a call
// here that gives a directory flags the sandbox cannot set.
extern int (*Zx3GetFlags)(int fd, int* flags);
