// The dispatcher against a collector on 127.0.0.1: the wire text, batches,
// the fall-back to one request per connection, back-off, closed and silent
// collectors, long writes, dry runs and the synchronous variant.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lib/analytics/TrkDataDispatcher.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ScopedValue.h"
#include "tests/support/TestSupport.h"
#include "tests/support/analytics/Collector.h"

using testcollector::Collector;
using testcollector::Reply;
using testcollector::Request;

namespace {

struct DispatchRecorder : TrkDataDispatcherDelegate {
    std::vector<uint64_t> confirmed;
    std::vector<std::string> texts;
    int completions = 0;
    void dataDispatcherDispatched(TrkDataDispatcher&, const TrkHit& hit) override {
        confirmed.push_back(hit.hitId());
        texts.push_back(hit.hitString());
    }
    void dataDispatcherDidComplete(TrkDataDispatcher&) override { ++completions; }
};

std::vector<TrkHit> makeHits(int n, size_t length = 0, uint64_t firstId = 1) {
    std::vector<TrkHit> hits;
    for (int i = 0; i < n; ++i) {
        std::string text = "/__utm.gif?utmwv=4.9.1mi&utmn=" + std::to_string(i) + "&utmac=UA-1";
        if (text.size() + 20 < length) text += "&x=" + std::string(length - text.size() - 20, 'a');
        text += "&utmht=1700000000000";
        hits.emplace_back(text, firstId + static_cast<uint64_t>(i));
    }
    return hits;
}

class DispatcherTest : public testing::Test {
protected:
    void SetUp() override {
        foundation::DeviceInfo info;
        info.model = "PC";
        info.systemName = "Linux";
        info.systemVersion = "6.1";
        info.language = "zh-Hans";
        info.locale = "zh_CN";
        foundation::setDevice(info);
    }
    std::shared_ptr<TrkDataDispatcher> make(Collector& collector) {
        auto d = TrkDataDispatcher::create(&recorder, "AnalyticsKit", "1.5.1");
        d->setDestinationHost("127.0.0.1");
        d->setDestinationPort(collector.port());
        return d;
    }
    // Runs the main loop until the dispatch ended.
    bool waitForCompletion(int completions = 1) {
        return foundation::RunLoop::main().runUntil([&] { return recorder.completions >= completions; }, 20);
    }
    DispatchRecorder recorder;
};

TEST_F(DispatcherTest, GetRequestOnTheWire) {
    foundation::ManualClockScope clock(1700000000.5);
    Collector collector;
    auto d = make(collector);
    d->setDestinationPathPrefix("/collect");
    d->dispatchHits(makeHits(1));
    ASSERT_TRUE(waitForCompletion());
    auto requests = collector.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].raw,
              "GET /collect/__utm.gif?utmwv=4.9.1mi&utmn=0&utmac=UA-1&utmht=1700000000000&utmqt=500 HTTP/1.1\r\n"
              "Host: 127.0.0.1\r\n"
              "User-Agent: AnalyticsKit/1.5.1 (PC; U; CPU Linux 6.1 like Mac OS X; zh-hans-cn)\r\n\r\n");
    EXPECT_EQ(recorder.confirmed, std::vector<uint64_t>{1});
    EXPECT_EQ(recorder.texts[0], "/__utm.gif?utmwv=4.9.1mi&utmn=0&utmac=UA-1&utmht=1700000000000&utmqt=500");
    EXPECT_EQ(d->lastStatusCode(), 200);
    EXPECT_EQ(d->socket(), nullptr);
}

// A hit text holding what may not stand in a request line (a blank from an
// account id, a line end from a damaged store) goes out as one request with
// those bytes escaped, and is confirmed by its own answer.
TEST_F(DispatcherTest, AHitTextNeverBreaksItsRequestLine) {
    foundation::ManualClockScope clock(1700000000.0);
    Collector collector;
    auto d = make(collector);
    std::vector<TrkHit> hits = {
        TrkHit("/__utm.gif?utmwv=4.9.1mi&utmac= UA-2&utmht=1700000000000", 1),
        TrkHit("/__utm.gif?utmwv=4.9.1mi\r\n\r\nGET /__utm.gif?utmn=9&utmac=UA-1\x7f\xe4&utmht=1700000000000", 2),
        TrkHit("/__utm.gif?utmwv=4.9.1mi&utmac=UA-1&utmht=1700000000000", 3),
    };
    d->dispatchHits(hits);
    ASSERT_TRUE(waitForCompletion());
    auto requests = collector.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].target, "/__utm.gif?utmwv=4.9.1mi&utmac=%20UA-2&utmht=1700000000000&utmqt=0");
    EXPECT_EQ(
        requests[1].target,
        "/__utm.gif?utmwv=4.9.1mi%0D%0A%0D%0AGET%20/__utm.gif?utmn=9&utmac=UA-1%7F%E4&utmht=1700000000000&utmqt=0");
    EXPECT_EQ(requests[2].target, "/__utm.gif?utmwv=4.9.1mi&utmac=UA-1&utmht=1700000000000&utmqt=0");
    EXPECT_EQ(recorder.confirmed, (std::vector<uint64_t>{1, 2, 3}));
}

