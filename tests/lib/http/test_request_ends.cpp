// How a request ends and what it leaves behind: a cancel before the start,
// its temporary body files, its blocks, and listeners cleared while
// announcements are on their way.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <memory>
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
