/*
 * Fills the signed-in user copy from a user record, keeping the nickname both as it is and as wide
 * text.
 */
#include "user_record_copy.h"

#include <cstdint>

#include "text_convert.h"

namespace {

// Keeps the low 32 bits through unsigned casts, so 0x1'0000'0005 gives 5 and a value with bit 31
// set comes out negative.
int Low32Bits(std::int64_t value) {
    return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

}  // namespace

void CopyUserRecord(const QVRS::UserRecord& record, SignedInUserCopy& copy) {
    copy.userId = record.uuid;
    copy.userName = record.nickname;
    copy.wideUserName = Utf8ToCString(record.nickname);
    copy.mobile = record.mobile;
    copy.vip = record.vip;
    copy.picture = record.avatar;
    copy.accessToken = record.access_token;
    copy.package = record.package;
    copy.packageEndTime = Low32Bits(record.package_endtime);
    copy.expireTime = Low32Bits(record.expiretime);
}
