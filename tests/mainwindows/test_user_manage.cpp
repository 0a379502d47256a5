// The user manager's queue of downloads in flight: entries leave by their
// own file id.
#include <gtest/gtest.h>

#include "app_globals.h"
#include "user_manage.h"

// The program defines the one globals object in its entry; these tests
// build theirs over the temporary folder.
CAppGlobals& AppGlobals() {
    static CAppGlobals globals(CAppGlobals::Setup{L"C:\\Windows\\Temp", nullptr, nullptr});
    return globals;
}

namespace {

TEST(UserManageTest, PendingDownloadsLeaveByTheirOwnId) {
    CUserManage manage;
    for (int id : {5, 6, 7}) manage.PushPendingDownload({"收费", "", id});
    EXPECT_TRUE(manage.RemovePendingDownload(6));
    EXPECT_FALSE(manage.RemovePendingDownload(6));
    EXPECT_FALSE(manage.RemovePendingDownload(99));
    EXPECT_EQ(manage.GetPendingDownloadCount(), 2);
    QVRS::PendingDownload first;
    ASSERT_TRUE(manage.PopPendingDownload(first));
    EXPECT_EQ(first.file_id, 5);
    ASSERT_TRUE(manage.PopPendingDownload(first));
    EXPECT_EQ(first.file_id, 7);
}

}  // namespace
