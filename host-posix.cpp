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
#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host.h"
#include "onefile.h"
#include "portability.h"
#include "trust.h"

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
// such a move is under way, every signal that would end the run is held,
// and once the move is whole the one that came takes its usual effect.
// Outside a move they act at once, as they always do. A signal that the
// run was started with ignored (nohup, a background job) stays ignored.
static volatile std::sig_atomic_t inmove, held;

// The signals that a fault of the program's own instructions raises. One
// of those is held too, but only where it was sent from outside, as kill
// sends it: a real fault cannot wait, and acts at once.
static bool fault(int sig)
{
	return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE ||
	       sig == SIGILL || sig == SIGTRAP || sig == SIGSYS;
}

static void hold(int sig, siginfo_t *si, void *)
{
	if (inmove && (!fault(sig) || sent(si))) {
		held = sig;
		return;
	}
	(void)std::signal(sig, SIG_DFL);
	(void)std::raise(sig); // delivered once this handler returns
}

// Begin (true) or end (false) a move that must not be split; the
// handlers are set at the first one, so a move costs no call for them.
static void whole(bool begin)
{
	static bool set;
	if (begin && !set) {
		struct sigaction sa = {}, old = {};
		sa.sa_sigaction = hold;
		sa.sa_flags = SA_SIGINFO | SA_RESTART;
		endsigs(&sa.sa_mask);
		for (int sig = 1; sig < NSIG; sig++)
			if (sigismember(&sa.sa_mask, sig) == 1 &&
			    sigaction(sig, &sa, &old) == 0 &&
			    old.sa_handler == SIG_IGN)
				(void)sigaction(sig, &old, nullptr);
		set = true;
	}
	inmove = begin;
	if (!begin && held) {
		(void)std::signal(held, SIG_DFL);
		(void)std::raise(held);
	}
}

// What a way to rename returns beside 0 and an errno, in the order they
// are tried: this way cannot work on this filesystem, so the next one is
// tried; the link was refused with EPERM, for a reason of the
// filesystem's or of this file's, which the next way tells; or the
// rename failed and has been reported already; or another has finished
// this very move.
constexpr int nosupport = -1, eperm = -2, reported = -3, moved = -4;

// What the run has learned of its filesystem, the working directory's,
// where both names of every rename are: a way that the filesystem
// refuses for every file is not tried again.
static struct {
	bool noflag = false;   // renamenx's flag is refused
	bool nolink = false;   // hard links are refused
	bool noremove = false; // a name made here cannot be removed
	bool asked = false;    // mount holds what the mount is
	Mount mount = {};
	int sticky = -1; // others' files are kept from us (see othersfile)
	uid_t euid = 0;  // ours, once sticky has been asked
} fsys;

// What the mount is, asked once a run, and only of a run that gets past
// the one call: one that would link, or finds a name taken.
static const Mount &mount()
{
	if (!fsys.asked) {
		fsys.mount = mountof();
		fsys.asked = true;
	}
	return fsys.mount;
}

// Whether a look at a name may be answered from a network client's
// cache that the folder's revalidation clears (see revalidate): the
// kernel's clients of a server elsewhere, not a FUSE daemon, whose
// cache of its own no open of the folder reaches.
static bool stale()
{
	const Mount &m = mount();
	return m.remote && !m.daemon;
}

