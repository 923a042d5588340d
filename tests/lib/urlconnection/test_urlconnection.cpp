// URL-connection operations: HTTP acceptance rules, cancelling before the
// start, output streams that must take every byte, the buffer size, URL
// credentials, the activity indicator and the one-call loader.
#include <gtest/gtest.h>

#include <stdexcept>

#include <limits>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "lib/http/HttpInputStream.h"
#include "lib/http/HttpRequest.h"
#include "lib/urlconnection/UcURLConnectionOperation.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NetworkActivityIndicator.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Text.h"
#include "platform/net/CredentialStorage.h"
#include "tests/support/TestSupport.h"
#include "tests/support/http/DigestCheck.h"
#include "tests/support/net/LoopbackHttpServer.h"
#include "tests/support/net/NtlmServer.h"

using namespace http;

namespace {

bool runMainUntil(const std::function<bool()>& pred, double seconds = 10) {
    return foundation::RunLoop::main().runUntil(pred, seconds);
}

UcURLRequest requestFor(const std::string& url) { return UcURLRequest(*net::Url::parse(url)); }

// Counts what it is given; refuses everything after `capacity` bytes.
class LimitedStream : public UcOutputStream {
public:
    explicit LimitedStream(size_t capacity) : capacity_(capacity) {}
    bool open() override { return opened = true; }
    void close() override { closed = true; }
    bool hasSpaceAvailable() override { return data.size() < capacity_; }
    long write(const uint8_t* bytes, size_t length) override {
        size_t n = std::min({length, capacity_ - data.size(), size_t(1000)});  // takes at most 1000 at a time
        data.append(reinterpret_cast<const char*>(bytes), n);
        return long(n);
    }
    std::string streamError() const override { return "the disk is full"; }
    std::string data;
    bool opened = false, closed = false;

private:
    size_t capacity_;
};

class UrlConnectionTest : public ::testing::Test {
protected:
    void serve(const std::string& path, int status, std::vector<std::pair<std::string, std::string>> headers,
               std::string body) {
        server.on(path, [=](const testnet::ServerRequest&) {
            return std::vector<testnet::Action>{testnet::send(testnet::response(status, headers, body))};
        });
    }
    struct Outcome {
        std::atomic<int> successes{0}, failures{0};
        HttpErrorRef error;
        Bytes data;
    };
    void runHttp(const std::shared_ptr<UcHTTPRequestOperation>& op, Outcome& out) {
        op->setCompletionBlockWithSuccess(
            [&out](UcHTTPRequestOperation&, const Bytes& d) {
                out.data = d;
                ++out.successes;
            },
            [&out](UcHTTPRequestOperation&, HttpErrorRef e) {
                out.error = e;
                ++out.failures;
            });
        op->start();
        ASSERT_TRUE(runMainUntil([&] { return out.successes + out.failures > 0; }));
    }
    testnet::LoopbackHttpServer server;
};

}  // namespace

TEST_F(UrlConnectionTest, StatusAndContentTypeRules) {
    serve("/missing", 404, {{"Content-Type", "text/html"}}, "gone");
    serve("/empty", 200, {{"Content-Type", "image/png"}}, "");
    serve("/png", 200, {{"Content-Type", "image/png"}}, "PNG");
    serve("/json", 200, {{"Content-Type", "application/json; charset=utf-8"}}, "{\"a\":\xE7\xA6\xBE}");

    Outcome notFound;
    runHttp(UcHTTPRequestOperation::operationWithRequest(requestFor(server.url("/missing"))), notFound);
    ASSERT_EQ(notFound.failures, 1);
    EXPECT_EQ(notFound.error->domain, kUcNetworkingErrorDomain);
    EXPECT_EQ(notFound.error->code, kUcErrorBadStatusCode);
    EXPECT_EQ(notFound.error->message, "Expected status code (200-299), got 404");

    std::set<std::string> json = {"application/json", "text/json"};
    auto empty = UcHTTPRequestOperation::operationWithRequest(requestFor(server.url("/empty")));
    empty->setAcceptableContentTypes(json);
    Outcome emptyOk;
    runHttp(empty, emptyOk);
    EXPECT_EQ(emptyOk.successes, 1);  // no content, so any type

    auto png = UcHTTPRequestOperation::operationWithRequest(requestFor(server.url("/png")));
    png->setAcceptableContentTypes(json);
    Outcome wrongType;
    runHttp(png, wrongType);
    ASSERT_EQ(wrongType.failures, 1);
    EXPECT_EQ(wrongType.error->code, kUcErrorBadContentType);
    EXPECT_EQ(wrongType.error->message, "Expected content type (application/json, text/json), got image/png");

    auto ok = UcHTTPRequestOperation::operationWithRequest(requestFor(server.url("/json")));
    ok->setAcceptableContentTypes(json);
    Outcome good;
    runHttp(ok, good);
    EXPECT_EQ(good.successes, 1);
    EXPECT_EQ(ok->responseString(), "{\"a\":\xE7\xA6\xBE}");
    EXPECT_EQ(ok->response()->textEncodingName, "utf-8");
    EXPECT_TRUE(ok->isFinished());
}

