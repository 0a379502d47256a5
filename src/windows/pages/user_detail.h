// The user-detail card: the service's "/user/detail.html" with the user's
// access token; renews the membership, opens the orders, logs the user out.
// Created once by the main window and kept; it hides instead of closing
// until it has handed the cover over to another window.
#pragma once

#include <atomic>

#include "service_page_window.h"

class CUserDetail : public CServicePageWindow {
public:
    CUserDetail();

    void InitWindow() override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
    void OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) override;
    void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                     CefLoadHandler::ErrorCode errorCode, const CefString& errorText,
                     const CefString& failedUrl) override;
    void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                   int httpStatusCode) override;

    CefRefPtr<CefValue> OnCallFunction(CefRefPtr<CefListValue> args) override;

    // The main window shows the kept card again over its cover: from now on
    // hiding or closing the card takes that cover down again, also after an
    // earlier hand-over.
    void ShowAgainOverCover();

private:
    // Hides the card, removing the cover unless it was handed over.
    void HideCard();

    // 1: hiding or closing the card removes the cover; 0 after it handed
    // over to the membership or orders window.
    std::atomic<int> m_coverFlag{1};
};
