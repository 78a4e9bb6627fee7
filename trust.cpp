// Whether the working directory's filesystem gives each file an inode
// number of its own, so that two names whose lstats agree are one file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#if defined(__APPLE__)
#include <sys/mount.h>
#include <sys/param.h>
#endif

#include "portability.h"
#include "trust.h"

#if defined(__APPLE__)
bool fstype(char *name, std::size_t size)
{
	struct statfs fs;
	if (statfs(".", &fs) != 0)
		return false;
	(void)std::snprintf(name, size, "%s", fs.f_fstypename);
	return true;
}
#else
// The ID of the mount that the working directory is on, as the kernel's
// table of mounts numbers it; -1 where it cannot be told. It is asked of
// the directory itself, never found by its path: a path may lead
// elsewhere than the directory we are in (a mount made over it since, or
// over a folder above it), and the table lists mounts in the order they
// were made, not as they are stacked.
static long mountid()
{
	char path[64], buf[512];
	int dir = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
	if (dir < 0)
		return -1;
	(void)std::snprintf(path, sizeof path, "/proc/self/fdinfo/%d", dir);
	int fd = open(path, O_RDONLY | O_CLOEXEC);
	ssize_t len = fd < 0 ? -1 : read(fd, buf, sizeof buf - 1);
	if (fd >= 0)
		(void)close(fd);
	(void)close(dir);
	if (len <= 0)
		return -1;
	buf[len] = '\0';
	const char *at = std::strstr(buf, "mnt_id:");
	return at == nullptr ? -1 : std::strtol(at + 7, nullptr, 10);
}

// The type of the mount whose ID is the working directory's, from its
// line of the table: "ID PARENT MAJOR:MINOR ROOT POINT OPTIONS... - TYPE
// SOURCE ...". Blanks within a field are written \040, so " - " is the
// separator. A directory whose mount the table does not show (a chroot
// whose root is no mount point sees only the mounts beneath it) is on an
// unknown filesystem.
bool fstype(char *name, std::size_t size)
{
	long id = mountid();
	std::FILE *f =
		id < 0 ? nullptr : std::fopen("/proc/self/mountinfo", "re");
	if (f == nullptr)
		return false;
	char *line = nullptr;
	std::size_t room = 0;
	bool found = false;
	while (!found && getline(&line, &room, f) > 0) {
		char *end = nullptr;
		const char *type = std::strstr(line, " - ");
		if (std::strtol(line, &end, 10) != id || end == line ||
		    *end != ' ' || type == nullptr)
			continue;
		type += 3;
		std::size_t len = std::strcspn(type, " \n");
		found = len > 0 && len < size;
		if (found) {
			std::memcpy(name, type, len);
			name[len] = '\0';
		}
	}
	std::free(line);
	(void)std::fclose(f);
	return found;
}
#endif

// The types of the filesystems whose inode numbers name one file each,
// exactly as each system names them (fstype). The kernel's local
// filesystems that keep their numbers on the disk, one inode each. On
// Linux hfsplus too: its numbers are the catalog's node IDs, kept on the
// disk, which the driver never gives to a second live file (it refuses
// to create one under an ID that a file still holds), and both names of
// a hard link show its indirect node's one ID. Not Linux's hfs, the old
// HFS, which has no hard links: no move can be left half done there, and
// nothing is to be proved. macOS's statfs names HFS+ hfs.
//
// Elsewhere two files may show one number: a FUSE daemon or a network
// client may make them up, a union of branches may show each branch's
// own (mergerfs, unionfs-fuse, overlayfs), an export over NFS or 9p may
// reach into a second filesystem (and 9p's statfs gives the server's own
// type), and tmpfs hands out 32-bit numbers again after four billion
// files where it is mounted inode32 (the only kind on a 32-bit kernel),
// which the program cannot tell. An unknown filesystem is one of those.
//
// Both systems' lists are built everywhere: the docs name the same
// types, and a test holds them to each list, as the unit tests print it
// (renpairs_test --trusted OS).
static const char *const onlinux[] = {
	"ext2", "ext3", "ext4",   "xfs",     "btrfs",
	"f2fs", "jfs",  "nilfs2", "hfsplus", nullptr,
};
static const char *const onmacos[] = {"apfs", "hfs", nullptr};

const char *const *trustedtypes(const char *os)
{
	if (std::strcmp(os, "linux") == 0)
		return onlinux;
	if (std::strcmp(os, "macos") == 0)
		return onmacos;
	return nullptr;
}

bool trueinodes()
{
	char name[64];
	if (!fstype(name, sizeof name))
		return false;
	for (const char *const *t = trustedtypes(hostos); *t != nullptr; t++)
		if (std::strcmp(name, *t) == 0)
			return true;
	return false;
}
