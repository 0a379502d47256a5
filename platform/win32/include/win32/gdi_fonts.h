// GDI fonts and text: logical fonts, a DC's selected font and text colours,
// measuring (GetTextExtentPoint32W) and drawing (DrawTextW, TextOutW).
//
// Fonts are pango font descriptions; text is measured and drawn with pango
// through the DC's cairo context, so what is measured is what is drawn.
// Sizes: a negative lfHeight is the character (em) height in pixels, a
// positive one the cell height (ascent + descent), 0 the default size. Faces
// that are not installed (for instance "微软雅黑") fall back to an installed
// CJK face; CJK characters missing from an installed face come from it too.
// A DC starts with the stock DEFAULT_GUI_FONT, black text and an opaque white
// background.
#pragma once

#include "win32/painting.h"
#include "win32/types.h"

typedef struct _PangoFontDescription PangoFontDescription;

#define LF_FACESIZE 32

typedef struct tagLOGFONTW {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    WCHAR lfFaceName[LF_FACESIZE];
} LOGFONTW, *PLOGFONTW, *LPLOGFONTW;
typedef LOGFONTW LOGFONT;

#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_EXTRALIGHT 200
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_REGULAR 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define FW_EXTRABOLD 800
#define FW_HEAVY 900

#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define SYMBOL_CHARSET 2
#define GB2312_CHARSET 134
#define CHINESEBIG5_CHARSET 136

#define OUT_DEFAULT_PRECIS 0
#define OUT_TT_PRECIS 4
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define ANTIALIASED_QUALITY 4
#define CLEARTYPE_QUALITY 5
#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FF_DONTCARE 0x00
#define FF_ROMAN 0x10
#define FF_SWISS 0x20
#define FF_MODERN 0x30

// Stock objects (the GUI font only).
#define DEFAULT_GUI_FONT 17

// DrawTextW formats.
#ifndef DT_TOP
#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_CALCRECT 0x00000400
#define DT_NOPREFIX 0x00000800
#define DT_END_ELLIPSIS 0x00008000
#endif
#define DT_EXPANDTABS 0x00000040
#define DT_NOCLIP 0x00000100
#define DT_MODIFYSTRING 0x00010000
#define DT_HIDEPREFIX 0x00100000

// Background modes.
#define TRANSPARENT 1
#define OPAQUE 2

#define CLR_INVALID 0xFFFFFFFF

#ifndef RGB
#define RGB(r, g, b)                                                          \
    (static_cast<COLORREF>((static_cast<BYTE>(r)) |                           \
                           ((static_cast<WORD>(static_cast<BYTE>(g))) << 8) | \
                           ((static_cast<DWORD>(static_cast<BYTE>(b))) << 16)))
#endif
#define GetRValue(rgb) (LOBYTE(rgb))
#define GetGValue(rgb) (LOBYTE((static_cast<WORD>(rgb)) >> 8))
#define GetBValue(rgb) (LOBYTE((rgb) >> 16))

HFONT CreateFontIndirectW(const LOGFONTW* logFont);
HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCWSTR faceName);
HGDIOBJ GetStockObject(int object);
// For a font: copies its LOGFONTW (at most `size` bytes); with a null
// buffer answers sizeof(LOGFONTW). 0 for anything else.
int GetObjectW(HGDIOBJ object, int size, LPVOID buffer);

// The width of the text and the height of the DC's font.
BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int count, LPSIZE size);
// Returns the height of the drawn text (0 on failure). With DT_CALCRECT
// nothing is drawn and rc's right and bottom become the text's extent (lines
// are not cut then). DT_END_ELLIPSIS cuts each line that is too wide to the
// longest start that fits with "..." after it; with DT_MODIFYSTRING the text
// (which needs room for four more characters) receives what was drawn.
int DrawTextW(HDC hdc, LPCWSTR text, int count, LPRECT rc, UINT format);
BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR text, int count);

COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF GetTextColor(HDC hdc);
COLORREF SetBkColor(HDC hdc, COLORREF color);
COLORREF GetBkColor(HDC hdc);
int SetBkMode(HDC hdc, int mode);
int GetBkMode(HDC hdc);

#define CreateFontIndirect CreateFontIndirectW
#define CreateFont CreateFontW
#define GetObject GetObjectW
#define GetTextExtentPoint32 GetTextExtentPoint32W
#define DrawText DrawTextW
#define TextOut TextOutW

namespace win32 {

// The pango description of a font (null for anything else). It belongs to
// the font and lives until the font is deleted.
const PangoFontDescription* FontDescriptionFromHFONT(HFONT font);

}  // namespace win32