TEST_F(DispatcherTest, LongHitsGoAsPost) {
    Collector collector;
    auto d = make(collector);
    // Lengths after "&utmqt=<n>" is added: the queue time here is a few digits,
    // so build the texts to land exactly on the limit afterwards.
    foundation::ManualClockScope clock(1700000000.0);  // queue time 0: "&utmqt=0" (8 characters)
    auto at = [](size_t total, uint64_t id) {
        std::string head = "/__utm.gif?utmwv=4.9.1mi&x=";
        std::string tail = "&utmht=1700000000000";
        size_t fill = total - 8 - head.size() - tail.size();
        return TrkHit(head + std::string(fill, 'a') + tail, id);
    };
    d->dispatchHits({at(2036, 1), at(2037, 2)});
    ASSERT_TRUE(waitForCompletion());
    auto requests = collector.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target.size(), 2036u);
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].target, "/p/__utm.gif");
    EXPECT_EQ(requests[1].body.size(), 2037u - std::string("/__utm.gif?").size());
    EXPECT_EQ(requests[1].body.substr(0, 15), "utmwv=4.9.1mi&x");
    EXPECT_NE(requests[1].raw.find("\r\nContent-Type: text/plain\r\nContent-Length: " +
                                   std::to_string(requests[1].body.size()) + "\r\n\r\n"),
              std::string::npos);
    EXPECT_EQ(recorder.confirmed, (std::vector<uint64_t>{1, 2}));
}

TEST_F(DispatcherTest, PipelinesBatchesOfThirtyOnOneConnection) {
    Collector collector;
    auto d = make(collector);
    d->dispatchHits(makeHits(70));
    ASSERT_TRUE(waitForCompletion());
    EXPECT_EQ(recorder.confirmed.size(), 70u);
    EXPECT_EQ(recorder.confirmed.front(), 1u);
    EXPECT_EQ(recorder.confirmed.back(), 70u);
    EXPECT_EQ(collector.connections(), 1);
    EXPECT_EQ(d->sequentialRequests(), 3u);
    // All seventy requests came on that one connection.
    auto bytes = collector.connectionBytes();
    ASSERT_EQ(bytes.size(), 1u);
    size_t gets = 0;
    for (size_t pos = 0; (pos = bytes[0].find("GET ", pos)) != std::string::npos; ++pos) ++gets;
    EXPECT_EQ(gets, 70u);
    EXPECT_TRUE(d->pipelineMode());
}

TEST_F(DispatcherTest, OneDispatchConfirmsAtMostFiveBatches) {
    Collector collector;
    auto d = make(collector);
    d->dispatchHits(makeHits(200));
    ASSERT_TRUE(waitForCompletion());
    EXPECT_EQ(recorder.confirmed.size(), 150u);
    EXPECT_EQ(collector.requestCount(), 150u);
    EXPECT_TRUE(d->pendingHits().empty());
}

