#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "korvix_thread.h"

namespace {

constexpr DWORD kGuardMs = 30000;  // only against hangs

// Manual-reset event owned by a test.
struct Event {
    Event() : handle(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Event() { ::CloseHandle(handle); }
    void Set() { ::SetEvent(handle); }
    bool WaitFor() { return ::WaitForSingleObject(handle, kGuardMs) == WAIT_OBJECT_0; }
    HANDLE handle;
};

// What the pool bodies report; outlives the pool.
struct PoolProbe {
    explicit PoolProbe(int expectedThreads) : expected(expectedThreads) {}
    const int expected;
    std::atomic<int> entered{0};
    std::atomic<int> sawStop{0};
    std::atomic<int> returned{0};
    Event allSawStop;
    Event release;  // bodies hold on after the stop until this is set
};

class TestPool : public Korvix::CThreadPool {
public:
    TestPool(PoolProbe& probe, int capacity)
        : probe_(probe), contexts_(static_cast<size_t>(capacity)) {
        for (int i = 0; i < capacity; ++i) contexts_[static_cast<size_t>(i)] = {this, i};
    }
    ~TestPool() override { StopAndJoin(); }

    void ThreadProc(int) override {
        probe_.entered.fetch_add(1);
        while (IsRunning()) ::Sleep(1);
        if (probe_.sawStop.fetch_add(1) + 1 == probe_.expected) probe_.allSawStop.Set();
        probe_.release.WaitFor();
        probe_.returned.fetch_add(1);
    }
    ThreadContext* GetThreadContext(int index) override {
        return &contexts_[static_cast<size_t>(index)];
    }

private:
    PoolProbe& probe_;
    std::vector<ThreadContext> contexts_;
};

TEST(ThreadPoolTest, SecondStartIsRefusedAndStartsNothing) {
    PoolProbe probe(2);
    probe.release.Set();
    {
        TestPool pool(probe, 4);
        ASSERT_TRUE(pool.Start(2));
        EXPECT_FALSE(pool.Start(2));
        EXPECT_EQ(pool.GetThreadCount(), 2);
    }
    EXPECT_EQ(probe.entered.load(), 2);
    EXPECT_EQ(probe.returned.load(), 2);
}

TEST(ThreadPoolTest, StartZeroRunsNothing) {
    PoolProbe probe(0);
    {
        TestPool pool(probe, 1);
        EXPECT_TRUE(pool.Start(0));
        EXPECT_TRUE(pool.IsRunning());
    }
    EXPECT_EQ(probe.entered.load(), 0);
}

// The destructor must not return while any body still runs; lists larger
// than one wait's limit are joined as well.
class ThreadPoolJoinTest : public ::testing::TestWithParam<int> {};

TEST_P(ThreadPoolJoinTest, DestructorReturnsOnlyAfterLastBody) {
    const int threads = GetParam();
    PoolProbe probe(threads);
    auto pool = std::make_unique<TestPool>(probe, threads);
    ASSERT_TRUE(pool->Start(threads));

    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        pool.reset();
        destroyed.store(true);
    });
    // Every body has seen the stop and is held: the destructor is stuck.
    ASSERT_TRUE(probe.allSawStop.WaitFor());
    EXPECT_FALSE(destroyed.load());
    EXPECT_EQ(probe.returned.load(), 0);
    probe.release.Set();
    destroyer.join();
    EXPECT_EQ(probe.returned.load(), threads);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ThreadPoolJoinTest,
                         ::testing::Values(1, 5, MAXIMUM_WAIT_OBJECTS, MAXIMUM_WAIT_OBJECTS + 6));

TEST(ThreadPoolTest, TerminateJoinsCooperativeBodiesAndAllowsRestart) {
    PoolProbe probe(3);
    probe.release.Set();
    TestPool pool(probe, 3);
    ASSERT_TRUE(pool.Start(3));
    pool.Terminate();
    EXPECT_EQ(probe.returned.load(), 3);
    EXPECT_FALSE(pool.IsRunning());
    // The list is empty again, so the pool can start anew.
    EXPECT_TRUE(pool.Start(1));
}

