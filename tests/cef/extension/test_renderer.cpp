// The renderer of the browser tests, built as the sub-process's web-process
// extension. On every main-frame page it binds on `window`:
//   hostCall(...)  sends "hostCall" with the arguments typed as the
//                  bridge classifies them (bool, int, string, double) and
//                  returns the classes, comma-separated;
//   pipeCall(text) sends "pipeCall" and returns the reply the browser
//                  writes into the pipe it named with "pipeName".
// It answers "ping" with "pong": the arguments it got, then its own
// "type" switch. A renderer that finds the file
// "/tmp/cef-test-end-renderer-<pid of its browser process>" removes it and
// ends at once, before its first page exists (for the tests of a web process
// that ends).
#include <unistd.h>
#include <windows.h>

#include <string>

#include "include/cef_app.h"
#include "include/cef_layer.h"
#include "include/cef_v8.h"

namespace {

class Bridge : public CefV8Handler {
public:
    bool Execute(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments,
                 CefRefPtr<CefV8Value>& retval, CefString&) override {
        CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
        CefRefPtr<CefBrowser> browser = context ? context->GetBrowser() : nullptr;
        if (!browser) return false;
        CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
        CefRefPtr<CefListValue> list = message->GetArgumentList();
        std::string kinds;
        for (size_t i = 0; i < arguments.size(); ++i) {
            CefRefPtr<CefV8Value> arg = arguments[i];
            std::string kind;
            if (arg->IsBool()) {
                list->SetBool(i, arg->GetBoolValue());
                kind = "bool";
            } else if (arg->IsInt()) {
                list->SetInt(i, arg->GetIntValue());
                kind = "int";
            } else if (arg->IsString()) {
                list->SetString(i, arg->GetStringValue());
                kind = "string";
            } else if (arg->IsDouble()) {
                list->SetDouble(i, arg->GetDoubleValue());
                kind = "double";
            } else {
                kind = "other";
            }
            kinds += (i ? "," : "") + kind;
        }
        browser->SendProcessMessage(PID_BROWSER, message);
        if (name == "pipeCall") {
            retval = CefV8Value::CreateString(ReadReply());
        } else {
            retval = CefV8Value::CreateString(kinds);
        }
        return true;
    }

    // Connects before any call, so no answer is written to a pipe nobody
    // holds.
    void ConnectPipe(const std::wstring& name) {
        if (pipe_ != INVALID_HANDLE_VALUE) return;
        if (WaitNamedPipeW(name.c_str(), NMPWAIT_WAIT_FOREVER))
            pipe_ = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }

private:
    // Blocks this thread, the page's, until the browser has answered.
    std::string ReadReply() {
        if (pipe_ == INVALID_HANDLE_VALUE) return "no pipe";
        char buffer[1024];
        DWORD read = 0;
        if (!ReadFile(pipe_, buffer, sizeof buffer, &read, nullptr)) return "read failed";
        return std::string(buffer, read);
    }

    HANDLE pipe_ = INVALID_HANDLE_VALUE;
    IMPLEMENT_REFCOUNTING(Bridge);
};

class RendererApp : public CefApp, public CefRenderProcessHandler {
public:
    CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }

    void OnContextCreated(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame,
                          CefRefPtr<CefV8Context> context) override {
        if (!frame->IsMain()) return;
        CefRefPtr<CefV8Value> window = context->GetGlobal();
        for (const char* name : {"hostCall", "pipeCall"})
            window->SetValue(name, CefV8Value::CreateFunction(name, bridge_),
                             V8_PROPERTY_ATTRIBUTE_NONE);
    }

    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId,
                                  CefRefPtr<CefProcessMessage> message) override {
        if (message->GetName() == "pipeName") {
            bridge_->ConnectPipe(message->GetArgumentList()->GetString(0).ToWString());
        } else if (message->GetName() == "ping") {
            CefRefPtr<CefProcessMessage> pong = CefProcessMessage::Create("pong");
            CefRefPtr<CefListValue> args = message->GetArgumentList();
            CefRefPtr<CefListValue> out = pong->GetArgumentList();
            for (size_t i = 0; i < args->GetSize(); ++i)
                out->SetValue(i, args->GetValue(i)->Copy());
            out->SetString(out->GetSize(),
                           CefCommandLine::GetGlobalCommandLine()->GetSwitchValue("type"));
            browser->SendProcessMessage(PID_BROWSER, pong);
        }
        return true;
    }

private:
    CefRefPtr<Bridge> bridge_ = new Bridge;
    IMPLEMENT_REFCOUNTING(RendererApp);
};

}  // namespace

extern "C" int CefSubprocessEntry(HINSTANCE instance) {
    const std::string marker = "/tmp/cef-test-end-renderer-" + std::to_string(::getppid());
    if (::unlink(marker.c_str()) == 0) ::_exit(1);
    CefMainArgs args(instance);
    CefRefPtr<CefCommandLine> commandLine = CefCommandLine::CreateCommandLine();
    commandLine->InitFromString(CefString(std::wstring(GetCommandLineW())));
    CefRefPtr<CefApp> app;
    if (commandLine->GetSwitchValue("type") == "renderer") app = new RendererApp;
    return CefExecuteProcess(args, app, nullptr);
}
