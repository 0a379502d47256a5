/*
 * Downloads the update package as task kTaskId and handles its events on the window's thread. The
 * observer calls arrive on download workers and only post kProgressMessage or kFinishedMessage,
 * which HandleCustomMessage turns into progress text or the finish step. When the download
 * finishes, the package's MD5 is checked and a good package is handed to the main window's Upgrade
 * message. A failure or a mismatch shows the retry and close buttons, and Retry deletes the file
 * and queues the task again. The main window stays covered from InitWindow to OnFinalMessage.
 */
#include "update_wnd.h"

#include <cwchar>
#include <memory>

#include "cover.h"
#include "file_utils.h"
#include "frame_message.h"
#include "main_window.h"
#include "md5.h"
#include "network_protocol.h"
#include "text_convert.h"

namespace {

constexpr DWORD kWindowStyle = 0x96C80000;
constexpr size_t kMaxProgressText = 120;

// Posted by the download workers to the window: wParam the percent, or the
// task's final state.
constexpr UINT kProgressMessage = WM_APP + 0x201;
constexpr UINT kFinishedMessage = WM_APP + 0x202;

constexpr wchar_t kUpdateDone[] = L"下载完成!";
constexpr wchar_t kUpdateFailed[] = L"下载失败!";
constexpr wchar_t kDigestMismatch[] = L"升级包MD5校验不一致,下载失败";

QVRS::UpgradeInfo CurrentUpgradeInfo() {
    QVRS::UpgradeInfo info;
    // The information is read fresh on every call from the main window's user; with no user, a
    // default-constructed info is returned.
    if (auto user = main_window::User()) user->GetUpgradeInfo(info);
    return info;
}

QVRS::INetworkProtocol* Network() { return main_window::Network(); }

}  // namespace

CUpdata::CUpdata(const QVRS::UpgradeInfo& info)
    : CSkinDialog(L"CupdateWndClass", L"Update.xml", false), m_info(info) {
    // The observer stays registered for the whole life of the object, since the destructor removes
    // it.
    if (QVRS::INetworkProtocol* network = Network()) network->AddDownloadObserver(this);
}

CUpdata::~CUpdata() {
    if (QVRS::INetworkProtocol* network = Network()) network->RemoveDownloadObserver(this);
}

