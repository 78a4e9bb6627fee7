// renpairs: read the count of pairs from standard input and, for every
// number k from 1 through it, rename %02d.in to .k.in and %02d.ans to
// .k.out, one `ren` command at a time. It prints nothing of its own;
// a failed rename is reported by the command interpreter, and the run
// goes on.
#include <cstdio>

#include "renpairs.h"

static int n;           // the count of pairs
static char in[cmdmax]; // each command line, composed in turn

int main()
{
	n = readcount(stdin);
	passes(1, n, in, sizeof in);
	return 0;
}
