// The progress popup of one download, over the document's page while the
// main browser shows it.
#pragma once

#include <string>

#include "circle_progress.h"
#include "skin_dialog.h"

class CDownProgress : public CSkinDialog {
public:
    static constexpr UINT_PTR kWatchTimer = 118899;
    static constexpr UINT_PTR kCloseTimer = 118811;

    CDownProgress() : CSkinDialog(L"CDownProgress", L"DownProgress.xml", true) {}

    void InitWindow() override;
    void OnFinalMessage(HWND hWnd) override;
    void OnClick(DuiLib::TNotifyUI& msg) override;
    DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

    // On the window's thread (download workers post their reports to the
    // main window, which hands them here while this window is open).
    void SetProgress(int percent, const std::wstring& path);
    void SetFileId(int fileId) { m_fileId = fileId; }
    int FileId() const { return m_fileId; }

private:
    void ShowWhenPageShown(const std::wstring* path);
    void OnWatchTimer();
    void ShowStateText(LPCTSTR text);

    int m_fileId = 0;
    std::wstring m_path;
    int m_lastPercent = 0;
    DuiLib::CCircleProgressUI* m_pRing = nullptr;
    DuiLib::CControlUI* m_pValue = nullptr;
    DuiLib::CControlUI* m_pOpenFile = nullptr;
};

// A new progress window for the file id, replacing an older one of that id.
CDownProgress* ShowDownProgress(HWND parent, int fileId);