TEST_F(DispatcherTest, AnHttp10CollectorGetsOneRequestPerConnection) {
    Collector collector([](const Request&, int, int k) {
        if (k > 0) return Reply{};  // only the first request of a connection is answered
        Reply r = testcollector::ok("HTTP/1.0");
        r.endAfter = true;
        return r;
    });
    auto d = make(collector);
    d->dispatchHits(makeHits(40));
    ASSERT_TRUE(waitForCompletion());
    EXPECT_FALSE(d->pipelineMode());
    EXPECT_EQ(recorder.confirmed, (std::vector<uint64_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(collector.connections(), 5);
    // The first connection got the pipelined batch, each later one one request.
    auto bytes = collector.connectionBytes();
    ASSERT_EQ(bytes.size(), 5u);
    auto count = [](const std::string& b) {
        size_t n = 0;
        for (size_t pos = 0; (pos = b.find("GET ", pos)) != std::string::npos; ++pos) ++n;
        return n;
    };
    EXPECT_EQ(count(bytes[0]), 30u);
    for (size_t i = 1; i < 5; ++i) EXPECT_EQ(count(bytes[i]), 1u) << i;
    // A hit sent a second time keeps the queue time it got the first time.
    EXPECT_EQ(bytes[1].find("&utmqt="), bytes[1].rfind("&utmqt="));
    EXPECT_NE(bytes[0].find(bytes[1].substr(0, bytes[1].find(" HTTP/1.1"))), std::string::npos);

    // The next dispatch stays with one request per connection.
    recorder.completions = 0;
    d->dispatchHits(makeHits(2, 0, 100));
    ASSERT_TRUE(waitForCompletion());
    EXPECT_EQ(collector.connections(), 7);
    EXPECT_EQ(recorder.confirmed.size(), 7u);
}

TEST_F(DispatcherTest, ServerErrorsBackOffWithADoublingBound) {
    foundation::ManualClockScope clock;
    Collector collector([](const Request&, int, int) { return testcollector::status(503, "Service Unavailable"); });
    auto d = make(collector);
    d->dispatchHits(makeHits(3));
    ASSERT_TRUE(waitForCompletion());
    EXPECT_EQ(d->lastStatusCode(), 503);
    EXPECT_TRUE(recorder.confirmed.empty());
    EXPECT_EQ(d->retryInterval(), 2.0);

    // Each following dispatch waits a random part of the bound, which doubles.
    double bounds[] = {2, 4, 8, 16};
    for (int round = 0; round < 4; ++round) {
        size_t before = collector.requestCount();
        d->dispatchHits(makeHits(3));
        EXPECT_EQ(d->retryInterval(), bounds[round] * 2);
        EXPECT_TRUE(d->isDispatching());
        foundation::RunLoop::main().drain();
        EXPECT_EQ(d->socket(), nullptr) << "nothing is sent before the delay";
        clock->advance(bounds[round]);
        ASSERT_TRUE(waitForCompletion(round + 2));
        EXPECT_GT(collector.requestCount(), before);
    }

    // A success brings the interval back to 2 s.
    collector.setRule(nullptr);
    d->dispatchHits(makeHits(1));
    clock->advance(32);
    ASSERT_TRUE(waitForCompletion(6));
    EXPECT_EQ(d->lastStatusCode(), 200);
    d->dispatchHits(makeHits(1, 0, 50));
    ASSERT_TRUE(waitForCompletion(7));
    EXPECT_EQ(d->retryInterval(), 2.0);
}

// A collector that could not be reached only ends the dispatch: no back-off
// follows, however often it happens, and the next dispatch connects at once.
TEST_F(DispatcherTest, AnUnreachableCollectorIsTriedAgainAtOnce) {
    foundation::ManualClockScope clock;
    testsupport::RefusingPort refusing;
    auto d = TrkDataDispatcher::create(&recorder, "AnalyticsKit", "1.5.1");
    d->setDestinationHost("127.0.0.1");
    d->setDestinationPort(refusing.port());
    for (int round = 1; round <= 3; ++round) {
        d->dispatchHits(makeHits(2));
        EXPECT_NE(d->socket(), nullptr) << "round " << round << " connects without a delay";
        ASSERT_TRUE(waitForCompletion(round));
        EXPECT_TRUE(recorder.confirmed.empty());
        EXPECT_FALSE(d->isDispatching());
        EXPECT_EQ(d->retryInterval(), 2.0);
    }
    // Back up: the very next dispatch reaches it while the clock stands still.
    Collector collector;
    d->setDestinationPort(collector.port());
    d->dispatchHits(makeHits(2, 0, 10));
    EXPECT_NE(d->socket(), nullptr);
    ASSERT_TRUE(waitForCompletion(4));
    EXPECT_EQ(recorder.confirmed, (std::vector<uint64_t>{10, 11}));
    EXPECT_EQ(d->lastStatusCode(), 200);
    EXPECT_EQ(d->retryInterval(), 2.0);
}

TEST_F(DispatcherTest, ACollectorClosingMidBatchLosesNoHit) {
    Collector collector([](const Request&, int n, int) {
        Reply r = testcollector::ok();
        if (n == 9) r.endAfter = true;  // answers ten, then closes its side
        return r;
    });
    auto d = make(collector);
    auto hits = makeHits(30);
    d->dispatchHits(hits);
    ASSERT_TRUE(waitForCompletion());
    ASSERT_EQ(recorder.confirmed.size(), 10u);
    EXPECT_EQ(recorder.confirmed.back(), 10u);
    EXPECT_TRUE(d->pendingHits().empty());

    // The twenty unconfirmed go with the next dispatch.
    std::vector<TrkHit> rest(hits.begin() + 10, hits.end());
    d->dispatchHits(rest);
    ASSERT_TRUE(waitForCompletion(2));
    ASSERT_EQ(recorder.confirmed.size(), 30u);
    for (uint64_t i = 0; i < 30; ++i) EXPECT_EQ(recorder.confirmed[i], i + 1);
}

TEST_F(DispatcherTest, ASilentCollectorDoesNotKeepTheDispatchForever) {
    foundation::ManualClockScope clock;
    Collector collector([](const Request&, int, int) { return Reply{}; });
    auto d = make(collector);
    d->dispatchHits(makeHits(3));
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return collector.requestCount() == 3; }, 20));
    EXPECT_TRUE(d->isDispatching());
    EXPECT_EQ(recorder.completions, 0);
    clock->advance(kTrkDispatchTimeLimit);
    EXPECT_EQ(recorder.completions, 1);
    EXPECT_FALSE(d->isDispatching());
    EXPECT_TRUE(recorder.confirmed.empty());
}