void CUpdata::InitWindow() {
    // The download is queued only once the window exists, so the workers' posts have a window to
    // reach.
    QVRS::CDownloader::GetInstance()->AddTask(kTaskId, GbkToWide(m_info.url), m_info.package_path,
                                              0, m_info.package_path);
    // The main window drops topmost so that the cover and this window can sit above it.
    HWND main = main_window::Handle();
    ::SetWindowPos(main, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ShowCoverWindow(main, true);
}

void CUpdata::OnFinalMessage(HWND hWnd) {
    ShowCoverWindow(main_window::Handle(), false);
    CSkinDialog::OnFinalMessage(hWnd);
}

int CUpdata::OnDownloadProgress(std::shared_ptr<QVRS::DownloaderTask> task) {
    // Calls for any other task return 1 without posting anything.
    if (!task || task->id != kTaskId) return 1;
    // A progress of 0.375 reaches the window as 37, because the conversion truncates rather than
    // rounds.
    const float progress = task->progress;
    // Negative or invalid progress (NaN, beyond the whole) is dropped.
    if (!(progress >= 0.0f && progress <= 1.0f)) return 0;
    ::PostMessageW(m_hWnd, kProgressMessage, static_cast<WPARAM>(progress * 100.0f), 0);
    return 1;
}

int CUpdata::OnDownloadFinish(std::shared_ptr<QVRS::DownloaderTask> task) {
    if (!task || task->id != kTaskId) return 1;
    ::PostMessageW(m_hWnd, kFinishedMessage, static_cast<WPARAM>(task->state), 0);
    return 1;
}

void CUpdata::SetProgressText(int percent) {
    auto* text = Find<DuiLib::CControlUI>(L"texttip");
    if (!text) return;
    wchar_t line[kMaxProgressText];
    // swprintf limits the line to kMaxProgressText characters, including the terminator.
    std::swprintf(line, kMaxProgressText, L"正在下载%d%%", percent);
    text->SetText(line);
    if (auto* tip = Find<DuiLib::CControlUI>(L"errortip")) tip->SetText(line);
    if (auto* bar = Find<DuiLib::CProgressUI>(L"prog")) bar->SetValue(percent);
}

bool CUpdata::VerifyPackage(const std::wstring& path) {
    // The expected digest comes from the current upgrade information, not from the m_info copy
    // taken at construction.
    return Korvix::FileMatchesMd5(path, CurrentUpgradeInfo().md5);
}

void CUpdata::OnPackageFinished(int state) {
    // The done text is set before the check. On a mismatch ShowFailure replaces only "errortip",
    // so "texttip" still reads done.
    if (state == QVRS::kTaskDone) {
        for (LPCTSTR name : {L"texttip", L"errortip"})
            if (auto* control = Find<DuiLib::CControlUI>(name)) control->SetText(kUpdateDone);
        if (!VerifyPackage(m_info.package_path)) {
            ShowFailure(kDigestMismatch);
            return;
        }
        // The window is hidden before the synchronous SendMessage, so it is not on screen while
        // the main window starts the package.
        ShowWindow(false, false);
        // The main window starts the package and quits; when it could not
        // start it, it has told the user and this window goes away.
        const LRESULT started = ::SendMessageW(main_window::Handle(), Upgrade, 1,
                                               reinterpret_cast<LPARAM>(&m_info.package_path));
        // Close(1) only hides the window (see OnClose), which leaves the modal loop to end with
        // the program's quit. Close(0) lets the close go on and ends the loop.
        Close(started ? 1 : 0);
        return;
    }
    // Any state other than done or failed changes nothing on screen.
    if (state == QVRS::kTaskFailed) ShowFailure(kUpdateFailed);
}

void CUpdata::ShowFailure(LPCTSTR text) {
    if (auto* tip = Find<DuiLib::CControlUI>(L"errortip")) tip->SetText(text);
    for (LPCTSTR name : {L"confirm_btn1", L"closebtn"})
        if (auto* control = Find<DuiLib::CControlUI>(name)) control->SetVisible(true);
}

void CUpdata::Retry() {
    const QVRS::UpgradeInfo info = CurrentUpgradeInfo();
    // The previous file is deleted before the task is queued again under the same id and path.
    DeletePathWithRetry(info.package_path, 3, 3000);
    QVRS::CDownloader::GetInstance()->AddTask(kTaskId, GbkToWide(info.url), info.package_path, 0,
                                              m_info.package_path);
    // The buttons are hidden again, so no second retry can be queued until the next failure shows
    // them.
    for (LPCTSTR name : {L"confirm_btn1", L"closebtn"})
        if (auto* control = Find<DuiLib::CControlUI>(name)) control->SetVisible(false);
}

void CUpdata::Notify(DuiLib::TNotifyUI& msg) {
    if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender) {
        const DuiLib::CDuiString name = msg.pSender->GetName();
        // Names are compared case-insensitively. A retry click still reaches the base Notify, but
        // a close click does not.
        if (::wcscasecmp(name.GetData(), L"confirm_btn1") == 0) {
            Retry();
        } else if (::wcscasecmp(name.GetData(), L"closebtn") == 0) {
            Close(0);
            return;
        }
    }
    CSkinDialog::Notify(msg);
}

LRESULT CUpdata::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    switch (uMsg) {
        case kProgressMessage:
            SetProgressText(static_cast<int>(wParam));
            bHandled = TRUE;
            return 0;
        case kFinishedMessage:
            OnPackageFinished(static_cast<int>(wParam));
            bHandled = TRUE;
            return 0;
        case WM_SYSKEYDOWN:
            if (wParam == VK_F4) {
                bHandled = TRUE;
                return 0;
            }
            break;
        default:
            break;
    }
    return CSkinDialog::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

// Hidden first; only a close with code 0 goes on to destroy the window.
LRESULT CUpdata::OnClose(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
    ShowWindow(false, false);
    bHandled = wParam != 0 ? TRUE : FALSE;
    return 0;
}

LRESULT CUpdata::ResponseDefaultKeyEvent(WPARAM wParam) {
    // Esc is consumed and does nothing, so the download cannot be dismissed from the keyboard.
    if (wParam == VK_ESCAPE) return TRUE;
    return FALSE;
}

int ShowUpdateWindow(const QVRS::UpgradeInfo& info, HWND owner) {
    // Owned here, not deleted by its own window: the modal loop still reads
    // the object after the window is gone.
    auto window = std::make_unique<CUpdata>(info);
    // If Create fails, 0 is returned, and the destructor removes the observer when window goes out
    // of scope.
    if (!window->Create(owner, L"update", kWindowStyle, 0)) return 0;
    window->CenterWindow();
    return static_cast<int>(ShowModalOwned(*window));
}
