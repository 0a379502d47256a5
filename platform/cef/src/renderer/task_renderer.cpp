// Tasks on the renderer's main thread (TID_RENDERER).
#include <glib.h>

#include <thread>

#include "include/cef_task.h"
#include "include/wrapper/cef_closure_task.h"

namespace {

// Runs its closure on Execute; an empty closure runs nothing.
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

// Runs once on the default main context, then deletes the heap-held reference, which lets the task
// go. G_SOURCE_REMOVE stops the source from firing again.
gboolean RunTask(gpointer data) {
    auto* task = static_cast<CefRefPtr<CefTask>*>(data);
    (*task)->Execute();
    delete task;
    return G_SOURCE_REMOVE;
}

}  // namespace

bool CefCurrentlyOn(CefThreadId thread_id) {
    // True only for TID_RENDERER, and only on the thread that owns the default main context.
    return thread_id == TID_RENDERER && g_main_context_is_owner(g_main_context_default());
}

bool CefPostTask(CefThreadId thread_id, CefRefPtr<CefTask> task) {
    return CefPostDelayedTask(thread_id, task, 0);
}

bool CefPostDelayedTask(CefThreadId thread_id, CefRefPtr<CefTask> task, int64_t delay_ms) {
    // Any other thread or a null task is refused. A delay of 0 or less runs at idle; a positive
    // one, such as 250, runs on a 250 ms timeout.
    if (thread_id != TID_RENDERER || !task) return false;
    auto* held = new CefRefPtr<CefTask>(task);
    if (delay_ms > 0)
        g_timeout_add(static_cast<guint>(delay_ms), RunTask, held);
    else
        g_idle_add(RunTask, held);
    return true;
}

CefRefPtr<CefTask> CefCreateClosureTask(const base::Closure& closure) {
    return new ClosureTask(closure);
}

bool CefPostTask(CefThreadId thread_id, const base::Closure& closure) {
    return CefPostTask(thread_id, CefCreateClosureTask(closure));
}

bool CefPostDelayedTask(CefThreadId thread_id, const base::Closure& closure, int64_t delay_ms) {
    return CefPostDelayedTask(thread_id, CefCreateClosureTask(closure), delay_ms);
}