// A reply that stops in the middle of its body ends the dispatch by the
// time limit with what was confirmed before it; the half-read reply is
// no part of the next dispatch, whose replies confirm their own hits.
TEST_F(DispatcherTest, AReplyStalledMidBodyEndsByTheTimeLimit) {
    foundation::ManualClockScope clock;
    Collector stalling([](const Request&, int n, int) {
        if (n == 0) return testcollector::ok();
        if (n == 1) return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789"};
        return Reply{};
    });
    auto d = make(stalling);
    auto hits = makeHits(3);
    d->dispatchHits(hits);
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return recorder.confirmed.size() == 1; }, 20));
    foundation::RunLoop::main().runUntil([] { return false; }, 0.2);
    EXPECT_EQ(recorder.completions, 0);
    clock->advance(kTrkDispatchTimeLimit);
    EXPECT_EQ(recorder.completions, 1);
    EXPECT_FALSE(d->isDispatching());
    EXPECT_EQ(recorder.confirmed, std::vector<uint64_t>{1});

    Collector answering;
    d->setDestinationPort(answering.port());
    d->dispatchHits({hits[1], hits[2]});
    ASSERT_TRUE(waitForCompletion(2));
    EXPECT_EQ(recorder.confirmed, (std::vector<uint64_t>{1, 2, 3}));
}

TEST_F(DispatcherTest, LongBatchesAreWrittenCompletely) {
    // Three hits of 3 MB each are far more than one socket write takes.
    Collector collector;
    collector.setReading(false);
    auto d = make(collector);
    d->dispatchHits(makeHits(3, 3 * 1024 * 1024));
    foundation::RunLoop::main().runUntil([&] { return d->socket() != nullptr; }, 5);
    for (int i = 0; i < 20; ++i) foundation::RunLoop::main().runOnce(foundation::kDefaultMode, 0.01);
    collector.setReading(true);
    ASSERT_TRUE(waitForCompletion());
    EXPECT_EQ(recorder.confirmed, (std::vector<uint64_t>{1, 2, 3}));
    auto requests = collector.requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& r : requests) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_GT(r.body.size(), 3u * 1024 * 1024 - 100);
    }
}

TEST_F(DispatcherTest, DryRunConnectsButWritesNothing) {
    Collector collector;
    auto d = make(collector);
    d->setDryRun(true);
    d->dispatchHits(makeHits(40));
    ASSERT_TRUE(waitForCompletion());
    EXPECT_EQ(recorder.confirmed.size(), 40u);
    EXPECT_EQ(d->sequentialRequests(), 2u);
    foundation::RunLoop::main().runUntil([&] { return collector.connections() == 1; }, 5);
    EXPECT_EQ(collector.connections(), 1);
    EXPECT_EQ(collector.requestCount(), 0u);

    // Without a connection nothing is confirmed.
    DispatchRecorder other;
    auto dead = TrkDataDispatcher::create(&other, "AnalyticsKit", "1.5.1");
    dead->setDestinationHost("127.0.0.1");
    testsupport::RefusingPort refusing;
    dead->setDestinationPort(refusing.port());
    dead->setDryRun(true);
    dead->dispatchHits(makeHits(5));
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return other.completions == 1; }, 20));
    EXPECT_TRUE(other.confirmed.empty());
}

TEST_F(DispatcherTest, SynchronousDispatch) {
    Collector collector;
    auto d = make(collector);
    EXPECT_TRUE(d->dispatchHitsSynchronously(makeHits(5), 10));
    EXPECT_EQ(recorder.confirmed.size(), 5u);
    EXPECT_EQ(recorder.completions, 1);

    // Only the first batch goes: more than 30 hits end at the deadline.
    EXPECT_FALSE(d->dispatchHitsSynchronously(makeHits(35, 0, 100), 0.3));
    EXPECT_EQ(recorder.confirmed.size(), 35u);
    EXPECT_EQ(collector.requestCount(), 35u);

    // A failing status ends it at once.
    collector.setRule([](const Request&, int, int) { return testcollector::status(500, "Internal Server Error"); });
    EXPECT_FALSE(d->dispatchHitsSynchronously(makeHits(2, 0, 200), 30));
    EXPECT_EQ(d->lastStatusCode(), 500);

    // Nothing listening.
    d->setDestinationPort(testsupport::freePort());
    EXPECT_FALSE(d->dispatchHitsSynchronously(makeHits(1), 1));
}

// A delegate that throws as a hit is confirmed ends the synchronous
// dispatch there; the dispatcher is left idle, and the next dispatch goes.
TEST_F(DispatcherTest, ASynchronousDispatchEndedByADelegateThatThrowsLeavesTheDispatcherIdle) {
    struct Raising : DispatchRecorder {
        bool raise = true;
        void dataDispatcherDispatched(TrkDataDispatcher& d, const TrkHit& hit) override {
            if (std::exchange(raise, false)) throw std::runtime_error("delegate failed");
            DispatchRecorder::dataDispatcherDispatched(d, hit);
        }
    } raising;
    Collector collector;
    auto d = TrkDataDispatcher::create(&raising, "AnalyticsKit", "1.5.1");
    d->setDestinationHost("127.0.0.1");
    d->setDestinationPort(collector.port());
    EXPECT_THROW(d->dispatchHitsSynchronously(makeHits(3), 10), std::runtime_error);
    EXPECT_FALSE(d->isDispatching());
    EXPECT_FALSE(d->sendingSynchronously());
    EXPECT_TRUE(d->dispatchHitsSynchronously(makeHits(2, 0, 10), 10));
    EXPECT_EQ(raising.confirmed, (std::vector<uint64_t>{10, 11}));
    EXPECT_EQ(raising.completions, 1);
}

