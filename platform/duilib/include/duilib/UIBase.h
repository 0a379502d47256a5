// Base pieces of the window kit: strings, rectangles, notifications, message
// filters and the window base that routes a window's messages to an object.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#ifndef IDOK
// Defined only when no earlier header supplied them. IDOK is the code Close uses by default.
#define IDOK 1
#define IDCANCEL 2
#endif

namespace DuiLib {

// Text-drawing flags (the kit draws text with pango, but takes the usual
// flag values so that skins and code can name them).
#ifndef DT_TOP
#define DT_TOP 0x00000000
// DT_TOP and DT_LEFT are zero, so they name the default placement rather than a bit. A flag set
// without DT_CENTER or DT_RIGHT is left-aligned, and (flags & DT_LEFT) is always false. The whole
// block is skipped when DT_TOP already exists.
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

#ifndef RGB
// Packs red into the low byte, green into the next and blue into the third. Each part is first cut
// to a byte, so RGB(255, 128, 0) gives 0x000080FF and a part of 256 becomes 0.
#define RGB(r, g, b)                                                          \
    (static_cast<COLORREF>((static_cast<BYTE>(r)) |                           \
                           ((static_cast<WORD>(static_cast<BYTE>(g))) << 8) | \
                           ((static_cast<DWORD>(static_cast<BYTE>(b))) << 16)))
#endif

// A wide string with the helpers the kit's callers use.
class CDuiString {
public:
    CDuiString() = default;
    // Not explicit, so a wide pointer or literal converts to CDuiString wherever one is expected.
    // A null pointer gives an empty string.
    CDuiString(LPCTSTR text) : m_s(text ? text : L"") {}
    // A negative length takes the text up to its terminator, so (L"abcdef", -1) gives "abcdef" and
    // (L"abcdef", 3) gives "abc". A non-negative length is used as given and must not exceed what
    // the text holds. Null text gives an empty string.
    CDuiString(LPCTSTR text, int length)
        : m_s(text ? std::wstring(text, length < 0 ? wcslen(text) : static_cast<size_t>(length))
                   : L"") {}
    CDuiString(const std::wstring& text) : m_s(text) {}
    CDuiString(TCHAR ch) : m_s(1, ch) {}

    LPCTSTR GetData() const { return m_s.c_str(); }
    // The pointer belongs to the inner std::wstring and stays valid only until this string changes
    // or is destroyed. Taken from a temporary, such as an operator+ result, it lasts only to the
    // end of that full expression.
    operator LPCTSTR() const { return m_s.c_str(); }
    const std::wstring& Str() const { return m_s; }
    int GetLength() const { return static_cast<int>(m_s.size()); }
    bool IsEmpty() const { return m_s.empty(); }
    void Empty() { m_s.clear(); }
    // No range check: index must lie in [0, GetLength()]. At GetLength() the const std::wstring
    // yields the terminating zero.
    TCHAR GetAt(int index) const { return m_s[static_cast<size_t>(index)]; }
    TCHAR operator[](int index) const { return GetAt(index); }
    void Append(LPCTSTR text) { m_s += text ? text : L""; }
    // The default of -1 copies the whole text. It goes through the two-argument constructor, so
    // null again yields an empty string.
    void Assign(LPCTSTR text, int length = -1) { *this = CDuiString(text, length); }

    CDuiString& operator=(LPCTSTR text) {
        m_s = text ? text : L"";
        return *this;
    }
    CDuiString& operator+=(LPCTSTR text) {
        Append(text);
        return *this;
    }
    CDuiString& operator+=(const CDuiString& text) {
        m_s += text.m_s;
        return *this;
    }
    CDuiString& operator+=(TCHAR ch) {
        m_s += ch;
        return *this;
    }
    CDuiString operator+(const CDuiString& text) const { return CDuiString(m_s + text.m_s); }
    CDuiString operator+(LPCTSTR text) const { return CDuiString(m_s + (text ? text : L"")); }

