// The floor: the same 2N renames that renpairs makes, as bare
// renameat2(RENAME_NOREPLACE) calls in a tight loop, and nothing else.
//
//   floor < count
#include <cstdio>

#include "portability.h"

int main()
{
	int n = 0;
	if (std::scanf("%d", &n) != 1)
		return 1;
	char from[32], to[32];
	for (int k = 1; k <= n; k++) {
		(void)std::snprintf(from, sizeof from, "%02d.in", k);
		(void)std::snprintf(to, sizeof to, ".%d.in", k);
		(void)renamenx(from, to);
		(void)std::snprintf(from, sizeof from, "%02d.ans", k);
		(void)std::snprintf(to, sizeof to, ".%d.out", k);
		(void)renamenx(from, to);
	}
	return 0;
}
