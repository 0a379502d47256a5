// The application object of the browser process: it appends the browser
// command line and is its own browser-process handler.
#pragma once

#include "client_app.h"
#include "include/cef_browser_process_handler.h"

namespace DuiLib {

class ClientAppBrowser : public ClientApp, public CefBrowserProcessHandler {
public:
    ClientAppBrowser() = default;

    // Only in the browser process itself (empty process type): the fifteen
    // switches, in order. Sub-processes keep the line the runtime gave them.
    void OnBeforeCommandLineProcessing(const CefString& process_type,
                                       CefRefPtr<CefCommandLine> command_line) override;
    CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
};

}  // namespace DuiLib
