#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "gate.h"
#include "network_protocol.h"
#include "result_codes.h"

using namespace QVRS;

namespace {

constexpr auto kGuard = std::chrono::seconds(60);  // only against hangs
constexpr DWORD kGuardMs = 60000;

// The service's answers, per request number: answered in order, the last one
// repeating. Counts calls and the objects built.
class Script {
public:
    void Set(int request, std::vector<int> answers) {
        std::lock_guard<std::mutex> lock(mutex_);
        answers_[request] = std::move(answers);
    }
    // Runs inside a call, before it answers (on the engine's thread).
    void OnCall(std::function<void(int request)> hook) {
        std::lock_guard<std::mutex> lock(mutex_);
        hook_ = std::move(hook);
    }
    int Calls(int request) {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_[request];
    }
    int Answer(int request) {
        std::function<void(int)> hook;
        int answer = kResultOk;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const int index = calls_[request]++;
            const std::vector<int>& answers = answers_[request];
            if (!answers.empty()) {
                answer = answers[std::min<size_t>(static_cast<size_t>(index), answers.size() - 1)];
            }
            hook = hook_;
        }
        if (hook) hook(request);
        return answer;
    }
    NetworkOperationsFactory Factory();

private:
    std::mutex mutex_;
    std::map<int, std::vector<int>> answers_;
    std::map<int, int> calls_;
    std::function<void(int)> hook_;
};

class ScriptedOperations : public INetworkOperations {
public:
    explicit ScriptedOperations(Script* script) : s_(script) {}
    using U = std::shared_ptr<IUser>;
    int Register(U) override { return s_->Answer(ReqRegister); }
    int VantorLogin(U) override { return s_->Answer(ReqVantorLogin); }
    int RequestWxQrcode(U) override { return s_->Answer(ReqWxQrcode); }
    int LoginByAccessToken(U) override { return s_->Answer(ReqAccessTokenLogin); }
    int ResetPasswd(U) override { return s_->Answer(ReqResetPasswd); }
    int SendSmsCode(U) override { return s_->Answer(ReqSmsCode); }
    int RequestPayQrcode(U) override { return s_->Answer(ReqPayQrcode); }
    int RequestOrdersnQrcode(U) override { return s_->Answer(ReqPayOrdersnQrcode); }
    int CheckPermission(U) override { return s_->Answer(ReqPermission); }
    int RequestUsable(U) override { return s_->Answer(ReqUsable); }
    int BindDriver(U) override { return s_->Answer(ReqBindDriver); }
    int CheckUpgrade(U) override { return s_->Answer(ReqUpgrade); }
    int RequestOrders(U) override { return s_->Answer(ReqOrders); }
    int RequestPackageDrivers(U) override { return s_->Answer(ReqPackageDrivers); }
    int RequestAuthToken(U) override { return s_->Answer(ReqAuthToken); }
    int RequestAuthDownload(U) override { return s_->Answer(ReqAuthDownload); }
    int RequestDownInfo(U) override { return s_->Answer(ReqDownInfo); }
    int ReportDownSuc(U) override { return s_->Answer(ReqDownSuc); }
    int UpdateUserToken(U) override { return s_->Answer(ReqRefreshToken); }
    int PollWxLogin(U) override { return s_->Answer(ReqWxLoginPoll); }
    int PollPayStatus(U) override { return s_->Answer(ReqPayStatusPoll); }
    int PollOrdersnPayStatus(U) override { return s_->Answer(ReqOrdersnPayStatusPoll); }

private:
    Script* s_;  // outlives the engine
};

NetworkOperationsFactory Script::Factory() {
    return [this]() -> std::unique_ptr<INetworkOperations> {
        return std::make_unique<ScriptedOperations>(this);
    };
}

// Records every pause the engine asks for and waits for real only as long
// as the test says (0 by default), on the engine's own events.
class FakePauses : public IEnginePauses {
public:
    // Real wait for the index-th pause of a kind; 0 when unset.
    std::function<DWORD(PauseKind, size_t index)> realWait;

