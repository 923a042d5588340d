// HttpNetworkQueue: batches, cancelling on failure, the end of a batch,
// HEAD requests first with accurate progress and the sizes they learn, the
// upload total of built bodies, reset and copy, and the operation queue's
// suspension, priorities and dependencies underneath.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>

#include "lib/http/HttpFormDataRequest.h"
#include "lib/http/HttpNetworkQueue.h"
#include "platform/foundation/Assert.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/TestSupport.h"
#include "tests/support/http/ClientTestSupport.h"
#include "tests/support/net/LoopbackHttpServer.h"

using namespace http;

namespace {

struct Screen : HttpRequestDelegate {
    std::vector<HttpRequest*> started, finished, failed;
    int queueFinished = 0;
};

void useSelectors(HttpNetworkQueue& q, Screen& s) {
    q.setDelegate(&s);
    q.setRequestDidStartSelector(
        [](HttpRequestDelegate& d, HttpRequest& r) { static_cast<Screen&>(d).started.push_back(&r); });
    q.setRequestDidFinishSelector(
        [](HttpRequestDelegate& d, HttpRequest& r) { static_cast<Screen&>(d).finished.push_back(&r); });
    q.setRequestDidFailSelector(
        [](HttpRequestDelegate& d, HttpRequest& r) { static_cast<Screen&>(d).failed.push_back(&r); });
    q.setQueueDidFinishSelector(
        [](HttpRequestDelegate& d, HttpNetworkQueue&) { ++static_cast<Screen&>(d).queueFinished; });
}

using clienttest::runMainUntil;

void settle() {
    foundation::RunLoop::main().runUntil([] { return false; }, 0.2);
}

class QueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.on("/ok", [](const testnet::ServerRequest&) {
            return std::vector<testnet::Action>{testnet::send(testnet::response(200, {}, "ok"))};
        });
        server.on("/stall",
                  [](const testnet::ServerRequest&) { return std::vector<testnet::Action>{testnet::silence()}; });
    }
    testnet::LoopbackHttpServer server;
    testsupport::RefusingPort refusing;
    std::string refused = refusing.url("/refused");
};

}  // namespace

TEST_F(QueueTest, FailureCancelsTheRestAndZeroesTheCounters) {
    auto q = HttpNetworkQueue::queue();
    Screen s;
    useSelectors(*q, s);
    auto first = HttpRequest::requestWithURL(server.url("/stall"));
    auto second = HttpRequest::requestWithURL(refused);
    auto third = HttpRequest::requestWithURL(server.url("/stall"));
    for (auto& r : {first, second, third}) q->addOperation(r);
    EXPECT_EQ(q->requestsCount(), 3);
    EXPECT_EQ(q->totalBytesToDownload(), 3u);
    settle();
    EXPECT_EQ(server.requestCount(), 0);  // nothing runs before go
    q->go();
    ASSERT_TRUE(runMainUntil([&] { return first->isFinished() && second->isFinished() && third->isFinished(); }));
    // The cancelled ones fail as well and are heard, so the batch still ends.
    ASSERT_TRUE(runMainUntil([&] { return s.queueFinished == 1; }));
    settle();
    ASSERT_EQ(s.failed.size(), 3u);
    EXPECT_EQ(s.failed.front(), second.get());
    EXPECT_EQ(std::set<HttpRequest*>(s.failed.begin(), s.failed.end()),
              (std::set<HttpRequest*>{first.get(), second.get(), third.get()}));
    EXPECT_EQ(second->error()->code, kConnectionFailureErrorType);
    EXPECT_EQ(first->error()->code, kRequestCancelledErrorType);
    EXPECT_EQ(third->error()->code, kRequestCancelledErrorType);
    EXPECT_TRUE(s.finished.empty());
    EXPECT_EQ(s.queueFinished, 1);
    EXPECT_EQ(q->requestsCount(), 0);
    EXPECT_EQ(q->bytesUploadedSoFar() + q->totalBytesToUpload() + q->bytesDownloadedSoFar() + q->totalBytesToDownload(),
              0u);
}

TEST_F(QueueTest, WithoutCancellingAFailingLastRequestStillEndsTheBatch) {
    auto q = HttpNetworkQueue::queue();
    Screen s;
    useSelectors(*q, s);
    q->setShouldCancelAllRequestsOnFailure(false);
    q->setMaxConcurrentOperationCount(1);  // one after the other: the failing one is last
    auto a = HttpRequest::requestWithURL(server.url("/ok"));
    auto b = HttpRequest::requestWithURL(server.url("/ok"));
    auto c = HttpRequest::requestWithURL(refused);
    for (auto& r : {a, b, c}) q->addOperation(r);
    q->go();
    ASSERT_TRUE(runMainUntil([&] { return s.queueFinished == 1; }));
    EXPECT_EQ(s.finished, (std::vector<HttpRequest*>{a.get(), b.get()}));
    EXPECT_EQ(s.failed, std::vector<HttpRequest*>{c.get()});
    EXPECT_EQ(s.started.size(), 3u);
    EXPECT_EQ(q->requestsCount(), 0);
}