TEST_F(UrlConnectionTest, CancelledBeforeStartPostsStartAndFinishWithoutConnecting) {
    serve("/x", 200, {}, "x");
    auto op = UcURLConnectionOperation::operationWithRequest(requestFor(server.url("/x")));
    std::vector<std::string> seen;
    auto& center = foundation::NotificationCenter::defaultCenter();
    for (const auto& name : {kUcOperationStartNotification, kUcOperationFinishNotification})
        center.addObserver(
            &seen, name, [&seen](const foundation::Notification& n) { seen.push_back(n.name); }, op.get());
    auto completed = std::make_shared<std::atomic<bool>>(false);
    op->setCompletionBlock([completed] { *completed = true; });
    op->cancel();
    EXPECT_TRUE(op->isReady());
    EXPECT_TRUE(op->isCancelled());
    op->start();
    center.removeObserver(&seen);
    EXPECT_EQ(seen, (std::vector<std::string>{kUcOperationStartNotification, kUcOperationFinishNotification}));
    EXPECT_TRUE(op->isFinished());
    // The completion follows on the network thread.
    EXPECT_TRUE(testsupport::waitFor([&] { return completed->load(); }));
    EXPECT_EQ(server.connectionCount(), 0);
}

TEST_F(UrlConnectionTest, OutputStreamGetsEveryByteOrTheOperationFails) {
    std::string body(1 << 20, '\0');
    for (size_t i = 0; i < body.size(); ++i) body[i] = char(i * 7 + i / 1000);
    serve("/big", 200, {}, body);
    auto op = UcURLConnectionOperation::operationWithRequest(requestFor(server.url("/big")));
    auto roomy = std::make_shared<LimitedStream>(body.size());
    op->setOutputStream(roomy);
    std::atomic<bool> done{false};
    op->setCompletionBlock([&] { done = true; });
    op->start();
    ASSERT_TRUE(runMainUntil([&] { return done.load(); }));
    EXPECT_FALSE(op->error());
    EXPECT_TRUE(roomy->data == body);
    EXPECT_TRUE(roomy->opened && roomy->closed);
    EXPECT_EQ(op->totalBytesRead(), int64_t(body.size()));

    auto full = UcURLConnectionOperation::operationWithRequest(requestFor(server.url("/big")));
    auto small = std::make_shared<LimitedStream>(5000);
    full->setOutputStream(small);
    std::atomic<bool> ended{false};
    full->setCompletionBlock([&] { ended = true; });
    full->start();
    ASSERT_TRUE(runMainUntil([&] { return ended.load(); }));
    ASSERT_TRUE(full->error());
    EXPECT_EQ(full->error()->message, "The output stream did not take the data: the disk is full");
}

// A reply body is bounded as the HTTP request bounds it: 64 MiB unless set,
// checked as the bytes arrive, so a body that never ends (here: one that
// stalls past the limit) fails at once with code 12, whether it goes to
// memory or to an output stream. A body of exactly the limit passes.
TEST_F(UrlConnectionTest, AReplyBodyIsBoundedAsItArrives) {
    EXPECT_EQ(UcURLConnectionOperation::operationWithRequest(requestFor(server.url("/x")))->maxResponseBodySize(),
              64u << 20);
    const std::string body(100000, 'b');
    serve("/exact", 200, {}, body);
    server.on("/endless", [&](const testnet::ServerRequest&) {
        // Declares more than it sends, sends past the limit, then says nothing more.
        return std::vector<testnet::Action>{
            testnet::send("HTTP/1.1 200 OK\r\nContent-Length: 10000000\r\n\r\n" + body + "tail"), testnet::silence()};
    });
    struct Row {
        const char* path;
        bool toStream;
        bool fails;
    };
    const Row rows[] = {
        {"/exact", false, false}, {"/exact", true, false}, {"/endless", false, true}, {"/endless", true, true}};
    for (const Row& row : rows) {
        auto op = UcHTTPRequestOperation::operationWithRequest(requestFor(server.url(row.path)));
        op->setMaxResponseBodySize(body.size());
        auto stream = std::make_shared<LimitedStream>(1 << 20);
        if (row.toStream) op->setOutputStream(stream);
        Outcome out;
        runHttp(op, out);
        SCOPED_TRACE(std::string(row.path) + (row.toStream ? " to a stream" : " to memory"));
        if (!row.fails) {
            EXPECT_EQ(out.successes, 1);
            EXPECT_EQ(row.toStream ? stream->data.size() : out.data.size(), body.size());
            continue;
        }
        EXPECT_EQ(out.failures, 1);
        ASSERT_TRUE(out.error);
        EXPECT_EQ(out.error->domain, kHttpRequestErrorDomain);
        EXPECT_EQ(out.error->code, kResponseTooLargeErrorType);
        EXPECT_EQ(out.error->message, "The response body is larger than the limit of 100000 bytes");
        EXPECT_LE(op->totalBytesRead(), int64_t(body.size()));
        EXPECT_LE(stream->data.size(), body.size());
        EXPECT_FALSE(op->responseData());
        if (row.toStream) {
            EXPECT_TRUE(stream->closed);
        }
    }
    // The operation dropped its connections: the server sees them end.
    EXPECT_TRUE(server.waitForFinishedConnections(4, testsupport::patience(10)));
}

TEST_F(UrlConnectionTest, BufferStartsAtTheExpectedLengthWithinLimits) {
    struct Case {
        int64_t expected;
        size_t capacity;
    } cases[] = {{-1, 1024}, {0, 1024}, {5000, 5000}, {20000000, 8388608}, {-4096, 4096}};
    for (const auto& c : cases)
        EXPECT_EQ(UcURLConnectionOperation::accumulatorCapacityForExpectedLength(c.expected), c.capacity) << c.expected;
    server.on("/nolength", [](const testnet::ServerRequest&) {
        return std::vector<testnet::Action>{testnet::send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nabc"),
                                            testnet::closeConnection()};
    });
    auto op = UcURLConnectionOperation::operationWithRequest(requestFor(server.url("/nolength")));
    std::atomic<bool> done{false};
    op->setCompletionBlock([&] { done = true; });
    op->start();
    ASSERT_TRUE(runMainUntil([&] { return done.load(); }));
    EXPECT_EQ(op->response()->expectedContentLength, -1);
    EXPECT_EQ(op->accumulatorCapacity(), 1024u);
    EXPECT_EQ(op->responseString(), "abc");
}

