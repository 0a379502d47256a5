// A browser demonstration: a skinned window with a title bar and one browser
// control showing the program's own page. The page's buttons call the
// window's page function through external.CallFunction with a JSON text;
// the window answers (upper case, character count, its local time) and the
// page lists the replies.
//
//   browser_demo [--screenshot FILE.png]
//
// With --screenshot the demo clicks two of the page's buttons by script once
// the page has loaded, waits until the page shows both replies, writes the
// screen region of its window to FILE.png and exits. Needs a display.
#include <duilib/UIlib.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <mutex>
#include <string>

#include "cef_browser_ui.h"
#include "screen_grab.h"
#include "include/cef_parser.h"

using namespace DuiLib;

namespace {

constexpr UINT kBrowserCreated = WM_APP + 1;
constexpr UINT kPageLoaded = WM_APP + 2;
constexpr UINT kTitleChanged = WM_APP + 3;
constexpr UINT_PTR kCaptureTimer = 1;
// The page's buttons clicked by script in screenshot mode, and the title
// the page shows once both replies are on it.
constexpr char kScriptedClicks[] =
    "document.getElementById('upper').click(); document.getElementById('time').click();";
constexpr char kRepliesShown[] = "replied:2";

// The folder this program runs from (POSIX), where the build puts the page.
std::string ProgramFolder() {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring wide(path, n);
    wide.erase(wide.find_last_of(L"\\/"));
    return win32::ToPosixPath(wide);
}

// Reads the "text" member of the page's JSON parameter text.
std::wstring ParamText(CefRefPtr<CefListValue> args) {
    if (args->GetSize() < 3) return L"";
    CefRefPtr<CefValue> parsed = CefParseJSON(args->GetString(2), JSON_PARSER_RFC);
    if (!parsed || parsed->GetType() != VTYPE_DICTIONARY) return L"";
    return parsed->GetDictionary()->GetString("text").ToWString();
}

// The reply as a JSON text {"reply": ...} for the page to parse.
CefRefPtr<CefValue> JsonReply(const std::wstring& text) {
    CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
    dict->SetString("reply", text);
    CefRefPtr<CefValue> wrapped = CefValue::Create();
    wrapped->SetDictionary(dict);
    CefRefPtr<CefValue> value = CefValue::Create();
    value->SetString(CefWriteJSON(wrapped, JSON_WRITER_DEFAULT));
    return value;
}

// The window's answer to one page call: module, function name, parameters.
CefRefPtr<CefValue> AnswerPage(CefRefPtr<CefListValue> args) {
    const std::string fn = args->GetSize() > 1 ? args->GetString(1).ToString() : "";
    std::wstring text = ParamText(args);
    if (fn == "upper") {
        for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
        return JsonReply(text);
    }
    if (fn == "count") return JsonReply(std::to_wstring(text.size()) + L" characters");
    if (fn == "time") {
        SYSTEMTIME now;
        GetLocalTime(&now);
        wchar_t buffer[64];
        swprintf(buffer, 64, L"%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth, now.wDay,
                 now.wHour, now.wMinute, now.wSecond);
        return JsonReply(buffer);
    }
    return JsonReply(L"unknown function");
}

class DemoWindow : public WindowImplBase,
                   public ISetHandleSolt,
                   public ILifeSpanHandleSlot,
                   public ILoadHandleSlot,
                   public IDisplayHandleSolt {
public:
    DemoWindow(std::string pageUrl, std::string screenshot)
        : pageUrl_(std::move(pageUrl)), screenshot_(std::move(screenshot)) {}

    bool captured() const { return captured_; }

    // The window kit asks for the skin's "CefBrowser" element.
    CControlUI* CreateControl(LPCTSTR pstrClass) override {
        if (CDuiString(pstrClass) != L"CefBrowser") return nullptr;
        browser_ = new CCefBrowserUI(m_hWnd, this);
        browser_->SetAttribute(L"url", CefString(pageUrl_).ToWString().c_str());
        return browser_;
    }

    void InitWindow() override {
        if (browser_) browser_->SetFunction("CallFunction", AnswerPage);
    }

    void Notify(TNotifyUI& msg) override {
        if (msg.sType == L"click" && msg.pSender && msg.pSender->GetName() == L"closebtn") {
            Close();
            return;
        }
        WindowImplBase::Notify(msg);
    }

    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override {
        switch (uMsg) {
            case kBrowserCreated:
                // The browser's view takes the control's rectangle.
                if (browser_) browser_->SetPos(browser_->GetPos());
                break;
            case kPageLoaded:
                if (!screenshot_.empty() && !clicked_) {
                    clicked_ = true;
                    browser_->ExectueJS(kScriptedClicks);
                }
                break;
            case kTitleChanged: {
                std::lock_guard lock(mutex_);
                // Let the view present the replies before the region is read.
                if (!screenshot_.empty() && title_ == kRepliesShown)
                    SetTimer(m_hWnd, kCaptureTimer, 500, nullptr);
                break;
            }
            case WM_TIMER:
                if (wParam == kCaptureTimer) {
                    KillTimer(m_hWnd, kCaptureTimer);
                    captured_ = GrabWindowRegion(m_hWnd, screenshot_);
                    Close();
                }
                break;
            default:
                break;
        }
        bHandled = FALSE;
        (void)lParam;
        return 0;
    }

    LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override {
        if (browser_) browser_->CloseCefWindow();
        return WindowImplBase::OnClose(uMsg, wParam, lParam, bHandled);
    }

    LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override {
        PostQuitMessage(0);
        return WindowImplBase::OnDestroy(uMsg, wParam, lParam, bHandled);
    }

    // Browser events arrive on the runtime's thread: they are handed to the
    // window's thread as messages.
    ILoadHandleSlot* GetLoadHandleSlot(std::wstring) override { return this; }
    ILifeSpanHandleSlot* GetLifeSpanHandleSlot(std::wstring) override { return this; }
    IDisplayHandleSolt* GetDisplayHandleSolt(std::wstring) override { return this; }

    void OnAfterCreated(CefRefPtr<CefBrowser>) override {
        ::PostMessageW(m_hWnd, kBrowserCreated, 0, 0);
    }
    void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int) override {
        if (frame->IsMain()) ::PostMessageW(m_hWnd, kPageLoaded, 0, 0);
    }
    void OnTitleChange(CefRefPtr<CefBrowser>, const CefString& title) override {
        {
            std::lock_guard lock(mutex_);
            title_ = title.ToString();
        }
        ::PostMessageW(m_hWnd, kTitleChanged, 0, 0);
    }
    void OnAddressChange(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString&) override {}
    void OnFaviconURLChange(CefRefPtr<CefBrowser>, const std::vector<CefString>&) override {}
    void OnFullscreenModeChange(CefRefPtr<CefBrowser>, bool) override {}
    void OnTooltip(CefRefPtr<CefBrowser>, CefString&) override {}
    void OnStatusMessage(CefRefPtr<CefBrowser>, const CefString&) override {}
    void OnConsoleMessage(CefRefPtr<CefBrowser>, const CefString& message, const CefString&,
                          int line) override {
        std::fprintf(stderr, "page console (line %d): %s\n", line, message.ToString().c_str());
    }

protected:
    CDuiString GetSkinFolder() override { return L""; }
    CDuiString GetSkinFile() override { return L"browser_demo.xml"; }
    LPCTSTR GetWindowClassName() const override { return L"FoliokaBrowserDemo"; }
    UILIB_RESOURCETYPE GetResourceType() const override { return UILIB_ZIPRESOURCE; }
    LPCTSTR GetResourceID() const override { return MAKEINTRESOURCEW(130); }

private:
    std::string pageUrl_;
    std::string screenshot_;
    CCefBrowserUI* browser_ = nullptr;
    std::mutex mutex_;
    std::string title_;
    bool clicked_ = false;
    bool captured_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    std::string screenshot;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--screenshot" && i + 1 < argc) {
            screenshot = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--screenshot FILE.png]\n", argv[0]);
            return 2;
        }
    }
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::fprintf(stderr, "browser_demo: no display (DISPLAY is not set)\n");
        return 1;
    }

    HINSTANCE instance = GetModuleHandleW(nullptr);
    CCefBrowserUI::InitCef(instance, L"", L"");
    CPaintManagerUI::SetInstance(instance);

    const std::string page = "file://" + ProgramFolder() + "/demo_pages/browser_demo.html";
    DemoWindow window(page, screenshot);
    HWND hwnd =
        window.Create(nullptr, L"Folioka browser demo", WS_POPUP | WS_VISIBLE, 0, 40, 40, 0, 0);
    if (!hwnd) {
        std::fprintf(stderr, "browser_demo: the window could not be created\n");
        CCefBrowserUI::Quit();
        return 1;
    }
    CPaintManagerUI::MessageLoop();
    CCefBrowserUI::Quit();
    CPaintManagerUI::Term();

    if (!screenshot.empty()) {
        if (!window.captured()) {
            std::fprintf(stderr, "browser_demo: no screenshot was written\n");
            return 1;
        }
        std::printf("browser_demo: screenshot written to %s\n", screenshot.c_str());
    }
    return 0;
}
