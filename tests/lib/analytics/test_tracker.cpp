// The tracker as the app uses it: start and stop, recording, errors, the
// event limit, opt-out, the dispatch timer and dispatching to a collector on
// 127.0.0.1 with the real hit store underneath.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lib/analytics/TrkTracker.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ScopedValue.h"
#include "tests/support/TestSupport.h"
#include "tests/support/analytics/Collector.h"
#include "tests/support/analytics/TrackerHits.h"

using testcollector::Collector;
using testcollector::Request;

namespace {

// The error written to an out-parameter, or an empty one when none was.
using trackertest::errorValue;

const TrkError kNotStarted{"org.trkanalytics.TrkTrackerError", 0xBADA55};
const TrkError kBadArgument{"org.trkanalytics.TrkTrackerError", 0xBADE7A9};
const TrkError kTooManyEvents{"org.trkanalytics.TrkTrackerError", int32_t(0xBAD5704E)};

struct Delegate : TrkTrackerDelegate {
    std::vector<std::string> hits;
    std::vector<std::pair<unsigned, unsigned>> completions;
    std::function<void()> onComplete;
    void hitDispatched(const std::string& hit) override { hits.push_back(hit); }
    void trackerDispatchDidComplete(TrkTracker&, unsigned dispatched, unsigned failed) override {
        completions.emplace_back(dispatched, failed);
        if (onComplete) onComplete();
    }
};

class TrackerTest : public testing::Test {
protected:
    void SetUp() override {
        foundation::DeviceInfo info;
        info.language = "zh-Hans";
        info.locale = "zh_CN";
        foundation::setDevice(info);
        tracker.stopTracker();
        tracker.setDebug(false);
        tracker.setDryRun(false);
        tracker.setAnonymizeIp(false);
        tracker.setSampleRate(100);
        TrkOptOut::injectOptOutClass([] { return false; });
    }
    void TearDown() override { tracker.stopTracker(); }
    void start(const std::string& accounts = "UA-1", int period = 0) {
        tracker.startTrackerWithAccountID(accounts, period, &delegate);
        tracker.setDestinationHost(std::string("127.0.0.1"));
        tracker.setDestinationPort(collector.port());
    }
    std::vector<std::string> storedHits() {
        std::vector<std::string> out;
        for (const auto& h : tracker.persistentHitStore()->peekHits(-1)) out.push_back(h.hitString());
        return out;
    }
    bool waitForCompletions(size_t n) {
        return foundation::RunLoop::main().runUntil([&] { return delegate.completions.size() >= n; }, 20);
    }

