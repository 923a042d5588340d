// The transfer's states: the moves real requests make (read from the
// transition log that QUENTA_LOG=1 turns on), none of them refused, and the
// ends that nothing leaves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <sstream>

#include "lib/http/HttpTransferState.h"
#include "platform/foundation/Assert.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/Log.h"
#include "tests/support/http/ClientTestSupport.h"
#include "tests/support/net/LoopbackHttpServer.h"

using namespace http;
using clienttest::Recorder;
using clienttest::runMainUntil;
using testnet::LoopbackHttpServer;

namespace {

std::vector<testnet::Action> reply(int status, const std::vector<std::pair<std::string, std::string>>& headers,
                                   const std::string& body) {
    return {testnet::send(testnet::response(status, headers, body))};
}

// Serves /plain, /moved (to /plain) and /private (Basic, user:pass).
void serve(LoopbackHttpServer& server) {
    server.on("/plain", [](auto&) { return reply(200, {}, "hello"); });
    server.on("/moved", [](auto&) { return reply(302, {{"Location", "/plain"}}, "moved"); });
    std::string expected = "Basic " + foundation::base64Encode("user:pass");
    server.on("/private", [expected](const testnet::ServerRequest& q) {
        const std::string* a = q.headers.get("Authorization");
        if (a && *a == expected) return reply(200, {}, "welcome");
        return reply(401, {{"WWW-Authenticate", "Basic realm=\"quenta\""}}, "who are you");
    });
}

struct AnsweringRecorder : Recorder {
    std::function<void(HttpRequest&)> answer;
    bool respondsToAuthenticationNeeded() const override { return true; }
    void authenticationNeededForRequest(HttpRequest& r) override { answer(r); }
};

// Collects the transition lines and the assertion failures of one run.
class TransferLog {
public:
    explicit TransferLog(bool logging) {
        if (logging)
            ::setenv("QUENTA_LOG", "1", 1);
        else
            ::unsetenv("QUENTA_LOG");
        oldSink_ = foundation::setLogSink([this](const std::string& line) {
            std::lock_guard<std::mutex> l(m_);
            lines_.push_back(line);
        });
        oldHandler_ = foundation::setAssertionHandler([this](const foundation::AssertionFailure& f) {
            std::lock_guard<std::mutex> l(m_);
            failures_.push_back(f.text());
        });
    }
    ~TransferLog() {
        foundation::setLogSink(oldSink_);
        foundation::setAssertionHandler(oldHandler_);
        ::unsetenv("QUENTA_LOG");
    }
    // The request's moves, "Idle => Preparing, Preparing => ...".
    std::string movesOf(const HttpRequest& r) {
        std::ostringstream prefix;
        prefix << "http request " << static_cast<const void*>(&r) << ": ";
        std::lock_guard<std::mutex> l(m_);
        std::string moves;
        for (const auto& line : lines_) {
            if (line.rfind(prefix.str(), 0) != 0) continue;
            if (!moves.empty()) moves += ", ";
            moves += line.substr(prefix.str().size());
        }
        return moves;
    }
    std::vector<std::string> failures() {
        std::lock_guard<std::mutex> l(m_);
        return failures_;
    }

private:
    std::mutex m_;
    std::vector<std::string> lines_, failures_;
    foundation::LogSink oldSink_;
    foundation::AssertionHandler oldHandler_;
};

}  // namespace