// A time-out with no end waits as long as the collector takes; one that is
// not a number starts nothing.
TEST_F(DispatcherTest, ASynchronousDispatchTakesAnEndlessTimeOutAndRefusesNaN) {
    Collector collector;
    auto d = make(collector);
    uint64_t id = 1;
    for (double endless : {HUGE_VAL, 1e300, 1e17}) {
        EXPECT_TRUE(d->dispatchHitsSynchronously(makeHits(2, 0, id), endless)) << endless;
        id += 2;
    }
    EXPECT_EQ(recorder.confirmed.size(), 6u);
    EXPECT_EQ(recorder.completions, 3);

    EXPECT_FALSE(d->dispatchHitsSynchronously(makeHits(2, 0, id), std::nan("")));
    EXPECT_FALSE(d->isDispatching());
    EXPECT_EQ(collector.requestCount(), 6u);
    EXPECT_EQ(recorder.completions, 3);
    // Nothing was left half-done: the next dispatch goes.
    EXPECT_TRUE(d->dispatchHitsSynchronously(makeHits(1, 0, id), 10));
    EXPECT_EQ(recorder.confirmed.size(), 7u);
}

// A listener on 127.0.0.1 whose queue of connections is full: a connect to
// it is neither taken nor refused, it waits.
class StalledListener {
public:
    StalledListener() {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 0) != 0 ||
            ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
            return;
        port_ = ntohs(addr.sin_port);
        // The one connection the queue holds.
        filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(filler_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) port_ = 0;
    }
    ~StalledListener() {
        ::close(filler_);
        ::close(listenFd_);
    }
    int port() const { return port_; }

private:
    int listenFd_ = -1;
    int filler_ = -1;
    int port_ = 0;
};

// The synchronous dispatch runs on a thread of its own here, so that a wait
// that does not end shows as a failure instead of a test that never ends.
struct SyncRun {
    DispatchRecorder recorder;
    std::shared_ptr<TrkDataDispatcher> dispatcher;
    std::atomic<bool> ended{false};
    bool result = true;
};

std::shared_ptr<SyncRun> startSynchronousDispatch(int port, std::vector<TrkHit> hits, double timeoutSeconds) {
    auto run = std::make_shared<SyncRun>();
    run->dispatcher = TrkDataDispatcher::create(&run->recorder, "AnalyticsKit", "1.5.1");
    run->dispatcher->setDestinationHost("127.0.0.1");
    run->dispatcher->setDestinationPort(port);
    std::thread([run, hits = std::move(hits), timeoutSeconds] {
        run->result = run->dispatcher->dispatchHitsSynchronously(hits, timeoutSeconds);
        run->ended = true;
    }).detach();
    return run;
}

// The caller of a synchronous dispatch waits no longer than it asked, neither
// for a connect that is never taken nor for a collector that takes no bytes.
TEST_F(DispatcherTest, ASynchronousDispatchEndsByItsTimeOut) {
    StalledListener stalled;
    ASSERT_NE(stalled.port(), 0);
    auto connecting = startSynchronousDispatch(stalled.port(), makeHits(2), 0.5);

    Collector collector;
    collector.setReading(false);
    auto writing = startSynchronousDispatch(collector.port(), makeHits(3, 3 * 1024 * 1024), 0.5);

    ASSERT_TRUE(testsupport::waitFor([&] { return connecting->ended.load(); }, 30)) << "the connect still waits";
    EXPECT_FALSE(connecting->result);
    EXPECT_TRUE(connecting->recorder.confirmed.empty());
    ASSERT_TRUE(testsupport::waitFor([&] { return writing->ended.load(); }, 30)) << "the write still waits";
    EXPECT_FALSE(writing->result);
    EXPECT_TRUE(writing->recorder.confirmed.empty());
    EXPECT_EQ(writing->recorder.completions, 1);
    collector.setReading(true);
}

// The phone's clock set back while a synchronous dispatch waits for a silent
// collector does not lengthen the wait: the time-out is time that passed.
TEST_F(DispatcherTest, ASynchronousDispatchIsNotHeldByAClockSetBack) {
    foundation::ManualClockScope clock;
    Collector collector([](const Request&, int, int) { return Reply{}; });
    auto run = startSynchronousDispatch(collector.port(), makeHits(1), 5);
    ASSERT_TRUE(testsupport::waitFor([&] { return collector.requestCount() == 1; }, 30));
    clock->setWallTime(1700000000.0 - 86400);
    clock->advance(6);
    ASSERT_TRUE(testsupport::waitFor([&] { return run->ended.load(); }, 30)) << "still waiting by the wall clock";
    EXPECT_FALSE(run->result);
    EXPECT_EQ(run->recorder.completions, 1);
}

