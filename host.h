// What renpairs needs of its host: a command interpreter that runs each
// command line, and a wait for input. On Windows that is the runtime's
// system(), which hands the line to cmd.exe; elsewhere it is our own
// ren, which runs in this process (host-posix.cpp).
#pragma once

#include <cstdio>

namespace host {

// Run one command line, and return once it has run; 0 when it
// succeeded.
int system(const char *command);

// Wait until f has something to read, after a read found nothing yet
// (a non-blocking stream); false where that cannot be waited for.
bool await(std::FILE *f);

} // namespace host
