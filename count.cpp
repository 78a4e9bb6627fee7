#include <cerrno>
#include <climits>
#include <cstdio>

#include "host.h"
#include "renpairs.h"

// Only these are blanks, as in the C locale; a non-breaking space is not.
static bool blank(int c)
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' ||
	       c == '\f';
}

// The next character of f, or EOF. A non-blocking stream that has
// nothing yet is waited for, and a read cut short by a signal is tried
// again: the count may arrive in pieces. Any other read error sets bad.
static int next(std::FILE *f, bool &bad)
{
	for (;;) {
		int c = std::getc(f);
		if (c != EOF || !std::ferror(f))
			return c;
		bool again = errno == EINTR ||
			     ((errno == EAGAIN || errno == EWOULDBLOCK) &&
			      host::await(f));
		if (!again) {
			bad = true;
			return EOF;
		}
		std::clearerr(f);
	}
}

// Reads the count one character at a time, so that a count typed at a
// console is taken when Enter is pressed, without waiting for the end
// of input. The first character that is not a digit is pushed back.
int readcount(std::FILE *f)
{
	bool bad = false;
	int c;
	while (blank(c = next(f, bad)))
		;

	bool neg = false;
	if (c == '-' || c == '+') {
		neg = c == '-';
		c = next(f, bad);
	}

	// Saturate just past INT_MAX, so that -2147483648 still fits, and
	// go on reading the digits of a longer number.
	long long v = 0;
	for (; c >= '0' && c <= '9'; c = next(f, bad)) {
		v = v * 10 + (c - '0');
		if (v > -(long long)INT_MIN)
			v = -(long long)INT_MIN;
	}
	// One character can always be pushed back.
	if (c != EOF)
		(void)std::ungetc(c, f);

	// The input could not be read to the end of the number, so the
	// count is not known: rename nothing.
	if (bad)
		return 0;
	if (neg)
		return (int)-v;
	return v > INT_MAX ? INT_MAX : (int)v;
}