// In a sticky folder (as /tmp) that is not ours, a file of another
// user's may be neither removed nor renamed by us, but where we may read
// and write it, fs.protected_hardlinks still lets a link to it be made:
// one that we could not remove either, under a name taken for good. So
// such a file is never linked. A user's answer is the one that a rename
// of it gets, EPERM. Root may remove any file where the kernel's own
// rights are all that count: root of the first user namespace, on a
// filesystem of the kernel's that is not served from elsewhere. Any
// other root may not (a user namespace's has no rights over users it
// does not map, and an NFS server maps root to nobody by default), and
// cannot tell: it moves such a file by the last resort, one rename,
// which the filesystem refuses or does whole. Returns 0 (link it), EPERM,
// or nosupport (the last resort). The folder is asked once a run, and
// the file only where the folder is sticky.
static int othersfile(const char *from)
{
	struct stat st;
	if (fsys.sticky < 0) {
		fsys.euid = geteuid();
		bool kept = stat(".", &st) == 0 &&
			    (st.st_mode & S_ISVTX) != 0 &&
			    st.st_uid != fsys.euid;
		const Mount &m = mount();
		if (!kept || (wholeroot() && m.known && !m.remote && !m.daemon))
			fsys.sticky = 0;
		else
			fsys.sticky = fsys.euid == 0 ? 2 : 1;
	}
	if (fsys.sticky == 0 || lstat(from, &st) != 0 || st.st_uid == fsys.euid)
		return 0;
	return fsys.sticky == 1 ? EPERM : nosupport;
}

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
// hard links refuses every file, and is not asked again. EPERM is also
// what a directory gets, an immutable or append-only file, and under
// Linux's fs.protected_hardlinks a file that is not ours (one of an
// owner that a user namespace does not map, too): for a file of ours it
// may be the filesystem's, for any other it is the file's. A file that
// has all the links it may have (EMLINK) is moved another way. Any
// other answer (a taken name, a missing file) is the file's own, and
// needs no look at it.
static int linkfailed(int err, const char *from)
{
	if (err == EMLINK)
		return nosupport;
	if (!linkrefused(err))
		return err;
	struct stat st;
	bool known = lstat(from, &st) == 0;
	if (known && S_ISDIR(st.st_mode))
		return nosupport;
	if (err != EPERM) {
		fsys.nolink = true;
		return nosupport;
	}
	return known && st.st_uid == geteuid() ? eperm : nosupport;
}

// The old name could not be removed, for err, after the new link was
// made. What is known for certain decides what follows, not a comparison
// that a FUSE cache can spoil (see alike()):
// - an old name that is gone was removed by another run that finished
//   this very move: the move is done;
// - one that now holds a directory, which is why its unlink failed, was
//   put there by another program: the file is under its new name alone,
//   and that tells nothing of the filesystem;
// - any other refusal is the folder's or the filesystem's, which lets
//   names be made there but not removed: no later file is linked. The
//   new link is taken back where it is provably still the one just made
//   (the lstats of both names agree, as they did a moment ago), and the
//   file keeps its old name alone. Where it is not provably ours, or its
//   removal is refused too, both names stay, and the message says so;
//   where the new name is gone already, the old one holds the file.
// The bytes are not read: a FUSE daemon that finds a name removed while
// it is open renames it to a hidden name instead, which a filesystem
// that refuses removals allows, and there the hidden name would stay.
static int unlinked(int err, const char *from, const char *to)
{
	struct stat a, b;
	if (stale())
		revalidate();
	bool old = lstat(from, &a) == 0;
	if (!old && errno == ENOENT)
		return 0;
	if (old && S_ISDIR(a.st_mode)) {
		(void)warn("ren: renamed '%s' to '%s', but another program "
			   "has put a directory at '%s' since: %s\n",
			   from, to, from, std::strerror(err));
		return reported;
	}
	fsys.noremove = true;
	bool both = old && lstat(to, &b) == 0;
	if (old && !both && errno == ENOENT)
		return err;
	if (both && alike(a, b) &&
	    (unlinkat(AT_FDCWD, to, 0) == 0 || errno == ENOENT))
		return err;
	if (both)
		(void)warn("ren: cannot rename '%s' to '%s': left under both "
			   "names: %s\n",
			   from, to, std::strerror(err));
	else
		(void)warn(
			"ren: cannot rename '%s' to '%s': the names cannot be "
			"looked at, and are left as they are: %s\n",
			from, to, std::strerror(err));
	return reported;
}

