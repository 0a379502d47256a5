// The membership purchase: the service's "/package.html" loaded with the
// user's access token and partner token, shown modal for one showing. A
// load-watch thread of its own turns the load events into tab changes; it
// reaches the window only through the window's work queue and ends before
// the window object goes.
#pragma once

#include "service_page_window.h"

class COpenMember : public CServicePageWindow {
public:
    COpenMember();
    ~COpenMember() override;

    void InitWindow() override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
    void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                     CefLoadHandler::ErrorCode errorCode, const CefString& errorText,
                     const CefString& failedUrl) override;
    void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                   int httpStatusCode) override;

    CefRefPtr<CefValue> OnCallFunction(CefRefPtr<CefListValue> args) override;
    CefRefPtr<CefValue> OnRegisterRequest(CefRefPtr<CefListValue> args) override;

private:
    static DWORD WINAPI LoadWatchThread(LPVOID parameter);
    void RunLoadWatch();
    // Sets the quit event and joins the thread. The join has no bound: the
    // thread only waits for the events and posts to the window, so it never
    // waits for the window's thread, and the object must not go while the
    // thread still reads it.
    void StopLoadWatch();
    // Sets the quit event and asks the window to close.
    void QuitAndClose();

    // Load failed, page loaded, quit (auto-reset), waited on in this order.
    HANDLE m_hEvents[3] = {nullptr, nullptr, nullptr};
    HANDLE m_hWatchThread = nullptr;
};
