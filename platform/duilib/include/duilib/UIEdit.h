// A one-line edit drawn by the kit: read-only edits show their text; writable
// ones take typed characters while focused and send "textchanged".
#pragma once

#include "duilib/UILabel.h"

namespace DuiLib {

// Builds on CLabelUI, so the text's font, colours, alignment and padding come from the label's
// members and setters.
class CEditUI : public CLabelUI {
public:
    CEditUI();

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    UINT GetControlFlags() const override;

    void SetReadOnly(bool bReadOnly);
    bool IsReadOnly() const { return m_bReadOnly; }
    void SetPasswordMode(bool bPasswordMode);
    bool IsPasswordMode() const { return m_bPasswordMode; }
    // Stores the limit as given, with no check against the text already held; it stays 255 until
    // set.
    void SetMaxChar(UINT uMax) { m_uMaxChar = uMax; }
    UINT GetMaxChar() const { return m_uMaxChar; }
    // Only stores the colour: this setter neither repaints nor lays the control out again.
    void SetNativeEditBkColor(DWORD dwBkColor) { m_dwEditbkColor = dwBkColor; }
    DWORD GetNativeEditBkColor() const { return m_dwEditbkColor; }

    void SetEnabled(bool bEnable = true) override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void PaintStatusImage(HDC hDC) override;
    void PaintText(HDC hDC) override;

protected:
    bool m_bReadOnly = false;
    bool m_bPasswordMode = false;
    UINT m_uMaxChar = 255;
    DWORD m_dwEditbkColor = 0xFFFFFFFF;
    UINT m_uButtonState = 0;
    // One image string for each look of the edit: normal, hot, focused and disabled.
    CDuiString m_sNormalImage;
    CDuiString m_sHotImage;
    CDuiString m_sFocusedImage;
    CDuiString m_sDisabledImage;
};

}  // namespace DuiLib