    TrkTracker& tracker = TrkTracker::sharedTracker();
    Collector collector;
    Delegate delegate;
};

// A store of the older layout, found when the tracker starts, becomes one hit
// per account id for each of its events.
TEST_F(TrackerTest, AStoreOfTheOlderLayoutBecomesHitsForEveryAccount) {
    const std::string file = TrkPersistentHitStore::defaultPath();
    ASSERT_TRUE(foundation::createDirectories(foundation::joinPath(foundation::homeDir(), "Library")));
    foundation::removeItem(file);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    const std::string legacy =
        std::string(trackertest::kLegacyEventsTable) +
        "INSERT INTO events VALUES (1, 11, 1600000000, 1600000000, 1600000500, 2, 'c', 'a', NULL, -1);"
        "INSERT INTO events VALUES (2, 22, 1600000000, 1600000000, 1600000500, 2, 'c', 'b', NULL, -1);";
    ASSERT_EQ(sqlite3_exec(db, legacy.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    start("UA-1,UA-2");
    std::vector<std::string> hits = storedHits();
    ASSERT_EQ(hits.size(), 4u);
    EXPECT_EQ(trackertest::storedHitsWith("utmac=UA-1"), 2);
    EXPECT_EQ(trackertest::storedHitsWith("utmac=UA-2"), 2);
    EXPECT_EQ(trackertest::storedHitsWith("utmn=11&"), 2);
    EXPECT_EQ(trackertest::storedHitsWith("utmn=22&"), 2);
}

TEST_F(TrackerTest, EveryCallBeforeStartFails) {
    std::vector<std::pair<std::string, std::function<bool(foundation::ErrorRef*)>>> calls = {
        {"trackPageview", [&](foundation::ErrorRef* e) { return tracker.trackPageview(std::string("/a"), e); }},
        {"trackEvent",
         [&](foundation::ErrorRef* e) {
             return tracker.trackEvent(std::string("c"), std::string("a"), std::nullopt, 0, e);
         }},
        {"setCustomVariable",
         [&](foundation::ErrorRef* e) {
             return tracker.setCustomVariableAtIndex(1, std::string("n"), std::string("v"), e);
         }},
        {"addTransaction",
         [&](foundation::ErrorRef* e) { return tracker.addTransaction(std::string("o"), 1, std::nullopt, 0, 0, e); }},
        {"addItem",
         [&](foundation::ErrorRef* e) {
             return tracker.addItem(std::string("o"), std::string("s"), 1, 1, std::nullopt, std::nullopt, e);
         }},
        {"trackTransactions", [&](foundation::ErrorRef* e) { return tracker.trackTransactions(e); }},
        {"clearTransactions", [&](foundation::ErrorRef* e) { return tracker.clearTransactions(e); }},
        {"setReferrer", [&](foundation::ErrorRef* e) { return tracker.setReferrer(std::string("gclid=1"), e); }},
    };
    for (auto& [name, call] : calls) {
        foundation::ErrorRef error;
        EXPECT_FALSE(call(&error)) << name;
        EXPECT_EQ(errorValue(error), kNotStarted) << name;
        EXPECT_FALSE(call(nullptr)) << name;
    }
    EXPECT_FALSE(tracker.dispatch());
    EXPECT_FALSE(tracker.dispatchSynchronous(1));
    EXPECT_EQ(tracker.dispatchPeriod(), 0);
    EXPECT_EQ(tracker.persistentHitStore(), nullptr);
    std::vector<std::string> lines;
    foundation::setLogSink([&](const std::string& l) { lines.push_back(l); });
    EXPECT_EQ(tracker.getVisitorCustomVarAtIndex(1), std::nullopt);
    foundation::setLogSink(nullptr);
    EXPECT_EQ(lines, std::vector<std::string>{"Error: getVisitorCustomVarAtIndex called when tracker is not started"});
}

TEST_F(TrackerTest, BadArgumentsAreRefused) {
    start();
    ASSERT_TRUE(tracker.trackPageview(std::string("/before"), nullptr));
    const std::string s64(64, 'x');
    const std::string s65(65, 'x');
    std::string cjk64;
    for (int i = 0; i < 64; ++i) cjk64 += "确";
    std::vector<std::pair<std::string, std::function<bool(foundation::ErrorRef*)>>> refused = {
        {"nil path", [&](foundation::ErrorRef* e) { return tracker.trackPageview(std::nullopt, e); }},
        {"nil category",
         [&](foundation::ErrorRef* e) {
             return tracker.trackEvent(std::nullopt, std::string("a"), std::nullopt, 0, e);
         }},
        {"nil action",
         [&](foundation::ErrorRef* e) {
             return tracker.trackEvent(std::string("c"), std::nullopt, std::nullopt, 0, e);
         }},
        {"index 0",
         [&](foundation::ErrorRef* e) {
             return tracker.setCustomVariableAtIndex(0, std::string("n"), std::string("v"), e);
         }},
        {"index 51",
         [&](foundation::ErrorRef* e) {
             return tracker.setCustomVariableAtIndex(51, std::string("n"), std::string("v"), e);
         }},
        {"nil name",
         [&](foundation::ErrorRef* e) {
             return tracker.setCustomVariableAtIndex(1, std::nullopt, std::string("v"), e);
         }},
        {"long name",
         [&](foundation::ErrorRef* e) { return tracker.setCustomVariableAtIndex(1, s65, std::string("v"), e); }},
        {"nil value",
         [&](foundation::ErrorRef* e) {
             return tracker.setCustomVariableAtIndex(1, std::string("n"), std::nullopt, e);
         }},
        {"long value",
         [&](foundation::ErrorRef* e) { return tracker.setCustomVariableAtIndex(1, std::string("n"), s65, e); }},
        {"scope 0",
         [&](foundation::ErrorRef* e) {
             return tracker.setCustomVariableAtIndex(1, std::string("n"), std::string("v"), 0, e);
         }},
        {"scope 4",
         [&](foundation::ErrorRef* e) {
             return tracker.setCustomVariableAtIndex(1, std::string("n"), std::string("v"), 4, e);
         }},
        {"empty order",
         [&](foundation::ErrorRef* e) { return tracker.addTransaction(std::string(""), 1, std::nullopt, 0, 0, e); }},
        {"nil order",
         [&](foundation::ErrorRef* e) { return tracker.addTransaction(std::nullopt, 1, std::nullopt, 0, 0, e); }},
        {"nil sku",
         [&](foundation::ErrorRef* e) {
             return tracker.addItem(std::string("o"), std::nullopt, 1, 1, std::nullopt, std::nullopt, e);
         }},
        {"empty sku",
         [&](foundation::ErrorRef* e) {
             return tracker.addItem(std::string("o"), std::string(""), 1, 1, std::nullopt, std::nullopt, e);
         }},
        {"no campaign",
         [&](foundation::ErrorRef* e) { return tracker.setReferrer(std::string("utm_source=a&utm_medium=b"), e); }},
    };
    for (auto& [name, call] : refused) {
        foundation::ErrorRef error;
        EXPECT_FALSE(call(&error)) << name;
        EXPECT_EQ(errorValue(error), kBadArgument) << name;
    }
    EXPECT_EQ(tracker.lastPagePath(), "/before");
    EXPECT_EQ(storedHits().size(), 1u);
    // The limits themselves are fine; 64 Chinese characters are 64 characters.
    EXPECT_TRUE(tracker.setCustomVariableAtIndex(50, s64, cjk64, 1, nullptr));
    EXPECT_TRUE(tracker.setCustomVariableAtIndex(1, std::string(""), std::string(""), 3, nullptr));
}

TEST_F(TrackerTest, PagePathsGetALeadingSlash) {
    start();
    struct Case {
        std::string given, path, utmp;
    } cases[] = {{"", "/", "utmp=%2F&"},
                 {"x", "/x", "utmp=%2Fx&"},
                 {"/iOS/3.0/bindingView", "/iOS/3.0/bindingView", "utmp=%2FiOS%2F3.0%2FbindingView&"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(tracker.trackPageview(c.given, nullptr));
        EXPECT_EQ(tracker.lastPagePath(), c.path);
        EXPECT_NE(storedHits().back().find(c.utmp), std::string::npos) << c.given;
    }
    // Events are recorded against the last page.
    ASSERT_TRUE(tracker.trackEvent(std::string("c"), std::string("a"), std::nullopt, -1, nullptr));
    EXPECT_NE(storedHits().back().find("&utmp=%2FiOS%2F3.0%2FbindingView"), std::string::npos);
}

TEST_F(TrackerTest, TheFirstRunEventHasNoPage) {
    start();
    ASSERT_TRUE(tracker.trackEvent(std::string("/iOS/3.0/otherCategory"), std::string("VeryFirstCheck"), std::nullopt,
                                   0, nullptr));
    auto hits = storedHits();
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_NE(hits[0].find("&utmt=event&utme=5(%2FiOS%2F3.0%2FotherCategory*VeryFirstCheck)(0)&"), std::string::npos);
    EXPECT_EQ(hits[0].find("utmp="), std::string::npos);
    EXPECT_EQ(hits[0].find("utmhid"), std::string::npos);
}

TEST_F(TrackerTest, TwoAccountsGiveTwoHitsPerEvent) {
    start("UA-1,UA-2");
    ASSERT_TRUE(tracker.trackEvent(std::string("c"), std::string("a"), std::string("l"), 3, nullptr));
    auto hits = storedHits();
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_NE(hits[0].find("&utmac=UA-1"), std::string::npos);
    EXPECT_NE(hits[1].find("&utmac=UA-2"), std::string::npos);
    EXPECT_EQ(tracker.accountIDForAdNet(), "UA-1");
}

TEST_F(TrackerTest, FiveHundredEventsPerStart) {
    start();
    tracker.setSampleRate(0);  // counted, but not stored: keeps the test quick
    for (int i = 0; i < 500; ++i) {
        ASSERT_TRUE(tracker.trackEvent(std::string("c"), std::string("a"), std::nullopt, i, nullptr)) << i;
    }
    foundation::ErrorRef error;
    EXPECT_FALSE(tracker.trackEvent(std::string("c"), std::string("a"), std::nullopt, 0, &error));
    EXPECT_EQ(errorValue(error), kTooManyEvents);
    EXPECT_FALSE(tracker.trackPageview(std::string("/p"), &error));
    EXPECT_EQ(errorValue(error), kTooManyEvents);
    // A second start without a stop keeps the count; a stop resets it.
    start();
    EXPECT_FALSE(tracker.trackPageview(std::string("/p"), nullptr));
    tracker.stopTracker();
    start();
    EXPECT_TRUE(tracker.trackPageview(std::string("/p"), nullptr));
}

TEST_F(TrackerTest, OptedOutRecordsNothingButFollowsThePage) {
    start();
    TrkOptOut::injectOptOutClass([] { return true; });
    EXPECT_TRUE(tracker.trackPageview(std::string("/hidden"), nullptr));
    EXPECT_TRUE(tracker.trackEvent(std::string("c"), std::string("a"), std::nullopt, 0, nullptr));
    ASSERT_TRUE(tracker.addTransaction(std::string("o"), 1, std::nullopt, 0, 0, nullptr));
    EXPECT_TRUE(tracker.trackTransactions(nullptr));
    EXPECT_TRUE(storedHits().empty());
    EXPECT_EQ(tracker.lastPagePath(), "/hidden");
}

TEST_F(TrackerTest, SampleRateAboveHundredIsRefused) {
    std::vector<std::string> lines;
    foundation::setLogSink([&](const std::string& l) { lines.push_back(l); });
    tracker.setSampleRate(40);
    tracker.setSampleRate(101);
    foundation::setLogSink(nullptr);
    EXPECT_EQ(tracker.sampleRate(), 40u);
    EXPECT_EQ(lines, std::vector<std::string>{"Invalid sample rate: 101 (should be between 0 and 100)"});
}

TEST_F(TrackerTest, CustomVariablesTravelWithTheNextHitOnly) {
    start();
    ASSERT_TRUE(tracker.setCustomVariableAtIndex(1, std::string("k"), std::string("v"), 2, nullptr));
    ASSERT_TRUE(tracker.trackPageview(std::string("/a"), nullptr));
    ASSERT_TRUE(tracker.trackPageview(std::string("/b"), nullptr));
    auto hits = storedHits();
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_NE(hits[0].find("&utme=8(1!k)9(1!v)11(1!2)"), std::string::npos);
    EXPECT_EQ(hits[1].find("utme"), std::string::npos);
    // Visitor-scope values are kept for later visits.
    ASSERT_TRUE(tracker.setCustomVariableAtIndex(7, std::string("tier"), std::string("gold"), 1, nullptr));
    ASSERT_TRUE(tracker.trackPageview(std::string("/c"), nullptr));
    EXPECT_EQ(tracker.getVisitorCustomVarAtIndex(7), "gold");
}

TEST_F(TrackerTest, TransactionsAndItems) {
    start();
    ASSERT_TRUE(
        tracker.addItem(std::string("o2"), std::string("s1"), 2.5, 2, std::string("Pen"), std::nullopt, nullptr));
    ASSERT_TRUE(tracker.addTransaction(std::string("o1"), 10, std::string("Shop"), 1, 0, nullptr));
    ASSERT_TRUE(tracker.addItem(std::string("o1"), std::string("s1"), 5, 1, std::nullopt, std::nullopt, nullptr));
    ASSERT_TRUE(tracker.addItem(std::string("o1"), std::string("s1"), 6, 1, std::nullopt, std::nullopt, nullptr));
    ASSERT_TRUE(tracker.trackTransactions(nullptr));
    auto hits = storedHits();
    ASSERT_EQ(hits.size(), 4u);
    std::string all;
    for (const auto& h : hits) all += h + "\n";
    EXPECT_NE(all.find("utmt=tran&utmtid=o1&utmtst=Shop&utmtto=10.000000&utmttx=1.000000&utmtsp=&"), std::string::npos);
    EXPECT_NE(all.find("utmt=tran&utmtid=o2&utmtst=&utmtto=&"), std::string::npos);
    EXPECT_NE(all.find("utmt=item&utmtid=o1&utmipc=s1&utmipn=&utmiva=&utmipr=6.000000&utmiqt=1&"), std::string::npos);
    EXPECT_NE(all.find("utmt=item&utmtid=o2&utmipc=s1&utmipn=Pen&utmiva=&utmipr=2.500000&utmiqt=2&"),
              std::string::npos);
    // The queues were emptied.
    ASSERT_TRUE(tracker.trackTransactions(nullptr));
    EXPECT_EQ(storedHits().size(), 4u);
    ASSERT_TRUE(tracker.addTransaction(std::string("o3"), 1, std::nullopt, 0, 0, nullptr));
    ASSERT_TRUE(tracker.clearTransactions(nullptr));
    ASSERT_TRUE(tracker.trackTransactions(nullptr));
    EXPECT_EQ(storedHits().size(), 4u);
}

TEST_F(TrackerTest, DispatchDeletesWhatTheCollectorConfirmed) {
    start();
    for (const char* p : {"/a", "/b", "/c"}) ASSERT_TRUE(tracker.trackPageview(std::string(p), nullptr));
    EXPECT_TRUE(tracker.dispatch());
    EXPECT_FALSE(tracker.dispatch()) << "busy";
    ASSERT_TRUE(waitForCompletions(1));
    EXPECT_EQ(delegate.completions[0], (std::pair<unsigned, unsigned>{3, 0}));
    ASSERT_EQ(delegate.hits.size(), 3u);
    EXPECT_NE(delegate.hits[0].find("utmp=%2Fa&"), std::string::npos);
    EXPECT_NE(delegate.hits[0].find("&utmqt="), std::string::npos);
    EXPECT_EQ(collector.requestCount(), 3u);
    EXPECT_TRUE(storedHits().empty());
    EXPECT_EQ(tracker.persistentHitStore()->storedHits(), 0u);
    EXPECT_FALSE(tracker.dispatch()) << "nothing to send";
}

TEST_F(TrackerTest, UnconfirmedHitsStayStored) {
    collector.setRule([](const Request&, int n, int) {
        return n == 0 ? testcollector::ok() : testcollector::status(503, "Service Unavailable");
    });
    start();
    for (const char* p : {"/a", "/b", "/c"}) ASSERT_TRUE(tracker.trackPageview(std::string(p), nullptr));
    ASSERT_TRUE(tracker.dispatch());
    ASSERT_TRUE(waitForCompletions(1));
    EXPECT_EQ(delegate.completions[0], (std::pair<unsigned, unsigned>{1, 2}));
    auto hits = storedHits();
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_NE(hits[0].find("utmp=%2Fb&"), std::string::npos);
    EXPECT_EQ(tracker.getDispatcher()->lastStatusCode(), 503);
}

// A store that refuses to delete the hits the collector confirmed (read
// only for a while, or held by another process) keeps them, but they are
// not sent again: the next dispatch has nothing new to send, and once the
// store takes writes again they go from it.
TEST_F(TrackerTest, AConfirmedHitTheStoreKeptIsNotSentAgain) {
    start();
    for (const char* p : {"/a", "/b"}) ASSERT_TRUE(tracker.trackPageview(std::string(p), nullptr));
    sqlite3* db = tracker.persistentHitStore()->database();
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA query_only = 1;", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_TRUE(tracker.dispatch());
    ASSERT_TRUE(waitForCompletions(1));
    EXPECT_EQ(delegate.completions[0], (std::pair<unsigned, unsigned>{2, 0}));
    EXPECT_EQ(storedHits().size(), 2u);
    EXPECT_FALSE(tracker.dispatch()) << "nothing new to send";
    EXPECT_EQ(collector.requestCount(), 2u);

    ASSERT_EQ(sqlite3_exec(db, "PRAGMA query_only = 0;", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_TRUE(tracker.trackPageview(std::string("/c"), nullptr));
    ASSERT_TRUE(tracker.dispatch());
    ASSERT_TRUE(waitForCompletions(2));
    EXPECT_EQ(delegate.completions[1], (std::pair<unsigned, unsigned>{1, 0}));
    ASSERT_EQ(collector.requestCount(), 3u);
    EXPECT_NE(collector.requests()[2].target.find("utmp=%2Fc&"), std::string::npos);
    EXPECT_TRUE(storedHits().empty());
    EXPECT_EQ(tracker.persistentHitStore()->storedHits(), 0u);
}

// Two threads record while a dispatch runs on the run loop: every page view
// is stored once, the dispatch confirms what was stored at its start, and
// the store's count is the file's.
TEST_F(TrackerTest, TwoThreadsRecordWhileADispatchRuns) {
    start();
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(tracker.trackPageview("/before" + std::to_string(i), nullptr));
    ASSERT_TRUE(tracker.dispatch());
    std::atomic<int> recorded{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) {
                if (tracker.trackPageview("/t" + std::to_string(t) + "/" + std::to_string(i), nullptr)) ++recorded;
                if (i % 10 == 0) tracker.dispatch();  // busy while the first one runs
            }
        });
    }
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return recorded == 200; }, 20));
    for (auto& t : threads) t.join();
    ASSERT_TRUE(waitForCompletions(1));
    foundation::RunLoop::main().runUntil([&] { return !tracker.getDispatcher()->isDispatching(); }, 20);
    unsigned confirmed = 0;
    for (const auto& c : delegate.completions) confirmed += c.first;
    EXPECT_EQ(tracker.persistentHitStore()->storedHits(), 240u - confirmed);
    EXPECT_EQ(storedHits().size(), 240u - confirmed);
    EXPECT_EQ(collector.requestCount(), confirmed);
}

