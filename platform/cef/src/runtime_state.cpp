/*
 * Keeps one command line for the whole process behind a mutex, so any thread may replace it or
 * read a counted reference to it.
 */
#include "src/runtime_state.h"

#include <mutex>

namespace cefimpl {
namespace {
std::mutex g_mutex;
CefRefPtr<CefCommandLine>& Global() {
    static auto* line = new CefRefPtr<CefCommandLine>;
    return *line;
}
}  // namespace

CefRefPtr<CefCommandLine> GlobalCommandLine() {
    std::lock_guard lock(g_mutex);
    return Global();
}

void SetGlobalCommandLine(CefRefPtr<CefCommandLine> commandLine) {
    std::lock_guard lock(g_mutex);
    Global() = commandLine;
}

}  // namespace cefimpl
