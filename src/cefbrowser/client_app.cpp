#include "client_app.h"

namespace DuiLib {

ClientApp::ProcessType ClientApp::GetProcessType(CefRefPtr<CefCommandLine> command_line) {
    if (!command_line || !command_line->HasSwitch("type")) return BrowserProcess;
    // Compared as narrow text and case-sensitively: "Renderer" is some other
    // kind of process.
    if (command_line->GetSwitchValue("type").ToString() == "renderer") return RendererProcess;
    return OtherProcess;
}

}  // namespace DuiLib