TEST_F(UrlConnectionTest, CredentialsFromTheUrlOrTheBlockAnswerABasicChallenge) {
    server.on("/auth", [](const testnet::ServerRequest& q) {
        const std::string* a = q.headers.get("Authorization");
        if (a && *a == "Basic dXNlcjpwYXNz")  // user:pass
            return std::vector<testnet::Action>{testnet::send(testnet::response(200, {}, "welcome"))};
        return std::vector<testnet::Action>{
            testnet::send(testnet::response(401, {{"WWW-Authenticate", "Basic realm=\"vault\""}}, "no"))};
    });
    std::string url = server.url("/auth");
    auto withUser = UcHTTPRequestOperation::operationWithRequest(
        requestFor("http://user:pass@" + url.substr(std::string("http://").size())));
    Outcome a;
    runHttp(withUser, a);
    EXPECT_EQ(a.successes, 1);
    EXPECT_EQ(std::string(a.data.begin(), a.data.end()), "welcome");

    std::vector<UcAuthenticationChallenge> challenges;
    auto withBlock = UcHTTPRequestOperation::operationWithRequest(requestFor(url));
    withBlock->setAuthenticationChallengeBlock([&](const UcAuthenticationChallenge& c) -> std::optional<UcCredential> {
        challenges.push_back(c);
        if (c.previousFailureCount == 0) return UcCredential{"user", "wrong"};
        return std::nullopt;  // give up after one failure
    });
    Outcome b;
    runHttp(withBlock, b);
    ASSERT_EQ(challenges.size(), 2u);
    EXPECT_EQ(challenges[0].realm, "vault");
    EXPECT_EQ(challenges[1].previousFailureCount, 1);
    EXPECT_EQ(b.failures, 1);
    EXPECT_EQ(withBlock->response()->statusCode, 401);
}

// Redirects are followed as the HTTP client follows them: a 301, 302 or 303
// goes on as a GET without its body (and with only its User-Agent and
// Accept headers), a 307 with its method, body and headers; the final reply
// is the operation's, under the URL it came from, while the operation's
// request stays the one it was given. Credentials stay with their origin; a
// loop ends after HttpRequest::kRedirectLimit redirects; a body stream that
// has gone cannot follow a 307; a Location that is no http URL is the reply.
TEST_F(UrlConnectionTest, RedirectsAreFollowedByTheHttpClientsRules) {
    testnet::LoopbackHttpServer elsewhere;
    auto redirectTo = [](int status, std::string location) {
        return [status, location](const testnet::ServerRequest&) {
            return std::vector<testnet::Action>{
                testnet::send(testnet::response(status, {{"Location", location}}, "moved"))};
        };
    };
    auto answer = [](const testnet::ServerRequest& q) {
        const std::string* token = q.headers.get("X-Token");
        const std::string* auth = q.headers.get("Authorization");
        return std::vector<testnet::Action>{testnet::send(testnet::response(
            200, {{"Content-Type", "text/plain"}},
            q.method + " " + q.body + " token=" + (token ? *token : "-") + " auth=" + (auth ? *auth : "-")))};
    };
    server.on("/final", answer);
    elsewhere.on("/final", answer);
    server.on("/301", redirectTo(301, "/final"));
    server.on("/302", redirectTo(302, "final"));
    server.on("/303", redirectTo(303, "/final"));
    server.on("/307", redirectTo(307, "/final"));
    server.on("/away", redirectTo(307, elsewhere.url("/final")));
    server.on("/loop", redirectTo(302, "/loop"));
    server.on("/ftp", redirectTo(302, "ftp://127.0.0.1/file"));
    const struct {
        const char* path;
        bool stream;        // the body from a stream
        int requests;       // made to the servers, the first among them
        int status;         // of the operation's reply; 0: none
        std::string reply;  // the final body, when it succeeds
        std::string errorDomain;
        int errorCode;
    } rows[] = {
        {"/301", false, 2, 200, "GET  token=- auth=-", "", 0},
        {"/302", false, 2, 200, "GET  token=- auth=-", "", 0},
        {"/303", false, 2, 200, "GET  token=- auth=-", "", 0},
        {"/307", false, 2, 200, "POST form=1 token=t1 auth=Basic dTpw", "", 0},
        {"/away", false, 2, 200, "POST form=1 token=t1 auth=-", "", 0},
        {"/303", true, 2, 200, "GET  token=- auth=-", "", 0},
        {"/307", true, 1, 0, "", kUcNetworkingErrorDomain, -1021},
        {"/loop", false, HttpRequest::kRedirectLimit + 1, 0, "", kHttpRequestErrorDomain, kTooMuchRedirectionErrorType},
        {"/ftp", false, 1, 302, "", kUcNetworkingErrorDomain, kUcErrorBadStatusCode},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.path) + (row.stream ? " with a body stream" : ""));
        const int before = server.requestCount() + elsewhere.requestCount();
        UcURLRequest request = requestFor(server.url(row.path));
        request.HTTPMethod = "POST";
        request.headers = {{"X-Token", "t1"}, {"Authorization", "Basic dTpw"}, {"Content-Type", "text/plain"}};
        request.HTTPBody = {'f', 'o', 'r', 'm', '=', '1'};
        auto op = UcHTTPRequestOperation::operationWithRequest(request);
        if (row.stream) op->setInputStream(HttpInputStream::inputStreamWithData(request.HTTPBody, nullptr), 6);
        Outcome out;
        runHttp(op, out);
        EXPECT_EQ(server.requestCount() + elsewhere.requestCount() - before, row.requests);
        EXPECT_EQ(op->request().url.absoluteString(), server.url(row.path));
        EXPECT_EQ(op->response() ? op->response()->statusCode : 0, row.status);
        if (!row.errorDomain.empty()) {
            ASSERT_EQ(out.failures, 1);
            EXPECT_TRUE(out.error->is(row.errorDomain, row.errorCode)) << out.error->message;
            continue;
        }
        ASSERT_EQ(out.successes, 1) << out.error->message;
        EXPECT_EQ(std::string(out.data.begin(), out.data.end()), row.reply);
        EXPECT_EQ(op->response()->url.path(), "/final");
    }
}

