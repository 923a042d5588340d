// Upload and download progress: one unit per direction, or bytes and
// fractions that reach 1.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <numeric>

#include "platform/foundation/Clock.h"
#include "tests/support/http/ClientTestSupport.h"
#include "tests/support/net/LoopbackHttpServer.h"

using namespace http;
using clienttest::Recorder;
using clienttest::runMainUntil;
using testnet::LoopbackHttpServer;

namespace {

struct Progress : HttpProgressDelegate {
    std::vector<int64_t> sent, received, uploadSizes, downloadSizes;
    std::vector<float> fractions;
    bool allOnMain = true;
    void note() { allOnMain = allOnMain && foundation::RunLoop::isMainThread(); }
    void requestDidSendBytes(HttpRequest&, int64_t n) override { sent.push_back(n), note(); }
    void requestDidReceiveBytes(HttpRequest&, int64_t n) override { received.push_back(n), note(); }
    void requestIncrementUploadSizeBy(HttpRequest&, int64_t n) override { uploadSizes.push_back(n), note(); }
    void requestIncrementDownloadSizeBy(HttpRequest&, int64_t n) override { downloadSizes.push_back(n), note(); }
    void setProgress(float f) override { fractions.push_back(f), note(); }
};

int64_t sum(const std::vector<int64_t>& v) { return std::accumulate(v.begin(), v.end(), int64_t(0)); }

}  // namespace

TEST(HttpProgress, OneUnitPerDirectionWithoutAccurateProgress) {
    LoopbackHttpServer server;
    const std::string reply(5000, 'r');
    server.on("/up",
              [&](auto&) { return std::vector<testnet::Action>{testnet::send(testnet::response(200, {}, reply))}; });
    Recorder rec;
    Progress up, down;
    auto r = HttpRequest::requestWithURL(server.url("/up"));
    r->appendPostData(std::string(3000, 'p'));
    r->setShowAccurateProgress(false);
    r->setUploadProgressDelegate(&up);
    r->setDownloadProgressDelegate(&down);
    r->setDelegate(&rec);
    r->startAsynchronous();
    ASSERT_TRUE(runMainUntil([&] { return rec.ended(); }));
    foundation::RunLoop::main().drain();
    EXPECT_EQ(rec.finished, 1);
    EXPECT_EQ(up.sent, std::vector<int64_t>{1});
    EXPECT_EQ(up.uploadSizes, std::vector<int64_t>{1});
    EXPECT_EQ(down.received, std::vector<int64_t>{1});
    EXPECT_TRUE(down.downloadSizes.empty());
    EXPECT_TRUE(up.received.empty());
    EXPECT_TRUE(down.sent.empty());
    EXPECT_TRUE(up.allOnMain && down.allOnMain);
}

TEST(HttpProgress, AccurateProgressCountsBytesAndReachesOne) {
    LoopbackHttpServer server;
    const std::string reply(200000, 'r');
    server.on("/up",
              [&](auto&) { return std::vector<testnet::Action>{testnet::send(testnet::response(200, {}, reply))}; });
    Recorder rec;
    Progress up, down;
    std::vector<std::pair<int64_t, uint64_t>> receivedBlock;
    auto r = HttpRequest::requestWithURL(server.url("/up"));
    r->appendPostData(std::string(3000, 'p'));
    r->setUploadProgressDelegate(&up);
    r->setDownloadProgressDelegate(&down);
    r->setBytesReceivedBlock([&](int64_t amount, uint64_t total) { receivedBlock.emplace_back(amount, total); });
    r->setDelegate(&rec);
    r->startAsynchronous();
    ASSERT_TRUE(runMainUntil([&] { return rec.ended(); }));
    foundation::RunLoop::main().drain();
    EXPECT_EQ(rec.finished, 1);
    // Upload: the bytes announced equal the bytes reported (less any first
    // buffer the network layer swallowed), and the fraction ends at 1.
    EXPECT_GT(sum(up.sent), 0);
    EXPECT_EQ(sum(up.sent), sum(up.uploadSizes));
    EXPECT_EQ(sum(up.uploadSizes) + int64_t(r->uploadBufferSize()), 3000);
    ASSERT_FALSE(up.fractions.empty());
    EXPECT_FLOAT_EQ(up.fractions.front(), 0.0f);
    EXPECT_FLOAT_EQ(up.fractions.back(), 1.0f);
    // Download: the size comes from Content-Length, the bytes add up to it.
    EXPECT_EQ(down.downloadSizes, std::vector<int64_t>{200000});
    EXPECT_EQ(sum(down.received), 200000);
    ASSERT_FALSE(down.fractions.empty());
    EXPECT_FLOAT_EQ(down.fractions.back(), 1.0f);
    for (float f : down.fractions) EXPECT_TRUE(f >= 0.0f && f <= 1.0f);
    ASSERT_FALSE(receivedBlock.empty());
    EXPECT_EQ(receivedBlock.back().second, 200000u);
}

TEST(HttpProgress, ClearedDelegateHearsNothingMore) {
    LoopbackHttpServer server;
    server.on("/x",
              [&](auto&) { return std::vector<testnet::Action>{testnet::send(testnet::response(200, {}, "abc"))}; });
    Recorder rec;
    Progress down;
    auto r = HttpRequest::requestWithURL(server.url("/x"));
    r->setDownloadProgressDelegate(&down);
    // Cleared on the main thread before any delivery there can run.
    r->setDelegate(&rec);
    r->startAsynchronous();
    r->setDownloadProgressDelegate(nullptr);
    ASSERT_TRUE(runMainUntil([&] { return rec.ended(); }));
    foundation::RunLoop::main().drain();
    EXPECT_TRUE(down.received.empty());
    EXPECT_TRUE(down.fractions.empty());
}

