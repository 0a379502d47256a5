// Fitting a text into a pixel width with an ellipsis, measured in a window
// kit font on a window's DC.
#include <gtest/gtest.h>

#include <duilib/UIManager.h>

#include <string>

#include "process_window_utils.h"

namespace {

// Pixel budget handed to FitTextToWidth and checked against the measured width of every result.
constexpr int kMaxWidth = 180;
// Default character index for the ellipsis, so fitted texts keep their first eight characters.
constexpr int kInsertAt = 8;

class FitTextTest : public testing::Test {
protected:
    void SetUp() override {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = L"FitTextTestWindow";
        RegisterClassW(&wc);
        window_ = CreateWindowExW(0, L"FitTextTestWindow", L"", WS_POPUP, 0, 0, 300, 60, nullptr,
                                  nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        // Font slot 0 is the one both Width and Fit use, so the measurements here match what the
        // function under test sees.
        manager_.AddFont(0, L"微软雅黑", 12, false, false, false);
    }
    void TearDown() override { DestroyWindow(window_); }

    // Selects font 0 into the window's DC, measures the text, then restores the previous object
    // and releases the DC before returning the extent width.
    LONG Width(const std::wstring& text) {
        HDC dc = GetDC(window_);
        HGDIOBJ old = SelectObject(dc, manager_.GetFont(0));
        SIZE size{};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        SelectObject(dc, old);
        ReleaseDC(window_, dc);
        return size.cx;
    }
    // Passes font index 0 and a three-dot ellipsis, matching what Width measures.
    std::wstring Fit(const std::wstring& text, int insertAt = kInsertAt) {
        return FitTextToWidth(text, kMaxWidth, window_, &manager_, insertAt, 0, L"...");
    }

    HWND window_{};
    DuiLib::CPaintManagerUI manager_;
};

TEST_F(FitTextTest, TextsThatFitComeBackUnchanged) {
    for (const wchar_t* text : {L"", L"ID: 42", L"ID: 1234567"}) {
        SCOPED_TRACE(win32::ToUtf8(text));
        ASSERT_LE(Width(text), kMaxWidth);
        EXPECT_EQ(Fit(text), text);
    }
}

TEST_F(FitTextTest, WideTextKeepsItsStartAndAsMuchOfItsEndAsFits) {
    const std::wstring text = L"ID: 1234567890abcdef1234567890abcdef1234567890";
    ASSERT_GT(Width(text), kMaxWidth);
    const std::wstring fitted = Fit(text);
    ASSERT_GT(fitted.size(), 11u);
    // Eleven is the eight kept leading characters plus the three dots.
    EXPECT_EQ(fitted.substr(0, 11), text.substr(0, kInsertAt) + L"...");
    const std::wstring tail = fitted.substr(11);
    EXPECT_FALSE(tail.empty());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_LE(Width(fitted), kMaxWidth);
    // One more character of the end would not fit.
    const std::wstring longer =
        text.substr(0, kInsertAt) + L"..." + text.substr(text.size() - tail.size() - 1);
    // The result must use the longest tail that fits, not just any tail that fits.
    EXPECT_GT(Width(longer), kMaxWidth);
}

TEST_F(FitTextTest, InsertPositionBeyondTheEndPutsTheEllipsisLast) {
    const std::wstring text = L"1234567890abcdef1234567890abcdef1234567890";
    ASSERT_GT(Width(text), kMaxWidth);
    // Nothing follows the ellipsis, so nothing can be removed.
    EXPECT_EQ(Fit(text, 1000), text + L"...");
    // An insert index equal to the text length behaves the same as one far past it.
    EXPECT_EQ(Fit(text, static_cast<int>(text.size())), text + L"...");
}

}  // namespace
