#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "host.h"
#include "onefile.h"
#include "portability.h"
#include "renpairs.h"
#include "trust.h"

namespace fs = std::filesystem;

// --- the count ---------------------------------------------------------

struct Count {
	std::string input;
	int want;
	std::string rest; // what a later reader still gets
};

TEST(Count, ReadsOneDecimalInteger)
{
	const std::string mb(1 << 20, ' ');
	const std::string nbsp = "\xc2\xa0", latin1 = "\xa0"; // no-break spaces
	const Count cases[] = {
		{"", 0, ""},
		{" \t\n", 0, ""},
		{"0", 0, ""},
		{"1", 1, ""},
		{"12\n", 12, "\n"},
		{"  \n\t 3", 3, ""},
		{"\v\f\r 2", 2, ""},
		{mb + "42", 42, ""},
		{"+5", 5, ""},
		{"-3", -3, ""},
		{"007", 7, ""},
		{"010", 10, ""},
		{"0x10", 0, "x10"},
		{"12 34", 12, " 34"},
		{"5\n7\n", 5, "\n7\n"},
		{"9abc", 9, "abc"},
		{"abc", 0, "abc"},
		{"-", 0, ""},
		{"- 5", 0, " 5"},
		{"+-5", 0, "-5"},
		{"--5", 0, "-5"},
		{nbsp + "5", 0, nbsp + "5"},
		{latin1 + "5", 0, latin1 + "5"},
		{"2147483647", INT_MAX, ""},
		{"2147483648", INT_MAX, ""},
		{"4294967297", INT_MAX, ""},
		{"99999999999999999999 1", INT_MAX, " 1"},
		{"-2147483648", INT_MIN, ""},
		{"-2147483649", INT_MIN, ""},
		{"-99999999999999999999", INT_MIN, ""},
		{"0000000000000000000000000042", 42, ""},
	};
	for (const Count &c : cases) {
		SCOPED_TRACE("input \"" + c.input.substr(0, 40) + "\"");
		std::FILE *f = std::tmpfile();
		ASSERT_NE(f, nullptr);
		ASSERT_EQ(std::fwrite(c.input.data(), 1, c.input.size(), f),
			  c.input.size());
		std::rewind(f);
		EXPECT_EQ(readcount(f), c.want);
		std::string rest;
		for (int ch; (ch = std::getc(f)) != EOF;)
			rest += (char)ch;
		EXPECT_EQ(rest, c.rest);
		EXPECT_EQ(std::fclose(f), 0);
	}
}

// A read that fails partway leaves the count unknown: nothing is to be
// renamed, rather than the pairs of a number cut short. The socket gives
// "12", then ECONNRESET, as its peer closed with data left unread.
TEST(Count, ReadErrorMeansNoCount)
{
	int sv[2];
	ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
	ASSERT_EQ(write(sv[1], "12", 2), 2);
	ASSERT_EQ(write(sv[0], "x", 1), 1);
	ASSERT_EQ(close(sv[1]), 0);
	std::FILE *f = fdopen(sv[0], "r");
	ASSERT_NE(f, nullptr);
	EXPECT_EQ(readcount(f), 0);
	EXPECT_EQ(std::fclose(f), 0);
}

// --- the commands ------------------------------------------------------

TEST(Command, NamesForEachPass)
{
	const struct {
		int k;
		const char *in, *ans;
	} cases[] = {
		{1, "ren 01.in .1.in", "ren 01.ans .1.out"},
		{9, "ren 09.in .9.in", "ren 09.ans .9.out"},
		{10, "ren 10.in .10.in", "ren 10.ans .10.out"},
		{99, "ren 99.in .99.in", "ren 99.ans .99.out"},
		{100, "ren 100.in .100.in", "ren 100.ans .100.out"},
		{123, "ren 123.in .123.in", "ren 123.ans .123.out"},
		// The longest command of all, 34 characters: composed whole in
		// a buffer of cmdmax, or STREQ fails.
		{INT_MAX, "ren 2147483647.in .2147483647.in",
		 "ren 2147483647.ans .2147483647.out"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.k);
		char buf[cmdmax];
		EXPECT_EQ(incmd(buf, sizeof buf, c.k), (int)strlen(c.in));
		EXPECT_STREQ(buf, c.in);
		EXPECT_EQ(anscmd(buf, sizeof buf, c.k), (int)strlen(c.ans));
		EXPECT_STREQ(buf, c.ans);
	}
}

