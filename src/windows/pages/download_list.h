// The download manager: the local download-list page, handed the signed-in
// user's download records at every load end, with open, reveal and delete
// by record id. Opened modal for one showing by the menu, the notice window
// and the main window.
#pragma once

#include "page_window.h"

class CDownLoadList : public CPageWindow {
public:
    CDownLoadList();

    void InitWindow() override;
    // The skin has no buttons of its own.
    void Notify(DuiLib::TNotifyUI&) override {}
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
    void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                   int httpStatusCode) override;

    CefRefPtr<CefValue> OnCallFunction(CefRefPtr<CefListValue> args) override;
};

// The page functions on downloaded files, shared with the user centre:
// "openDir", "openFile" and "deleteFile", acting on the record the page
// names by id. `window` owns the notice of a file that cannot be deleted and
// runs it on its own thread. False in `handled` for any other name.
CefRefPtr<CefValue> RunDownloadFileFunction(CPageWindow* window, const PageCall& call,
                                            bool& handled);
// Hands the page the signed-in user's records (api.myDownloads).
void SendDownloadList(CCefBrowserUI* browser);
