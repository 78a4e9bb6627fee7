// explore: every moment of a run of renpairs, with another program
// acting there.
//
//   explore [-v] [-a DEED,...] [-j JOBS] [-l SHIM] [-u BRANCH[:BRANCH]]
//           RENPAIRS DIR
//
// renpairs runs on a small fixture in a fresh folder of DIR, under
// ptrace. A first run, left alone, gives the moments: the entry and the
// exit of each system call from the read of the count on. Then for each
// moment and each action of the list below, a run on a fresh fixture is
// stopped there, the action is done, as another program would do it,
// and the run goes on to its end. Afterwards:
// - every file that there was once the action was done, the fixture's
//   and the other program's, is under some name, with its bytes and its
//   mode; a file is known by those, as its inode number may change;
// - no name holds a file that nobody made;
// - a file that is still at its old name, or under both, was said to be;
// - and no message is false.
// A file lost is allowed only where no system call can close the window:
// between a link and the unlink of the old name, between the last check
// of both names and that unlink, and between the check that the new name
// is free and a plain rename. Those losses are counted, each window's
// apart, and any other fails the run, with the moment, the call, the
// action and what was lost.
//
// With -a, only the deeds named, by the words of the table deeds below
// (a word that is none of them is refused); -L lists those words. With
// -v, the calls of the run left alone, and the windows after them.
//
// With -u, the actions are done beneath the FUSE daemon too, in the
// folder that BRANCH is of DIR (the first of the branches that has the
// name, for a union), and what the folder holds is read from there. The
// fixture is made there too, as what an earlier run left is found: made
// through the daemon, the kernel would show the first of two links with
// the time of change that it had before the second was made. With
// -l, the lstat shim (likeshim.cpp) makes one more pair: a file of
// another's at the new name, of the same size but other bytes, which the
// shim shows with the old name's inode and all else of its lstat, as a
// union of branches may (on a filesystem whose inode numbers are
// trusted, that would be one file, and the pair is not for it).
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <map>
#include <set>
#include <string>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const char *prog, *shim;
std::string top;                // DIR
std::vector<std::string> under; // DIR as seen beneath the daemon
int pairs = 7;                  // 8 with the shim's pair

// One system call of the run left alone.
struct Call {
	long nr;
	long rval;
	int move;  // the move whose names it takes, or -1
	bool loud; // it touches the fixture: a name, the folder, or a file
		   // opened there
};

// The moves, in order: 01.in to .1.in, 01.ans to .1.out, ...
struct Move {
	std::string from, to;
};
std::vector<Move> moves;

// What a file is, as far as it can be told from outside: a regular
// file's bytes, a link's target, or a directory. Its mode is not: a FUSE
// daemon's cache may show a name's mode as it was a moment ago.
using What = std::string;

// A folder: what each name holds, and how many files (inodes) hold
// each thing, so that the loss of one of two copies shows.
struct State {
	std::map<std::string, What> at;
	std::map<What, int> files;
};

const char *callname(long nr)
{
	switch (nr) {
	case SYS_read:
		return "read";
	case SYS_write:
		return "write";
	case SYS_close:
		return "close";
	case SYS_openat:
		return "openat";
	case SYS_newfstatat:
		return "newfstatat";
	case SYS_fstat:
		return "fstat";
	case SYS_linkat:
		return "linkat";
	case SYS_unlinkat:
		return "unlinkat";
	case SYS_renameat:
		return "renameat";
	case SYS_renameat2:
		return "renameat2";
	case SYS_readlinkat:
		return "readlinkat";
	case SYS_getdents64:
		return "getdents64";
	case SYS_statx:
		return "statx";
	case SYS_exit_group:
		return "exit_group";
#if defined(SYS_lstat)
	case SYS_lstat:
		return "lstat";
	case SYS_rename:
		return "rename";
	case SYS_unlink:
		return "unlink";
	case SYS_link:
		return "link";
#endif
	default:
		return nullptr;
	}
}

// The calls on names without a folder's descriptor, where the CPU has
// them (x86-64 does; arm64 has only the *at ones), else -1, no call.
#if defined(SYS_lstat)
constexpr long lstatnr = SYS_lstat, unlinknr = SYS_unlink,
	       renamenr = SYS_rename, linknr = SYS_link;
#else
constexpr long lstatnr = -1, unlinknr = -1, renamenr = -1, linknr = -1;
#endif

// A call that looks at a name and changes nothing: a check.
bool check(long nr)
{
	return nr == lstatnr || nr == SYS_newfstatat || nr == SYS_statx;
}

bool unlinks(long nr)
{
	return nr == unlinknr || nr == SYS_unlinkat;
}

bool plainrename(long nr)
{
	return nr == renamenr || nr == SYS_renameat;
}

bool links(long nr)
{
	return nr == linknr || nr == SYS_linkat;
}

// --- the fixture and what it holds --------------------------------------