// --- on the disk -------------------------------------------------------

// Each test runs in a scratch directory of its own, removed afterwards.
class Disk : public ::testing::Test {
protected:
	void SetUp() override
	{
		old = fs::current_path();
		std::string t = (fs::temp_directory_path() / "renpairs.XXXXXX");
		ASSERT_NE(mkdtemp(t.data()), nullptr);
		dir = t;
		fs::current_path(dir);
	}
	void TearDown() override
	{
		fs::current_path(old);
		fs::remove_all(dir);
	}

	static void put(const std::string &name, const std::string &text)
	{
		std::ofstream(name) << text;
	}

	// Remove a file. smbnetfs closes a file on the server a moment after
	// close(), and refuses its removal until then (EBUSY): wait up to
	// 2 s for it.
	static void drop(const fs::path &name)
	{
		std::error_code ec;
		for (int i = 0; i < 200; i++) {
			fs::remove(name, ec);
			if (ec != std::errc::device_or_resource_busy)
				break;
			usleep(10000);
		}
		if (ec)
			throw fs::filesystem_error("cannot remove", name, ec);
	}

	// The whole directory as name -> what it holds: a file's text, a
	// link's target after "->", a directory's listing in brackets.
	static std::map<std::string, std::string>
	listing(const fs::path &d = ".")
	{
		std::map<std::string, std::string> m;
		for (const auto &e : fs::directory_iterator(d)) {
			std::string name = e.path().filename().string();
			if (e.is_symlink()) {
				m[name] = "->" +
					  fs::read_symlink(e.path()).string();
			} else if (e.is_directory()) {
				std::string s = "[";
				for (const auto &[k, v] : listing(e.path()))
					s.append(k)
						.append("=")
						.append(v)
						.append(";");
				m[name] = s + "]";
			} else {
				std::stringstream s;
				s << std::ifstream(e.path()).rdbuf();
				m[name] = s.str();
			}
		}
		return m;
	}

	fs::path old, dir;
};

using Listing = std::map<std::string, std::string>;

TEST_F(Disk, RenMovesAFileWithItsContent)
{
	put("01.in", "3 4\n");
	EXPECT_EQ(host::system("ren 01.in .1.in"), 0);
	EXPECT_EQ(listing(), (Listing{{".1.in", "3 4\n"}}));

	// The interpreter takes its built-ins in any case.
	EXPECT_EQ(host::system("REN .1.in x"), 0);
	EXPECT_EQ(listing(), (Listing{{"x", "3 4\n"}}));
}

// Each failure leaves the directory as it was and says why in one line.
// Only "ren OLD NEW" with two plain names is run; anything else, and
// anything that would reach outside the directory, is refused.
TEST_F(Disk, RenFailsWithoutTouchingAnything)
{
	put("a", "A");
	put("b", "B");
	fs::create_directory("d");
	// A second link to a, and a symbolic link to it: l is a name of its
	// own that is taken, not a half-done move of a.
	fs::create_hard_link("a", "h");
	fs::create_symlink("a", "l");
	const Listing before = listing();
	const std::string failed = "ren: cannot rename '",
			  refused = "ren: cannot run '";
	// One byte longer than any name can be: refused, never cut short
	// to a name that could exist.
	const std::string longer = "ren a " + std::string(256, 'b');
	// A fourth word as long as a name can be: it has no room, and must
	// never be copied past the three that do.
	const std::string fourth = "ren a b " + std::string(255, 'c');
	const struct {
		const char *cmd;
		const std::string &says;
	} cases[] = {
		{"ren missing c", failed}, // no such source
		{"ren a b", failed},       // the new name is taken
		{"ren a l", failed},       // taken by a link to a
		{"", refused},
		{"ren", refused},
		{"ren a", refused},
		{"ren a b c", refused},
		{longer.c_str(), refused},
		{fourth.c_str(), refused},
		{"ren a d/b", refused},
		{"ren d/../a b", refused},
		{"ren a ../b", refused},
		{"ren a /tmp/b", refused},
		{"ren a d\\b", refused},
		{"ren a .", refused},
		{"ren a ..", refused},
		{"move a b", refused},
		{"rename a b", refused},
		{"ren a c && touch pwned", refused},
		{"ren a c; touch pwned", refused},
		{"touch pwned", refused},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.cmd);
		testing::internal::CaptureStderr();
		EXPECT_NE(host::system(c.cmd), 0);
		std::string err = testing::internal::GetCapturedStderr();
		EXPECT_EQ(listing(), before);
		EXPECT_EQ(err.rfind(c.says, 0), 0u) << err;
		EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
	}
}

