// Stand-ins for the runtime's renderer objects: a browser that hands each
// sent message to a fake host end on a real reply pipe, a frame with an
// address, and a script context of its own (no page needed).
#pragma once

#include <JavaScriptCore/JavaScript.h>
#include <windows.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "cefbrowser/bridge_reply_frame.h"
#include "include/cef_browser.h"
#include "include/cef_process_message.h"
#include "include/cef_v8.h"
#include "src/renderer/renderer_internal.h"

namespace rendertest {

// The browser process's end of one browser's reply pipe.
class FakeHost {
public:
    explicit FakeHost(int browserId)
        : name_(L"\\\\.\\pipe\\cef_pipe_" + std::to_wstring(browserId) + L"_0_KD") {
        pipe_ = CreateNamedPipeW(name_.c_str(), PIPE_ACCESS_DUPLEX,
                                 PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 1024, 1024, 0,
                                 nullptr);
    }
    ~FakeHost() { Close(); }
    const std::wstring& Name() const { return name_; }
    HANDLE Pipe() const { return pipe_; }
    // After the renderer opened the pipe.
    bool Accept() {
        return ConnectNamedPipe(pipe_, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
    }
    bool WriteRaw(const std::string& bytes) {
        DWORD written = 0;
        return WriteFile(pipe_, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                         nullptr) &&
               written == bytes.size();
    }
    bool Write(const std::u16string& reply) { return WriteRaw(bridge::EncodeReplyFrame(reply)); }
    void Close() {
        if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
        pipe_ = INVALID_HANDLE_VALUE;
    }

private:
    std::wstring name_;
    HANDLE pipe_ = INVALID_HANDLE_VALUE;
};

// A renderer browser: every message sent to the browser process is kept,
// and the host answers with the next queued reply (raw frame bytes; none
// queued: "DONE").
class FakeBrowser : public CefBrowser {
public:
    FakeBrowser(int id, FakeHost* host) : id_(id), host_(host) {}
    std::vector<CefRefPtr<CefProcessMessage>> sent;
    std::deque<std::string> replies;
    bool closeAfterReply = false;
    bool channelGone = false;  // the message cannot be sent: no reply comes

    bool SendProcessMessage(CefProcessId target, CefRefPtr<CefProcessMessage> message) override {
        if (target != PID_BROWSER || channelGone) return false;
        sent.push_back(message->Copy());
        if (!host_) return true;
        std::string frame = bridge::EncodeReplyFrame(u"DONE");
        if (!replies.empty()) {
            frame = replies.front();
            replies.pop_front();
        }
        host_->WriteRaw(frame);
        if (closeAfterReply) host_->Close();
        return true;
    }
    int GetIdentifier() override { return id_; }
    bool IsSame(CefRefPtr<CefBrowser> that) override {
        return that && that->GetIdentifier() == id_;
    }
    CefRefPtr<CefBrowserHost> GetHost() override { return nullptr; }
    bool CanGoBack() override { return false; }
    void GoBack() override {}
    bool CanGoForward() override { return false; }
    void GoForward() override {}
    bool IsLoading() override { return false; }
    void Reload() override {}
    void ReloadIgnoreCache() override {}
    void StopLoad() override {}
    bool IsPopup() override { return false; }
    bool HasDocument() override { return true; }
    CefRefPtr<CefFrame> GetMainFrame() override { return nullptr; }
    CefRefPtr<CefFrame> GetFocusedFrame() override { return nullptr; }
    size_t GetFrameCount() override { return 1; }

private:
    const int id_;
    FakeHost* host_;
    IMPLEMENT_REFCOUNTING(FakeBrowser);
};

class FakeFrame : public CefFrame {
public:
    explicit FakeFrame(std::string url, bool main = true) : url_(std::move(url)), main_(main) {}
    bool IsValid() override { return true; }
    void LoadRequest(CefRefPtr<CefRequest>) override {}
    void LoadURL(const CefString&) override {}
    void ExecuteJavaScript(const CefString&, const CefString&, int) override {}
    bool IsMain() override { return main_; }
    bool IsFocused() override { return main_; }
    CefString GetName() override { return CefString(); }
    int64_t GetIdentifier() override { return 1; }
    CefRefPtr<CefFrame> GetParent() override { return nullptr; }
    CefString GetURL() override { return CefString(url_); }
    CefRefPtr<CefBrowser> GetBrowser() override { return nullptr; }
    CefRefPtr<CefV8Context> GetV8Context() override { return nullptr; }

private:
    std::string url_;
    bool main_;
    IMPLEMENT_REFCOUNTING(FakeFrame);
};

// A script context of its own, entered while it lives. All contexts share
// one virtual machine that lives as long as the process, as in a web process.
class ScriptContext {
public:
    ScriptContext() : global_(JSGlobalContextCreateInGroup(Group(), nullptr)) {
        context_ = cefimpl::renderer::WrapContext(global_);
        context_->Enter();
    }
    ~ScriptContext() {
        context_->Exit();
        context_ = nullptr;
        JSGlobalContextRelease(global_);
    }
    CefRefPtr<CefV8Context> Get() const { return context_; }
    JSGlobalContextRef Global() const { return global_; }
    // Runs `code` and gives its value as "undefined", "string:<text>" or
    // "<type>:<text>"; an exception as "throws:<message>".
    std::string Eval(const std::string& code) {
        CefRefPtr<CefV8Value> value;
        CefRefPtr<CefV8Exception> exception;
        std::string wrapped = "(function(){var v=(" + code +
                              ");return v===undefined?'undefined':typeof v+':'+String(v);})()";
        if (!context_->Eval(wrapped, "", 1, value, exception))
            return "throws:" + (exception ? exception->GetMessage().ToString() : std::string());
        return value ? value->GetStringValue().ToString() : std::string("null");
    }
    // Runs statements, true when they do not throw.
    bool Run(const std::string& code) {
        CefRefPtr<CefV8Value> value;
        CefRefPtr<CefV8Exception> exception;
        return context_->Eval(code, "", 1, value, exception);
    }

private:
    static JSContextGroupRef Group() {
        static JSContextGroupRef group = JSContextGroupCreate();
        return group;
    }
    JSGlobalContextRef global_;
    CefRefPtr<CefV8Context> context_;
};

// A message's arguments as "s:<text>", "i:<n>", "b:<0|1>", "d:<x>" or "-"
// (unset), comma-separated.
inline std::string Describe(CefRefPtr<CefListValue> list) {
    std::string out;
    for (size_t i = 0; i < list->GetSize(); ++i) {
        if (i) out += ",";
        switch (list->GetType(i)) {
            case VTYPE_STRING:
                out += "s:" + list->GetString(i).ToString();
                break;
            case VTYPE_INT:
                out += "i:" + std::to_string(list->GetInt(i));
                break;
            case VTYPE_BOOL:
                out += std::string("b:") + (list->GetBool(i) ? "1" : "0");
                break;
            case VTYPE_DOUBLE: {
                char text[64];
                snprintf(text, sizeof text, "d:%g", list->GetDouble(i));
                out += text;
                break;
            }
            default:
                out += "-";
                break;
        }
    }
    return out;
}

}  // namespace rendertest
