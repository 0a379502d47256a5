// The skinned window base.
#include "duilib/WinImplBase.h"

namespace DuiLib {

// Static, so one buffer serves all WindowImplBase windows. Each UILIB_ZIPRESOURCE OnCreate
// reassigns it, which can move its data.
std::vector<BYTE> WindowImplBase::m_lpResourceZIPBuffer;

namespace {

RECT ParseShadowRect(LPCTSTR value) {
    // A null or empty attribute yields an all-zero rectangle without calling ParseRect.
    return value && *value ? ParseRect(value) : RECT{0, 0, 0, 0};
}

}  // namespace

// The shadow object is created in OnCreate and owned by this window object.
WindowImplBase::~WindowImplBase() { delete m_pWndShadow; }

// Undoes the filter and notifier registrations made in OnCreate once the window is gone, then
// reaps the root's objects.
void WindowImplBase::OnFinalMessage(HWND) {
    m_PaintManager.RemovePreMessageFilter(this);
    m_PaintManager.RemoveMessageFilter(this);
    m_PaintManager.RemoveNotifier(this);
    m_PaintManager.ReapObjects(m_PaintManager.GetRoot());
}

void WindowImplBase::Notify(TNotifyUI& msg) {
    // Only clicks are routed; all other notifications stop here unless a subclass overrides this.
    if (msg.sType == DUI_MSGTYPE_CLICK) OnClick(msg);
}

// Matches controls by their skin name. "closebtn" posts WM_CLOSE through Close. The other names
// send WM_SYSCOMMAND synchronously, so OnSysCommand and DefWindowProcW carry out minimize,
// maximize and restore.
void WindowImplBase::OnClick(TNotifyUI& msg) {
    if (!msg.pSender) return;
    const CDuiString name = msg.pSender->GetName();
    if (name == L"closebtn") {
        Close();
    } else if (name == L"minbtn") {
        SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    } else if (name == L"maxbtn") {
        SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    } else if (name == L"restorebtn") {
        SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
    }
}

void WindowImplBase::Term() { CPaintManagerUI::Term(); }

LRESULT WindowImplBase::ResponseDefaultKeyEvent(WPARAM wParam) {
    // Return is left unhandled so it travels on. Escape closes the window with IDOK as the modal
    // result and reports the key as handled.
    if (wParam == VK_RETURN) return FALSE;
    if (wParam == VK_ESCAPE) {
        Close(IDOK);
        return TRUE;
    }
    return FALSE;
}

// CS_DBLCLKS lets the window receive double-click messages.
UINT WindowImplBase::GetClassStyle() const { return CS_DBLCLKS; }

UILIB_RESOURCETYPE WindowImplBase::GetResourceType() const { return UILIB_FILE; }

CDuiString WindowImplBase::GetZIPFileName() const { return CDuiString(); }

LPCTSTR WindowImplBase::GetResourceID() const { return L""; }

// Returns nullptr for every class name; subclasses override this to supply their own controls.
CControlUI* WindowImplBase::CreateControl(LPCTSTR) { return nullptr; }

LRESULT WindowImplBase::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled) {
    // Only Return and Escape key-downs are looked at. bHandled becomes true only when
    // ResponseDefaultKeyEvent returns nonzero, so Return passes on.
    if (uMsg == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
        const LRESULT lRes = ResponseDefaultKeyEvent(wParam);
        bHandled = lRes != FALSE;
        return lRes;
    }
    return FALSE;
}