TEST(HttpTransferStates, RequestsMoveThroughTheTableAndLogEachMove) {
    LoopbackHttpServer server;
    serve(server);
    LoopbackHttpServer gone;
    const std::string goneURL = gone.url("/x");
    gone.stop();
    struct Case {
        const char* what;
        std::string url;
        std::function<void(HttpRequest&)> answer;  // to a challenge; none: the request answers it itself
        const char* moves;
    };
    const Case cases[] = {
        {"a plain reply", server.url("/plain"), nullptr,
         "Idle => Preparing, Preparing => Transferring, Transferring => Finished"},
        {"a redirect", server.url("/moved"), nullptr,
         "Idle => Preparing, Preparing => Transferring, Transferring => Redirecting, Redirecting => Preparing, "
         "Preparing => Transferring, Transferring => Finished"},
        {"a challenge answered from the request", server.url("/private"), nullptr,
         "Idle => Preparing, Preparing => Transferring, Transferring => Authenticating, "
         "Authenticating => Transferring, Transferring => Finished"},
        {"credentials supplied by the delegate", server.url("/private"),
         [](HttpRequest& r) {
             r.setUsername("user");
             r.setPassword("pass");
             r.retryUsingSuppliedCredentials();
         },
         "Idle => Preparing, Preparing => Transferring, Transferring => Authenticating, "
         "Authenticating => AwaitingCredentials, AwaitingCredentials => Authenticating, "
         "Authenticating => Transferring, Transferring => Finished"},
        {"a cancel while waiting for credentials", server.url("/private"), [](HttpRequest& r) { r.cancel(); },
         "Idle => Preparing, Preparing => Transferring, Transferring => Authenticating, "
         "Authenticating => AwaitingCredentials, AwaitingCredentials => Cancelled"},
        {"a server that is gone", goneURL, nullptr,
         "Idle => Preparing, Preparing => Transferring, Transferring => Failed"},
    };
    for (const Case& c : cases) {
        TransferLog log(true);
        AnsweringRecorder rec;
        rec.answer = c.answer;
        Recorder plain;
        auto r = HttpRequest::requestWithURL(c.url);
        // Each case meets the challenge afresh.
        r->setUseSessionPersistence(false);
        if (c.answer) {
            r->setDelegate(&rec);  // it holds no credentials: the delegate is asked
        } else {
            r->setDelegate(&plain);
            r->setUsername("user");
            r->setPassword("pass");
        }
        r->startAsynchronous();
        ASSERT_TRUE(runMainUntil([&] { return rec.ended() || plain.ended(); })) << c.what;
        clienttest::syncRequestThread();
        EXPECT_EQ(log.movesOf(*r), c.moves) << c.what;
        EXPECT_TRUE(log.failures().empty()) << c.what << ": " << log.failures().front();
    }
}

TEST(HttpTransferStates, AQuietRunLogsNoMoves) {
    LoopbackHttpServer server;
    serve(server);
    TransferLog log(false);
    Recorder rec;
    auto r = HttpRequest::requestWithURL(server.url("/moved"));
    r->setDelegate(&rec);
    r->startAsynchronous();
    ASSERT_TRUE(runMainUntil([&] { return rec.ended(); }));
    clienttest::syncRequestThread();
    EXPECT_EQ(rec.finished, 1);
    EXPECT_EQ(log.movesOf(*r), "");
}

TEST(HttpTransferStates, NothingLeavesAnEndButTheCachesAnswerToAFailure) {
    const TransferState all[] = {TransferState::Idle,
                                 TransferState::Preparing,
                                 TransferState::Transferring,
                                 TransferState::Redirecting,
                                 TransferState::AwaitingRedirect,
                                 TransferState::Authenticating,
                                 TransferState::AwaitingCredentials,
                                 TransferState::Finished,
                                 TransferState::Failed,
                                 TransferState::Cancelled};
    for (TransferState from : all) {
        for (TransferState to : all) {
            bool allowed = transferTransitionAllowed(from, to);
            if (from == TransferState::Finished || from == TransferState::Cancelled) {
                EXPECT_FALSE(allowed) << transferStateName(from) << " => " << transferStateName(to);
            } else if (from == TransferState::Failed) {
                EXPECT_EQ(allowed, to == TransferState::Finished) << transferStateName(to);
            } else if (to == TransferState::Failed || to == TransferState::Cancelled) {
                EXPECT_TRUE(allowed) << transferStateName(from) << " => " << transferStateName(to);
            }
        }
    }
    // A request does not skip its preparation, nor a wait its answer.
    EXPECT_FALSE(transferTransitionAllowed(TransferState::Idle, TransferState::Transferring));
    EXPECT_FALSE(transferTransitionAllowed(TransferState::AwaitingRedirect, TransferState::Preparing));
    EXPECT_FALSE(transferTransitionAllowed(TransferState::AwaitingCredentials, TransferState::Transferring));
}
