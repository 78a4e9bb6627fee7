// The command interpreter's ren built-in, for hosts that have none.
//
// It runs in-process and understands one command, "ren OLD NEW": rename
// OLD to NEW in the working directory, never over a name that is taken.
// Anything else is refused; no shell is ever started.
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host.h"
#include "portability.h"

// One "ren: ..." line on standard error, in one write; returns 1, the
// failed command's status. Nobody may be reading (renpairs 2>&1 | head):
// SIGPIPE must not end the run halfway, so it is ignored, and a line
// that cannot be written is dropped.
static int warn(const char *fmt, ...)
{
	(void)std::signal(SIGPIPE, SIG_IGN);
	std::va_list ap;
	va_start(ap, fmt);
	(void)std::vfprintf(stderr, fmt, ap);
	va_end(ap);
	return 1;
}

// A name in the working directory, and nothing that reaches beyond it.
static bool plain(const char *s)
{
	return *s != '\0' && std::strcmp(s, ".") != 0 &&
	       std::strcmp(s, "..") != 0 && std::strpbrk(s, "/\\") == nullptr;
}

// Room for one word: a name in a directory is at most NAME_MAX (255)
// bytes long.
constexpr std::size_t wordmax = 256;

// Split a command line into words at blanks, as cmd does for unquoted
// text. Stops after max + 1 words, so that a longer line shows. A word
// too long for its room is never cut short: the line counts as one of
// max + 1 words, and so is refused.
static int words(const char *cmd, char w[][wordmax], int max)
{
	int n = 0;
	for (const char *p = cmd; *p && n <= max;) {
		p += std::strspn(p, " \t");
		std::size_t len = std::strcspn(p, " \t");
		if (len == 0)
			break;
		if (len >= wordmax)
			return max + 1;
		if (n < max) {
			std::memcpy(w[n], p, len);
			w[n][len] = '\0';
		}
		n++;
		p += len;
	}
	return n;
}

// The ways to rename, in the order they are tried. Each returns 0 when
// it renamed, an errno when the rename failed, or nosupport when this
// filesystem cannot rename that way, so that the next way is tried.
constexpr int nosupport = -1;

// One call that fails rather than replace a taken name.
static int exclusive(const char *from, const char *to)
{
	if (renamenx(from, to) == 0)
		return 0;
	return flagrefused(errno) ? nosupport : errno;
}

static bool isdir(const char *path)
{
	struct stat st;
	return lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// A new link, which refuses a taken name just as atomically, then the
// old name removed. Should that fail, both names are left, and the
// message says why.
static int linked(const char *from, const char *to)
{
	if (linkat(AT_FDCWD, from, AT_FDCWD, to, 0) == -1) {
		int err = errno;
		return linkrefused(err) || isdir(from) ? nosupport : err;
	}
	if (unlinkat(AT_FDCWD, from, 0) == -1)
		return errno;
	return 0;
}

// The last resort, for a filesystem without links: a check that the new
// name is free, then a plain rename. A name taken between the two would
// be replaced; no call closes that window here, as for mv -n.
static int checked(const char *from, const char *to)
{
	struct stat st;
	if (lstat(to, &st) == 0)
		return EEXIST;
	if (errno != ENOENT)
		return errno;
	if (renameat(AT_FDCWD, from, AT_FDCWD, to) == -1)
		return errno;
	return 0;
}

// Rename from to to, never over a taken name: each way is tried only
// where the one before cannot work on this filesystem, so a plain rename
// happens only where neither the flag nor a link can be had.
static int move(const char *from, const char *to)
{
	int err = exclusive(from, to);
	if (err != nosupport)
		return err;
	err = linked(from, to);
	if (err != nosupport)
		return err;
	return checked(from, to);
}

// The new name is a second link to the old name's file, as a move that
// stopped between its link and its unlink leaves it. Not one file seen
// under two spellings on a case-insensitive volume, which has one link,
// nor a symbolic link to it, which lstat tells apart.
static bool halfmoved(const char *from, const char *to)
{
	struct stat a, b;
	return lstat(from, &a) == 0 && lstat(to, &b) == 0 &&
	       a.st_dev == b.st_dev && a.st_ino == b.st_ino &&
	       !S_ISDIR(a.st_mode) && a.st_nlink >= 2;
}

static int ren(const char *from, const char *to)
{
	int err = move(from, to);
	// A rerun finishes a half-done move by dropping the old name.
	if (err == EEXIST && halfmoved(from, to))
		err = unlinkat(AT_FDCWD, from, 0) == 0 ? 0 : errno;
	if (err != 0)
		return warn("ren: cannot rename '%s' to '%s': %s\n", from, to,
			    std::strerror(err));
	return 0;
}

int host::system(const char *command)
{
	char w[3][wordmax];
	if (words(command, w, 3) != 3 || strcasecmp(w[0], "ren") != 0 ||
	    !plain(w[1]) || !plain(w[2]))
		return warn("ren: cannot run '%s': not ren OLD NEW\n", command);
	return ren(w[1], w[2]);
}

bool host::await(std::FILE *f)
{
	pollfd p = {fileno(f), POLLIN, 0};
	return poll(&p, 1, -1) >= 0 || errno == EINTR;
}