void put(const std::string &path, const std::string &text, mode_t mode)
{
	int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
	if (fd < 0 ||
	    write(fd, text.data(), text.size()) != (ssize_t)text.size() ||
	    fchmod(fd, mode) != 0 || close(fd) != 0) {
		std::fprintf(stderr, "explore: cannot make %s: %s\n",
			     path.c_str(), std::strerror(errno));
		std::exit(2);
	}
}

// Where the filesystem has no hard links (or none for a symbolic link),
// no move can be left half done, and a half-done pair is a fresh one.
bool linked(const std::string &from, const std::string &to)
{
	return link(from.c_str(), to.c_str()) == 0 || errno == EPERM ||
	       errno == ENOTSUP || errno == EOPNOTSUPP;
}

// A symbolic link at path to target, or where the filesystem has none, a
// file that holds the target's name.
void slink(const std::string &target, const std::string &path)
{
	if (symlink(target.c_str(), path.c_str()) != 0)
		put(path, target + "\n", 0644);
}

// What the shim's pair holds: two files of one size that differ only
// beyond the first 16 KiB, as far as a reader of the bytes must go.
std::string padded(const std::string &tail)
{
	return std::string(16400, '.') + "\n" + tail + "\n";
}

// The pairs, each as a user's folder may hold it; all but the first
// without an answer file:
// 1. a fresh pair;
// 2. a move left half done, both names one file, as a run killed between
//    the link and the unlink leaves it;
// 3. a new name taken by another file;
// 4. a symbolic link;
// 5. a symbolic link whose move was left half done;
// 6. a half-done move of a file that has a third name, a backup;
// 7. a new name taken by a copy with the same bytes, mode and times;
// 8. with the shim, a new name that the shim shows with the old name's
//    inode and all else of its lstat, as a union of branches may show
//    two files: one of another's with three names, and the same size
//    but other bytes.
void fixture(const std::string &d)
{
	if (mkdir(d.c_str(), 0755) != 0) {
		std::fprintf(stderr, "explore: cannot make %s: %s\n", d.c_str(),
			     std::strerror(errno));
		std::exit(2);
	}
	auto at = [&d](const char *name) { return d + "/" + name; };
	put(at("01.ans"), "01.ans\n", 0644);
	put(at("01.in"), "01.in\n", 0644);
	put(at("02.in"), "02.in\n", 0644);
	bool ok = linked(at("02.in"), at(".2.in"));
	put(at("03.in"), "03.in\n", 0644);
	put(at(".3.in"), "another .3.in\n", 0644);
	slink("04.target", at("04.in"));
	slink("05.target", at("05.in"));
	ok = ok && linked(at("05.in"), at(".5.in"));
	put(at("06.in"), "06.in\n", 0644);
	ok = ok && linked(at("06.in"), at(".6.in")) &&
	     linked(at("06.in"), at("06.bak"));
	put(at("07.in"), "07.in\n", 0644);
	put(at(".7.in"), "07.in\n", 0644);
	struct stat st;
	timespec times[2] = {};
	ok = ok && lstat(at("07.in").c_str(), &st) == 0;
	times[0] = times[1] = st.st_mtim;
	ok = ok && utimensat(AT_FDCWD, at(".7.in").c_str(), times, 0) == 0;
	if (shim != nullptr) {
		put(at("08.in"), padded("08.in"), 0644);
		put(at(".8.in"), padded("other"), 0644);
		ok = ok && linked(at(".8.in"), at("keep")) &&
		     linked(at(".8.in"), at("keep2"));
	}
	if (!ok) {
		std::fprintf(stderr, "explore: cannot link in %s: %s\n",
			     d.c_str(), std::strerror(errno));
		std::exit(2);
	}
}

