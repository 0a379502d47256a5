// A control that carries a native window (set by its owner): the window
// follows the control's rectangle in screen coordinates, less
// "childwndpadding", within "childwndminsize" and "childwndmaxsize"; it is
// shown, hidden and enabled with the control and closed with it. A mouse
// move inside the control (or its parent, with "MouseParent"), less
// "mousepaddiing", sends the window message 0x3400 with that rectangle.
#pragma once

#include <duilib/UIlib.h>

namespace DuiLib {

// Sent to the carried window: lParam points to the mouse area (RECT, screen
// coordinates).
constexpr UINT kWndAdapterMouseMessage = 0x3400;

class CWndAdapterUI : public CControlUI, public IMessageFilterUI {
public:
    ~CWndAdapterUI() override;

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    void SetVisible(bool bVisible = true) override;
    void SetInternVisible(bool bVisible = true) override;
    void SetEnabled(bool bEnable = true) override;
    LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;

    void SetChildWindow(HWND child);
    HWND GetChildWindow() const { return m_hChild; }
    // Where the carried window goes for the control's current rectangle.
    RECT ChildRect() const;

private:
    RECT ToScreen(RECT rc) const;
    void PlaceChild();
    void ShowChild();

    HWND m_hChild = nullptr;
    RECT m_rcMousePadding{0, 0, 0, 0};
    RECT m_rcChildPadding{0, 0, 0, 0};
    SIZE m_szChildMin{0, 0};
    SIZE m_szChildMax{0, 0};
    bool m_bMouseParent = false;
};

}  // namespace DuiLib