// A body that ignores the stop is not killed: Terminate gives up waiting,
// closes the handle, and the body finishes later on its own.
TEST(ThreadPoolTest, TerminateLeavesAStuckBodyToFinish) {
    PoolProbe probe(1);
    Event finished;
    class StuckPool : public Korvix::CThreadPool {
    public:
        StuckPool(PoolProbe& probe, Event& finished) : probe_(probe), finished_(finished) {}
        ~StuckPool() override { StopAndJoin(); }
        void ThreadProc(int) override {
            probe_.release.WaitFor();
            probe_.returned.fetch_add(1);
            finished_.Set();  // last touch of the test's data
        }
        ThreadContext* GetThreadContext(int) override { return &context_; }

    private:
        PoolProbe& probe_;
        Event& finished_;
        ThreadContext context_{this, 0};
    };
    StuckPool pool(probe, finished);
    ASSERT_TRUE(pool.Start(1));
    pool.Terminate();  // returns after its bounded wait
    EXPECT_EQ(probe.returned.load(), 0);
    probe.release.Set();
    ASSERT_TRUE(finished.WaitFor());
}

// ------------------------------------------------------------------ CThread

struct ThreadProbe {
    std::atomic<int> runs{0};
    Event release;    // Run() returns once this is set
    Event returning;  // set as the last act of Run()
    Event destroyed;  // set by the destructor
};

class TestThread : public Korvix::CThread {
public:
    explicit TestThread(ThreadProbe& probe) : probe_(probe) {}
    ~TestThread() override { probe_.destroyed.Set(); }
    void Run() override {
        probe_.runs.fetch_add(1);
        probe_.release.WaitFor();
        probe_.returning.Set();
    }

private:
    ThreadProbe& probe_;
};

TEST(ThreadTest, WaitWithoutThreadFailsAtOnce) {
    ThreadProbe probe;
    TestThread thread(probe);
    EXPECT_FALSE(thread.Wait(0));
    EXPECT_FALSE(thread.Wait(INFINITE));
    EXPECT_TRUE(thread.IsRunning());
    thread.Stop();
    EXPECT_FALSE(thread.IsRunning());
}

TEST(ThreadTest, RestartsOnlyAfterThePreviousThreadEnded) {
    ThreadProbe probe;
    TestThread thread(probe);
    ASSERT_TRUE(thread.Start());
    EXPECT_FALSE(thread.Wait(0));  // held on the release event
    EXPECT_FALSE(thread.Start());  // still running
    probe.release.Set();
    thread.Wait(INFINITE);         // false when the thread already cleared its handle
    EXPECT_FALSE(thread.Wait(0));  // ended: no handle any more
    ASSERT_TRUE(thread.Start());
    thread.Wait(INFINITE);
    EXPECT_EQ(probe.runs.load(), 2);
}

// Destroying the object right after its body returned must wait for the
// thread's own clean-up; the sanitizers report any late touch.
TEST(ThreadTest, DestroyRightAfterBodyReturned) {
    ThreadProbe probe;
    auto thread = std::make_unique<TestThread>(probe);
    probe.release.Set();
    ASSERT_TRUE(thread->Start());
    ASSERT_TRUE(probe.returning.WaitFor());
    thread.reset();
    EXPECT_EQ(probe.runs.load(), 1);
}

TEST(ThreadTest, AutoDeleteObjectIsDeletedByItsThread) {
    ThreadProbe probe;
    auto* thread = new TestThread(probe);
    thread->SetAutoDelete(true);
    ASSERT_TRUE(thread->Start());
    probe.release.Set();
    EXPECT_TRUE(probe.destroyed.WaitFor());
    EXPECT_EQ(probe.runs.load(), 1);
}

}  // namespace
