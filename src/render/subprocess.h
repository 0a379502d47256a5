// The browser sub-process "KDQvrsWorkCef".
//
// On this system the engine runs pages in its own web processes, and the
// sub-process program is a web-process extension library
// ("libKDQvrsWorkCef.so" in the program folder) that the runtime loads into
// each of them: its entry runs once per web process, with a command line
// reading "KDQvrsWorkCef.exe --type=renderer". The engine has no separate
// GPU, utility or plug-in processes, so only the renderer kind ever runs
// here; a run with any other "type" (or none) gets no application object
// and returns at once, as the program does when started by hand.
#pragma once

#include <windows.h>

#include "include/cef_base.h"

// Runs the sub-process: creates the cache folder and a folder at the log
// path in the current folder when missing, and hands the renderer
// application (renderer processes only) to the runtime. True when the
// process was no runtime sub-process or the runtime threw a standard
// exception; false when the runtime ran the sub-process.
bool RunSubprocess(HINSTANCE instance, CefString cache_folder, CefString log_path);
