// High-DPI support: the engine scales its views and web processes itself,
// so there is nothing to switch on; the browser process and the web-process
// extension both offer the call.
#include "include/cef_app.h"

void CefEnableHighDPISupport() {}
