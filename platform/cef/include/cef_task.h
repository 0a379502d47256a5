// Work posted to a runtime thread. TID_UI is the display thread in the
// browser process; in a renderer TID_RENDERER is the web process's main
// thread. Other threads are not provided: posting to them fails.
#pragma once

#include <cstdint>
#include <functional>

#include "cef_base.h"

class CefTask : public CefBaseRefCounted {
public:
    virtual void Execute() = 0;
};

bool CefCurrentlyOn(CefThreadId thread_id);
bool CefPostTask(CefThreadId thread_id, CefRefPtr<CefTask> task);
bool CefPostDelayedTask(CefThreadId thread_id, CefRefPtr<CefTask> task, int64_t delay_ms);
