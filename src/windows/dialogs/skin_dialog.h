// The common frame of the program's small windows: a skin file in the
// "Skin" folder of the installed skin zip, a window class of its own,
// system commands left to the system's default handling, and optionally the
// object deleted when its window is gone.
#pragma once

#include <duilib/UIlib.h>

class CSkinDialog : public DuiLib::WindowImplBase {
public:
    CSkinDialog(LPCTSTR windowClass, LPCTSTR skinFile, bool deleteWhenDestroyed)
        : m_windowClass(windowClass),
          m_skinFile(skinFile),
          m_deleteWhenDestroyed(deleteWhenDestroyed) {}

    void OnFinalMessage(HWND hWnd) override {
        WindowImplBase::OnFinalMessage(hWnd);
        if (m_deleteWhenDestroyed) delete this;
    }
    LRESULT OnSysCommand(UINT, WPARAM, LPARAM, BOOL& bHandled) override {
        bHandled = FALSE;
        return 0;
    }

protected:
    DuiLib::CDuiString GetSkinFolder() override { return L"Skin"; }
    DuiLib::CDuiString GetSkinFile() override { return m_skinFile; }
    LPCTSTR GetWindowClassName() const override { return m_windowClass; }

    // The control of that name, as the class the caller expects (null when
    // the skin has none).
    template <typename Control>
    Control* Find(LPCTSTR name) {
        return static_cast<Control*>(m_PaintManager.FindControl(name));
    }

private:
    LPCTSTR m_windowClass;
    LPCTSTR m_skinFile;
    bool m_deleteWhenDestroyed;
};

// Runs a window modally whose object the caller owns. A modal loop ended by
// the program's quit (the update path) leaves its window open: the window is
// destroyed here, so no message reaches it after its object has gone.
inline UINT ShowModalOwned(DuiLib::CWindowWnd& window) {
    const UINT result = window.ShowModal();
    if (::IsWindow(window.GetHWND())) ::DestroyWindow(window.GetHWND());
    return result;
}
