// Widgets the engine puts inside a web view without listing them among the
// view's children. The engine parents a widget of its own to every view (the
// text view it asks for key bindings) but never takes it out again: once the
// view is gone, that widget still holds its parent's reference and stays
// alive, with everything it built, for each view ever made. The layer notes
// every widget given a web view as its parent and, before the view goes,
// takes out and destroys those the view does not list.
#pragma once

#include <gtk/gtk.h>

namespace cefimpl {

// Starts noting the widgets given a web view as parent. Display thread,
// before the first view is made; later calls do nothing.
void WatchViewStrays();

// Takes out of `view` and destroys every noted widget that it holds as
// parent but does not list as a child. Display thread, while the view is
// still alive.
void ReleaseViewStrays(GtkWidget* view);

}  // namespace cefimpl
