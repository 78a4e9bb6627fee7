// The floor: the same 2N renames that renpairs makes, each as the bare
// calls of one way to rename in a tight loop, and nothing else. The way
// is the one that the filesystem takes: "flag" (the default), one
// renameat2(RENAME_NOREPLACE); "link", a link and an unlink; "check", an
// lstat and a plain rename. "rerun" is what a rerun over moves left half
// done must do at the least: the one call, refused, both names' lstats,
// and the old name's unlink.
//
//   floor [flag|link|check|rerun] < count
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "portability.h"

static char way = 'f';

static void step(const char *from, const char *to)
{
	struct stat st;
	switch (way) {
	case 'l':
		if (linkat(AT_FDCWD, from, AT_FDCWD, to, 0) == 0)
			(void)unlinkat(AT_FDCWD, from, 0);
		break;
	case 'c':
		if (lstat(to, &st) == -1)
			(void)renameat(AT_FDCWD, from, AT_FDCWD, to);
		break;
	case 'r':
		if (renamenx(from, to) == -1 && lstat(from, &st) == 0 &&
		    lstat(to, &st) == 0)
			(void)unlinkat(AT_FDCWD, from, 0);
		break;
	default:
		(void)renamenx(from, to);
	}
}

int main(int argc, char **argv)
{
	if (argc > 1)
		way = argv[1][0];
	int n = 0;
	if (std::scanf("%d", &n) != 1)
		return 1;
	char from[32], to[32];
	for (int k = 1; k <= n; k++) {
		(void)std::snprintf(from, sizeof from, "%02d.in", k);
		(void)std::snprintf(to, sizeof to, ".%d.in", k);
		step(from, to);
		(void)std::snprintf(from, sizeof from, "%02d.ans", k);
		(void)std::snprintf(to, sizeof to, ".%d.out", k);
		step(from, to);
	}
	return 0;
}