// What is at path, or "" where nothing is, or what is there cannot be
// opened (why in *err, where given; see state()). What the name is, is
// asked of what is opened, not of an lstat, which a network client's
// cache may answer with what the name was a moment ago.
What what(const std::string &path, int *err = nullptr)
{
	char buf[4096];
	int fd = open(path.c_str(),
		      O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
	if (fd < 0 && err != nullptr)
		*err = errno;
	if (fd < 0 && errno == ELOOP) {
		ssize_t n = readlink(path.c_str(), buf, sizeof buf);
		return "link to " +
		       std::string(buf, n > 0 ? (std::size_t)n : 0);
	}
	struct stat st;
	if (fd < 0 || fstat(fd, &st) != 0) {
		if (fd >= 0)
			(void)close(fd);
		return ""; // gone, or not to be opened now (SMB's leases)
	}
	if (S_ISDIR(st.st_mode)) {
		(void)close(fd);
		return "a directory";
	}
	// Read from the filesystem, not from the page cache: where a FUSE
	// daemon shows two names of one file as two inodes, the cache of
	// one name keeps what was written through the other.
	std::string s;
	(void)posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
	for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
		s.append(buf, (std::size_t)n);
	(void)close(fd);
	return std::string(S_ISREG(st.st_mode) ? "" : "special ") + s;
}

// The folders where d's names are, the branches first.
std::vector<std::string> places(const std::string &d)
{
	std::vector<std::string> p;
	std::string rel = d.substr(top.size());
	for (const auto &b : under)
		p.push_back(b + rel);
	if (p.empty())
		p.push_back(d);
	return p;
}

// Every name in d, and what it holds; from the branches where there are
// any, the first that has a name giving it.
//
// The kernel's SMB client opens a file under the lease of its inode, and
// the server refuses that lease to a second name of one file (EINVAL)
// for as long as it holds it for the first: of a file's hard links, only
// the one opened last may open, for seconds, and which that is depends
// on what the run and this reader did last. Its lstat may say one link
// all the while. Such a name is given what another name of its inode
// holds. Left out, it would come and go from one state to the next: a
// file that the run left under its old name would seem moved, and a
// true message false.
State state(const std::string &d)
{
	State s;
	using Ino = std::pair<dev_t, ino_t>;
	std::map<Ino, What> read; // each file once, by the first name read
	std::vector<std::pair<std::string, Ino>> refused;
	for (const auto &p : places(d)) {
		DIR *dir = opendir(p.c_str());
		if (dir == nullptr)
			continue;
		for (dirent *e; (e = readdir(dir)) != nullptr;) {
			std::string name = e->d_name, path = p + "/" + name;
			struct stat st;
			// A name that a FUSE daemon or an NFS client hid, as
			// the file was removed while open, is no name of the
			// user's: it goes at the last close.
			if (name == "." || name == ".." ||
			    s.at.count(name) != 0 ||
			    name.rfind(".fuse_hidden", 0) == 0 ||
			    name.rfind(".nfs", 0) == 0 ||
			    lstat(path.c_str(), &st) != 0)
				continue;
			int err = 0;
			What w = what(path, &err);
			Ino ino = {st.st_dev, st.st_ino};
			if (w.empty() && err == EINVAL && !S_ISDIR(st.st_mode))
				refused.push_back({name, ino});
			if (w.empty())
				continue; // left out, as if it were not there
			s.at[name] = w;
			if (read.insert({ino, w}).second)
				s.files[w]++;
		}
		(void)closedir(dir);
	}
	for (const auto &[name, ino] : refused)
		if (s.at.count(name) == 0 && read.count(ino) != 0)
			s.at[name] = read.at(ino);
	return s;
}

// Remove d and all it holds, as far as it can be: every name is tried.
// A union may show a name as a file in one branch and as a directory in
// another, and remove one at a time: what is left is tried again.
void removeall(const std::string &d)
{
	struct stat st;
	for (int i = 0; i < 4 && lstat(d.c_str(), &st) == 0; i++) {
		if (!S_ISDIR(st.st_mode)) {
			(void)unlink(d.c_str());
			continue;
		}
		DIR *dir = opendir(d.c_str());
		std::vector<std::string> names;
		for (dirent *e;
		     dir != nullptr && (e = readdir(dir)) != nullptr;)
			if (std::strcmp(e->d_name, ".") != 0 &&
			    std::strcmp(e->d_name, "..") != 0)
				names.push_back(d + "/" + e->d_name);
		if (dir != nullptr)
			(void)closedir(dir);
		for (const auto &n : names)
			removeall(n);
		(void)rmdir(d.c_str());
	}
}

// --- the actions ----------------------------------------------------------

void run(const std::string &d, bool traced, int errfd);

// Make room at path for something new: what is there is kept, renamed.
void room(const std::string &path)
{
	struct stat st;
	if (lstat(path.c_str(), &st) == 0)
		(void)rename(path.c_str(), (path + ".away").c_str());
}

// A file of the other program's at path, holding mine.
void create(const std::string &path, const std::string &mine)
{
	int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
	if (fd >= 0) {
		(void)!::write(fd, mine.data(), mine.size());
		(void)close(fd);
	}
}

// Where a deed is done: on each name of a move in turn, through the mount
// and beneath the daemon; on names only as root; or in the folder as a
// whole.
enum Where { names, rootnames, folder };

// What another program does at a moment, a row each: the word that -a
// takes, what a failure calls it, where it is done, and what it does to
// the name at path (a file of its own holds mine). The folder's deed is a
// second renpairs run to its end.
struct Deed {
	const char *word, *says;
	Where where;
	void (*doing)(const std::string &path, const std::string &mine);
};
const Deed deeds[] = {
	{"save", "a save over", names,
	 [](const std::string &path, const std::string &mine) {
		 std::string tmp = path.substr(0, path.rfind('/')) + "/.saving";
		 create(tmp, mine);
		 (void)rename(tmp.c_str(), path.c_str());
	 }},
	{"rewrite", "a rewrite in place of", names,
	 [](const std::string &path, const std::string &) {
		 int fd =
			 open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK);
		 if (fd >= 0) {
			 (void)!::write(fd, "w", 1);
			 (void)close(fd);
		 }
	 }},
	{"remove", "a removal of", names,
	 [](const std::string &path, const std::string &) {
		 (void)unlink(path.c_str());
	 }},
	{"away", "a rename away of", names,
	 [](const std::string &path, const std::string &) {
		 (void)rename(path.c_str(), (path + ".away").c_str());
	 }},
	{"new", "a new file at", names, create},
	{"symlink", "a symbolic link at", names,
	 [](const std::string &path, const std::string &) {
		 room(path);
		 (void)!symlink("elsewhere", path.c_str());
	 }},
	{"dir", "a directory at", names,
	 [](const std::string &path, const std::string &) {
		 room(path);
		 (void)mkdir(path.c_str(), 0755);
	 }},
	{"chmod", "a chmod of", names,
	 [](const std::string &path, const std::string &) {
		 (void)!fchmodat(AT_FDCWD, path.c_str(), 0640, 0);
	 }},
	{"chown", "a chown of", rootnames,
	 [](const std::string &path, const std::string &) {
		 (void)!lchown(path.c_str(), 65534, 65534);
	 }},
	{"rerun", "a second run", folder, nullptr},
};

