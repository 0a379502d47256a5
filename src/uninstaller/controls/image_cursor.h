// A floating control that stands in for the mouse cursor: while it is
// visible and registered as a message filter, it follows the mouse where a
// listener says the point concerns it and hides the system cursor there.
#pragma once

#include <vector>

#include <duilib/UIlib.h>

namespace DuiLib {

class IImageCursorListener {
public:
    virtual ~IImageCursorListener() = default;
    // Whether the point (client coordinates) concerns the listener.
    virtual bool IsCursorPoint(POINT pt, bool leftButtonDown) = 0;
    // A button message; true when the listener handled it.
    virtual bool OnCursorButton(UINT uMsg, WPARAM wParam, LPARAM lParam) = 0;
};

class CImageCursorUI : public CControlUI, public IMessageFilterUI {
public:
    CImageCursorUI();

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;

    void AddListener(IImageCursorListener* listener) { m_listeners.push_back(listener); }
    bool IsHidingCursor() const { return m_bHide; }
    bool IsButtonDown() const { return m_bButtonDown; }

private:
    std::vector<IImageCursorListener*> m_listeners;
    bool m_bHide = false;
    bool m_bButtonDown = false;
};

}  // namespace DuiLib
