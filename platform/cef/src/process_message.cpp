// Process messages: a name and a list of arguments.
#include "include/cef_process_message.h"

namespace {

// A message whose name and argument list are fixed at creation. It always reports itself valid and
// writable, and GetArgumentList returns the held list itself, so callers fill in arguments in
// place.
class ProcessMessageImpl : public CefProcessMessage {
public:
    ProcessMessageImpl(const CefString& name, CefRefPtr<CefListValue> args)
        : name_(name), args_(args) {}
    bool IsValid() override { return true; }
    bool IsReadOnly() override { return false; }
    CefRefPtr<CefProcessMessage> Copy() override {
        // The copy gets its own copy of the list, so a change to one message's arguments never
        // shows in the other.
        return new ProcessMessageImpl(name_, args_->Copy());
    }
    CefString GetName() override { return name_; }
    CefRefPtr<CefListValue> GetArgumentList() override { return args_; }

private:
    CefString name_;
    CefRefPtr<CefListValue> args_;
    IMPLEMENT_REFCOUNTING(ProcessMessageImpl);
};

}  // namespace

CefRefPtr<CefProcessMessage> CefProcessMessage::Create(const CefString& name) {
    return new ProcessMessageImpl(name, CefListValue::Create());
}
