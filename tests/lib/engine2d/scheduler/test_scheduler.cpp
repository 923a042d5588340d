#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/engine2d/nodes/GxNode.h"
#include "lib/engine2d/scheduler/GxScheduler.h"
#include "platform/foundation/Log.h"

using namespace engine2d;

namespace {

struct Target {
    std::vector<std::string>* log;
    std::string name;
};

std::shared_ptr<Target> target(std::vector<std::string>& log, std::string name) {
    return std::make_shared<Target>(Target{&log, std::move(name)});
}

// One timer under a sequence of equal frames: on which ticks it fires and
// with what elapsed time, and whether it is still scheduled at the end.
struct TimerCase {
    const char* name;
    float interval;
    unsigned repeat;
    float delay;
    float dt;
    float timeScale;
    int ticks;
    std::vector<std::pair<int, float>> firings;  // (tick, argument)
    bool scheduledAtEnd;
};

class TimerTable : public testing::TestWithParam<TimerCase> {};

TEST_P(TimerTable, FiresOnTheExpectedTicks) {
    const TimerCase& c = GetParam();
    GxScheduler s;
    s.setTimeScale(c.timeScale);
    std::vector<std::string> log;
    auto t = target(log, "t");
    std::vector<std::pair<int, float>> fired;
    int tick = 0;
    s.scheduleSelector(
        "tick:", t,
        [&](float elapsed) {
            fired.push_back({tick, elapsed});
        },
        c.interval, false, c.repeat, c.delay);
    for (tick = 1; tick <= c.ticks; ++tick) s.update(c.dt);
    ASSERT_EQ(fired.size(), c.firings.size()) << c.name;
    for (size_t i = 0; i < fired.size(); ++i) {
        EXPECT_EQ(fired[i].first, c.firings[i].first) << c.name << " firing " << i;
        EXPECT_FLOAT_EQ(fired[i].second, c.firings[i].second) << c.name << " firing " << i;
    }
    EXPECT_EQ(s.timerCountFor(t.get()) == 1, c.scheduledAtEnd) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Scheduler, TimerTable,
    testing::Values(
        // The first tick only arms the timer; it fires once a whole interval has passed.
        TimerCase{"interval", 1.0f, kGxRepeatForever, 0, 0.5f, 1, 5, {{3, 1.0f}, {5, 1.0f}}, true},
        // However large dt is, a repeating timer fires once per tick and drops the excess.
        TimerCase{"excess dropped", 1.0f, kGxRepeatForever, 0, 5.0f, 1, 4, {{2, 5.0f}, {3, 5.0f}, {4, 5.0f}}, true},
        // Interval 0 fires every frame after arming.
        TimerCase{"every frame", 0, kGxRepeatForever, 0, 0.25f, 1, 3, {{2, 0.25f}, {3, 0.25f}}, true},
        // Delay 2 then repeat 3: four calls, the remainder above the delay carried on, then gone.
        TimerCase{"delay and repeat", 1.0f, 3, 2.0f, 1.5f, 1, 8, {{3, 3.0f}, {4, 2.5f}, {5, 1.5f}, {6, 1.5f}}, false},
        // Repeat 0 (scheduleOnce) fires exactly once.
        TimerCase{"once", 0, 0, 0.5f, 0.25f, 1, 6, {{3, 0.5f}}, false},
        // The time scale halves every dt.
        TimerCase{"time scale", 1.0f, kGxRepeatForever, 0, 1.0f, 0.5f, 5, {{3, 1.0f}, {5, 1.0f}}, true}),
    [](const testing::TestParamInfo<TimerCase>& i) {
        std::string n = i.param.name;
        for (auto& ch : n)
            if (ch == ' ') ch = '_';
        return n;
    });

// A frame whose time is no number (handed in so, or made so by a time
// scale of no number) counts as no time: it does not poison the timers'
// running sums, so they fire as usual on the frames after it, and updates
// are handed 0.
TEST(Scheduler, AFrameOfNoNumberTimeCountsAsNoTime) {
    const float nan = std::nanf("");
    struct Case {
        const char* name;
        float dt, timeScale;
    } cases[] = {{"dt", nan, 1.0f}, {"time scale", 0.5f, nan}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GxScheduler s;
        std::vector<std::string> log;
        auto t = target(log, "t");
        std::vector<float> fired, updates;
        s.scheduleSelector(
            "tick:", t, [&](float e) { fired.push_back(e); }, 0.5f, false);
        s.scheduleUpdateForTarget(
            t, [&](float dt) { updates.push_back(dt); }, 0, false);
        s.update(0.5f);  // arms the timer
        s.setTimeScale(c.timeScale);
        s.update(c.dt);
        s.setTimeScale(1.0f);
        EXPECT_TRUE(fired.empty());
        s.update(0.5f);
        s.update(0.5f);
        EXPECT_EQ(fired, (std::vector<float>{0.5f, 0.5f}));
        EXPECT_EQ(updates, (std::vector<float>{0.5f, 0.0f, 0.5f, 0.5f}));
    }
}

TEST(Scheduler, UpdatesRunByPriorityThenRegistrationThenAllTimers) {
    GxScheduler s;
    std::vector<std::string> log;
    auto a = target(log, "a"), b = target(log, "b"), c = target(log, "c"), d = target(log, "d");
    s.scheduleSelector(
        "t:", a, [&](float) { log.push_back("timer a"); }, 0, false);
    s.scheduleUpdateForTarget(
        d, [&](float) { log.push_back("d3"); }, 3, false);
    s.scheduleUpdateForTarget(
        c, [&](float) { log.push_back("c0"); }, 0, false);
    s.scheduleUpdateForTarget(
        a, [&](float) { log.push_back("a-5"); }, -5, false);
    s.scheduleUpdateForTarget(
        b, [&](float) { log.push_back("b-5"); }, -5, false);
    s.update(0.1f);  // arms the timer
    log.clear();
    s.update(0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"a-5", "b-5", "c0", "d3", "timer a"}));
}

