// Renders every window description of the main program's skin alone, from
// the packed skin built into this program (resource "ZIPRES" 130), to PNG
// files: render_skins <output folder>. Some windows are rendered a second
// time in the states their windows put them in (waiting page, error page,
// signed in, notices with text), so that each look can be checked by eye.
// The program's own controls are the real ones; only the browser's page,
// which is not part of the skin, is a placeholder.
#include <windows.h>

#include <duilib/UIlib.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "own_controls.h"

using namespace DuiLib;

namespace {

// The browser area: the pages are not part of the skin, so it shows a quiet
// placeholder.
class PageStandIn : public CControlUI {
public:
    // A light grey fill stands where the page would be drawn.
    PageStandIn() { SetBkColor(0xFFF5F7FA); }
    // Draws the caption on one line, centred both ways in the control's rectangle.
    void PaintText(HDC hDC) override {
        RECT rc = m_rcItem;
        CRenderEngine::DrawText(hDC, m_pManager, rc, L"网页内容", 0xFFB4BAC4, -1,
                                DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    }
};

using Setup = std::function<void(CPaintManagerUI&)>;

// Loads one description file, lets the shot's setup adjust its controls, and flags `ready` so main
// can tell when the window exists.
class SkinWindow : public WindowImplBase {
public:
    SkinWindow(LPCTSTR file, Setup setup) : file_(file), setup_(std::move(setup)) {}
    // main pumps messages until this becomes true or 500 rounds pass.
    bool ready = false;

