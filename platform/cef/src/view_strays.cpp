#include "src/view_strays.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace cefimpl {
namespace {

// The widgets given one view as parent, held weakly: a widget the view
// releases on its own is simply gone when the view closes.
class NotedChildren {
public:
    ~NotedChildren() {
        for (auto& ref : refs_) g_weak_ref_clear(ref.get());
    }
    void Add(GtkWidget* child) {
        auto ref = std::make_unique<GWeakRef>();
        g_weak_ref_init(ref.get(), child);
        refs_.push_back(std::move(ref));
    }
    // Strong references to the noted widgets still alive.
    std::vector<GtkWidget*> Alive() const {
        std::vector<GtkWidget*> alive;
        for (auto& ref : refs_)
            if (gpointer child = g_weak_ref_get(ref.get())) alive.push_back(GTK_WIDGET(child));
        return alive;
    }

private:
    std::vector<std::unique_ptr<GWeakRef>> refs_;
};

GQuark NotedQuark() {
    static const GQuark quark = g_quark_from_static_string("cef-layer-view-children");
    return quark;
}

gboolean OnParentSet(GSignalInvocationHint*, guint count, const GValue* params, gpointer) {
    if (count < 1) return TRUE;
    auto* instance = static_cast<GObject*>(g_value_get_object(&params[0]));
    if (!instance || !GTK_IS_WIDGET(instance)) return TRUE;
    GtkWidget* child = GTK_WIDGET(instance);
    GtkWidget* parent = gtk_widget_get_parent(child);
    // Called while the view is still being made, the parent may not show
    // its final type yet: the engine's base class of every view is asked.
    static const GType viewBase = g_type_from_name("WebKitWebViewBase");
    if (!parent || !viewBase || !g_type_is_a(G_OBJECT_TYPE(parent), viewBase)) return TRUE;
    auto* noted = static_cast<NotedChildren*>(g_object_get_qdata(G_OBJECT(parent), NotedQuark()));
    if (!noted) {
        noted = new NotedChildren;
        g_object_set_qdata_full(G_OBJECT(parent), NotedQuark(), noted,
                                [](gpointer data) { delete static_cast<NotedChildren*>(data); });
    }
    noted->Add(child);
    return TRUE;  // the hook stays for every later widget
}

void CollectListed(GtkWidget* child, gpointer out) {
    static_cast<std::vector<GtkWidget*>*>(out)->push_back(child);
}

}  // namespace

void WatchViewStrays() {
    static bool watching = false;
    if (watching) return;
    watching = true;
    // The class must exist before its signal can be looked up.
    g_type_class_unref(g_type_class_ref(GTK_TYPE_WIDGET));
    g_type_ensure(WEBKIT_TYPE_WEB_VIEW);
    const guint signal = g_signal_lookup("parent-set", GTK_TYPE_WIDGET);
    if (signal) g_signal_add_emission_hook(signal, 0, OnParentSet, nullptr, nullptr);
}

void ReleaseViewStrays(GtkWidget* view) {
    auto* noted = static_cast<NotedChildren*>(g_object_get_qdata(G_OBJECT(view), NotedQuark()));
    if (!noted) return;
    std::vector<GtkWidget*> listed;
    // The view's own destruction destroys its public children only; an
    // internal child it still reports to its container's walk is not one.
    gtk_container_foreach(GTK_CONTAINER(view), CollectListed, &listed);
    for (GtkWidget* child : noted->Alive()) {
        // A listed child goes with the view's own destruction.
        if (gtk_widget_get_parent(child) == view &&
            std::find(listed.begin(), listed.end(), child) == listed.end()) {
            // Out of the view, and destroyed: the engine keeps a reference
            // of its own that only the widget's destruction lets go.
            gtk_widget_unparent(child);
            gtk_widget_destroy(child);
        }
        g_object_unref(child);
    }
}

}  // namespace cefimpl