// Every way a connect can fail ends the dispatch with exactly one
// completion, whether the dispatch runs on the loop or in line: a port where
// nothing listens, a port that can never be used, a connect never taken
// before the time-out.
TEST_F(DispatcherTest, AFailedConnectEndsTheDispatchWithOneCompletion) {
    testsupport::RefusingPort refusing;
    StalledListener stalled;
    ASSERT_NE(stalled.port(), 0);
    const struct {
        const char* name;
        int port;
        bool synchronous;
    } cases[] = {
        {"refused, on the loop", refusing.port(), false}, {"no usable port, on the loop", 0, false},
        {"refused, in line", refusing.port(), true},      {"no usable port, in line", 0, true},
        {"never taken, in line", stalled.port(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DispatchRecorder seen;
        auto d = TrkDataDispatcher::create(&seen, "AnalyticsKit", "1.5.1");
        d->setDestinationHost("127.0.0.1");
        d->setDestinationPort(c.port);
        if (c.synchronous) {
            EXPECT_FALSE(d->dispatchHitsSynchronously(makeHits(2), 0.5));
        } else {
            d->dispatchHits(makeHits(2));
            ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return seen.completions > 0; }, 20));
        }
        // Nothing more is told later.
        foundation::RunLoop::main().runUntil([] { return false; }, 0.2);
        EXPECT_EQ(seen.completions, 1);
        EXPECT_TRUE(seen.confirmed.empty());
        EXPECT_FALSE(d->isDispatching());
        EXPECT_FALSE(d->sendingSynchronously());
    }
}

TEST_F(DispatcherTest, AHostNameIsResolvedOffTheRunLoop) {
    Collector collector;
    auto d = make(collector);
    d->setDestinationHost("localhost");
    d->dispatchHits(makeHits(1));
    // The connect returned while the name is looked up on the resolver pool:
    // no socket is open before the loop turns.
    ASSERT_NE(d->socket(), nullptr);
    EXPECT_FALSE(d->socket()->isOpen());
    ASSERT_TRUE(waitForCompletion());
    ASSERT_EQ(collector.requestCount(), 1u);
    EXPECT_NE(collector.requests()[0].raw.find("Host: localhost\r\n"), std::string::npos);
    EXPECT_EQ(recorder.confirmed, std::vector<uint64_t>{1});

    // The blocking variant resolves through the same pool.
    EXPECT_TRUE(d->dispatchHitsSynchronously(makeHits(2, 0, 10), 10));
    EXPECT_EQ(recorder.confirmed, (std::vector<uint64_t>{1, 10, 11}));
}

TEST_F(DispatcherTest, SynchronousDispatchToAnHttp10Collector) {
    Collector collector([](const Request&, int, int k) {
        if (k > 0) return Reply{};
        Reply r = testcollector::ok("HTTP/1.0");
        r.endAfter = true;
        return r;
    });
    auto d = make(collector);
    EXPECT_TRUE(d->dispatchHitsSynchronously(makeHits(3), 10));
    EXPECT_EQ(recorder.confirmed, (std::vector<uint64_t>{1, 2, 3}));
    EXPECT_EQ(collector.connections(), 3);
}

// A cancelled dispatch ends at once, told to the delegate, and its hits are
// not sent again beside the same hits of the next dispatch; a cancelled
// back-off sends nothing.
TEST_F(DispatcherTest, ACancelledDispatchEndsAndLeavesNothingToSendTwice) {
    foundation::ManualClockScope clock;
    Collector collector([](const Request& r, int, int) {
        if (r.connection == 1) return Reply{};
        if (r.connection == 2) return testcollector::ok();
        return testcollector::status(503, "Busy");
    });
    auto d = make(collector);
    d->dispatchHits(makeHits(3));
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return collector.requestCount() == 3; }, 20));
    d->cancelDispatch();
    EXPECT_EQ(recorder.completions, 1);
    EXPECT_FALSE(d->isDispatching());
    EXPECT_TRUE(d->pendingHits().empty());

    // The store hands the same hits over again: each goes out once.
    d->dispatchHits(makeHits(3));
    ASSERT_TRUE(waitForCompletion(2));
    EXPECT_EQ(recorder.confirmed, (std::vector<uint64_t>{1, 2, 3}));
    EXPECT_EQ(collector.requestCount(), 6u);

    d->dispatchHits(makeHits(1));
    ASSERT_TRUE(waitForCompletion(3));
    ASSERT_EQ(d->lastStatusCode(), 503);
    d->dispatchHits(makeHits(1));  // waits for its back-off
    ASSERT_TRUE(d->isDispatching());
    d->cancelDispatch();
    EXPECT_EQ(recorder.completions, 4);
    EXPECT_FALSE(d->isDispatching());
    // Advancing fires every timer due on the way: a back-off left standing
    // has run by the time it returns (a connection made, or one more end
    // told), so no real time needs to pass for this check.
    clock->advance(300);
    foundation::RunLoop::main().drain();
    EXPECT_EQ(d->socket(), nullptr) << "a cancelled back-off sends nothing";
    EXPECT_FALSE(d->isDispatching());
    EXPECT_EQ(collector.requestCount(), 7u);
    EXPECT_EQ(recorder.completions, 4);

    // Nothing running: nothing to end, nothing told.
    d->cancelDispatch();
    EXPECT_EQ(recorder.completions, 4);
}