TEST_F(Disk, RenMovesLinksAndDirectoriesAsThemselves)
{
	put("target", "T");
	fs::create_symlink("target", "link");
	fs::create_symlink("nowhere", "dangling");
	fs::create_directory("d");
	put("d/f", "F");
	EXPECT_EQ(host::system("ren link l2"), 0);
	EXPECT_EQ(host::system("ren dangling d2"), 0);
	EXPECT_EQ(host::system("ren d e"), 0);
	EXPECT_EQ(listing(), (Listing{{"target", "T"},
				      {"l2", "->target"},
				      {"d2", "->nowhere"},
				      {"e", "[f=F;]"}}));
}

// A move that stopped between its link and its unlink leaves one file
// under both names; renaming again only drops the old name.
TEST_F(Disk, RenFinishesAnInterruptedMove)
{
	put("01.in", "data");
	fs::create_hard_link("01.in", ".1.in");
	EXPECT_EQ(host::system("ren 01.in .1.in"), 0);
	EXPECT_EQ(listing(), (Listing{{".1.in", "data"}}));
}

// Two files of one size hold the same bytes only where every byte is the
// same, well past the first read's worth (16 KiB); a file longer than its
// lstat said, or shorter, is not the same either.
TEST_F(Disk, SameBytesMeansEveryByte)
{
	const std::string a(20000, '.');
	auto at = [&a](std::size_t i) {
		std::string b = a;
		b[i] = 'x';
		return b;
	};
	const struct {
		const char *name;
		std::string b;
		bool same;
	} cases[] = {
		{"the same", a, true},
		{"the first byte differs", at(0), false},
		{"the last byte of the first 16 KiB", at(16383), false},
		{"the first byte past it", at(16384), false},
		{"the last byte", at(19999), false},
		{"longer", a + "+", false},
		{"shorter", a.substr(1), false},
	};
	put("a", a);
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		put("b", c.b);
		int fd[2] = {-1, -1};
		EXPECT_EQ(samebytes("a", "b", (off_t)a.size(), fd), c.same);
		for (int f : fd) {
			if (f >= 0) {
				EXPECT_EQ(close(f), 0);
			}
		}
	}
}

// What name holds, or "(none)".
static std::string text(const fs::path &name)
{
	std::ifstream f(name);
	if (!f)
		return "(none)";
	std::stringstream s;
	s << f.rdbuf();
	return s.str();
}

// Two spellings of a name that a case-insensitive volume may take for
// one: they differ in the case of ASCII letters, or of letters beyond
// ASCII, or are a letter beyond ASCII that Unicode casefolding (ext4's
// and f2fs's casefold) takes for an ASCII one.
static const struct {
	const char *from, *to;
} spellings[] = {
	{"Notes", "notes"},
	{"\xc3\x89t\xc3\xa9", "\xc3\xa9t\xc3\xa9"}, // Été, été
	{"\xe2\x84\xaa", "k"},                      // KELVIN SIGN, k
};

