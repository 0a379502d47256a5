// The uninstaller window: confirmation, reasons, progress and done pages,
// the worker thread that removes what the uninstall list names, and an
// in-window message box drawn over the pages.
#pragma once

#include <duilib/UIlib.h>

#include <atomic>
#include <mutex>
#include <string>

#include "korvix_thread.h"
#include "removal_worker.h"

namespace DuiLib {
class CAnimateProgressUI;
}

enum MsgBoxAction { kMsgBoxNone = 0, kMsgBoxRetry = 2 };
enum UninstallerState {
    kStateConfirm = 0,
    kStateReasons = 1,
    kStateUninstalling = 2,
    kStateDone = 3
};

// Box style bits: 0x1 shows the Cancel button, 0x10 the error image.
constexpr int kBoxWithCancel = 0x1;
constexpr int kBoxErrorImage = 0x10;

class CUninstallerWnd : public DuiLib::WindowImplBase, public Korvix::CThread {
public:
    // `listPath` is the uninstall list; in silent mode the window is never
    // shown and any message box ends the run.
    CUninstallerWnd(std::wstring listPath, bool silent);
    ~CUninstallerWnd() override;

    static constexpr UINT_PTR kTopmostTimer = 32770;

    void InitWindow() override;
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
    LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;
    DuiLib::UILIB_RESOURCETYPE GetResourceType() const override;
    LPCTSTR GetResourceID() const override;

    // Starts a run unless the main program runs or a run is under way.
    void StartUninstall();
    // Stores a box request and posts it to the window; any thread.
    void PostMsgBox(const std::wstring& text, int flags, MsgBoxAction action);
    void BringToFront();

    // The worker thread's body: runs RunUninstall and reports a list that
    // could not be used as a failed run.
    void Run() override;
    // Removes what the list names, on the worker thread; false when the list
    // could not be used.
    bool RunUninstall();

    // Read by the entry after the message loop.
    int SuccessFlag() const { return m_success; }
    int FailedEntries() const { return m_failed; }
    const std::wstring& ReasonsText() const { return m_reasons; }
    UninstallerState State() const { return m_state; }

protected:
    DuiLib::CDuiString GetSkinFolder() override { return L"skin"; }
    DuiLib::CDuiString GetSkinFile() override { return L"skin.xml"; }
    LPCTSTR GetWindowClassName() const override { return L"QVRSWorkUninstWndKD"; }

private:
    class WorkerObserver;

    void ShowMsgBox();
    void OnUninstallResult(int completed, int failed);
    void ShowPage(int page, bool closeEnabled, UninstallerState state);
    void OnBoxButton(bool ok);
    void ReleaseMainProgramCheck();

    std::wstring m_listPath;
    bool m_silent;

    DuiLib::CTabLayoutUI* m_pMainTab = nullptr;
    DuiLib::CControlUI* m_pCloseBtn = nullptr;
    DuiLib::CAnimateProgressUI* m_pProgress = nullptr;
    DuiLib::CControlUI* m_pDlg = nullptr;
    DuiLib::CControlUI* m_pDlgIcon = nullptr;
    DuiLib::CControlUI* m_pDlgText = nullptr;
    DuiLib::CControlUI* m_pDlgOk = nullptr;
    DuiLib::CControlUI* m_pDlgCancel = nullptr;
    DuiLib::CControlUI* m_pDoneTitle = nullptr;

    std::mutex m_boxLock;  // the box request, written by the worker
    std::wstring m_boxText;
    int m_boxFlags = 65;
    MsgBoxAction m_boxAction = kMsgBoxNone;
    std::atomic<int> m_boxDone{0};

    UninstallerState m_state = kStateConfirm;
    int m_success = 0;
    int m_failed = 0;
    std::wstring m_reasons;
    // The main program's mutex, held from the start of a run to its end so
    // the program cannot start while its folder is removed.
    HANDLE m_mainProgramMutex = nullptr;
};
