// Browser-process events of the application.
#pragma once

#include "cef_base.h"
#include "cef_command_line.h"
#include "cef_values.h"

// Default bodies name parameters they do not use.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

class CefBrowserProcessHandler : public virtual CefBaseRefCounted {
public:
    virtual void OnContextInitialized() {}
    virtual void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> command_line) {}
};

#pragma GCC diagnostic pop