TEST(Scheduler, ATimerThatUnschedulesItselfSurvivesItsCallAndTheNextStillRuns) {
    GxScheduler s;
    std::vector<std::string> log;
    auto t = target(log, "t");
    std::weak_ptr<Target> weak = t;
    s.scheduleSelector(
        "first:", t,
        [&](float) {
            log.push_back("first");
            s.unscheduleSelector("first:", weak.lock().get());
        },
        0, false);
    s.scheduleSelector(
        "second:", t, [&](float) { log.push_back("second"); }, 0, false);
    s.update(0.1f);
    s.update(0.1f);
    s.update(0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second", "second"}));
    EXPECT_EQ(s.timerCountFor(t.get()), 1u);
    // The last timer of a target unscheduling itself removes the target's entry after its tick.
    s.scheduleSelector(
        "third:", t, [&](float) { s.unscheduleAllSelectorsForTarget(weak.lock().get()); }, 0, false);
    s.update(0.1f);
    s.update(0.1f);
    EXPECT_EQ(s.timerCountFor(t.get()), 0u);
    t.reset();
    EXPECT_TRUE(weak.expired()) << "nothing keeps the target once unscheduled";
}

TEST(Scheduler, AnUpdateUnscheduledInItsTickIsRemovedAfterItAndRevivedWithItsOldPriority) {
    GxScheduler s;
    std::vector<std::string> log;
    auto a = target(log, "a"), b = target(log, "b");
    bool revive = false;
    s.scheduleUpdateForTarget(
        a,
        [&](float) {
            log.push_back("a");
            s.unscheduleUpdateForTarget(a.get());
            if (revive)
                s.scheduleUpdateForTarget(
                    a, [&](float) { log.push_back("new"); }, 10, false);
        },
        -1, false);
    s.scheduleUpdateForTarget(
        b, [&](float) { log.push_back("b"); }, 0, false);
    s.update(0.1f);
    s.update(0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "b"}));
    EXPECT_FALSE(s.hasUpdateFor(a.get()));
    log.clear();
    revive = true;
    s.scheduleUpdateForTarget(
        a,
        [&](float) {
            log.push_back("a");
            s.unscheduleUpdateForTarget(a.get());
            s.scheduleUpdateForTarget(
                a, [&](float) { log.push_back("new"); }, 10, false);
        },
        -1, false);
    s.update(0.1f);
    s.update(0.1f);
    // The old entry (priority -1, before b, old function) lives on.
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "a", "b"}));
}

