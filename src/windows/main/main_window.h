// What the dialogs and page windows know of the main window. They reach it
// through its window messages (frame_message.h) sent to Handle(), and
// through these few functions; they never see the main window's class, so
// the main window's header may include theirs without a circle.
//
// Every function may be called on any thread once the main window object
// exists; the window itself is only touched on its own thread.
#pragma once

#include <windows.h>

#include <memory>

class CCefBrowserUI;
class CDownProgress;
namespace QVRS {
class INetworkProtocol;
class IUser;
}  // namespace QVRS

namespace main_window {

// The main window's handle (null before it is created).
HWND Handle();
// The main browser control, or null.
CCefBrowserUI* Browser();
// Gives the keyboard focus to the main browser's window (or clears it).
void FocusBrowser();
// The user object of the signed-in user, or null.
std::shared_ptr<QVRS::IUser> User();
// Downloads whose document address is still being asked for.
int PendingDownloadCount();
// The main window's request engine, or null.
QVRS::INetworkProtocol* Network();

// The download progress windows, by file id; the id of the document whose
// page the main browser shows (-1 on other pages).
int ShownProgressId();
CDownProgress* FindProgressWnd(int fileId);
void AddProgressWnd(int fileId, CDownProgress* window);
void RemoveProgressWnd(int fileId);

// The menu's "版本升级": the upgrade check the user asked for.
void CheckForUpdateByUser();
// Shows the VIP badge on the head picture (1) or removes it; on the main
// window's thread.
void SetVipHead(int vip);

}  // namespace main_window
