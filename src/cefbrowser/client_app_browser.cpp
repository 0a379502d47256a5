/*
 * Appends the browser switches to the browser process's own command line; sub-processes keep
 * theirs.
 */
#include "client_app_browser.h"

#include "browser_runtime.h"

namespace DuiLib {

void ClientAppBrowser::OnBeforeCommandLineProcessing(const CefString& process_type,
                                                     CefRefPtr<CefCommandLine> command_line) {
    if (!process_type.empty() || !command_line) return;
    AppendBrowserSwitches(command_line);
}

}  // namespace DuiLib
