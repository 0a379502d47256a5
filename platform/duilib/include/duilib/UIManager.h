// The paint manager: one per window. It owns the window's control tree, lays
// it out, paints it on WM_PAINT, turns window messages into control events and
// hands notifications to the window's notifiers. Process-wide it keeps the
// instance, the resource path and the skin zip.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "duilib/UIBase.h"

typedef struct _cairo_surface cairo_surface_t;
typedef struct _PangoFontDescription PangoFontDescription;

namespace DuiLib {

class CControlUI;
class CGdiPlusBitmap;

enum EVENTTYPE_UI {
    UIEVENT__FIRST = 1,
    UIEVENT__KEYBEGIN,
    UIEVENT_KEYDOWN,
    UIEVENT_KEYUP,
    UIEVENT_CHAR,
    UIEVENT_SYSKEY,
    UIEVENT__KEYEND,
    UIEVENT__MOUSEBEGIN,
    UIEVENT_MOUSEMOVE,
    UIEVENT_MOUSELEAVE,
    UIEVENT_MOUSEENTER,
    UIEVENT_MOUSEHOVER,
    UIEVENT_BUTTONDOWN,
    UIEVENT_BUTTONUP,
    UIEVENT_RBUTTONDOWN,
    UIEVENT_DBLCLICK,
    UIEVENT_CONTEXTMENU,
    UIEVENT_SCROLLWHEEL,
    UIEVENT__MOUSEEND,
    UIEVENT_KILLFOCUS,
    UIEVENT_SETFOCUS,
    UIEVENT_WINDOWSIZE,
    UIEVENT_SETCURSOR,
    UIEVENT_TIMER,
    UIEVENT_NOTIFY,
    UIEVENT_COMMAND,
    UIEVENT__LAST,
};

// FindControl flags.
#define UIFIND_ALL 0x00000000
#define UIFIND_VISIBLE 0x00000001
#define UIFIND_ENABLED 0x00000002
#define UIFIND_HITTEST 0x00000004
#define UIFIND_TOP_FIRST 0x00000008
#define UIFIND_ME_FIRST 0x80000000

// Control states.
#define UISTATE_FOCUSED 0x00000001
#define UISTATE_SELECTED 0x00000002
#define UISTATE_DISABLED 0x00000004
#define UISTATE_HOT 0x00000008
#define UISTATE_PUSHED 0x00000010
#define UISTATE_READONLY 0x00000020
#define UISTATE_CAPTURED 0x00000040

// A font of the font table: a GDI font (the HFONT the table gives out, usable
// with any GDI call) and a copy of its pango description that the kit lays
// text out with, so the kit draws what GetTextExtentPoint32W measures.
struct TFontInfo {
    CDuiString sFontName;
    int iSize = 12;
    bool bBold = false;
    bool bUnderline = false;
    bool bItalic = false;
    HFONT hFont = nullptr;
    PangoFontDescription* desc = nullptr;
    int iHeight = 0;  // line height in pixels
};

// A decoded image (cairo ARGB32, premultiplied).
struct TImageInfo {
    cairo_surface_t* surface = nullptr;
    int nX = 0;
    int nY = 0;
    bool bAlpha = false;
    DWORD dwMask = 0;
    CDuiString sResType;
};

struct TEventUI {
    int Type = 0;
    CControlUI* pSender = nullptr;
    DWORD dwTimestamp = 0;
    POINT ptMouse{0, 0};
    TCHAR chKey = 0;
    WORD wKeyState = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

typedef CControlUI*(CALLBACK* FINDCONTROLPROC)(CControlUI*, LPVOID);

class CPaintManagerUI {
public:
    CPaintManagerUI();
    ~CPaintManagerUI();
    CPaintManagerUI(const CPaintManagerUI&) = delete;
    CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

    void Init(HWND hWnd, LPCTSTR pstrName = nullptr);
    LPCTSTR GetName() const { return m_sName; }
    bool IsUpdateNeeded() const { return m_bUpdateNeeded; }
    void NeedUpdate();
    void Invalidate();
    void Invalidate(const RECT& rcItem);

