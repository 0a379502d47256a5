// State shared by both sides of the runtime: the process's command line.
#pragma once

#include "include/cef_command_line.h"

namespace cefimpl {

CefRefPtr<CefCommandLine> GlobalCommandLine();
void SetGlobalCommandLine(CefRefPtr<CefCommandLine> commandLine);

}  // namespace cefimpl
