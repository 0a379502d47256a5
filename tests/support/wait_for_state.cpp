/*
 * Polls a condition until it holds or a time bound runs out. On timeout it prints to standard
 * error how long it waited, plus an optional description of what was seen. DescribeTopLevelWindows
 * gives such a description, with one line per top-level window.
 */
#include "wait_for_state.h"

#include <windows.h>

#include <cstdio>
#include <sstream>
#include <thread>

#include "win32/text.h"

namespace testsupport {

bool WaitForState(const std::function<bool()>& condition, std::chrono::milliseconds bound,
                  const std::function<std::string()>& describe,
                  std::chrono::milliseconds interval) {
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + bound;
    // The condition is checked before the deadline, so a condition already true returns at once,
    // even with a zero bound.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start);
            std::string seen = describe ? describe() : std::string();
            std::fprintf(stderr, "[  WAITED  ] %lld ms and the state did not come%s%s\n",
                         static_cast<long long>(waited.count()),
                         seen.empty() ? "" : "; what was seen:\n", seen.c_str());
            return false;
        }
        std::this_thread::sleep_for(interval);
    }
    return true;
}

std::string DescribeTopLevelWindows() {
    std::ostringstream out;
    ::EnumWindows(
        [](HWND hwnd, LPARAM parameter) -> BOOL {
            auto* out = reinterpret_cast<std::ostringstream*>(parameter);
            // Class names and titles longer than 127 characters are cut to fit these buffers.
            wchar_t name[128] = {};
            wchar_t title[128] = {};
            ::GetClassNameW(hwnd, name, 128);
            ::GetWindowTextW(hwnd, title, 128);
            DWORD pid = 0;
            ::GetWindowThreadProcessId(hwnd, &pid);
            *out << "  window " << win32::ToUtf8(name) << " \"" << win32::ToUtf8(title) << "\" "
                 << (::IsWindowVisible(hwnd) ? "visible" : "hidden") << " pid " << pid << "\n";
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&out));
    const std::string windows = out.str();
    return windows.empty() ? "  no top-level windows\n" : windows;
}

}  // namespace testsupport
