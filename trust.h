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

// What the mount that the working directory is on is, as far as a rename
// needs to know, from its type. All false where the type cannot be told.
struct Mount {
	bool known;  // its type was told
	bool inodes; // its inode numbers name one file each, so that two
		     // names whose lstats agree are one file
	bool joined; // a union of folders, where a name may stand on more
		     // than one branch
	bool remote; // served from elsewhere: a network filesystem
	bool handle; // one of those whose client links by the file handle
		     // that it holds for the old name, but unlinks by name
	bool daemon; // served by a daemon in user space (FUSE)
};
Mount mountof();

// The types of kind ("trusted", "union", "remote" or "handle") on os ("linux"
// or "macos"), as that system names them, ending in a null pointer; a null
// pointer for any other kind or os. mountof() takes the lists of the
// system it is built for.
const char *const *types(const char *kind, const char *os);
