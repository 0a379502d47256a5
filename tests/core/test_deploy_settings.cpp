/*
 * Tests the loading of the deployment settings file from the test helper folder.
 * LoadDeploySettings must accept the shipped deploy.ini and refuse changed copies with an error
 * naming the file, the field as "[Section] Key" and a problem text. DeploySettingsErrorMessage
 * must put the file and field into its message. Variant builds each copy by replacing or dropping
 * one key's line. Two tests run helper programs with the deployment-file environment variable set
 * to a good, missing or broken file, then check the exit code, the output and whether the settings
 * file appears.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "deploy_settings.h"
#include "run_program.h"
#include "standin_fixture.h"

namespace {

namespace fs = std::filesystem;

// TEST_HELPER_DIR is supplied by the build and holds the shipped file.
const std::string kShippedFile = std::string(TEST_HELPER_DIR) + "/deploy.ini";

class DeploySettingsTest : public testsupport::StandinTest {
protected:
    // The shipped file with the line of `key` replaced by `line` (left out
    // when `line` is empty), written into the scratch folder.
    std::string Variant(const std::string& key, const std::string& line) const {
        const std::string shipped = testsupport::ReadFileBytes(kShippedFile);
        std::string variant;
        size_t start = 0;
        bool replaced = false;
        while (start < shipped.size()) {
            // Each line keeps its '\n'; the last line may have none, and then it runs to the end
            // of the text.
            size_t end = shipped.find('\n', start);
            end = end == std::string::npos ? shipped.size() : end + 1;
            const std::string current = shipped.substr(start, end - start);
            // A line matches only when it starts with the key followed by '=', so a longer key
            // that begins with the same letters is left alone.
            if (current.rfind(key + "=", 0) == 0) {
                // A replacement line always ends in LF only, whatever the shipped file used.
                if (!line.empty()) variant += line + "\n";
                replaced = true;
            } else {
                variant += current;
            }
            start = end;
        }
        // Fails on a key missing from the shipped file, so a case cannot pass while testing the
        // unchanged file.
        EXPECT_TRUE(replaced) << key;
        // Every call writes the same path, so each variant overwrites the previous one.
        const std::string path = Scratch() + "/deploy.ini";
        testsupport::WriteFileBytes(path, variant);
        return path;
    }
};

TEST_F(DeploySettingsTest, RefusedFilesNameTheFileAndTheField) {
    struct Case {
        const char* name;
        std::string key;   // empty: the file is missing
        std::string line;  // the key's new line; empty: the key is left out
        std::wstring field;
    };
    const Case cases[] = {
        {"shipped file", "ApiHost", "ApiHost=https://api.folioka.com", L""},
        {"missing file", "", "", L""},
        {"empty database key", "DatabasePassphrase",
         "DatabasePassphrase=", L"[Keys] DatabasePassphrase"},
        {"short database key", "DatabasePassphrase", "DatabasePassphrase=abc",
         L"[Keys] DatabasePassphrase"},
        {"scramble key with a zero byte", "ScrambleKeyDpt", "ScrambleKeyDpt=F800DFD0",
         L"[Keys] ScrambleKeyDpt"},
        {"parameter key left out", "ParamKey", "", L"[Keys] ParamKey"},
        {"host without scheme", "PagesHost", "PagesHost=www.folioka.com", L"[Service] PagesHost"},
        {"malformed identifier", "LoginEvent", "LoginEvent=8F5DF21C", L"[Statistics] LoginEvent"},
        {"login identifier left out", "MchId", "", L"[Login] MchId"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path =
            c.key.empty() ? Scratch() + "/absent/deploy.ini" : Variant(c.key, c.line);
        const std::wstring windowsPath = win32::ToWindowsPath(path);
        DeploySettings settings;
        DeploySettingsError error;
        // A case is valid only when it names no field and has a file, which holds for the first
        // case alone.
        const bool valid = c.field.empty() && !c.key.empty();
        EXPECT_EQ(LoadDeploySettings(windowsPath, &settings, &error), valid);
        if (valid) {
            // The valid case must still yield the shipped passphrase, 17 characters long, and the
            // ApiHost value the first case writes.
            EXPECT_EQ(settings.databasePassphrase.size(), 17u);
            EXPECT_EQ(settings.apiHost, L"https://api.folioka.com");
            continue;
        }
        EXPECT_EQ(error.file, windowsPath);
        EXPECT_EQ(error.field, c.field);
        EXPECT_FALSE(error.problem.empty());
        const std::wstring message = DeploySettingsErrorMessage(error);
        EXPECT_NE(message.find(windowsPath), std::wstring::npos);
        EXPECT_NE(message.find(c.field), std::wstring::npos);
    }
}

// Start-up stops with the message and a non-zero exit code before anything
// else runs; without a display the message goes to standard error.
TEST_F(DeploySettingsTest, StartUpStopsWithTheMessageOnARefusedFile) {
    const std::string missing = Scratch() + "/absent/deploy.ini";
    // Built once before the loop and reused by the third case.
    const std::string badKey = Variant("DatabasePassphrase", "DatabasePassphrase=");
    struct Case {
        std::string file;
        int exitCode;
        std::vector<std::string> expected;
    } cases[] = {
        {kShippedFile, 0, {"started"}},
        {missing, int(kDeploySettingsExitCode), {win32::ToUtf8(win32::ToWindowsPath(missing))}},
        {badKey,
         int(kDeploySettingsExitCode),
         {win32::ToUtf8(win32::ToWindowsPath(badKey)), "[Keys] DatabasePassphrase"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        testsupport::ProgramRun run;
        run.setEnv = {"FOLIOKA_DEPLOY_INI=" + c.file};
        run.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
        testsupport::ProgramResult result =
            testsupport::RunProgram({testsupport::HelperPath("deploy_check")}, run);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
        for (const std::string& text : c.expected) {
            EXPECT_NE(result.output.find(text), std::string::npos) << result.output;
        }
        if (c.exitCode != 0) {
            // "started" must not appear after a refusal, so the helper stopped before its normal
            // start-up output.
            EXPECT_EQ(result.output.find("started"), std::string::npos);
        }
    }
}

// A process whose deployment file is missing or has no scramble key neither
// writes the settings file nor reads it: a token must never reach the disk
// unscrambled.
TEST_F(DeploySettingsTest, SettingsFileIsNeverWrittenPlainWithoutAScrambleKey) {
    const std::string settings = Scratch() + "/config.dpt";
    for (const std::string& deployFile :
         {Scratch() + "/absent/deploy.ini", Variant("ScrambleKeyDpt", "ScrambleKeyDpt=")}) {
        SCOPED_TRACE(deployFile);
        // The file is removed before each run, so its presence afterwards can only come from that
        // run.
        fs::remove(settings);
        testsupport::ProgramRun run;
        run.setEnv = {"FOLIOKA_DEPLOY_INI=" + deployFile};
        testsupport::ProgramResult result =
            testsupport::RunProgram({testsupport::HelperPath("settings_writer"),
                                     win32::ToUtf8(win32::ToWindowsPath(settings)), "token_", "1"},
                                    run);
        EXPECT_NE(result.exitCode, 0) << "the write must fail";
        // If the file does appear, its contents are printed with the failure.
        EXPECT_FALSE(fs::exists(settings)) << testsupport::ReadFileBytes(settings);
    }
}

}  // namespace