TEST_F(TrackerTest, HitsSurviveARestart) {
    start();
    ASSERT_TRUE(tracker.trackPageview(std::string("/a"), nullptr));
    ASSERT_TRUE(tracker.trackEvent(std::string("c"), std::string("a"), std::nullopt, 0, nullptr));
    tracker.stopTracker();
    EXPECT_EQ(collector.requestCount(), 0u);
    start();
    EXPECT_EQ(tracker.persistentHitStore()->storedHits(), 2u);
    ASSERT_TRUE(tracker.dispatchSynchronous(10));
    EXPECT_EQ(collector.requestCount(), 2u);
    EXPECT_TRUE(storedHits().empty());
    ASSERT_EQ(delegate.completions.size(), 1u);
    EXPECT_EQ(delegate.completions[0], (std::pair<unsigned, unsigned>{2, 0}));
}

TEST_F(TrackerTest, TheTimerDispatchesAndSleepsWhileTheStoreIsEmpty) {
    foundation::ManualClockScope clock;
    start("UA-1", 5);
    EXPECT_EQ(tracker.dispatchPeriod(), 5);
    ASSERT_TRUE(tracker.trackPageview(std::string("/a"), nullptr));
    clock->advance(5);
    ASSERT_TRUE(waitForCompletions(1));
    EXPECT_EQ(collector.requestCount(), 1u);

    clock->advance(5);  // finds the store empty: the timer stops
    EXPECT_TRUE(tracker.powerSaveMode());
    EXPECT_FALSE(tracker.isDispatchTimerRunning());
    ASSERT_TRUE(tracker.persistentHitStore()->storeHit("/__utm.gif?utmwv=4.9.1mi&utmn=1", nullptr));
    clock->advance(30);
    foundation::RunLoop::main().runUntil([] { return false; }, 0.1);
    EXPECT_EQ(collector.requestCount(), 1u);

    // The next page view wakes it, even when recorded on another thread.
    std::thread worker([&] { EXPECT_TRUE(tracker.trackPageview(std::string("/b"), nullptr)); });
    worker.join();
    EXPECT_TRUE(tracker.isDispatchTimerRunning());
    EXPECT_FALSE(tracker.powerSaveMode());
    clock->advance(5);
    ASSERT_TRUE(waitForCompletions(2));
    EXPECT_EQ(collector.requestCount(), 3u);

    tracker.setDispatchPeriod(0);
    EXPECT_FALSE(tracker.isDispatchTimerRunning());
}

