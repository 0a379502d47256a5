// What a login takes over from the user's record: every field the title bar,
// the downloads and the account windows may read, the wide name from the
// service's UTF-8, the 64-bit times cut to their low 32 bits.
#include <gtest/gtest.h>

#include "user_record_copy.h"

namespace {

TEST(UserRecordCopyTest, TakesTheRecordOverAndKeepsTheRest) {
    QVRS::UserRecord record;
    record.uuid = "u-42";
    record.nickname = "\xE5\xBC\xA0\xE4\xB8\x89";  // 张三 in UTF-8
    record.mobile = "13800000000";
    record.vip = 1;
    record.avatar = "http://pages.example/a.png";
    record.access_token = "access-1";
    record.package = 3;
    record.package_endtime = 0x100000005LL;  // beyond 32 bits: the low half
    record.expiretime = 1893456000LL;
    record.username = "not copied";

    SignedInUserCopy copy;
    copy.remember = 1;
    copy.responseTime = 9;
    CopyUserRecord(record, copy);

    EXPECT_EQ(copy.userId, "u-42");
    EXPECT_EQ(copy.userName, record.nickname);
    EXPECT_EQ(copy.wideUserName, L"张三");
    EXPECT_EQ(copy.mobile, "13800000000");
    EXPECT_EQ(copy.vip, 1);
    EXPECT_EQ(copy.picture, "http://pages.example/a.png");
    EXPECT_EQ(copy.accessToken, "access-1");
    EXPECT_EQ(copy.package, 3);
    EXPECT_EQ(copy.packageEndTime, 5);
    EXPECT_EQ(copy.expireTime, 1893456000);
    // Not part of the record: left as they were.
    EXPECT_EQ(copy.remember, 1);
    EXPECT_EQ(copy.responseTime, 9);
}

}  // namespace
