// How a request ends and what it leaves behind: a cancel before the start,
// its temporary body files, its blocks, and listeners cleared while
// announcements are on their way.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

#include "lib/http/HttpRequest.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/TestSupport.h"
#include "tests/support/http/ClientTestSupport.h"
#include "tests/support/net/LoopbackHttpServer.h"

using namespace http;
using clienttest::Recorder;
using clienttest::runMainUntil;
using testnet::LoopbackHttpServer;

namespace {

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// A request cancelled before it starts never reaches the server, and a
// synchronous start right after the cancel returns at once, on the main
// thread as on a worker (whose loop nothing would wake).
TEST(HttpRequestEnds, StartSynchronousRightAfterCancelReturnsAtOnce) {
    LoopbackHttpServer server;
    server.on("/silent", [](auto&) { return std::vector{testnet::silence()}; });
    for (bool onWorker : {false, true}) {
        Recorder rec;
        auto r = HttpRequest::requestWithURL(server.url("/silent"));
        r->setTimeOutSeconds(30);
        r->setDelegate(&rec);
        r->cancel();
        if (onWorker) {
            auto returned = std::make_shared<std::atomic<bool>>(false);
            std::thread worker([r, returned] {
                r->startSynchronous();
                *returned = true;
            });
            if (!runMainUntil([&] { return returned->load(); })) {
                worker.detach();  // it holds the request and its flag, not this frame
                FAIL() << "startSynchronous did not return after a cancel";
            }
            worker.join();
        } else {
            r->startSynchronous();
        }
        EXPECT_FALSE(r->inProgress()) << onWorker;
        EXPECT_TRUE(r->isCancelled()) << onWorker;
        ASSERT_TRUE(r->error());
        EXPECT_EQ(r->error()->code, kRequestCancelledErrorType);
        ASSERT_TRUE(runMainUntil([&] { return rec.failed == 1; }));
        EXPECT_EQ(rec.started, 0);
        EXPECT_TRUE(rec.allOnMain);
    }
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(server.connectionCount(), 0);
}

// A synchronous request run on a thread of its own, which then ends and
// takes its run loop with it; the request is cancelled afterwards, and
// again while another such thread is ending. The cancel reaches no loop
// that is gone, and the request stays as it ended.
TEST(HttpRequestEnds, CancelAfterASynchronousRequestsThreadEnded) {
    LoopbackHttpServer server;
    server.on("/ok", [](auto&) { return clienttest::ok("done"); });
    for (int round = 0; round < 20; ++round) {
        auto r = HttpRequest::requestWithURL(server.url("/ok"));
        std::thread worker([r] { r->startSynchronous(); });
        if (round % 2) r->cancel();  // racing the end of the thread
        worker.join();
        r->cancel();
        ASSERT_FALSE(r->inProgress()) << round;
        if (!r->error()) EXPECT_EQ(r->responseString(), "done") << round;
    }
    foundation::RunLoop::main().drain();
}

// A task of the loop a synchronous request runs on that throws ends the
// run: the request is no longer in progress, so a later start or wait does
// not wait for ever for an end nobody tells.
TEST(HttpRequestEnds, ASynchronousRunEndedByATaskThatThrowsIsOver) {
    LoopbackHttpServer server;
    server.on("/ok", [](auto&) { return clienttest::ok("done"); });
    auto r = HttpRequest::requestWithURL(server.url("/ok"));
    bool threw = false;
    std::thread worker([&] {
        foundation::RunLoop::current().post([] { throw std::runtime_error("task failed"); }, kHttpRequestRunLoopMode);
        try {
            r->startSynchronous();
        } catch (const std::runtime_error&) {
            threw = true;
        }
    });
    worker.join();
    EXPECT_TRUE(threw);
    EXPECT_FALSE(r->inProgress());
    r->cancel();
    foundation::RunLoop::main().drain();
}

// A listener of a synchronous request run on the main thread (told in line)
// that throws: the exception reaches the caller of the start, and the
// request has ended, failed with code 10, rather than staying in its
// transfer with a stream on a loop nobody turns. Its failure is told later
// (posted); a second start ends at once.
TEST(HttpRequestEnds, AListenerThatThrowsOutOfASynchronousRunEndsTheRequest) {
    LoopbackHttpServer server;
    server.on("/big", [](auto&) { return clienttest::ok(std::string(65536, 'b')); });
    struct Case {
        const char* what;
        std::function<void(HttpRequest&, const std::function<void()>&)> listen;
    };
    const Case cases[] = {
        {"the headers block",
         [](HttpRequest& r, auto& raise) { r.setHeadersReceivedBlock([raise](auto&) { raise(); }); }},
        {"the data block", [](HttpRequest& r, auto& raise) { r.setDataReceivedBlock([raise](auto&) { raise(); }); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = HttpRequest::requestWithURL(server.url("/big"));
        Recorder rec;
        r->setDelegate(&rec);
        c.listen(*r, [] { throw std::runtime_error("a listener failed"); });
        EXPECT_THROW(r->startSynchronous(), std::runtime_error);
        ASSERT_TRUE(r->complete());
        ASSERT_NE(r->error(), nullptr);
        EXPECT_EQ(r->error()->code, kUnhandledExceptionError);
        r->startSynchronous();
        foundation::RunLoop::main().drain();
        EXPECT_EQ(rec.failed, 1);
        EXPECT_EQ(rec.finished, 0);
    }
}

// The block told of the end, in line, that throws: the request is still
// finished for its queue and for whoever waits for it, whether it finished
// or failed.
TEST(HttpRequestEnds, AnEndBlockThatThrowsStillFinishesTheRequest) {
    LoopbackHttpServer server;
    server.on("/ok", [](auto&) { return clienttest::ok("done"); });
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failed" : "finished");
        auto r = HttpRequest::requestWithURL(fails ? std::string("http://127.0.0.1:1/") : server.url("/ok"));
        auto raise = [] { throw std::runtime_error("an end block failed"); };
        if (fails)
            r->setFailedBlock(raise);
        else
            r->setCompletionBlock(raise);
        EXPECT_THROW(r->startSynchronous(), std::runtime_error);
        EXPECT_TRUE(r->isFinished());
        EXPECT_FALSE(r->inProgress());
        EXPECT_EQ(r->error() != nullptr, fails);
    }
    foundation::RunLoop::main().drain();
}

namespace {

// Dies with the last block that holds it, noting whether on the main thread.
struct Canary {
    Canary(std::atomic<int>& onMain, std::atomic<int>& all) : diedOnMain(&onMain), died(&all) {}
    Canary(const Canary&) = delete;
    std::atomic<int>* diedOnMain;
    std::atomic<int>* died;
    ~Canary() {
        if (foundation::RunLoop::isMainThread()) ++*diedOnMain;
        ++*died;
    }
};

// Waits, without turning the main loop, until `pred` holds (what the main
// thread would be told stays queued meanwhile).
bool waitOffMain(const std::function<bool()>& pred) {
    for (int i = 0; i < 10000000 && !pred(); ++i) std::this_thread::yield();
    return pred();
}

struct Listening : Recorder {
    int askedForCredentials = 0, willRedirect = 0;
    bool respondsToAuthenticationNeeded() const override { return true; }
    void authenticationNeededForRequest(HttpRequest&) override { ++askedForCredentials; }
};

struct Counting : HttpProgressDelegate {
    int calls = 0;
    void requestDidReceiveBytes(HttpRequest&, int64_t) override { ++calls; }
    void requestIncrementDownloadSizeBy(HttpRequest&, int64_t) override { ++calls; }
    void setProgress(float) override { ++calls; }
};

}  // namespace

// Whatever the blocks of a request captured is released on the main thread,
// wherever the request itself goes: dropped by the request thread after it
// ran, or released unstarted on another thread.
TEST(HttpRequestEnds, BlocksAreReleasedOnTheMainThread) {
    LoopbackHttpServer server;
    server.on("/x", [](auto&) { return clienttest::ok(std::string(3000, 'x')); });
    constexpr int kRequests = 40, kUnstarted = 10;
    std::atomic<int> diedOnMain{0}, died{0};
    auto finished = std::make_shared<std::atomic<int>>(0);
    std::vector<HttpRequestRef> unstarted;
    for (int i = 0; i < kRequests + kUnstarted; ++i) {
        auto canary = std::make_shared<Canary>(diedOnMain, died);
        auto r = HttpRequest::requestWithURL(server.url("/x"));
        r->setCompletionBlock([canary, finished] { ++*finished; });
        r->setBytesReceivedBlock([canary](int64_t, uint64_t) {});
        if (i < kRequests)
            r->startAsynchronous();  // only the shared queue keeps it
        else
            unstarted.push_back(r);
    }
    std::thread([all = std::move(unstarted)]() mutable { all.clear(); }).join();
    ASSERT_TRUE(runMainUntil([&] { return *finished == kRequests && died == kRequests + kUnstarted; }));
    EXPECT_EQ(diedOnMain.load(), kRequests + kUnstarted);
}

// A request's temporary body files (and their compressed copy) go when it
// ends, whatever ends it, and when it is released before it starts.
TEST(HttpRequestEnds, TemporaryBodyFilesGoWithTheRequest) {
    LoopbackHttpServer server;
    server.on("/auth", [](auto&) {
        return std::vector{testnet::send(testnet::response(401, {{"WWW-Authenticate", "Basic realm=\"r\""}}, "no"))};
    });
    struct Row {
        const char* name;
        bool compress, start;
    };
    for (const Row& row :
         {Row{"authentication needed", false, true}, Row{"compressed, authentication needed", true, true},
          Row{"released unstarted", false, false}}) {
        std::optional<std::string> body, compressed;
        {
            auto r = HttpRequest::requestWithURL(server.url("/auth"));
            r->setShouldStreamPostDataFromDisk(true);
            r->setShouldCompressRequestBody(row.compress);
            r->appendPostData(std::string(5000, 'b'));
            body = r->postBodyFilePath();
            ASSERT_TRUE(body && exists(*body)) << row.name;
            if (row.start) {
                r->startSynchronous();
                ASSERT_TRUE(r->error()) << row.name;
                EXPECT_EQ(r->error()->code, kAuthenticationErrorType) << row.name;
                EXPECT_FALSE(exists(*body)) << row.name;
                compressed = r->compressedPostBodyFilePath();
            }
        }
        EXPECT_FALSE(exists(*body)) << row.name;
        if (compressed) EXPECT_FALSE(exists(*compressed)) << row.name;
    }
    EXPECT_EQ(server.requestCount(), 2);
}

// After clearDelegatesAndCancel nobody hears of the request, not even of
// what was already on its way to the main thread: a redirect's block, a
// question for credentials, progress, the queue's failure.
TEST(HttpRequestEnds, ClearDelegatesAndCancelSilencesWhatIsOnItsWay) {
    LoopbackHttpServer server;
    std::atomic<int> silentReached{0};
    server.on("/moved", [](auto&) {
        return std::vector{testnet::send(testnet::response(302, {{"Location", "/silent"}}, ""))};
    });
    server.on("/silent", [&](auto&) {
        ++silentReached;
        return std::vector{testnet::silence()};
    });
    server.on("/auth", [](auto&) {
        return std::vector{testnet::send(testnet::response(401, {{"WWW-Authenticate", "Basic realm=\"r\""}}, "no"))};
    });
    for (bool redirect : {true, false}) {
        Listening delegate;
        auto queue = std::make_shared<Listening>();
        Counting progress;
        int blocks = 0;
        auto r = HttpRequest::requestWithURL(server.url(redirect ? "/moved" : "/auth"));
        r->setDelegate(redirect ? &delegate : nullptr);  // without a delegate the queue is asked for credentials
        r->setQueue(queue);
        r->setDownloadProgressDelegate(&progress);
        r->setRequestRedirectedBlock([&] { ++blocks; });
        r->setAuthenticationNeededBlock([&] { ++blocks; });
        r->setFailedBlock([&] { ++blocks; });
        r->startAsynchronous();
        if (redirect)
            ASSERT_TRUE(waitOffMain([&] { return silentReached == 1; }));
        else
            ASSERT_TRUE(waitOffMain([&] { return r->complete(); }));  // waits for credentials
        r->clearDelegatesAndCancel();
        ASSERT_TRUE(runMainUntil([&] { return r->isFinished(); })) << redirect;
        foundation::RunLoop::main().drain();
        EXPECT_TRUE(r->isCancelled()) << redirect;
        EXPECT_EQ(blocks, 0) << redirect;
        EXPECT_EQ(progress.calls, 0) << redirect;
        for (const Listening* l : {&delegate, queue.get()}) {
            EXPECT_EQ(l->redirected + l->failed + l->finished + l->askedForCredentials, 0) << redirect;
        }
    }
}

// A redirect that waits for confirmation is told to the delegate, then to
// the queue; either may confirm it.
TEST(HttpRequestEnds, RedirectToConfirmIsToldToTheDelegateThenTheQueue) {
    LoopbackHttpServer server;
    server.on("/moved", [](auto&) {
        return std::vector{testnet::send(testnet::response(302, {{"Location", "/there"}}, ""))};
    });
    server.on("/there", [](auto&) { return clienttest::ok("there"); });
    std::vector<std::string> told;
    struct Asking : Recorder {
        std::vector<std::string>* told;
        std::string name;
        bool confirms = false;
        bool respondsToWillRedirect() const override { return true; }
        void requestWillRedirectToURL(HttpRequest& r, const net::Url& url) override {
            told->push_back(name);
            if (confirms) r.redirectToURL(url);
        }
    };
    Asking delegate;
    delegate.told = &told;
    delegate.name = "delegate";
    auto queue = std::make_shared<Asking>();
    queue->told = &told;
    queue->name = "queue";
    queue->confirms = true;
    auto r = HttpRequest::requestWithURL(server.url("/moved"));
    r->setDelegate(&delegate);
    r->setQueue(queue);
    r->startAsynchronous();
    ASSERT_TRUE(runMainUntil([&] { return delegate.ended(); }));
    EXPECT_EQ(delegate.finished, 1);
    EXPECT_EQ(r->responseString(), "there");
    EXPECT_EQ(told, (std::vector<std::string>{"delegate", "queue"}));
}

// A cancel made from the request's own announcements (its headers, a piece of
// its body), kept in memory or on its way to a file: the request fails once,
// as cancelled, hears of no more data after the cancel, and leaves no file.
TEST(HttpRequestEnds, ACancelFromItsOwnAnnouncementsEndsTheRequestThere) {
    LoopbackHttpServer server;
    // Pieces in a burst, then nothing: the body never ends before the cancel,
    // and pieces are on their way to the listeners when it is made.
    server.on("/pieces", [](const testnet::ServerRequest&) {
        std::vector<testnet::Action> actions{testnet::send("HTTP/1.1 200 OK\r\nContent-Length: 65000\r\n\r\n")};
        for (int i = 0; i < 60; ++i) actions.push_back(testnet::send(std::string(1000, 'x')));
        actions.push_back(testnet::silence());
        return actions;
    });
    const std::string folder = testsupport::tempDir("ends");
    for (bool toFile : {false, true}) {
        for (bool atHeaders : {true, false}) {
            SCOPED_TRACE(std::string(toFile ? "to a file" : "in memory") +
                         (atHeaders ? ", at the headers" : ", at data"));
            Recorder rec;
            auto r = HttpRequest::requestWithURL(server.url("/pieces"));
            const std::string destination = folder + "/body-" + std::to_string(toFile) + std::to_string(atHeaders);
            const std::string temporary = destination + ".part";
            if (toFile) {
                r->setDownloadDestinationPath(destination);
                r->setTemporaryFileDownloadPath(temporary);
            }
            r->setDelegate(&rec);
            HttpRequest* raw = r.get();
            std::atomic<int> dataAfterCancel{0};
            std::atomic<bool> cancelled{false};
            if (atHeaders) {
                r->setHeadersReceivedBlock([raw, &cancelled](const ResponseHeaders&) {
                    raw->cancel();
                    cancelled = true;
                });
            } else {
                // Once data is told, the body goes to the block, not to a file.
                r->setDataReceivedBlock([raw, &cancelled, &dataAfterCancel](const Bytes&) {
                    if (cancelled.exchange(true)) ++dataAfterCancel;
                    raw->cancel();
                });
            }
            r->startAsynchronous();
            // The whole burst is read before the main thread hears of any of it.
            while (r->totalBytesRead() < 60000) std::this_thread::yield();
            ASSERT_TRUE(runMainUntil([&] { return rec.ended(); }));
            clienttest::syncRequestThread();
            EXPECT_TRUE(cancelled.load());
            EXPECT_EQ(rec.failed, 1);
            EXPECT_EQ(rec.finished, 0);
            ASSERT_TRUE(r->error());
            EXPECT_EQ(r->error()->code, kRequestCancelledErrorType);
            EXPECT_EQ(dataAfterCancel.load(), 0);
            EXPECT_FALSE(exists(destination));
            EXPECT_FALSE(exists(temporary));
        }
    }
}