// Where the client links by the file handle that its cache holds for the
// old name, and unlinks by name on the server (NFS, 9p: mountof), the two
// could be two files after another machine's save there (an editor's,
// which keeps the old file under a backup name): the unlink would remove
// the one that was saved. So the folder is asked for anew before the
// link, and once more after it, and the old name is removed only where
// both names still show one file, the one just linked: that look is the
// last check before the unlink, as in a rerun's finish. Any other answer
// is another program's doing since, and nothing is removed: where the
// old name is gone, the move is done; where the new name is gone, or
// the names hold two files, each keeps what it holds, and the message
// says so. 0 where the old name is to be removed.
static int relinked(const char *from, const char *to)
{
	struct stat a, b;
	revalidate();
	int olderr = lstat(from, &a) == 0 ? 0 : errno;
	int newerr = lstat(to, &b) == 0 ? 0 : errno;
	if (olderr == 0 && newerr == 0 && alike(a, b))
		return 0;
	if (olderr == ENOENT && newerr == 0)
		return moved;
	if (olderr == 0 && newerr == 0)
		(void)warn("ren: cannot rename '%s' to '%s': another program "
			   "has put another file at one of the names since, "
			   "and both are left as they are\n",
			   from, to);
	else if (olderr == 0 && newerr == ENOENT)
		(void)warn("ren: cannot rename '%s' to '%s': another program "
			   "has removed '%s' since, and the file is left "
			   "under its old name\n",
			   from, to, to);
	else
		(void)warn("ren: cannot rename '%s' to '%s': the names cannot "
			   "be looked at, and are left as they are: %s\n",
			   from, to,
			   std::strerror(olderr != 0 ? olderr : newerr));
	return reported;
}

// A new link, which refuses a taken name just as atomically, then the
// old name removed. An old name that is already gone was removed by
// another run that finished this very move: the move is done.
static int linked(const char *from, const char *to)
{
	whole(true);
	if (stale())
		revalidate();
	if (linkat(AT_FDCWD, from, AT_FDCWD, to, 0) == -1) {
		int err = errno;
		whole(false);
		return linkfailed(err, from);
	}
	int err = mount().handle ? relinked(from, to) : 0;
	if (err == 0 && unlinkat(AT_FDCWD, from, 0) == -1 && errno != ENOENT)
		err = unlinked(errno, from, to);
	whole(false);
	return err == moved ? 0 : err;
}

// The last resort, for a filesystem without links: a check that the new
// name is free, then a plain rename. A name taken between the two would
// be replaced; no call closes that window here, as for mv -n.
static int checked(const char *from, const char *to)
{
	struct stat st;
	if (stale())
		revalidate(); // the server's answer, not the cache's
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
// happens only where neither the flag nor a link can be had. A union of
// folders is never linked (see mountof): a rename there is one call on
// every branch, and its unlink would take the old name off each. A link
// refused with EPERM to a file of ours that the last resort then renames
// was refused by the filesystem, which has no links: an immutable or
// append-only file cannot be renamed either.
static int move(const char *from, const char *to)
{
	int err = nosupport;
	if (!fsys.noflag)
		err = exclusive(from, to);
	if (err == nosupport && !fsys.nolink && !fsys.noremove &&
	    !mount().joined) {
		err = othersfile(from);
		if (err == 0)
			err = linked(from, to);
	}
	if (err != nosupport && err != eperm)
		return err;
	int done = checked(from, to);
	if (err == eperm && done == 0)
		fsys.nolink = true;
	return done;
}

// Rename from to to, as the ren built-in does, and say why where it
// cannot. A taken new name may be the old name's own file, a move that
// stopped between its link and its unlink, which a rerun finishes; not
// on a union, where the two names may stand on two branches, and the
// old name's removal would take it off both.
static int ren(const char *from, const char *to)
{
	int err = move(from, to);
	if (err == EEXIST && !mount().joined)
		err = finish(from, to, mount().inodes, stale());
	if (err == reported)
		return 1;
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