// On a case-insensitive volume both spellings name one entry, which is
// no half-done move, even where a second hard link gives the file two
// links: the old name must not be dropped as if it were. There the
// rename is refused, and the file stays; elsewhere it is renamed. (Run
// here on any disk; on such volumes by the filesystems test.)
TEST_F(Disk, RenByCaseAloneKeepsTheFile)
{
	bool foldsascii = false; // the first spelling's, which is ASCII
	for (const auto &c : spellings)
		for (bool linked : {false, true}) {
			SCOPED_TRACE(std::string(c.from) + " to " + c.to +
				     (linked ? ", with a second link"
					     : ", one link"));
			put(c.from, "N");
			if (!fs::exists(c.from)) // no such name here (fusefat)
				continue;
			const bool caseless = fs::exists(c.to);
			if (&c == spellings)
				foldsascii = caseless;
			// A volume that folds ASCII but finds no such other
			// spelling may still refuse it as taken: vfat's short
			// names make Été and été one. What it does there cannot
			// be told from here.
			if (foldsascii && !caseless) {
				for (const auto &[name, t] : listing())
					drop(name);
				continue;
			}
			if (linked) {
				std::error_code ec;
				fs::create_hard_link(c.from, "other", ec);
				if (ec) { // a volume without hard links
					drop(c.from);
					continue;
				}
			}
			testing::internal::CaptureStderr();
			int rc = host::system(
				(std::string("ren ") + c.from + " " + c.to)
					.c_str());
			std::string err =
				testing::internal::GetCapturedStderr();
			if (caseless) {
				EXPECT_NE(rc, 0);
				EXPECT_EQ(err,
					  std::string("ren: cannot rename '") +
						  c.from + "' to '" + c.to +
						  "': File exists\n");
				// One entry, under either spelling, and the
				// link.
				EXPECT_EQ(listing().size(), linked ? 2u : 1u);
				EXPECT_EQ(text(c.from), "N");
			} else {
				EXPECT_EQ(rc, 0);
				EXPECT_EQ(err, "");
				EXPECT_EQ(text(c.from), "(none)");
			}
			EXPECT_EQ(text(c.to), "N");
			if (linked) {
				EXPECT_EQ(text("other"), "N");
			}
			for (const auto &[name, t] : listing())
				drop(name);
		}
}

// Two spellings that a case-insensitive volume could take for one, and
// two links of one file: on a case-sensitive disk a half-done move of a
// rename by case alone, which the listing tells from one entry under
// both spellings. Where the directory can be written but not read, the
// listing shows nothing, and both names stay. Root reads any directory,
// so a run as root does this as nobody.
TEST_F(Disk, RenByCaseInAnUnreadableDirectoryKeepsBoth)
{
	for (const auto &c : spellings) {
		put(c.from, "N");
		std::error_code ec;
		fs::create_hard_link(c.from, c.to, ec);
		if (ec)
			GTEST_SKIP()
				<< "a case-insensitive disk: " << ec.message();
		const Listing both = {{c.from, "N"}, {c.to, "N"}};
		const std::string cmd =
			std::string("ren ") + c.from + " " + c.to;
		for (bool readable : {true, false}) {
			SCOPED_TRACE(cmd + (readable ? ", readable"
						     : ", not readable"));
			if (!readable) {
				ASSERT_EQ(chmod(".", 0300), 0);
			}
			if (geteuid() == 0) {
				ASSERT_EQ(chown(".", 65534, 65534), 0);
			}
			EXPECT_EXIT(
				{
					if (geteuid() == 0 &&
					    (setgid(65534) != 0 ||
					     setuid(65534) != 0))
						std::exit(2);
					std::exit(host::system(cmd.c_str()));
				},
				testing::ExitedWithCode(readable ? 0 : 1),
				readable ? "" : "File exists\n");
			ASSERT_EQ(chmod(".", 0700), 0);
			if (readable) {
				EXPECT_EQ(listing(), (Listing{{c.to, "N"}}));
				fs::create_hard_link(c.to, c.from);
			} else {
				EXPECT_EQ(listing(), both);
			}
		}
		for (const auto &[name, t] : listing())
			drop(name);
	}
}

