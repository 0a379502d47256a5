// When the partner token in the settings file is old enough to be fetched
// anew before the membership window opens.
#pragma once

#include <cstdint>
#include <string>

// The stamp is [Set] "KDToken_Time", seconds since 1970 as decimal text; it
// counts by its leading digits (0 when there are none). A refresh is due
// when the stamp is 0 (missing, not a number) or at least an hour before
// `now`; a stamp in the future is taken as fresh. 64-bit throughout, so
// stamps after 2038 count too.
bool LoginTokenNeedsRefresh(const std::wstring& stamp, std::int64_t now);
