// Whether two names of the working directory are one file, so that
// dropping either loses nothing: the proof that a rerun asks for before
// it finishes a move that was left half done.
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "onefile.h"
#include "portability.h"

// s is plain ASCII.
static bool ascii(const char *s)
{
	while (*s != '\0' && (unsigned char)*s < 0x80)
		s++;
	return *s == '\0';
}

// Two names of one directory could be one entry of a case-insensitive
// volume, which finds it under either spelling: they differ at most in
// the case of ASCII letters, or either holds a byte beyond ASCII, whose
// case or form such a volume may fold too.
static bool oneentry(const char *a, const char *b)
{
	return !ascii(a) || !ascii(b) || strcasecmp(a, b) == 0;
}

// Both names are entries of their own in the working directory, as the
// listing shows them. A directory that cannot be read shows nothing.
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

// Two lstats agree on all that one inode cannot disagree with itself on:
// device and number, type and mode, owner and group, size, and the times
// of the last write and the last change. Not the link count, which FUSE
// may show for an old name as it was before a new link, nor the time of
// the last read, which a comparison of the bytes moves.
//
// Agreement proves one file wherever the numbers do (with the bytes,
// where they may not). Disagreement right after a change of the run's
// own proves nothing: where the daemon gives each name an inode of the
// kernel's own (libfuse's high-level API does), FUSE shows the older name
// as the kernel last asked of it, for up to a second (its attribute
// cache), and after a link that is with the link count and the time of
// change from before it. So two names of one file that a link has just
// made may disagree, and that is no sign of another program's doing.
bool alike(const struct stat &a, const struct stat &b)
{
	return a.st_dev == b.st_dev && a.st_ino == b.st_ino &&
	       a.st_mode == b.st_mode && a.st_uid == b.st_uid &&
	       a.st_gid == b.st_gid && a.st_size == b.st_size &&
	       a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
	       a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
	       a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
	       a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Open name to read, never waiting on a FIFO or a device put there
// since the lstat: what was opened is not checked here, as the lstats
// made after the reading show any file put at either name meanwhile.
static int openas(const char *name)
{
	return openat(AT_FDCWD, name,
		      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY |
			      O_CLOEXEC);
}

// Read up to len bytes of fd, fewer only where the end of the file is
// met, which *end then says; -1 on an error, which is no end.
static ssize_t fill(int fd, char *buf, std::size_t len, bool *end)
{
	std::size_t got = 0;
	*end = false;
	while (got < len) {
		ssize_t r = read(fd, buf + got, len - got);
		if (r < 0 && errno == EINTR)
			continue;
		if (r < 0)
			return -1;
		if (r == 0) {
			*end = true;
			break;
		}
		got += (std::size_t)r;
	}
	return (ssize_t)got;
}

// The regular files at from and to, of size bytes each as their lstats
// said, hold the same bytes: each is read to its end, once, and no
// further. More bytes than that is another file (or a device: /dev/zero
// never ends). Both are left open in fd, for the caller to close.
bool samebytes(const char *from, const char *to, off_t size, int fd[2])
{
	static char x[16384], y[sizeof x];
	fd[0] = openas(from);
	fd[1] = openas(to);
	bool same = fd[0] >= 0 && fd[1] >= 0;
	for (off_t total = 0; same;) {
		bool ex = false, ey = false;
		ssize_t nx = fill(fd[0], x, sizeof x, &ex),
			ny = fill(fd[1], y, sizeof y, &ey);
		total += nx;
		same = nx >= 0 && nx == ny && ex == ey && total <= size &&
		       std::memcmp(x, y, (std::size_t)nx) == 0;
		if (ex)
			break;
	}
	return same;
}

// The symbolic links from and to point to the same place.
static bool sametarget(const char *from, const char *to)
{
	char x[4096], y[sizeof x];
	ssize_t nx = readlinkat(AT_FDCWD, from, x, sizeof x);
	ssize_t ny = readlinkat(AT_FDCWD, to, y, sizeof y);
	return nx >= 0 && nx == ny && (std::size_t)nx < sizeof x &&
	       std::memcmp(x, y, (std::size_t)nx) == 0;
}

// A network filesystem's client answers a lookup from its cache of the
// folder for up to about 30 s (NFS's acdirmin) after it last asked the
// server, and may map a name to the file that was there then, though
// another machine has saved another file under it since: the save of an
// editor that keeps the old file (renamed to a backup, or still open
// there). A removal by name then takes the file that was never looked
// at. Opening the folder makes the client ask the server for it (NFS's
// close-to-open), and a name whose folder has changed is looked up on
// the server once more; an lstat or an open of the name itself is not
// enough, as it is answered from the name's cached file.
void revalidate()
{
	int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (fd >= 0)
		(void)close(fd);
}

// Both names still show what a and b showed of them: neither has been
// replaced, written to or changed since.
static bool still(const char *from, const struct stat &a, const char *to,
		  const struct stat &b)
{
	struct stat x, y;
	return lstat(from, &x) == 0 && lstat(to, &y) == 0 && alike(x, a) &&
	       alike(y, b);
}

// A taken new name that is the old name's own file is a move that
// stopped between its link and its unlink: a rerun finishes it by
// removing the old name, where the two are provably one file, so that
// dropping either loses nothing. 0, EEXIST where they are not provably
// one, ENOENT where the old name is gone already, or why the removal
// failed. Each test runs only where those before it held, the cheap ones
// first:
// - two lstats that agree on all that one inode cannot disagree with
//   itself on, at least two links, and not a directory;
// - where both names could find one entry of a case-insensitive volume,
//   two entries of their own in the listing: dropping that one entry
//   drops the file, even where a second hard link gives it two links;
// - where the filesystem's inode numbers may be made up or collide
//   (inodes is false: FUSE, network and union filesystems, tmpfs), the
//   same bytes too, or for a symbolic link the same target: two files
//   that show one number are told apart. Bytes alone never do: two
//   copies are two files. Each file is opened once and read to its end
//   once; what was opened is not checked against the lstats, as the
//   next test would see any file put at either name since;
// - and where the listing or the reading took a while, both names once
//   more as they were proved, right before the removal: a file saved
//   over either name, or written to, meanwhile stays. The moment
//   between that check and the unlink is left, as between a link and
//   an unlink. Where the lstats alone were the proof, they are that
//   last check.
// On a filesystem served from elsewhere the folder is asked for anew
// before the first look at both names and before the last check, so
// that each is the server's (see revalidate).
// Where a filesystem hides whether two names are one file (sshfs, which
// gives each name a number of its own), they are never taken for one.
//
// The files that were read stay open until the old name is gone: a FUSE
// daemon built on libfuse hides a name removed while it is open, and
// removes it at the release that our close sends. Closed first, the
// release could race the hiding, and the hidden name stay for good.
// A name that another run removed first is gone all the same.
int finish(const char *from, const char *to, bool inodes, bool remote)
{
	struct stat a, b;
	if (remote)
		revalidate();
	if (lstat(from, &a) != 0)
		return errno;
	if (lstat(to, &b) != 0 || !alike(a, b) ||
	    (a.st_nlink < 2 && b.st_nlink < 2) || S_ISDIR(a.st_mode))
		return EEXIST;
	bool slow = oneentry(from, to);
	if (slow && !listed(from, to))
		return EEXIST;
	int fd[2] = {-1, -1};
	bool one = inodes;
	if (!one) {
		slow = true;
		if (S_ISLNK(a.st_mode))
			one = sametarget(from, to);
		else
			one = S_ISREG(a.st_mode) &&
			      samebytes(from, to, a.st_size, fd);
	}
	int err = EEXIST;
	if (one && slow && remote)
		revalidate();
	if (one && (!slow || still(from, a, to, b)))
		err = unlinkat(AT_FDCWD, from, 0) == 0 || errno == ENOENT
			      ? 0
			      : errno;
	for (int f : fd)
		if (f >= 0)
			(void)close(f);
	return err;
}