// A timer that throws ends its tick; the tick still ends whole: the target
// it unscheduled goes, and the next tick runs every update and timer again.
TEST(Scheduler, ATimerThatThrowsEndsItsTickAndLaterTicksRunAgain) {
    GxScheduler s;
    std::vector<std::string> log;
    auto u = target(log, "u"), t = target(log, "t"), other = target(log, "other");
    bool fail = true;
    s.scheduleUpdateForTarget(
        u, [&](float) { log.push_back("u"); }, 0, false);
    s.scheduleSelector(
        "x:", t,
        [&](float) {
            log.push_back("t");
            if (!fail) return;
            fail = false;
            s.unscheduleAllSelectorsForTarget(t.get());
            throw std::runtime_error("timer failed");
        },
        0, false);
    s.scheduleSelector(
        "y:", other, [&](float) { log.push_back("other"); }, 0, false);
    s.update(0.1f);  // arms the timers
    EXPECT_THROW(s.update(0.1f), std::runtime_error);
    EXPECT_EQ(s.timerCountFor(t.get()), 0u);
    std::weak_ptr<Target> gone = t;
    t.reset();
    EXPECT_TRUE(gone.expired()) << "the unscheduled target is let go once the tick ended";
    log.clear();
    s.update(0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"u", "other"}));
}

// An update with no function is refused with a warning as it is
// registered, as a timer without one never calls it: no tick throws.
TEST(Scheduler, AnUpdateWithNoFunctionIsRefusedAtRegistration) {
    GxScheduler s;
    std::vector<std::string> log, lines;
    auto u = target(log, "u"), t = target(log, "t");
    auto old = foundation::setLogSink([&](const std::string& line) { lines.push_back(line); });
    s.scheduleUpdateForTarget(u, GxTickFunction(), 0, false);
    s.scheduleSelector("t:", t, GxTickFunction(), 0, false);
    foundation::setLogSink(old);
    EXPECT_FALSE(s.hasUpdateFor(u.get()));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("no function"), std::string::npos) << lines[0];
    s.scheduleUpdateForTarget(
        t, [&](float) { log.push_back("t"); }, 0, false);
    EXPECT_NO_THROW(s.update(0.1f));
    EXPECT_NO_THROW(s.update(0.1f));
    EXPECT_EQ(log, (std::vector<std::string>{"t", "t"}));
}

