// What differs between the POSIX hosts, kept in one place.
#pragma once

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
