// The splash window shown while the first page loads: an image strip on a
// topmost window, created at start-up and closed by the main window.
#pragma once

#include <duilib/UIlib.h>

#include <atomic>

#include "image_anim.h"

// Asks the splash's own thread to show it (with the focus).
constexpr UINT kShowSplashMessage = WM_APP + 0x201;

class CStartUp : public DuiLib::WindowImplBase {
public:
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void InitWindow() override;
    void OnFinalMessage(HWND hWnd) override;
    void OnClick(DuiLib::TNotifyUI& msg) override;
    DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
    LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

    // Switches the strip to one last pass from its current frame.
    void PlayLastPass();
    // True once the strip shows its first frame again (or has no strip).
    bool ShowsFirstFrame() const;

protected:
    DuiLib::CDuiString GetSkinFolder() override { return L"Skin"; }
    DuiLib::CDuiString GetSkinFile() override { return L"StartUp.xml"; }
    LPCTSTR GetWindowClassName() const override { return L"CStartUp"; }
    DuiLib::UILIB_RESOURCETYPE GetResourceType() const override {
        return static_cast<DuiLib::UILIB_RESOURCETYPE>(-1);
    }
    DuiLib::CDuiString GetZIPFileName() const override { return L"skin.zip"; }

private:
    DuiLib::CImageAnimUI* m_pStrip = nullptr;
};

// The process-wide splash: set by start-up, cleared by the main window when
// it closes the splash. Read by other threads only to tell whether it is up.
std::atomic<CStartUp*>& SplashWindow();
