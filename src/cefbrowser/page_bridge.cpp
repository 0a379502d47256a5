#include "page_bridge.h"

#include <atomic>
#include <cstdio>
#include <exception>

#include "bridge_reply_frame.h"
#include "debug_log.h"

namespace DuiLib {

namespace {

constexpr char16_t kNoValue[] = u"DONE";
constexpr DWORD kPipeBufferBytes = 1024;

std::u16string Ascii(const char* text) {
    std::u16string out;
    for (const char* p = text; *p; ++p) out.push_back(static_cast<char16_t>(*p));
    return out;
}

}  // namespace

std::u16string PageReplyText(CefRefPtr<CefValue> value) {
    if (!value) return kNoValue;
    char buffer[64];
    switch (value->GetType()) {
        case VTYPE_BOOL:
            return value->GetBool() ? u"true" : u"false";
        case VTYPE_INT:
            std::snprintf(buffer, sizeof buffer, "%d", value->GetInt());
            return Ascii(buffer);
        case VTYPE_DOUBLE:
            std::snprintf(buffer, sizeof buffer, "%f", value->GetDouble());
            return Ascii(buffer);
        case VTYPE_STRING:
            return value->GetString().ToString16();
        default:  // null, invalid, and the types without a text form
            return kNoValue;
    }
}

std::wstring FormatReplyPipeName(int browser_id, int counter) {
    wchar_t name[96];
    std::swprintf(name, sizeof name / sizeof name[0], L"\\\\.\\pipe\\cef_pipe_%d_%d_KD", browser_id,
                  counter);
    return name;
}

int NextReplyPipeCounter() {
    static std::atomic<int> counter{0};
    return counter.fetch_add(1);
}

PageBridgeHost::~PageBridgeHost() { ClosePipe(); }

bool PageBridgeHost::SetFunction(const CefString& name, PageFunction fn) {
    std::lock_guard lock(mutex_);
    auto [it, inserted] =
        functions_.insert_or_assign(name, std::make_shared<const PageFunction>(std::move(fn)));
    (void)it;
    return inserted;
}

void PageBridgeHost::Clear() {
    std::lock_guard lock(mutex_);
    functions_.clear();
}

bool PageBridgeHost::Empty() const {
    std::lock_guard lock(mutex_);
    return functions_.empty();
}

std::vector<CefString> PageBridgeHost::Names() const {
    std::lock_guard lock(mutex_);
    std::vector<CefString> names;
    for (const auto& entry : functions_) names.push_back(entry.first);
    return names;
}

std::wstring PageBridgeHost::CreateReplyPipe(int browser_id) {
    ClosePipe();
    pipe_name_ = FormatReplyPipeName(browser_id, NextReplyPipeCounter());
    pipe_ = ::CreateNamedPipeW(pipe_name_.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                               PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, kPipeBufferBytes,
                               kPipeBufferBytes, 0, nullptr);
    if (pipe_ != INVALID_HANDLE_VALUE) {
        connect_ = OVERLAPPED{};
        connect_.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ::ConnectNamedPipe(pipe_, &connect_);  // completes when the renderer opens its end
    }
    return pipe_name_;
}

bool PageBridgeHost::WriteReply(const std::u16string& text) {
    std::lock_guard lock(write_mutex_);
    if (pipe_ == INVALID_HANDLE_VALUE) return false;
    const std::string frame = bridge::EncodeReplyFrame(text);
    // No event of its own: one write is in flight at a time (under the
    // lock), so a write that pends is waited for on the pipe handle, and a
    // write that completes at once signals no event, which would wake every
    // thread of the process that waits on a kernel object.
    OVERLAPPED write{};
    DWORD written = 0;
    BOOL ok = ::WriteFile(pipe_, frame.data(), static_cast<DWORD>(frame.size()), &written, &write);
    if (!ok && ::GetLastError() == ERROR_IO_PENDING)
        ok = ::GetOverlappedResult(pipe_, &write, &written, TRUE);
    return ok && written == frame.size();
}

bool PageBridgeHost::Dispatch(CefRefPtr<CefProcessMessage> message) {
    if (!message || !message->IsValid()) {
        WriteReply(kNoValue);
        return false;
    }
    std::shared_ptr<const PageFunction> fn;
    {
        std::lock_guard lock(mutex_);
        auto it = functions_.find(message->GetName());
        if (it != functions_.end()) fn = it->second;
    }
    if (!fn || !*fn) {
        WriteReply(kNoValue);
        return false;
    }
    // A page function must never end the program: whatever it throws is a
    // failed call, answered "DONE" (the page sees undefined) and logged.
    std::u16string reply;
    try {
        reply = PageReplyText((*fn)(message->GetArgumentList()));
    } catch (const std::exception& e) {
        DebugLogA("page function %s failed: %s\r\n", message->GetName().ToString().c_str(),
                  e.what());
        WriteReply(kNoValue);
        return false;
    } catch (...) {
        DebugLogA("page function %s failed\r\n", message->GetName().ToString().c_str());
        WriteReply(kNoValue);
        return false;
    }
    WriteReply(reply);
    return true;
}

void PageBridgeHost::ClosePipe() {
    std::lock_guard lock(write_mutex_);
    if (pipe_ != INVALID_HANDLE_VALUE) {
        ::DisconnectNamedPipe(pipe_);
        ::CloseHandle(pipe_);
        pipe_ = INVALID_HANDLE_VALUE;
    }
    if (connect_.hEvent) {
        ::CloseHandle(connect_.hEvent);
        connect_.hEvent = nullptr;
    }
}

}  // namespace DuiLib
