// The application object and the runtime's start and end.
//
// The browser process calls CefInitialize once, on any thread; the runtime
// then runs on the display thread (TID_UI). Renderers run inside the
// engine's web processes: the renderer side is a web-process extension
// library (see cef_layer.h) whose start routine calls CefExecuteProcess with
// the renderer's application.
#pragma once

#include "cef_base.h"
#include "cef_browser_process_handler.h"
#include "cef_command_line.h"
#include "cef_render_process_handler.h"

// Default bodies name parameters they do not use.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

class CefApp : public virtual CefBaseRefCounted {
public:
    // process_type is empty in the browser process.
    virtual void OnBeforeCommandLineProcessing(const CefString& process_type,
                                               CefRefPtr<CefCommandLine> command_line) {}
    virtual CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() { return nullptr; }
    virtual CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() { return nullptr; }
};

// In a renderer (the web-process extension): keeps the application, whose
// render-process handler then hears the renderer's events, and returns 0.
// Anywhere else: -1 (the browser process goes on to CefInitialize).
int CefExecuteProcess(const CefMainArgs& args, CefRefPtr<CefApp> application,
                      void* windows_sandbox_info);
// Starts the runtime in the browser process: records the command line
// (from args, else the process's own), lets the application append to it,
// and applies the settings and switches the engine has a meaning for.
// False when it runs already or no display is available.
bool CefInitialize(const CefMainArgs& args, const CefSettings& settings,
                   CefRefPtr<CefApp> application, void* windows_sandbox_info);
// Closes every browser that is still open and stops the runtime.
void CefShutdown();
// The display thread runs the runtime's loop; these only wait for and end
// CefRunMessageLoop on the calling thread.
void CefRunMessageLoop();
void CefQuitMessageLoop();
void CefDoMessageLoopWork();
void CefEnableHighDPISupport();

#pragma GCC diagnostic pop