    // Null compares as the empty string: an empty CDuiString == nullptr is true.
    bool operator==(LPCTSTR text) const { return m_s == (text ? text : L""); }
    bool operator!=(LPCTSTR text) const { return !(*this == text); }
    bool operator==(const CDuiString& text) const { return m_s == text.m_s; }
    bool operator!=(const CDuiString& text) const { return m_s != text.m_s; }
    // Case-sensitive code-unit order, so L"B" sorts before L"a". This is enough to key ordered
    // containers by CDuiString.
    bool operator<(const CDuiString& text) const { return m_s < text.m_s; }

    int Compare(LPCTSTR text) const;
    int CompareNoCase(LPCTSTR text) const;
    void MakeUpper();
    void MakeLower();
    CDuiString Left(int length) const;
    CDuiString Mid(int pos, int length = -1) const;
    CDuiString Right(int length) const;
    int Find(TCHAR ch, int pos = 0) const;
    int Find(LPCTSTR text, int pos = 0) const;
    int ReverseFind(TCHAR ch) const;
    int Replace(LPCTSTR from, LPCTSTR to);
    int Format(LPCTSTR format, ...);

private:
    std::wstring m_s;
};

// Lets a plain wide pointer stand on the left: L"a" + s builds CDuiString(L"a") and then appends
// s.
inline CDuiString operator+(LPCTSTR left, const CDuiString& right) {
    return CDuiString(left) + right;
}

// Case-insensitive comparison of wide texts (null counts as empty).
int CompareNoCase(LPCTSTR a, LPCTSTR b);

// Derives from RECT, so it passes wherever a RECT or RECT pointer is taken. Right and bottom are
// exclusive edges.
class CDuiRect : public RECT {
public:
    CDuiRect() : RECT{0, 0, 0, 0} {}
    CDuiRect(const RECT& src) : RECT(src) {}
    CDuiRect(LONG l, LONG t, LONG r, LONG b) : RECT{l, t, r, b} {}
    int GetWidth() const { return right - left; }
    int GetHeight() const { return bottom - top; }
    // IsNull holds only when all four edges are zero; IsEmpty holds when either extent is zero or
    // negative. {5, 5, 5, 9} is empty but not null, and {0, 0, 0, 0} is both.
    bool IsNull() const { return left == 0 && right == 0 && top == 0 && bottom == 0; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    void Empty() { left = top = right = bottom = 0; }
    // Half-open: {0, 0, 10, 10} holds (0, 0) and (9, 9) but not (10, 5).
    bool Contains(POINT pt) const {
        return pt.x >= left && pt.x < right && pt.y >= top && pt.y < bottom;
    }
    void Offset(int dx, int dy) {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    // Moves each edge inward by its own amount: {0, 0, 100, 50} deflated by (2, 3, 4, 5) becomes
    // {2, 3, 96, 45}. Negative amounts grow the rectangle.
    void Deflate(int l, int t, int r, int b) {
        left += l;
        top += t;
        right -= r;
        bottom -= b;
    }
    // The overlap with another rectangle; false (and an empty rectangle) when none.
    bool Intersect(const RECT& other);
    void Join(const RECT& other);
};

bool IntersectRects(RECT* out, const RECT& a, const RECT& b);
bool RectContains(const RECT& rc, POINT pt);

class CDuiSize : public SIZE {
public:
    CDuiSize() : SIZE{0, 0} {}
    CDuiSize(const SIZE& src) : SIZE(src) {}
    CDuiSize(LONG cx_, LONG cy_) : SIZE{cx_, cy_} {}
};

class CDuiPoint : public POINT {
public:
    CDuiPoint() : POINT{0, 0} {}
    CDuiPoint(const POINT& src) : POINT(src) {}
    CDuiPoint(LONG x_, LONG y_) : POINT{x_, y_} {}
    // Reads the signed low and high words, so points left of or above the window come out
    // negative: lParam 0x0014FFF6 gives x = -10, y = 20. The constructor is not explicit, so
    // integers convert to CDuiPoint silently.
    CDuiPoint(LPARAM lParam) : POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)} {}
};

class CControlUI;

// One notification of a control to the window's notifiers.
struct TNotifyUI {
    CDuiString sType;
    CDuiString sVirtualWnd;
    CControlUI* pSender = nullptr;
    DWORD dwTimestamp = 0;
    POINT ptMouse{0, 0};
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

class INotifyUI {
public:
    virtual ~INotifyUI() = default;
    virtual void Notify(TNotifyUI& msg) = 0;
};

class IMessageFilterUI {
public:
    virtual ~IMessageFilterUI() = default;
    virtual LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) = 0;
};

// Routes notifications by hand; windows override NotifyPump when they want to.
class CNotifyPump {
public:
    virtual ~CNotifyPump() = default;
    // The default handles nothing and returns false.
    virtual bool NotifyPump(TNotifyUI&) { return false; }
};

// Notification types.
#define DUI_MSGTYPE_CLICK L"click"
#define DUI_MSGTYPE_LINK L"link"
#define DUI_MSGTYPE_SETFOCUS L"setfocus"
#define DUI_MSGTYPE_KILLFOCUS L"killfocus"
#define DUI_MSGTYPE_WINDOWINIT L"windowinit"
#define DUI_MSGTYPE_TIMER L"timer"
#define DUI_MSGTYPE_SELECTCHANGED L"selectchanged"
#define DUI_MSGTYPE_TABSELECT L"tabselect"
#define DUI_MSGTYPE_TEXTCHANGED L"textchanged"
#define DUI_MSGTYPE_RETURN L"return"

// Class styles the window base registers with.
#define UI_WNDSTYLE_FRAME (WS_VISIBLE | WS_OVERLAPPEDWINDOW)
#define UI_WNDSTYLE_DIALOG \
    (WS_VISIBLE | WS_POPUPWINDOW | WS_CAPTION | WS_DLGFRAME | WS_CLIPSIBLINGS | WS_CLIPCHILDREN)
#define UI_CLASSSTYLE_FRAME (CS_VREDRAW | CS_HREDRAW)
// Adds CS_DBLCLKS to the frame class style, so dialog windows receive double-click messages. It
// also adds CS_SAVEBITS.
#define UI_CLASSSTYLE_DIALOG (CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_SAVEBITS)

// A window whose messages go to HandleMessage of this object. The class is
// registered on first use under GetWindowClassName.
class CWindowWnd {
public:
    CWindowWnd();
    virtual ~CWindowWnd();