// A delegate that cancels the dispatch from inside one of its callbacks
// (the first confirmed hit, or the end itself) hears of the end once, on the
// loop as in line, and the dispatcher is idle afterwards.
TEST_F(DispatcherTest, ACancelFromACallbackEndsTheDispatchOnce) {
    struct Canceller : DispatchRecorder {
        std::shared_ptr<TrkDataDispatcher> dispatcher;
        bool onHit = true;
        void dataDispatcherDispatched(TrkDataDispatcher& d, const TrkHit& hit) override {
            DispatchRecorder::dataDispatcherDispatched(d, hit);
            if (onHit) dispatcher->cancelDispatch();
        }
        void dataDispatcherDidComplete(TrkDataDispatcher& d) override {
            DispatchRecorder::dataDispatcherDidComplete(d);
            dispatcher->cancelDispatch();
        }
    };
    Collector collector;
    for (bool synchronous : {false, true}) {
        for (bool onHit : {true, false}) {
            SCOPED_TRACE(std::string(synchronous ? "in line" : "on the loop") +
                         (onHit ? ", cancelled on the first hit" : ", cancelled at the end"));
            Canceller seen;
            seen.onHit = onHit;
            seen.dispatcher = TrkDataDispatcher::create(&seen, "AnalyticsKit", "1.5.1");
            seen.dispatcher->setDestinationHost("127.0.0.1");
            seen.dispatcher->setDestinationPort(collector.port());
            if (synchronous) {
                seen.dispatcher->dispatchHitsSynchronously(makeHits(3), 5);
            } else {
                seen.dispatcher->dispatchHits(makeHits(3));
                ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return seen.completions > 0; }, 20));
            }
            foundation::RunLoop::main().runUntil([] { return false; }, 0.2);
            EXPECT_EQ(seen.completions, 1);
            EXPECT_EQ(seen.confirmed.size(), onHit ? 1u : 3u);
            EXPECT_FALSE(seen.dispatcher->isDispatching());
            seen.dispatcher.reset();
        }
    }
}

// A delegate that ends the running dispatch from its first confirmed hit and
// starts the next one at once: the first dispatch does nothing more after
// the call returns (no batch sent on the new connection, no hit of the new
// dispatch reported for it), and the new one sends and confirms each of its
// hits once.
TEST_F(DispatcherTest, ADispatchStartedFromACallbackRunsAlone) {
    struct Restarter : DispatchRecorder {
        std::shared_ptr<TrkDataDispatcher> dispatcher;
        void dataDispatcherDispatched(TrkDataDispatcher& d, const TrkHit& hit) override {
            DispatchRecorder::dataDispatcherDispatched(d, hit);
            if (confirmed.size() != 1) return;
            dispatcher->cancelDispatch();
            dispatcher->dispatchHits(makeHits(3, 0, 100));
        }
    };
    const struct {
        const char* name;
        const char* version;  // of the collector's answers
        bool dryRun;
        bool synchronous;
    } cases[] = {
        {"pipelined", "HTTP/1.1", false, false},
        {"one request per connection", "HTTP/1.0", false, false},
        {"dry run", "HTTP/1.1", true, false},
        {"from a dispatch in line", "HTTP/1.1", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string version = c.version;
        Collector collector([version](const Request&, int, int) {
            Reply r = testcollector::ok(version);
            r.endAfter = version == "HTTP/1.0";
            return r;
        });
        Restarter seen;
        seen.dispatcher = TrkDataDispatcher::create(&seen, "AnalyticsKit", "1.5.1");
        seen.dispatcher->setDestinationHost("127.0.0.1");
        seen.dispatcher->setDestinationPort(collector.port());
        seen.dispatcher->setDryRun(c.dryRun);
        if (c.synchronous) {
            EXPECT_FALSE(seen.dispatcher->dispatchHitsSynchronously(makeHits(3), 5));
        } else {
            seen.dispatcher->dispatchHits(makeHits(3));
        }
        ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return seen.completions >= 2; }, 20));
        foundation::RunLoop::main().runUntil([] { return false; }, 0.3);
        EXPECT_EQ(seen.completions, 2);
        EXPECT_EQ(seen.confirmed, (std::vector<uint64_t>{1, 100, 101, 102}));
        EXPECT_FALSE(seen.dispatcher->isDispatching());
        if (!c.dryRun) {
            // The hits of the second dispatch (utmn 0 to 2 again) each went
            // out once after the first request of the first one.
            auto requests = collector.requests();
            std::vector<std::string> later;
            for (size_t i = 1; i < requests.size(); ++i) {
                size_t n = requests[i].target.find("utmn=");
                later.push_back(requests[i].target.substr(n, 6));
            }
            std::vector<std::string> firstDispatchRest(later.begin(), later.end() - 3);
            std::vector<std::string> secondDispatch(later.end() - 3, later.end());
            EXPECT_EQ(secondDispatch, (std::vector<std::string>{"utmn=0", "utmn=1", "utmn=2"}));
            EXPECT_LE(firstDispatchRest.size(), 2u) << "nothing of the first dispatch was sent anew";
        }
        seen.dispatcher.reset();
    }
}

