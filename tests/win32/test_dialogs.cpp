// Message boxes without a display (in a child without DISPLAY) and on the
// display (answered with keys from another thread), and ExitProcess as a
// parent sees it.
#include <windows.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "standin_fixture.h"
#include "run_program.h"

extern char** environ;

namespace {

class DialogTest : public testsupport::StandinTest {
protected:
    // exitCode stays -1 when the spawn or the wait fails or a signal ends the probe, so it matches
    // none of the expected answers.
    struct Outcome {
        int exitCode = -1;
        std::string out;
        std::string err;
    };

    // Runs the probe without DISPLAY, its standard output and error in files.
    Outcome RunProbe(const std::vector<std::string>& args) {
        const std::string helper = testsupport::HelperPath("dialog_probe");
        const std::string out = Scratch() + "/out.txt";
        const std::string err = Scratch() + "/err.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's descriptors 1 and 2 are opened on these files and truncated, so each run
        // reads only its own output.
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        std::vector<std::string> env = testsupport::EnvironmentWithout("DISPLAY");
        std::vector<char*> envp = testsupport::Pointers(env);
        std::vector<std::string> all{helper};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        Outcome outcome;
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv.data(), envp.data()),
                  0);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        // The files are read only after the child has been reaped, so the output they hold is
        // complete.
        if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
            outcome.exitCode = WEXITSTATUS(status);
        outcome.out = testsupport::ReadFileBytes(out);
        outcome.err = testsupport::ReadFileBytes(err);
        return outcome;
    }
};

TEST_F(DialogTest, WithoutDisplayMessageBoxAnswersTheDefaultButtonAtOnce) {
    const struct {
        UINT type;
        int answer;
    } cases[] = {
        {MB_OK, IDOK},
        {MB_OKCANCEL | MB_ICONERROR, IDOK},
        {MB_YESNO | MB_ICONQUESTION, IDYES},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
    };
    // The answer follows the default button: the first button unless MB_DEFBUTTON3 selects the
    // third, which is Cancel in Yes/No/Cancel.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const Outcome outcome = RunProbe({"message", std::to_string(c.type)});
        EXPECT_EQ(outcome.exitCode, c.answer);
        EXPECT_NE(outcome.err.find("加载资源文件失败"), std::string::npos) << outcome.err;
        EXPECT_NE(outcome.err.find("Duilib"), std::string::npos) << outcome.err;
    }
}

TEST_F(DialogTest, ExitProcessEndsEveryThreadWithTheCode) {
    for (int code : {0, 1, 42}) {
        SCOPED_TRACE(code);
        const Outcome outcome = RunProbe({"exit", std::to_string(code)});
        EXPECT_EQ(outcome.exitCode, code);
        // The captured standard output must be exactly "unflushed" whatever code the process ends
        // with.
        EXPECT_EQ(outcome.out, "unflushed");
    }
}

// Finds the box by its caption and sends it a key once the owner is
// disabled; the owner's state is reported through `ownerDisabled`.
std::thread AnswerWithKey(const wchar_t* caption, HWND owner, WPARAM key,
                          std::atomic<int>* ownerDisabled) {
    // The caption and ownerDisabled must stay valid until this thread ends; the caller joins the
    // thread before either goes away.
    return std::thread([caption, owner, key, ownerDisabled] {
        for (int i = 0; i < 2000; ++i) {  // guard against a box that never shows
            HWND box = FindWindowW(L"#32770", caption);
            if (box && IsWindowVisible(box)) {
                *ownerDisabled = IsWindowEnabled(owner) ? 0 : 1;
                // The key is posted rather than sent, so the box's modal loop on the test thread
                // handles it.
                PostMessageW(box, WM_KEYDOWN, key, 0);
                return;
            }
            Sleep(10);
        }
    });
}

TEST_F(DialogTest, OnTheDisplayKeysAnswerAndTheOwnerWaitsDisabled) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no X display";
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"DialogTestOwner";
    RegisterClassW(&wc);
    HWND owner = CreateWindowExW(0, L"DialogTestOwner", L"owner", WS_POPUP | WS_VISIBLE, 100, 100,
                                 400, 300, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);

    const struct {
        UINT type;
        WPARAM key;
        int answer;
    } cases[] = {
        {MB_OKCANCEL, VK_RETURN, IDOK},
        {MB_OKCANCEL, VK_ESCAPE, IDCANCEL},
        {MB_OK, VK_ESCAPE, IDOK},
        {MB_YESNO | MB_DEFBUTTON2, VK_RETURN, IDNO},
    };
    // Escape gives Cancel where there is one and OK on a lone OK box; Return picks the default
    // button, which MB_DEFBUTTON2 makes No.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " key " << c.key);
        // The value stays -1 if the box is never found within the helper's tries, which fails the
        // check for 1 below.
        std::atomic<int> ownerDisabled{-1};
        std::thread answer = AnswerWithKey(L"请确认", owner, c.key, &ownerDisabled);
        EXPECT_EQ(MessageBoxW(owner, L"继续下载更新吗？", L"请确认", c.type), c.answer);
        answer.join();
        EXPECT_EQ(ownerDisabled.load(), 1);
        // Once the box has closed, the owner must be enabled again and no box with that caption
        // may remain.
        EXPECT_TRUE(IsWindowEnabled(owner));
        EXPECT_EQ(FindWindowW(L"#32770", L"请确认"), nullptr);
    }
    DestroyWindow(owner);
}

}  // namespace
