#include "v8_extension_handler.h"

#include <cwchar>

#include "include/cef_process_message.h"

namespace DuiLib {
namespace {

// The names a page call compares and reads, made once: building them from
// UTF-8 text on every call would convert each one anew.
struct BridgeNames {
    const CefString callRequest{"CallRequest"};
    const CefString registerRequest{"RegisterRequest"};
    const CefString callFunction{"CallFunction"};
    const CefString regCallBack{"regCallBack"};
    const CefString module{"module"};
    const CefString fnName{"fnName"};
    const CefString params{"params"};
    const CefString onSuccess{"onSuccess"};
    const CefString registerFunc{"registerFunc"};
    const CefString notifyDownloadFinish{"notifyDownloadFinish"};
    const CefString external{"external"};
};

const BridgeNames& Names() {
    static const BridgeNames names;
    return names;
}

// Names that live on `external`; every other announced name goes on `window`.
bool IsExternalName(const CefString& name) {
    const BridgeNames& names = Names();
    return name == names.callRequest || name == names.registerRequest ||
           name == names.callFunction || name == names.regCallBack;
}

// One diagnostic line, cut to the 1023 characters of its buffer.
template <typename... Args>
void DebugLine(const wchar_t* format, Args... args) {
    wchar_t line[1024];
    std::swprintf(line, 1024, format, args...);
    line[1023] = L'\0';
    OutputDebugStringW(line);
}

// A member read as text: missing or not a string reads as "".
CefString StringMember(CefRefPtr<CefV8Value> object, const CefString& key) {
    CefRefPtr<CefV8Value> member = object->GetValue(key);
    return member && member->IsString() ? member->GetStringValue() : CefString();
}

}  // namespace

CV8ExtensionHandler::CV8ExtensionHandler() : origins_(DefaultBridgeOrigins()) {}

CV8ExtensionHandler::CV8ExtensionHandler(BridgeOrigins origins) : origins_(std::move(origins)) {}

CV8ExtensionHandler::~CV8ExtensionHandler() { ClosePipe(); }

void CV8ExtensionHandler::ClosePipe() {
    if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
    pipe_ = INVALID_HANDLE_VALUE;
    replies_.Reset();
}

void CV8ExtensionHandler::ConnectPipe(const CefString& pipe_name) {
    ClosePipe();
    std::wstring name = pipe_name.ToWString();
    if (!WaitNamedPipeW(name.c_str(), NMPWAIT_WAIT_FOREVER)) return;
    pipe_ = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
}

void CV8ExtensionHandler::AddFunctionName(const CefString& name) { names_.push_back(name); }

void CV8ExtensionHandler::OnBrowserClosed() {
    closed_ = true;
    ClosePipe();
}

void CV8ExtensionHandler::OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                           CefRefPtr<CefV8Context> context) {
    browser_ = browser;
    if (!context || !frame || !IsBridgeOrigin(frame->GetURL(), origins_)) return;
    // Values are made in the entered context.
    context->Enter();
    CefRefPtr<CefV8Value> window = context->GetGlobal();
    CefRefPtr<CefV8Value> external = window ? window->GetValue(Names().external) : nullptr;
    if (window && (!external || external->IsUndefined())) {
        external = CefV8Value::CreateObject();
        window->SetValue(Names().external, external, V8_PROPERTY_ATTRIBUTE_NONE);
    }
    if (window) {
        for (const CefString& name : names_) {
            CefRefPtr<CefV8Value> target = IsExternalName(name) ? external : window;
            if (target)
                target->SetValue(name, CefV8Value::CreateFunction(name, this),
                                 V8_PROPERTY_ATTRIBUTE_NONE);
        }
    }
    context->Exit();
}

bool CV8ExtensionHandler::Execute(const CefString& name, CefRefPtr<CefV8Value>,
                                  const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
                                  CefString&) {
    if (closed_ || !browser_) return true;
    const BridgeNames& names = Names();
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
    CefRefPtr<CefListValue> list = message->GetArgumentList();
    CefRefPtr<CefV8Value> onSuccess;

    for (size_t i = 0; i < arguments.size(); ++i) {
        CefRefPtr<CefV8Value> arg = arguments[i];
        const int position = static_cast<int>(i);
        if (!arg) continue;
        if (arg->IsBool()) {
            list->SetBool(i, arg->GetBoolValue());
            DebugLine(L"arg%d => %d\n", position, arg->GetBoolValue() ? 1 : 0);
        } else if (arg->IsInt()) {
            list->SetInt(i, arg->GetIntValue());
            DebugLine(L"arg%d => %d\n", position, arg->GetIntValue());
        } else if (arg->IsString()) {
            CefString text = arg->GetStringValue();
            list->SetString(i, text);
            DebugLine(L"arg%d => %ls\n", position, text.ToWString().c_str());
        } else if (arg->IsDouble()) {
            list->SetDouble(i, arg->GetDoubleValue());
            DebugLine(L"arg%d => %f\n", position, arg->GetDoubleValue());
        } else if (arg->IsFunction()) {
            DebugLine(L"IsFunction\n");
        } else if (arg->IsArray() || !arg->IsObject()) {
            // Arrays, null and undefined are not carried.
        } else if (name == names.callRequest || name == names.callFunction) {
            list->SetString(0, StringMember(arg, names.module));
            list->SetString(1, StringMember(arg, names.fnName));
            list->SetString(2, StringMember(arg, names.params));
            onSuccess = arg->GetValue(names.onSuccess);
        } else if (name == names.registerRequest) {
            CefString fnName = StringMember(arg, names.fnName);
            if (fnName == names.notifyDownloadFinish) {
                list->SetString(0, fnName);
                onSuccess = arg->GetValue(names.onSuccess);
                registerFunc_ = arg->GetValue(names.registerFunc);
                CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
                CefRefPtr<CefBrowser> owner = context ? context->GetBrowser() : nullptr;
                if (!owner) owner = browser_;
                CallbackKey key(fnName.ToString(), owner->GetIdentifier());
                if (!callbacks_.count(key)) callbacks_[key] = Callback(context, registerFunc_);
            }
        }
    }

    // A call that could not be sent gets no answer: waiting for one would
    // hold the page for ever, and a later reply would then be read as the
    // answer to the wrong call.
    if (!browser_->SendProcessMessage(PID_BROWSER, message)) return true;

    // The page waits here until the browser process has answered.
    std::u16string reply;
    if (!replies_.Read(pipe_, &reply)) {
        // The stream cannot be followed after a failed read.
        ClosePipe();
        return true;
    }
    if (reply == u"DONE") return true;
    // One script value for the page, made from the reply without a copy;
    // the success function is given the same (texts are values in script).
    retval = CefV8Value::CreateString(CefString(std::move(reply)));
    if (onSuccess && onSuccess->IsFunction()) {
        CefV8ValueList args{retval};
        onSuccess->ExecuteFunction(nullptr, args);
    }
    return true;
}

void CV8ExtensionHandler::OnDownLoadResult(const CefString& result) {
    if (callbacks_.empty()) return;
    Callback& first = callbacks_.begin()->second;
    CefRefPtr<CefV8Context> context = first.first;
    CefRefPtr<CefV8Value> function = first.second;
    if (!function || !function->IsFunction()) return;
    if (context) context->Enter();
    CefV8ValueList args{CefV8Value::CreateString(result)};
    function->ExecuteFunction(nullptr, args);
    if (context) context->Exit();
}

}  // namespace DuiLib
