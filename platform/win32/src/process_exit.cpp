// Ending the process with an exit code.
#include <unistd.h>

#include <cstdio>

#include "win32/dialogs.h"

void ExitProcess(UINT exitCode) {
    // Other threads stop where they are; what the C streams hold is written
    // out first, as the system's runtime does when a process detaches.
    std::fflush(nullptr);
    _exit(static_cast<int>(exitCode & 0xFF));
}