TEST(ActivityIndicator, StaysOnUntilAQuarterSecondAfterTheLastOperation) {
    foundation::ManualClockScope clockScope;
    auto& clock = static_cast<foundation::ManualClock&>(foundation::clock());
    UcNetworkActivityIndicatorManager manager;
    std::vector<bool> changes;
    manager.setIndicatorHandler([&](bool v) { changes.push_back(v); });
    manager.setEnabled(true);
    auto& center = foundation::NotificationCenter::defaultCenter();
    int a = 0, b = 0;  // two operations, by identity
    center.post(kUcOperationStartNotification, &a);
    center.post(kUcOperationStartNotification, &b);
    EXPECT_TRUE(manager.indicatorShown());
    EXPECT_TRUE(foundation::networkActivityIndicatorVisible());  // the app's own
    center.post(kUcOperationFinishNotification, &a);
    clock.advance(0.2);
    center.post(kUcOperationFinishNotification, &b);
    EXPECT_EQ(manager.activityCount(), 0);
    clock.advance(0.2);
    EXPECT_TRUE(manager.indicatorShown());
    EXPECT_TRUE(foundation::networkActivityIndicatorVisible());
    clock.advance(0.06);
    EXPECT_FALSE(manager.indicatorShown());
    EXPECT_FALSE(foundation::networkActivityIndicatorVisible());
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
    manager.decrementActivityCount();
    EXPECT_EQ(manager.activityCount(), 0);  // never below zero
}

TEST_F(UrlConnectionTest, LoaderCompletesAndItsCancelBlockSilencesIt) {
    serve("/data", 200, {}, "loaded");
    server.on("/stall", [](const testnet::ServerRequest&) { return std::vector<testnet::Action>{testnet::silence()}; });
    std::atomic<int> calls{0};
    std::string got;
    NetworkQueue::loadWithURLRequest(requestFor(server.url("/data")),
                                     [&](const UcURLRequest&, const std::optional<UcHTTPURLResponse>& r,
                                         const std::optional<Bytes>& d, HttpErrorRef e) {
                                         EXPECT_FALSE(e);
                                         EXPECT_EQ(r->statusCode, 200);
                                         got.assign(d->begin(), d->end());
                                         ++calls;
                                     });
    ASSERT_TRUE(runMainUntil([&] { return calls == 1; }));
    EXPECT_EQ(got, "loaded");

    std::atomic<int> stalledCalls{0};
    auto cancel = NetworkQueue::loadWithURLRequest(requestFor(server.url("/stall")),
                                                   [&](const UcURLRequest&, const std::optional<UcHTTPURLResponse>&,
                                                       const std::optional<Bytes>&, HttpErrorRef) { ++stalledCalls; });
    ASSERT_TRUE(runMainUntil([&] { return server.requestCount() == 2; }));
    cancel();
    foundation::RunLoop::main().runUntil([] { return false; }, 0.2);
    EXPECT_EQ(stalledCalls, 0);
    EXPECT_EQ(NetworkQueue::operationCount(), 0u);
}

namespace {

// Waits until the network thread has handled everything due when called
// (its tasks, and the timers due at the clock's time).
void syncNetworkThread() {
    foundation::RunLoop& loop = UcURLConnectionOperation::networkRequestThread();
    std::atomic<bool> done{false};
    loop.post([&loop, &done] { loop.post([&done] { done = true; }, foundation::kDefaultMode); },
              foundation::kDefaultMode);
    while (!done) foundation::RunLoop::main().runUntil([&] { return done.load(); }, 1);
}

// Moves the manual clock on by `seconds` in one step, then lets the network
// thread look at its connections.
void advance(foundation::ManualClock& clock, double seconds) {
    clock.advance(seconds);
    syncNetworkThread();
}

}  // namespace