TEST_F(TrackerTest, StopCancelsAPendingBackOff) {
    foundation::ManualClockScope clock;
    collector.setRule([](const Request&, int, int) { return testcollector::status(503, "Service Unavailable"); });
    start();
    ASSERT_TRUE(tracker.trackPageview(std::string("/a"), nullptr));
    ASSERT_TRUE(tracker.dispatch());
    ASSERT_TRUE(waitForCompletions(1));
    ASSERT_TRUE(tracker.dispatch());  // now waits for its back-off
    tracker.stopTracker();
    clock->advance(300);
    foundation::RunLoop::main().runUntil([] { return false; }, 0.1);
    EXPECT_EQ(collector.requestCount(), 1u);
    EXPECT_EQ(delegate.completions.size(), 1u);
}

TEST_F(TrackerTest, StoppingFromADelegateCallbackIsSafe) {
    start();
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(tracker.trackPageview("/p" + std::to_string(i), nullptr));
    struct StopOnFirstHit : TrkTrackerDelegate {
        TrkTracker* tracker = nullptr;
        int hits = 0;
        void hitDispatched(const std::string&) override {
            if (++hits == 1) tracker->stopTracker();
        }
    } stopper;
    stopper.tracker = &tracker;
    tracker.stopTracker();
    tracker.startTrackerWithAccountID("UA-1", 0, &stopper);
    tracker.setDestinationPort(collector.port());
    ASSERT_TRUE(tracker.dispatch());
    foundation::RunLoop::main().runUntil([&] { return tracker.getDispatcher() == nullptr; }, 10);
    foundation::RunLoop::main().runUntil([] { return false; }, 0.1);
    EXPECT_EQ(stopper.hits, 1);
    // The confirmed hit was deleted, the rest stayed.
    start();
    EXPECT_EQ(tracker.persistentHitStore()->storedHits(), 39u);
}

