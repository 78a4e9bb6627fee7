// renpairs: rename the numbered pairs 01.in/01.ans, 02.in/02.ans, ...
// to .1.in/.1.out, .2.in/.2.out, ...
#pragma once

#include <cstddef>
#include <cstdio>

// Room for one command line. The longest one, the answer file's at
// pass 2147483647, takes 34 characters and its terminating NUL.
constexpr std::size_t cmdmax = 35;

// Reads one decimal integer from f: blanks, one optional sign, digits.
// No digit reads as 0; out of range reads as INT_MAX or INT_MIN.
int readcount(std::FILE *f);

// Compose the input file's and the answer file's rename command for
// pass k into buf. Both return the length, as snprintf does.
int incmd(char *buf, std::size_t size, int k);
int anscmd(char *buf, std::size_t size, int k);

// Rename both files of every pass from first through last, composing
// each command in buf.
void passes(int first, int last, char *buf, std::size_t size);
