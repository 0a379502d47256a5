// Internal hooks between the window and message layer and the display that
// shows windows on screen. The window layer keeps every window's state and
// message queue by itself; a display backend, when one is set, is told about
// each change so it can mirror it, and feeds input back as posted messages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win32/types.h"
#include "win32/windows_messages.h"

namespace win32::detail {

class DisplayBackend {
public:
    virtual ~DisplayBackend() = default;
    // All called on the window's owner thread after the state changed, with no layer lock held.
    virtual void WindowCreated(HWND hwnd, HWND owner, DWORD style, DWORD exStyle,
                               const RECT& screenRect) = 0;
    virtual void WindowShown(HWND hwnd, bool visible) = 0;
    virtual void WindowMoved(HWND hwnd, const RECT& screenRect) = 0;
    virtual void WindowStateChanged(HWND hwnd,
                                    int showCommand) = 0;  // SW_MINIMIZE, SW_MAXIMIZE, SW_RESTORE
    virtual void WindowZOrderChanged(HWND hwnd, bool topmost, bool toFront) = 0;
    virtual void WindowEnabled(HWND hwnd, bool enabled) = 0;
    virtual void WindowTextChanged(HWND hwnd, const std::wstring& text) = 0;
    // SetForegroundWindow / SetActiveWindow: the display moves its focus
    // there (`askFocus`) and its stacking follows the window order; a focus
    // change the display itself reported only has the stacking follow.
    virtual void WindowFocused(HWND hwnd, bool askFocus) = 0;
    virtual void WindowDestroyed(HWND hwnd) = 0;
};

void SetDisplayBackend(DisplayBackend* backend);  // null: none
DisplayBackend* GetDisplayBackend();

// Posts a message to a window's owner thread from any thread (the display
// thread uses it for input); never blocks.
bool PostWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// What the display tells the layer. A drop handle carries the dropped files
// (Windows paths) and the drop point in client coordinates; the window
// procedure releases it with DragFinish. Screen metrics default to a
// 1920x1080 screen whose work area leaves 40 pixels at the bottom; a change
// posts WM_DISPLAYCHANGE to the top-level windows.
HDROP CreateDropHandle(const std::vector<std::wstring>& files, POINT clientPoint);
void SetScreenMetrics(int width, int height, const RECT& workArea);
void SetCursorPosition(POINT screenPoint);

// ---- Shared between the window layer's own files ----

// Messages the layer sends to a window's owner thread to change state that
// only the owner may change (the owner is another thread or process).
constexpr UINT kInternalShowWindow = 0x03E0;    // wParam: show command
constexpr UINT kInternalForeground = 0x03E1;    // SetForegroundWindow
constexpr UINT kInternalInvalidate = 0x03E2;    // wParam: erase; whole client area
constexpr UINT kInternalSetWindowPos = 0x03E3;  // lParam: WINDOWPOS* (same process only)
constexpr UINT kInternalIsIconic = 0x03E4;      // answers 1 when minimised
// Posted by the display when its focus moved to a top-level window.
constexpr UINT kInternalDisplayActivate = 0x03E5;
constexpr UINT kInternalFirst = 0x03E0;
constexpr UINT kInternalLast = 0x03EF;

// A reserved bit of a key message's lParam: the display posts the key's
// characters itself (from the input method, with the shift state), so
// TranslateMessage makes none of its own for such a key.
constexpr LPARAM kKeyCharactersPosted = LPARAM(1) << 25;

// One window as other processes see it.
struct PublishedWindow {
    HWND hwnd = nullptr;
    HWND parent = nullptr;  // null for a top-level window
    HWND owner = nullptr;
    DWORD pid = 0;
    DWORD tid = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    bool iconic = false;
    bool zoomed = false;
    RECT rect{};  // screen coordinates
    std::wstring className;
    std::wstring text;
};

// The process that owns a window handle (handles carry it in their high bits).
DWORD WindowProcessId(HWND hwnd);
// Replaces this process's published list (windows in enumeration order).
void PublishWindows(const std::vector<PublishedWindow>& windows);
// Every window of the other live processes sharing the stand-in root, each
// process's windows in their enumeration order. Entries of ended processes
// are removed on the way.
std::vector<PublishedWindow> OtherProcessWindows();
bool FindOtherProcessWindow(HWND hwnd, PublishedWindow* out);
// Delivers a message to a window of another process. For a send, waits for
// the answer (up to `timeout` ms unless INFINITE). False with the last error
// set when the window or its process cannot be reached or the time ran out.
bool SendToOtherProcess(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool post,
                        UINT flags, UINT timeout, LRESULT* result);
// This process's top-level windows in z-order, top first: the topmost band
// above the rest, owned windows above their owners.
std::vector<HWND> TopLevelZOrder();
// The window layer's current list, for publishing after the root changed.
std::vector<PublishedWindow> SnapshotOwnWindows();

// Between the window tree and the message queues.
constexpr uint32_t kDropMagic = 0x44524f50;
struct DropFiles {
    uint32_t magic;
    std::vector<std::wstring> files;
    POINT point;
};
// Handles the messages other threads and processes sent to the calling
// thread (a thread waiting for its own send to another process does this).
void ProcessIncomingSends();
void EnsureThreadQueue();                                  // the calling thread's queue
void SetPaintPending(DWORD tid, HWND hwnd, bool pending);  // caller may hold the tree lock
void ForgetWindowTimers(DWORD tid, HWND hwnd);
DWORD WindowOwnerThread(HWND hwnd);  // 0 when the window is gone
WNDPROC WindowProcedure(HWND hwnd);
bool TakeUpdateForPaint(HWND hwnd);  // visible with something to paint
// Runs a layer-internal message on the owner thread; false for others.
bool HandleInternalMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
// A thread ended: its windows go without messages.
void ForgetThreadWindows(DWORD tid);
// Input from the display: keeps the cursor position and mouse-leave tracking.
void NoteMouseMessage(HWND hwnd, UINT message, LPARAM lParam);

}  // namespace win32::detail
