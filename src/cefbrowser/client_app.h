// The application object both the main program and the browser sub-process
// hand to the browser runtime, and the test that tells which kind of process
// this is.
#pragma once

#include "include/cef_app.h"
#include "include/cef_command_line.h"

namespace DuiLib {

class ClientApp : public CefApp {
public:
    enum ProcessType {
        BrowserProcess = 0,   // no "type" switch
        RendererProcess = 1,  // "type" is "renderer", exactly
        OtherProcess = 2,     // any other "type"
    };

    ClientApp() = default;

    static ProcessType GetProcessType(CefRefPtr<CefCommandLine> command_line);

private:
    IMPLEMENT_REFCOUNTING(ClientApp);
};

}  // namespace DuiLib
