// The grey cover that darkens the main window while a modal window is up.
#pragma once

#include <duilib/UIlib.h>

class CCover : public DuiLib::WindowImplBase {
public:
    static CCover* GetInstance();

    void OnFinalMessage(HWND hWnd) override;

protected:
    DuiLib::CDuiString GetSkinFolder() override { return L"Skin"; }
    DuiLib::CDuiString GetSkinFile() override { return L"Cover.xml"; }
    LPCTSTR GetWindowClassName() const override { return L"CCoverWndClass"; }
    DuiLib::UILIB_RESOURCETYPE GetResourceType() const override {
        return static_cast<DuiLib::UILIB_RESOURCETYPE>(-1);
    }
};

// Creates the cover on first use, owned by `owner`; every call lays it over
// the owner's window rectangle, keeps it from taking input and shows
// (activating) or hides it. Returns the cover window. Call on the UI thread.
HWND ShowCoverWindow(HWND owner, bool show);
