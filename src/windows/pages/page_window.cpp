/*
 * Shared plumbing of the page windows: helpers read a page call's name and JSON parameters from
 * the bridge's argument list and wrap replies as values. The window base makes the browser and
 * animation controls for the skin, gives its load and life-span slots to the named browser
 * control, and registers the two page functions on it. Work from the browser's thread goes through
 * a mutex-guarded queue, which a posted private message drains on the window's thread. On destroy
 * the browser is closed and waited for before that queue is cleared.
 */
#include "page_window.h"

#include <json/json.h>

#include <cwchar>
#include <memory>

#include "app_globals.h"
#include "cover.h"
#include "debug_log.h"
#include "file_utils.h"
#include "image_anim.h"
#include "json_text.h"
#include "main_window.h"
#include "shell_actions.h"
#include "text_convert.h"

namespace {

// Posted to a page window when work waits in its queue.
constexpr UINT kRunQueuedWorkMessage = WM_APP + 0x201;

// Empty text when the list is missing, too short for the index, or holds another type there, so a
// call with no name reads as an empty name.
std::string PageArgumentText(CefRefPtr<CefListValue> args, size_t index) {
    if (!args || args->GetSize() <= index || args->GetType(index) != VTYPE_STRING)
        return std::string();
    return args->GetString(index).ToString();
}

// A JSON member read as an integer: a number as it is, a string by its
// leading decimal digits. False when the member is neither.
bool ReadInteger(const Json::Value& member, int& out) {
    if (member.isInt()) {
        out = member.asInt();
        return true;
    }
    if (!member.isString()) return false;
    const std::string text = member.asString();
    // Only text that starts with a digit counts, read up to the first other character: "42px"
    // gives 42, while "px42" and "" give false.
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
        // Checked after every digit, so the sum never runs far past int range: "2147483647" is
        // kept, "2147483648" fails on its last digit.
        if (value > 0x7FFFFFFF) return false;
    }
    out = static_cast<int>(value);
    return true;
}

std::wstring JsonText(const Json::Value& value) {
    Json::StreamWriterBuilder writer;
    // Empty indentation writes the JSON on one line; the UTF-8 text is then widened for the reply.
    writer["indentation"] = "";
    return Korvix::NarrowToWide(Json::writeString(writer, value), CP_UTF8);
}

}  // namespace

PageCall ReadPageCall(CefRefPtr<CefListValue> args) {
    PageCall call;
    call.name = PageArgumentText(args, 1);
    // A third argument that is not a string still gives empty parameter text.
    if (args && args->GetSize() > 2) call.params = PageArgumentText(args, 2);
    return call;
}

PageParams ReadPageParams(const std::string& params) {
    PageParams out;
    // Two characters or fewer, such as "{}" or "", cannot hold a member, so the defaults come back
    // unparsed.
    if (params.size() <= 2) return out;
    Json::Value root;
    if (!ParseJsonText(params, root, true) || !root.isObject()) return out;
    if (root["url"].isString()) out.url = Korvix::NarrowToWide(root["url"].asString(), CP_UTF8);
    if (root["path"].isString()) out.path = Korvix::NarrowToWide(root["path"].asString(), CP_UTF8);
    out.hasId = ReadInteger(root["id"], out.id);
    return out;
}

CefRefPtr<CefValue> BoolReply(bool value) {
    CefRefPtr<CefValue> reply = CefValue::Create();
    reply->SetBool(value);
    return reply;
}

CefRefPtr<CefValue> IntReply(int value) {
    CefRefPtr<CefValue> reply = CefValue::Create();
    reply->SetInt(value);
    return reply;
}

CefRefPtr<CefValue> StringReply(const std::wstring& text) {
    CefRefPtr<CefValue> reply = CefValue::Create();
    reply->SetString(text);
    return reply;
}

std::wstring SoftInfoJson() {
    CAppGlobals& globals = AppGlobals();
    Json::Value info(Json::objectValue);
    info["version"] = Korvix::WideToNarrow(GetProductVersionString(), CP_UTF8);
    // The channel is held in GBK: it is widened first, then written as UTF-8 like the other
    // members.
    info["channel"] = Korvix::WideToNarrow(GbkToWide(globals.GetChannel()), CP_UTF8);
    info["osinfo"] = Korvix::WideToNarrow(globals.GetOsText(), CP_UTF8);
    return JsonText(info);
}

CefRefPtr<CefValue> SoftInfoReply() {
    const std::wstring text = SoftInfoJson();
    DebugLogW(L"返回登陆渠道和版本信息：");
    DebugLogW(L"%s", text.c_str());
    DebugLogW(L"\r\n");
    return StringReply(text);
}

void OpenBrowserFromPage(const std::string& params) {
    if (params.size() > 2) OpenUrlFromJson(Korvix::NarrowToWide(params, CP_UTF8).c_str());
}

void RemoveMainCover() { ShowCoverWindow(main_window::Handle(), false); }

CPageWindow::CPageWindow(const Shape& shape) : m_shape(shape) {}

CPageWindow::~CPageWindow() = default;

DuiLib::CControlUI* CPageWindow::CreateControl(LPCTSTR pstrClass) {
    if (!pstrClass) return nullptr;
    // Only the two class names the skins use are made here, matched without regard to case; any
    // other name gives null.
    if (::wcscasecmp(pstrClass, L"CefBrowser") == 0) return new CCefBrowserUI(m_hWnd, this);
    if (::wcscasecmp(pstrClass, L"ImageAnim") == 0) return new DuiLib::CImageAnimUI();
    return nullptr;
}

