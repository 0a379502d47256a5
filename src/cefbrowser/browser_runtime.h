// The browser runtime's fixed start-up: its settings and the switches the
// browser process appends to its own command line. The start and end
// themselves are DuiLib::CefBrowserDll::InitCef and Quit (cef_browser_dll.h).
#pragma once

#include <cstddef>

#include "include/cef_base.h"
#include "include/cef_command_line.h"

namespace DuiLib {

// One switch as it is appended: the name exactly as passed (some with their
// leading "--", most without), and its value or null for a bare switch.
struct BrowserSwitch {
    const char* name;
    const char* value;
};

// The fifteen switches, in the order they are appended.
extern const BrowserSwitch kBrowserSwitches[15];

// Appends the switches, in order, to a browser process's command line.
void AppendBrowserSwitches(CefRefPtr<CefCommandLine> command_line);

// The runtime's settings with the caller's cache and log paths; every field
// not set here keeps the runtime's default.
CefSettings BrowserRuntimeSettings(const CefString& cache_path, const CefString& log_file);

// The sub-process program the runtime starts (a bare name: it lies in the
// program folder beside the main program).
constexpr char kBrowserSubprocessName[] = "KDQvrsWorkCef.exe";

}  // namespace DuiLib
