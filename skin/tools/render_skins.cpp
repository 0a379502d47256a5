// Renders every window description of the main program's skin alone, from
// the packed skin built into this program (resource "ZIPRES" 130), to PNG
// files: render_skins <output folder>. Some windows are rendered a second
// time in the states their windows put them in (waiting page, error page,
// notices with text), so that each look can be checked by eye. The program's
// own controls are drawn by small stand-ins that paint what the real ones
// show at rest.
#include <windows.h>

#include <cairo.h>
#include <duilib/UIlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace DuiLib;

namespace {

DWORD ColourValue(LPCTSTR text) {
    while (*text == L' ') ++text;
    if (*text == L'#') ++text;
    return static_cast<DWORD>(std::wcstoul(text, nullptr, 16));
}

void SetRgba(cairo_t* cr, DWORD argb) {
    cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0,
                          (argb & 0xFF) / 255.0, ((argb >> 24) & 0xFF) / 255.0);
}

// The browser area: the pages are not part of the skin, so it shows a quiet
// placeholder.
class PageStandIn : public CControlUI {
public:
    PageStandIn() { SetBkColor(0xFFF5F7FA); }
    void PaintText(HDC hDC) override {
        RECT rc = m_rcItem;
        CRenderEngine::DrawText(hDC, m_pManager, rc, L"网页内容", 0xFFB4BAC4, -1,
                                DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    }
};

// A frame strip: shows its first frame at the control's top-left corner.
class StripStandIn : public CLabelUI {
public:
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override {
        const CDuiString name = pstrName;
        if (name == L"bkimage") {
            strip_ = pstrValue;
        } else if (name == L"framesize") {
            frame_ = ParseSize(pstrValue);
        } else if (name != L"autoplay" && name != L"trigplay" && name != L"framecount" &&
                   name != L"interval" && name != L"loop" && name != L"loopcount") {
            CLabelUI::SetAttribute(pstrName, pstrValue);
        }
    }
    void PaintBkImage(HDC hDC) override {
        if (strip_.IsEmpty()) return;
        wchar_t image[400];
        std::swprintf(image, 400, L"file='%ls' source='0,0,%ld,%ld' dest='0,0,%ld,%ld'",
                      strip_.GetData(), static_cast<long>(frame_.cx), static_cast<long>(frame_.cy),
                      static_cast<long>(frame_.cx), static_cast<long>(frame_.cy));
        DrawImage(hDC, image);
    }

private:
    CDuiString strip_;
    SIZE frame_{24, 24};
};

// A ring progress: background ring and the value's arc from 12 o'clock.
class RingStandIn : public CProgressUI {
public:
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override {
        const CDuiString name = pstrName;
        if (name == L"progresswidth")
            width_ = static_cast<int>(std::wcstol(pstrValue, nullptr, 10));
        else if (name == L"progressforecolor")
            fore_ = ColourValue(pstrValue);
        else if (name == L"progressbkcolor")
            back_ = ColourValue(pstrValue);
        else if (name != L"progressforecolor2" && name != L"forecolorangle" && name != L"animate")
            CProgressUI::SetAttribute(pstrName, pstrValue);
    }
    void PaintStatusImage(HDC hDC) override {
        cairo_t* cr = win32::CairoFromDC(hDC);
        const int d = std::min(GetWidth(), GetHeight()) - 4;
        if (!cr || d < 2 * width_) return;
        const double diameter = d - width_;
        const double cx = m_rcItem.left + 2 + width_ / 2.0 + diameter / 2;
        const double cy = m_rcItem.top + 2 + width_ / 2.0 + diameter / 2;
        cairo_save(cr);
        cairo_set_line_width(cr, width_);
        cairo_new_path(cr);
        cairo_arc(cr, cx, cy, diameter / 2, 0, 2 * M_PI);
        SetRgba(cr, back_);
        cairo_stroke(cr);
        const double sweep = GetMaxValue() > 0 ? 2 * M_PI * GetValue() / GetMaxValue() : 0;
        if (sweep > 0.001) {
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            cairo_new_path(cr);
            cairo_arc(cr, cx, cy, diameter / 2, -M_PI / 2, -M_PI / 2 + sweep);
            SetRgba(cr, fore_);
            cairo_stroke(cr);
        }
        cairo_restore(cr);
    }

private:
    int width_ = 10;
    DWORD fore_ = 0xFF8080FF;
    DWORD back_ = 0xFFFFFFFF;
};

using Setup = std::function<void(CPaintManagerUI&)>;

class SkinWindow : public WindowImplBase {
public:
    SkinWindow(LPCTSTR file, Setup setup) : file_(file), setup_(std::move(setup)) {}
    bool ready = false;

