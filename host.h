// What renpairs needs of its host: the command interpreter, as the C
// runtime's system() reaches it, and a wait for input.
#pragma once

#include <cstdio>

namespace host {

// Run one command line and wait for it; 0 when it succeeded.
int system(const char *command);

// Wait until f has something to read, after a read found nothing yet
// (a non-blocking stream); false where that cannot be waited for.
bool await(std::FILE *f);

} // namespace host
