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

// Wait until fd is ready for events; false where poll cannot wait.
static bool ready(int fd, short events)
{
	pollfd p = {fd, events, 0};
	return poll(&p, 1, -1) >= 0 || errno == EINTR;
}

// Write all of s to fd. A write cut short goes on with the rest, one cut
// by a signal is tried again, and a non-blocking pipe that is full is
// waited for: the reader may set O_NONBLOCK on the description that it
// shares with us. Only a write that cannot succeed gives up: nobody
// reads (EPIPE), or a file-size limit is reached (EFBIG).
static void put(int fd, const char *s, std::size_t len)
{
	while (len > 0) {
		ssize_t w = write(fd, s, len);
		if (w > 0) {
			s += w;
			len -= (std::size_t)w;
		} else if (w == 0 ||
			   (errno != EINTR &&
			    ((errno != EAGAIN && errno != EWOULDBLOCK) ||
			     !ready(fd, POLLOUT)))) {
			return;
		}
	}
}

// One "ren: ..." line on standard error, in one piece; returns 1, the
// failed command's status. The line must not end the run where it cannot
// be written: a reader that is gone (renpairs 2>&1 | head) would raise
// SIGPIPE, a file-size limit on stderr SIGXFSZ. Both are ignored, once,
// at the first line, and such a line is dropped.
static int warn(const char *fmt, ...)
{
	static bool hushed;
	if (!hushed) {
		(void)std::signal(SIGPIPE, SIG_IGN);
		(void)std::signal(SIGXFSZ, SIG_IGN);
		hushed = true;
	}
	char line[1024];
	std::va_list ap;
	va_start(ap, fmt);
	int len = std::vsnprintf(line, sizeof line, fmt, ap);
	va_end(ap);
	if (len < 0)
		return 1;
	if ((std::size_t)len >= sizeof line) { // still one whole line
		len = (int)sizeof line - 1;
		line[len - 1] = '\n';
	}
	put(STDERR_FILENO, line, (std::size_t)len);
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

// A move by link and unlink takes two calls, and a signal that ended
// the run between them would leave the file under both names. So while
// such a move is under way, SIGINT, SIGTERM, SIGHUP and SIGQUIT are held,
// and once it is whole the one that came takes its usual effect. Outside
// a move they act at once, as they always do. A signal that the run was
// started with ignored (nohup, a background job) stays ignored.
static volatile std::sig_atomic_t inmove, held;

static void hold(int sig)
{
	if (inmove) {
		held = sig;
		return;
	}
	(void)std::signal(sig, SIG_DFL);
	(void)std::raise(sig); // delivered once this handler returns
}

// Begin (true) or end (false) a move that must not be split; the
// handlers are set at the first one.
static void whole(bool begin)
{
	static bool set;
	if (begin && !set) {
		const int sigs[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
		struct sigaction sa = {}, old = {};
		sa.sa_handler = hold;
		sa.sa_flags = SA_RESTART;
		sigemptyset(&sa.sa_mask);
		for (int sig : sigs)
			(void)sigaddset(&sa.sa_mask, sig);
		for (int sig : sigs)
			if (sigaction(sig, nullptr, &old) == 0 &&
			    old.sa_handler != SIG_IGN)
				(void)sigaction(sig, &sa, nullptr);
		set = true;
	}
	inmove = begin;
	if (!begin && held) {
		(void)std::signal(held, SIG_DFL);
		(void)std::raise(held);
	}
}

// A new link, which refuses a taken name just as atomically, then the
// old name removed. Should that fail, both names are left, and the
// message says why. An old name that is already gone was removed by
// another run that finished this very move: the move is done.
static int linked(const char *from, const char *to)
{
	whole(true);
	if (linkat(AT_FDCWD, from, AT_FDCWD, to, 0) == -1) {
		int err = errno;
		whole(false);
		return linkrefused(err) || isdir(from) ? nosupport : err;
	}
	int err = 0;
	if (unlinkat(AT_FDCWD, from, 0) == -1 && errno != ENOENT)
		err = errno;
	whole(false);
	return err;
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
	return ready(fileno(f), POLLIN);
}
