// The browser runtime is shut down once: by the main window's close path or,
// when that did not run, after the message loop.
#pragma once

void ShutdownBrowserRuntimeOnce();
bool BrowserRuntimeShutDown();
