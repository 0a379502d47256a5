// Checks name resolution once more while the process exits, after the
// static objects made by the first check have been destroyed, as the login
// agent's thread may when the program closes during its run. Exit code 0
// when the process ends cleanly; a check that reached a destroyed system
// probe aborts ("pure virtual method called").
#include <cstdio>
#include <cstdlib>

#include "process_window_utils.h"

namespace {

void CheckAgainAtExit() { CanResolveEitherHost("localhost", "localhost"); }

}  // namespace

int main() {
    // The check prints each answer; the probe is about the exit, not them.
    if (!std::freopen("/dev/null", "w", stdout)) return 2;
    // Exit handlers run in the reverse order of their registration: this one
    // runs after whatever the first check below made has been destroyed.
    if (std::atexit(CheckAgainAtExit) != 0) return 2;
    CanResolveEitherHost("localhost", "localhost");
    return 0;
}
