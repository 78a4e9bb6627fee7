// The host's command interpreter, as the C runtime's system() reaches it.
#pragma once

namespace host {

// Run one command line and wait for it; 0 when it succeeded.
int system(const char *command);

} // namespace host
