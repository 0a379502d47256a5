// The about window: the program's local about page, handed the version when
// it has loaded. Opened modal from the menu for one showing.
#pragma once

#include "page_window.h"

class CAbouts : public CPageWindow {
public:
    CAbouts();

    void InitWindow() override;
    // Clicks in the skin have no effect; the page closes the window.
    void Notify(DuiLib::TNotifyUI&) override {}
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
    void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                   int httpStatusCode) override;

    CefRefPtr<CefValue> OnCallFunction(CefRefPtr<CefListValue> args) override;
};

// Shared by the local-page windows: WM_CLOSE removes the cover first, then
// the window closes as usual.
LRESULT RemoveCoverOnClose(CCefBrowserUI* browser, UINT uMsg, BOOL& bHandled);
// Shared by the local-page windows: the main window is not kept top-most
// while they show.
void MainWindowNotTopMost();