// One action: a deed, on the old name (0) or the new one (1) of the
// move at hand, beneath the daemon or not.
struct Action {
	const Deed *deed;
	int which;
	bool beneath;
};

std::string only; // -a: the deeds to do, or all

// The first word of the list -a took that names no deed, or "".
std::string unknown()
{
	for (std::string s = only; !s.empty();) {
		std::size_t e = s.find(',');
		std::string w = s.substr(0, e);
		s = e == std::string::npos ? "" : s.substr(e + 1);
		bool known = false;
		for (const Deed &deed : deeds)
			known = known || w == deed.word;
		if (!known)
			return w.empty() ? "(an empty word)" : w;
	}
	return "";
}

bool chosen(const Deed &deed)
{
	return only.empty() ||
	       ("," + only + ",").find(std::string(",") + deed.word + ",") !=
		       std::string::npos;
}

std::vector<Action> actions()
{
	std::vector<Action> a;
	for (const Deed &deed : deeds) {
		if (!chosen(deed) ||
		    (deed.where == rootnames && geteuid() != 0))
			continue;
		if (deed.where == folder) {
			a.push_back({&deed, 0, false});
			continue;
		}
		for (int b = 0; b <= (under.empty() ? 0 : 1); b++)
			for (int w = 0; w < 2; w++)
				a.push_back({&deed, w, b == 1});
	}
	return a;
}

// Where name is beneath the daemon: the first branch that has it.
std::string beneath(const std::string &d, const std::string &name)
{
	auto p = places(d);
	for (const auto &b : p)
		if (what(b + "/" + name) != "")
			return b + "/" + name;
	return p[0] + "/" + name;
}

void act(const std::string &d, const Action &a, const Move &m)
{
	if (a.deed->where == folder) {
		run(d, false, -1);
		return;
	}
	const std::string &name = a.which == 0 ? m.from : m.to;
	std::string path = a.beneath ? beneath(d, name) : d + "/" + name;
	a.deed->doing(path, std::string(a.deed->says) + " " + name + "\n");
}

// What a failure calls the action.
std::string told(const Action &a)
{
	if (a.deed->where == folder)
		return a.deed->says;
	return std::string(a.deed->says) + " the " + (a.which ? "new" : "old") +
	       " name" + (a.beneath ? " beneath the daemon" : "");
}

// --- the traced run -------------------------------------------------------

// Read the name that a system call's argument points to, where it is one
// of the moves' names: the index of that move; -2 for ".", else -1.
int movenamed(pid_t pid, unsigned long long addr)
{
	char buf[64] = "";
	iovec local = {buf, sizeof buf - 1},
	      remote = {(void *)addr, sizeof buf - 1};
	if (addr == 0 || process_vm_readv(pid, &local, 1, &remote, 1, 0) <= 0)
		return -1;
	buf[sizeof buf - 1] = '\0';
	if (std::strcmp(buf, ".") == 0)
		return -2; // the folder itself
	for (std::size_t i = 0; i < moves.size(); i++)
		if (moves[i].from == buf || moves[i].to == buf)
			return (int)i;
	return -1;
}

// Which of a call's arguments name a file: a bit each. Only those are
// read as names: any other argument (a buffer, or a register that a call
// without arguments leaves as it was) may point at memory that happens
// to hold a name of the fixture, now and then, which would make the
// calls that touch the fixture differ from run to run.
unsigned pathargs(long nr)
{
	switch (nr) {
	case SYS_openat:
	case SYS_newfstatat:
	case SYS_statx:
	case SYS_unlinkat:
	case SYS_readlinkat:
	case SYS_faccessat:
	case SYS_fchmodat:
	case SYS_fchownat:
	case SYS_mkdirat:
	case SYS_utimensat:
		return 1u << 1;
	case SYS_linkat:
	case SYS_renameat:
	case SYS_renameat2:
		return 1u << 1 | 1u << 3;
	case SYS_symlinkat:
		return 1u << 2;
	default:
		return 0;
	}
}

std::vector<Call> calls;  // of the run left alone
std::vector<int> moments; // the moments that differ: before these calls

