// The renderer application of the browser sub-process: hands every new
// script context of a main-program browser to that browser's page-side
// handler and dispatches the browser process's messages to it.
#pragma once

#include <map>

#include "client_app.h"
#include "include/cef_render_process_handler.h"
#include "on_context_created_solt.h"

namespace DuiLib {

class CRenderApp : public ClientApp, public CefRenderProcessHandler {
public:
    CRenderApp();

    CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override;
    void OnWebKitInitialized() override;
    void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                          CefRefPtr<CefV8Context> context) override;
    // Always true: every message counts as handled.
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                  CefRefPtr<CefProcessMessage> message) override;

private:
    std::map<int, CefRefPtr<IOnContextCreatedSolt>> handlers_;
    IMPLEMENT_REFCOUNTING(CRenderApp);
};

}  // namespace DuiLib