// The app's delegate stops the tracker, or dispatches again, from inside
// its callbacks, in an asynchronous and in a synchronous dispatch: nothing
// reaches a stopped tracker, every dispatch ends once, and what was
// confirmed is gone from the store while the rest stays.
TEST_F(TrackerTest, StoppingOrDispatchingFromTheCallbacks) {
    enum class Act { StopOnFirstHit, StopAtTheEnd, DispatchAgainAtTheEnd };
    const struct {
        const char* name;
        Act act;
        bool synchronous;
        unsigned stored;  // hits left in the store afterwards
    } cases[] = {
        {"stop on the first hit", Act::StopOnFirstHit, false, 3},
        {"stop on the first hit, in line", Act::StopOnFirstHit, true, 3},
        {"stop at the end", Act::StopAtTheEnd, false, 0},
        {"stop at the end, in line", Act::StopAtTheEnd, true, 0},
        {"dispatch again at the end", Act::DispatchAgainAtTheEnd, false, 0},
        {"dispatch again at the end, in line", Act::DispatchAgainAtTheEnd, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        struct Acting : Delegate {
            TrkTracker* tracker = nullptr;
            Act act{};
            bool synchronous = false;
            std::vector<bool> again;  // what each dispatch from the end answered
            void hitDispatched(const std::string& hit) override {
                Delegate::hitDispatched(hit);
                if (act == Act::StopOnFirstHit && hits.size() == 1) tracker->stopTracker();
            }
            void trackerDispatchDidComplete(TrkTracker& t, unsigned dispatched, unsigned failed) override {
                Delegate::trackerDispatchDidComplete(t, dispatched, failed);
                if (act == Act::StopAtTheEnd) tracker->stopTracker();
                if (act == Act::DispatchAgainAtTheEnd && completions.size() == 1)
                    again.push_back(synchronous ? tracker->dispatchSynchronous(5) : tracker->dispatch());
            }
        } acting;
        acting.tracker = &tracker;
        acting.act = c.act;
        acting.synchronous = c.synchronous;
        tracker.startTrackerWithAccountID("UA-1", 0, &acting);
        tracker.setDestinationHost(std::string("127.0.0.1"));
        tracker.setDestinationPort(collector.port());
        while (tracker.persistentHitStore()->storedHits() > 0) {
            for (const auto& h : tracker.persistentHitStore()->peekHits(-1))
                tracker.persistentHitStore()->deleteHit(h.hitId());
        }
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(tracker.trackPageview("/p" + std::to_string(i), nullptr));
        if (c.synchronous) {
            tracker.dispatchSynchronous(5);
        } else {
            ASSERT_TRUE(tracker.dispatch());
        }
        foundation::RunLoop::main().runUntil(
            [&] { return !acting.completions.empty() || tracker.getDispatcher() == nullptr; }, 20);
        foundation::RunLoop::main().runUntil([] { return false; }, 0.3);
        if (c.act == Act::StopOnFirstHit) {
            EXPECT_EQ(acting.hits.size(), 1u);
            EXPECT_TRUE(acting.completions.empty()) << "a stopped tracker hears no end";
        } else {
            ASSERT_EQ(acting.completions.size(), 1u);
            EXPECT_EQ(acting.completions[0], (std::pair<unsigned, unsigned>{4, 0}));
        }
        // The dispatch from the end found nothing left to send.
        if (c.act == Act::DispatchAgainAtTheEnd) EXPECT_EQ(acting.again, std::vector<bool>{false});
        tracker.stopTracker();
        start();
        EXPECT_EQ(tracker.persistentHitStore()->storedHits(), c.stored);
        tracker.stopTracker();
    }
}

// A delegate that ends a synchronous dispatch on its first hit and starts
// a dispatch on the run loop: the end of the one in line leaves the other
// counted as running, and its end reports the hits it could not send.
TEST_F(TrackerTest, ADispatchStartedWhileOneInLineEndsIsCountedWhole) {
    collector.setRule([](const Request& r, int, int) {
        return r.connection == 1 ? testcollector::ok() : testcollector::status(503, "Busy");
    });
    struct Restarting : Delegate {
        TrkTracker* tracker = nullptr;
        bool again = false;
        void hitDispatched(const std::string& hit) override {
            Delegate::hitDispatched(hit);
            if (hits.size() != 1) return;
            tracker->getDispatcher()->cancelDispatch();
            again = tracker->dispatch();
        }
    } restarting;
    restarting.tracker = &tracker;
    tracker.startTrackerWithAccountID("UA-1", 0, &restarting);
    tracker.setDestinationHost(std::string("127.0.0.1"));
    tracker.setDestinationPort(collector.port());
    for (const auto& h : tracker.persistentHitStore()->peekHits(-1)) tracker.persistentHitStore()->deleteHit(h.hitId());
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(tracker.trackPageview("/p" + std::to_string(i), nullptr));
    EXPECT_FALSE(tracker.dispatchSynchronous(5));
    ASSERT_TRUE(restarting.again);
    EXPECT_FALSE(tracker.dispatch()) << "the dispatch on the run loop is still running";
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return restarting.completions.size() >= 2; }, 20));
    EXPECT_EQ(restarting.completions, (std::vector<std::pair<unsigned, unsigned>>{{1, 3}, {0, 3}}));
    EXPECT_EQ(tracker.persistentHitStore()->storedHits(), 3u);
    tracker.stopTracker();
}

