#include <gtest/gtest.h>

#include <new>
#include <type_traits>
#include <thread>
#include <vector>

#include "korvix_lock.h"
#include "spin_guard.h"

namespace {

constexpr DWORD kGuardMs = 30000;  // only against hangs

TEST(EventTriggerTest, AutoResetAndUnsignalledAtStart) {
    Korvix::CEventTrigger trigger;
    HANDLE event = trigger.GetHandle();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(::WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    ASSERT_TRUE(::SetEvent(event));
    EXPECT_EQ(::WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(::WaitForSingleObject(event, 0), WAIT_TIMEOUT);  // one waiter took it
}

// Both locks behave alike: recursive for the holder, exclusive between
// threads, inert once destroyed.
template <typename LockT>
class LockTest : public ::testing::Test {};
using LockTypes = ::testing::Types<Korvix::CLock, CQZLock>;
TYPED_TEST_SUITE(LockTest, LockTypes);

TYPED_TEST(LockTest, RecursiveForHolderAndExclusiveBetweenThreads) {
    TypeParam lock;
    lock.Lock();
    lock.Lock();
    lock.Unlock();
    // Still held once: another thread must not get in until the last release.
    HANDLE entered = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread other([&] {
        lock.Lock();
        ::SetEvent(entered);
        lock.Unlock();
    });
    EXPECT_EQ(::WaitForSingleObject(entered, 50), WAIT_TIMEOUT);
    lock.Unlock();
    EXPECT_EQ(::WaitForSingleObject(entered, kGuardMs), WAIT_OBJECT_0);
    other.join();
    ::CloseHandle(entered);

    constexpr int kRounds = 20000;
    int counter = 0;
    auto work = [&] {
        for (int i = 0; i < kRounds; ++i) {
            lock.Lock();
            ++counter;
            lock.Unlock();
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 2 * kRounds);
}

// Takes and releases a lock whose destructor already ran; the storage is
// still there. Member calls on an ended object are exactly what this checks,
// so the dynamic-type check is off here.
template <typename LockT>
__attribute__((no_sanitize("vptr"))) void UseAfterDestruction(LockT* lock) {
    lock->Lock();
    lock->Unlock();
    if constexpr (std::is_same_v<LockT, Korvix::CLock>) {
        Korvix::CAutoLock guard(lock);
    }
}

TYPED_TEST(LockTest, AcquireAndReleaseDoNothingAfterDestruction) {
    alignas(TypeParam) unsigned char storage[sizeof(TypeParam)];
    TypeParam* lock = new (storage) TypeParam;
    lock->~TypeParam();
    UseAfterDestruction(lock);
}

TEST(AutoLockTest, HoldsTheLockForItsScope) {
    Korvix::CLock lock;
    HANDLE entered = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread other;
    {
        Korvix::CAutoLock guard(&lock);
        other = std::thread([&] {
            Korvix::CAutoLock inner(&lock);
            ::SetEvent(entered);
        });
        EXPECT_EQ(::WaitForSingleObject(entered, 50), WAIT_TIMEOUT);
    }
    EXPECT_EQ(::WaitForSingleObject(entered, kGuardMs), WAIT_OBJECT_0);
    other.join();
    ::CloseHandle(entered);
}

// Two threads take one word over and over; the section checks that nobody
// else is inside it.
TEST(SpinGuardTest, ContendingThreadsNeverOverlap) {
    volatile LONG word = 0;
    constexpr int kRounds = 20000;
    int inside = 0;
    int overlaps = 0;
    int counter = 0;
    auto work = [&] {
        for (int i = 0; i < kRounds; ++i) {
            SpinGuard guard(&word);
            if (inside++ != 0) ++overlaps;
            ++counter;
            --inside;
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(counter, 2 * kRounds);
    EXPECT_EQ(word, 0);
}

// A waiter that is past its immediate retries (sleeping between tries) still
// gets the word once the holder lets go.
TEST(SpinGuardTest, WaiterGetsWordAfterLongHold) {
    volatile LONG word = 0;
    HANDLE done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread waiter;
    {
        SpinGuard holder(&word);
        waiter = std::thread([&] {
            SpinGuard guard(&word);
            ::SetEvent(done);
        });
        EXPECT_EQ(::WaitForSingleObject(done, 50), WAIT_TIMEOUT);
        EXPECT_EQ(word, 1);
    }
    EXPECT_EQ(::WaitForSingleObject(done, kGuardMs), WAIT_OBJECT_0);
    waiter.join();
    ::CloseHandle(done);
    EXPECT_EQ(word, 0);
}

}  // namespace
