#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"

using namespace foundation;

namespace {

TEST(RunLoop, PostedTasksRunInOrderAndLaterPostsWaitForTheNextPass) {
    RunLoop& loop = RunLoop::main();
    std::vector<int> order;
    loop.post([&] {
        order.push_back(1);
        loop.post([&] { order.push_back(4); });
    });
    loop.post([&] { order.push_back(2); });
    loop.post([&] { order.push_back(3); });
    loop.runOnce();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    loop.runOnce();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST(RunLoop, RepeatingTimerFiresOncePerPeriodUnderTheManualClock) {
    ManualClockScope clock;
    int fired = 0;
    auto timer = RunLoop::main().addTimer(1.0, true, [&](Timer&) { ++fired; });
    clock->advance(0.999);
    EXPECT_EQ(fired, 0);
    clock->advance(0.001);
    EXPECT_EQ(fired, 1);
    clock->advance(9.0);  // one jump across nine periods
    EXPECT_EQ(fired, 10);
    timer->invalidate();
    clock->advance(5.0);
    EXPECT_EQ(fired, 10);
}

TEST(RunLoop, TimerInvalidatedInsideItsOwnCallbackStops) {
    ManualClockScope clock;
    int fired = 0;
    RunLoop::main().addTimer(0.5, true, [&](Timer& t) {
        if (++fired == 3) t.invalidate();
    });
    clock->advance(10);
    EXPECT_EQ(fired, 3);
}

TEST(RunLoop, CancelledDelayedCallNeverRunsAndOneShotRunsOnce) {
    ManualClockScope clock;
    bool cancelledRan = false;
    int oneShot = 0;
    auto cancelled = RunLoop::main().performAfter(2.0, [&] { cancelledRan = true; });
    RunLoop::main().performAfter(1.0, [&] { ++oneShot; });
    clock->advance(1.5);
    cancelled->invalidate();
    clock->advance(10);
    EXPECT_FALSE(cancelledRan);
    EXPECT_EQ(oneShot, 1);
}

TEST(RunLoop, TimersFireInDueOrderAndMovedFireDateIsHonoured) {
    ManualClockScope clock;
    std::vector<std::string> order;
    auto late = RunLoop::main().performAfter(3, [&] { order.push_back("late"); });
    RunLoop::main().performAfter(2, [&] { order.push_back("early"); });
    late->setFireDate(clock->monotonic() + 1);
    clock->advance(5);
    EXPECT_EQ(order, (std::vector<std::string>{"late", "early"}));
}

TEST(RunLoop, PerformOnMainThreadWithWaitReturnsAfterTheTaskRan) {
    std::atomic<bool> ran{false};
    std::atomic<bool> returned{false};
    std::atomic<bool> ranBeforeReturn{false};
    std::thread worker([&] {
        performOnMainThread([&] { ran = true; }, true);
        ranBeforeReturn = ran.load();
        returned = true;
    });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return returned.load(); }, 5));
    worker.join();
    EXPECT_TRUE(ranBeforeReturn);

    bool inline_ = false;
    performOnMainThread([&] { inline_ = true; }, true);  // already on the main thread: inline
    EXPECT_TRUE(inline_);
}

// A function run on the main thread for a waiting thread that throws: the
// exception goes to whoever runs the main loop, and the waiting thread goes
// on rather than waiting for ever.
TEST(RunLoop, AWaitedFunctionThatThrowsLetsItsCallerGoOn) {
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        performOnMainThread([] { throw std::runtime_error("main-thread work failed"); }, true);
        returned = true;
    });
    bool threw = false;
    try {
        RunLoop::main().runUntil([&] { return returned.load(); }, 5);
    } catch (const std::runtime_error&) {
        threw = true;
    }
    EXPECT_TRUE(threw);
    if (!RunLoop::main().runUntil([&] { return returned.load(); }, 5)) {
        worker.detach();  // waits for ever: the fault this case is about
        FAIL() << "the waiting thread was left waiting";
    }
    worker.join();
}

TEST(RunLoop, ReadableDescriptorWakesTheLoop) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string got;
    auto watch = RunLoop::main().watchFd(fds[0], POLLIN, [&](int fd, short) {
        char buf[16];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) got.append(buf, size_t(n));
    });
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(write(fds[1], "hi", 2), 2);
    });
    // One blocking pass is enough: the write must wake it.
    EXPECT_TRUE(RunLoop::main().runOnce(kDefaultMode, 5.0));
    writer.join();
    EXPECT_EQ(got, "hi");
    watch->cancel();
    close(fds[0]);
    close(fds[1]);
}