    void InitWindow() override {
        // Runs once the controls exist, so FindControl inside the setup can reach them. The null
        // check lets a shot without a setup pass.
        if (setup_) setup_(m_PaintManager);
        ready = true;
    }
    CControlUI* CreateControl(LPCTSTR pstrClass) override {
        // Every CefBrowser tag becomes the placeholder; any other unknown class goes to the
        // program's own control factory.
        if (CompareNoCase(pstrClass, L"CefBrowser") == 0) return new PageStandIn;
        return CreateOwnControl(pstrClass);
    }
    // Left empty: main's unique_ptr owns each window object and frees it.
    void OnFinalMessage(HWND) override {}
    // Returns the paint manager's result; main does not check it.
    bool ShowTranslucentOver(HWND below) { return m_PaintManager.SetTranslucentOver(below); }

protected:
    // With no folder, the bare file name is looked up in the packed skin that main installs.
    CDuiString GetSkinFolder() override { return L""; }
    CDuiString GetSkinFile() override { return file_; }
    LPCTSTR GetWindowClassName() const override { return L"SkinRenderWnd"; }

private:
    CDuiString file_;
    Setup setup_;
};

// Each round drains the queue, then waits up to 10 ms for new input, so Pump(1) takes about 10 ms
// when idle. DuiLib's TranslateMessage gets each message first and may consume it.
void Pump(int rounds) {
    for (int i = 0; i < rounds; ++i) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (!CPaintManagerUI::TranslateMessage(&msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

// These helpers skip names the description lacks, so a setup never fails a shot.
void Show(CPaintManagerUI& m, LPCTSTR name, bool visible) {
    if (CControlUI* c = m.FindControl(name)) c->SetVisible(visible);
}
void Text(CPaintManagerUI& m, LPCTSTR name, LPCTSTR text) {
    if (CControlUI* c = m.FindControl(name)) c->SetText(text);
}
void Attr(CPaintManagerUI& m, LPCTSTR name, LPCTSTR attr, LPCTSTR value) {
    if (CControlUI* c = m.FindControl(name)) c->SetAttribute(attr, value);
}
// Builds a setup that selects `page` of the control named "tab". The cast assumes that control is
// a tab layout.
Setup Tab(int page) {
    return [page](CPaintManagerUI& m) {
        if (auto* tab = static_cast<CTabLayoutUI*>(m.FindControl(L"tab"))) tab->SelectItem(page);
    };
}

// `file` is the description to load; `output` is the PNG's base name.
struct Shot {
    const wchar_t* file;
    const char* output;
    Setup setup;
    // The description of a window this one is shown translucent over (the
    // cover over the main window), or null.
    const wchar_t* over = nullptr;
};

std::vector<Shot> Shots() {
    // An empty function: InitWindow checks it and skips the setup.
    const Setup none;
    return {
        {L"Main.xml", "Main", none},
        {L"Main.xml", "Main-loading", Tab(1)},
        {L"Main.xml", "Main-error", Tab(2)},
        {L"Main.xml", "Main-signedin",
         [](CPaintManagerUI& m) {
             // The signed-in look hides the sign-in entries and shows the head picture and name
             // with a sample ID.
             Show(m, L"personal", false);
             Show(m, L"member", false);
             Show(m, L"personalHead", true);
             Show(m, L"username", true);
             Text(m, L"username", L"ID: 10086");
             // A member, before the head picture has arrived.
             Attr(m, L"personalHead", L"foreimage",
                  L"file = 'button\\nav_vip.png' source = '0,0,16,16' dest = '13,14,29,30'");
         }},
        {L"Abouts.xml", "Abouts", none},
        {L"DownLoadList.xml", "DownLoadList", none},
        {L"MyDetail.xml", "MyDetail", none},
        {L"MyDetail.xml", "MyDetail-loading", Tab(1)},
        {L"MyDetail.xml", "MyDetail-error", Tab(2)},
        {L"MyOrder.xml", "MyOrder-error", Tab(2)},
        {L"OpenMember.xml", "OpenMember-error", Tab(2)},
        {L"UserDetail.xml", "UserDetail", none},
        {L"UserDetail.xml", "UserDetail-loading", Tab(1)},
        {L"UserDetail.xml", "UserDetail-error", Tab(2)},
        {L"StartUp.xml", "StartUp", none},
        {L"Cover.xml", "Cover", none, L"Main.xml"},
        {L"ContactUs.xml", "ContactUs", none},
        {L"DownProgress.xml", "DownProgress",
         [](CPaintManagerUI& m) {
             // Half-way through a download: the ring at 45 with matching text.
             Attr(m, L"cpro", L"value", L"45");
             Text(m, L"provalue", L"正在下载 45%");
         }},
        {L"DownProgress.xml", "DownProgress-done",
         [](CPaintManagerUI& m) {
             // Finished: the ring is full and the open-file button is shown.
             Attr(m, L"cpro", L"value", L"100");
             Text(m, L"provalue", L"下载完成！");
             Show(m, L"openfile", true);
         }},
        {L"MyMenu.xml", "MyMenu", none},
        {L"Set.xml", "Set",
         [](CPaintManagerUI& m) { Text(m, L"path", L"D:\\Folioka\\下载文件\\"); }},
        {L"msg.xml", "msg", [](CPaintManagerUI& m) { Text(m, L"MessageText", L"正在下载文件……"); }},
        {L"msg.xml", "msg-message",
         [](CPaintManagerUI& m) {
             // Swaps the progress ring for the sign image and shows a short notice.
             Show(m, L"cpro", false);
             Show(m, L"log", true);
             Text(m, L"MessageText", L"已添加到下载");
         }},
        {L"msg2.xml", "msg2",
         [](CPaintManagerUI& m) { Text(m, L"filename", L"2024年度工作总结汇报模板.pptx"); }},
        {L"msg3.xml", "msg3",
         [](CPaintManagerUI& m) { Text(m, L"MessageText", L"确定退出Folioka办公吗？"); }},
        {L"msg3.xml", "msg3-single",
         [](CPaintManagerUI& m) {
             // The single-button form: a different sign image, with only button1 visible.
             Attr(m, L"log", L"bkimage", L"file='button\\tishi1.png'");
             Show(m, L"button1", true);
             Show(m, L"button2", false);
             Text(m, L"MessageText", L"已是最新版本");
         }},
        {L"update.xml", "update",
         [](CPaintManagerUI& m) {
             // The update ring part-way, with its progress text.
             Attr(m, L"prog", L"value", L"37");
             Text(m, L"errortip", L"正在下载37%");
         }},
        {L"update.xml", "update-failed",
         [](CPaintManagerUI& m) {
             // The failed update: a full ring, an error text and both buttons shown.
             Attr(m, L"prog", L"value", L"100");
             Text(m, L"errortip", L"升级包MD5校验不一致,下载失败");
             Show(m, L"confirm_btn1", true);
             Show(m, L"closebtn", true);
         }},
        {L"Login.xml", "Login", none},
        {L"Pay.xml", "Pay", none},
    };
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: render_skins <output folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    // The skin is built into this program as resource 130 of type "ZIPRES".
    HMODULE self = GetModuleHandleW(nullptr);
    HRSRC res = FindResourceW(self, MAKEINTRESOURCEW(130), L"ZIPRES");
    // bytes stays null when the resource is missing, which ends the run with exit code 1.
    const void* bytes = res ? LockResource(LoadResource(self, res)) : nullptr;
    if (!bytes) {
        std::fprintf(stderr, "render_skins: no skin resource\n");
        return 1;
    }
    // Both must be set before any window is created, because every description is read from this
    // packed skin.
    CPaintManagerUI::SetInstance(self);
    CPaintManagerUI::SetResourceZip(bytes, SizeofResource(self, res));

    int failures = 0;
    for (const Shot& shot : Shots()) {
        // Declared per shot, so the window underneath outlives the shot's own window and is
        // destroyed after it.
        std::unique_ptr<SkinWindow> below;
        HWND belowWnd = nullptr;
        if (shot.over) {
            below = std::make_unique<SkinWindow>(shot.over, Setup());
            // Created first so its handle can be passed as the shot window's parent.
            belowWnd = below->Create(nullptr, L"skin", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0);
            // Waits at most 500 rounds, about 5 seconds, for InitWindow to run.
            for (int i = 0; belowWnd && !below->ready && i < 500; ++i) Pump(1);
            if (belowWnd) UpdateWindow(belowWnd);
        }
        auto window = std::make_unique<SkinWindow>(shot.file, shot.setup);
        HWND hwnd = window->Create(belowWnd, L"skin", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0);
        for (int i = 0; hwnd && !window->ready && i < 500; ++i) Pump(1);
        // Translucency can only be applied once both windows exist.
        if (hwnd && belowWnd) window->ShowTranslucentOver(belowWnd);
        // The rings glide to their values in 11 steps of 20 ms: let them
        // arrive before the picture is taken.
        const DWORD settle = GetTickCount();
        while (GetTickCount() - settle < 400) Pump(1);
        // Built with a forward slash; ToWindowsPath converts it before the write.
        const std::string path = folder + "/" + shot.output + ".png";
        // A window that never became ready counts as a failure and is not captured.
        bool ok = hwnd && window->ready;
        if (ok) {
            UpdateWindow(hwnd);
            ok = win32::RenderWindowToPng(hwnd, win32::ToWindowsPath(path));
        }
        // "FAILED" is padded to eight characters so it lines up with "rendered".
        std::printf("%s %s\n", ok ? "rendered" : "FAILED  ", path.c_str());
        failures += ok ? 0 : 1;
        // The shot window goes first, then the one beneath it. Pump(2) lets the destroy messages
        // be handled before the next shot.
        if (hwnd && IsWindow(hwnd)) DestroyWindow(hwnd);
        if (belowWnd && IsWindow(belowWnd)) DestroyWindow(belowWnd);
        Pump(2);
    }
    // Runs only after every window is gone.
    CPaintManagerUI::Term();
    return failures == 0 ? 0 : 1;
}
