// The sub-process entry outside a web process, and the process types.
#include <gtest/gtest.h>

#include <filesystem>

#include "client_app.h"
#include "include/cef_layer.h"
#include "standin_fixture.h"
#include "subprocess.h"

namespace {

// The fixture adds nothing to StandinTest, which provides Scratch().
class SubprocessTest : public testsupport::StandinTest {};

TEST_F(SubprocessTest, CreatesItsFoldersInTheCurrentFolderAndEndsWithZero) {
    // The current folder is saved and moved to Scratch(), because the folder names are relative;
    // it is restored at the end.
    WCHAR previous[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryW(win32::ToWindowsPath(Scratch()).c_str()));
    // Not started by the runtime: nothing to run.
    EXPECT_TRUE(RunSubprocess(nullptr, CefString(L"BrowserCache"), CefString(L"Log\\render.log")));
    // The whole "Log\\render.log" path is made as folders, with no file at its end.
    EXPECT_TRUE(std::filesystem::is_directory(Scratch() + "/BrowserCache"));
    EXPECT_TRUE(std::filesystem::is_directory(Scratch() + "/Log/render.log"));
    // Again, with the folders there; the entry's exit code is 0.
    EXPECT_EQ(CefSubprocessEntry(nullptr), 0);
    // After the second run the cache folder is still there and still empty.
    EXPECT_TRUE(std::filesystem::is_empty(Scratch() + "/BrowserCache"));
    SetCurrentDirectoryW(previous);
}

// Only the exact lowercase "renderer" maps to RendererProcess, and no --type switch at all means
// the browser; any other value, including an empty one, is OtherProcess.
TEST(ProcessTypeTest, ReadsTheTypeSwitch) {
    struct Case {
        const wchar_t* command_line;
        DuiLib::ClientApp::ProcessType type;
    } cases[] = {
        {L"KDQvrsWorkCef.exe", DuiLib::ClientApp::BrowserProcess},
        {L"KDQvrsWorkCef.exe --type=renderer", DuiLib::ClientApp::RendererProcess},
        {L"KDQvrsWorkCef.exe --type=Renderer", DuiLib::ClientApp::OtherProcess},
        {L"KDQvrsWorkCef.exe --type=gpu-process", DuiLib::ClientApp::OtherProcess},
        {L"KDQvrsWorkCef.exe --type=", DuiLib::ClientApp::OtherProcess},
    };
    for (const auto& c : cases) {
        // Each case builds a new command line, so no switches carry over from the case before.
        CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
        line->InitFromString(CefString(c.command_line));
        EXPECT_EQ(DuiLib::ClientApp::GetProcessType(line), c.type)
            << CefString(c.command_line).ToString();
    }
}

}  // namespace
