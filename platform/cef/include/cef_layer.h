// What this runtime adds for its host system.
//
// Renderer side: the runtime runs renderers inside the engine's web
// processes. CefSettings::browser_subprocess_path names the sub-process
// program ("KDQvrsWorkCef.exe", a bare name in the program folder, or a
// path): the runtime loads the extension library beside it named
// "lib<name without .exe>.so" into every web process, and shows those
// processes under the program's name. The extension links `cef_renderer`
// and defines CefSubprocessEntry, which the runtime calls once per web
// process, with the process's command line reading
// "<program> --type=renderer"; it normally calls CefExecuteProcess with
// the renderer's application.
#pragma once

#include "cef_base.h"

extern "C" int CefSubprocessEntry(HINSTANCE instance);

// Browser process: trusts the certificate authority in `ca_file` (a PEM
// file, Windows or POSIX path) for pages loaded over https, besides the
// system's store. An empty name removes it. Any thread, before or after
// CefInitialize.
void CefTrustCertificateAuthorityFile(const CefString& ca_file);
