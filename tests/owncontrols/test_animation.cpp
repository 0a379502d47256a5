// The animation engine: start conditions, the step and wrap rules, stopping,
// frame access and ids, driven tick by tick.
#include <set>

#include "controls_fixture.h"

using namespace DuiLib;

namespace owncontrols_test {
namespace {

class AnimationTest : public ControlsTest {
protected:
    Recorder* Rec() {
        Recorder* recorder = Find<Recorder>(L"recorder");
        EXPECT_NE(recorder, nullptr);
        return recorder;
    }
};

TEST_F(AnimationTest, StepsAndWrapsByTheRules) {
    struct Case {
        int total;
        bool loop;
        int ticks;
        const char* trace;
        bool runningAfter;
    };
    const Case cases[] = {
        // total + 1 steps per pass; a one-shot ends on its last frame and
        // later ticks do nothing.
        {2, false, 5, "B 0 1 2 E ", false},
        {1, false, 2, "B 0 1 E ", false},
        // A loop starts once, then continues at frame 1 after each wrap.
        {2, true, 6, "B 0 1 2 E 1 2 E 1 ", true},
        {1, true, 4, "B 0 1 E 1 E 1 E ", true},
    };
    Open();
    Recorder* recorder = Rec();
    ASSERT_NE(recorder, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        recorder->trace.clear();
        auto data = std::make_shared<CAnimationData>(20, c.total, c.loop);
        ASSERT_TRUE(recorder->StartAnimation(data));
        EXPECT_TRUE(data->first);
        for (int i = 0; i < c.ticks; ++i) Tick(recorder, data->id);
        EXPECT_EQ(recorder->trace, c.trace);
        EXPECT_FALSE(data->first);
        EXPECT_EQ(recorder->IsAnimationRunning(data), c.runningAfter);
        EXPECT_EQ(TakeTimer(recorder, data->id), c.runningAfter);
        recorder->StopAnimation(0);
    }
}

TEST_F(AnimationTest, StartRefusesWhatCannotRun) {
    Open();
    Recorder* recorder = Rec();
    ASSERT_NE(recorder, nullptr);
    Recorder detached;  // no window
    struct Case {
        const char* what;
        Recorder* owner;
        int elapse;
        int total;
    };
    const Case cases[] = {
        {"elapse 0", recorder, 0, 5},
        {"total 0", recorder, 20, 0},
        {"negative", recorder, -1, -1},
        {"no paint manager", &detached, 20, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto data = std::make_shared<CAnimationData>(c.elapse, c.total, false);
        EXPECT_FALSE(c.owner->StartAnimation(data));
        EXPECT_FALSE(c.owner->IsAnimationRunning(data->id));
        EXPECT_FALSE(TakeTimer(c.owner, data->id));
    }
    EXPECT_FALSE(recorder->StartAnimation(nullptr));
    EXPECT_FALSE(recorder->IsAnimationRunning(CAnimationDataPtr()));
}

TEST_F(AnimationTest, RestartRewindsAndStopsOneOrAll) {
    Open();
    Recorder* recorder = Rec();
    ASSERT_NE(recorder, nullptr);
    auto a = std::make_shared<CAnimationData>(20, 5, false);
    auto b = std::make_shared<CAnimationData>(30, 5, true);
    ASSERT_TRUE(recorder->StartAnimation(a));
    ASSERT_TRUE(recorder->StartAnimation(b));
    Tick(recorder, a->id);
    Tick(recorder, a->id);
    EXPECT_EQ(recorder->GetCurrentFrame(a->id), 2);
    EXPECT_EQ(recorder->GetCurrentFrame(b->id), 0);

    // Starting a running record again rewinds it; it stays listed once.
    ASSERT_TRUE(recorder->StartAnimation(a));
    EXPECT_EQ(recorder->GetCurrentFrame(a->id), 0);
    recorder->StopAnimation(a);
    EXPECT_FALSE(recorder->IsAnimationRunning(a->id));
    EXPECT_EQ(recorder->GetCurrentFrame(a->id), -1);
    EXPECT_FALSE(TakeTimer(recorder, a->id));
    EXPECT_TRUE(recorder->IsAnimationRunning(b->id));

    // A stopped record's ticks are ignored.
    recorder->trace.clear();
    Tick(recorder, a->id);
    EXPECT_EQ(recorder->trace, "");

    ASSERT_TRUE(recorder->StartAnimation(a));
    recorder->StopAnimation(0);
    for (const auto& data : {a, b}) {
        EXPECT_FALSE(recorder->IsAnimationRunning(data));
        EXPECT_FALSE(TakeTimer(recorder, data->id));
    }
}

TEST_F(AnimationTest, CurrentFrameCanBeMovedWithinThePass) {
    Open();
    Recorder* recorder = Rec();
    ASSERT_NE(recorder, nullptr);
    auto data = std::make_shared<CAnimationData>(20, 4, false);
    EXPECT_FALSE(recorder->SetCurrentFrame(1, data->id));  // not running
    ASSERT_TRUE(recorder->StartAnimation(data));
    for (int frame : {-1, 5}) EXPECT_FALSE(recorder->SetCurrentFrame(frame, data->id)) << frame;
    EXPECT_EQ(recorder->GetCurrentFrame(data->id), 0);
    // Jumping past frame 0 skips the start callback; jumping to the last
    // frame ends the pass on the next tick.
    ASSERT_TRUE(recorder->SetCurrentFrame(3, data->id));
    Tick(recorder, data->id);
    ASSERT_TRUE(recorder->SetCurrentFrame(4, data->id));
    Tick(recorder, data->id);
    EXPECT_EQ(recorder->trace, "3 4 E ");
    EXPECT_FALSE(recorder->IsAnimationRunning(data));
}

TEST_F(AnimationTest, StepThatStopsItsRecordEndsTheTick) {
    Open();
    Recorder* recorder = Rec();
    ASSERT_NE(recorder, nullptr);
    auto data = std::make_shared<CAnimationData>(20, 1, true);
    recorder->onStep = [&](CAnimationDataPtr step) { recorder->StopAnimation(step); };
    ASSERT_TRUE(recorder->StartAnimation(data));
    Tick(recorder, data->id);
    EXPECT_EQ(recorder->trace, "B 0 ");
    EXPECT_FALSE(recorder->IsAnimationRunning(data));
    EXPECT_FALSE(TakeTimer(recorder, data->id));
}

TEST(AnimationIds, StartAt16384AndNeverRepeat) {
    std::set<int> seen;
    int previous = 0;
    for (int i = 0; i < 100; ++i) {
        const int id = CAnimationData(20, 1, false).id;
        EXPECT_GE(id, 16384);
        if (previous) {
            EXPECT_EQ(id, previous + 1);
        }
        EXPECT_TRUE(seen.insert(id).second);
        previous = id;
    }
}

TEST_F(AnimationTest, DestroyingARunningControlLeavesNoTimer) {
    Open();
    auto* root = Find<CContainerUI>(L"root");
    Recorder* recorder = Rec();
    ASSERT_NE(root, nullptr);
    ASSERT_NE(recorder, nullptr);
    auto data = std::make_shared<CAnimationData>(20, 5, true);
    ASSERT_TRUE(recorder->StartAnimation(data));
    ASSERT_TRUE(root->Remove(recorder));  // deletes the control
    EXPECT_FALSE(TakeTimer(recorder, data->id));
}

}  // namespace
}  // namespace owncontrols_test