TEST_F(DispatcherTest, ShutdownStopsEverything) {
    foundation::ManualClockScope clock;
    Collector collector([](const Request&, int, int) { return testcollector::status(503, "Busy"); });
    auto d = make(collector);
    d->dispatchHits(makeHits(1));
    ASSERT_TRUE(waitForCompletion());
    d->dispatchHits(makeHits(1));  // waits for its back-off
    ASSERT_TRUE(d->isDispatching());
    d->shutdown();
    clock->advance(300);
    foundation::RunLoop::main().runUntil([] { return false; }, 0.2);
    EXPECT_EQ(collector.requestCount(), 1u);
    EXPECT_EQ(recorder.completions, 1);
}

}  // namespace

// A collector still answering is not cut off: each reply starts the limit
// anew, so replies 50 s apart (each within the limit of the one before) all
// confirm their hits, in one dispatch, and nothing is sent twice. The limit
// still ends a collector that then stops answering.
TEST_F(DispatcherTest, EachReplyStartsTheTimeLimitAgain) {
    foundation::ManualClockScope clock;
    std::mutex m;
    std::condition_variable cv;
    int released = 0;  // replies the test lets the collector give
    Collector slow([&](const Request&, int n, int) {
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [&] { return released > n || released < 0; });
        if (released < 0 || n >= 3) return Reply{};
        return testcollector::ok();
    });
    auto release = [&](int count) {
        std::lock_guard<std::mutex> l(m);
        released = count;
        cv.notify_all();
    };
    // However the case ends, the collector's thread is let go before it ends.
    const foundation::OnScopeExit letGo([&] { release(-1); });
    auto d = make(slow);
    d->dispatchHits(makeHits(4));
    release(1);
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return recorder.confirmed.size() == 1; }, 20));
    for (int reply = 2; reply <= 3; ++reply) {
        clock->advance(kTrkDispatchTimeLimit - 10);
        EXPECT_EQ(recorder.completions, 0) << reply;
        release(reply);
        ASSERT_TRUE(
            foundation::RunLoop::main().runUntil([&] { return recorder.confirmed.size() == size_t(reply); }, 20));
    }
    EXPECT_EQ(recorder.completions, 0);
    clock->advance(kTrkDispatchTimeLimit);
    EXPECT_EQ(recorder.completions, 1);
    EXPECT_FALSE(d->isDispatching());
    EXPECT_EQ(recorder.confirmed, (std::vector<uint64_t>{1, 2, 3}));
}

// The owner lets the dispatcher go from one of its calls (a hit confirmed,
// the dispatch's end) while the dispatcher runs on a lock of its own: the
// socket report that made the call gives that lock back after, and the
// connection ends with the dispatcher.
TEST_F(DispatcherTest, TheOwnerDroppingTheDispatcherFromACallback) {
    struct Owner : DispatchRecorder {
        std::shared_ptr<TrkDataDispatcher> dispatcher;
        bool onHit = true;
        void dataDispatcherDispatched(TrkDataDispatcher& d, const TrkHit& hit) override {
            DispatchRecorder::dataDispatcherDispatched(d, hit);
            if (onHit) dispatcher.reset();
        }
        void dataDispatcherDidComplete(TrkDataDispatcher& d) override {
            DispatchRecorder::dataDispatcherDidComplete(d);
            dispatcher.reset();
        }
    };
    Collector collector;
    for (bool onHit : {true, false}) {
        SCOPED_TRACE(onHit ? "dropped on the first hit" : "dropped at the end");
        Owner owner;
        owner.onHit = onHit;
        owner.dispatcher = TrkDataDispatcher::create(&owner, "AnalyticsKit", "1.5.1");
        owner.dispatcher->setDestinationHost("127.0.0.1");
        owner.dispatcher->setDestinationPort(collector.port());
        std::weak_ptr<TrkDataDispatcher> watch = owner.dispatcher;
        owner.dispatcher->dispatchHits(makeHits(3));
        ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return watch.expired(); }, 20));
        foundation::RunLoop::main().drain();
        EXPECT_GE(owner.confirmed.size(), 1u);
        if (!onHit) {
            EXPECT_EQ(owner.confirmed.size(), 3u);
            EXPECT_EQ(owner.completions, 1);
        }
    }
}
