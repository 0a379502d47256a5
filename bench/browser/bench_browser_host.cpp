// The program side of the browser benchmarks: starts the browser runtime as
// the program does, shows one browser control in a plain window and reports
// on standard output.
//
//   bench_browser_host --load URL     prints "loadend" at the first page's
//                                     load end, then exits
//   bench_browser_host --bridge URL   the page answers with its title
//                                     "bridge:<ms>:<ms>"; printed as
//                                     "bridge <ms> <ms>", then exits
//
// For --bridge the window registers "CallFunction": "short" answers "ok",
// "long" answers a 1023-unit text.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "cef_browser_ui.h"

namespace {

constexpr UINT kCreated = WM_APP + 1;
constexpr UINT kLoadEnd = WM_APP + 2;
constexpr UINT kTitle = WM_APP + 3;

HWND g_window = nullptr;

class Slots : public ISetHandleSolt,
              public DuiLib::ILifeSpanHandleSlot,
              public DuiLib::ILoadHandleSlot,
              public DuiLib::IDisplayHandleSolt {
public:
    DuiLib::ILoadHandleSlot* GetLoadHandleSlot(std::wstring) override { return this; }
    DuiLib::ILifeSpanHandleSlot* GetLifeSpanHandleSlot(std::wstring) override { return this; }
    DuiLib::IDisplayHandleSolt* GetDisplayHandleSolt(std::wstring) override { return this; }

    void OnAfterCreated(CefRefPtr<CefBrowser>) override { PostMessageW(g_window, kCreated, 0, 0); }
    void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int) override {
        if (frame->IsMain()) PostMessageW(g_window, kLoadEnd, 0, 0);
    }
    void OnTitleChange(CefRefPtr<CefBrowser>, const CefString& value) override {
        {
            std::lock_guard lock(mutex);
            title = value.ToString();
        }
        PostMessageW(g_window, kTitle, 0, 0);
    }
    void OnAddressChange(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString&) override {}
    void OnFaviconURLChange(CefRefPtr<CefBrowser>, const std::vector<CefString>&) override {}
    void OnFullscreenModeChange(CefRefPtr<CefBrowser>, bool) override {}
    void OnTooltip(CefRefPtr<CefBrowser>, CefString&) override {}
    void OnStatusMessage(CefRefPtr<CefBrowser>, const CefString&) override {}
    void OnConsoleMessage(CefRefPtr<CefBrowser>, const CefString&, const CefString&, int) override {
    }

    std::mutex mutex;
    std::string title;
};

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "--load") && std::strcmp(argv[1], "--bridge"))) {
        std::fprintf(stderr, "usage: %s --load|--bridge URL\n", argv[0]);
        return 2;
    }
    const bool bridge = std::strcmp(argv[1], "--bridge") == 0;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    CCefBrowserUI::InitCef(instance, L"", L"");

    WNDCLASSW wc{};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.lpszClassName = L"BenchBrowserHost";
    RegisterClassW(&wc);
    g_window = CreateWindowExW(0, L"BenchBrowserHost", L"bench", WS_POPUP | WS_VISIBLE, 0, 0, 800,
                               600, nullptr, nullptr, instance, nullptr);
    if (!g_window) {
        CCefBrowserUI::Quit();
        return 1;
    }
    Slots slots;
    CCefBrowserUI control(g_window, &slots);
    control.SetAttribute(L"name", L"browser");
    control.SetAttribute(L"url", CefString(std::string(argv[2])).ToWString().c_str());
    control.DoInit();
    if (bridge) {
        const std::u16string long_reply(1023, u'x');
        control.SetFunction("CallFunction", [long_reply](CefRefPtr<CefListValue> args) {
            CefRefPtr<CefValue> value = CefValue::Create();
            if (args->GetSize() > 1 && args->GetString(1).ToString() == "long")
                value->SetString(long_reply);
            else
                value->SetString("ok");
            return value;
        });
    }

    int status = 1;
    bool done = false;
    MSG msg;
    while (!done && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.hwnd == g_window && msg.message == kCreated) {
            control.SetPos(RECT{0, 0, 800, 600});
        } else if (msg.hwnd == g_window && msg.message == kLoadEnd && !bridge) {
            std::printf("loadend\n");
            std::fflush(stdout);
            status = 0;
            done = true;
        } else if (msg.hwnd == g_window && msg.message == kTitle && bridge) {
            std::string title;
            {
                std::lock_guard lock(slots.mutex);
                title = slots.title;
            }
            double short_ms = 0, long_ms = 0;
            if (std::sscanf(title.c_str(), "bridge:%lf:%lf", &short_ms, &long_ms) == 2) {
                std::printf("bridge %.3f %.3f\n", short_ms, long_ms);
                std::fflush(stdout);
                status = 0;
                done = true;
            } else if (title.rfind("error:", 0) == 0) {
                std::fprintf(stderr, "%s\n", title.c_str());
                done = true;
            }
        } else {
            DispatchMessageW(&msg);
        }
    }
    control.CloseCefWindow();
    DestroyWindow(g_window);
    CCefBrowserUI::Quit();
    return status;
}