#if defined(__linux__)
// The scratch folder's filesystem, as the program finds it, said for
// the chroot test, which looks for "unknown": there the table of mounts
// shows no line for it. An unknown filesystem is never trusted; a known
// one is the one that findmnt finds by the folder's path, which leads to
// it here.
TEST_F(Disk, FilesystemTypeOfTheScratchFolder)
{
	char t[64];
	const bool known = fstype(t, sizeof t);
	std::printf("the scratch folder's filesystem: %s\n",
		    known ? t : "unknown");
	if (!known) {
		EXPECT_FALSE(mountof().inodes);
		return;
	}
	std::string found;
	std::FILE *p = popen("findmnt -n -o FSTYPE -T .", "r");
	ASSERT_NE(p, nullptr);
	for (int c; (c = std::getc(p)) != EOF && c != '\n';)
		found += (char)c;
	EXPECT_EQ(pclose(p), 0);
	EXPECT_EQ(found, t);
}

// The filesystem's type is that of the mount the directory is on, which
// its path may not lead to. Each layout is made in a mount namespace of
// a child's own, with ramfs for the filesystem underneath and tmpfs or
// bindfs for what is mounted over it, and the child says the type that
// it found. Mounting needs root, and Linux's mount().
struct Layout {
	const char *name;
	std::string make; // what sh runs first, in the scratch directory
	const char *in;   // the directory then entered
	enum { enter, cover, root } how; // or covered once entered, or chroot
	const char *want;                // the type found there, or "unknown"
};

// In a child of its own mount namespace, make the layout, enter it, and
// print the type found there. A FUSE daemon would keep the namespace
// alive: what was mounted is unmounted before the child ends. It ends
// with _exit: a sanitizer's checks at exit want a /proc, which a chroot
// may not have.
static void probe(const Layout &l)
{
	int back = open(".", O_RDONLY | O_DIRECTORY);
	if (back < 0 || unshare(CLONE_NEWNS) != 0 ||
	    mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
	    std::system(l.make.c_str()) != 0 ||
	    (l.how == Layout::root ? chroot(l.in) != 0 || chdir("/") != 0
				   : chdir(l.in) != 0) ||
	    (l.how == Layout::cover &&
	     mount("none", ".", "tmpfs", 0, "size=1m") != 0)) {
		(void)std::fprintf(stderr, "cannot make it: %s\n",
				   std::strerror(errno));
		_exit(2);
	}
	char t[64];
	(void)std::fprintf(stderr, "type: %s\n",
			   fstype(t, sizeof t) ? t : "unknown");
	bool undone = l.how == Layout::root ||
		      (fchdir(back) == 0 &&
		       std::system("for m in a a- m p; do umount -l $m; done "
				   "2>/dev/null") >= 0);
	_exit(undone ? 0 : 2);
}

TEST_F(Disk, FilesystemTypeOfTheMountTheDirectoryIsOn)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "mounting needs root";
	// Mounts of the child's own must not reach the parent's namespace,
	// which needs a root that is a mount point: in a chroot it may be
	// none.
	pid_t pid = fork();
	if (pid == 0)
		_exit(unshare(CLONE_NEWNS) == 0 &&
				      mount("none", "/", nullptr,
					    MS_REC | MS_PRIVATE, nullptr) == 0
			      ? 0
			      : 1);
	int status = 0;
	ASSERT_EQ(waitpid(pid, &status, 0), pid);
	if (status != 0)
		GTEST_SKIP() << "cannot keep mounts of its own: a chroot?";
	const bool fuse = std::system("command -v bindfs >/dev/null") == 0;
	const std::string ram = "mount -t ramfs none ",
			  tmp = "mount -t tmpfs none ",
			  bind = "bindfs -o nonempty src ";
	std::vector<Layout> cases = {
		{"a mount point with a blank and a digit",
		 "mkdir 'in 2' && " + tmp + "'in 2'", "in 2", Layout::enter,
		 "tmpfs"},
		{"a mount point whose name ends in a dash, as the table's "
		 "separator does",
		 "mkdir a- && " + tmp + "a-", "a-", Layout::enter, "tmpfs"},
		{"a folder whose name starts with a mount point's",
		 "mkdir x && " + ram + "x && mkdir x/n x/nn && " + tmp + "x/n",
		 "x/nn", Layout::enter, "ramfs"},
		{"tmpfs over the folder above a mount point, the folder made "
		 "anew",
		 "mkdir -p p/m && " + ram + "p/m && " + tmp + "p && mkdir p/m",
		 "p/m", Layout::enter, "tmpfs"},
		{"tmpfs made first, then moved over a mount",
		 "mkdir a m && " + tmp + "a && " + ram +
			 "m && mount --move a m",
		 "m", Layout::enter, "tmpfs"},
		{"a folder covered by a mount after it was entered",
		 "mkdir m && " + ram + "m", "m", Layout::cover, "ramfs"},
		{"a chroot whose root is no mount point, /proc mounted in it",
		 "mkdir -p r/proc && mount -t proc proc r/proc", "r",
		 Layout::root, "unknown"},
		{"a chroot whose root is no mount point, without /proc",
		 "mkdir r", "r", Layout::root, "unknown"},
	};
	if (fuse) {
		cases.push_back({"bindfs over the folder above a mount point",
				 "mkdir -p p/m src && " + ram + "p/m && " +
					 bind + "p && mkdir p/m",
				 "p/m", Layout::enter, "fuse"});
		cases.push_back({"bindfs made first, then moved over a mount",
				 "mkdir a m src && " + bind + "a && " + ram +
					 "m && mount --move a m",
				 "m", Layout::enter, "fuse"});
	}
	for (const auto &l : cases) {
		SCOPED_TRACE(l.name);
		EXPECT_EXIT(probe(l), testing::ExitedWithCode(0),
			    std::string("type: ") + l.want + "\n");
		fs::current_path(dir);
		for (const auto &e : fs::directory_iterator("."))
			fs::remove_all(e.path());
	}
	if (!fuse)
		GTEST_SKIP() << "no bindfs, for the layouts with FUSE";
}
#endif