// A server that stays silent, before the reply or in the middle of its body,
// fails the operation with the time-out once nothing has moved for longer
// than the request's time-out (60 s unless set); the socket is given back.
TEST_F(UrlConnectionTest, ASilentServerTimesTheOperationOut) {
    foundation::ManualClockScope clock;
    server.on("/silent",
              [](const testnet::ServerRequest&) { return std::vector<testnet::Action>{testnet::silence()}; });
    server.on("/halfway", [](const testnet::ServerRequest&) {
        return std::vector<testnet::Action>{testnet::send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nfirst half"),
                                            testnet::silence()};
    });
    struct Case {
        const char* name;
        const char* path;
        std::optional<double> timeout;  // unset: the default
        double quiet;                   // not yet too long
    } cases[] = {{"before the reply", "/silent", 0.5, 0.5},
                 {"in the body", "/halfway", 0.5, 0.5},
                 {"by default", "/silent", std::nullopt, 60}};
    int connections = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UcURLRequest request = requestFor(server.url(c.path));
        if (c.timeout) request.timeoutInterval = *c.timeout;
        auto op = UcHTTPRequestOperation::operationWithRequest(request);
        std::atomic<bool> ended{false};
        op->setCompletionBlock([&] { ended = true; });
        op->start();
        ++connections;
        ASSERT_TRUE(runMainUntil([&] { return server.requestCount() == connections; }));
        if (std::string(c.path) == "/halfway") ASSERT_TRUE(runMainUntil([&] { return op->totalBytesRead() == 10; }));
        advance(*clock, c.quiet);
        EXPECT_FALSE(ended);
        EXPECT_FALSE(op->isFinished());
        advance(*clock, UcURLConnectionOperation::kStatusTimerInterval);
        ASSERT_TRUE(runMainUntil([&] { return ended.load(); }));
        ASSERT_TRUE(op->error());
        EXPECT_EQ(op->error()->domain, kHttpRequestErrorDomain);
        EXPECT_EQ(op->error()->code, kRequestTimedOutErrorType);
        EXPECT_FALSE(op->responseData());
        EXPECT_TRUE(server.waitForFinishedConnections(connections, testsupport::patience(10)));
    }
}

// A time-out of 0 waits as long as the server takes; a load through the
// shared queue times out as the operation does and tells its caller.
TEST_F(UrlConnectionTest, TheLoaderHearsTheTimeOutAndZeroWaitsForever) {
    foundation::ManualClockScope clock;
    server.on("/silent",
              [](const testnet::ServerRequest&) { return std::vector<testnet::Action>{testnet::silence()}; });
    UcURLRequest patient = requestFor(server.url("/silent"));
    patient.timeoutInterval = 0;
    auto op = UcURLConnectionOperation::operationWithRequest(patient);
    op->start();
    ASSERT_TRUE(runMainUntil([&] { return server.requestCount() == 1; }));
    advance(*clock, 3600);
    advance(*clock, UcURLConnectionOperation::kStatusTimerInterval);
    EXPECT_TRUE(op->isExecuting());
    op->cancel();

    UcURLRequest request = requestFor(server.url("/silent"));
    request.timeoutInterval = 2;
    std::atomic<int> calls{0};
    HttpErrorRef error;
    NetworkQueue::loadWithURLRequest(request, [&](const UcURLRequest&, const std::optional<UcHTTPURLResponse>&,
                                                  const std::optional<Bytes>& data, HttpErrorRef e) {
        EXPECT_FALSE(data);
        error = e;
        ++calls;
    });
    ASSERT_TRUE(runMainUntil([&] { return server.requestCount() == 2; }));
    advance(*clock, 2.25);
    ASSERT_TRUE(runMainUntil([&] { return calls == 1; }));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, kRequestTimedOutErrorType);
    EXPECT_EQ(NetworkQueue::operationCount(), 0u);
    EXPECT_TRUE(server.waitForFinishedConnections(2, testsupport::patience(10)));
}

namespace {

using clienttest::digestParams;
using clienttest::md5hex;

// The URL with user information put before its host.
std::string withUser(const std::string& url, const std::string& userInfo) {
    return "http://" + userInfo + "@" + url.substr(std::string("http://").size());
}

}  // namespace

// Without a block, a user name alone in the URL takes that user's credential
// for the protection space from the store, no user name the space's default;
// a Digest challenge is answered with a hash the server checks, and NTLM's
// two rounds go on one connection.
// A time-out longer than any count of milliseconds (infinite, or just huge)
// lets the store take the wait it takes with none; the challenge is
// answered from it all the same.
TEST_F(UrlConnectionTest, AChallengeIsAnsweredFromTheStoreWhateverTheTimeOut) {
    server.on("/basic", [](const testnet::ServerRequest& q) {
        const std::string* a = q.headers.get("Authorization");
        if (a && *a == "Basic dXNlcjpwYXNz")  // user:pass
            return std::vector<testnet::Action>{testnet::send(testnet::response(200, {}, "welcome"))};
        return std::vector<testnet::Action>{
            testnet::send(testnet::response(401, {{"WWW-Authenticate", "Basic realm=\"vault\""}}, "no"))};
    });
    net::ProtectionSpace vault{"127.0.0.1", server.port(), "http", "vault", false, ""};
    ASSERT_FALSE(net::CredentialStorage::shared().setDefaultCredential({"user", "pass"}, vault));
    for (double timeout : {std::numeric_limits<double>::infinity(), 1e300, 1e16}) {
        SCOPED_TRACE(timeout);
        auto request = requestFor(server.url("/basic"));
        request.timeoutInterval = timeout;
        auto op = UcHTTPRequestOperation::operationWithRequest(request);
        Outcome out;
        runHttp(op, out);
        EXPECT_EQ(out.successes, 1);
        EXPECT_EQ(std::string(out.data.begin(), out.data.end()), "welcome");
    }
}

