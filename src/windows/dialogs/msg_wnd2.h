// The "下载完成" card: opens the finished file, its folder or the download
// list, and follows the main window's bottom-right corner.
#pragma once

#include <string>

#include "skin_dialog.h"

class CMsgWnd2 : public CSkinDialog {
public:
    static constexpr UINT_PTR kHideTimer = 123456;
    static constexpr int kFileNameWidth = 225;

    CMsgWnd2() : CSkinDialog(L"MsgWnd2", L"msg2.xml", false) {}
    static CMsgWnd2* GetInstance();

    void OnClick(DuiLib::TNotifyUI& msg) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

    void SetFile(const std::wstring& path);
    void PlaceAtMainWindow();
    const std::wstring& NormalizedPath() const { return m_path; }

    // Doubled backslashes collapsed; the file name after the last one. An
    // empty path leaves both unchanged.
    static void SplitPath(const std::wstring& path, std::wstring& normalized,
                          std::wstring& fileName);

private:
    void FitFileName();

    std::wstring m_path;
    std::wstring m_fileName;
};

void ShowDownloadNotice(HWND owner, const std::wstring& text, const std::wstring& path);
