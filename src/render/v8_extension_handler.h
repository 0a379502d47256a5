// The page side of one main-program browser: binds the announced page
// functions into the browser's pages, turns each call into a process message
// to the browser process and returns the reply read from the reply pipe.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "include/cef_v8.h"
#include "on_context_created_solt.h"
#include "page_bridge_origin.h"
#include "reply_reader.h"

namespace DuiLib {

class CV8ExtensionHandler : public CefV8Handler, public IOnContextCreatedSolt {
public:
    CV8ExtensionHandler();
    explicit CV8ExtensionHandler(BridgeOrigins origins);
    ~CV8ExtensionHandler() override;

    // One page call. Always true; the page sees the reply text, or undefined
    // for "DONE", a failed read or a closed browser.
    bool Execute(const CefString& name, CefRefPtr<CefV8Value> object,
                 const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
                 CefString& exception) override;

    void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                          CefRefPtr<CefV8Context> context) override;
    void ConnectPipe(const CefString& pipe_name) override;
    void AddFunctionName(const CefString& name) override;
    void OnDownLoadResult(const CefString& result) override;
    void OnBrowserClosed() override;

private:
    typedef std::pair<std::string, int> CallbackKey;
    typedef std::pair<CefRefPtr<CefV8Context>, CefRefPtr<CefV8Value>> Callback;

    void ClosePipe();

    // Download-finish functions the pages registered; the first one wins.
    std::map<CallbackKey, Callback> callbacks_;
    HANDLE pipe_ = INVALID_HANDLE_VALUE;
    ReplyReader replies_;
    CefRefPtr<CefBrowser> browser_;
    std::vector<CefString> names_;
    CefRefPtr<CefV8Value> registerFunc_;
    BridgeOrigins origins_;
    bool closed_ = false;
    IMPLEMENT_REFCOUNTING(CV8ExtensionHandler);
};

}  // namespace DuiLib