// --- the passes --------------------------------------------------------

// The passes run in a child that an alarm stops: a loop that steps past
// INT_MAX instead of ending would go on for four billion passes.
TEST_F(Disk, PassesEndAfterTheLargestCount)
{
	for (const char *f : {"2147483646.in", "2147483646.ans",
			      "2147483647.in", "2147483647.ans"})
		put(f, f);
	EXPECT_EXIT(
		{
			alarm(5);
			if (std::freopen("/dev/null", "w", stderr) == nullptr)
				std::exit(2);
			char buf[cmdmax];
			passes(INT_MAX - 1, INT_MAX, buf, sizeof buf);
			std::exit(0);
		},
		testing::ExitedWithCode(0), "");
	EXPECT_EQ(listing(), (Listing{{".2147483646.in", "2147483646.in"},
				      {".2147483646.out", "2147483646.ans"},
				      {".2147483647.in", "2147483647.in"},
				      {".2147483647.out", "2147483647.ans"}}));
}

// A command cut short by the buffer would name the wrong file.
TEST_F(Disk, PassesNeverRunACutCommand)
{
	put("01.in", "");
	put("01.ans", "");
	char buf[sizeof "ren 01.in .1.in" - 1];
	passes(1, 1, buf, sizeof buf);
	EXPECT_EQ(listing(), (Listing{{"01.in", ""}, {"01.ans", ""}}));
}

// With CI set, as CI runs the tests, a test that skipped has failed:
// there everything it needs is installed, and a skip would hide a test
// that no longer runs. Elsewhere a skip says why, and passes.
namespace {
class SkipFails : public testing::EmptyTestEventListener {
	void OnTestEnd(const testing::TestInfo &t) override
	{
		if (t.result()->Skipped())
			ADD_FAILURE() << "skipped, and CI is set: everything "
					 "a test needs is there in CI";
	}
};
} // namespace

// The tests; or, with --types KIND OS, the filesystem types of KIND
// (trusted, union or remote) on OS (linux or macos), one a line, for the
// scripts that hold the docs and the matrix to them.
int main(int argc, char **argv)
{
	if (argc == 4 && std::strcmp(argv[1], "--types") == 0) {
		const char *const *t = types(argv[2], argv[3]);
		for (; t != nullptr && *t != nullptr; t++)
			std::printf("%s\n", *t);
		return t == nullptr ? 2 : 0;
	}
	testing::InitGoogleTest(&argc, argv);
	const char *ci = std::getenv("CI");
	if (ci != nullptr && *ci != '\0')
		testing::UnitTest::GetInstance()->listeners().Append(
			new SkipFails);
	return RUN_ALL_TESTS();
}