// The point being tried: stop at moment `at` (counted from the read of
// the count), do `action` there. at < 0: run alone, recording calls.
int at = -1;
int atloud; // how many calls that touch the fixture come before it
Action doing;
State after; // d as the action left it
State fresh; // a fixture as it is made
std::string countpath;

// In the child, before it runs renpairs: a filter that has the kernel
// stop it at each read of standard input, and nowhere else, so that the
// tracer need not stop at every call that loads the program.
bool filter()
{
	sock_filter f[] = {
		BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
		BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_read, 0, 3),
		BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
			 offsetof(seccomp_data, args[0])),
		BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 1),
		BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE),
		BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
	};
	sock_fprog p = {(unsigned short)(sizeof f / sizeof f[0]), f};
	return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
	       prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &p) == 0;
}

// A run that makes no call for this long, or this many calls in a row on
// no name of the fixture, is hung: a rename takes a few calls on names,
// whatever the machine's speed, and a healthy run reads no file without
// end. One that is hung is killed, and what it was doing is said.
constexpr unsigned stillfor = 120; // seconds
constexpr long blindcalls = 10000;

// A wait for the run that the alarm cuts short where it is still.
void wake(int)
{
}
pid_t await(pid_t pid, int *status)
{
	alarm(stillfor);
	pid_t got = waitpid(pid, status, 0);
	alarm(0);
	return got;
}

std::string hung; // what hung at the point being tried, and how

// Run renpairs in d to its end: under ptrace where traced, its messages
// to errfd. A run that is not traced is the other program's. A traced
// run goes on at full speed until its first read of the count, then
// stops at each call's entry and exit; once the action is done, at full
// speed again. One that hangs is said in hung.
void run(const std::string &d, bool traced, int errfd)
{
	pid_t pid = fork();
	if (pid == 0) {
		int in = open(countpath.c_str(), O_RDONLY);
		int out = errfd >= 0 ? errfd : open("/dev/null", O_WRONLY);
		if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
		    dup2(out, 2) < 0 || chdir(d.c_str()) != 0)
			_exit(126);
		if (shim != nullptr) {
			(void)setenv("LD_PRELOAD", shim, 1);
			(void)setenv("RENPAIRS_LIKE", ".8.in 08.in none", 1);
		}
		if (traced &&
		    (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0 ||
		     raise(SIGSTOP) != 0 || !filter()))
			_exit(126);
		execl(prog, prog, (char *)nullptr);
		_exit(127);
	}
	int status = 0;
	if (!traced) {
		if (await(pid, &status) != pid) {
			hung = "the second run: no end within " +
			       std::to_string(stillfor) + " s";
			(void)kill(pid, SIGKILL);
			(void)waitpid(pid, &status, 0);
		}
		return;
	}
	(void)waitpid(pid, &status, 0);
	(void)ptrace(PTRACE_SETOPTIONS, pid, nullptr,
		     PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC |
			     PTRACE_O_TRACESECCOMP | PTRACE_O_EXITKILL);
	// Calls are counted by those that touch the fixture: how many calls
	// touch nothing of it (the reads of the table of mounts, which other
	// programs' mounts make longer or shorter) may differ from run to
	// run, and the moment tried is the one after the same call as in
	// the run left alone.
	int louds = 0, sig = 0;
	bool stepping = false, done = false, lastloud = false;
	long lastnr = -1, blind = 0;
	std::set<long> fds; // the run's files opened in the fixture
	for (;;) {
		int how = stepping && !done ? PTRACE_SYSCALL : PTRACE_CONT;
		if (ptrace((__ptrace_request)how, pid, nullptr, sig) != 0)
			break;
		sig = 0;
		if (await(pid, &status) != pid) {
			const char *name = callname(lastnr);
			hung = done ? "no end within " +
					       std::to_string(stillfor) +
					       " s of the action"
				    : "no call for " +
					       std::to_string(stillfor) +
					       " s, after " +
					       (name ? name
						     : std::to_string(lastnr));
			break;
		}
		if (WIFEXITED(status) || WIFSIGNALED(status))
			break;
		bool seccomp =
			status >> 8 == (SIGTRAP | (PTRACE_EVENT_SECCOMP << 8));
		if (!seccomp && WSTOPSIG(status) != (SIGTRAP | 0x80)) {
			if (status >> 16 == 0 && WSTOPSIG(status) != SIGTRAP)
				sig = WSTOPSIG(status);
			continue;
		}
		if (done || (seccomp && stepping))
			continue;
		__ptrace_syscall_info si = {};
		if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, (void *)sizeof si,
			   &si) <= 0)
			continue;
		stepping = true; // from the first read of the count on
		if (si.op == PTRACE_SYSCALL_INFO_EXIT) {
			long rval = (long)si.exit.rval;
			if (lastloud && lastnr == SYS_openat && rval >= 0)
				fds.insert(rval);
			if (at < 0 && !calls.empty())
				calls.back().rval = rval;
			continue;
		}
		const auto &args = seccomp ? si.seccomp.args : si.entry.args;
		long nr = (long)(seccomp ? si.seccomp.nr : si.entry.nr);
		if (at >= 0 && louds == atloud) {
			// The moment before this call: the move that the last
			// call of the run left alone before it takes the names
			// of.
			int mv = -1;
			for (std::size_t i = (std::size_t)at + 1;
			     mv < 0 && i > 0; i--)
				mv = calls[i - 1].move;
			act(d, doing, moves[mv < 0 ? 0 : (std::size_t)mv]);
			after = state(d);
			done = true;
			continue;
		}
		int named = -1;
		for (int i = 0; i < 4 && named == -1; i++)
			if ((pathargs(nr) >> i & 1) != 0)
				named = movenamed(pid, args[i]);
		bool onfd = nr != SYS_openat && fds.count((long)args[0]) != 0;
		if (onfd && nr == SYS_close)
			fds.erase((long)args[0]);
		lastloud = named != -1 || onfd;
		lastnr = nr;
		louds += lastloud ? 1 : 0;
		blind = named != -1 ? 0 : blind + 1;
		if (blind > blindcalls) {
			const char *name = callname(nr);
			hung = "the run: " + std::to_string(blind) +
			       " calls in a row on no name of the fixture, the "
			       "last " +
			       (name ? name : std::to_string(nr));
			break;
		}
		if (at < 0)
			calls.push_back(
				{nr, 0, named >= 0 ? named : -1, lastloud});
	}
	if (!hung.empty())
		(void)kill(pid, SIGKILL);
	while (waitpid(pid, &status, 0) == pid && !WIFEXITED(status) &&
	       !WIFSIGNALED(status))
		(void)ptrace(PTRACE_CONT, pid, nullptr, nullptr);
}