TEST(RunLoop, SourcesFireOnlyInTheirModes) {
    RunLoop& loop = RunLoop::main();
    const std::string privateMode = "HttpRequestRunLoopMode";
    std::vector<std::string> ran;
    loop.post([&] { ran.push_back("default"); }, kDefaultMode);
    loop.post([&] { ran.push_back("private"); }, privateMode);
    loop.post([&] { ran.push_back("common"); }, kCommonModes);
    loop.runOnce(privateMode);
    EXPECT_EQ(ran, (std::vector<std::string>{"private"}));
    loop.runOnce(kDefaultMode);
    EXPECT_EQ(ran, (std::vector<std::string>{"private", "default", "common"}));
}

// A task that throws ends its pass, and the loop is left as it was found:
// not running, in no mode, and the next pass runs in its own mode.
TEST(RunLoop, ATaskThatThrowsLeavesTheLoopInNoModeAndNotRunning) {
    RunLoop& loop = RunLoop::main();
    const std::string privateMode = "HttpRequestRunLoopMode";
    loop.post([] { throw std::runtime_error("task failed"); }, privateMode);
    EXPECT_THROW(loop.runOnce(privateMode), std::runtime_error);
    EXPECT_FALSE(loop.isRunning());
    EXPECT_EQ(loop.currentMode(), "");
    std::string modeInside;
    loop.post([&] { modeInside = loop.currentMode(); });
    EXPECT_TRUE(loop.runOnce(kDefaultMode, 0));
    EXPECT_EQ(modeInside, kDefaultMode);
    EXPECT_FALSE(loop.isRunning());
}

TEST(RunLoop, ThreadLoopsRunTheirOwnTimersAndStop) {
    std::atomic<int> fired{0};
    std::atomic<RunLoop*> loopPtr{nullptr};
    std::thread t([&] {
        RunLoop& loop = RunLoop::current();
        EXPECT_FALSE(RunLoop::isMainThread());
        loop.performAfter(0.001, [&] {
            ++fired;
            loop.stop();
        });
        loopPtr = &loop;
        loop.run();
    });
    t.join();
    EXPECT_EQ(fired.load(), 1);
}

// A thread spins its own loop until a task handed to it has run, then ends,
// and its loop goes with it: the call that handed the task over may still
// be returning on the other thread, and must be done with the loop by the
// time the task can run (AddressSanitizer saw wake() read a freed loop).
// Several pairs of threads at once, so that the handing thread is often
// preempted right after the task became visible.
TEST(RunLoop, LoopMayEndAsSoonAsAHandedTaskRan) {
    using Hand = std::function<void(RunLoop&, std::function<void()>)>;
    const struct {
        const char* name;
        Hand hand;
    } ways[] = {
        {"post", [](RunLoop& l, std::function<void()> fn) { l.post(std::move(fn)); }},
        {"performAfter", [](RunLoop& l, std::function<void()> fn) { l.performAfter(0, std::move(fn)); }},
    };
    constexpr int kPairs = 8, kRounds = 100;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        std::atomic<int> missed{0};
        std::vector<std::thread> pairs;
        for (int p = 0; p < kPairs; ++p) {
            pairs.emplace_back([&] {
                for (int round = 0; round < kRounds; ++round) {
                    std::atomic<RunLoop*> loopPtr{nullptr};
                    std::atomic<bool> ran{false};
                    std::thread t([&] {
                        RunLoop& loop = RunLoop::current();
                        loopPtr = &loop;
                        while (!ran.load()) loop.runOnce(kDefaultMode, 0);
                    });
                    while (!loopPtr.load()) std::this_thread::yield();
                    way.hand(*loopPtr.load(), [&] { ran = true; });
                    t.join();
                    if (!ran.load()) ++missed;
                }
            });
        }
        for (auto& p : pairs) p.join();
        EXPECT_EQ(missed.load(), 0);
    }
}

