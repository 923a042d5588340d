// A request that should go on while the app is in the background: on the
// desktop no background task is ever begun; where the app can go on working
// in the background (a background execution installed, as a phone's system
// would be), the request holds a task from its start to its end, and the
// task's time running out cancels it.
#include <gtest/gtest.h>

#include <mutex>

#include "platform/foundation/App.h"
#include "tests/support/http/ClientTestSupport.h"
#include "tests/support/net/LoopbackHttpServer.h"

using namespace http;
using clienttest::Recorder;
using clienttest::runMainUntil;
using testnet::LoopbackHttpServer;

namespace {

// Records what is asked of it; keeps the expiration handlers to run them.
class RecordingBackgroundExecution : public foundation::BackgroundExecution {
public:
    foundation::BackgroundTaskId begin(std::function<void()> expirationHandler) override {
        std::lock_guard<std::mutex> l(m_);
        handlers_.push_back(std::move(expirationHandler));
        return foundation::BackgroundTaskId(handlers_.size());
    }
    void end(foundation::BackgroundTaskId task) override {
        std::lock_guard<std::mutex> l(m_);
        ended_.push_back(task);
    }
    size_t begun() {
        std::lock_guard<std::mutex> l(m_);
        return handlers_.size();
    }
    std::vector<foundation::BackgroundTaskId> ended() {
        std::lock_guard<std::mutex> l(m_);
        return ended_;
    }
    void expire(foundation::BackgroundTaskId task) {
        std::function<void()> handler;
        {
            std::lock_guard<std::mutex> l(m_);
            handler = handlers_.at(task - 1);
        }
        handler();
    }

private:
    std::mutex m_;
    std::vector<std::function<void()>> handlers_;
    std::vector<foundation::BackgroundTaskId> ended_;
};

// Notes the request's task when it starts (on the main thread).
struct TaskRecorder : Recorder {
    foundation::BackgroundTaskId taskAtStart = foundation::kInvalidBackgroundTask;
    void requestStarted(HttpRequest& r) override {
        Recorder::requestStarted(r);
        if (started == 1) taskAtStart = r.backgroundTask();
    }
};

void serve(LoopbackHttpServer& server) {
    server.on("/plain", [](auto&) { return std::vector{testnet::send(testnet::response(200, {}, "hello"))}; });
    server.on("/moved", [](auto&) {
        return std::vector{testnet::send(testnet::response(302, {{"Location", "/plain"}}, "moved"))};
    });
    server.on("/silent", [](auto&) { return std::vector{testnet::silence()}; });
}

// Starts a request for the path that should go on in the background.
HttpRequestRef startContinuing(const LoopbackHttpServer& server, const std::string& path,
                               HttpRequestDelegate* delegate) {
    auto r = HttpRequest::requestWithURL(server.url(path));
    r->setShouldContinueWhenAppEntersBackground(true);
    r->setDelegate(delegate);
    r->startAsynchronous();
    return r;
}

}  // namespace

TEST(HttpBackgroundTask, TheDesktopNeverBeginsOne) {
    EXPECT_FALSE(HttpRequest::isMultitaskingSupported());
    LoopbackHttpServer server;
    serve(server);
    EXPECT_FALSE(HttpRequest::requestWithURL(server.url("/plain"))->shouldContinueWhenAppEntersBackground());
    TaskRecorder rec;
    auto r = startContinuing(server, "/moved", &rec);
    ASSERT_TRUE(runMainUntil([&] { return rec.ended(); }));
    EXPECT_EQ(rec.finished, 1);
    EXPECT_EQ(rec.taskAtStart, foundation::kInvalidBackgroundTask);
    EXPECT_EQ(r->backgroundTask(), foundation::kInvalidBackgroundTask);
}

TEST(HttpBackgroundTask, WhereTheAppCanGoOnARequestHoldsOneTaskFromStartToEnd) {
    auto execution = std::make_shared<RecordingBackgroundExecution>();
    foundation::setBackgroundExecution(execution);
    ASSERT_TRUE(HttpRequest::isMultitaskingSupported());
    LoopbackHttpServer server;
    serve(server);

    // Asked for: one task, kept across the redirect, ended after the end.
    TaskRecorder rec;
    auto r = startContinuing(server, "/moved", &rec);
    ASSERT_TRUE(runMainUntil([&] { return rec.ended() && !execution->ended().empty(); }));
    EXPECT_EQ(rec.finished, 1);
    EXPECT_EQ(rec.taskAtStart, foundation::BackgroundTaskId(1));
    EXPECT_EQ(execution->begun(), 1u);
    EXPECT_EQ(execution->ended(), std::vector<foundation::BackgroundTaskId>{1});
    EXPECT_EQ(r->backgroundTask(), foundation::kInvalidBackgroundTask);

    // Not asked for (the default): none.
    auto plain = HttpRequest::requestWithURL(server.url("/plain"));
    Recorder plainRec;
    plain->setDelegate(&plainRec);
    plain->startAsynchronous();
    ASSERT_TRUE(runMainUntil([&] { return plainRec.ended(); }));
    clienttest::syncRequestThread();
    EXPECT_EQ(execution->begun(), 1u);
}

TEST(HttpBackgroundTask, RunningOutOfTimeCancelsTheRequestAndEndsItsTask) {
    auto execution = std::make_shared<RecordingBackgroundExecution>();
    foundation::setBackgroundExecution(execution);
    LoopbackHttpServer server;
    serve(server);
    Recorder rec;
    auto r = startContinuing(server, "/silent", &rec);
    ASSERT_TRUE(runMainUntil([&] { return rec.started > 0; }));
    ASSERT_EQ(r->backgroundTask(), foundation::BackgroundTaskId(1));

    execution->expire(1);  // on the main thread, as the system calls it
    ASSERT_TRUE(runMainUntil([&] { return rec.ended(); }));
    EXPECT_EQ(rec.failed, 1);
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->code, 4);  // "The request was cancelled"
    EXPECT_EQ(execution->ended(), std::vector<foundation::BackgroundTaskId>{1});
    EXPECT_EQ(r->backgroundTask(), foundation::kInvalidBackgroundTask);
}
