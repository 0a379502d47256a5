// Child program for the display's exit tests: starts the display thread and
// checks at exit that the teardown registered before the display started
// never runs beside that thread. Exit codes: 2 when no display thread runs;
// 3 when the thread's own clean-up was not over once the display stopped;
// 4 when the display thread saw the teardown begin.
//
//   display_exit_probe        the display thread's clean-up at its end is
//                             slow; main ends with 0
//   display_exit_probe busy   the display thread is still busy (for good)
//                             when the process exits; main ends with 5
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>
#include <unistd.h>

#include "../../../platform/win32/src/display_internal.h"

namespace {

constexpr int kBusyExitCode = 5;

std::atomic<bool> g_cleanedUp{false};
std::atomic<bool> g_tearingDown{false};

struct SlowCleanUp {
    ~SlowCleanUp() {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        g_cleanedUp = true;
    }
    void Touch() {}
};

// Registered before the display starts, so they run after the display's
// own stop at exit.
void CheckAfterTheDisplayStopped() {
    if (!g_cleanedUp) _exit(3);
}
// Stands for the teardown of what was built before the display: it says
// it has begun and lasts a while, time for a display thread still running
// to see it.
void TearDown() {
    g_tearingDown = true;
    std::this_thread::sleep_for(std::chrono::seconds(1));
}

int SlowThreadCleanUp() {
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

int BusyDisplayThread() {
    std::atexit(TearDown);
    win32::detail::EnsureDisplayBackend();
    if (!win32::detail::DisplayRunning()) return 2;
    std::promise<void> started;
    win32::detail::RunOnDisplayThread([&started] {
        started.set_value();
        for (;;) {
            if (g_tearingDown) _exit(4);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    started.get_future().wait();
    return kBusyExitCode;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "busy") == 0) return BusyDisplayThread();
    return SlowThreadCleanUp();
}