TEST(Scheduler, PausingSchedulingTwiceAndTheRepeatForeverValue) {
    GxScheduler s;
    std::vector<std::string> log;
    auto u = target(log, "u"), t = target(log, "t");
    s.scheduleUpdateForTarget(
        u, [](float) {}, 0, false);
    s.pauseTarget(u.get());
    EXPECT_FALSE(s.isTargetPaused(u.get())) << "only the timer entry answers";
    int calls = 0;
    s.scheduleSelector(
        "t:", t, [&](float) { ++calls; }, 1.0f, true);
    EXPECT_TRUE(s.isTargetPaused(t.get()));
    s.update(1);
    s.update(1);
    EXPECT_EQ(calls, 0);
    auto paused = s.pauseAllTargets();
    EXPECT_EQ(paused.size(), 2u);
    s.resumeTargets(paused);
    EXPECT_FALSE(s.isTargetPaused(t.get()));
    // Scheduling the same selector again only changes the interval.
    s.scheduleSelector(
        "t:", t, [&](float) { calls += 100; }, 2.0f, false, 0, 5);
    s.update(1);  // arms
    s.update(1);
    s.update(1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(kGxRepeatForever, 0xFFFFFFFEu);
}

// A one-shot timer that arms a fresh one under its own name from its
// callback: finishing must take away the timer that finished, not the new one.
TEST(Scheduler, AFinishedTimerRearmedFromItsOwnCallbackKeepsTheNewTimer) {
    GxScheduler s;
    std::vector<std::string> log;
    auto t = target(log, "t");
    int calls = 0;
    std::function<void(float)> once = [&](float) {
        ++calls;
        if (calls > 2) return;
        s.unscheduleSelector("again:", t.get());
        s.scheduleSelector("again:", t, once, 0.5f, false, 0);
    };
    s.scheduleSelector("again:", t, once, 0.5f, false, 0);
    for (int i = 0; i < 12; ++i) s.update(0.25f);
    EXPECT_EQ(calls, 3) << "each re-armed one-shot fires once";
    EXPECT_EQ(s.timerCountFor(t.get()), 0u) << "the last one, not re-armed, is gone";
}

TEST(Scheduler, AFinishedTimerLeavesTheSchedulerThatOwnsItNotTheSharedOne) {
    auto own = std::make_shared<GxScheduler>();
    auto node = GxNode::node();
    node->setScheduler(own);
    node->onEnter();
    int calls = 0;
    node->scheduleOnce(
        "once:", [&](float) { ++calls; }, 0.5f);
    for (int i = 0; i < 6; ++i) own->update(0.25f);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(own->timerCountFor(node.get()), 0u) << "the timer unscheduled itself where it lived";
    node->onExit();
}

// A target whose end unschedules the timers of another target (one it
// looked after), as a programmer's object may do in its destructor.
struct Warden {
    GxScheduler* scheduler;
    const void* ward;
    ~Warden() { scheduler->unscheduleAllSelectorsForTarget(ward); }
};

TEST(Scheduler, ATargetReleasedAtTheEndOfItsTurnMayUnscheduleTheNextTarget) {
    GxScheduler s;
    std::vector<std::string> log;
    auto ward = target(log, "ward");
    std::weak_ptr<Warden> weakWarden;
    {
        auto warden = std::make_shared<Warden>(Warden{&s, ward.get()});
        weakWarden = warden;
        // Its only timer unschedules itself: the scheduler then holds the last
        // reference to the target until the end of its turn.
        s.scheduleSelector(
            "once:", warden, [&s, w = warden.get()](float) { s.unscheduleAllSelectorsForTarget(w); }, 0, false,
            kGxRepeatForever, 0);
    }
    int wardCalls = 0;
    s.scheduleSelector(
        "tick:", ward, [&](float) { wardCalls++; }, 0, false, kGxRepeatForever, 0);
    s.update(0.1f);  // arms both
    s.update(0.1f);
    EXPECT_TRUE(weakWarden.expired());
    EXPECT_EQ(s.timerCountFor(ward.get()), 0u);
    const int before = wardCalls;
    s.update(0.1f);
    EXPECT_EQ(wardCalls, before);
}

// What a timer's function owns may, on its end, unschedule other timers of
// the same target.
struct Unscheduler {
    GxScheduler* scheduler;
    std::string selector;
    const void* target;
    ~Unscheduler() { scheduler->unscheduleSelector(selector, target); }
};

TEST(Scheduler, ATimerWhoseEndUnschedulesAnotherTimerOfItsTargetLeavesTheRestIntact) {
    for (const bool all : {false, true}) {
        GxScheduler s;
        std::vector<std::string> log;
        auto t = target(log, "t");
        std::vector<std::string> calls;
        auto record = [&](std::string name) { return [&calls, name](float) { calls.push_back(name); }; };
        s.scheduleSelector("a:", t, record("a"), 0, false, kGxRepeatForever, 0);
        auto owned = std::make_shared<Unscheduler>(Unscheduler{&s, "c:", t.get()});
        s.scheduleSelector(
            "b:", t, [owned, r = record("b")](float dt) { r(dt); }, 0, false, kGxRepeatForever, 0);
        owned.reset();
        s.scheduleSelector("c:", t, record("c"), 0, false, kGxRepeatForever, 0);
        s.scheduleSelector("d:", t, record("d"), 0, false, kGxRepeatForever, 0);
        if (all)
            s.unscheduleAllSelectorsForTarget(t.get());
        else
            s.unscheduleSelector("b:", t.get());  // its function goes, and "c:" with it
        EXPECT_EQ(s.timerCountFor(t.get()), all ? 0u : 2u) << all;
        s.update(0.1f);
        s.update(0.1f);
        const std::vector<std::string> expected = all ? std::vector<std::string>() : std::vector<std::string>{"a", "d"};
        EXPECT_EQ(calls, expected) << all;
    }
}

TEST(Scheduler, UnschedulingEverythingSurvivesATargetThatUnschedulesTheNextOnItsEnd) {
    GxScheduler s;
    std::vector<std::string> log;
    auto ward = target(log, "ward");
    auto after = target(log, "after");
    {
        auto warden = std::make_shared<Warden>(Warden{&s, ward.get()});
        s.scheduleSelector(
            "w:", warden, [](float) {}, 0, false, kGxRepeatForever, 0);
        s.scheduleUpdateForTarget(
            warden, [](float) {}, 0, false);
    }
    s.scheduleSelector(
        "tick:", ward, [](float) {}, 0, false, kGxRepeatForever, 0);
    s.scheduleSelector(
        "tick:", after, [](float) {}, 0, false, kGxRepeatForever, 0);
    s.unscheduleAllSelectors();
    EXPECT_EQ(s.timerCountFor(ward.get()), 0u);
    EXPECT_EQ(s.timerCountFor(after.get()), 0u);
}

}  // namespace