// --- the windows ----------------------------------------------------------

enum Window { none, linkunlink, checkunlink, checkrename, windows };
const char *const windownames[] = {"", "link->unlink", "check->unlink",
				   "check->rename"};

// Which window moment m is in: the moment between call m - 1 and call
// m. The exit of a call and the entry of the next are one moment, as
// the program makes no call in between.
Window window(int m)
{
	if (m < 1 || (std::size_t)m >= calls.size())
		return none;
	const Call &last = calls[(std::size_t)m - 1];
	long next = calls[(std::size_t)m].nr;
	if (links(last.nr) && last.rval == 0 && unlinks(next))
		return linkunlink;
	if (!check(last.nr))
		return none;
	if (plainrename(next))
		return checkrename;
	std::size_t u = (std::size_t)m;
	while (u < calls.size() && check(calls[u].nr))
		u++;
	return u < calls.size() && unlinks(calls[u].nr) ? checkunlink : none;
}

// --- the checks -----------------------------------------------------------

// What w is, on one line, without a backslash that echo would take for
// an escape, and where it is long (the shim's pair), its end alone: each
// file here differs from the others in its last line.
std::string quote(const What &w)
{
	std::string s;
	for (char c : w)
		if (c != '\n')
			s += c == '\\' ? '/' : c;
	if (s.size() > 60)
		s = "..." + s.substr(s.size() - 40);
	return "'" + s + "'";
}

// What is wrong after a run in d that said err; losses in *lost.
std::vector<std::string> judge(const State &start, const State &end,
			       const std::string &err, std::vector<What> *lost)
{
	const auto &before = start.at, &now = end.at;
	std::vector<std::string> bad;
	std::set<What> known;
	for (const auto &[name, w] : before)
		known.insert(w);
	for (const auto &[name, w] : after.at)
		known.insert(w);
	for (const auto &[w, count] : after.files) {
		auto held = end.files.find(w);
		int left = held == end.files.end() ? 0 : held->second;
		for (int i = left; w != "a directory" && i < count; i++)
			lost->push_back(w);
	}
	for (const auto &[name, w] : now)
		if (known.count(w) == 0)
			bad.push_back(name + " holds " + quote(w) +
				      ", which nobody made");
	// The messages, one a line.
	std::map<std::string, std::string> said; // old name: the line
	std::size_t p = 0;
	while (p < err.size()) {
		std::size_t e = err.find('\n', p);
		std::string line =
			err.substr(p, e == std::string::npos ? e : e - p);
		p = e == std::string::npos ? err.size() : e + 1;
		char from[64], to[64];
		if (std::sscanf(line.c_str(),
				"ren: cannot rename '%63[^']' to '%63[^']'",
				from, to) == 2 ||
		    std::sscanf(line.c_str(),
				"ren: renamed '%63[^']' to '%63[^']'", from,
				to) == 2) {
			said[from] = line;
			const What &was =
				before.count(from) ? before.at(from) : "";
			bool there = now.count(from) && now.at(from) == was,
			     moved = now.count(to) && now.at(to) == was;
			bool untrue;
			if (line.find("left under both names") !=
			    std::string::npos)
				untrue = !(there && moved);
			else if (line.rfind("ren: renamed", 0) == 0)
				untrue = !moved ||
					 !(now.count(from) &&
					   now.at(from) == "a directory");
			else
				untrue = moved && !there &&
					 line.find(
						 "No such file or directory") ==
						 std::string::npos;
			if (untrue && after.at.count(from) &&
			    after.at.at(from) == was)
				bad.push_back("said: " + line);
		} else {
			bad.push_back("said: " + line);
		}
	}
	// Every file still at its old name was said to be.
	for (const auto &m : moves) {
		if (before.count(m.from) == 0)
			continue;
		const What &was = before.at(m.from);
		if (now.count(m.from) && now.at(m.from) == was &&
		    said.count(m.from) == 0)
			bad.push_back(m.from + " not renamed" +
				      (now.count(m.to) && now.at(m.to) == was
					       ? ", under both names,"
					       : "") +
				      " and nothing said");
	}
	return bad;
}