    DWORD Wait(PauseKind kind, DWORD count, const HANDLE* handles, DWORD ms) override {
        size_t index = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto& list = kind == PauseKind::Retry ? retry_ : poll_;
            index = list.size();
            list.push_back(ms);
        }
        changed_.notify_all();
        const DWORD real = realWait ? realWait(kind, index) : 0;
        return ::WaitForMultipleObjects(count, handles, FALSE, real);
    }
    std::vector<DWORD> Durations(PauseKind kind) {
        std::lock_guard<std::mutex> lock(mutex_);
        return kind == PauseKind::Retry ? retry_ : poll_;
    }
    bool WaitForCount(PauseKind kind, size_t n) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(
            lock, kGuard, [&] { return (kind == PauseKind::Retry ? retry_ : poll_).size() >= n; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<DWORD> retry_;
    std::vector<DWORD> poll_;
};

struct Event {
    char kind;  // 'u' user, 's' start, 'r' result
    int request;
    int result;
    bool operator==(const Event&) const = default;
};

class RecordingObserver : public INetworkProtocolObserver {
public:
    std::function<void(int request)> onStart;               // runs after recording
    std::function<void(int request, int result)> onResult;  // runs after recording

    void OnUserCreated(std::shared_ptr<IUser> user) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            user_ = user;
        }
        Add({'u', 0, 0});
    }
    void OnRequestStart(int request) override {
        Add({'s', request, 0});
        if (onStart) onStart(request);
    }
    void OnRequestResult(int request, int result) override {
        Add({'r', request, result});
        if (onResult) onResult(request, result);
    }

    std::vector<Event> Events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    std::vector<Event> Of(char kind) {
        std::vector<Event> out;
        for (const Event& e : Events()) {
            if (e.kind == kind) out.push_back(e);
        }
        return out;
    }
    std::shared_ptr<IUser> User() {
        std::lock_guard<std::mutex> lock(mutex_);
        return user_;
    }
    bool WaitForResults(size_t n) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kGuard, [&] { return Count('r') >= n; });
    }
    bool WaitForStarts(size_t n) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kGuard, [&] { return Count('s') >= n; });
    }

private:
    void Add(Event e) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back(e);
        }
        changed_.notify_all();
    }
    size_t Count(char kind) const {
        size_t n = 0;
        for (const Event& e : events_) n += e.kind == kind;
        return n;
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Event> events_;
    std::shared_ptr<IUser> user_;
};

class EngineTest : public ::testing::Test {
protected:
    // Declared before the engine, so they outlive it.
    std::shared_ptr<Script> script = std::make_shared<Script>();
    std::shared_ptr<FakePauses> pauses = std::make_shared<FakePauses>();
    RecordingObserver observer;
    std::unique_ptr<CNetworkProtocol> engine;

    // realPauses: the engine's own waits instead of the recording fake.
    void Make(bool realPauses = false) {
        engine =
            std::make_unique<CNetworkProtocol>(script->Factory(), realPauses ? nullptr : pauses);
        engine->AddObserver(&observer);
    }
    void MakeAndStart() {
        Make();
        ASSERT_TRUE(engine->Start());
    }
};

std::vector<int> Requests(const std::vector<Event>& events, bool polls) {
    std::vector<int> out;
    for (const Event& e : events) {
        if (((e.request & kPollBit) != 0) == polls) out.push_back(e.request);
    }
    return out;
}

TEST_F(EngineTest, PostModesOrderEachQueue) {
    struct Case {
        std::vector<std::pair<int, int>> posts;  // number, mode
        std::vector<int> requests;               // run order
        std::vector<int> polls;
    };
    const Case cases[] = {
        {{{5, PostAppend}, {7, PostFront}}, {7, 5}, {}},
        {{{5, PostAppend}, {6, PostAppend}, {7, PostReplace}}, {7}, {}},
        {{{5, PostAppend}, {6, 9}, {7, -1}}, {5}, {}},
        {{{4098, PostAppend}, {4097, PostFront}, {5, PostAppend}}, {5}, {4097, 4098}},
        // Replacing one queue leaves the other alone.
        {{{5, PostAppend}, {4098, PostAppend}, {4097, PostReplace}}, {5}, {4097}},
    };
    for (const Case& c : cases) {
        RecordingObserver local;
        CNetworkProtocol engine(script->Factory(), pauses);
        engine.AddObserver(&local);
        // Queued before the threads exist, so the order is the queue's alone.
        for (auto [number, mode] : c.posts) EXPECT_EQ(engine.PostRequest(number, mode), 1);
        ASSERT_TRUE(engine.Start());
        ASSERT_TRUE(local.WaitForResults(c.requests.size() + c.polls.size()));
        // Nothing further may start: post a marker and wait for it.
        engine.PostRequest(ReqUpgrade, PostAppend);
        ASSERT_TRUE(local.WaitForResults(c.requests.size() + c.polls.size() + 1));
        std::vector<int> expected = c.requests;
        expected.push_back(ReqUpgrade);
        EXPECT_EQ(Requests(local.Of('s'), false), expected);
        EXPECT_EQ(Requests(local.Of('s'), true), c.polls);
    }
}