TEST_F(UrlConnectionTest, ChallengesAreAnsweredFromTheStoreInTheSchemeAsked) {
    server.on("/basic", [](const testnet::ServerRequest& q) {
        const std::string* a = q.headers.get("Authorization");
        if (a && *a == "Basic dXNlcjpwYXNz")  // user:pass
            return std::vector<testnet::Action>{testnet::send(testnet::response(200, {}, "welcome"))};
        return std::vector<testnet::Action>{
            testnet::send(testnet::response(401, {{"WWW-Authenticate", "Basic realm=\"vault\""}}, "no"))};
    });
    server.on("/digest", [](const testnet::ServerRequest& q) {
        const std::string* a = q.headers.get("Authorization");
        const std::string challenge = "Digest realm=\"vault\", qop=\"auth\", nonce=\"n0nce\", opaque=\"0paque\"";
        auto refuse = std::vector<testnet::Action>{
            testnet::send(testnet::response(401, {{"WWW-Authenticate", challenge}}, "no"))};
        if (!a || !foundation::startsWith(*a, "Digest ")) return refuse;
        auto p = digestParams(*a);
        // Computed here from the standard's formula, independently of the client.
        std::string ha1 = md5hex("alice:vault:s3cret"), ha2 = md5hex(q.method + ":" + q.target);
        std::string expected = md5hex(ha1 + ":n0nce:" + p["nc"] + ":" + p["cnonce"] + ":auth:" + ha2);
        if (p["username"] != "alice" || p["uri"] != q.target || p["response"] != expected) return refuse;
        return std::vector<testnet::Action>{testnet::send(testnet::response(200, {}, "welcome"))};
    });
    // The first answer's nonce goes stale: the same credential answers the new one.
    server.on("/stale", [](const testnet::ServerRequest& q) {
        const std::string* a = q.headers.get("Authorization");
        auto p = a ? digestParams(*a) : std::map<std::string, std::string>{};
        std::string ha1 = md5hex("alice:vault:s3cret"), ha2 = md5hex(q.method + ":" + q.target);
        bool right = p["username"] == "alice" && p["response"] == md5hex(ha1 + ":" + p["nonce"] + ":" + ha2);
        if (right && p["nonce"] == "fresh")
            return std::vector<testnet::Action>{testnet::send(testnet::response(200, {}, "welcome"))};
        std::string challenge =
            right ? "Digest realm=\"vault\", nonce=\"fresh\", stale=true" : "Digest realm=\"vault\", nonce=\"old\"";
        return std::vector<testnet::Action>{
            testnet::send(testnet::response(401, {{"WWW-Authenticate", challenge}}, "no"))};
    });
    testnet::NtlmGate gate(server, "/ntlm", testnet::NtlmAccount{"alice", "CORP", "s3cret"});

    net::ProtectionSpace vault{"127.0.0.1", server.port(), "http", "vault", false, ""};
    auto& store = net::CredentialStorage::shared();
    ASSERT_FALSE(store.setDefaultCredential({"user", "pass"}, vault));
    ASSERT_FALSE(store.setDefaultCredential({"someone", "nope"}, vault));  // now the default

    struct Case {
        const char* name;
        std::string url;
        bool welcomed;
        int requests;  // the server saw
    } cases[] = {
        {"the URL's user from the store", withUser(server.url("/basic"), "user"), true, 2},
        {"the space's default", server.url("/basic"), false, 2},
        {"a user the store does not know", withUser(server.url("/basic"), "nobody"), false, 1},
        {"Digest", withUser(server.url("/digest?item=1"), "alice:s3cret"), true, 2},
        {"Digest with a nonce gone stale", withUser(server.url("/stale"), "alice:s3cret"), true, 3},
        {"Digest refused", withUser(server.url("/stale"), "alice:wrong"), false, 2},
        {"NTLM", withUser(server.url("/ntlm"), "CORP%5Calice:s3cret"), true, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int before = server.requestCount();
        auto op = UcHTTPRequestOperation::operationWithRequest(requestFor(c.url));
        Outcome out;
        runHttp(op, out);
        EXPECT_EQ(out.successes, c.welcomed ? 1 : 0);
        EXPECT_EQ(std::string(out.data.begin(), out.data.end()), c.welcomed ? "welcome" : "");
        if (!c.welcomed) {
            ASSERT_TRUE(out.error);
            EXPECT_EQ(out.error->code, kUcErrorBadStatusCode);
        }
        EXPECT_EQ(server.requestCount() - before, c.requests);
    }
    // The body of a challenge answered on its own connection is read to its
    // end first, and bounded as any reply body is.
    server.on("/endless", [](const testnet::ServerRequest&) {
        return std::vector<testnet::Action>{
            testnet::send("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: NTLM\r\nTransfer-Encoding: chunked\r\n\r\n"),
            testnet::sendForever("3e8\r\n" + std::string(1000, 'x') + "\r\n")};  // chunks of 1000 bytes
    });
    auto endless = UcHTTPRequestOperation::operationWithRequest(
        requestFor(withUser(server.url("/endless"), "CORP%5Calice:s3cret")));
    endless->setMaxResponseBodySize(100000);
    Outcome cut;
    runHttp(endless, cut);
    ASSERT_EQ(cut.failures, 1);
    EXPECT_EQ(cut.error->code, kResponseTooLargeErrorType);

    auto seen = gate.seen();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].messageType, 1);
    EXPECT_EQ(seen[2].messageType, 3);
    EXPECT_EQ(seen[1].connection, seen[2].connection);
    EXPECT_EQ(seen[2].user, "alice");
    EXPECT_EQ(seen[2].domain, "CORP");
    EXPECT_TRUE(seen[2].accepted);
}