    HWND GetHWND() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    bool RegisterWindowClass();

    HWND Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, const RECT rc,
                HMENU hMenu = nullptr);
    HWND Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle,
                int x = CW_USEDEFAULT, int y = CW_USEDEFAULT, int cx = CW_USEDEFAULT,
                int cy = CW_USEDEFAULT, HMENU hMenu = nullptr);
    HWND CreateDuiWindow(HWND hwndParent, LPCTSTR pstrWindowName, DWORD dwStyle = 0,
                         DWORD dwExStyle = 0);
    // Takes over an existing window's messages; Unsubclass gives them back.
    HWND Subclass(HWND hWnd);
    void Unsubclass();
    void ShowWindow(bool bShow = true, bool bTakeFocus = true);
    // Runs a nested message loop with the owner disabled until this window
    // is gone; returns the code given to Close.
    UINT ShowModal();
    void Close(UINT nRet = IDOK);
    void CenterWindow();
    void SetIcon(UINT nRes);

    LRESULT SendMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);
    LRESULT PostMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);
    void ResizeClient(int cx = -1, int cy = -1);

protected:
    // Pure, so CWindowWnd cannot be instantiated itself; each window type must supply a class
    // name.
    virtual LPCTSTR GetWindowClassName() const = 0;
    virtual UINT GetClassStyle() const;

    virtual LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);
    virtual void OnFinalMessage(HWND hWnd);

    // Static because the system calls window procedures as plain functions with no this pointer.
    static LRESULT CALLBACK __WndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK __ControlProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

protected:
    HWND m_hWnd = nullptr;
    // The window procedure that was in place before Subclass; Unsubclass gives it back.
    WNDPROC m_OldWndProc;
    bool m_bSubclassed = false;
};

}  // namespace DuiLib
