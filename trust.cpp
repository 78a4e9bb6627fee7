// What the mount that the working directory is on is, from its type:
// whether it gives each file an inode number of its own, so that two
// names whose lstats agree are one file; whether it is a union of
// folders; whether it is served from elsewhere, and links by handle.
// The lists, one per system, are the one place that knows which types
// are which.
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
static const char *const trustlinux[] = {
	"ext2", "ext3", "ext4",   "xfs",     "btrfs",
	"f2fs", "jfs",  "nilfs2", "hfsplus", nullptr,
};
static const char *const trustmacos[] = {"apfs", "hfs", nullptr};

// The unions whose branches may all be written: several folders shown as
// one, where one name may stand on more than one branch. A link made
// through the union is made on one branch, and an unlink removes the
// name on every branch: a copy on another branch would go with it. Only
// a rename moves the name on each branch where it stands. Not overlayfs
// and fuse-overlayfs, whose lower layers are never written: a removal
// there hides a lower name, and the file stays.
static const char *const unionlinux[] = {
	"fuse.mergerfs", "fuse.unionfs-fuse",
	"fuse.unionfs",  "fuse.mhddfs",
	"aufs",          nullptr,
};
static const char *const unionmacos[] = {nullptr};

// The filesystems served from elsewhere: network filesystems, and FUSE
// clients of one. There a name is looked up in the client's cache, and
// the server may not grant root what the kernel grants it here (NFS maps
// root to nobody by default).
static const char *const remotelinux[] = {
	"nfs",         "nfs4",       "cifs",
	"smb3",        "9p",         "ceph",
	"afs",         "fuse.sshfs", "fuse.smbnetfs",
	"fuse.rclone", "fuse.s3fs",  "fuse.glusterfs",
	"davfs",       nullptr,
};
static const char *const remotemacos[] = {"nfs", "smbfs", "afpfs", "webdav",
					  nullptr};

// Of those, the ones whose client makes a link by the file handle that
// its cache holds for the old name, while an unlink goes by name to the
// server: NFS, and 9p by the fid of its walk. sshfs and SMB send both by
// name.
static const char *const handlelinux[] = {"nfs", "nfs4", "9p", nullptr};
static const char *const handlemacos[] = {"nfs", nullptr};

// Both systems' lists are built everywhere: the docs name the same
// types, and a test holds them to each list, as the unit tests print it
// (renpairs_test --types KIND OS).
const char *const *types(const char *kind, const char *os)
{
	struct {
		const char *kind, *os;
		const char *const *list;
	} const all[] = {
		{"trusted", "linux", trustlinux},
		{"trusted", "macos", trustmacos},
		{"union", "linux", unionlinux},
		{"union", "macos", unionmacos},
		{"remote", "linux", remotelinux},
		{"remote", "macos", remotemacos},
		{"handle", "linux", handlelinux},
		{"handle", "macos", handlemacos},
	};
	for (const auto &a : all)
		if (std::strcmp(kind, a.kind) == 0 &&
		    std::strcmp(os, a.os) == 0)
			return a.list;
	return nullptr;
}

// Whether type is one of the list of kind on this system.
static bool among(const char *type, const char *kind)
{
	for (const char *const *t = types(kind, hostos); *t != nullptr; t++)
		if (std::strcmp(type, *t) == 0)
			return true;
	return false;
}

Mount mountof()
{
	Mount m = {};
	char name[64];
	if (!fstype(name, sizeof name))
		return m;
	m.known = true;
	m.inodes = among(name, "trusted");
	m.joined = among(name, "union");
	m.remote = among(name, "remote");
	m.handle = among(name, "handle");
	// FUSE: fuse, fuseblk, fuse.NAME on Linux; macFUSE on macOS.
	m.daemon = std::strncmp(name, "fuse", 4) == 0 ||
		   std::strcmp(name, "macfuse") == 0 ||
		   std::strcmp(name, "osxfuse") == 0;
	return m;
}