// A Content-Length past what a size can count (a signed 64-bit number of
// bytes) is no size: the download is announced as of unknown size, never as
// a negative one.
TEST(HttpProgress, ALengthPastTheCountableRangeIsAnUnknownSize) {
    LoopbackHttpServer server;
    for (const char* length : {"9223372036854775808", "9999999999999999999"}) {
        SCOPED_TRACE(length);
        const std::string path = std::string("/") + length;
        server.on(path, [&](auto&) {
            return std::vector<testnet::Action>{
                testnet::send(std::string("HTTP/1.1 200 OK\r\nContent-Length: ") + length + "\r\n\r\nabc"),
                testnet::silence()};
        });
        Recorder rec;
        Progress down;
        auto r = HttpRequest::requestWithURL(server.url(path));
        r->setDownloadProgressDelegate(&down);
        r->setDelegate(&rec);
        r->startAsynchronous();
        ASSERT_TRUE(runMainUntil([&] { return !down.downloadSizes.empty() || rec.ended(); }));
        r->cancel();
        ASSERT_TRUE(runMainUntil([&] { return rec.ended(); }));
        foundation::RunLoop::main().drain();
        EXPECT_EQ(down.downloadSizes, std::vector<int64_t>{1});
        EXPECT_FALSE(r->showAccurateProgress());
    }
}

// A synchronous request on the main thread tells its progress blocks with
// nothing of the request held: a block may wait for a thread that reads it.
TEST(HttpProgress, ASynchronousRequestsBlockMayWaitForAThreadThatReadsIt) {
    LoopbackHttpServer server;
    server.on("/down", [&](auto&) {
        return std::vector<testnet::Action>{testnet::send(testnet::response(200, {}, std::string(5000, 'd')))};
    });
    auto r = HttpRequest::requestWithURL(server.url("/down"));
    auto stuck = std::make_shared<std::atomic<int>>(0);
    auto read = std::make_shared<std::atomic<int>>(0);
    std::weak_ptr<HttpRequest> weak = r;
    r->setBytesReceivedBlock([weak, stuck, read](int64_t, uint64_t) {
        if (*stuck > 0) return;
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::thread([weak, done] {
            if (auto self = weak.lock()) self->totalBytesRead();
            *done = true;
        }).detach();
        ++(testsupport::waitFor([done] { return done->load(); }, 2) ? *read : *stuck);
    });
    r->startSynchronous();
    EXPECT_EQ(*stuck, 0) << "the block waited for a thread that needed the request's lock";
    EXPECT_GT(*read, 0);
}

namespace {

// A listener on 127.0.0.1 that never accepts: the kernel takes the
// connections and as much of each body as the buffers hold, then nothing
// more. Closed on leaving.
struct RawListener {
    int fd = -1;
    int port = 0;
    RawListener() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port = ntohs(address.sin_port);
    }
    ~RawListener() { ::close(fd); }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
};

// Steps the manual clock by status-timer intervals, the request thread
// handling each, until `done` holds (or a bound far past any time-out).
bool tickUntil(foundation::ManualClock& clock, const std::function<bool()>& done) {
    for (int step = 0; step < 1000 && !done(); ++step) {
        clock.advance(HttpRequest::kStatusTimerInterval);
        clienttest::syncRequestThread();
    }
    return done();
}

}  // namespace

// A large body to a peer that never reads it stalls inside the socket
// buffers; the pass times out and the request starts again, on a connection
// whose buffers hold far less of the body. What the stalled pass reported of
// its upload is taken back, and no more, and the new pass counts from its
// own start: the bytes reported never add up to less than nothing, and no
// fraction leaves 0..1.
TEST(HttpProgress, AnUploadRetriedAfterItStalledCountsEachPassFromItsOwnStart) {
    foundation::ManualClockScope clock;
    RawListener peer;
    ASSERT_NE(peer.port, 0);
    Recorder rec;
    Progress up;
    auto r = HttpRequest::requestWithURL(peer.url("/up"));
    r->appendPostData(std::string(16 << 20, 'p'));
    r->setShowAccurateProgress(true);
    r->setTimeOutSeconds(1);
    r->setNumberOfTimesToRetryOnTimeout(1);
    r->setUploadProgressDelegate(&up);
    r->setDelegate(&rec);
    r->startAsynchronous();
    // The first pass has filled its buffers; the next connection gets small ones.
    ASSERT_TRUE(tickUntil(*clock, [&] { return r->uploadBufferSize() > 0; }));
    int small = 4096;
    ::setsockopt(peer.fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    tickUntil(*clock, [&] { return rec.ended(); });
    ASSERT_TRUE(runMainUntil([&] { return rec.ended(); }));
    foundation::RunLoop::main().drain();
    ASSERT_EQ(rec.failed, 1);
    EXPECT_EQ(r->error()->code, kRequestTimedOutErrorType);
    EXPECT_EQ(r->retryCount(), 1);
    int64_t reported = 0;
    for (int64_t amount : up.sent) {
        reported += amount;
        EXPECT_GE(reported, 0);
    }
    for (float f : up.fractions) EXPECT_TRUE(f >= 0.0f && f <= 1.0f) << f;
}
