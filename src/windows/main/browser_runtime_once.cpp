/*
 * Lets the browser runtime's Quit run at most once. exchange returns the old flag, so only the
 * first caller, on whichever thread, reaches Quit.
 */
#include "browser_runtime_once.h"

#include <atomic>

#include "cef_browser_dll.h"

namespace {
std::atomic<bool> g_shutDown{false};
}

void ShutdownBrowserRuntimeOnce() {
    if (g_shutDown.exchange(true)) return;
    DuiLib::CefBrowserDll::Quit();
}

bool BrowserRuntimeShutDown() { return g_shutDown.load(); }
