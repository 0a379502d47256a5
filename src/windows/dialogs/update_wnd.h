// The update window: downloads the update package as the downloader's task
// -4, shows its progress, checks the finished file's MD5 against the upgrade
// information and hands the package to the main window, which starts it.
// A failed download or a wrong digest offers a retry.
#pragma once

#include <string>

#include "downloader.h"
#include "skin_dialog.h"
#include "user.h"

class CUpdata : public CSkinDialog, public QVRS::IDownloaderObserver {
public:
    // The downloader's id of the update package.
    static constexpr int kTaskId = -4;

    explicit CUpdata(const QVRS::UpgradeInfo& info);
    ~CUpdata() override;

    void InitWindow() override;
    void OnFinalMessage(HWND hWnd) override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;

    // On a download worker: both only post to this window, which updates its
    // controls on its own thread.
    int OnDownloadProgress(std::shared_ptr<QVRS::DownloaderTask> task) override;
    int OnDownloadFinish(std::shared_ptr<QVRS::DownloaderTask> task) override;

    // "正在下载N%" into "texttip" and "errortip", N into "prog".
    void SetProgressText(int percent);
    // The file's MD5 against the current upgrade information's.
    bool VerifyPackage(const std::wstring& path);

private:
    void OnPackageFinished(int state);
    void ShowFailure(LPCTSTR text);
    void Retry();

    QVRS::UpgradeInfo m_info;
};

// A new modal update window owned by `owner` for this upgrade information;
// its modal result.
int ShowUpdateWindow(const QVRS::UpgradeInfo& info, HWND owner);
