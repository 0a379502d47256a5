// The round avatar button: the picture file clipped to the inscribed circle,
// with an outline in a fixed colour or in the colour under the button. While
// no picture can be shown, the default picture ("defaultbkimage", from the
// skin) takes its place.
#pragma once

#include <duilib/UIlib.h>

class CHeadUI : public DuiLib::CButtonUI {
public:
    CHeadUI();

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;

    // An existing file becomes the painted picture. Otherwise the path is
    // taken below the program's folder and only remembered: the painted
    // picture stays the previous one.
    using DuiLib::CButtonUI::SetBkImage;
    void SetBkImage(LPCTSTR pStrImage) override;
    LPCTSTR GetHeadImage() const { return m_sHeadImage; }
    LPCTSTR GetDefaultBkImage() const { return m_sDefaultBkImage; }
    void SetDefaultBkImage(LPCTSTR pStrImage) { m_sDefaultBkImage = pStrImage; }

    // The outline colour: the "pencolor", or with "autopencolor" the opaque
    // colour of the pixel at (left + 1, top + 1) already painted on the DC.
    DWORD GetPenColor(HDC hDC);
    void SetPenColor(DWORD color);
    bool IsAutoPenColor() const { return m_bAutoPenColor; }
    void SetAutoPenColor(bool bAuto);
    int GetPenWidth() const { return m_nPenWidth; }
    void SetPenWidth(int width);

    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void PaintBkImage(HDC hDC) override;

protected:
    DuiLib::CDuiString m_sDefaultBkImage;
    DuiLib::CDuiString m_sHeadImage;
    DWORD m_dwPenColor = 0xFFFFFFFF;
    bool m_bAutoPenColor = false;
    int m_nPenWidth = 2;
};
