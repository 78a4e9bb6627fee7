#include <climits>
#include <cstdio>

#include "renpairs.h"

// Only these are blanks, as in the C locale; a non-breaking space is not.
static bool blank(int c)
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' ||
	       c == '\f';
}

// Reads the count one character at a time, so that a count typed at a
// console is taken when Enter is pressed, without waiting for the end
// of input. The first character that is not a digit is pushed back.
int readcount(std::FILE *f)
{
	int c;
	while (blank(c = std::getc(f)))
		;

	bool neg = false;
	if (c == '-' || c == '+') {
		neg = c == '-';
		c = std::getc(f);
	}

	// Saturate just past INT_MAX, so that -2147483648 still fits, and
	// go on reading the digits of a longer number.
	long long v = 0;
	for (; c >= '0' && c <= '9'; c = std::getc(f)) {
		v = v * 10 + (c - '0');
		if (v > -(long long)INT_MIN)
			v = -(long long)INT_MIN;
	}
	// One character can always be pushed back.
	if (c != EOF)
		(void)std::ungetc(c, f);

	if (neg)
		return (int)-v;
	return v > INT_MAX ? INT_MAX : (int)v;
}
