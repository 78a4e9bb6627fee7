// unsafe: a renamer of the tests' own that is unsafe in known ways, for
// the explorer's rows to catch (unsafe.sh): a check of the suite's own
// checks. Like renpairs it reads the count and moves 01.in to .1.in,
// 01.ans to .1.out, and so on, and says what failed; how it is unsafe is
// RENPAIRS_UNSAFE's:
// - check: the new name checked, then the old one, then a plain rename:
//   a file put at the new name after its check is replaced;
// - unlink: a taken new name that shows the old name's inode is taken
//   for a move left half done once the bytes of both agree, and the old
//   name is removed with no check after the reading: a file saved over
//   it meanwhile is lost;
// - size: a taken new name of the old name's size is taken for a second
//   name of its file, and the old name is removed: a copy is lost.
// Elsewhere a move is renameat2 with RENAME_NOREPLACE, or where that is
// refused, a link and an unlink.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::string how;

// A move that never replaces a name.
int noreplace(const char *from, const char *to)
{
	if (syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 1) == 0)
		return 0;
	if (errno != EINVAL && errno != ENOSYS)
		return errno;
	if (link(from, to) != 0)
		return errno;
	return unlink(from) == 0 ? 0 : errno;
}

std::string bytes(const char *name)
{
	std::string s;
	char buf[4096];
	int fd = open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
	for (ssize_t n; fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0;)
		s.append(buf, (std::size_t)n);
	if (fd >= 0)
		(void)close(fd);
	return s;
}

int move(const char *from, const char *to)
{
	struct stat a, b;
	if (how == "check") {
		if (lstat(to, &b) == 0)
			return EEXIST;
		if (lstat(from, &a) != 0)
			return errno;
		return rename(from, to) == 0 ? 0 : errno;
	}
	int err = noreplace(from, to);
	if (err != EEXIST || lstat(from, &a) != 0 || lstat(to, &b) != 0)
		return err;
	bool one = how == "size" ? a.st_size == b.st_size
				 : how == "unlink" && a.st_ino == b.st_ino &&
					   bytes(from) == bytes(to);
	if (!one)
		return EEXIST;
	return unlink(from) == 0 ? 0 : errno;
}

} // namespace

int main()
{
	const char *h = std::getenv("RENPAIRS_UNSAFE");
	how = h != nullptr ? h : "";
	long n = 0;
	if (std::scanf("%ld", &n) != 1)
		n = 0;
	for (long k = 1; k <= n; k++) {
		char names[4][32];
		(void)std::snprintf(names[0], sizeof names[0], "%02ld.in", k);
		(void)std::snprintf(names[1], sizeof names[1], ".%ld.in", k);
		(void)std::snprintf(names[2], sizeof names[2], "%02ld.ans", k);
		(void)std::snprintf(names[3], sizeof names[3], ".%ld.out", k);
		for (int i = 0; i < 4; i += 2) {
			int err = move(names[i], names[i + 1]);
			if (err != 0)
				(void)std::fprintf(
					stderr,
					"ren: cannot rename '%s' to '%s': %s\n",
					names[i], names[i + 1],
					std::strerror(err));
		}
	}
	return 0;
}
