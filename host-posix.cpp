// The command interpreter's ren built-in, for hosts that have none.
//
// It runs in-process and understands one command, "ren OLD NEW": rename
// OLD to NEW in the working directory, never over a name that is taken.
// Anything else is refused; no shell is ever started.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host.h"
#include "portability.h"

// A name in the working directory, and nothing that reaches beyond it.
static bool plain(const std::string &s)
{
	return !s.empty() && s != "." && s != ".." &&
	       s.find_first_of("/\\") == std::string::npos;
}

// Split a command line into words at blanks, as cmd does for unquoted
// text. Stops after max + 1 words, so that a longer line shows.
static int words(const char *cmd, std::string w[], int max)
{
	int n = 0;
	for (const char *p = cmd; *p && n <= max;) {
		p += std::strspn(p, " \t");
		std::size_t len = std::strcspn(p, " \t");
		if (len == 0)
			break;
		if (n < max)
			w[n] = std::string(p, len);
		n++;
		p += len;
	}
	return n;
}

// The flag is refused by some filesystems (FUSE, NFS, 9p), and by old
// kernels.
static bool unsupported(int err)
{
	return err == EINVAL || err == ENOSYS || err == ENOTSUP ||
	       err == EOPNOTSUPP;
}

// The same file under both names, as a move that stopped between its
// link and its unlink leaves it.
static bool samefile(const char *from, const char *to)
{
	struct stat a, b;
	return lstat(from, &a) == 0 && lstat(to, &b) == 0 &&
	       a.st_dev == b.st_dev && a.st_ino == b.st_ino &&
	       !S_ISDIR(a.st_mode);
}

// Move by a new link and an unlink, for a filesystem that cannot rename
// without replacing. linkat refuses a taken name just as atomically. A
// directory cannot be linked, so it keeps err, the reason renaming it
// failed. A check followed by a plain rename is never a fallback: another
// process could take the name in between, and its file would be lost.
static int linkmove(const char *from, const char *to, int err)
{
	struct stat st;
	if (lstat(from, &st) == -1)
		return errno;
	if (S_ISDIR(st.st_mode))
		return err;
	if (linkat(AT_FDCWD, from, AT_FDCWD, to, 0) == -1)
		return errno;
	if (unlinkat(AT_FDCWD, from, 0) == -1)
		return errno;
	return 0;
}

static int ren(const char *from, const char *to)
{
	if (renamenx(from, to) == 0)
		return 0;
	int err = errno;
	if (unsupported(err))
		err = linkmove(from, to, err);
	if (err == EEXIST && samefile(from, to))
		err = unlinkat(AT_FDCWD, from, 0) == 0 ? 0 : errno;
	if (err == 0)
		return 0;
	(void)std::fprintf(stderr, "ren: cannot rename '%s' to '%s': %s\n",
			   from, to, std::strerror(err));
	return 1;
}

int host::system(const char *command)
{
	std::string w[3];
	if (words(command, w, 3) != 3 || strcasecmp(w[0].c_str(), "ren") != 0 ||
	    !plain(w[1]) || !plain(w[2])) {
		(void)std::fprintf(stderr,
				   "ren: cannot run '%s': not ren OLD NEW\n",
				   command);
		return 1;
	}
	return ren(w[1].c_str(), w[2].c_str());
}