// The delegate stops the tracker on the first confirmed hit, starts it again
// and dispatches, on the run loop and in line: the new dispatch sends what
// the store still holds and ends once; nothing of the old one reaches it.
TEST_F(TrackerTest, RestartingFromTheFirstHitDispatchesTheRest) {
    for (bool synchronous : {false, true}) {
        SCOPED_TRACE(synchronous ? "in line" : "on the run loop");
        struct Restarting : Delegate {
            TrkTracker* tracker = nullptr;
            int port = 0;
            bool again = false;
            void hitDispatched(const std::string& hit) override {
                Delegate::hitDispatched(hit);
                if (hits.size() != 1) return;
                tracker->stopTracker();
                tracker->startTrackerWithAccountID("UA-1", 0, this);
                tracker->setDestinationHost(std::string("127.0.0.1"));
                tracker->setDestinationPort(port);
                again = tracker->dispatch();
            }
        } restarting;
        restarting.tracker = &tracker;
        restarting.port = collector.port();
        tracker.startTrackerWithAccountID("UA-1", 0, &restarting);
        tracker.setDestinationHost(std::string("127.0.0.1"));
        tracker.setDestinationPort(collector.port());
        for (const auto& h : tracker.persistentHitStore()->peekHits(-1))
            tracker.persistentHitStore()->deleteHit(h.hitId());
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(tracker.trackPageview("/p" + std::to_string(i), nullptr));
        if (synchronous) {
            tracker.dispatchSynchronous(5);
        } else {
            ASSERT_TRUE(tracker.dispatch());
        }
        ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return !restarting.completions.empty(); }, 20));
        foundation::RunLoop::main().runUntil([] { return false; }, 0.3);
        EXPECT_TRUE(restarting.again);
        EXPECT_EQ(restarting.completions, (std::vector<std::pair<unsigned, unsigned>>{{3, 0}}));
        EXPECT_EQ(restarting.hits.size(), 4u);
        EXPECT_EQ(tracker.persistentHitStore()->storedHits(), 0u);
        EXPECT_TRUE(storedHits().empty());
        tracker.stopTracker();
    }
}

// The delegate hears of each hit and of the end without the class lock, on
// the run loop and in line: a delegate that waits for a page view recorded
// on another thread gets it, and the tracker goes on after.
TEST_F(TrackerTest, TheDelegateWaitsForARecordingThreadWithoutHanging) {
    for (bool synchronous : {false, true}) {
        SCOPED_TRACE(synchronous ? "in line" : "on the run loop");
        struct Waiting : Delegate {
            TrkTracker* tracker = nullptr;
            std::vector<std::thread> recorders;
            std::vector<bool> recorded;  // per call: the other thread's page view went in
            void recordElsewhere() {
                auto done = std::make_shared<std::promise<bool>>();
                auto answer = done->get_future();
                recorders.emplace_back(
                    [t = tracker, done] { done->set_value(t->trackPageview(std::string("/x"), nullptr)); });
                // Only a fault makes this wait end at the time limit.
                recorded.push_back(answer.wait_for(std::chrono::seconds(5)) == std::future_status::ready &&
                                   answer.get());
            }
            void hitDispatched(const std::string& hit) override {
                Delegate::hitDispatched(hit);
                recordElsewhere();
            }
            void trackerDispatchDidComplete(TrkTracker& t, unsigned dispatched, unsigned failed) override {
                Delegate::trackerDispatchDidComplete(t, dispatched, failed);
                recordElsewhere();
            }
        } waiting;
        waiting.tracker = &tracker;
        tracker.startTrackerWithAccountID("UA-1", 0, &waiting);
        tracker.setDestinationHost(std::string("127.0.0.1"));
        tracker.setDestinationPort(collector.port());
        ASSERT_TRUE(tracker.trackPageview(std::string("/a"), nullptr));
        if (synchronous) {
            EXPECT_TRUE(tracker.dispatchSynchronous(5));
        } else {
            ASSERT_TRUE(tracker.dispatch());
            foundation::RunLoop::main().runUntil([&] { return !waiting.completions.empty(); }, 20);
        }
        for (auto& t : waiting.recorders) t.join();
        ASSERT_EQ(waiting.completions.size(), 1u);
        EXPECT_EQ(waiting.completions[0], (std::pair<unsigned, unsigned>{1, 0}));
        EXPECT_EQ(waiting.recorded, (std::vector<bool>{true, true}));
        EXPECT_EQ(tracker.persistentHitStore()->storedHits(), 2u) << "the two page views recorded meanwhile";
        tracker.stopTracker();
        start();
        for (const auto& h : tracker.persistentHitStore()->peekHits(-1))
            tracker.persistentHitStore()->deleteHit(h.hitId());
        tracker.stopTracker();
    }
}

