/*
 * Keeps one page-side handler per browser identifier. CreateBrowser makes the handler and connects
 * its pipe, SetFunctionName and SetDownLoadResult pass data to it, CloseBrowser removes it, and
 * OnContextCreated forwards each new context to it.
 */
#include "render_app.h"

#include "v8_extension_handler.h"

namespace DuiLib {

CRenderApp::CRenderApp() = default;

CefRefPtr<CefRenderProcessHandler> CRenderApp::GetRenderProcessHandler() { return this; }

void CRenderApp::OnWebKitInitialized() {}

void CRenderApp::OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  CefRefPtr<CefV8Context> context) {
    if (!browser) return;
    auto it = handlers_.find(browser->GetIdentifier());
    // Contexts of a browser that has had no CreateBrowser message get no bridge.
    if (it != handlers_.end()) it->second->OnContextCreated(browser, frame, context);
}

bool CRenderApp::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId,
                                          CefRefPtr<CefProcessMessage> message) {
    if (!browser || !message) return true;
    const int id = browser->GetIdentifier();
    const CefString name = message->GetName();
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    auto it = handlers_.find(id);
    const bool known = it != handlers_.end();

    if (name == "CreateBrowser") {
        CefRefPtr<IOnContextCreatedSolt> handler = new CV8ExtensionHandler();
        // Without a pipe-name argument, an empty name is passed to ConnectPipe.
        handler->ConnectPipe(args && args->GetSize() > 0 ? args->GetString(0) : CefString());
        // On a repeated CreateBrowser, the old handler is closed before the new one replaces it,
        // so the old one answers no more page calls.
        if (known) it->second->OnBrowserClosed();
        handlers_[id] = handler;
    } else if (name == "SetFunctionName") {
        if (known && args)
            for (size_t i = 0; i < args->GetSize(); ++i)
                it->second->AddFunctionName(args->GetString(i));
    } else if (name == "SetDownLoadResult") {
        if (known && args)
            for (size_t i = 0; i < args->GetSize(); ++i)
                it->second->OnDownLoadResult(args->GetString(i));
    } else if (name == "abouts" || name == "myDownloads" || name == "login") {
        // Accepted and ignored.
    } else if (name == "CloseBrowser") {
        // The entry is erased before OnBrowserClosed runs, and the local reference keeps the
        // handler alive through that call.
        if (known) {
            CefRefPtr<IOnContextCreatedSolt> handler = it->second;
            handlers_.erase(it);
            handler->OnBrowserClosed();
        }
    }
    return true;
}

}  // namespace DuiLib
