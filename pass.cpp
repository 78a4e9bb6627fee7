#include <cstdio>

#include "host.h"
#include "renpairs.h"

int incmd(char *buf, std::size_t size, int k)
{
	return std::snprintf(buf, size, "ren %02d.in .%d.in", k, k);
}

int anscmd(char *buf, std::size_t size, int k)
{
	return std::snprintf(buf, size, "ren %02d.ans .%d.out", k, k);
}

// Hand buf to the command interpreter, but only if it holds the whole
// command: a cut-off name must never be renamed.
static void run(char *buf, std::size_t size, int len)
{
	if (len > 0 && (std::size_t)len < size)
		host::system(buf);
}

void passes(int first, int last, char *buf, std::size_t size)
{
	for (int k = first; k <= last; k++) {
		run(buf, size, incmd(buf, size, k));
		run(buf, size, anscmd(buf, size, k));
		if (k == last) // k++ would overflow when last is INT_MAX
			break;
	}
}
