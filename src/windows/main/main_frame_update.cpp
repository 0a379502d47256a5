// The main window's update flow: the version check after the first load and
// from the menu, the reading of its result, the question, and the start of
// the update package, after which the program quits.
//
// The check's result arrives on the request thread, which only posts: every
// question and message runs on the window's own thread.
#include "cover.h"
#include "debug_log.h"
#include "frame_message.h"
#include "korvix/log_util.h"
#include "main_frame.h"
#include "md5.h"
#include "msg_wnd.h"
#include "msg_wnd3.h"
#include "path_utils.h"
#include "process_window_utils.h"
#include "result_codes.h"
#include "update_package.h"
#include "update_wnd.h"

namespace {

constexpr int kUpgradeQuitCode = 18;
constexpr int kButtonModeOne = 1;
constexpr int kButtonModeTwo = 2;

QVRS::UpgradeInfo ReadUpgradeInfo(CUserManage* users) {
    QVRS::UpgradeInfo info;
    if (users)
        if (auto user = users->GetIUser()) user->GetUpgradeInfo(info);
    return info;
}

}  // namespace

DWORD WINAPI CqvrsWorkFrame::UpdateCheckThread(LPVOID parameter) {
    auto* frame = static_cast<CqvrsWorkFrame*>(parameter);
    if (frame->m_pNetwork) frame->m_pNetwork->PostRequest(QVRS::ReqUpgrade, 0);
    return 0;
}

void CqvrsWorkFrame::StartUpdateCheck() {
    if (HANDLE thread = ::CreateThread(nullptr, 0, UpdateCheckThread, this, 0, nullptr))
        ::CloseHandle(thread);
}

void CqvrsWorkFrame::CheckForUpdateByUser() {
    m_manualUpdate = 1;
    ShowCoverWindow(m_hWnd, true);
    ShowCheckingNotice(m_hWnd);
    if (m_pNetwork) m_pNetwork->PostRequest(QVRS::ReqUpgrade, 0);
}

// On the request thread.
void CqvrsWorkFrame::OnUpgradeCheckResult(int result) {
    if (result == QVRS::kResultPackageDownloaded) {
        DebugLogW(L"已下载好更新包，直接升级%s\r\n",
                  ReadUpgradeInfo(m_pUserManage.get()).package_path.c_str());
        ::PostMessageW(m_hWnd, Upgrade, 2, 0);
        return;
    }
    if (result == QVRS::kResultUpdateAvailable) {
        ::PostMessageW(m_hWnd, Upgrade, 0, 0);
        return;
    }
    if (!m_manualUpdate) return;
    if (result == QVRS::kResultOk) {
        const QVRS::UpgradeInfo info = ReadUpgradeInfo(m_pUserManage.get());
        if (IsNewerVersion(info.major_ver, info.minor_ver)) return;
    }
    ::PostMessageW(m_hWnd, UpToDateMessage, 0, 0);
}

void CqvrsWorkFrame::ShowUpToDate() {
    ShowCoverWindow(m_hWnd, true);
    ShowConfirmWnd(m_hWnd, L"已是最新版本", 0, kButtonModeOne);
    ShowCoverWindow(m_hWnd, false);
}

LRESULT CqvrsWorkFrame::OnUpgrade(WPARAM kind, LPARAM packagePath) {
    if (kind == 1) {
        const auto* path = reinterpret_cast<const std::wstring*>(packagePath);
        return path ? StartUpdater(*path) : 0;
    }
    if (kind == 2) {
        // The package already on disk: its path is the upgrade information's.
        if (AskUpgrade() == 1)
            return StartUpdater(ReadUpgradeInfo(m_pUserManage.get()).package_path);
        ShowCoverWindow(m_hWnd, false);
        return 0;
    }
    const int yes = AskUpgrade();
    ShowCoverWindow(m_hWnd, false);
    if (yes == 1) ShowUpdateWindow(ReadUpgradeInfo(m_pUserManage.get()), m_hWnd);
    return 0;
}

int CqvrsWorkFrame::AskUpgrade() {
    ::Sleep(100);
    const QVRS::UpgradeInfo info = ReadUpgradeInfo(m_pUserManage.get());
    m_manualUpdate = 0;
    ShowCoverWindow(m_hWnd, true);
    if (info.force != 0)
        return ShowConfirmWnd(m_hWnd, L"检测到程序有新版本，点击确定升级！", 0, kButtonModeOne);
    return ShowConfirmWnd(m_hWnd, L"检测到程序有新版本，是否升级？", 0, kButtonModeTwo);
}

int CqvrsWorkFrame::StartUpdater(const std::wstring& packagePath) {
    // Compared once more right before the start: only the announced package
    // is ever run.
    if (!Korvix::FileMatchesMd5(packagePath, ReadUpgradeInfo(m_pUserManage.get()).md5)) {
        DebugLogW(L"升级包校验失败\r\n");
        TellUpdateFailed(L"升级包MD5校验不一致,无法升级");
        return 0;
    }

    StopErrorDialogWatcher();
    if (m_hWatchdogStop) ::SetEvent(m_hWatchdogStop);
    ShowCoverWindow(m_hWnd, false);
    const std::wstring folder = GetModuleFolder();
    ::Sleep(100);

    std::wstring line = BuildUpdaterCommandLine(packagePath, folder, ::GetCurrentProcessId());
    DebugLogW(L"开始升级%s\r\n", line.c_str());
    STARTUPINFOW startup{};
    PROCESS_INFORMATION process{};
    if (line.empty() || !::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE,
                                          CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process)) {
        DebugLogW(L"升级程序启动失败：%d\r\n", static_cast<int>(::GetLastError()));
        RestartBrowserWatchdog();
        TellUpdateFailed(L"升级程序启动失败，请稍后重试");
        return 0;
    }
    Korvix::CLogUtil::GetInstance(L"main")->LogW(L"Update begin [%s]", line.c_str());
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
    DebugLogW(L"开始升级,关闭程序\r\n");
    ::PostQuitMessage(kUpgradeQuitCode);
    return 1;
}

void CqvrsWorkFrame::TellUpdateFailed(const wchar_t* text) {
    ShowCoverWindow(m_hWnd, true);
    ShowConfirmWnd(m_hWnd, text, 0, kButtonModeOne);
    ShowCoverWindow(m_hWnd, false);
}

// The watchdog ends on its stop event; a new one starts the error-dialog
// watcher again.
void CqvrsWorkFrame::RestartBrowserWatchdog() {
    if (m_quit) return;
    if (m_hWatchdogThread) {
        if (::WaitForSingleObject(m_hWatchdogThread, kThreadJoinMs) != WAIT_OBJECT_0) return;
        ::CloseHandle(m_hWatchdogThread);
        m_hWatchdogThread = nullptr;
    }
    if (m_hWatchdogStop) ::ResetEvent(m_hWatchdogStop);
    m_hWatchdogThread = ::CreateThread(nullptr, 0, BrowserWatchdogThread, this, 0, nullptr);
}
