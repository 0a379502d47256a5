// Child program for the display's exit test: starts the display thread,
// leaves that thread an object whose clean-up at thread end is slow, and
// ends with exit code 0 only if, once the display has stopped at exit, that
// clean-up is over (3 otherwise; 2 when no display thread runs). Libraries
// tear themselves down after the display stops, so a display thread still
// ending then runs beside their teardown.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>
#include <unistd.h>

#include "../../../platform/win32/src/display_internal.h"

namespace {

std::atomic<bool> g_cleanedUp{false};

struct SlowCleanUp {
    ~SlowCleanUp() {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        g_cleanedUp = true;
    }
    void Touch() {}
};

// Registered before the display starts, so it runs after the display's own
// stop at exit.
void CheckAfterTheDisplayStopped() {
    if (!g_cleanedUp) _exit(3);
}

}  // namespace

int main() {
    std::atexit(CheckAfterTheDisplayStopped);
    win32::detail::EnsureDisplayBackend();
    if (!win32::detail::DisplayRunning()) return 2;
    std::promise<void> planted;
    win32::detail::RunOnDisplayThread([&planted] {
        thread_local SlowCleanUp cleanUp;
        cleanUp.Touch();
        planted.set_value();
    });
    planted.get_future().wait();
    return 0;
}
