/*
 * Exercises CUser as a store of copied records, keyed lists, first-in-first-out queues and
 * download bookkeeping, with a fresh object per fixture test. Records go in through setters and
 * come back through out-parameters or return values, and the stored copy stays independent of the
 * caller's. Lists replace entries with the same key and are emptied when an empty user record is
 * stored; queues pop in push order and leave the out record untouched when empty. The last tests
 * share GetInstance across threads and run writers, readers, producers and one consumer against
 * one object.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "user.h"

using namespace QVRS;

namespace {

// The order number is "sn" plus the id, so every order made here has a non-empty number.
OrderRecord Order(int id, const std::string& name, bool selected = false) {
    OrderRecord order;
    order.id = id;
    order.package_name = name;
    order.ordersn = "sn" + std::to_string(id);
    order.selected = selected;
    return order;
}

// A logged-in record: the non-empty token and vip 1 are what later tests read back.
UserRecord LoggedIn(const std::string& token) {
    UserRecord record;
    record.username = "u";
    record.mobile = "13800000000";
    record.picture_path = L"C:\\pic\\u.png";
    record.access_token = token;
    record.vip = 1;
    return record;
}

// A fresh object per test; constructing one takes about 100 ms.
class UserTest : public ::testing::Test {
protected:
    CUser user;
};

TEST_F(UserTest, StartsEmptyWithItsDefaults) {
    EXPECT_EQ(user.GetSmsEvent(), "");
    EXPECT_EQ(user.GetAccessToken(), "");
    EXPECT_EQ(user.GetPassword(), "");
    EXPECT_EQ(user.GetValifCode(), "");
    EXPECT_EQ(user.GetOrderSn(), "");
    for (PageRange range :
         {user.GetOrderPage(), user.GetPackageDriverPage(), user.GetUsablePage()}) {
        EXPECT_EQ(range.page, 0);
        EXPECT_EQ(range.pagesize, 6);
    }
    UpgradeInfo upgrade;
    // bits starts at 0 so the 32 read back proves GetUpgradeInfo overwrote it; the call returns 1.
    upgrade.bits = 0;
    EXPECT_EQ(user.GetUpgradeInfo(upgrade), 1);
    EXPECT_EQ(upgrade.bits, 32);
    EXPECT_EQ(upgrade.newer, 0);

    // The driver code: 32 lower-case hexadecimal characters, fixed for the
    // object, different for another object.
    const std::string code = user.GetDriverCode();
    ASSERT_EQ(code.size(), 32u);
    EXPECT_EQ(code.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(user.GetDriverCode(), code);
    CUser other;
    // A second object gets its own code, so the code is made per construction.
    EXPECT_NE(other.GetDriverCode(), code);
}

TEST_F(UserTest, RecordsAreCopiedInAndOut) {
    UserRecord record = LoggedIn("tok");
    user.SetUserRecord(record);
    // Changing the caller's record after storing must not reach the stored copy.
    record.username = "changed after storing";
    UserRecord out;
    user.GetUserRecord(out);
    EXPECT_EQ(out.username, "u");
    EXPECT_EQ(out.picture_path, L"C:\\pic\\u.png");
    EXPECT_EQ(user.GetMobile(), "13800000000");
    // Likewise, editing what was read out leaves the stored token alone.
    out.access_token = "changed after reading";
    EXPECT_EQ(user.GetAccessToken(), "tok");
    // The token setter writes into the same stored record GetUserRecord returns, while vip is
    // kept.
    user.SetAccessToken("tok2");
    user.GetUserRecord(out);
    EXPECT_EQ(out.access_token, "tok2");
    EXPECT_EQ(out.vip, 1);

    // Each pair reads back what it stored, and nothing else.
    WxQrcodeRecord wx;
    wx.url = "wx";
    wx.expire_seconds = 120;
    user.SetWxQrcode(wx);
    PayQrcodeRecord pay;
    pay.ordersn = "new";
    pay.price = 9.5f;
    user.SetPayQrcode(pay);
    PayQrcodeRecord existing;
    existing.ordersn = "old";
    // Stored with pay type 1, apart from the pay record set just above; each getter below must
    // return its own record.
    user.SetOrdersnQrcode(existing, 1);
    UpgradeInfo upgrade;
    upgrade.url = "pkg";
    upgrade.newer = 1;
    EXPECT_EQ(user.SetUpgradeInfo(upgrade), 1);
    DownInfo down;
    down.down_token = "dt";
    down.file_id = 42;
    user.SetDownInfo(down);
    user.SetChannel("ch");
    user.SetVantorToken("vt");
    // The setter returns the URL it stored; 7 comes back as the auth record's value.
    EXPECT_EQ(user.SetAuthTokenUrl("https://a/authToken", 7), "https://a/authToken");
    user.SetAuthToken("at");

    WxQrcodeRecord wxOut;
    user.GetWxQrcode(wxOut);
    EXPECT_EQ(wxOut.url, "wx");
    EXPECT_EQ(wxOut.expire_seconds, 120);
    PayQrcodeRecord payOut;
    user.GetPayQrcode(payOut);
    EXPECT_EQ(payOut.ordersn, "new");
    EXPECT_EQ(payOut.price, 9.5f);
    int paytype = -1;
    EXPECT_TRUE(user.GetOrdersnQrcode(payOut, paytype));
    EXPECT_EQ(payOut.ordersn, "old");
    EXPECT_EQ(paytype, 1);
    UpgradeInfo upgradeOut;
    user.GetUpgradeInfo(upgradeOut);
    EXPECT_EQ(upgradeOut.url, "pkg");
    EXPECT_EQ(upgradeOut.newer, 1);
    DownInfo downOut;
    EXPECT_EQ(user.GetDownInfo(downOut), 1);
    EXPECT_EQ(downOut.down_token, "dt");
    EXPECT_EQ(downOut.file_id, 42);
    EXPECT_EQ(user.GetChannel(), "ch");
    EXPECT_EQ(user.GetVantorToken(), "vt");
    const AuthRecord auth = user.GetAuthInfo();
    EXPECT_EQ(auth.url, "https://a/authToken");
    EXPECT_EQ(auth.value, 7);
    EXPECT_EQ(auth.token, "at");
    EXPECT_EQ(user.GetAuthToken(), "at");
}

TEST_F(UserTest, OrdersnQrcodeIsStoredWhateverThePayType) {
    const struct {
        int paytype;
        bool valid;
    } cases[] = {{0, true}, {1, true}, {2, false}, {-1, false}};
    for (const auto& c : cases) {
        PayQrcodeRecord record;
        record.ordersn = "o" + std::to_string(c.paytype);
        // Pay types 0 and 1 make both calls return true; 2 and -1 make them return false, yet the
        // record and the pay type are still stored and read back.
        EXPECT_EQ(user.SetOrdersnQrcode(record, c.paytype), c.valid);
        PayQrcodeRecord out;
        int paytype = 99;
        EXPECT_EQ(user.GetOrdersnQrcode(out, paytype), c.valid);
        EXPECT_EQ(out.ordersn, record.ordersn);
        EXPECT_EQ(paytype, c.paytype);
    }
}

TEST_F(UserTest, ListsReplaceByTheirKeysAndLogoutEmptiesThem) {
    EXPECT_EQ(user.AddOrder(Order(1, "a")), 1);
    EXPECT_EQ(user.AddOrder(Order(2, "b")), 1);
    // The same id 1 replaces the first order and returns 0; a new id returns 1.
    EXPECT_EQ(user.AddOrder(Order(1, "a2")), 0);

    // The current order number is empty, so the order without one is found,
    // holding the replacing record.
    OrderRecord noSn = Order(3, "c");
    noSn.ordersn.clear();
    user.AddOrder(noSn);
    OrderRecord found;
    ASSERT_TRUE(user.FindOrderBySn(found));
    EXPECT_EQ(found.id, 3);

    OrderRecord selected;
    EXPECT_FALSE(user.GetSelectedUsable(selected));
    EXPECT_EQ(user.AddUsable(Order(5, "x")), 1);
    EXPECT_EQ(user.AddUsable(Order(6, "y", true)), 1);
    EXPECT_EQ(user.AddUsable(Order(7, "z", true)), 1);
    // Replacing id 5 keeps its place ahead of 6 and 7, so its new record is the one found first.
    EXPECT_EQ(user.AddUsable(Order(5, "x2", true)), 0);
    ASSERT_TRUE(user.GetSelectedUsable(selected));
    EXPECT_EQ(selected.package_name, "x2");  // the first selected, in list order

    PackageDriverRecord binding;
    binding.package_name = "p";
    binding.driver_uuid = "d";
    binding.package_starttime = 10;
    binding.package_endtime = 20;
    EXPECT_TRUE(user.AddPackageDriver(binding));
    binding.status = 1;
    // Changing only status replaces the binding and returns false; a new end time makes a new key
    // and returns true.
    EXPECT_FALSE(user.AddPackageDriver(binding));
    binding.package_endtime = 30;
    EXPECT_TRUE(user.AddPackageDriver(binding));

    // Storing a logged-in user keeps the lists...
    user.SetUserRecord(LoggedIn("tok"));
    // Ids 2 and 6 and the binding are still present, so these calls are replacements.
    EXPECT_EQ(user.AddOrder(Order(2, "b")), 0);
    EXPECT_EQ(user.AddUsable(Order(6, "y")), 0);
    EXPECT_FALSE(user.AddPackageDriver(binding));
    // ...logging out empties them.
    user.SetUserRecord(UserRecord{});
    EXPECT_FALSE(user.FindOrderBySn(found));
    EXPECT_FALSE(user.GetSelectedUsable(selected));
    EXPECT_EQ(user.AddOrder(Order(2, "b")), 1);
    EXPECT_EQ(user.AddUsable(Order(6, "y")), 1);
    EXPECT_TRUE(user.AddPackageDriver(binding));
    // The page counters of all three lists are back at 0 too.
    EXPECT_EQ(user.GetOrderPage().page, 0);
    EXPECT_EQ(user.GetUsablePage().page, 0);
    EXPECT_EQ(user.GetPackageDriverPage().page, 0);
}

TEST_F(UserTest, QueuesAreFirstInFirstOut) {
    // An empty string is returned when nothing is queued.
    EXPECT_EQ(user.PopAuthDownloadResult(), "");
    user.PushAuthDownloadResult("one");
    user.PushAuthDownloadResult("two");
    EXPECT_EQ(user.PopAuthDownloadResult(), "one");
    EXPECT_EQ(user.PopAuthDownloadResult(), "two");
    EXPECT_EQ(user.PopAuthDownloadResult(), "");

    // An empty pop leaves the out record as it was.
    PendingDownload pending;
    pending.token = "kept";
    EXPECT_FALSE(user.PopPendingDownload(pending));
    EXPECT_EQ(pending.token, "kept");
    DownInfo request;
    request.file_name = "kept";
    EXPECT_FALSE(user.PopDownInfoRequest(request));
    EXPECT_EQ(request.file_name, "kept");
    DownSucInfo suc;
    suc.file_id = 77;
    EXPECT_FALSE(user.PopDownSuc(suc));
    EXPECT_EQ(suc.file_id, 77);

    for (int id : {1, 2, 3}) {
        user.PushPendingDownload({"收费", "t" + std::to_string(id), id});
        DownInfo info;
        info.file_id = id;
        user.PushDownInfoRequest(info);
        // Three queues are filled in step; each must give back ids 1, 2, 3 in that order.
        user.PushDownSuc({0, 1, id, "f"});
    }
    for (int id : {1, 2, 3}) {
        ASSERT_TRUE(user.PopPendingDownload(pending));
        EXPECT_EQ(pending.file_id, id);
        EXPECT_EQ(pending.token, "t" + std::to_string(id));
        ASSERT_TRUE(user.PopDownInfoRequest(request));
        EXPECT_EQ(request.file_id, id);
        ASSERT_TRUE(user.PopDownSuc(suc));
        EXPECT_EQ(suc.file_id, id);
    }
    EXPECT_FALSE(user.PopPendingDownload(pending));
    EXPECT_FALSE(user.PopDownInfoRequest(request));
    EXPECT_FALSE(user.PopDownSuc(suc));
}

// A download record taken out of its queue is lost unless its call stored
// an answer for it: the allowance with its id, or the address answer right
// after the take.
TEST_F(UserTest, UnansweredDownloadsAreTheTakenRecordsWithoutAnAnswer) {
    // Pending ids 1 to 3 and request ids 11 to 13; only records taken out count as answered or
    // lost.
    for (int id : {1, 2, 3}) {
        user.PushPendingDownload({"收费", "t", id});
        DownInfo request;
        request.file_id = id + 10;
        user.PushDownInfoRequest(request);
    }
    PendingDownload pending;
    ASSERT_TRUE(user.PopPendingDownload(pending));  // 1: answered
    user.PushAuthDownloadResult("{}");
    ASSERT_TRUE(user.PopPendingDownload(pending));  // 2: lost
    DownInfo request;
    ASSERT_TRUE(user.PopDownInfoRequest(request));  // 11: lost
    ASSERT_TRUE(user.PopDownInfoRequest(request));  // 12: answered
    DownInfo answer;
    answer.file_id = 12;
    user.SetDownInfo(answer);
    // Worked: 1 got the allowance pushed after its take and 12 got a DownInfo with its id, while 2
    // and 11 got none; taking clears the list, so the next take is empty.
    EXPECT_EQ(user.TakeUnansweredDownloads(), (std::vector<int>{2, 11}));
    EXPECT_TRUE(user.TakeUnansweredDownloads().empty());

    // An answer pushed without a take answers nothing taken later.
    user.PushAuthDownloadResult("{}");
    ASSERT_TRUE(user.PopPendingDownload(pending));  // 3: lost
    EXPECT_EQ(user.TakeUnansweredDownloads(), (std::vector<int>{3}));
}

TEST(UserInstance, ConcurrentFirstCallsShareOneObject) {
    // Eight threads make the first calls at once; all must receive the same pointer.
    std::vector<std::shared_ptr<CUser>> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] { seen[i] = CUser::GetInstance(); });
    }
    for (std::thread& t : threads) t.join();
    ASSERT_NE(seen[0], nullptr);
    for (const auto& user : seen) EXPECT_EQ(user, seen[0]);
}

TEST_F(UserTest, ConcurrentReadersAndWritersSeeWholeRecords) {
    constexpr int kRounds = 2000;
    std::atomic<bool> torn{false};
    std::vector<std::thread> threads;
    // Writers store records whose fields all derive from one number;
    // readers check that every copy they get is one whole record.
    for (int w = 0; w < 2; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < kRounds; ++i) {
                // n runs 1 to 2000 for the first writer and 2001 to 4000 for the second, so no
                // stored record carries vip 0.
                const int n = w * kRounds + i + 1;
                UserRecord record;
                record.username = std::string(static_cast<size_t>(n % 50 + 1), 'x');
                record.access_token = std::to_string(n);
                record.vip = n;
                user.SetUserRecord(record);
                user.SetAccessToken(std::to_string(n));
            }
        });
    }
    for (int r = 0; r < 2; ++r) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                UserRecord out;
                user.GetUserRecord(out);
                // vip 0 is the start record, so it is skipped; otherwise the username length must
                // be vip % 50 + 1, e.g. vip 123 gives 24 x's.
                if (out.vip != 0 &&
                    out.username != std::string(static_cast<size_t>(out.vip % 50 + 1), 'x')) {
                    torn = true;
                }
                (void)user.GetAccessToken();
            }
        });
    }
    // Two producers and one consumer on a queue: every entry arrives once,
    // each producer's entries in the order pushed.
    threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) user.PushDownSuc({0, 0, i, "a"});
    });
    threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) user.PushDownSuc({0, 0, i, "b"});
    });
    std::vector<int> nextOf(2, 0);
    bool ordered = true;
    int popped = 0;
    // The main thread is the consumer: it yields when the queue is empty and stops after all 4000
    // entries.
    while (popped < 2 * kRounds) {
        DownSucInfo suc;
        if (!user.PopDownSuc(suc)) {
            std::this_thread::yield();
            continue;
        }
        // The file name tells the producers apart; each producer's ids must arrive as 0, 1, 2 and
        // so on.
        int& next = nextOf[suc.file_name == "a" ? 0 : 1];
        if (suc.file_id != next) ordered = false;
        next = suc.file_id + 1;
        ++popped;
    }
    for (std::thread& t : threads) t.join();
    EXPECT_FALSE(torn);
    EXPECT_TRUE(ordered);
    DownSucInfo left;
    // Nothing is left over once both producers are joined.
    EXPECT_FALSE(user.PopDownSuc(left));
}

}  // namespace
