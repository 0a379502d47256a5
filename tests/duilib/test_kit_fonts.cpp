// The kit's font table holds GDI fonts: any GDI call takes them, and text
// measured or drawn through GDI with them is what the kit measures and draws.
#include <windows.h>

#include <duilib/UIlib.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dib_canvas.h"

namespace {

using DuiLib::CPaintManagerUI;
using DuiLib::CRenderEngine;

struct TableFont {
    int id;
    int size;
    bool bold;
    bool underline;
};
const TableFont kFonts[] = {{0, 12, false, false}, {1, 18, true, true}};
const wchar_t* const kTexts[] = {L"", L"ID: 1234567890abcdef", L"加载资源文件失败",
                                 L"Mixed 中文 text"};

// The pixels of a white top-down 32-bit DIB in a memory DC.
class Canvas : public testsupport::DibCanvas {
public:
    Canvas() : DibCanvas(kWidth, kHeight) {}
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 40;
};

TEST(KitFontsTest, TableFontsAreGdiFontsMeasuringAndDrawingAsTheKit) {
    CPaintManagerUI manager;
    for (const TableFont& f : kFonts)
        manager.AddFont(f.id, L"微软雅黑", f.size, f.bold, f.underline, false);

    for (const TableFont& f : kFonts) {
        SCOPED_TRACE(f.id);
        HFONT font = manager.GetFont(f.id);
        EXPECT_EQ(manager.GetFontIndex(font), f.id);
        LOGFONTW lf{};
        ASSERT_EQ(GetObjectW(font, sizeof lf, &lf), static_cast<int>(sizeof lf));
        EXPECT_EQ(lf.lfHeight, -f.size);
        EXPECT_EQ(lf.lfWeight, f.bold ? FW_BOLD : FW_NORMAL);
        EXPECT_EQ(lf.lfUnderline != 0, f.underline);
        EXPECT_EQ(std::wstring(lf.lfFaceName), L"微软雅黑");

        for (const wchar_t* text : kTexts) {
            SCOPED_TRACE(win32::ToUtf8(text));
            HDC dc = GetDC(nullptr);
            HGDIOBJ old = SelectObject(dc, font);
            SIZE gdi{};
            GetTextExtentPoint32W(dc, text, static_cast<int>(wcslen(text)), &gdi);
            const SIZE kit = CRenderEngine::GetTextSize(dc, &manager, text, f.id, DT_SINGLELINE);
            EXPECT_EQ(gdi.cx, kit.cx);
            EXPECT_EQ(gdi.cy, kit.cy);
            SelectObject(dc, old);
            ReleaseDC(nullptr, dc);

            // The same pixels, drawn by the kit and through GDI.
            Canvas byKit, byGdi;
            RECT rc{4, 2, Canvas::kWidth, Canvas::kHeight};
            CRenderEngine::DrawText(byKit.dc(), &manager, rc, text, 0xFF000000, f.id,
                                    DT_SINGLELINE | DT_NOPREFIX);
            old = SelectObject(byGdi.dc(), font);
            SetBkMode(byGdi.dc(), TRANSPARENT);
            rc = RECT{4, 2, Canvas::kWidth, Canvas::kHeight};
            DrawTextW(byGdi.dc(), text, -1, &rc, DT_SINGLELINE | DT_NOPREFIX);
            SelectObject(byGdi.dc(), old);
            EXPECT_TRUE(byKit.Pixels() == byGdi.Pixels());
            if (*text) {
                EXPECT_FALSE(byGdi.Pixels() == Canvas().Pixels());  // something was drawn
            }
        }
    }

    // Ids the table lacks give the default font, a GDI font as well.
    LOGFONTW lf{};
    EXPECT_EQ(GetObjectW(manager.GetFont(99), sizeof lf, &lf), static_cast<int>(sizeof lf));

    // The table deletes its fonts.
    HFONT gone = manager.GetFont(1);
    manager.RemoveAllFonts();
    EXPECT_EQ(GetObjectW(gone, sizeof lf, &lf), 0);
}

}  // namespace