TEST_F(EngineTest, ReplaceDoesNotTouchTheRunningRequest) {
    HANDLE release = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    script->OnCall([&](int request) {
        if (request == ReqWxQrcode) ::WaitForSingleObject(release, kGuardMs);
    });
    MakeAndStart();
    engine->PostRequest(ReqWxQrcode, PostAppend);
    ASSERT_TRUE(observer.WaitForStarts(1));
    engine->PostRequest(5, PostAppend);
    engine->PostRequest(6, PostAppend);
    engine->PostRequest(7, PostReplace);
    ::SetEvent(release);
    ASSERT_TRUE(observer.WaitForResults(2));
    EXPECT_EQ(observer.Of('r'), (std::vector<Event>{{'r', 3, 1}, {'r', 7, 1}}));
    EXPECT_EQ(script->Calls(ReqWxQrcode), 1);
    engine.reset();
    ::CloseHandle(release);
}

TEST_F(EngineTest, AttemptsRetryOnlyFailedTransfersWithPauses) {
    struct Case {
        int request;
        std::vector<int> answers;
        int calls;
        int result;
        size_t pauses;  // of 3000 ms each
    };
    const Case cases[] = {
        {ReqUpgrade, {-1}, 3, -1, 3},
        {ReqUpgrade, {-1000}, 3, -1000, 3},
        {ReqVantorLogin, {-1, -1000, 1}, 3, 1, 2},
        {ReqVantorLogin, {-1000, 500}, 2, 500, 1},
        {ReqDownInfo, {200}, 1, 200, 0},
        {ReqUpgrade, {100015}, 1, 100015, 0},
        {ReqOrders, {kResultLoginExpired}, 1, kResultLoginExpired, 0},
        // Service codes that collide with the engine's own are final.
        {ReqDownInfo, {MapServiceReplyCode(200)}, 1, kResultUnreadable, 0},
        {ReqOrders, {MapServiceReplyCode(-1)}, 1, kResultUnreadable, 0},
        {ReqOrders, {MapServiceReplyCode(-1000)}, 1, kResultUnreadable, 0},
        // Unused and unknown numbers run nothing and end with no result.
        {19, {}, 0, -1000, 3},
        {20, {}, 0, -1000, 3},
        {777, {}, 0, -1000, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        auto localScript = std::make_shared<Script>();
        auto localPauses = std::make_shared<FakePauses>();
        localScript->Set(c.request, c.answers);
        RecordingObserver local;
        {
            CNetworkProtocol engine(localScript->Factory(), localPauses);
            engine.AddObserver(&local);
            ASSERT_TRUE(engine.Start());
            engine.PostRequest(c.request, PostAppend);
            ASSERT_TRUE(local.WaitForResults(1));
        }
        EXPECT_EQ(localScript->Calls(c.request), c.calls);
        EXPECT_EQ(
            local.Events(),
            (std::vector<Event>{{'u', 0, 0}, {'s', c.request, 0}, {'r', c.request, c.result}}));
        EXPECT_EQ(localPauses->Durations(PauseKind::Retry), std::vector<DWORD>(c.pauses, 3000));
        EXPECT_TRUE(localPauses->Durations(PauseKind::Poll).empty());
    }
}

TEST_F(EngineTest, RequestsPostedDuringARetryPauseEndItAndAllRun) {
    script->Set(ReqUpgrade, {-1});
    // The first retry pause lasts until something wakes it.
    pauses->realWait = [](PauseKind kind, size_t index) {
        return kind == PauseKind::Retry && index == 0 ? INFINITE : 0;
    };
    MakeAndStart();
    engine->PostRequest(ReqUpgrade, PostAppend);
    ASSERT_TRUE(pauses->WaitForCount(PauseKind::Retry, 1));
    engine->PostRequest(ReqVantorLogin, PostAppend);
    engine->PostRequest(ReqDownSuc, PostAppend);
    ASSERT_TRUE(observer.WaitForResults(3));
    EXPECT_EQ(observer.Of('r'),
              (std::vector<Event>{
                  {'r', ReqUpgrade, -1}, {'r', ReqVantorLogin, 1}, {'r', ReqDownSuc, 1}}));
    EXPECT_EQ(script->Calls(ReqUpgrade), 3);
}

TEST_F(EngineTest, ObserversGetEveryEventOnceInOrder) {
    script->Set(ReqAuthDownload, {200});
    script->Set(ReqUpgrade, {100015});
    script->Set(ReqWxLoginPoll, {1});
    RecordingObserver second;
    Make();
    engine->AddObserver(&observer);  // a second add keeps one entry
    engine->AddObserver(&second);
    RecordingObserver removed;
    engine->AddObserver(&removed);
    engine->RemoveObserver(&removed);
    EXPECT_EQ(engine->GetUser(), nullptr);
    ASSERT_TRUE(engine->Start());
    engine->PostRequest(ReqVantorLogin, PostAppend);
    engine->PostRequest(ReqUpgrade, PostAppend);
    engine->PostRequest(ReqAuthDownload, PostAppend);
    // The poll runs on the polling thread: it is posted only once both
    // observers heard the third result, or its first event could reach the
    // second observer before the request thread's last report does.
    ASSERT_TRUE(observer.WaitForResults(3));
    ASSERT_TRUE(second.WaitForResults(3));
    engine->PostRequest(ReqWxLoginPoll, PostAppend);
    ASSERT_TRUE(observer.WaitForResults(4));
    ASSERT_TRUE(second.WaitForResults(4));

    const std::vector<Event> expected = {
        {'u', 0, 0},
        {'s', ReqVantorLogin, 0},
        {'r', ReqVantorLogin, 1},
        {'s', ReqUpgrade, 0},
        {'r', ReqUpgrade, 100015},
        {'s', ReqAuthDownload, 0},
        {'r', ReqAuthDownload, 200},
        {'s', ReqWxLoginPoll, 0},
        {'r', ReqWxLoginPoll, 1},
    };
    EXPECT_EQ(observer.Events(), expected);
    EXPECT_EQ(second.Events(), expected);
    EXPECT_TRUE(removed.Events().empty());

    std::shared_ptr<IUser> process = CUser::GetInstance();
    EXPECT_EQ(observer.User(), process);
    EXPECT_EQ(engine->GetUser(), process);
    EXPECT_EQ(engine->CancelRequest(ReqUpgrade), 0);
    engine.reset();  // before the local observers go
}

TEST_F(EngineTest, PollsRepeatWithTheirPausesUntilAFinalAnswer) {
    struct Case {
        int request;
        std::vector<int> answers;
        std::vector<DWORD> pauses;
        int result;
    };
    const Case cases[] = {
        // Still waiting keeps the 3000 ms rhythm.
        {ReqWxLoginPoll, {100006, 100006, 1}, {3000, 3000, 3000}, 1},
        // Other answers stretch the pause threefold up to 60000; waiting
        // sets it back.
        {ReqWxLoginPoll,
         {500, 500, 500, 500, 100006, 1},
         {3000, 9000, 27000, 60000, 60000, 3000},
         1},
        {ReqWxLoginPoll, {-992}, {3000}, -992},
        {ReqPayStatusPoll, {-993, -989}, {3000, 3000}, -989},
        {ReqPayStatusPoll, {-996, -991}, {3000, 9000}, -991},
        {ReqPayStatusPoll, {-990}, {3000}, -990},
        {ReqOrdersnPayStatusPoll, {-992}, {3000}, -992},
        // The existing order's poll keeps going on a failed payment.
        {ReqOrdersnPayStatusPoll,
         {-989, -989, -989, -989, 1},
         {3000, 9000, 27000, 60000, 60000},
         1},
        {ReqOrdersnPayStatusPoll, {-993, -1000, -993, 1}, {3000, 3000, 9000, 3000}, 1},
        // An unknown poll ends at once, without a call.
        {0x1000 | 5, {}, {}, -1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        auto localScript = std::make_shared<Script>();
        auto localPauses = std::make_shared<FakePauses>();
        localScript->Set(c.request, c.answers);
        RecordingObserver local;
        {
            CNetworkProtocol engine(localScript->Factory(), localPauses);
            engine.AddObserver(&local);
            ASSERT_TRUE(engine.Start());
            engine.PostRequest(c.request, PostAppend);
            ASSERT_TRUE(local.WaitForResults(1));
        }
        EXPECT_EQ(local.Of('r'), (std::vector<Event>{{'r', c.request, c.result}}));
        EXPECT_EQ(localPauses->Durations(PauseKind::Poll), c.pauses);
        EXPECT_EQ(localScript->Calls(c.request), static_cast<int>(c.pauses.size()));
    }
}

TEST_F(EngineTest, CancelPollingFromAnotherThreadEndsTheRunningPoll) {
    script->Set(ReqOrdersnPayStatusPoll, {-989});
    script->Set(ReqWxLoginPoll, {1});
    // The poll's third pause waits until the cancel wakes it.
    pauses->realWait = [](PauseKind, size_t index) { return index == 2 ? INFINITE : 0; };
    MakeAndStart();
    engine->PostRequest(ReqOrdersnPayStatusPoll, PostAppend);
    ASSERT_TRUE(pauses->WaitForCount(PauseKind::Poll, 3));
    // A poll that is only queued is dropped without a word.
    engine->PostRequest(ReqPayStatusPoll, PostAppend);
    std::thread([&] {
        engine->CancelPolling(ReqPayStatusPoll);
        engine->CancelPolling(ReqOrdersnPayStatusPoll);
    }).join();
    ASSERT_TRUE(observer.WaitForResults(1));
    engine->PostRequest(ReqWxLoginPoll, PostAppend);
    ASSERT_TRUE(observer.WaitForResults(2));

    EXPECT_EQ(observer.Of('s'),
              (std::vector<Event>{{'s', ReqOrdersnPayStatusPoll, 0}, {'s', ReqWxLoginPoll, 0}}));
    // Reported as request 0 with the last answer it had.
    EXPECT_EQ(observer.Of('r'), (std::vector<Event>{{'r', 0, -989}, {'r', ReqWxLoginPoll, 1}}));
    EXPECT_EQ(script->Calls(ReqOrdersnPayStatusPoll), 2);
    EXPECT_EQ(script->Calls(ReqPayStatusPoll), 0);
}

TEST_F(EngineTest, CancelBeforeTheFirstCallReportsNoResult) {
    pauses->realWait = [](PauseKind, size_t) { return INFINITE; };
    MakeAndStart();
    engine->PostRequest(ReqPayStatusPoll, PostAppend);
    ASSERT_TRUE(pauses->WaitForCount(PauseKind::Poll, 1));
    engine->CancelPolling(ReqPayStatusPoll);
    ASSERT_TRUE(observer.WaitForResults(1));
    EXPECT_EQ(observer.Of('r'), (std::vector<Event>{{'r', 0, -1000}}));
    EXPECT_EQ(script->Calls(ReqPayStatusPoll), 0);
}

// Destroys the engine on another thread and waits, with a guard time-out
// only, for the destructor to return.
bool DestroyWithGuard(std::unique_ptr<CNetworkProtocol>& engine) {
    HANDLE done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread destroyer([&] {
        engine.reset();
        ::SetEvent(done);
    });
    const bool ended = ::WaitForSingleObject(done, kGuardMs) == WAIT_OBJECT_0;
    if (ended) {
        destroyer.join();
    } else {
        destroyer.detach();  // the hang is the failure; do not hang the suite too
    }
    ::CloseHandle(done);
    return ended;
}

TEST_F(EngineTest, DestructionEndsALongPollAndDropsAFullQueue) {
    // Real pauses: without a prompt stop the poll would go on for minutes and
    // the queued requests would take hours of retries.
    script->Set(ReqOrdersnPayStatusPoll, {-989});
    script->Set(ReqUpgrade, {-1});
    Make(true);
    // Queued before the threads start: posts made while the first request
    // runs would end its retry pauses early and let it finish.
    engine->PostRequest(ReqOrdersnPayStatusPoll, PostAppend);
    for (int i = 0; i < 1000; ++i) engine->PostRequest(ReqUpgrade, PostAppend);
    ASSERT_TRUE(engine->Start());
    ASSERT_TRUE(observer.WaitForStarts(2));
    ASSERT_TRUE(DestroyWithGuard(engine));
    // At most the attempts of the first request; the rest were dropped.
    EXPECT_LE(script->Calls(ReqUpgrade), 3);
}

TEST_F(EngineTest, ObserverMayCallTheEngineFromAnotherThreadItWaitsFor) {
    script->Set(ReqVantorLogin, {1});
    script->Set(ReqUpgrade, {100015});
    RecordingObserver extra;
    // Like a window that sends itself a message: the callback waits for
    // another thread that calls into the engine, and also calls it directly.
    observer.onResult = [&](int request, int) {
        if (request != ReqVantorLogin) return;
        std::thread ui([&] {
            engine->AddObserver(&extra);
            engine->CancelPolling(ReqWxLoginPoll);
            engine->PostRequest(ReqUpgrade, PostAppend);
            (void)engine->GetUser();
        });
        ui.join();
        engine->RemoveObserver(&extra);
        engine->AddObserver(&extra);
    };
    MakeAndStart();
    engine->PostRequest(ReqVantorLogin, PostAppend);
    ASSERT_TRUE(observer.WaitForResults(2));
    EXPECT_EQ(observer.Of('r'),
              (std::vector<Event>{{'r', ReqVantorLogin, 1}, {'r', ReqUpgrade, 100015}}));
    ASSERT_TRUE(extra.WaitForResults(1));
    EXPECT_EQ(extra.Of('r'), (std::vector<Event>{{'r', ReqUpgrade, 100015}}));
    engine.reset();  // before the local observer goes
}

// Removing an observer while a callback to another one is under way returns
// without waiting for it, and the removed observer hears nothing more, not
// even of the event being reported.
TEST_F(EngineTest, RemovedObserverHearsNothingMore) {
    script->Set(ReqUpgrade, {100015});
    testsupport::Gate entered;
    testsupport::Gate release;
    observer.onStart = [&](int) {
        entered.Open();
        release.Wait();
    };
    RecordingObserver removed;
    MakeAndStart();
    engine->AddObserver(&removed);
    engine->PostRequest(ReqUpgrade, PostAppend);
    ASSERT_TRUE(entered.Wait());
    auto removal = std::async(std::launch::async, [&] { engine->RemoveObserver(&removed); });
    const bool returned = removal.wait_for(kGuard) == std::future_status::ready;
    release.Open();
    ASSERT_TRUE(observer.WaitForResults(1));
    removal.wait();
    EXPECT_TRUE(returned) << "the removal waited for another observer's callback";
    EXPECT_TRUE(removed.Of('s').empty());
    EXPECT_TRUE(removed.Of('r').empty());
    engine.reset();  // before the local observers go
}

class FinishCounter : public IDownloaderObserver {
public:
    int OnDownloadFinish(std::shared_ptr<DownloaderTask>) override {
        ++finishes;
        return 1;
    }
    std::atomic<int> finishes{0};
};

// The windows register their download observers through the engine, which
// hands them to the process-wide downloader.
TEST(EngineDownloadObservers, GoToTheProcessWideDownloader) {
    Script script;
    CNetworkProtocol engine(script.Factory());
    INetworkProtocol& api = engine;
    FinishCounter observer;
    EXPECT_EQ(api.AddDownloadObserver(nullptr), 0);
    EXPECT_EQ(api.AddDownloadObserver(&observer), 1);
    auto task = std::make_shared<DownloaderTask>();
    CDownloader::GetInstance()->OnDownloadFinish(task);
    EXPECT_EQ(observer.finishes, 1);
    EXPECT_EQ(api.RemoveDownloadObserver(&observer), 1);
    CDownloader::GetInstance()->OnDownloadFinish(task);
    EXPECT_EQ(observer.finishes, 1);
}

TEST(EngineLifecycle, StartTwiceAndDestroyWithoutStart) {
    Script script;
    {
        CNetworkProtocol idle(script.Factory());
        idle.PostRequest(ReqUpgrade, PostAppend);
    }  // never started: nothing runs, nothing hangs
    EXPECT_EQ(script.Calls(ReqUpgrade), 0);

    CNetworkProtocol engine(script.Factory());
    EXPECT_TRUE(engine.Start());
    EXPECT_FALSE(engine.Start());
}

}  // namespace