// The body's progress is told while it goes out, before any reply.
TEST_F(UrlConnectionTest, UploadProgressIsToldBeforeTheReply) {
    foundation::ManualClockScope clock;
    std::atomic<bool> replied{false};
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    server.on("/upload", [&](const testnet::ServerRequest& q) {
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [&] { return release; });
        return std::vector<testnet::Action>{testnet::send(testnet::response(200, {}, std::to_string(q.body.size())))};
    });
    UcURLRequest request = requestFor(server.url("/upload"));
    request.HTTPMethod = "POST";
    request.HTTPBody = Bytes(300000, 'u');
    auto op = UcURLConnectionOperation::operationWithRequest(request);
    std::mutex progressMutex;
    int64_t sent = 0, expected = 0;
    uint64_t summed = 0;
    op->setUploadProgressBlock([&](uint64_t bytes, int64_t total, int64_t totalExpected) {
        std::lock_guard<std::mutex> l(progressMutex);
        summed += bytes;
        sent = total;
        expected = totalExpected;
    });
    op->setCompletionBlock([&] { replied = true; });
    op->start();
    ASSERT_TRUE(runMainUntil([&] { return server.requestCount() == 1; }));  // the whole body is there
    advance(*clock, UcURLConnectionOperation::kStatusTimerInterval);
    {
        std::lock_guard<std::mutex> l(progressMutex);
        EXPECT_EQ(sent, 300000);
        EXPECT_EQ(summed, 300000u);
        EXPECT_EQ(expected, 300000);
    }
    EXPECT_FALSE(replied);
    {
        std::lock_guard<std::mutex> l(m);
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(runMainUntil([&] { return replied.load(); }));
    EXPECT_EQ(op->responseString(), "300000");
    std::lock_guard<std::mutex> l(progressMutex);
    EXPECT_EQ(summed, 300000u);  // told once for each byte
}

// Cancelled from its own progress block, an operation reads and tells
// nothing more, finishes, and drops its connection.
TEST_F(UrlConnectionTest, CancelledFromItsProgressBlockItHearsNoMore) {
    serve("/big", 200, {}, std::string(4 << 20, 'b'));
    auto op = UcHTTPRequestOperation::operationWithRequest(requestFor(server.url("/big")));
    std::atomic<int> told{0}, answered{0};
    op->setDownloadProgressBlock([&](uint64_t, int64_t, int64_t) {
        ++told;
        op->cancel();
    });
    op->setCompletionBlockWithSuccess([&](UcHTTPRequestOperation&, const Bytes&) { ++answered; },
                                      [&](UcHTTPRequestOperation&, HttpErrorRef) { ++answered; });
    op->start();
    ASSERT_TRUE(runMainUntil([&] { return op->isFinished(); }));
    foundation::RunLoop::main().drain();
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(op->isCancelled());
    EXPECT_EQ(answered, 0);  // a cancelled operation answers nobody
    EXPECT_FALSE(op->responseData());
    EXPECT_TRUE(server.waitForFinishedConnections(1, testsupport::patience(10)));
}

// The completion runs with nothing of the operation held: it may wait for
// another thread that reads the operation meanwhile.
TEST_F(UrlConnectionTest, ACompletionMayWaitForAThreadThatReadsTheOperation) {
    serve("/data", 200, {}, "hello");
    auto op = UcURLConnectionOperation::operationWithRequest(requestFor(server.url("/data")));
    struct Seen {
        std::atomic<bool> read{false}, completed{false};
        std::optional<Bytes> data;
    };
    auto seen = std::make_shared<Seen>();
    std::weak_ptr<UcURLConnectionOperation> weak = op;
    op->setCompletionBlock([seen, weak] {
        auto self = weak.lock();
        std::thread([seen, self] {
            seen->data = self->responseData();
            seen->read = true;
        }).detach();
        EXPECT_TRUE(testsupport::waitFor([&] { return seen->read.load(); })) << "the reader waits for the operation";
        seen->completed = true;
    });
    op->start();
    ASSERT_TRUE(testsupport::waitFor([&] { return seen->completed && seen->read; }));
    EXPECT_EQ(seen->data, Bytes({'h', 'e', 'l', 'l', 'o'}));
}

// The progress and challenge blocks run with nothing of the operation held:
// each may wait for another thread that reads the operation meanwhile. A
// block that cannot get its answer in time fails the case instead of hanging.
TEST_F(UrlConnectionTest, ItsBlocksMayWaitForAThreadThatReadsTheOperation) {
    server.on("/auth", [](const testnet::ServerRequest& q) {
        if (q.headers.get("Authorization"))
            return std::vector<testnet::Action>{testnet::send(testnet::response(200, {}, std::string(5000, 'd')))};
        return std::vector<testnet::Action>{
            testnet::send(testnet::response(401, {{"WWW-Authenticate", "Basic realm=\"vault\""}}, "no"))};
    });
    UcURLRequest request = requestFor(server.url("/auth"));
    request.HTTPMethod = "POST";
    request.HTTPBody = Bytes(300000, 'u');
    auto op = UcURLConnectionOperation::operationWithRequest(request);
    struct Seen {
        std::atomic<int> uploads{0}, downloads{0}, challenges{0}, stuck{0};
    };
    auto seen = std::make_shared<Seen>();
    std::weak_ptr<UcURLConnectionOperation> weak = op;
    // Reads the operation on another thread and waits for that read; after
    // one such wait failed, the blocks no longer wait.
    auto readElsewhere = [weak, seen](std::atomic<int>& count) {
        if (seen->stuck > 0) return;
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::thread([weak, done] {
            if (auto self = weak.lock()) self->totalBytesRead();
            *done = true;
        }).detach();
        ++(testsupport::waitFor([done] { return done->load(); }, 2) ? count : seen->stuck);
    };
    op->setUploadProgressBlock([=](uint64_t, int64_t, int64_t) { readElsewhere(seen->uploads); });
    op->setDownloadProgressBlock([=](uint64_t, int64_t, int64_t) { readElsewhere(seen->downloads); });
    op->setAuthenticationChallengeBlock([=](const UcAuthenticationChallenge&) -> std::optional<UcCredential> {
        readElsewhere(seen->challenges);
        return UcCredential{"user", "pass"};
    });
    op->start();
    ASSERT_TRUE(testsupport::waitFor([&] { return op->isFinished(); }));
    EXPECT_EQ(seen->stuck, 0) << "a block waited for a thread that needed the operation's lock";
    EXPECT_EQ(seen->challenges, 1);
    EXPECT_GT(seen->uploads, 0);
    EXPECT_GT(seen->downloads, 0);
    EXPECT_EQ(op->totalBytesRead(), 5000);
}

