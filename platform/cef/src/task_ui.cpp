// Tasks on the browser process's UI thread, the display thread.
#include <glib.h>

#include "display_internal.h"
#include "include/cef_task.h"
#include "include/wrapper/cef_closure_task.h"

namespace {

// Wraps a closure as a task; Execute does nothing when the closure is empty.
class ClosureTask : public CefTask {
public:
    explicit ClosureTask(base::Closure closure) : closure_(std::move(closure)) {}
    void Execute() override {
        if (closure_) closure_();
    }

private:
    base::Closure closure_;
    IMPLEMENT_REFCOUNTING(ClosureTask);
};

// Timer callback for delayed tasks: data is the heap-allocated reference made below; it runs, is
// freed, and G_SOURCE_REMOVE makes the timer fire once.
gboolean RunDelayed(gpointer data) {
    auto* task = static_cast<CefRefPtr<CefTask>*>(data);
    (*task)->Execute();
    delete task;
    return G_SOURCE_REMOVE;
}

}  // namespace

// Only the UI thread is known here, so any other id yields false.
bool CefCurrentlyOn(CefThreadId thread_id) {
    return thread_id == TID_UI && win32::detail::IsDisplayThread();
}

bool CefPostTask(CefThreadId thread_id, CefRefPtr<CefTask> task) {
    // Only TID_UI is supported; other threads and null tasks are refused without queuing anything.
    if (thread_id != TID_UI || !task) return false;
    win32::detail::EnsureDisplayBackend();
    return win32::detail::RunOnDisplayThread([task] { task->Execute(); });
}

bool CefPostDelayedTask(CefThreadId thread_id, CefRefPtr<CefTask> task, int64_t delay_ms) {
    // A zero or negative delay is posted as an ordinary task.
    if (delay_ms <= 0) return CefPostTask(thread_id, task);
    if (thread_id != TID_UI || !task) return false;
    win32::detail::EnsureDisplayBackend();
    // The timer is added from the display thread, so it runs in its loop.
    return win32::detail::RunOnDisplayThread([task, delay_ms] {
        g_timeout_add(static_cast<guint>(delay_ms), RunDelayed, new CefRefPtr<CefTask>(task));
    });
}

CefRefPtr<CefTask> CefCreateClosureTask(const base::Closure& closure) {
    return new ClosureTask(closure);
}

// The closure overloads wrap the closure in a ClosureTask and take the same path as the task
// overloads.
bool CefPostTask(CefThreadId thread_id, const base::Closure& closure) {
    return CefPostTask(thread_id, CefCreateClosureTask(closure));
}

bool CefPostDelayedTask(CefThreadId thread_id, const base::Closure& closure, int64_t delay_ms) {
    return CefPostDelayedTask(thread_id, CefCreateClosureTask(closure), delay_ms);
}
