// The exit question: asked for the window's close command and the title
// bar's close button; Esc answers no, the confirm button yes.
#include <gtest/gtest.h>

#include "main_program_fixture.h"

namespace mainprogram {
namespace {

// Client coordinates: the title bar's close button, and the question's
// confirm button in its two-button row.
constexpr POINT kCloseButton{1018, 26};
constexpr POINT kConfirmButton{202, 129};

HWND QuestionWindow() { return VisibleWindow(L"MsgWnd3"); }

int CountQuestions() { return CountWindows(L"MsgWnd3"); }

class ExitQuestionTest : public MainProgramTest {};

TEST_F(ExitQuestionTest, EscAnswersNoAndConfirmEndsTheProgram) {
    const pid_t pid = StartProgram();
    ASSERT_TRUE(WaitUntil([&] { return MainWindowShown(); }));
    HWND main = MainWindow();

    ::PostMessageW(main, WM_SYSCOMMAND, SC_CLOSE, 0);
    ASSERT_TRUE(WaitUntil([] { return QuestionWindow() != nullptr; }));
    ::PostMessageW(QuestionWindow(), WM_KEYDOWN, VK_ESCAPE, 0);
    ASSERT_TRUE(WaitUntil([] { return CountQuestions() == 0; }));
    EXPECT_TRUE(::IsWindow(main));
    EXPECT_EQ(::kill(pid, 0), 0) << "Esc must not confirm the exit";

    // The close button asks again.
    Click(main, kCloseButton.x, kCloseButton.y);
    ASSERT_TRUE(WaitUntil([] { return QuestionWindow() != nullptr; }));
    HWND question = QuestionWindow();
    Click(question, kConfirmButton.x, kConfirmButton.y);
    EXPECT_EQ(WaitForExit(pid), 0);
}

}  // namespace
}  // namespace mainprogram