// The state observer, too, may wait for a thread that reads the operation,
// when it finishes on the network thread and when it is cancelled.
TEST_F(UrlConnectionTest, ItsStateObserverMayWaitForAThreadThatReadsTheOperation) {
    serve("/data", 200, {}, "hello");
    server.on("/stall", [](const testnet::ServerRequest&) { return std::vector<testnet::Action>{testnet::silence()}; });
    for (const char* path : {"/data", "/stall"}) {
        SCOPED_TRACE(path);
        auto op = UcURLConnectionOperation::operationWithRequest(requestFor(server.url(path)));
        auto stuck = std::make_shared<std::atomic<int>>(0);
        auto heard = std::make_shared<std::atomic<int>>(0);
        std::weak_ptr<UcURLConnectionOperation> weak = op;
        op->setStateObserver([weak, stuck, heard](const std::string& keyPath, bool willChange) {
            if (willChange || (keyPath != "isFinished" && keyPath != "isCancelled") || *stuck > 0) return;
            auto done = std::make_shared<std::atomic<bool>>(false);
            std::thread([weak, done] {
                if (auto self = weak.lock()) self->response();
                *done = true;
            }).detach();
            ++(testsupport::waitFor([done] { return done->load(); }, 2) ? *heard : *stuck);
        });
        op->start();
        if (std::string(path) == "/stall") {
            ASSERT_TRUE(testsupport::waitFor([&] { return server.requestCount() > 0; }));
            op->cancel();
        }
        ASSERT_TRUE(testsupport::waitFor([&] { return *heard + *stuck > 0; }));
        EXPECT_EQ(*stuck, 0) << "the observer waited for a thread that needed the operation's lock";
        ASSERT_TRUE(testsupport::waitFor([&] { return op->isFinished(); }));
    }
}

// A state observer that throws once, at each call of each step (start,
// cancel, the finish on the network thread): the step is made whole (the
// state changed, the notifications posted), the operation still runs to its
// end and tells its completion once, and the exception goes on to the caller
// of start() or cancel() (a finish has no caller to hear of it: logged).
TEST_F(UrlConnectionTest, AStateObserverThatThrowsLeavesTheOperationWhole) {
    serve("/data", 200, {}, "hello");
    server.on("/stall", [](const testnet::ServerRequest&) { return std::vector<testnet::Action>{testnet::silence()}; });
    struct Case {
        const char* keyPath;
        bool willChange;
        const char* path;
        bool thrownToStart, thrownToCancel;
    };
    const Case cases[] = {
        {"isExecuting", true, "/data", true, false},  {"isReady", true, "/data", true, false},
        {"isReady", false, "/data", true, false},     {"isExecuting", false, "/data", true, false},
        {"isFinished", true, "/data", false, false},  {"isFinished", false, "/data", false, false},
        {"isCancelled", true, "/stall", false, true}, {"isCancelled", false, "/stall", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keyPath) + (c.willChange ? " will" : " did"));
        auto op = UcURLConnectionOperation::operationWithRequest(requestFor(server.url(c.path)));
        auto thrown = std::make_shared<std::atomic<bool>>(false);
        auto completions = std::make_shared<std::atomic<int>>(0);
        op->setStateObserver([c, thrown](const std::string& keyPath, bool willChange) {
            if (keyPath != c.keyPath || willChange != c.willChange || thrown->exchange(true)) return;
            throw std::runtime_error("observer");
        });
        op->setCompletionBlock([completions] { ++*completions; });
        if (c.thrownToStart)
            EXPECT_THROW(op->start(), std::runtime_error);
        else
            EXPECT_NO_THROW(op->start());
        if (std::string(c.path) == "/stall") {
            ASSERT_TRUE(testsupport::waitFor([&] { return server.requestCount() > 0; }));
            if (c.thrownToCancel)
                EXPECT_THROW(op->cancel(), std::runtime_error);
            else
                EXPECT_NO_THROW(op->cancel());
            EXPECT_TRUE(op->isCancelled());
        }
        ASSERT_TRUE(testsupport::waitFor([&] { return op->isFinished() && *completions > 0; }));
        EXPECT_TRUE(thrown->load());
        EXPECT_EQ(*completions, 1);
    }
}

// The indicator's handler runs with nothing of the manager held: it may wait
// for a thread that reads the manager.
TEST(ActivityIndicator, ItsHandlerMayWaitForAThreadThatReadsTheManager) {
    UcNetworkActivityIndicatorManager manager;
    manager.setEnabled(true);
    std::vector<int> countsSeen;
    int stuck = 0;
    std::atomic<int> seen{-1};
    std::thread reader;
    manager.setIndicatorHandler([&](bool) {
        reader = std::thread([&] { seen = manager.activityCount(); });
        if (testsupport::waitFor([&] { return seen.load() >= 0; }, 2))
            countsSeen.push_back(seen);
        else
            ++stuck;
    });
    manager.incrementActivityCount();
    if (reader.joinable()) reader.join();  // it gets the lock once the call returned
    EXPECT_EQ(stuck, 0) << "the handler waited for a thread that needed the manager's lock";
    EXPECT_EQ(countsSeen, std::vector<int>{1});
}
