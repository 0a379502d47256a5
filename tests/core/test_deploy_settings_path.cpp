// Which deployment file a program or library reads.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <windows.h>

#include "deploy_settings.h"
#include "standin_fixture.h"

namespace {

class DeploySettingsPathTest : public testsupport::StandinTest {
protected:
    // The variable is cleared after every test, so later tests see it unset whatever case ran
    // last.
    void TearDown() override {
        unsetenv("FOLIOKA_DEPLOY_INI");
        StandinTest::TearDown();
    }
};

// An unset or empty variable falls back to deploy.ini in the given folder. A set value is used as
// written, and a POSIX-style path is converted through ToWindowsPath.
TEST_F(DeploySettingsPathTest, TheEnvironmentNamesTheFileElseTheFolderHoldsIt) {
    struct Case {
        const char* env;  // null: not set
        std::wstring path;
    } cases[] = {
        {nullptr, L"D:\\app\\deploy.ini"},
        {"", L"D:\\app\\deploy.ini"},
        {"C:\\配置\\deploy.ini", L"C:\\配置\\deploy.ini"},
        {"/etc/folioka/deploy.ini", win32::ToWindowsPath("/etc/folioka/deploy.ini")},
    };
    for (const Case& c : cases) {
        if (c.env)
            setenv("FOLIOKA_DEPLOY_INI", c.env, 1);
        else
            unsetenv("FOLIOKA_DEPLOY_INI");
        EXPECT_EQ(DeploySettingsPathIn(L"D:\\app"), c.path) << (c.env ? c.env : "(not set)");
    }
}

}  // namespace