std::string slurp(const std::string &path)
{
	std::string s;
	char buf[4096];
	int fd = open(path.c_str(), O_RDONLY);
	for (ssize_t n; fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0;)
		s.append(buf, (std::size_t)n);
	if (fd >= 0)
		(void)close(fd);
	return s;
}

// Try one point; what went wrong to out, the window's loss to tally.
// False where a run hung there: the job tries no more.
bool point(int s, const Action &a, const std::string &d, std::FILE *out,
	   long tally[windows])
{
	fixture(places(d)[0]);
	const State &before = fresh;
	std::string errpath = d + ".err";
	int errfd = open(errpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	at = s;
	atloud = 0;
	for (int i = 0; i < s; i++)
		atloud += calls[(std::size_t)i].loud ? 1 : 0;
	doing = a;
	after = before;
	hung.clear();
	run(d, true, errfd);
	(void)close(errfd);
	std::vector<What> lost;
	auto bad = hung.empty() ? judge(before, state(d), slurp(errpath), &lost)
				: std::vector<std::string>{"hung: " + hung};
	// Beneath the daemon first: a name that was changed there may show
	// as it was through the mount for a while, which is why each point
	// has a folder of its own.
	for (const auto &p : places(d))
		removeall(p);
	removeall(d);
	(void)unlink(errpath.c_str());
	Window w = window(s);
	if (!lost.empty() && w != none)
		tally[w]++;
	else if (!lost.empty())
		for (const auto &l : lost)
			bad.push_back("lost " + quote(l));
	if (bad.empty())
		return true;
	std::size_t c = (std::size_t)s;
	const char *name = c < calls.size() ? callname(calls[c].nr) : nullptr;
	std::string act = told(a);
	for (const auto &b : bad)
		std::fprintf(out,
			     "FAIL: at the entry of call %zu (%s), %s: %s\n", c,
			     name ? name : std::to_string(calls[c].nr).c_str(),
			     act.c_str(), b.c_str());
	return hung.empty();
}

} // namespace

