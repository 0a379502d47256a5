// Host side of the page bridge: the page functions a window registers by
// name, the per-browser reply pipe and the dispatch of one page call.
//
// A page call arrives as a process message named after the function, with
// the call's arguments as its list. The host runs the registered function
// and writes exactly one reply frame (bridge_reply_frame.h) into the reply
// pipe; the renderer blocks in its read until the frame is there. "DONE"
// means no value: the page then sees undefined.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "include/cef_process_message.h"
#include "include/cef_values.h"

typedef std::function<CefRefPtr<CefValue>(CefRefPtr<CefListValue>)> PageFunction;
// Each function is shared: a call takes a reference to run it outside the
// lock instead of a copy of the function and all it holds.
typedef std::map<CefString, std::shared_ptr<const PageFunction>>
    PageFunctionMap;  // ordered by UTF-16 units

namespace DuiLib {

// The reply text for a function's result: "DONE" for no value, "true" or
// "false", "%d", "%f", or the string itself. Types without a text form here
// (binary, dictionary, list) answer "DONE" so the page still gets its reply.
// The cut to the frame's limit happens when the frame is built.
std::u16string PageReplyText(CefRefPtr<CefValue> value);

// "\\.\pipe\cef_pipe_<browser id>_<counter>_KD".
std::wstring FormatReplyPipeName(int browser_id, int counter);
// The process-wide pipe counter: its value before it grows by one.
int NextReplyPipeCounter();

// The page functions and the reply pipe of one browser. The map is guarded
// by a lock: windows register on their own thread while the runtime's UI
// thread dispatches. A function runs outside the lock, so it may register
// further names.
class PageBridgeHost {
public:
    PageBridgeHost() = default;
    ~PageBridgeHost();
    PageBridgeHost(const PageBridgeHost&) = delete;
    PageBridgeHost& operator=(const PageBridgeHost&) = delete;

    // Inserts or replaces; true when the name was not registered before.
    bool SetFunction(const CefString& name, PageFunction fn);
    void Clear();
    bool Empty() const;
    // Every registered name, in map order.
    std::vector<CefString> Names() const;

    // Creates the reply pipe for a browser and starts accepting the
    // renderer's connection without waiting for it. Returns the pipe's name,
    // also when the pipe could not be created (replies are then lost).
    std::wstring CreateReplyPipe(int browser_id);
    bool HasPipe() const { return pipe_ != INVALID_HANDLE_VALUE; }
    const std::wstring& PipeName() const { return pipe_name_; }

    // Writes one reply frame into the pipe. False when it could not be
    // written (no pipe, or the renderer is gone).
    bool WriteReply(const std::u16string& text);

    // One page call: runs the function the message names and writes its
    // reply; an invalid message, an unknown name or a function that throws
    // gets "DONE" (a throw is logged). True when a function ran and returned.
    bool Dispatch(CefRefPtr<CefProcessMessage> message);

private:
    void ClosePipe();

    mutable std::mutex mutex_;
    PageFunctionMap functions_;
    HANDLE pipe_ = INVALID_HANDLE_VALUE;
    std::wstring pipe_name_;
    // The pending connect lives as long as the pipe does.
    OVERLAPPED connect_{};
    std::mutex write_mutex_;
};

}  // namespace DuiLib
