// The HTTP request's delegate and blocks driven by the input, against a
// server of this program's own on 127.0.0.1 (also every request's proxy, so
// nothing goes elsewhere): each listener the request tells (started,
// headers, data, redirected, finished, failed; the delegate's calls and the
// blocks) throws, lets go of the last reference to the request, cancels it,
// starts it again, clears its listeners, or sets a listener to none, as the
// input says; requests are started on the request thread or in line, with
// none and empty listeners, and the proxy settings source throws while some
// are built.
//
// Checked: every request ends (finished) within its time limit, however its
// listeners behaved; a start of an ended request ends at once; the only
// exception that leaves a call is the one a listener threw; a failure that
// came from the proxy settings source has code 10.
//
// Encoding: the input is read byte by byte; each request takes a byte for
// how it starts, a byte for its path and one byte per listener for what that
// listener does. At most kMaxRequests requests run per input.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "fuzz/support/ByteReader.h"
#include "fuzz/support/Loopback.h"
#include "lib/http/HttpRequest.h"
#include "lib/http/ProxySettings.h"
#include "platform/foundation/RunLoop.h"

namespace {

constexpr int kMaxRequests = 4;
constexpr double kPatience = 20;  // seconds a request may take to end

using fuzzsupport::ByteReader;

struct ListenerThrew {};

int gPort = 0;

// The reply to a request line's path.
std::string replyFor(const std::string& head) {
    auto has = [&](const char* path) { return head.find(path) != std::string::npos; };
    if (has("/redirect")) return "HTTP/1.1 302 Found\r\nLocation: http://fuzz.invalid/ok\r\nContent-Length: 0\r\n\r\n";
    if (has("/denied")) return "HTTP/1.1 401 No\r\nWWW-Authenticate: Basic realm=\"r\"\r\nContent-Length: 0\r\n\r\n";
    if (has("/big")) return "HTTP/1.1 200 OK\r\nContent-Length: 65536\r\n\r\n" + std::string(65536, 'b');
    if (has("/cut")) return "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nonly this";
    return "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
}

bool startServer() { return fuzzsupport::startLoopbackServer(gPort, replyFor); }

// One request of the input: the request (until a listener lets it go), a
// handle to see it end by, and what each listener does.
struct Run {
    http::HttpRequestRef request;
    std::weak_ptr<http::HttpRequest> watch;
    uint8_t acts[7] = {};  // started, headers, data, redirected, finished, failed, delegate
    int restarts = 0;
};

// What a listener does when told, by its act byte.
void listen(Run& run, uint8_t act) {
    http::HttpRequestRef r = run.watch.lock();
    if (!r) return;
    switch (act % 9) {
        case 0:
        case 1:
            return;
        case 2:
            throw ListenerThrew();
        case 3:
            run.request.reset();  // the last reference but this call's
            return;
        case 4:
            r->cancel();
            return;
        case 5:
            if (run.restarts++ < 2) r->startAsynchronous();  // ended or running: no second run
            return;
        case 6:
            r->clearDelegatesAndCancel();
            return;
        case 7:
            r->setCompletionBlock(nullptr);
            r->setFailedBlock(http::HttpRequest::Block());
            r->setDataReceivedBlock(nullptr);
            return;
        default:
            r->setDelegate(nullptr);
            return;
    }
}

struct Delegate : http::HttpRequestDelegate {
    Run* run = nullptr;
    void tell(int which) {
        if (run) listen(*run, run->acts[6] >> (which % 4));
    }
    void requestStarted(http::HttpRequest&) override { tell(0); }
    void request(http::HttpRequest&, const http::ResponseHeaders&) override { tell(1); }
    void requestFinished(http::HttpRequest&) override { tell(2); }
    void requestFailed(http::HttpRequest&) override { tell(3); }
    void requestRedirected(http::HttpRequest&) override { tell(0); }
};

// Runs the main loop (where listeners are told) until the request ended;
// an exception a listener threw is caught here and the waiting goes on.
bool waitForEnd(const std::weak_ptr<http::HttpRequest>& watch) {
    for (;;) {
        try {
            return foundation::RunLoop::main().runUntil(
                [&] {
                    auto r = watch.lock();
                    return !r || r->isFinished();
                },
                kPatience);
        } catch (const ListenerThrew&) {}
    }
}

const char* pathFor(uint8_t which) {
    static const char* kPaths[] = {"/ok", "/redirect", "/denied", "/big", "/cut"};
    return kPaths[which % 5];
}

void oneRequest(ByteReader& in) {
    const uint8_t how = in.byte();
    const uint8_t where = in.byte();
    auto run = std::make_shared<Run>();
    for (auto& a : run->acts) a = in.byte();
    Delegate delegate;
    delegate.run = run.get();

    const bool throwingSource = how % 7 == 6;
    if (throwingSource)
        http::setSystemProxySettingsProvider(
            []() -> std::optional<http::SystemProxySettings> { throw ListenerThrew(); });
    auto r = http::HttpRequest::requestWithURL("http://fuzz.invalid" + std::string(pathFor(where)));
    if (!throwingSource) {
        r->setProxyHost(std::string("127.0.0.1"));
        r->setProxyPort(gPort);
    }
    r->setShouldAttemptPersistentConnection(false);
    r->setUseKeychainPersistence(false);
    r->setTimeOutSeconds(5);
    run->request = r;
    run->watch = r;
    Run* raw = run.get();
    auto block = [raw](int which) -> http::HttpRequest::Block {
        return [raw, which] { listen(*raw, raw->acts[which]); };
    };
    // A listener of each kind, none, or an empty one.
    if (how & 8) r->setDelegate(how & 16 ? &delegate : nullptr);
    if (how & 32) r->setStartedBlock(block(0));
    if (how & 64) r->setHeadersReceivedBlock([raw](const http::ResponseHeaders&) { listen(*raw, raw->acts[1]); });
    if (how & 128) r->setDataReceivedBlock([raw](const http::Bytes&) { listen(*raw, raw->acts[2]); });
    r->setRequestRedirectedBlock(where & 8 ? block(3) : nullptr);
    r->setCompletionBlock(where & 16 ? block(4) : http::HttpRequest::Block());
    r->setFailedBlock(where & 32 ? block(5) : nullptr);

    const std::weak_ptr<http::HttpRequest> watch = r;
    r.reset();
    try {
        if (how & 1)
            run->request->startAsynchronous();
        else
            run->request->startSynchronous();
    } catch (const ListenerThrew&) {}
    if (!waitForEnd(watch)) abort();  // a request that never ends
    http::setSystemProxySettingsProvider(nullptr);
    if (auto ended = watch.lock()) {
        if (throwingSource && (!ended->error() || ended->error()->code != http::kUnhandledExceptionError)) abort();
        // A start of an ended request ends at once.
        try {
            ended->startSynchronous();
        } catch (const ListenerThrew&) {}
        if (!ended->isFinished()) abort();
        ended->clearDelegatesAndCancel();
    }
    // What is still on its way to the main thread is told (or dropped) now,
    // while the delegate lives.
    for (;;) {
        try {
            foundation::RunLoop::main().drain();
            break;
        } catch (const ListenerThrew&) {}
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!startServer()) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteReader in(data, size);
    for (int n = 0; n < kMaxRequests && in.more(); ++n) oneRequest(in);
    http::HttpRequest::clearSession();
    return 0;
}
