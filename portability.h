// What differs between the POSIX hosts, kept in one place.
#pragma once

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>

// Rename from to to, both in the working directory, failing with EEXIST
// rather than replacing a name that is taken.
static inline int renamenx(const char *from, const char *to)
{
#if defined(__APPLE__)
	return renameatx_np(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCL);
#else
	return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
#endif
}

// renamenx failed because the filesystem does not take its flag: FUSE,
// NFS and 9p, or an old kernel, on Linux; FAT, exFAT and SMB on macOS.
static inline bool flagrefused(int err)
{
	return err == EINVAL || err == ENOSYS || err == ENOTSUP ||
	       err == EOPNOTSUPP;
}

// linkat failed because the filesystem has no hard links (FAT, exFAT,
// SMB), or because Linux's fs.protected_hardlinks forbids linking a file
// of another user's that may still be renamed.
static inline bool linkrefused(int err)
{
	return err == EPERM || err == ENOTSUP || err == EOPNOTSUPP ||
	       err == ENOSYS;
}