    // A DC of the window for measuring text; valid while the manager lives.
    HDC GetPaintDC() const { return m_hDcPaint; }
    HWND GetPaintWindow() const { return m_hWndPaint; }
    // Makes the window translucent over the window `hWndBehind` (null: opaque
    // again): painting starts from clear pixels instead of white, so the
    // skin's translucent colours let `hWndBehind` show through, blended by
    // the screen where it composites and over a copy of `hWndBehind`'s
    // pixels where it does not.
    bool SetTranslucentOver(HWND hWndBehind);
    bool IsTranslucent() const { return m_bTranslucent; }
    POINT GetMousePos() const { return m_ptLastMousePos; }
    SIZE GetClientSize() const;
    SIZE GetInitSize() const { return m_szInitWindowSize; }
    void SetInitSize(int cx, int cy);
    RECT& GetSizeBox() { return m_rcSizeBox; }
    void SetSizeBox(const RECT& rc) { m_rcSizeBox = rc; }
    RECT& GetCaptionRect() { return m_rcCaption; }
    void SetCaptionRect(const RECT& rc) { m_rcCaption = rc; }
    SIZE GetRoundCorner() const { return m_szRoundCorner; }
    void SetRoundCorner(int cx, int cy) { m_szRoundCorner = {cx, cy}; }
    SIZE GetMinInfo() const { return m_szMinWindow; }
    void SetMinInfo(int cx, int cy) { m_szMinWindow = {cx, cy}; }
    SIZE GetMaxInfo() const { return m_szMaxWindow; }
    void SetMaxInfo(int cx, int cy) { m_szMaxWindow = {cx, cy}; }

    // Process-wide settings.
    static HINSTANCE GetInstance();
    static CDuiString GetInstancePath();
    static CDuiString GetCurrentPath();
    static HINSTANCE GetResourceDll();
    static const CDuiString& GetResourcePath();
    static const CDuiString& GetResourceZip();
    static bool IsCachedResourceZip();
    static void SetInstance(HINSTANCE hInst);
    // Also makes the folder the process's current folder.
    static void SetCurrentPath(LPCTSTR pStrPath);
    static void SetResourceDll(HINSTANCE hInst);
    static void SetResourcePath(LPCTSTR pStrPath);
    // The skin zip from a buffer (copied) or from a file below the resource path.
    static void SetResourceZip(LPCVOID pVoid, unsigned int len);
    static void SetResourceZip(LPCTSTR pstrZip, bool bCachedResourceZip = false);
    // An entry of the skin zip; names ignore case and "\" matches "/".
    static bool LoadZipFile(LPCTSTR pstrName, std::vector<BYTE>& data);
    // A skin file: from the zip when one is set, else from the resource
    // path, else the name as a path.
    static bool ReadResourceFile(LPCTSTR pstrName, std::vector<BYTE>& data);
    // A bitmap from the skin zip, else from the file of that name, else from
    // the resource path; decoded once per name (case and "\" or "/" ignored)
    // and shared process-wide. Null when it cannot be read; nothing is kept
    // then.
    static CGdiPlusBitmap* LoadGdiPlusBitmap(LPCTSTR pstrName);
    // The same picture for an animation strip of frames `frameWidth` wide,
    // kept as distinct tiles (CGdiPlusBitmap's tiled form) so frames that
    // repeat one another share their pixels; the whole bitmap when that
    // name is already held whole. Only its DrawPart is used.
    static CGdiPlusBitmap* LoadGdiPlusStrip(LPCTSTR pstrName, int frameWidth);

    // Colours of text.
    DWORD GetDefaultDisabledColor() const { return m_dwDefaultDisabledColor; }
    void SetDefaultDisabledColor(DWORD c) { m_dwDefaultDisabledColor = c; }
    DWORD GetDefaultFontColor() const { return m_dwDefaultFontColor; }
    void SetDefaultFontColor(DWORD c) { m_dwDefaultFontColor = c; }
    DWORD GetDefaultLinkFontColor() const { return m_dwDefaultLinkFontColor; }
    void SetDefaultLinkFontColor(DWORD c) { m_dwDefaultLinkFontColor = c; }
    DWORD GetDefaultLinkHoverFontColor() const { return m_dwDefaultLinkHoverFontColor; }
    void SetDefaultLinkHoverFontColor(DWORD c) { m_dwDefaultLinkHoverFontColor = c; }
    DWORD GetDefaultSelectedBkColor() const { return m_dwDefaultSelectedBkColor; }
    void SetDefaultSelectedBkColor(DWORD c) { m_dwDefaultSelectedBkColor = c; }