DuiLib::ILoadHandleSlot* CPageWindow::GetLoadHandleSlot(std::wstring control_name) {
    // Only the browser named in the shape gets this window as its slot; any other control name
    // gets null.
    return control_name == m_shape.browserName ? this : nullptr;
}

DuiLib::ILifeSpanHandleSlot* CPageWindow::GetLifeSpanHandleSlot(std::wstring control_name) {
    return control_name == m_shape.browserName ? this : nullptr;
}

CefRefPtr<CefValue> CPageWindow::OnRegisterRequest(CefRefPtr<CefListValue>) { return nullptr; }

void CPageWindow::FindControlsAndRegister() {
    // The casts do not check the control's class, so the skin must give these names to a browser
    // control and a tab layout. A missing pane or tab stays null, and the placement and tab
    // methods then do nothing.
    m_pBrowser = static_cast<CCefBrowserUI*>(m_PaintManager.FindControl(m_shape.browserName));
    m_pPane = m_PaintManager.FindControl(m_shape.paneName);
    m_pTab = static_cast<DuiLib::CTabLayoutUI*>(m_PaintManager.FindControl(L"tab"));
    if (!m_pBrowser) return;
    m_pBrowser->SetFunction("CallFunction",
                            [this](CefRefPtr<CefListValue> args) { return OnCallFunction(args); });
    m_pBrowser->SetFunction("RegisterRequest", [this](CefRefPtr<CefListValue> args) {
        return OnRegisterRequest(args);
    });
}

void CPageWindow::RunOnWindowThread(std::function<void()> work) {
    {
        // The message is posted after the lock is released, one per item. A drain that finds the
        // queue already emptied by an earlier message just returns.
        std::lock_guard lock(m_workLock);
        m_work.push_back(std::move(work));
    }
    ::PostMessageW(m_hWnd, kRunQueuedWorkMessage, 0, 0);
}

void CPageWindow::RunQueuedWork() {
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(m_workLock);
            // The lock is dropped before each item runs. Work can therefore queue more work, which
            // this same loop then runs, and other threads are not held while it runs.
            if (m_work.empty()) return;
            work = std::move(m_work.front());
            m_work.pop_front();
        }
        work();
    }
}

LRESULT CPageWindow::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg == kRunQueuedWorkMessage) {
        RunQueuedWork();
        return 0;
    }
    if (uMsg == WM_DESTROY) {
        // Closing and waiting comes first, so the browser's slots queue nothing new. Only then is
        // the queue cleared of work that captured this.
        CloseBrowserAndWait();
        std::lock_guard lock(m_workLock);
        m_work.clear();
    }
    return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}

void CPageWindow::OnFinalMessage(HWND hWnd) { WindowImplBase::OnFinalMessage(hWnd); }

void CPageWindow::CloseBrowserAndWait() {
    // False means the bounded wait ran out; that is only logged, and destruction goes on.
    if (m_pBrowser && !m_pBrowser->CloseCefWindowAndWait(kBrowserCloseWaitMs))
        DebugLogW(L"page window: its browser outlived the close's wait\r\n");
}

void CPageWindow::PlaceBrowserInPane() {
    if (m_pBrowser && m_pPane) m_pBrowser->SetPos(m_pPane->GetPos());
}

void CPageWindow::PlaceBrowserInClient() {
    if (!m_pBrowser) return;
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    m_pBrowser->SetPos(client);
}

void CPageWindow::PlaceBrowserInPaneOrClient() {
    if (!m_pBrowser || !m_pPane) return;
    const RECT pane = m_pPane->GetPos();
    // A pane with bottom 0 or no height, as before layout, is not used: a pane of {0,0,800,0}
    // sends the browser to the client rectangle.
    if (pane.bottom != 0 && pane.bottom != pane.top) {
        m_pBrowser->SetPos(pane);
    } else {
        DebugLogW(L"OnLoadEnd  %d,%d,%d,%d\r\n", pane.left, pane.top, pane.right, pane.bottom);
        PlaceBrowserInClient();
    }
    // Placed before its window was shown, the view shows the page only once
    // its size changes.
    RepaintBrowserView();
}

void CPageWindow::SelectTab(int index) {
    if (!m_pTab) return;
    m_pTab->SelectItem(index);
    if (index == 0) RepaintBrowserView();
}

// The browser's view, hidden while another tab page was up or placed before
// its window was shown, shows its page again only once its size changes: it
// is given its size anew.
void CPageWindow::RepaintBrowserView() {
    if (!m_pBrowser) return;
    const RECT rc = m_pBrowser->GetPos();
    RECT other = rc;
    // One pixel narrower, then the true rectangle: {0,0,800,600} goes to {0,0,799,600} and back,
    // giving two real size changes.
    other.right -= 1;
    m_pBrowser->SetPos(other);
    m_pBrowser->SetPos(rc);
}

void CPageWindow::BringToTop() {
    ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void CPageWindow::HideAndUncover() {
    ShowWindow(false, true);
    RemoveMainCover();
}

std::wstring CPageWindow::CurrentUrl() {
    return m_pBrowser ? m_pBrowser->GetURL().ToWString() : std::wstring();
}
