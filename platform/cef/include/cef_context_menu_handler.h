// The page's context menu (display thread). The model holds the items the
// engine offers; a model emptied by OnBeforeContextMenu shows no menu.
#pragma once

#include "cef_base.h"
#include "cef_browser.h"
#include "cef_frame.h"

// Default bodies name parameters they do not use.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

class CefContextMenuParams : public CefBaseRefCounted {
public:
    typedef cef_context_menu_type_flags_t TypeFlags;
    virtual int GetXCoord() = 0;
    virtual int GetYCoord() = 0;
    virtual TypeFlags GetTypeFlags() = 0;
    virtual CefString GetLinkUrl() = 0;
    virtual CefString GetSourceUrl() = 0;
    virtual CefString GetPageUrl() = 0;
    virtual CefString GetSelectionText() = 0;
    virtual bool IsEditable() = 0;
};

class CefMenuModel : public CefBaseRefCounted {
public:
    virtual bool Clear() = 0;
    virtual int GetCount() = 0;
    virtual bool RemoveAt(int index) = 0;
    virtual CefString GetLabelAt(int index) = 0;
};

class CefContextMenuHandler : public virtual CefBaseRefCounted {
public:
    virtual void OnBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                     CefRefPtr<CefContextMenuParams> params,
                                     CefRefPtr<CefMenuModel> model) {}
};

#pragma GCC diagnostic pop
