// The "cmd.exe" stand-in: a pause made of pings, then a deletion of exactly
// the named files.
#include <gtest/gtest.h>

#include <filesystem>

#include "run_program.h"
#include "standin_fixture.h"
#include "win32/standin.h"
#include "win32/text.h"

namespace {

// Runs the "cmd" helper in the fixture's scratch folder and checks which files are still there
// afterwards.
class CmdToolTest : public testsupport::StandinTest {
protected:
    // Builds the command line helper, "/c", then the words, and returns only the exit code.
    int Cmd(const std::vector<std::string>& words) {
        std::vector<std::string> argv{testsupport::HelperPath("cmd"), "/c"};
        argv.insert(argv.end(), words.begin(), words.end());
        return testsupport::RunProgram(argv).exitCode;
    }
    // Creates a one-byte file and returns its Windows-form path in UTF-8, the form a command would
    // name it in.
    std::string File(const std::string& name) {
        testsupport::WriteFileBytes(Scratch() + "/" + name, "x");
        return win32::ToUtf8(win32::ToWindowsPath(Scratch() + "/" + name));
    }
    bool Exists(const std::string& name) { return std::filesystem::exists(Scratch() + "/" + name); }
};

TEST_F(CmdToolTest, DeletesExactlyTheNamedFilesAfterThePause) {
    const std::string a = File("a.tmp"), b = File("Tallyo.dll");
    File("other.tmp");
    EXPECT_EQ(0, Cmd({"ping", "127.0.0.1", "-n", "1", "&&", "del", "/q", a, b}));
    EXPECT_FALSE(Exists("a.tmp"));
    EXPECT_FALSE(Exists("Tallyo.dll"));
    EXPECT_TRUE(Exists("other.tmp"));
}

TEST_F(CmdToolTest, RefusesWhatItDoesNotDeleteExactly) {
    const std::string keep = File("keep.tmp");
    std::filesystem::create_directories(Scratch() + "/folder/inner");
    const std::string folder = win32::ToUtf8(win32::ToWindowsPath(Scratch() + "/folder"));
    const std::string pattern = win32::ToUtf8(win32::ToWindowsPath(Scratch())) + "\\*.tmp";
    // Each command must end with exit code 1: a wildcard, a folder, del with no names, rd, a ping
    // count of 0, and a ping without -n combined with del without /q. The checks below show that
    // nothing was deleted by any of them.
    const std::vector<std::vector<std::string>> refused = {
        {"del", "/q", pattern},
        {"del", "/q", folder},
        {"del", "/q"},
        {"rd", "/s", "/q", folder},
        {"ping", "127.0.0.1", "-n", "0", "&&", "del", "/q", keep},
        {"ping", "127.0.0.1", "&&", "del", keep},
    };
    for (const auto& words : refused) EXPECT_EQ(1, Cmd(words)) << words[0];
    EXPECT_TRUE(Exists("keep.tmp"));
    EXPECT_TRUE(Exists("folder/inner"));
}

}  // namespace
