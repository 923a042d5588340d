// The bound on a reply body: a compressed bomb and a body that never ends
// fail the request at the limit, however the body is kept; a head past its
// bound fails with the bound named; a reply framed both by length and by
// chunks is read as chunked and its connection closed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "lib/http/HttpRequest.h"
#include "platform/net/HttpResponseParser.h"
#include "tests/support/TestSupport.h"
#include "tests/support/http/ClientTestSupport.h"
#include "tests/support/net/LoopbackHttpServer.h"

using namespace http;
using testnet::LoopbackHttpServer;

namespace {

constexpr uint64_t kLimit = 1 << 20;

using clienttest::readFile;

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// How the body is taken: kept in memory or written to a file, inflated at
// the end or as it comes, or handed to a data block.
struct Mode {
    const char* name;
    bool toFile;
    bool waitToInflate;
    bool dataBlock;
};
const Mode kModes[] = {
    {"in memory, inflated at the end", false, true, false}, {"in memory, inflated as it comes", false, false, false},
    {"to a file, inflated at the end", true, true, false},  {"to a file, inflated as it comes", true, false, false},
    {"handed to a data block", false, false, true},
};

struct Outcome {
    HttpErrorRef error;
    uint64_t handedOver = 0;  // bytes the data block received
    HttpRequestRef request;
};

Outcome fetch(const LoopbackHttpServer& server, const std::string& path, const Mode& mode,
              const std::string& destination) {
    Outcome out;
    auto r = HttpRequest::requestWithURL(server.url(path));
    r->setMaxResponseBodySize(kLimit);
    r->setShouldWaitToInflateCompressedResponses(mode.waitToInflate);
    if (mode.toFile) r->setDownloadDestinationPath(destination);
    if (mode.dataBlock) r->setDataReceivedBlock([&out](const Bytes& data) { out.handedOver += data.size(); });
    r->startSynchronous();
    foundation::RunLoop::main().drain();  // the data block runs on the main thread
    out.error = r->error();
    out.request = r;
    return out;
}

}  // namespace

// 16 KB of gzip that inflates to 16 MiB: refused at the limit in every mode,
// and nothing of it is kept; a body under the limit still goes through.
TEST(HttpReplyLimits, ACompressedBombFailsAtTheLimitHoweverTheBodyIsKept) {
    LoopbackHttpServer server;
    const std::string bomb = testnet::gzip(std::string(16 << 20, '0'));
    const std::string fine(kLimit - 100, 'f');
    server.on("/bomb", [&](auto&) {
        return std::vector<testnet::Action>{
            testnet::send(testnet::response(200, {{"Content-Encoding", "gzip"}}, bomb))};
    });
    server.on("/fine", [&](auto&) {
        return std::vector<testnet::Action>{
            testnet::send(testnet::response(200, {{"Content-Encoding", "gzip"}}, testnet::gzip(fine)))};
    });
    const std::string dir = testsupport::tempDir("limits");
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        const std::string destination = dir + "/body";
        Outcome bombed = fetch(server, "/bomb", mode, destination);
        ASSERT_NE(bombed.error, nullptr);
        EXPECT_EQ(bombed.error->domain, kHttpRequestErrorDomain);
        EXPECT_EQ(bombed.error->code, kResponseTooLargeErrorType);
        EXPECT_EQ(bombed.error->message, "The response body is larger than the limit of 1048576 bytes");
        EXPECT_FALSE(bombed.request->responseData() && !bombed.request->responseData()->empty());
        EXPECT_LE(bombed.handedOver, kLimit);
        EXPECT_FALSE(fileExists(destination));
        EXPECT_FALSE(bombed.request->temporaryFileDownloadPath());
        EXPECT_FALSE(bombed.request->temporaryUncompressedDataDownloadPath());

        Outcome passed = fetch(server, "/fine", mode, destination);
        ASSERT_EQ(passed.error, nullptr) << passed.error->message;
        if (mode.toFile)
            EXPECT_EQ(readFile(destination), fine);
        else if (mode.dataBlock)
            EXPECT_EQ(passed.handedOver, fine.size());
        else {
            // The first read takes the inflated body; a later one gets it again.
            EXPECT_EQ(passed.request->responseString(), fine);
            EXPECT_EQ(passed.request->responseData(), Bytes(fine.begin(), fine.end()));
        }
        std::remove(destination.c_str());
    }
}

