// The program side of the browser benchmarks: starts the browser runtime as
// the program does, shows one browser control in a plain window and reports
// on standard output.
//
//   bench_browser_host --load URL     prints "loadend" at the first page's
//                                     load end and stays until it is ended
//   bench_browser_host --bridge URL   prints "ready" once the page has
//                                     loaded, then runs one batch of page
//                                     calls for every line "short N" or
//                                     "long N" read on standard input and
//                                     prints "bridge <microseconds per
//                                     call>" (or "error ..."); ends at the
//                                     end of its input
//
// For --bridge the window registers "CallFunction": "short" answers "ok",
// "long" answers a 1023-unit text, and "mark", called by the page before and
// after each batch, takes the time: the batch is timed here, with the
// steady clock, from the first mark's arrival to the second's.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "cef_browser_ui.h"

namespace {

constexpr UINT kCreated = WM_APP + 1;
constexpr UINT kLoadEnd = WM_APP + 2;
constexpr UINT kBatch = WM_APP + 3;  // lParam: a new std::string, the batch's script
constexpr UINT kInputEnd = WM_APP + 4;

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
    void OnTitleChange(CefRefPtr<CefBrowser>, const CefString&) override {}
    void OnAddressChange(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString&) override {}
    void OnFaviconURLChange(CefRefPtr<CefBrowser>, const std::vector<CefString>&) override {}
    void OnFullscreenModeChange(CefRefPtr<CefBrowser>, bool) override {}
    void OnTooltip(CefRefPtr<CefBrowser>, CefString&) override {}
    void OnStatusMessage(CefRefPtr<CefBrowser>, const CefString&) override {}
    void OnConsoleMessage(CefRefPtr<CefBrowser>, const CefString&, const CefString&, int) override {
    }
};

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Reads the batch requests and hands each to the window's thread as script.
void ReadRequests() {
    std::string line;
    while (std::getline(std::cin, line)) {
        char kind[16] = {};
        int calls = 0;
        if (std::sscanf(line.c_str(), "%15s %d", kind, &calls) != 2 || calls <= 0) continue;
        const int units = std::strcmp(kind, "long") == 0 ? 1023 : 2;
        auto* script = new std::string("batch('" + std::string(kind) + "', " +
                                       std::to_string(calls) + ", " + std::to_string(units) + ");");
        PostMessageW(g_window, kBatch, 0, reinterpret_cast<LPARAM>(script));
    }
    PostMessageW(g_window, kInputEnd, 0, 0);
}

// The batch timer: the page's "mark" calls, on the browser's UI thread.
struct BatchTimer {
    bool started = false;
    int calls = 0;
    std::chrono::steady_clock::time_point start;

    void Mark(const std::string& params) {
        const auto now = std::chrono::steady_clock::now();
        if (!started) {
            started = true;
            calls = std::atoi(params.c_str());
            start = now;
            return;
        }
        started = false;
        // Between the marks: the calls, and one more round trip (the first
        // mark's answer, the second mark's request).
        const double us = std::chrono::duration<double, std::micro>(now - start).count();
        if (params == "ok")
            std::printf("bridge %.3f\n", us / (calls + 1));
        else
            std::printf("error %s\n", params.c_str());
        std::fflush(stdout);
    }
};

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
    BatchTimer timer;
    if (bridge) {
        const std::u16string long_reply(1023, u'x');
        control.SetFunction("CallFunction", [long_reply, &timer](CefRefPtr<CefListValue> args) {
            CefRefPtr<CefValue> value = CefValue::Create();
            const std::string fn = args->GetSize() > 1 ? args->GetString(1).ToString() : "";
            if (fn == "mark")
                timer.Mark(args->GetString(2).ToString());
            else if (fn == "long")
                value->SetString(long_reply);
            else
                value->SetString("ok");
            return value;
        });
    }

    int status = 1;
    bool done = false;
    bool loaded = false;
    MSG msg;
    while (!done && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.hwnd == g_window && msg.message == kCreated) {
            control.SetPos(RECT{0, 0, 800, 600});
        } else if (msg.hwnd == g_window && msg.message == kLoadEnd && !loaded) {
            loaded = true;
            std::printf(bridge ? "ready\n" : "loadend\n");
            std::fflush(stdout);
            status = 0;
            if (bridge) std::thread(ReadRequests).detach();
        } else if (msg.hwnd == g_window && msg.message == kBatch) {
            std::unique_ptr<std::string> script(reinterpret_cast<std::string*>(msg.lParam));
            control.ExectueJS(CefString(*script));
        } else if (msg.hwnd == g_window && msg.message == kInputEnd) {
            done = true;
        } else {
            DispatchMessageW(&msg);
        }
    }
    control.CloseCefWindow();
    DestroyWindow(g_window);
    CCefBrowserUI::Quit();
    return status;
}
