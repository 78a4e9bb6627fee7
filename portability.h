// What differs between the POSIX hosts, kept in one place.
#pragma once

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#if defined(__APPLE__)
#include <sys/mount.h>
#else
#include <sys/vfs.h>
#endif

#if defined(__linux__) && !defined(HAVE_RENAMEAT2)
#include <sys/syscall.h>
#include <unistd.h>
#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif
#endif

// Rename from to to, both in the working directory, failing with EEXIST
// rather than replacing a name that is taken. Where the C library has no
// renameat2 (musl, glibc before 2.28: HAVE_RENAMEAT2 is unset), it is the
// kernel's own call, which Linux has had since 3.15; an older kernel
// answers ENOSYS.
static inline int renamenx(const char *from, const char *to)
{
#if defined(__APPLE__)
	return renameatx_np(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCL);
#elif defined(HAVE_RENAMEAT2)
	return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
#else
	return (int)syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to,
			    RENAME_NOREPLACE);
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

// The working directory is on a FUSE filesystem, whose daemon may make up
// the inode numbers and link counts that it shows.
static inline bool madeupinodes()
{
	struct statfs fs;
	if (statfs(".", &fs) != 0)
		return false;
#if defined(__APPLE__)
	return std::strstr(fs.f_fstypename, "fuse") != nullptr;
#else
	return fs.f_type == 0x65735546; // FUSE_SUPER_MAGIC
#endif
}
