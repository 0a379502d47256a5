// The main program's entry. The application globals are built before it.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "app_globals.h"
#include "startup.h"

CAppGlobals& AppGlobals() {
    static CAppGlobals globals;
    return globals;
}

namespace {
// Builds the globals (paths, logs, channel, statistics client) before the
// entry runs.
[[maybe_unused]] CAppGlobals& g_builtBeforeEntry = AppGlobals();
}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) { return RunMainProgram(instance); }

// The program takes no arguments and ignores any it is given. Once the entry
// has shut down what it owns, the process ends without static destruction:
// the browser runtime's and the window layer's threads may still run, and
// tearing down the statics under them is not safe.
int main() {
    const int code =
        wWinMain(::GetModuleHandleW(nullptr), nullptr, ::GetCommandLineW(), SW_SHOWNORMAL);
    std::fflush(nullptr);
    std::quick_exit(code);
}