    // The font table: ids from the skin's Font elements; the default font
    // serves id -1 and unknown ids.
    TFontInfo* GetDefaultFontInfo();
    void SetDefaultFont(LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline, bool bItalic);
    DWORD GetCustomFontCount() const { return static_cast<DWORD>(m_fonts.size()); }
    HFONT AddFont(int id, LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline,
                  bool bItalic);
    HFONT GetFont(int id);
    int GetFontIndex(HFONT hFont) const;
    TFontInfo* GetFontInfo(int id);
    TFontInfo* GetFontInfo(HFONT hFont);
    void RemoveAllFonts();

    // Images, decoded once per name (with the mask colour) and kept.
    const TImageInfo* GetImage(LPCTSTR bitmap);
    const TImageInfo* GetImageEx(LPCTSTR bitmap, LPCTSTR type = nullptr, DWORD mask = 0);
    bool RemoveImage(LPCTSTR bitmap);
    void RemoveAllImages();

    void AddDefaultAttributeList(LPCTSTR pStrControlName, LPCTSTR pStrControlAttrList);
    LPCTSTR GetDefaultAttributeList(LPCTSTR pStrControlName) const;
    bool RemoveDefaultAttributeList(LPCTSTR pStrControlName);
    void RemoveAllDefaultAttributeList();

    // Attributes of the Window element that the kit itself does not use.
    void AddWindowCustomAttribute(LPCTSTR pstrName, LPCTSTR pstrAttr);
    LPCTSTR GetWindowCustomAttribute(LPCTSTR pstrName) const;
    bool RemoveWindowCustomAttribute(LPCTSTR pstrName);
    void RemoveAllWindowCustomAttribute();

    // Value maps: MapValue(control) writes the control's value, through the
    // map's printf format, as the text of the target control.
    void AddValueMap(LPCTSTR pstrSource, LPCTSTR pstrTarget, LPCTSTR pstrFormat);
    void MapValue(CControlUI* pControl);

    bool AttachDialog(CControlUI* pControl);
    bool InitControls(CControlUI* pControl, CControlUI* pParent = nullptr);
    void ReapObjects(CControlUI* pControl);

    bool AddOptionGroup(LPCTSTR pStrGroupName, CControlUI* pControl);
    std::vector<CControlUI*>* GetOptionGroup(LPCTSTR pStrGroupName);
    void RemoveOptionGroup(LPCTSTR pStrGroupName, CControlUI* pControl);
    void RemoveAllOptionGroups();

    CControlUI* GetFocus() const { return m_pFocus; }
    void SetFocus(CControlUI* pControl);

    // Control timers: WM_TIMER of the window arrives as UIEVENT_TIMER with
    // the control's own id in wParam.
    bool SetTimer(CControlUI* pControl, UINT nTimerID, UINT uElapse);
    bool KillTimer(CControlUI* pControl, UINT nTimerID);
    void KillTimer(CControlUI* pControl);
    void RemoveAllTimers();

    void SetCapture();
    void ReleaseCapture();
    bool IsCaptured() const { return m_bMouseCapture; }

    bool AddNotifier(INotifyUI* pControl);
    bool RemoveNotifier(INotifyUI* pControl);
    void SendNotify(TNotifyUI& Msg, bool bAsync = false);
    void SendNotify(CControlUI* pControl, LPCTSTR pstrMessage, WPARAM wParam = 0, LPARAM lParam = 0,
                    bool bAsync = false);

    bool AddPreMessageFilter(IMessageFilterUI* pFilter);
    bool RemovePreMessageFilter(IMessageFilterUI* pFilter);
    bool AddMessageFilter(IMessageFilterUI* pFilter);
    bool RemoveMessageFilter(IMessageFilterUI* pFilter);

    // Controls that want UIEVENT_MOUSELEAVE when the mouse leaves the window.
    bool AddMouseLeaveNeeded(CControlUI* pControl);
    bool RemoveMouseLeaveNeeded(CControlUI* pControl);

