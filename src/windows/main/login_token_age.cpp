#include "login_token_age.h"

#include <cstdint>

namespace {

constexpr std::int64_t kTokenLifetimeSeconds = 3600;

// The value of the leading decimal digits; 0 when there are none. Stops
// before it could overflow.
std::int64_t LeadingDecimal(const std::wstring& text) {
    std::int64_t value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') break;
        if (value > (INT64_MAX - 9) / 10) break;
        value = value * 10 + (c - L'0');
    }
    return value;
}

}  // namespace

bool LoginTokenNeedsRefresh(const std::wstring& stamp, std::int64_t now) {
    const std::int64_t loaded = LeadingDecimal(stamp);
    return loaded <= 0 || now - loaded >= kTokenLifetimeSeconds;
}
