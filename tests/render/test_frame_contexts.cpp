// The contexts the renderer tags with their frame, when the frame goes.
#include <glib-object.h>
#include <gtest/gtest.h>

#include <atomic>

#include "render_fakes.h"

namespace {

// GLib's warnings and criticals in this process, counted (and still shown).
std::atomic<int> g_glibComplaints{0};

void CountGLibComplaints() {
    static const bool installed = [] {
        g_log_set_writer_func(
            [](GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
                if (level & (G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL)) ++g_glibComplaints;
                return g_log_writer_default(level, fields, count, nullptr);
            },
            nullptr, nullptr);
        return true;
    }();
    (void)installed;
}

// A frame that goes forgets its contexts: the one it holds and one it moved
// on from, still held by a wrapper. Forgetting happens while GLib tells the
// frame's weak references that it goes, when none may be removed any more.
TEST(FrameContextsTest, ContextsOfAFrameThatGoesLoseTheirFrameCleanly) {
    CountGLibComplaints();
    const int complaintsBefore = g_glibComplaints;
    // Any object stands for the frame: only its lifetime is used here.
    GObject* object = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
    auto* frame = reinterpret_cast<WebKitFrame*>(object);
    JSGlobalContextRef first = JSGlobalContextCreate(nullptr);
    JSGlobalContextRef second = JSGlobalContextCreate(nullptr);

    cefimpl::renderer::TagContext(first, nullptr, frame);
    CefRefPtr<CefV8Context> earlier = cefimpl::renderer::WrapContext(first);
    EXPECT_FALSE(earlier->GetBrowser());  // no browser shows this page; the wrapper keeps its tag
    cefimpl::renderer::TagContext(second, nullptr, frame);  // the frame's next page
    CefRefPtr<CefV8Context> current = cefimpl::renderer::WrapContext(second);

    g_object_unref(object);
    EXPECT_EQ(g_glibComplaints - complaintsBefore, 0);
    EXPECT_FALSE(earlier->GetFrame());
    EXPECT_FALSE(current->GetFrame());
    JSGlobalContextRelease(first);
    JSGlobalContextRelease(second);
}

}  // namespace