TEST(Dispatch, SyncFromInsideItsOwnQueueRunsInlineInsteadOfHanging) {
    SerialQueue q("test");
    std::vector<int> order;
    q.sync([&] {
        order.push_back(1);
        q.sync([&] { order.push_back(2); });
        order.push_back(3);
    });
    q.async([&] { order.push_back(4); });
    q.sync([] {});
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

// A task of a serial queue that throws: the queue goes on with the next task,
// and a caller waiting on `sync` gets the exception instead of waiting for
// ever.
TEST(Dispatch, ASerialQueueTaskThatThrowsLeavesTheQueueWorking) {
    SerialQueue q("throwing");
    q.async([] { throw std::runtime_error("a task failed"); });
    EXPECT_THROW(q.sync([] { throw std::runtime_error("a waited task failed"); }), std::runtime_error);
    bool ran = false;
    q.sync([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(Dispatch, SemaphoreAndGlobalQueue) {
    Semaphore sem;
    std::atomic<int> sum{0};
    for (int i = 1; i <= 10; ++i) {
        dispatchGlobal([&, i] {
            sum += i;
            sem.signal();
        });
    }
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(sem.waitFor(5));
    EXPECT_EQ(sum.load(), 55);
    EXPECT_FALSE(sem.waitFor(0.01));
    std::atomic<int> flag{0};
    EXPECT_TRUE(compareAndSwap(flag, 0, 1));
    EXPECT_FALSE(compareAndSwap(flag, 0, 2));
    EXPECT_EQ(flag.load(), 1);
}

// A wait with no end lasts until the signal; one that is not a number is
// refused at once.
TEST(Dispatch, EndlessWaitsLastUntilTheSignalAndNaNIsRefused) {
    Semaphore sem;
    for (double endless : {HUGE_VAL, 1e300}) {
        dispatchGlobal([&] { sem.signal(); });
        EXPECT_TRUE(sem.waitFor(endless)) << endless;
    }
    sem.signal();
    EXPECT_FALSE(sem.waitFor(std::nan("")));
    EXPECT_TRUE(sem.waitFor(0)) << "the refused wait took nothing";

    Condition condition;
    condition.lock();
    std::thread signaller([&] {
        condition.lock();
        condition.signal();
        condition.unlock();
    });
    EXPECT_TRUE(condition.waitFor(HUGE_VAL));
    EXPECT_FALSE(condition.waitFor(std::nan("")));
    condition.unlock();
    signaller.join();
}

// A run with a time-out that is no number handles what is ready and returns
// at once.
TEST(RunLoop, ANaNTimeOutIsNone) {
    RunLoop& loop = RunLoop::main();
    int ran = 0;
    loop.post([&] { ++ran; });
    EXPECT_TRUE(loop.runOnce(kDefaultMode, std::nan("")));
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(loop.runOnce(kDefaultMode, std::nan("")));
    EXPECT_FALSE(loop.runUntil([] { return false; }, std::nan("")));
}

// A waiter owns a short-lived semaphore and frees it as soon as its wait
// returns, as the callers that wait for a background task do. The signaller must
// be done with it by then (ThreadSanitizer saw notify_one on freed memory).
TEST(Dispatch, SemaphoreFreedByItsWaiterRightAfterTheSignal) {
    std::atomic<Semaphore*> handed{nullptr};
    std::atomic<bool> stop{false};
    std::thread signaller([&] {
        while (!stop.load()) {
            Semaphore* s = handed.exchange(nullptr);
            if (s)
                s->signal();
            else
                std::this_thread::yield();
        }
    });
    for (int i = 0; i < 5000; ++i) {
        auto sem = std::make_unique<Semaphore>();
        handed.store(sem.get());
        ASSERT_TRUE(sem->waitFor(5));
        sem.reset();
    }
    stop.store(true);
    signaller.join();
}

}  // namespace

// A timer handed out by a thread's loop may outlive that loop; once the loop
// has dropped it (it fired, or was invalidated) the loop no longer clears it
// when it ends, so moving it afterwards must not reach for the loop.
TEST(RunLoop, TimerMayBeMovedAfterItsThreadsLoopEnded) {
    for (bool invalidate : {false, true}) {
        SCOPED_TRACE(invalidate ? "invalidated" : "fired");
        ManualClockScope clock;
        TimerRef timer;
        int fired = 0;
        std::thread t([&] {
            RunLoop& loop = RunLoop::current();
            timer = loop.addTimer(0, false, [&](Timer&) { ++fired; });
            if (invalidate) timer->invalidate();
            loop.drain();
        });
        t.join();
        EXPECT_FALSE(timer->isValid());
        EXPECT_EQ(fired, invalidate ? 0 : 1);
        const double later = clock->monotonic() + 1;
        timer->setFireDate(later);
        EXPECT_EQ(timer->fireDate(), later);
    }
}

// A timer's callback that moves another timer due in the same pass: the
// moved one fires at its new date, not in this pass.
TEST(RunLoop, ATimerMovedByAnotherDueInTheSamePassWaitsForItsNewDate) {
    ManualClockScope clock;
    RunLoop& loop = RunLoop::main();
    std::vector<std::string> fired;
    TimerRef later;
    auto first = loop.addTimer(0, false, [&](Timer&) {
        fired.push_back("first");
        later->setFireDate(clock->monotonic() + 1);
    });
    later = loop.addTimer(0, false, [&](Timer&) { fired.push_back("later"); });
    loop.drain();
    EXPECT_EQ(fired, std::vector<std::string>{"first"});
    clock->advance(1);
    loop.drain();
    EXPECT_EQ(fired, (std::vector<std::string>{"first", "later"}));
}
