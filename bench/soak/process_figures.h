// What a running process holds, read from /proc: resident memory, threads,
// open file descriptors; and the engine's web processes it started.
#pragma once

#include <sys/types.h>

#include <string>

namespace soak {

struct ProcessFigures {
    long residentKiB = 0;
    // The resident memory by what backs it: private anonymous memory (the
    // heaps of malloc, thread stacks, other private mappings), shared memory
    // (X shared-memory segments for drawing, the engine's shared buffers) and
    // mapped files (libraries, fonts, data files).
    long anonymousKiB = 0;
    long sharedKiB = 0;
    long filesKiB = 0;
    int threads = 0;
    int openFds = 0;
};

// Figures of one process; all zero when it is gone.
ProcessFigures ReadProcessFigures(pid_t pid);

// The web processes (WebKitWebProcess) below `root` in the process tree:
// their number and their resident memory together.
struct WebProcesses {
    int count = 0;
    long residentKiB = 0;
};
WebProcesses ReadWebProcesses(pid_t root);

}  // namespace soak
