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
#include <dirent.h>
#include <fcntl.h>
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
			continue;
		}
		if (w == 0)
			return;
		bool full = errno == EAGAIN || errno == EWOULDBLOCK;
		if (errno != EINTR && !(full && ready(fd, POLLOUT)))
			return;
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

// The ways to rename, in the order they are tried. Each returns 0 when
// it renamed, an errno when the rename failed, or nosupport when this
// filesystem cannot rename that way, so that the next way is tried.
constexpr int nosupport = -1;

// What the run has learned of its filesystem, the working directory's,
// where both names of every rename are: a way that the filesystem
// refuses for every file is not tried again.
static struct {
	bool noflag; // renamenx's flag is refused
	bool nolink; // hard links are refused
} fsys;

// One call that fails rather than replace a taken name.
static int exclusive(const char *from, const char *to)
{
	if (renamenx(from, to) == 0)
		return 0;
	if (!flagrefused(errno))
		return errno;
	fsys.noflag = true;
	return nosupport;
}

// What linkat's failure err on from means. A filesystem that has no
// hard links refuses every file, and is not asked again; EPERM is also
// what a directory gets, and under Linux's fs.protected_hardlinks a file
// of another user's, so it counts for the filesystem only where neither
// can be the reason. (An immutable file gets EPERM too. Taken for the
// filesystem's, it sends the files after it to the last resort, which
// still never replaces a name that is taken before its check.)
static int linkfailed(int err, const char *from)
{
	struct stat st;
	bool known = lstat(from, &st) == 0;
	if (known && S_ISDIR(st.st_mode))
		return nosupport;
	if (!linkrefused(err))
		return err;
	if (err != EPERM || geteuid() == 0 || (known && geteuid() == st.st_uid))
		fsys.nolink = true;
	return nosupport;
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
		return linkfailed(err, from);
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
	int err = nosupport;
	if (!fsys.noflag)
		err = exclusive(from, to);
	if (err == nosupport && !fsys.nolink)
		err = linked(from, to);
	if (err == nosupport)
		err = checked(from, to);
	return err;
}

// Both names are entries of their own in the working directory. On a
// case-insensitive volume two spellings of a name find one entry, which
// the listing shows under one of them only.
static bool listed(const char *from, const char *to)
{
	DIR *dir = opendir(".");
	if (dir == nullptr)
		return false;
	bool a = false, b = false;
	for (const dirent *e; (e = readdir(dir)) != nullptr;) {
		a = a || std::strcmp(e->d_name, from) == 0;
		b = b || std::strcmp(e->d_name, to) == 0;
	}
	(void)closedir(dir);
	return a && b;
}

// Read up to len bytes of fd, fewer only at the end of the file; -1 on
// an error.
static ssize_t fill(int fd, char *buf, std::size_t len)
{
	std::size_t got = 0;
	while (got < len) {
		ssize_t r = read(fd, buf + got, len - got);
		if (r == 0)
			break;
		if (r < 0 && errno != EINTR)
			return -1;
		if (r > 0)
			got += (std::size_t)r;
	}
	return (ssize_t)got;
}

// The two files hold the same bytes.
static bool samebytes(const char *from, const char *to)
{
	static char a[16384], b[sizeof a];
	int fa = openat(AT_FDCWD, from, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
	int fb = openat(AT_FDCWD, to, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
	bool same = fa >= 0 && fb >= 0;
	while (same) {
		ssize_t na = fill(fa, a, sizeof a), nb = fill(fb, b, sizeof b);
		same = na >= 0 && na == nb &&
		       std::memcmp(a, b, (std::size_t)na) == 0;
		if (na <= 0)
			break;
	}
	if (fa >= 0)
		(void)close(fa);
	if (fb >= 0)
		(void)close(fb);
	return same;
}

// The new name already holds what the old name holds, as a move that
// stopped between its link and its unlink leaves it: then all that is
// left to do is to drop the old name. That must never drop a name whose
// data the new name does not keep:
// - Both must be entries of their own, not one entry that a
//   case-insensitive volume finds under both spellings: dropping that
//   drops the file, even when a second hard link gives it two links.
// - Where inode numbers are the filesystem's own, they must be one inode
//   with at least two links. A symbolic link to the file is another
//   inode, which lstat tells apart.
// - Where a FUSE daemon makes them up (sshfs, mergerfs and unionfs-fuse
//   give each name its own), two regular files of the same size, mode
//   and modification time that hold the same bytes: whether or not they
//   are one file, the new name keeps every byte of the old one.
static bool halfmoved(const char *from, const char *to)
{
	struct stat a, b;
	if (lstat(from, &a) != 0 || lstat(to, &b) != 0 || S_ISDIR(a.st_mode))
		return false;
	bool one =
		a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_nlink >= 2;
	bool alike = S_ISREG(a.st_mode) && S_ISREG(b.st_mode) &&
		     a.st_size == b.st_size && a.st_mode == b.st_mode &&
		     a.st_mtime == b.st_mtime && madeupinodes() &&
		     samebytes(from, to);
	return (one || alike) && listed(from, to);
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