// A delegate that goes while the tracker runs is forgotten: the dispatch
// after it confirms and deletes its hits and calls nobody.
TEST_F(TrackerTest, ADelegateThatWentIsNotCalled) {
    auto gone = std::make_unique<Delegate>();
    tracker.startTrackerWithAccountID("UA-1", 0, gone.get());
    tracker.setDestinationHost(std::string("127.0.0.1"));
    tracker.setDestinationPort(collector.port());
    ASSERT_TRUE(tracker.trackPageview(std::string("/a"), nullptr));
    gone.reset();
    EXPECT_TRUE(tracker.dispatchSynchronous(5));
    EXPECT_EQ(collector.requestCount(), 1u);
    EXPECT_EQ(tracker.persistentHitStore()->storedHits(), 0u);
}

TEST_F(TrackerTest, DestinationIsHandedToTheDispatcherAtStart) {
    tracker.setDestinationHost(std::string("127.0.0.1"));
    tracker.setDestinationPort(collector.port());
    tracker.setDestinationPathPrefix(std::string("/pre"));
    tracker.setDryRun(true);
    tracker.startTrackerWithAccountID("UA-1", 0, &delegate);
    EXPECT_EQ(tracker.destinationPort(), collector.port());
    EXPECT_EQ(tracker.getDispatcher()->destinationPathPrefix(), "/pre");
    EXPECT_TRUE(tracker.getDispatcher()->dryRun());
    ASSERT_TRUE(tracker.trackPageview(std::string("/a"), nullptr));
    ASSERT_TRUE(tracker.dispatch());
    ASSERT_TRUE(waitForCompletions(1));
    EXPECT_EQ(delegate.completions[0], (std::pair<unsigned, unsigned>{1, 0}));
    EXPECT_EQ(collector.requestCount(), 0u);
    tracker.setDryRun(false);
}

// The settings may be changed from one thread while another starts, stops and
// dispatches: each call sees the tracker started or stopped, never half of
// either.
TEST_F(TrackerTest, SettingsFromAnotherThreadWhileStartingAndStopping) {
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::thread settings([&] {
        for (int i = 0; !stop; ++i) {
            tracker.setDestinationHost(std::string(i % 2 ? "127.0.0.1" : "localhost"));
            tracker.setDestinationPathPrefix(std::string(i % 2 ? "/a-longer-prefix-than-fits-in-place" : ""));
            tracker.setDestinationPort(collector.port());
            (void)tracker.destinationHost();
            (void)tracker.destinationPathPrefix();
            (void)tracker.destinationPort();
            tracker.setDebug(i % 3 == 0);
            tracker.setDryRun(true);
            tracker.setSampleRate(100);
            tracker.setAnonymizeIp(i % 2 == 0);
            tracker.trackEvent(std::string("c"), std::string("a"), std::nullopt, 1, nullptr);
            ++rounds;
        }
    });
    for (int i = 0; i < 200; ++i) {
        tracker.startTrackerWithAccountID("UA-1", 0, &delegate);
        tracker.dispatchSynchronous(0);
        tracker.stopTracker();
    }
    ASSERT_TRUE(testsupport::waitFor([&] { return rounds > 0; }));
    stop = true;
    settings.join();
    tracker.setDebug(false);

    // Settings made while stopped reach the dispatcher at the next start.
    tracker.setDestinationHost(std::string("127.0.0.1"));
    tracker.setDestinationPathPrefix(std::string("/p"));
    tracker.setDestinationPort(collector.port());
    tracker.startTrackerWithAccountID("UA-1", 0, &delegate);
    EXPECT_EQ(tracker.getDispatcher()->destinationHost(), "127.0.0.1");
    EXPECT_EQ(tracker.getDispatcher()->destinationPathPrefix(), "/p");
    EXPECT_EQ(tracker.getDispatcher()->destinationPort(), collector.port());
    tracker.setDryRun(false);
}

TEST_F(TrackerTest, AdHitIdsJoinTheVisitWhenAnAdLibraryIsPresent) {
    start();
    EXPECT_EQ(tracker.visitorIDForAds(), std::nullopt);  // no visit yet
    tracker.setHitIdGenerator(std::make_shared<TrkAdHitIdGenerator>(true));
    ASSERT_TRUE(tracker.trackPageview(std::string("/a"), nullptr));
    int32_t id = TrkAdNetInfo::sharedTrkAdNetInfo().adHitId();
    ASSERT_NE(id, 0);
    EXPECT_NE(storedHits().back().find("&utmhid=" + std::to_string(id)), std::string::npos);
    auto store = tracker.persistentHitStore();
    std::string visitor = std::to_string(store->storeID()) + "." + std::to_string(store->timestampFirst());
    EXPECT_EQ(tracker.visitorIDForAds(), visitor);
    EXPECT_EQ(TrkAdNetInfo::sharedTrkAdNetInfo().joinId(),
              "A," + visitor + "," + std::to_string(store->timestampCurrent()) + "," + std::to_string(id));
    tracker.stopTracker();
    EXPECT_EQ(TrkAdNetInfo::sharedTrkAdNetInfo().adHitId(), 0);
    EXPECT_EQ(TrkAdNetInfo::sharedTrkAdNetInfo().joinId(), std::nullopt);
}

