// The update package's command line and the version comparison.
#include <gtest/gtest.h>

#include "update_package.h"

namespace {

TEST(UpdatePackageTest, CommandLineQuotesTheFolderSoItsQuoteStaysAQuote) {
    EXPECT_EQ(BuildUpdaterCommandLine(L"C:\\T\\p.tmp", L"C:\\App\\", 1234),
              L"\"C:\\T\\p.tmp\" /s /u /autorun /p \"C:\\App\\\\\" /pid 1234");
    EXPECT_EQ(BuildUpdaterCommandLine(L"C:\\临时\\a b.tmp", L"D:\\程序 目录\\", 0),
              L"\"C:\\临时\\a b.tmp\" /s /u /autorun /p \"D:\\程序 目录\\\\\" /pid 0");

    // Longer than the line may be: nothing is built (never a cut line).
    const std::wstring folder = L"C:\\" + std::wstring(1000, L'a') + L"\\";
    EXPECT_EQ(BuildUpdaterCommandLine(L"C:\\T\\p.tmp", folder, 1234), L"");
}

TEST(UpdatePackageTest, NewerVersionComparesUnsignedHighThenLow) {
    const struct {
        int major, minor;
        DWORD high, low;
        bool newer;
    } cases[] = {
        {2, 0, 1, 21, true},
        {1, 21, 1, 21, false},
        {1, 22, 1, 21, true},
        {1, 99, 2, 0, false},
        {-1, 0, 7, 0, true},
        {5, 5, 0xFFFFFFFFu, 0xFFFFFFFFu, false},
        {0x20000, 0, 0x10000, 0, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsNewerVersion(c.major, c.minor, c.high, c.low), c.newer)
            << c.major << "." << c.minor << " against " << c.high << "." << c.low;
}

}  // namespace
