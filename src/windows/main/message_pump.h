// A nested message loop for the UI thread: the flows that wait for another
// thread keep the windows alive by running the thread's messages through the
// window kit meanwhile.
#pragma once

#include <windows.h>

#include <functional>

// Runs the calling thread's messages (the kit's TranslateMessage first, else
// TranslateMessage and DispatchMessageW) until `done` holds. Wakes when a
// message arrives, when `wake` (optional) is signalled, and every few
// milliseconds to look at `done`. False when the quit message arrived
// instead: it is posted again, so the loop that owns it ends too.
bool PumpMessagesUntil(const std::function<bool()>& done, HANDLE wake = nullptr);
