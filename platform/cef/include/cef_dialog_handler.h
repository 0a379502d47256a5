// The page's file dialogs (display thread).
#pragma once

#include <vector>

#include "cef_base.h"
#include "cef_browser.h"

// Default bodies name parameters they do not use.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

class CefFileDialogCallback : public CefBaseRefCounted {
public:
    virtual void Continue(int selected_accept_filter, const std::vector<CefString>& file_paths) = 0;
    virtual void Cancel() = 0;
};

class CefDialogHandler : public virtual CefBaseRefCounted {
public:
    typedef cef_file_dialog_mode_t FileDialogMode;
    // True: the handler answers through the callback (now or later);
    // false: the engine's own dialog.
    virtual bool OnFileDialog(CefRefPtr<CefBrowser> browser, FileDialogMode mode,
                              const CefString& title, const CefString& default_file_path,
                              const std::vector<CefString>& accept_filters,
                              int selected_accept_filter,
                              CefRefPtr<CefFileDialogCallback> callback) {
        return false;
    }
};

#pragma GCC diagnostic pop