// A body that goes on and on (4 MiB, then the server says nothing more and
// keeps the connection): the request fails as soon as the limit is passed,
// not at a time-out, and keeps nothing.
TEST(HttpReplyLimits, ABodyThatNeverEndsFailsAtTheLimit) {
    LoopbackHttpServer server;
    const std::string piece(64 << 10, 'e');
    std::string chunk = testnet::chunked(piece, piece.size());
    chunk.resize(chunk.size() - 5);  // without the last chunk "0\r\n\r\n"
    auto endless = [&](const std::string& head, bool chunkedBody) {
        std::vector<testnet::Action> actions{testnet::send(head)};
        for (int i = 0; i < 64; ++i) actions.push_back(testnet::send(chunkedBody ? chunk : piece));
        actions.push_back(testnet::silence());
        return actions;
    };
    server.on("/chunked",
              [&](auto&) { return endless("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", true); });
    server.on("/until-close", [&](auto&) { return endless("HTTP/1.1 200 OK\r\n\r\n", false); });
    for (const char* path : {"/chunked", "/until-close"}) {
        SCOPED_TRACE(path);
        auto r = HttpRequest::requestWithURL(server.url(path));
        r->setMaxResponseBodySize(kLimit);
        r->setTimeOutSeconds(0);  // no time-out: only the limit can end it
        r->startSynchronous();
        ASSERT_NE(r->error(), nullptr);
        EXPECT_EQ(r->error()->code, kResponseTooLargeErrorType);
        EXPECT_FALSE(r->responseData() && !r->responseData()->empty());
        EXPECT_LE(r->totalBytesRead(), kLimit);
    }
}

// A head past its bound, an authentication challenge among its fields or
// not: the error names the bound, as a body's does.
TEST(HttpReplyLimits, AHeadPastItsBoundFailsWithTheBoundNamed) {
    LoopbackHttpServer server;
    const std::string filler(net::kMaxResponseHeadBytes, 'c');
    server.on("/challenge", [&](auto&) {
        return std::vector<testnet::Action>{
            testnet::send("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"" + filler +
                          "\"\r\nContent-Length: 0\r\n\r\n")};
    });
    server.on("/fields", [&](auto&) {
        std::string head = "HTTP/1.1 200 OK\r\n";
        while (head.size() <= net::kMaxResponseHeadBytes) head += "X-Filler: " + std::string(1000, 'f') + "\r\n";
        return std::vector<testnet::Action>{testnet::send(head + "Content-Length: 0\r\n\r\n")};
    });
    for (const char* path : {"/challenge", "/fields"}) {
        SCOPED_TRACE(path);
        auto r = HttpRequest::requestWithURL(server.url(path));
        r->setUsername("user");
        r->setPassword("secret");
        r->startSynchronous();
        ASSERT_NE(r->error(), nullptr);
        EXPECT_EQ(r->error()->code, kConnectionFailureErrorType);
        EXPECT_EQ(r->error()->message, "A connection failure occurred: the response head is larger than the limit of " +
                                           std::to_string(net::kMaxResponseHeadBytes) + " bytes");
    }
}

// The head's other bound, its number of fields, is named the same way, and a
// NUL byte in the head has a reason of its own; other faults of a head stay
// a bare connection failure.
TEST(HttpReplyLimits, TooManyFieldsAndANulByteInAHeadAreNamed) {
    using namespace std::string_literals;
    const std::string prefix = "A connection failure occurred";
    auto fields = [](size_t n) {
        std::string head = "HTTP/1.1 200 OK\r\n";
        for (size_t i = 1; i < n; ++i) head += "X-Field-" + std::to_string(i) + ": v\r\n";
        return head + "Content-Length: 2\r\n\r\nok";
    };
    struct Case {
        const char* name;
        std::string reply;
        std::optional<std::string> message;  // nullopt: the reply is taken
    };
    const Case cases[] = {
        {"as many fields as the bound", fields(net::kMaxResponseHeaderFields), std::nullopt},
        {"one field past the bound", fields(net::kMaxResponseHeaderFields + 1),
         prefix + ": the response head has more than the limit of " + std::to_string(net::kMaxResponseHeaderFields) +
             " header fields"},
        {"a NUL in a field's value", "HTTP/1.1 200 OK\r\nX-Name: a\0b\r\nContent-Length: 0\r\n\r\n"s,
         prefix + ": the response head contains a NUL byte"},
        {"a NUL in the status line", "HTTP/1.1 200 O\0K\r\nContent-Length: 0\r\n\r\n"s,
         prefix + ": the response head contains a NUL byte"},
        {"a bare CR in a field", "HTTP/1.1 200 OK\r\nX-Name: a\rb\r\nContent-Length: 0\r\n\r\n", prefix},
    };
    LoopbackHttpServer server;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string reply = cases[i].reply;
        server.on("/case" + std::to_string(i),
                  [reply](auto&) { return std::vector<testnet::Action>{testnet::send(reply)}; });
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        auto r = HttpRequest::requestWithURL(server.url("/case" + std::to_string(i)));
        r->startSynchronous();
        if (!cases[i].message) {
            ASSERT_EQ(r->error(), nullptr) << r->error()->message;
            EXPECT_EQ(r->responseString(), "ok");
            continue;
        }
        ASSERT_NE(r->error(), nullptr);
        EXPECT_EQ(r->error()->code, kConnectionFailureErrorType);
        EXPECT_EQ(r->error()->message, *cases[i].message);
    }
}