LRESULT WindowImplBase::OnClose(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    // Leaving bHandled FALSE lets HandleMessage continue down its chain; the other empty handlers
    // below do the same.
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnNcActivate(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
    // While the window is not minimized, bHandled stays TRUE, so default non-client activation
    // drawing is skipped. A minimized window falls through to default processing. TRUE is returned
    // when deactivating, which allows the change.
    if (IsIconic(m_hWnd)) bHandled = FALSE;
    return wParam == 0 ? TRUE : FALSE;
}

// Returning 0 while marked as handled makes the client area cover the whole window, so no system
// frame is left.
LRESULT WindowImplBase::OnNcCalcSize(UINT, WPARAM, LPARAM, BOOL&) { return 0; }

// Swallowed, so nothing is painted in the non-client area.
LRESULT WindowImplBase::OnNcPaint(UINT, WPARAM, LPARAM, BOOL&) { return 0; }

// Converts the point to client coordinates. When the window is not maximized, the size-box margins
// give resize codes, with corners checked first. Example: box 4 on each side, client 400x300. (2,
// 150) gives HTLEFT; (398, 299) gives HTBOTTOMRIGHT.
LRESULT WindowImplBase::OnNcHitTest(UINT, WPARAM, LPARAM lParam, BOOL&) {
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ScreenToClient(m_hWnd, &pt);
    RECT rcClient{};
    GetClientRect(m_hWnd, &rcClient);
    if (!IsZoomed(m_hWnd)) {
        const RECT& box = m_PaintManager.GetSizeBox();
        if (pt.y < rcClient.top + box.top) {
            if (pt.x < rcClient.left + box.left) return HTTOPLEFT;
            if (pt.x > rcClient.right - box.right) return HTTOPRIGHT;
            return HTTOP;
        }
        if (pt.y > rcClient.bottom - box.bottom) {
            if (pt.x < rcClient.left + box.left) return HTBOTTOMLEFT;
            if (pt.x > rcClient.right - box.right) return HTBOTTOMRIGHT;
            return HTBOTTOM;
        }
        if (pt.x < rcClient.left + box.left) return HTLEFT;
        if (pt.x > rcClient.right - box.right) return HTRIGHT;
    }
    const RECT& caption = m_PaintManager.GetCaptionRect();
    // Horizontally the caption is inset from the client edges, but its top and bottom are absolute
    // y coordinates. Over a control it yields HTCAPTION, which lets the window be dragged.
    // Controls whose class matches an exempt class (case-insensitive) stay HTCLIENT so they can be
    // clicked. Empty space in the caption also stays HTCLIENT.
    if (pt.x >= rcClient.left + caption.left && pt.x < rcClient.right - caption.right &&
        pt.y >= caption.top && pt.y < caption.bottom) {
        // Layout is brought up to date first so that FindControl tests against current positions.
        m_PaintManager.LayoutIfNeeded();
        CControlUI* control = m_PaintManager.FindControl(pt);
        if (control) {
            for (const CDuiString& exempt : m_aCaptionExemptClasses)
                if (CompareNoCase(control->GetClass(), exempt) == 0) return HTCLIENT;
            return HTCAPTION;
        }
    }
    return HTCLIENT;
}

LRESULT WindowImplBase::OnGetMinMaxInfo(UINT, WPARAM, LPARAM lParam, BOOL& bHandled) {
    auto* info = reinterpret_cast<LPMINMAXINFO>(lParam);
    if (!info) return 0;
    const SIZE minInfo = m_PaintManager.GetMinInfo();
    const SIZE maxInfo = m_PaintManager.GetMaxInfo();
    // Zero or negative skin values keep the system's track sizes. bHandled FALSE lets later stages
    // still see the message.
    if (minInfo.cx > 0) info->ptMinTrackSize.x = minInfo.cx;
    if (minInfo.cy > 0) info->ptMinTrackSize.y = minInfo.cy;
    if (maxInfo.cx > 0) info->ptMaxTrackSize.x = maxInfo.cx;
    if (maxInfo.cy > 0) info->ptMaxTrackSize.y = maxInfo.cy;
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnMouseWheel(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnMouseHover(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnSize(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnChar(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    // SC_CLOSE becomes a sent WM_CLOSE so closing goes through HandleMessage and OnClose. Other
    // commands go straight to DefWindowProcW and are marked handled, so the paint manager and base
    // procedure don't process them a second time.
    if (wParam == SC_CLOSE) {
        SendMessage(WM_CLOSE);
        return 0;
    }
    bHandled = TRUE;
    return DefWindowProcW(m_hWnd, uMsg, wParam, lParam);
}

LRESULT WindowImplBase::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
    if (m_bRemoveCaption) {
        LONG styleValue = GetWindowLongW(m_hWnd, GWL_STYLE);
        styleValue &= ~WS_CAPTION;
        SetWindowLongW(m_hWnd, GWL_STYLE, styleValue | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    }
    // SWP_FRAMECHANGED makes Windows recompute the frame, through WM_NCCALCSIZE, under the new
    // style.
    SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                 SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);

    // The paint manager is initialised before the filters are added and before the builder, which
    // is given the manager, runs.
    m_PaintManager.Init(m_hWnd);
    m_PaintManager.AddPreMessageFilter(this);
    m_PaintManager.AddMessageFilter(this);

    CDialogBuilder builder;
    CPaintManagerUI::SetResourcePath(CPaintManagerUI::GetInstancePath() + GetSkinFolder());
    CControlUI* root = nullptr;
    // UILIB_ZIP selects a zip file by name. UILIB_RESOURCE loads the skin with type "xml".
    // UILIB_ZIPRESOURCE copies the "ZIPRES" resource into the static buffer; if that resource is
    // missing, the builder still runs with whatever zip was set before.
    switch (GetResourceType()) {
        case UILIB_ZIP:
            CPaintManagerUI::SetResourceZip(GetZIPFileName(), true);
            root = builder.Create(GetSkinFile(), nullptr, this, &m_PaintManager);
            break;
        case UILIB_RESOURCE:
            root = builder.Create(GetSkinFile(), L"xml", this, &m_PaintManager);
            break;
        case UILIB_ZIPRESOURCE: {
            HMODULE module = CPaintManagerUI::GetResourceDll();
            HRSRC res = FindResourceW(module, GetResourceID(), L"ZIPRES");
            HGLOBAL global = res ? LoadResource(module, res) : nullptr;
            const BYTE* bytes = global ? static_cast<const BYTE*>(LockResource(global)) : nullptr;
            if (bytes) {
                m_lpResourceZIPBuffer.assign(bytes, bytes + SizeofResource(module, res));
                CPaintManagerUI::SetResourceZip(
                    m_lpResourceZIPBuffer.data(),
                    static_cast<unsigned int>(m_lpResourceZIPBuffer.size()));
            }
            root = builder.Create(GetSkinFile(), nullptr, this, &m_PaintManager);
            break;
        }
        default:
            root = builder.Create(GetSkinFile(), nullptr, this, &m_PaintManager);
            break;
    }
    if (!root) {
        // The program cannot run without its skin.
        MessageBoxW(nullptr, L"加载资源文件失败", L"Duilib", MB_OK);
        ExitProcess(1);
        // Never reached, since ExitProcess does not return; exit code 1.
        return -1;
    }
    // The notifier is added only after the control tree is attached, so notifications start once
    // the tree exists.
    m_PaintManager.AttachDialog(root);
    m_PaintManager.AddNotifier(this);

    LPCTSTR shadowImage = m_PaintManager.GetWindowCustomAttribute(L"shadowimage");
    if (shadowImage && *shadowImage) {
        const RECT corner =
            ParseShadowRect(m_PaintManager.GetWindowCustomAttribute(L"shadowcorner"));
        const RECT hole = ParseShadowRect(m_PaintManager.GetWindowCustomAttribute(L"shadowhole"));
        // Any existing shadow object is replaced rather than leaked.
        delete m_pWndShadow;
        m_pWndShadow = new CWndShadow;
        m_pWndShadow->Create(m_hWnd);
        m_pWndShadow->SetImage(shadowImage, corner, hole);
    }
    // Runs last, after the control tree and the shadow exist, so overrides can look up controls.
    InitWindow();
    return 0;
}

LRESULT WindowImplBase::OnKeyDown(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnKillFocus(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnSetFocus(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnLButtonDown(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnLButtonUp(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnMouseMove(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

// Each message goes through a chain: its On* handler, then HandleCustomMessage, then the paint
// manager's MessageHandler, then CWindowWnd::HandleMessage (the old procedure or DefWindowProcW).
// A stage stops the chain by leaving bHandled TRUE. Example: for WM_SIZE, OnSize clears bHandled,
// so the message reaches the paint manager.
LRESULT WindowImplBase::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    LRESULT lRes = 0;
    BOOL bHandled = TRUE;
    switch (uMsg) {
        case WM_CREATE:
            lRes = OnCreate(uMsg, wParam, lParam, bHandled);
            break;
        case WM_CLOSE:
            lRes = OnClose(uMsg, wParam, lParam, bHandled);
            break;
        case WM_DESTROY:
            lRes = OnDestroy(uMsg, wParam, lParam, bHandled);
            break;
        case WM_NCACTIVATE:
            lRes = OnNcActivate(uMsg, wParam, lParam, bHandled);
            break;
        case WM_NCCALCSIZE:
            lRes = OnNcCalcSize(uMsg, wParam, lParam, bHandled);
            break;
        case WM_NCPAINT:
            lRes = OnNcPaint(uMsg, wParam, lParam, bHandled);
            break;
        case WM_NCHITTEST:
            lRes = OnNcHitTest(uMsg, wParam, lParam, bHandled);
            break;
        case WM_GETMINMAXINFO:
            lRes = OnGetMinMaxInfo(uMsg, wParam, lParam, bHandled);
            break;
        case WM_MOUSEWHEEL:
            lRes = OnMouseWheel(uMsg, wParam, lParam, bHandled);
            break;
        case WM_SIZE:
            lRes = OnSize(uMsg, wParam, lParam, bHandled);
            break;
        case WM_CHAR:
            lRes = OnChar(uMsg, wParam, lParam, bHandled);
            break;
        case WM_SYSCOMMAND:
            lRes = OnSysCommand(uMsg, wParam, lParam, bHandled);
            break;
        case WM_KEYDOWN:
            lRes = OnKeyDown(uMsg, wParam, lParam, bHandled);
            break;
        case WM_KILLFOCUS:
            lRes = OnKillFocus(uMsg, wParam, lParam, bHandled);
            break;
        case WM_SETFOCUS:
            lRes = OnSetFocus(uMsg, wParam, lParam, bHandled);
            break;
        case WM_LBUTTONUP:
            lRes = OnLButtonUp(uMsg, wParam, lParam, bHandled);
            break;
        case WM_LBUTTONDOWN:
            lRes = OnLButtonDown(uMsg, wParam, lParam, bHandled);
            break;
        case WM_MOUSEMOVE:
            lRes = OnMouseMove(uMsg, wParam, lParam, bHandled);
            break;
        case WM_MOUSEHOVER:
            lRes = OnMouseHover(uMsg, wParam, lParam, bHandled);
            break;
        default:
            // Messages without a handler start out unhandled and go straight to the rest of the
            // chain.
            bHandled = FALSE;
            break;
    }
    if (bHandled) return lRes;
    lRes = HandleCustomMessage(uMsg, wParam, lParam, bHandled);
    if (bHandled) return lRes;
    // A true return means the paint manager consumed the message; lRes is filled through the
    // reference.
    if (m_PaintManager.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

LRESULT WindowImplBase::HandleCustomMessage(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

// Returns the current style without the caption bits; the window itself is left unchanged.
LONG WindowImplBase::GetStyle() {
    LONG styleValue = GetWindowLongW(m_hWnd, GWL_STYLE);
    styleValue &= ~WS_CAPTION;
    return styleValue;
}

}  // namespace DuiLib