    void InitWindow() override {
        if (setup_) setup_(m_PaintManager);
        ready = true;
    }
    CControlUI* CreateControl(LPCTSTR pstrClass) override {
        if (CompareNoCase(pstrClass, L"CefBrowser") == 0) return new PageStandIn;
        if (CompareNoCase(pstrClass, L"CHeadUI") == 0) return new CButtonUI;
        if (CompareNoCase(pstrClass, L"ImageAnim") == 0) return new StripStandIn;
        if (CompareNoCase(pstrClass, L"circleprogress") == 0) return new RingStandIn;
        return nullptr;
    }
    void OnFinalMessage(HWND) override {}

protected:
    CDuiString GetSkinFolder() override { return L""; }
    CDuiString GetSkinFile() override { return file_; }
    LPCTSTR GetWindowClassName() const override { return L"SkinRenderWnd"; }

private:
    CDuiString file_;
    Setup setup_;
};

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

void Show(CPaintManagerUI& m, LPCTSTR name, bool visible) {
    if (CControlUI* c = m.FindControl(name)) c->SetVisible(visible);
}
void Text(CPaintManagerUI& m, LPCTSTR name, LPCTSTR text) {
    if (CControlUI* c = m.FindControl(name)) c->SetText(text);
}
void Attr(CPaintManagerUI& m, LPCTSTR name, LPCTSTR attr, LPCTSTR value) {
    if (CControlUI* c = m.FindControl(name)) c->SetAttribute(attr, value);
}
Setup Tab(int page) {
    return [page](CPaintManagerUI& m) {
        if (auto* tab = static_cast<CTabLayoutUI*>(m.FindControl(L"tab"))) tab->SelectItem(page);
    };
}

struct Shot {
    const wchar_t* file;
    const char* output;
    Setup setup;
};

std::vector<Shot> Shots() {
    const Setup none;
    return {
        {L"Main.xml", "Main", none},
        {L"Main.xml", "Main-loading", Tab(1)},
        {L"Main.xml", "Main-error", Tab(2)},
        {L"Main.xml", "Main-signedin",
         [](CPaintManagerUI& m) {
             Show(m, L"personal", false);
             Show(m, L"member", false);
             Show(m, L"personalHead", true);
             Show(m, L"username", true);
             Text(m, L"username", L"Folioka用户");
             Attr(m, L"personalHead", L"bkcolor", L"#FFD6E4FF");
             Attr(m, L"personalHead", L"borderround", L"32,32");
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
        {L"Cover.xml", "Cover", none},
        {L"ContactUs.xml", "ContactUs", none},
        {L"DownProgress.xml", "DownProgress",
         [](CPaintManagerUI& m) {
             Attr(m, L"cpro", L"value", L"45");
             Text(m, L"provalue", L"正在下载 45%");
         }},
        {L"DownProgress.xml", "DownProgress-done",
         [](CPaintManagerUI& m) {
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
             Attr(m, L"log", L"bkimage", L"file='button\\tishi1.png'");
             Show(m, L"button1", true);
             Show(m, L"button2", false);
             Text(m, L"MessageText", L"已是最新版本");
         }},
        {L"update.xml", "update",
         [](CPaintManagerUI& m) {
             Attr(m, L"prog", L"value", L"37");
             Text(m, L"errortip", L"正在下载37%");
         }},
        {L"update.xml", "update-failed",
         [](CPaintManagerUI& m) {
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
    HMODULE self = GetModuleHandleW(nullptr);
    HRSRC res = FindResourceW(self, MAKEINTRESOURCEW(130), L"ZIPRES");
    const void* bytes = res ? LockResource(LoadResource(self, res)) : nullptr;
    if (!bytes) {
        std::fprintf(stderr, "render_skins: no skin resource\n");
        return 1;
    }
    CPaintManagerUI::SetInstance(self);
    CPaintManagerUI::SetResourceZip(bytes, SizeofResource(self, res));

    int failures = 0;
    for (const Shot& shot : Shots()) {
        auto window = std::make_unique<SkinWindow>(shot.file, shot.setup);
        HWND hwnd = window->Create(nullptr, L"skin", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0);
        for (int i = 0; hwnd && !window->ready && i < 500; ++i) Pump(1);
        Pump(3);
        const std::string path = folder + "/" + shot.output + ".png";
        bool ok = hwnd && window->ready;
        if (ok) {
            UpdateWindow(hwnd);
            ok = win32::RenderWindowToPng(hwnd, win32::ToWindowsPath(path));
        }
        std::printf("%s %s\n", ok ? "rendered" : "FAILED  ", path.c_str());
        failures += ok ? 0 : 1;
        if (hwnd && IsWindow(hwnd)) DestroyWindow(hwnd);
        Pump(2);
    }
    CPaintManagerUI::Term();
    return failures == 0 ? 0 : 1;
}
