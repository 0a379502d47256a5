// The main program's entry. The application globals are built before it.
#include <windows.h>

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

// The program takes no arguments and ignores any it is given. The process
// ends as every program does: the process-wide objects are destroyed in the
// reverse order of their construction.
int main() {
    return wWinMain(::GetModuleHandleW(nullptr), nullptr, ::GetCommandLineW(), SW_SHOWNORMAL);
}
