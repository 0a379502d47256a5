// The user centre: the service's "/user/center.html" with the user's access
// token, also listing the user's downloads (open, reveal, delete by record
// id). Created once by the main window and kept; the page hides it.
#pragma once

#include "service_page_window.h"

class CMyDetailFrame : public CServicePageWindow {
public:
    CMyDetailFrame();

    void InitWindow() override;

    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
    void OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) override;
    void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                   int httpStatusCode) override;

    CefRefPtr<CefValue> OnCallFunction(CefRefPtr<CefListValue> args) override;
    // Also the orders window's: "notifyDownloadFinish" gets the fixed
    // document id, any other name no value.
    CefRefPtr<CefValue> OnRegisterRequest(CefRefPtr<CefListValue> args) override;
};

// The answer to "notifyDownloadFinish": {"data":{"id":199100000}}.
CefRefPtr<CefValue> NotifyDownloadFinishReply(CefRefPtr<CefListValue> args);
