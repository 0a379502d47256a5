// Drop shadows for skinned windows: a layered, click-through tool window
// owned by the shadowed window, drawn with per-pixel alpha either from a
// nine-grid picture (its centre left out) or computed from the window's
// shape, and kept in step with the window by subclassing it.
#pragma once

#include <cstdint>
#include <vector>

#include "duilib/UIManager.h"

namespace DuiLib {

class CWndShadow {
public:
    CWndShadow();
    virtual ~CWndShadow();
    CWndShadow(const CWndShadow&) = delete;
    CWndShadow& operator=(const CWndShadow&) = delete;

    // Once per process: finds the layered-window function and registers the
    // shadow window class. False when already done or not possible; without
    // it, Create does nothing and windows have no shadows.
    static bool Initialize(HINSTANCE hInstance);

    // Creates the shadow window for the parent and follows the parent's
    // moves, sizes and visibility from then on. Nothing where the screen
    // does not composite (DwmIsCompositionEnabled): the window has no
    // shadow there.
    void Create(HWND hParentWnd);

    // The nine-grid picture: rcCorner says how far it reaches beyond each
    // side of the window and is its fixed border; rcHoleOffset is added to
    // that border. False (old picture kept) when it cannot be loaded.
    bool SetImage(LPCTSTR image, RECT rcCorner, RECT rcHoleOffset);

    bool SetSize(int NewSize = 0);
    bool SetSharpness(unsigned int NewSharpness = 5);
    bool SetDarkness(unsigned int NewDarkness = 200);
    bool SetPosition(int NewXOffset = 5, int NewYOffset = 5);
    bool SetColor(COLORREF NewColor = 0);
    void SetUpdate(HWND hParent) { Update(hParent); }

    HWND GetHWND() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    // One row of a window's shape: columns [start, end); empty when
    // start >= end.
    struct RowSpan {
        int start;
        int end;
    };
    // Computes the shadow of a shape into a bottom-up 32-bit buffer of
    // (parent width + 2 x size) x (parent height + 2 x size) pixels; the
    // shape has one row per row of the parent rectangle.
    void MakeShadow(uint32_t* pShadBits, const std::vector<RowSpan>& shape, const RECT& rcParent);
    // The colour's red, green and blue scaled by alpha / 255, as a DIB
    // pixel without its alpha byte.
    static DWORD PreMultiply(COLORREF cl, unsigned char nAlpha);

protected:
    enum ShadowStatus { SS_ENABLED = 1, SS_VISIBLE = 1 << 1, SS_PARENTVISIBLE = 1 << 2 };

    static LRESULT CALLBACK WndProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK ParentProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

    // Redraws the shadow for the parent's current rectangle and shows it.
    void Update(HWND hParent);
    // The shadow of the parent's window region (none when it has no region).
    void MakeShadow(uint32_t* pShadBits, HWND hParent, RECT* rcParent);
    POINT ShadowOrigin(const RECT& rcParent) const;

    static BOOL(WINAPI* s_UpdateLayeredWindow)(HWND, HDC, POINT*, SIZE*, HDC, POINT*, COLORREF,
                                               BLENDFUNCTION*, DWORD);
    static HINSTANCE s_hInstance;

    HWND m_hWnd;
    WNDPROC m_OriParentProc = nullptr;
    BYTE m_Status = 0;
    unsigned char m_nDarkness = 150;
    unsigned char m_nSharpness = 5;
    signed char m_nSize = 0;
    signed char m_nxOffset = 5;
    signed char m_nyOffset = 5;
    LPARAM m_WndSize = 0;
    bool m_bUpdate = false;
    COLORREF m_Color = 0;
    TImageInfo* m_pImage = nullptr;
    RECT m_rcCorner{0, 0, 0, 0};
    RECT m_rcHoleOffset{0, 0, 0, 0};
};

}  // namespace DuiLib