namespace {

// A tick asked for from inside a tick (an update or a timer calling the
// scheduler's update again) is refused: every entry runs once a frame, and
// what the outer tick walks stays in order, whatever the callbacks remove.
TEST(Scheduler, ATickAskedForDuringATickIsRefusedAndTheOuterTickStaysWhole) {
    GxScheduler s;
    std::vector<std::string> log;
    auto a = target(log, "a"), b = target(log, "b"), c = target(log, "c"), t = target(log, "t");
    int depth = 0;  // a nested tick that ran would run these again: once is enough to show it
    auto nested = [&] {
        if (depth++ == 0) s.update(0.5f);
        depth--;
    };
    s.scheduleUpdateForTarget(
        a,
        [&](float) {
            log.push_back("a");
            nested();
        },
        0, false);
    s.scheduleUpdateForTarget(
        c, [&](float) { log.push_back("c"); }, 0, false);
    s.scheduleUpdateForTarget(
        b,
        [&](float) {
            log.push_back("b");
            s.unscheduleUpdateForTarget(c.get());
        },
        0, false);
    s.scheduleSelector(
        "x:", t,
        [&](float) {
            log.push_back("timer t");
            nested();
            s.unscheduleAllSelectorsForTarget(t.get());
        },
        0, false);
    s.scheduleSelector(
        "y:", t, [&](float) { log.push_back("timer t2"); }, 0, false);
    s.update(0.1f);  // arms the timers
    EXPECT_EQ(log, (std::vector<std::string>{"a", "c", "b"}));
    log.clear();
    s.update(0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "timer t"}));
    EXPECT_FALSE(s.hasUpdateFor(c.get()));
    EXPECT_EQ(s.timerCountFor(t.get()), 0u);
    log.clear();
    s.update(0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