    CControlUI* GetRoot() const { return m_pRoot; }
    CControlUI* FindControl(POINT pt) const;
    // Where names repeat, the last control in document order.
    CControlUI* FindControl(LPCTSTR pstrName) const;
    CControlUI* FindSubControlByPoint(CControlUI* pParent, POINT pt) const;
    CControlUI* FindSubControlByName(CControlUI* pParent, LPCTSTR pstrName) const;
    CControlUI* FindSubControlByClass(CControlUI* pParent, LPCTSTR pstrClass, int iIndex = 0);

    bool MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);
    bool PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);

    // Lays the tree out now when a change asked for it.
    void LayoutIfNeeded();

    static void MessageLoop();
    static bool TranslateMessage(const LPMSG pMsg);
    static void Term();

private:
    static CControlUI* CALLBACK __FindControlFromNameHash(CControlUI* pThis, LPVOID pData);
    static CControlUI* CALLBACK __FindControlFromPoint(CControlUI* pThis, LPVOID pData);
    static CControlUI* CALLBACK __FindControlsFromClass(CControlUI* pThis, LPVOID pData);
    void Paint();
    void HandleAsyncNotify();
    void SetHot(CControlUI* pControl, POINT pt);

    struct TimerInfo {
        CControlUI* pSender;
        UINT nLocalID;
        UINT_PTR uWinTimer;
        bool bKilled;
    };
    struct ValueMap {
        CDuiString sTarget;
        CDuiString sFormat;
    };

    CDuiString m_sName;
    HWND m_hWndPaint = nullptr;
    HDC m_hDcPaint = nullptr;
    CControlUI* m_pRoot = nullptr;
    CControlUI* m_pFocus = nullptr;
    CControlUI* m_pEventHover = nullptr;
    CControlUI* m_pEventClick = nullptr;
    CControlUI* m_pEventKey = nullptr;
    POINT m_ptLastMousePos{-1, -1};
    SIZE m_szMinWindow{0, 0};
    SIZE m_szMaxWindow{0, 0};
    SIZE m_szInitWindowSize{0, 0};
    RECT m_rcSizeBox{0, 0, 0, 0};
    SIZE m_szRoundCorner{0, 0};
    RECT m_rcCaption{0, 0, 0, 0};
    UINT m_uTimerID = 0x1000;
    bool m_bFirstLayout = true;
    bool m_bTranslucent = false;
    bool m_bUpdateNeeded = false;
    bool m_bFocusNeeded = false;
    bool m_bMouseTracking = false;
    bool m_bMouseCapture = false;

    std::vector<INotifyUI*> m_aNotifiers;
    std::vector<TimerInfo> m_aTimers;
    std::vector<IMessageFilterUI*> m_aPreMessageFilters;
    std::vector<IMessageFilterUI*> m_aMessageFilters;
    std::vector<TNotifyUI> m_aAsyncNotify;
    std::vector<CControlUI*> m_aNeedMouseLeave;
    std::vector<CControlUI*> m_aDelayedCleanup;
    std::map<std::wstring, CControlUI*> m_mNameHash;
    std::map<std::wstring, std::vector<CControlUI*>> m_mOptionGroup;
    std::map<std::wstring, std::wstring> m_DefaultAttrHash;
    std::map<std::wstring, std::wstring> m_mWindowCustomAttrHash;
    std::map<std::wstring, ValueMap> m_mValueMaps;
    std::map<std::wstring, std::unique_ptr<TImageInfo>> m_mImageHash;

    std::map<int, std::unique_ptr<TFontInfo>> m_fonts;
    std::unique_ptr<TFontInfo> m_defaultFont;

    DWORD m_dwDefaultDisabledColor = 0xFFA7A6AA;
    DWORD m_dwDefaultFontColor = 0xFF000000;
    DWORD m_dwDefaultLinkFontColor = 0xFF0000FF;
    DWORD m_dwDefaultLinkHoverFontColor = 0xFFD3215F;
    DWORD m_dwDefaultSelectedBkColor = 0xFFBAE4FF;
};

}  // namespace DuiLib
