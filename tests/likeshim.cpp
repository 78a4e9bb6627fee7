// Preloaded into renpairs by the drills, in place of the C library's
// lstat: it makes one name show another's inode, as two files of one
// inode number do where numbers collide, so that what a rerun compares
// beyond the number can be tried one field at a time.
//
//   RENPAIRS_LIKE="NAME AS FIELD"
//
// lstat of NAME gives what lstat of AS gives, but with NAME's own link
// count, and with FIELD (mode, uid, gid, size, mtime, mtime_ns, ctime,
// ctime_ns) one more than AS's; FIELD "none" changes nothing.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/stat.h>

namespace {

using lstatfn = int (*)(const char *, struct stat *);

struct like {
	char name[256], as[256], field[16];
	bool set;
};

const like &wanted()
{
	static like w = [] {
		like l = {};
		const char *e = std::getenv("RENPAIRS_LIKE");
		l.set = e != nullptr && std::sscanf(e, "%255s %255s %15s",
						    l.name, l.as, l.field) == 3;
		return l;
	}();
	return w;
}

void bump(struct stat &st, const char *field)
{
	if (std::strcmp(field, "mode") == 0)
		st.st_mode ^= 1; // the others' execute bit
	else if (std::strcmp(field, "uid") == 0)
		st.st_uid++;
	else if (std::strcmp(field, "gid") == 0)
		st.st_gid++;
	else if (std::strcmp(field, "size") == 0)
		st.st_size++;
	else if (std::strcmp(field, "mtime") == 0)
		st.st_mtim.tv_sec++;
	else if (std::strcmp(field, "mtime_ns") == 0)
		st.st_mtim.tv_nsec = (st.st_mtim.tv_nsec + 1) % 1000000000;
	else if (std::strcmp(field, "ctime") == 0)
		st.st_ctim.tv_sec++;
	else if (std::strcmp(field, "ctime_ns") == 0)
		st.st_ctim.tv_nsec = (st.st_ctim.tv_nsec + 1) % 1000000000;
}

} // namespace

extern "C" int lstat(const char *path, struct stat *st)
{
	static const auto real = (lstatfn)dlsym(RTLD_NEXT, "lstat");
	const like &w = wanted();
	if (!w.set || std::strcmp(path, w.name) != 0)
		return real(path, st);
	struct stat own;
	if (real(path, &own) != 0 || real(w.as, st) != 0)
		return -1;
	st->st_nlink = own.st_nlink;
	bump(*st, w.field);
	return 0;
}
