// The paint manager: layout, painting, events, focus, timers and
// notifications of one window.
#include "duilib/UIManager.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cstdio>

#include "duilib/UIControl.h"
#include "duilib/UIProgress.h"
#include "duilib/UIRender.h"

namespace DuiLib {

namespace {

// Never destroyed: windows that are process-wide statics (the main window
// among them) end after this file's statics, and their managers still take
// themselves out of the list then.
std::vector<CPaintManagerUI*>& Instances() {
    static auto* instances = new std::vector<CPaintManagerUI*>;
    return *instances;
}

UINT AsyncNotifyMessage() {
    // Registered once, on first use; every window that registers this name gets the same message
    // id, so each manager recognises its own posted notices.
    static const UINT message = RegisterWindowMessageW(L"DuiLibAsyncNotify");
    return message;
}

// A GDI font for the description (the size is the character height in
// pixels) and a copy of its pango description; the line height is that of a
// layout holding Latin and CJK text.
std::unique_ptr<TFontInfo> MakeFont(LPCTSTR name, int size, bool bold, bool underline,
                                    bool italic) {
    auto font = std::make_unique<TFontInfo>();
    font->sFontName = name ? name : L"";
    // A size of zero or less becomes 12.
    font->iSize = size > 0 ? size : 12;
    font->bBold = bold;
    font->bUnderline = underline;
    font->bItalic = italic;
    LOGFONTW lf{};
    lf.lfHeight = -font->iSize;
    lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = italic ? TRUE : FALSE;
    lf.lfUnderline = underline ? TRUE : FALSE;
    lf.lfCharSet = DEFAULT_CHARSET;
    // At most LF_FACESIZE - 1 characters are copied into the zeroed struct, so the face name stays
    // terminated.
    wcsncpy(lf.lfFaceName, font->sFontName.GetData(), LF_FACESIZE - 1);
    font->hFont = CreateFontIndirectW(&lf);
    // The copy belongs to this font info and is freed in FreeFont.
    font->desc = pango_font_description_copy(win32::FontDescriptionFromHFONT(font->hFont));
    // A 1 by 1 scratch surface exists only to get a layout to measure; all three objects are
    // released before returning.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    pango_layout_set_font_description(layout, font->desc);
    pango_layout_set_text(layout, "Ag\xE5\x9B\xBD", -1);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    // This is the line height labels use, adding 4 to it when their height is zero.
    font->iHeight = logical.height;
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return font;
}

// Releases the handles but not the struct, which its unique_ptr owner deletes; nulling makes a
// second call do nothing.
void FreeFont(TFontInfo* font) {
    if (!font) return;
    if (font->desc) pango_font_description_free(font->desc);
    if (font->hFont) DeleteObject(font->hFont);
    font->desc = nullptr;
    font->hFont = nullptr;
}

// Appends an item to a registration list; false for null or a repeat.
template <class T>
bool AddOnce(std::vector<T*>& list, T* item) {
    // The search keeps each pointer in the list at most once.
    if (!item || std::find(list.begin(), list.end(), item) != list.end()) return false;
    list.push_back(item);
    return true;
}

// Takes an item out of a registration list; false when it was not there.
template <class T>
bool RemoveOne(std::vector<T*>& list, T* item) {
    auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

}  // namespace

CPaintManagerUI::CPaintManagerUI() {
    m_defaultFont = MakeFont(L"微软雅黑", 12, false, false, false);
}

CPaintManagerUI::~CPaintManagerUI() {
    // Timers go first, while the window may still exist; the root pointer is cleared before the
    // tree is deleted so nothing reached during deletion finds it; images and fonts go after the
    // controls.
    RemoveAllTimers();
    for (CControlUI* control : m_aDelayedCleanup) delete control;
    m_aDelayedCleanup.clear();
    CControlUI* root = m_pRoot;
    m_pRoot = nullptr;
    delete root;
    RemoveAllImages();
    RemoveAllFonts();
    FreeFont(m_defaultFont.get());
    if (m_hDcPaint) ReleaseDC(m_hWndPaint, m_hDcPaint);
    auto& all = Instances();
    // Once out of the list, TranslateMessage no longer routes messages here.
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void CPaintManagerUI::Init(HWND hWnd, LPCTSTR pstrName) {
    // The name is updated even when the window is the same.
    m_sName = pstrName ? pstrName : L"";
    // For the same window the DC is kept and the manager is not registered twice.
    if (m_hWndPaint == hWnd) return;
    if (m_hDcPaint) ReleaseDC(m_hWndPaint, m_hDcPaint);
    m_hWndPaint = hWnd;
    // The window DC is held until the next Init with another window or the destructor.
    m_hDcPaint = GetDC(hWnd);
    auto& all = Instances();
    if (std::find(all.begin(), all.end(), this) == all.end()) all.push_back(this);
}

void CPaintManagerUI::NeedUpdate() {
    // The flag makes the next LayoutIfNeeded lay out the whole tree; the repaint triggers it.
    m_bUpdateNeeded = true;
    Invalidate();
}

void CPaintManagerUI::Invalidate() {
    // FALSE skips background erasing; Paint fills the background itself.
    if (m_hWndPaint) InvalidateRect(m_hWndPaint, nullptr, FALSE);
}

void CPaintManagerUI::Invalidate(const RECT& rcItem) {
    if (m_hWndPaint) InvalidateRect(m_hWndPaint, &rcItem, FALSE);
}

SIZE CPaintManagerUI::GetClientSize() const {
    RECT rc{0, 0, 0, 0};
    GetClientRect(m_hWndPaint, &rc);
    return SIZE{rc.right - rc.left, rc.bottom - rc.top};
}

void CPaintManagerUI::SetInitSize(int cx, int cy) {
    m_szInitWindowSize = SIZE{cx, cy};
    // The window is resized only before a root is attached; afterwards the size is just stored.
    if (!m_pRoot && m_hWndPaint)
        SetWindowPos(m_hWndPaint, nullptr, 0, 0, cx, cy,
                     SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
}

TFontInfo* CPaintManagerUI::GetDefaultFontInfo() { return m_defaultFont.get(); }

void CPaintManagerUI::SetDefaultFont(LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline,
                                     bool bItalic) {
    FreeFont(m_defaultFont.get());
    m_defaultFont = MakeFont(pStrFontName, nSize, bBold, bUnderline, bItalic);
}

HFONT CPaintManagerUI::AddFont(int id, LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline,
                               bool bItalic) {
    auto it = m_fonts.find(id);
    // Re-adding an id frees the old font's handles before the slot is replaced.
    if (it != m_fonts.end()) FreeFont(it->second.get());
    auto& slot = m_fonts[id];
    slot = MakeFont(pStrFontName, nSize, bBold, bUnderline, bItalic);
    return slot->hFont;
}

// An unknown id gives the default font's handle.
HFONT CPaintManagerUI::GetFont(int id) { return GetFontInfo(id)->hFont; }

int CPaintManagerUI::GetFontIndex(HFONT hFont) const {
    // Returns -1 for the default font too, since it is not in m_fonts.
    for (const auto& [id, font] : m_fonts)
        if (font->hFont == hFont) return id;
    return -1;
}

TFontInfo* CPaintManagerUI::GetFontInfo(int id) {
    auto it = m_fonts.find(id);
    return it == m_fonts.end() ? m_defaultFont.get() : it->second.get();
}

TFontInfo* CPaintManagerUI::GetFontInfo(HFONT hFont) {
    for (const auto& [id, font] : m_fonts)
        if (font->hFont == hFont) return font.get();
    return m_defaultFont.get();
}

void CPaintManagerUI::RemoveAllFonts() {
    for (auto& [id, font] : m_fonts) FreeFont(font.get());
    m_fonts.clear();
}

const TImageInfo* CPaintManagerUI::GetImage(LPCTSTR bitmap) {
    return GetImageEx(bitmap, nullptr, 0);
}

const TImageInfo* CPaintManagerUI::GetImageEx(LPCTSTR bitmap, LPCTSTR type, DWORD mask) {
    if (!bitmap || !*bitmap) return nullptr;
    wchar_t suffix[32];
    // The key joins path, type and mask in hex: "a.png" with no type and mask 0 gives
    // "a.png||00000000".
    std::swprintf(suffix, 32, L"|%08x", mask);
    const std::wstring key = std::wstring(bitmap) + L"|" + (type ? type : L"") + suffix;
    auto it = m_mImageHash.find(key);
    if (it != m_mImageHash.end()) return it->second.get();
    // Missing images are remembered too, so that painting does not look
    // them up again and again.
    auto& slot = m_mImageHash[key];
    // A failed load stores null, so later calls return null without loading again.
    slot.reset(CRenderEngine::LoadImage(bitmap, type, mask));
    return slot.get();
}

bool CPaintManagerUI::RemoveImage(LPCTSTR bitmap) {
    bool removed = false;
    // The "name|" prefix removes every type and mask variant of one path; "a.png" does not remove
    // "a.png2" entries, since '|' must follow the name.
    const std::wstring prefix = std::wstring(bitmap ? bitmap : L"") + L"|";
    for (auto it = m_mImageHash.begin(); it != m_mImageHash.end();) {
        if (it->first.compare(0, prefix.size(), prefix) == 0) {
            CRenderEngine::FreeImage(it->second.release());
            it = m_mImageHash.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    return removed;
}

void CPaintManagerUI::RemoveAllImages() {
    // Images are released from their unique_ptrs and freed by the render engine rather than by
    // delete.
    for (auto& [key, image] : m_mImageHash) CRenderEngine::FreeImage(image.release());
    m_mImageHash.clear();
}

void CPaintManagerUI::AddDefaultAttributeList(LPCTSTR pStrControlName,
                                              LPCTSTR pStrControlAttrList) {
    // A null list is stored as empty text; a later call for the same control name replaces the
    // earlier one.
    if (pStrControlName)
        m_DefaultAttrHash[pStrControlName] = pStrControlAttrList ? pStrControlAttrList : L"";
}

LPCTSTR CPaintManagerUI::GetDefaultAttributeList(LPCTSTR pStrControlName) const {
    if (!pStrControlName) return nullptr;
    auto it = m_DefaultAttrHash.find(pStrControlName);
    // The pointer is into the stored string and holds until that entry is replaced or removed.
    return it == m_DefaultAttrHash.end() ? nullptr : it->second.c_str();
}

bool CPaintManagerUI::RemoveDefaultAttributeList(LPCTSTR pStrControlName) {
    return pStrControlName && m_DefaultAttrHash.erase(pStrControlName) > 0;
}

void CPaintManagerUI::RemoveAllDefaultAttributeList() { m_DefaultAttrHash.clear(); }

void CPaintManagerUI::AddWindowCustomAttribute(LPCTSTR pstrName, LPCTSTR pstrAttr) {
    if (pstrName && *pstrName) m_mWindowCustomAttrHash[pstrName] = pstrAttr ? pstrAttr : L"";
}

LPCTSTR CPaintManagerUI::GetWindowCustomAttribute(LPCTSTR pstrName) const {
    if (!pstrName) return nullptr;
    auto it = m_mWindowCustomAttrHash.find(pstrName);
    return it == m_mWindowCustomAttrHash.end() ? nullptr : it->second.c_str();
}

bool CPaintManagerUI::RemoveWindowCustomAttribute(LPCTSTR pstrName) {
    return pstrName && m_mWindowCustomAttrHash.erase(pstrName) > 0;
}

void CPaintManagerUI::RemoveAllWindowCustomAttribute() { m_mWindowCustomAttrHash.clear(); }

void CPaintManagerUI::AddValueMap(LPCTSTR pstrSource, LPCTSTR pstrTarget, LPCTSTR pstrFormat) {
    if (!pstrSource || !*pstrSource) return;
    // One map per source control name; a later call replaces it.
    m_mValueMaps[pstrSource] = ValueMap{pstrTarget, pstrFormat};
}

void CPaintManagerUI::MapValue(CControlUI* pControl) {
    if (!pControl) return;
    // A control is mapped by its name: its value is formatted with the stored format into the
    // target's text.
    auto it = m_mValueMaps.find(pControl->GetName().Str());
    if (it == m_mValueMaps.end()) return;
    CControlUI* target = FindControl(it->second.sTarget);
    if (!target) return;
    int value = 0;
    // A progress control gives its value; any other control's text is read as a base-10 integer,
    // "42abc" as 42 and "abc" as 0.
    if (auto* progress = static_cast<CProgressUI*>(pControl->GetInterface(L"Progress")))
        value = progress->GetValue();
    else
        value = static_cast<int>(std::wcstol(pControl->GetText(), nullptr, 10));
    CDuiString text;
    text.Format(it->second.sFormat, value);
    target->SetText(text);
}

bool CPaintManagerUI::AttachDialog(CControlUI* pControl) {
    // Focus is dropped first so the old tree's focused control gets its kill-focus while it is
    // still the root's.
    SetFocus(nullptr);
    m_pEventKey = m_pEventHover = m_pEventClick = nullptr;
    if (m_pRoot) {
        // The old root is not deleted here but queued for the destructor; its names are dropped so
        // FindControl cannot return its controls.
        m_aDelayedCleanup.push_back(m_pRoot);
        m_mNameHash.clear();
    }
    m_pRoot = pControl;
    // These flags force a full layout, a WINDOWINIT notice after it and a focus pass.
    m_bUpdateNeeded = true;
    m_bFirstLayout = true;
    m_bFocusNeeded = true;
    Invalidate();
    return InitControls(pControl);
}

bool CPaintManagerUI::InitControls(CControlUI* pControl, CControlUI* pParent) {
    if (!pControl) return false;
    // The whole tree gets this manager, then a walk over every control fills the name table.
    pControl->SetManager(this, pParent ? pParent : pControl->GetParent(), true);
    pControl->FindControl(__FindControlFromNameHash, this, UIFIND_ALL);
    return true;
}

// Clears every reference the manager holds to a control: event targets, focus, timers, its name
// entry (only if it points to this control), the mouse-leave list, option groups and queued
// notices.
void CPaintManagerUI::ReapObjects(CControlUI* pControl) {
    if (!pControl) return;
    if (pControl == m_pEventKey) m_pEventKey = nullptr;
    if (pControl == m_pEventHover) m_pEventHover = nullptr;
    if (pControl == m_pEventClick) m_pEventClick = nullptr;
    if (pControl == m_pFocus) m_pFocus = nullptr;
    KillTimer(pControl);
    const std::wstring name = pControl->GetName().Str();
    if (!name.empty()) {
        auto it = m_mNameHash.find(name);
        // Another control may have taken the same name later, so only an entry pointing to this
        // control is erased.
        if (it != m_mNameHash.end() && it->second == pControl) m_mNameHash.erase(it);
    }
    RemoveMouseLeaveNeeded(pControl);
    for (auto& [group, members] : m_mOptionGroup)
        members.erase(std::remove(members.begin(), members.end(), pControl), members.end());
    // Nulling the sender makes HandleAsyncNotify skip the notice instead of sending a dangling
    // pointer.
    for (auto& note : m_aAsyncNotify)
        if (note.pSender == pControl) note.pSender = nullptr;
}

bool CPaintManagerUI::AddOptionGroup(LPCTSTR pStrGroupName, CControlUI* pControl) {
    if (!pStrGroupName || !pControl) return false;
    // A missing group is created; adding a member twice still returns true but keeps one entry.
    auto& members = m_mOptionGroup[pStrGroupName];
    if (std::find(members.begin(), members.end(), pControl) == members.end())
        members.push_back(pControl);
    return true;
}

std::vector<CControlUI*>* CPaintManagerUI::GetOptionGroup(LPCTSTR pStrGroupName) {
    if (!pStrGroupName) return nullptr;
    auto it = m_mOptionGroup.find(pStrGroupName);
    return it == m_mOptionGroup.end() ? nullptr : &it->second;
}

void CPaintManagerUI::RemoveOptionGroup(LPCTSTR pStrGroupName, CControlUI* pControl) {
    if (!pStrGroupName) return;
    auto it = m_mOptionGroup.find(pStrGroupName);
    if (it == m_mOptionGroup.end()) return;
    auto& members = it->second;
    members.erase(std::remove(members.begin(), members.end(), pControl), members.end());
    // A group left empty is removed, so GetOptionGroup then returns null.
    if (members.empty()) m_mOptionGroup.erase(it);
}

void CPaintManagerUI::RemoveAllOptionGroups() { m_mOptionGroup.clear(); }

void CPaintManagerUI::SetFocus(CControlUI* pControl) {
    // When a new control is focused and the window lacks keyboard focus, the window takes it so
    // key messages arrive.
    if (m_hWndPaint && pControl && ::GetFocus() != m_hWndPaint && pControl != m_pFocus)
        ::SetFocus(m_hWndPaint);
    if (pControl == m_pFocus) return;
    if (m_pFocus) {
        TEventUI event;
        event.Type = UIEVENT_KILLFOCUS;
        // The kill-focus event names the new control, possibly null, as sender.
        event.pSender = pControl;
        event.dwTimestamp = GetTickCount();
        CControlUI* old = m_pFocus;
        old->Event(event);
        SendNotify(old, DUI_MSGTYPE_KILLFOCUS);
        // Focus is cleared before the new control is checked, so a refused control leaves nothing
        // focused.
        m_pFocus = nullptr;
    }
    // Only a visible, enabled control of this manager can take focus.
    if (pControl && pControl->GetManager() == this && pControl->IsVisible() &&
        pControl->IsEnabled()) {
        m_pFocus = pControl;
        TEventUI event;
        event.Type = UIEVENT_SETFOCUS;
        event.pSender = pControl;
        event.dwTimestamp = GetTickCount();
        m_pFocus->Event(event);
        SendNotify(m_pFocus, DUI_MSGTYPE_SETFOCUS);
    }
}

bool CPaintManagerUI::SetTimer(CControlUI* pControl, UINT nTimerID, UINT uElapse) {
    if (!pControl || !m_hWndPaint) return false;
    for (auto& timer : m_aTimers) {
        // An existing control and local id pair reuses its window timer, so ::SetTimer just
        // changes the interval.
        if (timer.pSender == pControl && timer.nLocalID == nTimerID) {
            timer.bKilled = false;
            return ::SetTimer(m_hWndPaint, timer.uWinTimer, uElapse, nullptr) != 0;
        }
    }
    // Each new pair gets a fresh window timer id from a per-manager counter, so two controls both
    // using local id 1 still get distinct window timers.
    const UINT_PTR winTimer = ++m_uTimerID;
    // When the window timer cannot be created, nothing is recorded.
    if (::SetTimer(m_hWndPaint, winTimer, uElapse, nullptr) == 0) return false;
    m_aTimers.push_back(TimerInfo{pControl, nTimerID, winTimer, false});
    return true;
}

bool CPaintManagerUI::KillTimer(CControlUI* pControl, UINT nTimerID) {
    for (auto it = m_aTimers.begin(); it != m_aTimers.end(); ++it) {
        if (it->pSender == pControl && it->nLocalID == nTimerID) {
            if (m_hWndPaint) ::KillTimer(m_hWndPaint, it->uWinTimer);
            m_aTimers.erase(it);
            return true;
        }
    }
    return false;
}

void CPaintManagerUI::KillTimer(CControlUI* pControl) {
    for (auto it = m_aTimers.begin(); it != m_aTimers.end();) {
        if (it->pSender == pControl) {
            if (m_hWndPaint) ::KillTimer(m_hWndPaint, it->uWinTimer);
            it = m_aTimers.erase(it);
        } else {
            ++it;
        }
    }
}

void CPaintManagerUI::RemoveAllTimers() {
    for (auto& timer : m_aTimers)
        if (m_hWndPaint && IsWindow(m_hWndPaint)) ::KillTimer(m_hWndPaint, timer.uWinTimer);
    m_aTimers.clear();
}

void CPaintManagerUI::SetCapture() {
    ::SetCapture(m_hWndPaint);
    m_bMouseCapture = true;
}

void CPaintManagerUI::ReleaseCapture() {
    ::ReleaseCapture();
    m_bMouseCapture = false;
}

bool CPaintManagerUI::AddNotifier(INotifyUI* pNotifier) { return AddOnce(m_aNotifiers, pNotifier); }

bool CPaintManagerUI::RemoveNotifier(INotifyUI* pNotifier) {
    return RemoveOne(m_aNotifiers, pNotifier);
}

void CPaintManagerUI::SendNotify(TNotifyUI& Msg, bool bAsync) {
    // Every notice is stamped with the last mouse position and current tick count, whatever the
    // caller set.
    Msg.ptMouse = m_ptLastMousePos;
    Msg.dwTimestamp = GetTickCount();
    if (bAsync) {
        // Each queued notice posts one message; the first message handled drains the whole queue,
        // and later ones find it empty.
        m_aAsyncNotify.push_back(Msg);
        if (m_hWndPaint) PostMessageW(m_hWndPaint, AsyncNotifyMessage(), 0, 0);
        return;
    }
    // A copy is walked so notifiers may add or remove themselves during Notify; one removed
    // meanwhile is skipped, and one added is not called for this notice.
    const std::vector<INotifyUI*> notifiers = m_aNotifiers;
    for (INotifyUI* notifier : notifiers) {
        if (std::find(m_aNotifiers.begin(), m_aNotifiers.end(), notifier) == m_aNotifiers.end())
            continue;
        notifier->Notify(Msg);
    }
}

void CPaintManagerUI::SendNotify(CControlUI* pControl, LPCTSTR pstrMessage, WPARAM wParam,
                                 LPARAM lParam, bool bAsync) {
    TNotifyUI msg;
    msg.pSender = pControl;
    msg.sType = pstrMessage;
    msg.wParam = wParam;
    msg.lParam = lParam;
    SendNotify(msg, bAsync);
}

void CPaintManagerUI::HandleAsyncNotify() {
    std::vector<TNotifyUI> pending;
    // Swapping out the queue lets notifiers queue new notices while these are sent; those wait for
    // their own posted message.
    pending.swap(m_aAsyncNotify);
    for (TNotifyUI& msg : pending) {
        if (!msg.pSender) continue;
        const std::vector<INotifyUI*> notifiers = m_aNotifiers;
        for (INotifyUI* notifier : notifiers) notifier->Notify(msg);
    }
}

bool CPaintManagerUI::AddPreMessageFilter(IMessageFilterUI* pFilter) {
    return AddOnce(m_aPreMessageFilters, pFilter);
}

bool CPaintManagerUI::RemovePreMessageFilter(IMessageFilterUI* pFilter) {
    return RemoveOne(m_aPreMessageFilters, pFilter);
}

bool CPaintManagerUI::AddMessageFilter(IMessageFilterUI* pFilter) {
    return AddOnce(m_aMessageFilters, pFilter);
}

bool CPaintManagerUI::RemoveMessageFilter(IMessageFilterUI* pFilter) {
    return RemoveOne(m_aMessageFilters, pFilter);
}

bool CPaintManagerUI::AddMouseLeaveNeeded(CControlUI* pControl) {
    return AddOnce(m_aNeedMouseLeave, pControl);
}

bool CPaintManagerUI::RemoveMouseLeaveNeeded(CControlUI* pControl) {
    return RemoveOne(m_aNeedMouseLeave, pControl);
}

CControlUI* CPaintManagerUI::FindControl(POINT pt) const {
    if (!m_pRoot) return nullptr;
    // The search runs top-most first over visible controls that take hit tests, returning the
    // first whose rectangle holds the point.
    return m_pRoot->FindControl(__FindControlFromPoint, &pt,
                                UIFIND_VISIBLE | UIFIND_HITTEST | UIFIND_TOP_FIRST);
}

CControlUI* CPaintManagerUI::FindControl(LPCTSTR pstrName) const {
    if (!pstrName) return nullptr;
    auto it = m_mNameHash.find(pstrName);
    return it == m_mNameHash.end() ? nullptr : it->second;
}

CControlUI* CPaintManagerUI::FindSubControlByPoint(CControlUI* pParent, POINT pt) const {
    if (!pParent) pParent = m_pRoot;
    if (!pParent) return nullptr;
    return pParent->FindControl(__FindControlFromPoint, &pt,
                                UIFIND_VISIBLE | UIFIND_HITTEST | UIFIND_TOP_FIRST);
}

CControlUI* CPaintManagerUI::FindSubControlByName(CControlUI* pParent, LPCTSTR pstrName) const {
    if (!pParent) pParent = m_pRoot;
    if (!pParent || !pstrName) return nullptr;
    struct Finder {
        static CControlUI* CALLBACK Proc(CControlUI* pThis, LPVOID pData) {
            // The first control in traversal whose name equals the string exactly is returned.
            return pThis->GetName() == static_cast<LPCTSTR>(pData) ? pThis : nullptr;
        }
    };
    return pParent->FindControl(Finder::Proc, const_cast<LPTSTR>(pstrName), UIFIND_ALL);
}

namespace {
struct ClassQuery {
    LPCTSTR pstrClass;
    int iIndex;
};
}  // namespace

CControlUI* CPaintManagerUI::FindSubControlByClass(CControlUI* pParent, LPCTSTR pstrClass,
                                                   int iIndex) {
    if (!pParent) pParent = m_pRoot;
    if (!pParent || !pstrClass) return nullptr;
    // iIndex is zero-based over matches of the class in traversal order: 1 returns the second.
    ClassQuery query{pstrClass, iIndex};
    return pParent->FindControl(__FindControlsFromClass, &query, UIFIND_ALL);
}

CControlUI* CALLBACK CPaintManagerUI::__FindControlFromNameHash(CControlUI* pThis, LPVOID pData) {
    auto* manager = static_cast<CPaintManagerUI*>(pData);
    const std::wstring name = pThis->GetName().Str();
    // A later control with the same name overwrites the entry; returning null keeps the walk going
    // over the whole tree.
    if (!name.empty()) manager->m_mNameHash[name] = pThis;
    return nullptr;
}

CControlUI* CALLBACK CPaintManagerUI::__FindControlFromPoint(CControlUI* pThis, LPVOID pData) {
    return RectContains(pThis->GetPos(), *static_cast<POINT*>(pData)) ? pThis : nullptr;
}

CControlUI* CALLBACK CPaintManagerUI::__FindControlsFromClass(CControlUI* pThis, LPVOID pData) {
    auto* query = static_cast<ClassQuery*>(pData);
    if (CompareNoCase(pThis->GetClass(), query->pstrClass) != 0) return nullptr;
    // The post-decrement matches when the count reaches zero: index 1 skips one match, then
    // returns the next.
    return query->iIndex-- == 0 ? pThis : nullptr;
}

void CPaintManagerUI::LayoutIfNeeded() {
    if (!m_pRoot || !m_hWndPaint) return;
    // Layout runs only when the manager or the root reports a pending update.
    if (!m_bUpdateNeeded && !m_pRoot->IsUpdateNeeded()) return;
    RECT rcClient{0, 0, 0, 0};
    GetClientRect(m_hWndPaint, &rcClient);
    // An empty client area, as when minimised, keeps the flag set so layout runs once the window
    // has a size again.
    if (rcClient.right <= rcClient.left || rcClient.bottom <= rcClient.top) return;
    m_bUpdateNeeded = false;
    m_pRoot->SetPos(rcClient, false);
    if (m_bFirstLayout) {
        m_bFirstLayout = false;
        // WINDOWINIT is sent once, synchronously, after the first layout with a real client size.
        SendNotify(m_pRoot, DUI_MSGTYPE_WINDOWINIT, 0, 0, false);
    }
}

bool CPaintManagerUI::SetTranslucentOver(HWND hWndBehind) {
    if (!m_hWndPaint || !win32::SetTranslucentOver(m_hWndPaint, hWndBehind)) return false;
    // Passing no window behind turns translucency off.
    m_bTranslucent = hWndBehind != nullptr;
    Invalidate();
    return true;
}

void CPaintManagerUI::Paint() {
    // Layout comes before BeginPaint so controls paint at their current positions.
    LayoutIfNeeded();
    PAINTSTRUCT ps{};
    HDC hdc = BeginPaint(m_hWndPaint, &ps);
    if (!hdc) return;
    if (cairo_t* cr = win32::CairoFromDC(hdc)) {
        cairo_save(cr);
        // A translucent window clears the dirty area to transparent; otherwise it is filled white.
        // Save and restore keep the operator and colour from reaching the controls.
        if (m_bTranslucent)
            cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        else
            cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_rectangle(cr, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
                        ps.rcPaint.bottom - ps.rcPaint.top);
        cairo_fill(cr);
        cairo_restore(cr);
    }
    if (m_pRoot) m_pRoot->DoPaint(hdc, ps.rcPaint);
    EndPaint(m_hWndPaint, &ps);
}

void CPaintManagerUI::SetHot(CControlUI* pControl, POINT pt) {
    if (pControl == m_pEventHover) return;
    TEventUI event;
    event.ptMouse = pt;
    event.dwTimestamp = GetTickCount();
    if (m_pEventHover) {
        event.Type = UIEVENT_MOUSELEAVE;
        event.pSender = m_pEventHover;
        m_pEventHover->Event(event);
    }
    m_pEventHover = pControl;
    if (m_pEventHover) {
        event.Type = UIEVENT_MOUSEENTER;
        event.pSender = m_pEventHover;
        m_pEventHover->Event(event);
    }
}

bool CPaintManagerUI::PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
    // A copy of the list is walked; the first filter that reports the message handled ends the
    // search with its result.
    const std::vector<IMessageFilterUI*> filters = m_aPreMessageFilters;
    for (IMessageFilterUI* filter : filters) {
        bool handled = false;
        LRESULT result = filter->MessageHandler(uMsg, wParam, lParam, handled);
        if (handled) {
            lRes = result;
            return true;
        }
    }
    return false;
}

bool CPaintManagerUI::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
    if (!m_hWndPaint) return false;
    // The posted notice message is handled before any filter, so filters cannot swallow it.
    if (uMsg == AsyncNotifyMessage()) {
        HandleAsyncNotify();
        lRes = 0;
        return true;
    }
    {
        const std::vector<IMessageFilterUI*> filters = m_aMessageFilters;
        for (IMessageFilterUI* filter : filters) {
            bool handled = false;
            LRESULT result = filter->MessageHandler(uMsg, wParam, lParam, handled);
            if (handled) {
                lRes = result;
                return true;
            }
        }
    }
    // The point is read from lParam for every message but means a mouse position only for mouse
    // messages.
    const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    TEventUI event;
    event.dwTimestamp = GetTickCount();
    event.ptMouse = pt;
    event.wParam = wParam;
    event.lParam = lParam;
    event.wKeyState = static_cast<WORD>(wParam);
    switch (uMsg) {
        // On close, the hovered control gets a leave and the pressed one a button-up, and focus is
        // dropped; returning false lets the window still close.
        case WM_CLOSE:
            if (m_pEventHover) {
                event.Type = UIEVENT_MOUSELEAVE;
                event.pSender = m_pEventHover;
                m_pEventHover->Event(event);
            }
            if (m_pEventClick) {
                event.Type = UIEVENT_BUTTONUP;
                event.pSender = m_pEventClick;
                m_pEventClick->Event(event);
            }
            SetFocus(nullptr);
            m_pEventHover = m_pEventClick = nullptr;
            break;
        case WM_ERASEBKGND:
            // Claiming the erase avoids flicker; Paint fills the background itself.
            lRes = 1;
            return true;
        case WM_PAINT:
            Paint();
            lRes = 0;
            return true;
        case WM_SIZE:
            // The focused control is told of the resize; returning false lets the window's own
            // handling run too.
            if (m_pFocus) {
                event.Type = UIEVENT_WINDOWSIZE;
                event.pSender = m_pFocus;
                m_pFocus->Event(event);
            }
            if (m_pRoot) m_pRoot->NeedUpdate();
            m_bUpdateNeeded = true;
            Invalidate();
            return false;
        case WM_TIMER:
            // The window timer id is mapped back to the control and its local id; only the first
            // match is sent.
            for (const TimerInfo& timer : m_aTimers) {
                if (timer.uWinTimer == wParam && !timer.bKilled) {
                    event.Type = UIEVENT_TIMER;
                    event.pSender = timer.pSender;
                    event.wParam = timer.nLocalID;
                    event.lParam = lParam;
                    timer.pSender->Event(event);
                    lRes = 0;
                    return true;
                }
            }
            break;
        case WM_MOUSELEAVE: {
            m_bMouseTracking = false;
            // A copy is walked; the hovered control is skipped because SetHot sends its leave, and
            // hover is kept while a button is held.
            const std::vector<CControlUI*> needLeave = m_aNeedMouseLeave;
            for (CControlUI* control : needLeave) {
                if (control == m_pEventHover) continue;
                event.Type = UIEVENT_MOUSELEAVE;
                event.pSender = control;
                event.ptMouse = m_ptLastMousePos;
                control->Event(event);
            }
            if (m_pEventHover && !m_pEventClick) SetHot(nullptr, m_ptLastMousePos);
            break;
        }
        case WM_MOUSEMOVE: {
            // TME_LEAVE tracking ends after each leave message, so it is armed again on the next
            // move.
            if (!m_bMouseTracking) {
                TRACKMOUSEEVENT tme{};
                tme.cbSize = sizeof tme;
                tme.dwFlags = TME_LEAVE;
                tme.hwndTrack = m_hWndPaint;
                m_bMouseTracking = TrackMouseEvent(&tme) != FALSE;
            }
            m_ptLastMousePos = pt;
            LayoutIfNeeded();
            CControlUI* hover = FindControl(pt);
            // A control owned by another manager takes no mouse events here.
            if (hover && hover->GetManager() != this) break;
            // While a button is held, hover stays put and moves go to the pressed control.
            if (!m_pEventClick) SetHot(hover, pt);
            CControlUI* target = m_pEventClick ? m_pEventClick : hover;
            if (target) {
                event.Type = UIEVENT_MOUSEMOVE;
                event.pSender = target;
                target->Event(event);
            }
            break;
        }
        // The window takes keyboard focus; the control under the mouse becomes the click target,
        // gets focus and captures the mouse so its button-up arrives even outside the window.
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            ::SetFocus(m_hWndPaint);
            m_ptLastMousePos = pt;
            LayoutIfNeeded();
            CControlUI* control = FindControl(pt);
            if (!control || control->GetManager() != this) break;
            m_pEventClick = control;
            control->SetFocus();
            SetCapture();
            event.Type = uMsg == WM_LBUTTONDOWN ? UIEVENT_BUTTONDOWN : UIEVENT_DBLCLICK;
            event.pSender = control;
            control->Event(event);
            break;
        }
        case WM_LBUTTONUP: {
            m_ptLastMousePos = pt;
            // A release with no press in this window is ignored; the target is cleared before the
            // event so its handler may start a new press.
            if (!m_pEventClick) break;
            ReleaseCapture();
            CControlUI* control = m_pEventClick;
            m_pEventClick = nullptr;
            event.Type = UIEVENT_BUTTONUP;
            event.pSender = control;
            control->Event(event);
            break;
        }
        case WM_RBUTTONDOWN: {
            m_ptLastMousePos = pt;
            LayoutIfNeeded();
            CControlUI* control = FindControl(pt);
            if (!control || control->GetManager() != this) break;
            event.Type = UIEVENT_RBUTTONDOWN;
            event.pSender = control;
            control->Event(event);
            break;
        }
        case WM_MOUSEWHEEL: {
            POINT client = pt;
            // Wheel positions arrive in screen coordinates and are converted before hit-testing.
            ScreenToClient(m_hWndPaint, &client);
            CControlUI* control = FindControl(client);
            if (!control || control->GetManager() != this) break;
            event.Type = UIEVENT_SCROLLWHEEL;
            event.pSender = control;
            event.ptMouse = client;
            control->Event(event);
            break;
        }
        case WM_CHAR:
            // Characters and key-downs go only to the focused control.
            if (!m_pFocus) break;
            event.Type = UIEVENT_CHAR;
            event.pSender = m_pFocus;
            event.chKey = static_cast<TCHAR>(wParam);
            m_pFocus->Event(event);
            break;
        case WM_KEYDOWN:
            if (!m_pFocus) break;
            event.Type = UIEVENT_KEYDOWN;
            event.pSender = m_pFocus;
            event.chKey = static_cast<TCHAR>(wParam);
            m_pFocus->Event(event);
            // The key-up goes to the control that got the key-down, even if focus moved in
            // between.
            m_pEventKey = m_pFocus;
            break;
        case WM_KEYUP:
            if (!m_pEventKey) break;
            event.Type = UIEVENT_KEYUP;
            event.pSender = m_pEventKey;
            event.chKey = static_cast<TCHAR>(wParam);
            m_pEventKey->Event(event);
            m_pEventKey = nullptr;
            break;
        case WM_CAPTURECHANGED:
            // Capture taken away from outside is only recorded.
            m_bMouseCapture = false;
            break;
        default:
            break;
    }
    // Most messages return false so the window procedure still does its default handling.
    return false;
}

void CPaintManagerUI::MessageLoop() {
    MSG msg{};
    // GetMessageW gives 0 on WM_QUIT and -1 on error; both end the loop.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // A message a pre-filter handled is neither translated nor dispatched.
        if (!CPaintManagerUI::TranslateMessage(&msg)) {
            ::TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

bool CPaintManagerUI::TranslateMessage(const LPMSG pMsg) {
    if (!pMsg || !pMsg->hwnd) return false;
    // A copy is walked; a manager destroyed by an earlier filter is skipped by checking the live
    // list.
    const std::vector<CPaintManagerUI*> all = Instances();
    for (CPaintManagerUI* manager : all) {
        if (std::find(Instances().begin(), Instances().end(), manager) == Instances().end())
            continue;
        // Messages of child windows also go to the window they sit in; a
        // top-level window's messages only to its own manager.
        for (HWND hwnd = pMsg->hwnd; hwnd;) {
            if (hwnd == manager->GetPaintWindow()) {
                LRESULT lRes = 0;
                if (manager->PreMessageHandler(pMsg->message, pMsg->wParam, pMsg->lParam, lRes))
                    return true;
                break;
            }
            // The walk climbs parent windows only through child windows and stops at the first
            // top-level one.
            if (!(GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD)) break;
            hwnd = GetParent(hwnd);
        }
    }
    return false;
}

}  // namespace DuiLib
