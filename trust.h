// Which filesystem the working directory is on, and whether its inode
// numbers name one file each, so that two names whose lstats agree are
// one file.
#pragma once

#include <cstddef>

// The type of the filesystem that the working directory is on, as the
// system names it (ext4, xfs, 9p, fuse.bindfs, apfs, ...), into name of
// size bytes; false where it cannot be told. On Linux the type of the
// mount that the directory is on, as the kernel's table of mounts has it.
bool fstype(char *name, std::size_t size);

// The filesystem's inode numbers name one file each, so that two names
// whose lstats agree are one file. False where the filesystem is
// unknown.
bool trueinodes();

// The types whose inode numbers are trusted on os, "linux" or "macos",
// as that system names them, ending in a null pointer; a null pointer
// for any other os. trueinodes() takes the list of the system it is
// built for.
const char *const *trustedtypes(const char *os);
