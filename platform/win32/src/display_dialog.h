// Modal GTK dialogs of the common dialogs (open file, browse for folder):
// shown on the display thread, waited for by the calling thread.
#pragma once

#include <functional>

#include "win32/types.h"

typedef struct _GtkWidget GtkWidget;

namespace win32::detail {

// True when the display thread runs; waits a little for a display that is
// still starting.
bool WaitForDisplay();

// One dialog: both functions run on the display thread and must own what
// they capture (shared state, copies), never the caller's stack.
struct DisplayDialog {
    // Builds the dialog, modal and transient for `parent` (null: none),
    // without showing it.
    std::function<GtkWidget*(GtkWidget* parent)> build;
    // Reads the answer out of the dialog before it is destroyed.
    std::function<void(GtkWidget* dialog, int response)> answered;
};

// Shows the dialog over the owner's window and returns once it has been
// answered. The owner (when it is an enabled window) is disabled meanwhile.
// A call on the display thread runs a nested main loop; a call from any
// other thread hands the dialog over and waits, dispatching its own
// messages. A quit message taken meanwhile cancels the dialog and is posted
// again. False when the dialog could not be shown (no display thread).
bool RunModalDialog(HWND owner, DisplayDialog dialog);

}  // namespace win32::detail