TEST(TrkCollectorAddress, ComesFromTheEnvironment) {
    struct Case {
        const char* url;
        std::string host;
        int port;
        std::string prefix;
    } cases[] = {
        {nullptr, "127.0.0.1", 80, ""},
        {"http://127.0.0.1:8089", "127.0.0.1", 8089, ""},
        {"http://localhost:9000/collect/", "localhost", 9000, "/collect"},
        {"http://[::1]:7000/x", "::1", 7000, "/x"},
        {"collector.test", "collector.test", 80, ""},
        {"http://:99", "127.0.0.1", 80, ""},
    };
    for (const auto& c : cases) {
        if (c.url) {
            setenv("QUENTA_ANALYTICS_URL", c.url, 1);
        } else {
            unsetenv("QUENTA_ANALYTICS_URL");
        }
        TrkCollectorAddress a = trkCollectorAddress();
        EXPECT_EQ(a.host, c.host) << (c.url ? c.url : "unset");
        EXPECT_EQ(a.port, c.port) << (c.url ? c.url : "unset");
        EXPECT_EQ(a.pathPrefix, c.prefix) << (c.url ? c.url : "unset");
    }
    unsetenv("QUENTA_ANALYTICS_URL");
}

}  // namespace

namespace {

// Run alone in a process of its own by the case below: threads record page
// views and events, and the main thread dispatches, while the process exits
// without stopping the tracker.
TEST(TrackerExit, DISABLED_ExitWhileThreadsRecord) {
    alarm(60);  // a process that hangs in its exit ends all the same, and fails
    TrkOptOut::injectOptOutClass([] { return false; });
    static Collector* collector = new Collector;  // answers until the process is gone
    TrkTracker& tracker = TrkTracker::sharedTracker();
    tracker.startTrackerWithAccountID("UA-1", 0, nullptr);
    tracker.setDestinationHost(std::string("127.0.0.1"));
    tracker.setDestinationPort(collector->port());
    static std::atomic<int> rounds[2];
    for (int t = 0; t < 2; ++t) {
        std::thread([t] {
            TrkTracker& shared = TrkTracker::sharedTracker();
            for (int i = 0;; ++i) {
                shared.trackPageview("/page" + std::to_string(i % 7), nullptr);
                shared.trackEvent(std::string("c"), std::string("a"), std::nullopt, i, nullptr);
                shared.addTransaction(std::string("o"), 1.5, std::string("s"), 0, 0, nullptr);
                shared.trackTransactions(nullptr);
                ++rounds[t];
            }
        }).detach();
    }
    while (rounds[0] < 3 || rounds[1] < 3) foundation::RunLoop::main().runOnce(foundation::kDefaultMode, 0.01);
    tracker.dispatch();
    foundation::RunLoop::main().runOnce(foundation::kDefaultMode, 0.01);
    std::printf("store=%s\n", TrkPersistentHitStore::defaultPath().c_str());
    std::fflush(stdout);
    std::exit(0);
}

}  // namespace

// The process may exit while threads record and a dispatch runs, without
// the tracker stopped: nothing crashes on the way out, and the store is a
// sound file the next start opens.
TEST(TrackerExitCheck, AnExitWhileThreadsRecordCrashesNothingAndKeepsTheStore) {
    for (int round = 0; round < 4; ++round) {
        const testsupport::ChildRun child =
            testsupport::runDisabledCasesInAChild("TrackerExit.DISABLED_ExitWhileThreadsRecord");
        ASSERT_NE(child.status, -1);
        const std::string& output = child.output;
        EXPECT_TRUE(child.exitedCleanly()) << "round " << round << ":\n" << output;
        const size_t at = output.find("store=");
        ASSERT_NE(at, std::string::npos) << output;
        const std::string store = output.substr(at + 6, output.find('\n', at) - at - 6);
        // Opened as the next start opens it, for writing: an exit in the
        // middle of a write leaves its journal, which that opening rolls
        // back (read-only, SQLite refuses a store with a journal to undo).
        sqlite3* raw = nullptr;
        const int opened = sqlite3_open_v2(store.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
        std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
        ASSERT_EQ(opened, SQLITE_OK) << store;
        sqlite3_stmt* raws = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db.get(), "PRAGMA integrity_check;", -1, &raws, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db.get());
        std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> s(raws, sqlite3_finalize);
        ASSERT_EQ(sqlite3_step(s.get()), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0)), "ok") << "round " << round;
    }
}

// A stop on another thread while the delegate is being called: the stop
// returns only once the call ended, so the delegate may be let go right
// after it. The delegate's call goes on until the stop is seen waiting (or,
// should it not wait, has returned).
TEST_F(TrackerTest, AStopOnAnotherThreadWaitsOutADelegateCallUnderWay) {
    std::atomic<bool> stopWaits{false}, stopReturned{false}, callEnded{false}, endedFirst{false};
    const foundation::LogSink old = foundation::setLogSink([&](const std::string& line) {
        if (line.find("waiting for a delegate call under way") != std::string::npos) stopWaits = true;
    });
    const foundation::OnScopeExit restore([&] { foundation::setLogSink(old); });
    struct Slow : Delegate {
        std::atomic<bool> entered{false};
        std::function<void()> inCall;
        void hitDispatched(const std::string& hit) override {
            entered = true;
            inCall();
            Delegate::hitDispatched(hit);
        }
    };
    auto slow = std::make_unique<Slow>();
    slow->inCall = [&] {
        testsupport::waitFor([&] { return stopWaits || stopReturned; });
        callEnded = true;
    };
    tracker.startTrackerWithAccountID("UA-1", 0, slow.get());
    tracker.setDestinationHost(std::string("127.0.0.1"));
    tracker.setDestinationPort(collector.port());
    ASSERT_TRUE(tracker.trackPageview(std::string("/a"), nullptr));
    std::thread dispatching([&] { tracker.dispatchSynchronous(20); });
    ASSERT_TRUE(testsupport::waitFor([&] { return slow->entered.load(); }));
    std::thread stopping([&] {
        tracker.stopTracker();
        endedFirst = callEnded.load();
        stopReturned = true;
        slow.reset();
    });
    stopping.join();
    dispatching.join();
    EXPECT_TRUE(endedFirst);
    EXPECT_TRUE(stopWaits);
}
