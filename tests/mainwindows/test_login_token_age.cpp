// When the stored partner token is fetched anew before the membership window.
#include <gtest/gtest.h>

#include "login_token_age.h"

namespace {

struct TokenAge {
    const wchar_t* stamp;
    std::int64_t now;
    bool refresh;
};

TEST(LoginTokenAge, RefreshesMissingZeroAndHourOldStamps) {
    constexpr std::int64_t kNow = 1800000000;
    // Past 2038: a 32-bit reading would wrap and take this for a fresh stamp.
    constexpr std::int64_t kLate = 4102444800;  // 2100-01-01
    const TokenAge cases[] = {
        {L"1799996401", kNow, false},  // 3599 s old
        {L"1799996400", kNow, true},   // 3600 s old
        {L"", kNow, true},             // missing
        {L"0", kNow, true},
        {L"abc", kNow, true},                          // not a number
        {L"1800000100", kNow, false},                  // in the future
        {L"1799999000xyz", kNow, false},               // leading digits count
        {L"4102444000", kLate, false},                 // 800 s old, after 2038
        {L"4102440000", kLate, true},                  // 4800 s old, after 2038
        {L"99999999999999999999999999", kNow, false},  // far future, no overflow
    };
    for (const TokenAge& c : cases)
        EXPECT_EQ(LoginTokenNeedsRefresh(c.stamp, c.now), c.refresh) << c.stamp;
}

}  // namespace