int main(int argc, char **argv)
{
	int jobs = 1;
	bool verbose = false;
	for (int c; (c = getopt(argc, argv, "a:j:l:u:vL")) != -1;) {
		if (c == 'L') {
			for (const Deed &deed : deeds)
				std::printf("%s\n", deed.word);
			return 0;
		}
		if (c == 'v')
			verbose = true;
		else if (c == 'a')
			only = optarg;
		else if (c == 'j')
			jobs = std::atoi(optarg);
		else if (c == 'l')
			shim = optarg;
		else if (c == 'u')
			for (std::string s = optarg; !s.empty();) {
				std::size_t e = s.find(':');
				under.push_back(s.substr(0, e));
				s = e == std::string::npos ? ""
							   : s.substr(e + 1);
			}
		else
			return 2;
	}
	if (argc - optind != 2 || jobs < 1) {
		std::fprintf(
			stderr,
			"usage: explore [-v] [-a DEED,...] [-j JOBS] [-l SHIM] "
			"[-u BRANCH[:BRANCH]] RENPAIRS DIR\n"
			"       explore -L\n");
		return 2;
	}
	if (!unknown().empty()) {
		std::fprintf(stderr,
			     "explore: -a: no deed is called %s (explore -L "
			     "lists them)\n",
			     unknown().c_str());
		return 2;
	}
	// Both are used from within the fixtures.
	static char progpath[4096], toppath[4096], shimpath[4096];
	if (shim != nullptr && realpath(shim, shimpath) != nullptr)
		shim = shimpath;
	if (realpath(argv[optind], progpath) == nullptr ||
	    realpath(argv[optind + 1], toppath) == nullptr) {
		std::perror("explore");
		return 2;
	}
	prog = progpath;
	top = toppath;
	if (shim != nullptr)
		pairs = 8;
	for (int k = 1; k <= pairs; k++) {
		char b[4][24];
		(void)std::snprintf(b[0], sizeof b[0], "%02d.in", k);
		(void)std::snprintf(b[1], sizeof b[1], ".%d.in", k);
		(void)std::snprintf(b[2], sizeof b[2], "%02d.ans", k);
		(void)std::snprintf(b[3], sizeof b[3], ".%d.out", k);
		moves.push_back({b[0], b[1]});
		moves.push_back({b[2], b[3]});
	}
	countpath = top + "/count";
	{
		int fd = open(countpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
			      0644);
		char c[8];
		int len = std::snprintf(c, sizeof c, "%d\n", pairs);
		if (fd < 0 || write(fd, c, (std::size_t)len) != len ||
		    close(fd) != 0) {
			std::perror("explore: count");
			return 2;
		}
	}

	// The run left alone: its calls, and what it leaves must hold too.
	std::string d = top + "/alone";
	fixture(places(d)[0]);
	fresh = state(d);
	const State &before = fresh;
	after = before;
	int errfd =
		open((d + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	// A still run is woken by the alarm, not waited for without end.
	struct sigaction sa = {};
	sa.sa_handler = wake;
	(void)sigaction(SIGALRM, &sa, nullptr);
	run(d, true, errfd);
	(void)close(errfd);
	if (!hung.empty()) {
		std::printf("FAIL: the run left alone: hung: %s\n",
			    hung.c_str());
		return 1;
	}
	std::vector<What> lost;
	auto bad = judge(before, state(d), slurp(d + ".err"), &lost);
	if (calls.empty())
		bad.push_back(
			"no read of the count was seen: not the way drilled");
	for (const auto &l : lost)
		bad.push_back("lost " + quote(l));
	for (const auto &b : bad)
		std::printf("FAIL: the run left alone: %s\n", b.c_str());
	if (!bad.empty())
		return 1;
	removeall(d);
	for (std::size_t i = 0; verbose && i < calls.size(); i++) {
		const char *name = callname(calls[i].nr);
		std::printf("call %zu: %s%s = %ld%s%s\n", i,
			    name ? name : std::to_string(calls[i].nr).c_str(),
			    calls[i].move >= 0
				    ? (" of " +
				       moves[(std::size_t)calls[i].move].from)
					      .c_str()
				    : "",
			    calls[i].rval, calls[i].loud ? "" : ", quiet",
			    window((int)i + 1)
				    ? (std::string(", then ") +
				       windownames[window((int)i + 1)])
					      .c_str()
				    : "");
	}

	// Every moment, every action, split across the jobs: job j takes
	// every jobs-th point.
	// A moment after a call that touches nothing of the fixture (a
	// message written, the table of mounts read) is the moment before
	// that call: only the first of such a row is tried.
	for (std::size_t m = 0; m < calls.size(); m++)
		if (m == 0 || calls[m - 1].loud)
			moments.push_back((int)m);
	const auto acts = actions();
	const long points = (long)moments.size() * (long)acts.size();
	std::vector<pid_t> kids;
	(void)std::fflush(stdout); // not once more by each job
	for (int j = 0; j < jobs; j++) {
		pid_t pid = fork();
		if (pid == 0) {
			std::string out = top + "/job" + std::to_string(j);
			std::FILE *f = std::fopen(out.c_str(), "w");
			long tally[windows] = {};
			for (long p = j; f != nullptr && p < points;
			     p += jobs) {
				auto m = (std::size_t)(p / (long)acts.size()),
				     i = (std::size_t)(p % (long)acts.size());
				if (!point(moments[m], acts[i],
					   top + "/p" + std::to_string(p), f,
					   tally))
					break; // a run hung: no more here
			}
			if (f == nullptr)
				_exit(2);
			std::fprintf(f, "tally %ld %ld %ld\n", tally[1],
				     tally[2], tally[3]);
			std::exit(std::fclose(f) == 0 ? 0 : 2);
		}
		kids.push_back(pid);
	}
	long tally[windows] = {};
	long fails = 0;
	for (int j = 0; j < jobs; j++) {
		int status = 0;
		(void)waitpid(kids[(std::size_t)j], &status, 0);
		std::string out = slurp(top + "/job" + std::to_string(j));
		long t[windows] = {};
		std::size_t at = out.rfind("tally ");
		if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
		    at == std::string::npos ||
		    std::sscanf(out.c_str() + at, "tally %ld %ld %ld", &t[1],
				&t[2], &t[3]) != 3) {
			std::printf("FAIL: job %d ended before its end\n", j);
			fails++;
		}
		for (int w = 1; w < windows; w++)
			tally[w] += t[w];
		for (std::size_t p = 0; p < at && p < out.size();) {
			std::size_t e = out.find('\n', p);
			if (fails++ < 30)
				std::printf("%s\n",
					    out.substr(p, e - p).c_str());
			p = e + 1;
		}
	}
	std::printf("%zu moments (of %zu) x %zu actions: %ld points; lost in a "
		    "window: "
		    "%s %ld, %s %ld, %s %ld; %ld failures\n",
		    moments.size(), calls.size(), acts.size(), points,
		    windownames[1], tally[1], windownames[2], tally[2],
		    windownames[3], tally[3], fails);
	return fails == 0 ? 0 : 1;
}
