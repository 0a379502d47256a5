// The user's orders: the service's "/user/orders.html" with the user's
// access token. Created once by the main window and kept; the page hides it.
#pragma once

#include "service_page_window.h"

class CMyOrderFrame : public CServicePageWindow {
public:
    CMyOrderFrame();

    void InitWindow() override;

    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
    void OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) override;
    void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                   int httpStatusCode) override;

    CefRefPtr<CefValue> OnCallFunction(CefRefPtr<CefListValue> args) override;
    CefRefPtr<CefValue> OnRegisterRequest(CefRefPtr<CefListValue> args) override;
};
