// Drops onto a page (display thread).
#pragma once

#include "cef_base.h"
#include "cef_browser.h"

// Default bodies name parameters they do not use.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

class CefDragData : public CefBaseRefCounted {
public:
    virtual bool IsFile() = 0;
    virtual bool IsLink() = 0;
    virtual bool IsFragment() = 0;
    virtual CefString GetLinkURL() = 0;
    virtual bool GetFileNames(std::vector<CefString>& names) = 0;
};

class CefDragHandler : public virtual CefBaseRefCounted {
public:
    typedef cef_drag_operations_mask_t DragOperationsMask;
    // True refuses the drag: nothing is dropped.
    virtual bool OnDragEnter(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDragData> dragData,
                             DragOperationsMask mask) {
        return false;
    }
};

#pragma GCC diagnostic pop
