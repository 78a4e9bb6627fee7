// On Windows the real interpreter does the work: the runtime's system()
// starts cmd.exe, and its ren built-in renames.
#include <cstdlib>

#include "host.h"

int host::system(const char *command)
{
	return std::system(command);
}

// A console or a pipe is never handed over non-blocking here.
bool host::await(std::FILE *)
{
	return false;
}