TEST_F(QueueTest, ACancelledBatchReportsEachRequestAndItsEnd) {
    struct Case {
        const char* name;
        bool started;  // go() before the cancel: one runs, one waits for it
    } cases[] = {{"running and waiting", true}, {"never started", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto q = HttpNetworkQueue::queue();
        Screen s;
        useSelectors(*q, s);
        q->setMaxConcurrentOperationCount(1);
        auto running = HttpRequest::requestWithURL(server.url("/stall"));
        auto waiting = HttpRequest::requestWithURL(server.url("/stall"));
        for (auto& r : {running, waiting}) q->addOperation(r);
        int before = server.requestCount();
        if (c.started) {
            q->go();
            ASSERT_TRUE(runMainUntil([&] { return server.requestCount() == before + 1; }));
        }
        q->cancelAllOperations();
        ASSERT_TRUE(runMainUntil([&] { return s.queueFinished == 1; }));
        settle();
        EXPECT_EQ(s.queueFinished, 1);
        EXPECT_EQ(std::set<HttpRequest*>(s.failed.begin(), s.failed.end()),
                  (std::set<HttpRequest*>{running.get(), waiting.get()}));
        EXPECT_EQ(s.failed.size(), 2u);
        for (auto& r : {running, waiting}) {
            ASSERT_NE(r->error(), nullptr);
            EXPECT_EQ(r->error()->code, kRequestCancelledErrorType);
        }
        EXPECT_EQ(q->requestsCount(), 0);
        EXPECT_EQ(server.requestCount(), before + (c.started ? 1 : 0));
    }
}

// A screen that closes on a failure is not told the end of the batch after.
TEST_F(QueueTest, ADelegateThatGoesInItsFailSelectorHearsNoMore) {
    auto q = HttpNetworkQueue::queue();
    auto* s = new Screen;
    useSelectors(*q, *s);
    bool closed = false;
    q->setRequestDidFailSelector([&closed](HttpRequestDelegate& d, HttpRequest&) {
        delete &static_cast<Screen&>(d);
        closed = true;
    });
    auto r = HttpRequest::requestWithURL(refused);
    q->addOperation(r);
    q->go();
    ASSERT_TRUE(runMainUntil([&] { return closed; }));
    settle();
    EXPECT_EQ(q->requestsCount(), 0);
    EXPECT_EQ(q->delegate(), nullptr);
}

TEST_F(QueueTest, AccurateProgressRunsAHeadRequestBeforeEachGetAddedWhileSuspended) {
    auto q = HttpNetworkQueue::queue();
    Screen s;
    useSelectors(*q, s);
    q->setShowAccurateProgress(true);
    q->setMaxConcurrentOperationCount(1);
    auto get = HttpRequest::requestWithURL(server.url("/ok"));
    auto post = HttpRequest::requestWithURL(server.url("/ok"));
    post->appendPostData(std::string("body"));
    q->addOperation(post);
    q->addOperation(get);
    q->go();
    ASSERT_TRUE(runMainUntil([&] { return s.queueFinished == 1; }));
    std::vector<std::string> methods;
    for (const auto& r : server.requests()) methods.push_back(r.method);
    // The HEAD request outranks the others; the GET waits for it; the POST gets none.
    EXPECT_EQ(methods, (std::vector<std::string>{"HEAD", "POST", "GET"}));
    EXPECT_EQ(s.finished.size(), 2u);  // the HEAD request is not one of the batch
    EXPECT_EQ(q->totalBytesToUpload(), 4u);

    // After go, a GET gets no HEAD request.
    auto late = HttpRequest::requestWithURL(server.url("/ok"));
    q->addOperation(late);
    ASSERT_TRUE(runMainUntil([&] { return s.queueFinished == 2; }));
    EXPECT_EQ(server.requests().back().method, "GET");
    EXPECT_EQ(server.requestCount(), 4);
}

TEST_F(QueueTest, ResetKeepsOnlyTheRedirectSelectorAndCopyKeepsTheSettings) {
    auto q = HttpNetworkQueue::queue();
    Screen s;
    useSelectors(*q, s);
    q->setRequestWillRedirectSelector([](HttpRequestDelegate&, HttpRequest&, const net::Url&) {});
    q->setShouldCancelAllRequestsOnFailure(false);
    q->setUserInfo(foundation::Value("batch"));
    auto c = q->copy();
    EXPECT_TRUE(c->isSuspended());
    EXPECT_EQ(c->delegate(), &s);
    EXPECT_FALSE(c->shouldCancelAllRequestsOnFailure());
    EXPECT_TRUE(c->hasSelectorsOtherThanRedirect());
    EXPECT_EQ(c->userInfo().description(), "batch");

    q->go();
    q->reset();
    EXPECT_TRUE(q->isSuspended());
    EXPECT_EQ(q->delegate(), nullptr);
    EXPECT_FALSE(q->hasSelectorsOtherThanRedirect());
    EXPECT_TRUE(q->requestWillRedirectSelector());
}

TEST_F(QueueTest, OnlyRequestsMayBeAdded) {
    std::vector<std::string> lines;
    auto old = foundation::setAssertionHandler(
        [&](const foundation::AssertionFailure& failure) { lines.push_back(failure.message); });
    auto q = HttpNetworkQueue::queue();
    EXPECT_FALSE(q->addOperation(HttpRequestRef()));
    std::shared_ptr<HttpRequestDelegate> notARequest = std::make_shared<Screen>();
    EXPECT_FALSE(q->addOperation(notARequest));
    EXPECT_TRUE(q->addOperation(HttpRequest::requestWithURL(server.url("/ok"))));
    foundation::setAssertionHandler(old);
    EXPECT_EQ(lines, std::vector<std::string>(2,
                                              "AttemptToAddInvalidRequest: Attempted to add an object that was not an "
                                              "HttpRequest to an HttpNetworkQueue"));
    EXPECT_EQ(q->requestsCount(), 1);
}

// A request is in one queue once: added again to the batch, or to another
// batch, or started again on the shared queue, it is refused, runs once,
// and every batch ends; nor is one that has already ended taken again.
TEST_F(QueueTest, ARequestAddedTwiceOrToTwoQueuesRunsOnceAndEveryBatchEnds) {
    auto q = HttpNetworkQueue::queue(), other = HttpNetworkQueue::queue();
    Screen s, t;
    useSelectors(*q, s);
    useSelectors(*other, t);
    auto a = HttpRequest::requestWithURL(server.url("/ok"));
    auto b = HttpRequest::requestWithURL(server.url("/ok"));
    EXPECT_TRUE(q->addOperation(a));
    EXPECT_FALSE(q->addOperation(a));
    EXPECT_FALSE(other->addOperation(a));
    EXPECT_TRUE(other->addOperation(b));
    EXPECT_EQ(q->requestsCount(), 1);
    EXPECT_EQ(other->requestsCount(), 1);
    q->go();
    other->go();
    ASSERT_TRUE(runMainUntil([&] { return s.queueFinished == 1 && t.queueFinished == 1; }));
    EXPECT_EQ(s.started, std::vector<HttpRequest*>{a.get()});
    EXPECT_EQ(s.finished, std::vector<HttpRequest*>{a.get()});
    EXPECT_EQ(t.finished, std::vector<HttpRequest*>{b.get()});
    EXPECT_FALSE(q->addOperation(a));  // it has ended
    EXPECT_EQ(q->requestsCount(), 0);

    // Started twice on the shared queue, a request runs once and leaves no
    // place of the queue taken.
    OperationQueue& shared = HttpRequest::sharedQueue();
    const size_t before = shared.operationCount();
    auto twice = HttpRequest::requestWithURL(server.url("/ok"));
    twice->startAsynchronous();
    twice->startAsynchronous();
    ASSERT_TRUE(runMainUntil([&] { return twice->isFinished(); }));
    EXPECT_TRUE(runMainUntil([&] { return shared.operationCount() == before; }));
}

namespace {

// The batch's progress in one direction, as its indicator shows it.
struct Indicator : HttpProgressDelegate {
    std::vector<float> fractions;
    void setProgress(float f) override { fractions.push_back(f); }
};

// A batch that counts bytes, with its screen and both indicators.
struct CountingBatch {
    Screen screen;
    Indicator up, down;
    std::shared_ptr<HttpNetworkQueue> q = HttpNetworkQueue::queue();
    CountingBatch() {
        useSelectors(*q, screen);
        q->setUploadProgressDelegate(&up);
        q->setDownloadProgressDelegate(&down);
        q->setShowAccurateProgress(true);
    }
    // Starts the batch; true once it has ended and told everyone.
    bool run() {
        q->go();
        bool ended = runMainUntil([&] { return screen.queueFinished == 1; });
        foundation::RunLoop::main().drain();
        return ended;
    }
};

}  // namespace

// The batch's indicators are kept weakly: one destroyed while the batch runs
// is not told the progress, and the queue reads it as gone.
TEST_F(QueueTest, AnIndicatorThatWentHearsNothing) {
    CountingBatch batch;
    auto up = std::make_unique<Indicator>();
    auto down = std::make_unique<Indicator>();
    batch.q->setUploadProgressDelegate(up.get());
    batch.q->setDownloadProgressDelegate(down.get());
    auto post = HttpRequest::requestWithURL(server.url("/ok"));
    post->appendPostData(Bytes(1000, 'p'));
    batch.q->addOperation(post);
    batch.q->addOperation(HttpRequest::requestWithURL(server.url("/ok")));
    up.reset();
    down.reset();
    ASSERT_TRUE(batch.run());
    EXPECT_EQ(batch.q->uploadProgressDelegate(), nullptr);
    EXPECT_EQ(batch.q->downloadProgressDelegate(), nullptr);
    EXPECT_EQ(batch.screen.finished.size(), 2u);
}

TEST_F(QueueTest, AHeadRequestSizesItsGetUnlessItsLengthIsACompressedEmptyBody) {
    const std::string head = "HTTP/1.1 200 OK\r\n";
    struct Case {
        const char* name;
        std::string headReply;  // to the HEAD request
        size_t bodySize;        // of the GET's reply
        bool allowCompressed;
        uint64_t total;  // the batch's download size
        bool accurate;   // the GET counts bytes
    } cases[] = {
        {"compressed empty body", head + "Content-Length: 20\r\nContent-Encoding: gzip\r\n\r\n", 1000, true, 1, false},
        {"20 bytes, nothing compressed", head + "Content-Length: 20\r\n\r\n", 20, false, 20, true},
        {"21 bytes", head + "Content-Length: 21\r\n\r\n", 21, true, 21, true},
        {"no length", head + "Connection: close\r\n\r\n", 1000, true, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = std::string("/sized-") + std::to_string(&c - cases);
        server.on(path, [&c](const testnet::ServerRequest& r) {
            if (r.method == "HEAD")
                return std::vector<testnet::Action>{testnet::send(c.headReply), testnet::closeConnection()};
            return std::vector<testnet::Action>{
                testnet::send(testnet::response(200, {}, std::string(c.bodySize, 'b')))};
        });
        CountingBatch batch;
        auto get = HttpRequest::requestWithURL(server.url(path));
        get->setAllowCompressedResponse(c.allowCompressed);
        batch.q->addOperation(get);
        ASSERT_TRUE(batch.run());
        EXPECT_EQ(batch.screen.finished, std::vector<HttpRequest*>{get.get()});
        EXPECT_EQ(batch.q->totalBytesToDownload(), c.total);
        EXPECT_EQ(batch.q->bytesDownloadedSoFar(), c.total);
        EXPECT_EQ(get->showAccurateProgress(), c.accurate);
        ASSERT_FALSE(batch.down.fractions.empty());
        EXPECT_EQ(batch.down.fractions.back(), 1.0f);
    }
}

// A HEAD request that answers a challenge sizes its GET by the reply it got
// in the end, not by the challenge's page as well; the GET, challenged too
// when the session keeps nothing, counts its body once.
TEST_F(QueueTest, AChallengedHeadRequestSizesItsGetOnce) {
    const std::string body(1000, 'b');
    const std::string expected = "Basic " + foundation::base64Encode("user:pass");
    const std::string refusal = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"q\"\r\n";
    for (bool sessionKeeps : {true, false}) {
        SCOPED_TRACE(sessionKeeps ? "the session keeps the credentials" : "each request is challenged");
        std::string path = sessionKeeps ? "/guarded-kept" : "/guarded";
        server.on(path, [&](const testnet::ServerRequest& r) {
            const std::string* a = r.headers.get("Authorization");
            const bool in = a && *a == expected;
            if (r.method == "HEAD") {
                const std::string head =
                    in ? "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" : refusal + "Content-Length: 11\r\n\r\n";
                return std::vector<testnet::Action>{testnet::send(head), testnet::closeConnection()};
            }
            if (!in)
                return std::vector<testnet::Action>{testnet::send(refusal + "Content-Length: 11\r\n\r\nwho are you")};
            return std::vector<testnet::Action>{testnet::send(testnet::response(200, {}, body))};
        });
        CountingBatch batch;
        auto get = HttpRequest::requestWithURL(server.url(path));
        get->setUsername("user");
        get->setPassword("pass");
        get->setUseSessionPersistence(sessionKeeps);
        batch.q->addOperation(get);
        ASSERT_TRUE(batch.run());
        EXPECT_EQ(batch.screen.finished, std::vector<HttpRequest*>{get.get()});
        EXPECT_EQ(get->responseData()->size(), body.size());
        EXPECT_EQ(batch.q->totalBytesToDownload(), body.size());
        EXPECT_EQ(batch.q->bytesDownloadedSoFar(), body.size());
        HttpRequest::clearSession();
    }
}

TEST_F(QueueTest, CountingBytesTheUploadTotalIsTheBuiltBodysLength) {
    server.on("/up", [](const testnet::ServerRequest& r) { return clienttest::ok(std::to_string(r.body.size())); });
    const std::string dir = testsupport::tempDir("queue-bodies");
    const std::string bodyFile = dir + "/body.txt";
    ASSERT_TRUE(foundation::writeFileAtomically(bodyFile, std::string(5000, 'f')));
    struct Case {
        const char* name;
        std::function<HttpRequestRef(const std::string& url)> make;
    } cases[] = {
        {"in memory",
         [](const std::string& url) {
             auto r = HttpRequest::requestWithURL(url);
             r->appendPostData(std::string(3000, 'm'));
             return r;
         }},
        {"compressed",
         [](const std::string& url) {
             auto r = HttpRequest::requestWithURL(url);
             r->appendPostData(std::string(3000, 'c'));
             r->setShouldCompressRequestBody(true);
             return r;
         }},
        {"from a file",
         [&](const std::string& url) {
             auto r = HttpRequest::requestWithURL(url);
             r->setRequestMethod("PUT");
             r->setShouldStreamPostDataFromDisk(true);
             r->setPostBodyFilePath(bodyFile);
             return r;
         }},
        {"form with a file",
         [&](const std::string& url) -> HttpRequestRef {
             auto r = HttpFormDataRequest::requestWithURL(url);
             r->setPostValue(foundation::Value("值"), "name");
             r->addFile(bodyFile, "upload");
             return r;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CountingBatch batch;
        auto r = c.make(server.url("/up"));
        batch.q->addOperation(r);
        const uint64_t total = batch.q->totalBytesToUpload();
        ASSERT_TRUE(batch.run());
        ASSERT_EQ(batch.screen.finished, std::vector<HttpRequest*>{r.get()});
        // What was counted is what the server received, and all of it was sent.
        EXPECT_EQ(std::to_string(total), r->responseString());
        EXPECT_GT(batch.q->bytesUploadedSoFar(), 0u);
        EXPECT_EQ(batch.q->bytesUploadedSoFar(), batch.q->totalBytesToUpload());
        ASSERT_FALSE(batch.up.fractions.empty());
        EXPECT_EQ(batch.up.fractions.back(), 1.0f);
    }

    // A body file that is gone fails its request as it is added; the batch
    // still hears of it and ends.
    CountingBatch batch;
    auto missing = HttpRequest::requestWithURL(server.url("/up"));
    missing->setRequestMethod("PUT");
    missing->setShouldStreamPostDataFromDisk(true);
    missing->setPostBodyFilePath(dir + "/gone.txt");
    batch.q->addOperation(missing);
    ASSERT_TRUE(batch.run());
    EXPECT_EQ(batch.screen.failed, std::vector<HttpRequest*>{missing.get()});
    EXPECT_EQ(missing->error()->code, kFileManagementError);
    EXPECT_EQ(batch.q->requestsCount(), 0);
}

// A download that resumes from a partial file, in a batch that counts
// bytes: its HEAD request sizes it from the partial file on. Whatever the
// server answers to the range, the HEAD request and the GET alike (the rest,
// the whole file, or the whole file as a range from the first byte), the
// file is the resource and the batch ends with as many bytes received as
// it announced.
TEST_F(QueueTest, AResumedDownloadEndsTheBatchAtItsWholeSize) {
    const std::string data = [] {
        std::string d(50000, '\0');
        for (size_t i = 0; i < d.size(); ++i) d[i] = char('a' + i % 23);
        return d;
    }();
    const size_t partialSize = 12345;
    enum Answer { Rest, Whole, WholeAsRange };
    struct Row {
        const char* name;
        Answer head, get;
    };
    const Row rows[] = {
        {"the rest to both", Rest, Rest},
        {"the whole file to both", Whole, Whole},
        {"the whole file to the HEAD, the rest to the GET", Whole, Rest},
        {"the rest to the HEAD, the whole file to the GET", Rest, Whole},
        {"a range from the first byte to both", WholeAsRange, WholeAsRange},
        {"the rest to the HEAD, a range from the first byte to the GET", Rest, WholeAsRange},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        server.on("/file", [&](const testnet::ServerRequest& r) {
            const std::string* range = r.headers.get("Range");
            const Answer answer = !range ? Whole : r.method == "HEAD" ? row.head : row.get;
            const size_t from = answer == Rest ? std::stoul(range->substr(6)) : 0;
            std::string head = answer == Whole
                                   ? std::string("HTTP/1.1 200 OK")
                                   : "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(from) +
                                         "-" + std::to_string(data.size() - 1) + "/" + std::to_string(data.size());
            head += "\r\nContent-Length: " + std::to_string(data.size() - from) + "\r\n\r\n";
            if (r.method == "HEAD") return std::vector<testnet::Action>{testnet::send(head)};
            return std::vector<testnet::Action>{testnet::send(head + data.substr(from))};
        });
        const std::string dir = testsupport::tempDir("queue-resume");
        const std::string partial = dir + "/partial", whole = dir + "/whole";
        ASSERT_TRUE(foundation::writeFileAtomically(partial, data.substr(0, partialSize)));
        const size_t before = server.requests().size();
        CountingBatch batch;
        auto get = HttpRequest::requestWithURL(server.url("/file"));
        get->setDownloadDestinationPath(whole);
        get->setTemporaryFileDownloadPath(partial);
        get->setAllowResumeForFileDownloads(true);
        batch.q->addOperation(get);
        ASSERT_TRUE(batch.run());
        ASSERT_EQ(batch.screen.finished, std::vector<HttpRequest*>{get.get()});
        const std::string got = foundation::readFile(whole).value_or("");
        EXPECT_EQ(got.size(), data.size());
        EXPECT_TRUE(got == data);
        std::vector<std::string> asked;  // method and range of each request
        const std::vector<testnet::ServerRequest> requests = server.requests();
        for (size_t i = before; i < requests.size(); ++i) {
            const testnet::ServerRequest& r = requests[i];
            const std::string* range = r.headers.get("Range");
            asked.push_back(r.method + " " + (range ? *range : ""));
        }
        EXPECT_EQ(asked, (std::vector<std::string>{"HEAD bytes=12345-", "GET bytes=12345-"}));
        EXPECT_EQ(batch.q->totalBytesToDownload(), data.size());
        EXPECT_EQ(batch.q->bytesDownloadedSoFar(), data.size());
        ASSERT_FALSE(batch.down.fractions.empty());
        EXPECT_EQ(batch.down.fractions.back(), 1.0f);
    }
}

namespace {

// Answers a HEAD request with the length of `body` (and nothing after the
// head), any other request with the body itself.
testnet::LoopbackHttpServer::Handler sizedReply(const std::string& body) {
    return [body](const testnet::ServerRequest& r) {
        if (r.method == "HEAD")
            return std::vector<testnet::Action>{
                testnet::send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"),
                testnet::closeConnection()};
        return std::vector<testnet::Action>{testnet::send(testnet::response(200, {}, body))};
    };
}

std::vector<testnet::Action> redirectReply(int status, const std::string& location) {
    return {testnet::send(testnet::response(status, {{"Location", location}}, ""))};
}

// The first request the server had for the path with the method.
std::optional<testnet::ServerRequest> firstRequest(const testnet::LoopbackHttpServer& s, const std::string& method,
                                                   const std::string& path) {
    for (const auto& r : s.requests())
        if (r.method == method && r.path == path) return r;
    return std::nullopt;
}

}  // namespace

TEST_F(QueueTest, AHeadRequestSendsWhatItsGetSendsWhileItGoesWhereTheGetGoes) {
    testnet::LoopbackHttpServer other;
    struct Case {
        const char* name;
        int status;        // of a redirect first, or 0
        bool elsewhere;    // the redirect goes to another origin
        const char* sent;  // what the HEAD request is at the end
        bool getsHeaders, getsCookies;
    } cases[] = {
        {"at the GET's URL", 0, false, "HEAD", true, true},
        {"a 307 within the origin", 307, false, "HEAD", true, true},
        // A 307 keeps a request's headers, the cookies are made again for the new URL.
        {"a 307 to another origin", 307, true, "HEAD", true, false},
        // A 302 keeps none (and the request stays a HEAD request).
        {"a 302 to another origin", 302, true, "HEAD", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = "/measured-" + std::to_string(&c - cases);
        server.on(target, sizedReply("hello"));
        other.on(target, sizedReply("hello"));
        std::string path = target;
        if (c.status) {
            path = target + "-moved";
            std::string location = c.elsewhere ? other.url(target) : target;
            int status = c.status;
            server.on(path,
                      [status, location](const testnet::ServerRequest&) { return redirectReply(status, location); });
        }
        CountingBatch batch;
        auto get = HttpRequest::requestWithURL(server.url(path));
        batch.q->addOperation(get);
        // Told after its HEAD request was made: the HEAD request still sends it.
        get->addRequestHeader("X-Batch", "7");
        get->setUserAgentString("禾盾下载/2");
        get->setRequestCookies({net::HttpCookie{"late", "1", "127.0.0.1", "/", true, false, false, std::nullopt}});
        ASSERT_TRUE(batch.run());
        EXPECT_EQ(batch.screen.finished, std::vector<HttpRequest*>{get.get()});
        EXPECT_EQ(batch.q->totalBytesToDownload(), 5u);

        // The main request runs after its HEAD request: the first one there is the HEAD request.
        auto head = firstRequest(c.elsewhere ? other : server, c.sent, target);
        ASSERT_TRUE(head);
        const std::string* agent = head->headers.get("User-Agent");
        ASSERT_NE(agent, nullptr);
        EXPECT_EQ(*agent, "禾盾下载/2");
        const std::string* batchHeader = head->headers.get("X-Batch");
        EXPECT_EQ(batchHeader != nullptr && *batchHeader == "7", c.getsHeaders);
        const std::string* cookie = head->headers.get("Cookie");
        EXPECT_EQ(cookie != nullptr && cookie->find("late=1") != std::string::npos, c.getsCookies);
    }
}

TEST_F(QueueTest, AHeadRequestThatFailsFailsItsGetOnceAndTheBatchEnds) {
    // The HEAD request's connection drops before any answer; a GET would be answered.
    server.on("/nohead", [](const testnet::ServerRequest& r) {
        if (r.method == "HEAD") return std::vector<testnet::Action>{testnet::closeConnection()};
        return clienttest::ok("body");
    });
    struct Case {
        const char* name;
        bool withAnother;  // a second GET in the batch, that stalls
    } cases[] = {{"alone", false}, {"with another", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CountingBatch batch;
        auto get = HttpRequest::requestWithURL(server.url("/nohead"));
        auto stalled = HttpRequest::requestWithURL(server.url("/stall"));
        batch.q->addOperation(get);
        if (c.withAnother) batch.q->addOperation(stalled);
        batch.q->go();
        ASSERT_TRUE(runMainUntil([&] { return get->isFinished() && (!c.withAnother || stalled->isFinished()); }));
        clienttest::syncRequestThread();
        ASSERT_FALSE(batch.screen.failed.empty());
        EXPECT_EQ(batch.screen.failed.front(), get.get());
        EXPECT_TRUE(batch.screen.finished.empty());
        ASSERT_NE(get->error(), nullptr);
        EXPECT_EQ(get->error()->code, kConnectionFailureErrorType);
        // The batch ends by its last request failing, or by the failure
        // cancelling the other, whose cancellation is heard as a failure.
        ASSERT_TRUE(runMainUntil([&] { return batch.screen.queueFinished == 1; }));
        EXPECT_EQ(batch.q->requestsCount(), 0);
        if (c.withAnother) {
            ASSERT_NE(stalled->error(), nullptr);
            EXPECT_EQ(stalled->error()->code, kRequestCancelledErrorType);
            EXPECT_EQ(batch.screen.failed, (std::vector<HttpRequest*>{get.get(), stalled.get()}));
        }
        for (const auto& r : server.requests()) EXPECT_NE(r.method + " " + r.path, "GET /nohead");
    }
}

namespace {

struct ConfirmsRedirects : Screen {
    std::vector<HttpRequest*> asked;
};

}  // namespace

TEST_F(QueueTest, AHeadRequestFollowsItsRedirectsWithoutAskingTheBatch) {
    server.on("/sized", sizedReply("hello"));
    server.on("/moved", [](const testnet::ServerRequest&) { return redirectReply(302, "/sized"); });
    auto q = HttpNetworkQueue::queue();
    ConfirmsRedirects s;
    useSelectors(*q, s);
    q->setShowAccurateProgress(true);
    q->setRequestWillRedirectSelector([](HttpRequestDelegate& d, HttpRequest& r, const net::Url& url) {
        static_cast<ConfirmsRedirects&>(d).asked.push_back(&r);
        r.redirectToURL(url);
    });
    auto get = HttpRequest::requestWithURL(server.url("/moved"));
    q->addOperation(get);
    q->go();
    ASSERT_TRUE(runMainUntil([&] { return s.queueFinished == 1; }));
    EXPECT_EQ(s.asked, std::vector<HttpRequest*>{get.get()});
    EXPECT_EQ(s.finished, std::vector<HttpRequest*>{get.get()});
    EXPECT_EQ(get->responseString(), "hello");
    EXPECT_EQ(q->totalBytesToDownload(), 5u);  // measured at the redirect's target
}

TEST_F(QueueTest, AHeadRequestAnswersAChallengeWithItsGetsCredentials) {
    struct Case {
        const char* name;
        bool proxy;
    } cases[] = {{"the server's", false}, {"the proxy's", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.proxy ? "/via" : "/secret";
        const std::string field = c.proxy ? "Proxy-Authorization" : "Authorization";
        const std::string expected = "Basic " + foundation::base64Encode("u:p");
        auto answer = sizedReply("welcome");
        server.on(path, [=](const testnet::ServerRequest& r) {
            const std::string* a = r.headers.get(field);
            if (a && *a == expected) return answer(r);
            if (c.proxy)
                return std::vector<testnet::Action>{
                    testnet::send(testnet::response(407, {{"Proxy-Authenticate", "Basic realm=\"gate\""}}, ""))};
            return std::vector<testnet::Action>{
                testnet::send(testnet::response(401, {{"WWW-Authenticate", "Basic realm=\"quenta\""}}, ""))};
        });
        CountingBatch batch;
        auto get = HttpRequest::requestWithURL(server.url(path));
        if (c.proxy) {
            get->setProxyHost("127.0.0.1");
            get->setProxyPort(server.port());
        }
        batch.q->addOperation(get);
        // Given after the HEAD request was made.
        if (c.proxy) {
            get->setProxyUsername("u");
            get->setProxyPassword("p");
        } else {
            get->setUsername("u");
            get->setPassword("p");
        }
        ASSERT_TRUE(batch.run());
        EXPECT_EQ(batch.screen.finished, std::vector<HttpRequest*>{get.get()});
        EXPECT_EQ(get->responseString(), "welcome");
        EXPECT_EQ(batch.q->totalBytesToDownload(), 7u);
        // The HEAD request answered the challenge itself.
        bool answered = false;
        for (const auto& r : server.requests()) {
            const std::string* a = r.headers.get(field);
            answered = answered || (r.method == "HEAD" && a && *a == expected);
        }
        EXPECT_TRUE(answered);
        HttpRequest::clearSession();
        for (const auto& e : HttpRequest::sessionProxyCredentialsStore())
            HttpRequest::removeProxyAuthenticationCredentialsFromSessionStore(e->credentials);
    }
}

namespace {

// A screen that is asked for credentials and gives up at once.
struct AsksForCredentials : Screen {
    std::vector<std::string> askedMethods;  // of the requests it was asked about
    bool respondsToAuthenticationNeeded() const override { return true; }
    void authenticationNeededForRequest(HttpRequest& r) override {
        askedMethods.push_back(r.requestMethod());
        r.cancelAuthentication();
    }
};

}  // namespace

TEST_F(QueueTest, CredentialsAreAskedOfTheRequestsDelegateOrOfTheQueueWhenItHasNone) {
    server.on("/locked", [](const testnet::ServerRequest&) {
        return std::vector<testnet::Action>{
            testnet::send(testnet::response(401, {{"WWW-Authenticate", "Basic realm=\"quenta\""}}, ""))};
    });
    enum class Own { None, Silent, Asks };
    const struct Case {
        const char* name;
        Own own;           // the request's own delegate
        bool block;        // the request's authentication-needed block
        bool accurate;     // the queue counts bytes: a HEAD request goes first
        int queueAsked;    // the queue's delegate was asked
        int ownAsked;      // the request's delegate was asked
        int blockCalled;   // the block was called
        const char* what;  // the method of the request the queue's delegate was asked about
    } cases[] = {
        {"no delegate: the queue's", Own::None, false, false, 1, 0, 0, "GET"},
        {"a delegate that answers", Own::Asks, false, false, 0, 1, 0, ""},
        // A delegate that does not answer is not passed over for the queue.
        {"a delegate that does not answer", Own::Silent, false, false, 0, 0, 0, ""},
        {"a delegate that does not answer, and a block", Own::Silent, true, false, 0, 0, 1, ""},
        // The HEAD request has no delegate: the queue's is asked about it.
        {"a HEAD request made for the GET", Own::None, false, true, 1, 0, 0, "HEAD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto q = HttpNetworkQueue::queue();
        AsksForCredentials batchScreen;
        useSelectors(*q, batchScreen);
        q->setShowAccurateProgress(c.accurate);
        Screen silent;
        AsksForCredentials own;
        auto r = HttpRequest::requestWithURL(server.url("/locked"));
        if (c.own == Own::Silent) r->setDelegate(&silent);
        if (c.own == Own::Asks) r->setDelegate(&own);
        int blockCalled = 0;
        if (c.block)
            r->setAuthenticationNeededBlock([&blockCalled, &r] {
                ++blockCalled;
                r->cancelAuthentication();
            });
        q->addOperation(r);
        q->go();
        ASSERT_TRUE(runMainUntil([&] { return batchScreen.queueFinished == 1; }));
        foundation::RunLoop::main().drain();
        EXPECT_EQ(int(batchScreen.askedMethods.size()), c.queueAsked);
        if (c.queueAsked) EXPECT_EQ(batchScreen.askedMethods[0], c.what);
        EXPECT_EQ(int(own.askedMethods.size()), c.ownAsked);
        EXPECT_EQ(blockCalled, c.blockCalled);
        EXPECT_EQ(batchScreen.failed, std::vector<HttpRequest*>{r.get()});
        ASSERT_NE(r->error(), nullptr);
        EXPECT_EQ(r->error()->code, kAuthenticationErrorType);
    }
}

// The delegate may reset, cancel or let go of the queue from inside each of
// its selectors: the batch still ends for every request, nothing is heard
// twice, and a queue that was reset runs a new batch.
TEST_F(QueueTest, ResetCancelOrReleaseFromInsideTheQueuesOwnSelectors) {
    enum class Where { Finish, Fail, QueueFinish };
    enum class What { Reset, Cancel, Release };
    for (Where where : {Where::Finish, Where::Fail, Where::QueueFinish}) {
        for (What what : {What::Reset, What::Cancel, What::Release}) {
            SCOPED_TRACE(testing::Message() << "where " << int(where) << " what " << int(what));
            auto q = HttpNetworkQueue::queue();
            std::weak_ptr<HttpNetworkQueue> weak = q;
            Screen s;
            useSelectors(*q, s);
            q->setShouldCancelAllRequestsOnFailure(false);
            int acted = 0;
            auto act = [&] {
                if (acted) return;
                acted = 1;
                auto held = weak.lock();
                ASSERT_TRUE(held);
                if (what == What::Reset) held->reset();
                if (what == What::Cancel) held->cancelAllOperations();
                if (what == What::Release) q.reset();
            };
            if (where == Where::Finish)
                q->setRequestDidFinishSelector([&](HttpRequestDelegate& d, HttpRequest& r) {
                    static_cast<Screen&>(d).finished.push_back(&r);
                    act();
                });
            if (where == Where::Fail)
                q->setRequestDidFailSelector([&](HttpRequestDelegate& d, HttpRequest& r) {
                    static_cast<Screen&>(d).failed.push_back(&r);
                    act();
                });
            if (where == Where::QueueFinish)
                q->setQueueDidFinishSelector([&](HttpRequestDelegate& d, HttpNetworkQueue&) {
                    ++static_cast<Screen&>(d).queueFinished;
                    act();
                });
            auto first = HttpRequest::requestWithURL(where == Where::Fail ? refused : server.url("/ok"));
            auto stalled = HttpRequest::requestWithURL(server.url("/stall"));
            auto waiting = HttpRequest::requestWithURL(server.url("/stall"));
            q->setMaxConcurrentOperationCount(2);
            for (auto& r : {first, stalled, waiting}) q->addOperation(r);
            q->go();
            if (where == Where::QueueFinish) {
                ASSERT_TRUE(runMainUntil([&] { return first->isFinished(); }));
                stalled->cancel();
                waiting->cancel();
            }
            ASSERT_TRUE(runMainUntil([&] { return acted > 0; }));
            if (what != What::Release && where != Where::QueueFinish) {
                ASSERT_TRUE(runMainUntil([&] { return stalled->isFinished() && waiting->isFinished(); }));
            }
            settle();
            EXPECT_EQ(acted, 1);
            EXPECT_LE(s.queueFinished, 1);
            EXPECT_LE(s.finished.size() + s.failed.size(), 3u);
            std::set<HttpRequest*> heard(s.finished.begin(), s.finished.end());
            heard.insert(s.failed.begin(), s.failed.end());
            EXPECT_EQ(heard.size(), s.finished.size() + s.failed.size());
            if (what == What::Release) {
                EXPECT_FALSE(weak.lock());
                for (auto& r : {stalled, waiting}) r->cancel();
                settle();
                continue;
            }
            EXPECT_EQ(q->requestsCount(), 0);
            if (what == What::Reset) {
                EXPECT_TRUE(q->isSuspended());
                Screen again;
                useSelectors(*q, again);
                auto next = HttpRequest::requestWithURL(server.url("/ok"));
                q->addOperation(next);
                q->go();
                ASSERT_TRUE(runMainUntil([&] { return again.queueFinished == 1; }));
                EXPECT_EQ(again.finished, std::vector<HttpRequest*>{next.get()});
            }
        }
    }
}

// Raising the limit while the queue runs starts waiting requests at once;
// lowering it stops none that run.
TEST_F(QueueTest, ChangingHowManyRunAtOnceWhileRunning) {
    auto q = HttpNetworkQueue::queue();
    Screen s;
    useSelectors(*q, s);
    q->setMaxConcurrentOperationCount(1);
    std::vector<HttpRequestRef> requests;
    for (int i = 0; i < 4; ++i) requests.push_back(HttpRequest::requestWithURL(server.url("/stall")));
    for (auto& r : requests) q->addOperation(r);
    int before = server.requestCount();
    q->go();
    ASSERT_TRUE(runMainUntil([&] { return server.requestCount() == before + 1; }));
    q->setMaxConcurrentOperationCount(3);
    ASSERT_TRUE(runMainUntil([&] { return server.requestCount() == before + 3; }));
    q->setMaxConcurrentOperationCount(0);
    q->setMaxConcurrentOperationCount(1);
    settle();
    EXPECT_EQ(server.requestCount(), before + 3);
    EXPECT_EQ(s.started.size(), 3u);
    q->cancelAllOperations();
    ASSERT_TRUE(runMainUntil([&] { return s.queueFinished == 1; }));
    EXPECT_EQ(s.failed.size(), 4u);
    EXPECT_EQ(server.requestCount(), before + 3);
}

// Two threads fill one queue at once; requests added while the batch runs
// join it, and its progress never passes the whole.
TEST_F(QueueTest, TwoThreadsAddToOneRunningQueue) {
    auto q = HttpNetworkQueue::queue();
    Screen s;
    useSelectors(*q, s);
    struct Most : HttpProgressDelegate {
        std::atomic<float> most{0};
        void setProgress(float p) override {
            for (float m = most; p > m && !most.compare_exchange_weak(m, p);) {}
        }
    } indicator;
    q->setDownloadProgressDelegate(&indicator);
    q->addOperation(HttpRequest::requestWithURL(server.url("/stall")));  // holds the batch open
    q->go();
    std::vector<HttpRequestRef> added[2];
    auto fill = [&](int t) {
        for (int i = 0; i < 15; ++i) {
            auto r = HttpRequest::requestWithURL(server.url("/ok"));
            added[t].push_back(r);
            q->addOperation(r);
        }
    };
    std::thread a(fill, 0), b(fill, 1);
    a.join();
    b.join();
    ASSERT_TRUE(runMainUntil([&] { return s.finished.size() == 30; }));
    settle();
    EXPECT_EQ(q->requestsCount(), 1);
    EXPECT_EQ(s.queueFinished, 0);
    EXPECT_EQ(q->totalBytesToDownload(), 31u);
    EXPECT_LE(indicator.most.load(), 1.0f);
    q->cancelAllOperations();
    ASSERT_TRUE(runMainUntil([&] { return s.queueFinished == 1; }));
    EXPECT_EQ(q->requestsCount(), 0);
}

// Requests added from inside the batch's own finish selector join the
// running batch; one cancelled from inside its own start selector ends as
// cancelled; the batch ends once, after the last, with its progress whole.
TEST_F(QueueTest, RequestsAddedAndCancelledFromInsideTheBatchsSelectors) {
    for (bool accurate : {false, true}) {
        SCOPED_TRACE(accurate ? "counting bytes" : "counting requests");
        auto q = HttpNetworkQueue::queue();
        Screen s;
        useSelectors(*q, s);
        q->setShowAccurateProgress(accurate);
        q->setShouldCancelAllRequestsOnFailure(false);
        struct Last : HttpProgressDelegate {
            float last = -1, most = 0;
            void setProgress(float p) override {
                last = p;
                most = std::max(most, p);
            }
        } indicator;
        q->setDownloadProgressDelegate(&indicator);
        std::vector<HttpRequestRef> all;
        auto add = [&](int tag) {
            auto r = HttpRequest::requestWithURL(server.url(tag == 1 ? "/stall" : "/ok"));
            r->setTag(tag);
            all.push_back(r);
            q->addOperation(r);
        };
        q->setRequestDidStartSelector([](HttpRequestDelegate& d, HttpRequest& r) {
            static_cast<Screen&>(d).started.push_back(&r);
            if (r.tag() == 1) r.cancel();
        });
        q->setRequestDidFinishSelector([&](HttpRequestDelegate& d, HttpRequest& r) {
            static_cast<Screen&>(d).finished.push_back(&r);
            if (all.size() < 8) {
                add(0);
                add(1);
            }
        });
        add(0);
        q->go();
        ASSERT_TRUE(runMainUntil([&] { return s.queueFinished > 0; }));
        settle();
        EXPECT_EQ(s.queueFinished, 1);
        EXPECT_EQ(all.size(), 9u);
        EXPECT_EQ(s.finished.size(), 5u);
        EXPECT_EQ(s.failed.size(), 4u);
        for (auto& r : all) {
            EXPECT_TRUE(r->isFinished());
            if (r->tag() == 1) EXPECT_EQ(r->error() ? r->error()->code : 0, kRequestCancelledErrorType);
        }
        EXPECT_EQ(q->requestsCount(), 0);
        EXPECT_LE(indicator.most, 1.0f);
    }
}

namespace {

// A request that stalls at the server and one waiting behind it, on a queue
// of one at a time: a plain operation queue or a network queue reporting to
// `s`.
struct TwoInOne {
    std::unique_ptr<OperationQueue> plain;
    std::shared_ptr<HttpNetworkQueue> network;
    HttpRequestRef running, waiting;
    int before = 0;
    TwoInOne(testnet::LoopbackHttpServer& server, bool batch, Screen& s, bool cancelAllOnFailure = true)
        : running(HttpRequest::requestWithURL(server.url("/stall"))),
          waiting(HttpRequest::requestWithURL(server.url("/ok"))),
          before(server.requestCount()) {
        if (!batch) {
            plain = std::make_unique<OperationQueue>(1);
            for (auto& r : {running, waiting}) plain->addOperation(r);
            return;
        }
        network = HttpNetworkQueue::queue();
        useSelectors(*network, s);
        if (!cancelAllOnFailure) network->setShouldCancelAllRequestsOnFailure(false);
        network->setMaxConcurrentOperationCount(1);
        for (auto& r : {running, waiting}) network->addOperation(r);
        network->go();
    }
};

}  // namespace

// A queue let go of while its request runs (its last owner gone, on the main
// thread or on the request thread): the request still ends, on the request
// thread, without calling into the queue, and the one that waited behind it
// never goes out.
TEST_F(QueueTest, AQueueReleasedWhileItsRequestRunsIsNotCalledWhenTheRequestEnds) {
    for (bool batch : {false, true}) {
        for (bool onRequestThread : {false, true}) {
            SCOPED_TRACE(testing::Message() << (batch ? "network queue" : "operation queue")
                                            << (onRequestThread ? ", released on the request thread" : ""));
            Screen s;
            TwoInOne q(server, batch, s);
            auto& plain = q.plain;
            auto& network = q.network;
            auto &running = q.running, &waiting = q.waiting;
            const int before = q.before;
            ASSERT_TRUE(runMainUntil([&] { return server.requestCount() == before + 1; }));
            std::atomic<bool> released{false};
            auto release = [&] {
                plain.reset();
                network.reset();
                released = true;
            };
            if (onRequestThread)
                HttpRequest::threadForRequest().post(release, foundation::kDefaultMode);
            else
                release();
            ASSERT_TRUE(runMainUntil([&] { return released.load(); }));
            running->cancel();
            ASSERT_TRUE(runMainUntil([&] { return running->isFinished(); }));
            settle();
            EXPECT_EQ(running->error() ? running->error()->code : 0, kRequestCancelledErrorType);
            EXPECT_TRUE(s.failed.empty());
            EXPECT_EQ(s.queueFinished, 0);
            EXPECT_FALSE(waiting->isFinished());
            EXPECT_EQ(server.requestCount(), before + 1);
        }
    }
}

namespace {

// Holds the first request that finishes inside its queue there, until the
// test lets it go on, and tells how far the queue's end has come.
struct HeldFinish {
    enum Stage { None, Inside, EndWaits, Ended, LetGo };
    static inline std::atomic<int> stage{None};
    static void hook(OperationQueue::TestPoint point) {
        if (point == OperationQueue::TestPoint::EndWaitsForFinish) {
            advance(EndWaits);
            return;
        }
        int expected = None;
        if (!stage.compare_exchange_strong(expected, Inside)) return;
        stage.notify_all();
        for (int now = stage; now != LetGo; now = stage) stage.wait(now);
    }
    static void waitFor(int least) {
        for (int now = stage; now < least; now = stage) stage.wait(now);
    }
    static void advance(int to) {
        for (int now = stage; now < to && !stage.compare_exchange_weak(now, to);) {}
        stage.notify_all();
    }
    HeldFinish() {
        stage = None;
        OperationQueue::testHook = &hook;
    }
    ~HeldFinish() {
        advance(LetGo);
        OperationQueue::testHook = nullptr;
    }
};

}  // namespace

// The queue goes, on the main thread, while a request's finish on the request
// thread is inside it (the request already let go of, the next not yet
// started): the end waits for that finish to leave, and nothing starts.
TEST_F(QueueTest, AQueueReleasedWhileAFinishIsInsideItWaitsItOut) {
    for (bool batch : {false, true}) {
        SCOPED_TRACE(batch ? "network queue" : "operation queue");
        Screen s;
        TwoInOne q(server, batch, s, /*cancelAllOnFailure=*/false);
        auto& plain = q.plain;
        auto& network = q.network;
        auto &running = q.running, &waiting = q.waiting;
        const int before = q.before;
        ASSERT_TRUE(runMainUntil([&] { return server.requestCount() == before + 1; }));
        HeldFinish held;
        running->cancel();
        // Not by running the main loop: the failure it would tell waits for
        // the request's lock, which the held finish keeps.
        HeldFinish::waitFor(HeldFinish::Inside);
        int seenByTheEnd = HeldFinish::None;
        std::thread letGo([&] {
            HeldFinish::waitFor(HeldFinish::EndWaits);
            seenByTheEnd = HeldFinish::stage;
            HeldFinish::advance(HeldFinish::LetGo);
        });
        plain.reset();
        network.reset();
        HeldFinish::advance(HeldFinish::Ended);
        letGo.join();
        EXPECT_EQ(seenByTheEnd, HeldFinish::EndWaits);  // not Ended: the end waited
        ASSERT_TRUE(runMainUntil([&] { return running->isFinished(); }));
        settle();
        EXPECT_FALSE(waiting->isFinished());
        EXPECT_EQ(server.requestCount(), before + 1);
    }
}