// Both framings: the chunks are the body (not the three bytes the length
// claims), and the connection is not used again.
TEST(HttpReplyLimits, AReplyFramedTwiceIsReadAsChunkedAndItsConnectionClosed) {
    LoopbackHttpServer server;
    server.on("/twice", [](auto&) {
        return std::vector<testnet::Action>{testnet::send(
            "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n")};
    });
    server.on("/next",
              [](auto&) { return std::vector<testnet::Action>{testnet::send(testnet::response(200, {}, "next"))}; });
    auto first = HttpRequest::requestWithURL(server.url("/twice"));
    first->startSynchronous();
    ASSERT_EQ(first->error(), nullptr) << first->error()->message;
    EXPECT_EQ(first->responseString(), "hello");
    EXPECT_FALSE(first->connectionCanBeReused());
    auto second = HttpRequest::requestWithURL(server.url("/next"));
    second->startSynchronous();
    ASSERT_EQ(second->error(), nullptr) << second->error()->message;
    EXPECT_EQ(second->responseString(), "next");
    EXPECT_EQ(server.connectionCount(), 2);
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[1].connection, 2);
}

// Interim (1xx) heads before the final one: as many as the bound are
// skipped, one more fails the request with the bound named; a server that
// sends them without end fails at the bound too, and a request to another
// server on the same thread finishes meanwhile.
TEST(HttpReplyLimits, InterimHeadsAreBoundedAndAFloodOfThemHoldsNoOtherRequest) {
    const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
    const std::string bound = "A connection failure occurred: the response has more than the limit of " +
                              std::to_string(net::kMaxInterimResponseHeads) + " interim (1xx) heads";
    auto heads = [&](size_t n) {
        std::string out;
        for (size_t i = 0; i < n; ++i) out += i % 2 ? interim : "HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n";
        return out + testnet::response(200, {}, "ok");
    };
    LoopbackHttpServer server;
    server.on("/at-bound",
              [&](auto&) { return std::vector<testnet::Action>{testnet::send(heads(net::kMaxInterimResponseHeads))}; });
    server.on("/past-bound", [&](auto&) {
        return std::vector<testnet::Action>{testnet::send(heads(net::kMaxInterimResponseHeads + 1))};
    });
    std::string burst;
    while (burst.size() < (256 << 10)) burst += interim;
    server.on("/flood", [&](auto&) { return std::vector<testnet::Action>{testnet::sendForever(burst)}; });
    LoopbackHttpServer other;
    other.on("/fine",
             [](auto&) { return std::vector<testnet::Action>{testnet::send(testnet::response(200, {}, "fine"))}; });

    auto atBound = HttpRequest::requestWithURL(server.url("/at-bound"));
    atBound->startSynchronous();
    ASSERT_EQ(atBound->error(), nullptr) << atBound->error()->message;
    EXPECT_EQ(atBound->responseString(), "ok");
    auto pastBound = HttpRequest::requestWithURL(server.url("/past-bound"));
    pastBound->startSynchronous();
    auto failure = [](const HttpRequestRef& r) { return r->error() ? r->error()->message : "(none)"; };
    EXPECT_EQ(failure(pastBound), bound);
    if (pastBound->error()) EXPECT_EQ(pastBound->error()->code, kConnectionFailureErrorType);

    // Both on the shared request thread; the second starts once the flood runs.
    auto flooded = HttpRequest::requestWithURL(server.url("/flood"));
    auto beside = HttpRequest::requestWithURL(other.url("/fine"));
    for (const auto& r : {flooded, beside}) r->setTimeOutSeconds(30);
    flooded->startAsynchronous();
    ASSERT_TRUE(clienttest::runMainUntil([&] { return server.requestCount() == 3; }, testsupport::patience(30)));
    beside->startAsynchronous();
    EXPECT_TRUE(clienttest::runMainUntil([&] { return beside->isFinished(); }, testsupport::patience(60)))
        << "the request beside the flood did not finish within its time-out";
    EXPECT_EQ(beside->error(), nullptr);
    EXPECT_EQ(beside->responseString(), "fine");
    EXPECT_TRUE(clienttest::runMainUntil([&] { return flooded->isFinished(); }, testsupport::patience(60)));
    EXPECT_EQ(failure(flooded), bound);
}
