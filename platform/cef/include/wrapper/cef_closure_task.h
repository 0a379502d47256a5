// Tasks made from closures.
#pragma once

#include "include/base/cef_bind.h"
#include "include/base/cef_callback.h"
#include "include/cef_task.h"

CefRefPtr<CefTask> CefCreateClosureTask(const base::Closure& closure);
// Overloads of the task-posting functions of cef_task.h that take a closure instead of a CefTask.
bool CefPostTask(CefThreadId thread_id, const base::Closure& closure);
bool CefPostDelayedTask(CefThreadId thread_id, const base::Closure& closure, int64_t delay_ms);
