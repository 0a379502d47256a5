// Local page addresses written with Windows paths load from the POSIX folder
// the drive table gives; other addresses pass unchanged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/file_uri.h"
#include "standin_fixture.h"
#include "win32/standin.h"

namespace {

class FileUriTest : public testsupport::StandinTest {};

TEST_F(FileUriTest, WindowsPathsBecomeFileUrisOfTheirPosixPaths) {
    struct Case {
        std::string in;
        std::string out;
    };
    const std::string c = "file://" + win32::ToPosixPath(L"C:\\Windows");
    const std::vector<Case> cases = {
        {"file://////Z:\\opt\\app//html//qvrsbg//abouts.html",
         "file:///opt/app/html/qvrsbg/abouts.html"},
        {"FILE:///z:/opt/app/page.html#top", "file:///opt/app/page.html#top"},
        {"file:///Z:/opt/a b/page.html?x=1", "file:///opt/a%20b/page.html?x=1"},
        {"file://////C:\\Windows//x.html", c + "/x.html"},
        {"file:///opt/app/page.html", "file:///opt/app/page.html"},  // already POSIX
        {"https://kedo.folioka.com/x?y=C:\\z", "https://kedo.folioka.com/x?y=C:\\z"},
        {"about:blank", "about:blank"},
        {"file:", "file:"},
    };
    for (const Case& k : cases) EXPECT_EQ(EngineUriFor(k.in), k.out) << k.in;
}

}  // namespace
