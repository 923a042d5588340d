// Proxies: system settings, the list for a URL, requests through an HTTP
// proxy (absolute form, CONNECT) and SOCKS5, and PAC scripts fetched over
// HTTP or read from a file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "lib/http/HttpRequest.h"
#include "lib/http/PacScript.h"
#include "lib/http/ProxySettings.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpCookie.h"
#include "platform/net/HttpResponseParser.h"
#include "platform/net/Socket.h"
#include "platform/net/TlsSession.h"
#include "tests/support/TestSupport.h"
#include "tests/support/net/LoopbackHttpServer.h"
#include "tests/support/net/ProxyTlsFixtures.h"

using namespace http;

namespace {

struct ProxyRecorder : HttpRequestDelegate {
    int finished = 0, failed = 0;
    void requestFinished(HttpRequest&) override { ++finished; }
    void requestFailed(HttpRequest&) override { ++failed; }
};

// Each test states the system settings it runs with.
class ProxyTest : public ::testing::Test {
protected:
    void TearDown() override {
        setSystemProxySettingsProvider(nullptr);
        setProxyLister(nullptr);
    }
    void useSettings(SystemProxySettings s) {
        setSystemProxySettingsProvider([s, this]() -> std::optional<SystemProxySettings> {
            ++settingsAsked;
            return s;
        });
    }
    std::atomic<int> settingsAsked{0};
};

ProxyEntry entry(std::string type, std::string host, int port) {
    ProxyEntry e;
    e.type = std::move(type);
    e.host = std::move(host);
    e.port = port;
    return e;
}

}  // namespace

TEST_F(ProxyTest, ListForAUrlFollowsTheSettings) {
    SystemProxySettings s;
    s.httpProxy = "http://user:pw@proxy.example:3128/";
    s.httpsProxy = "secure.example";
    s.allProxy = "socks5://socks.example:1081";
    s.noProxy = "internal.example, .corp.example,10.1.2.3";
    struct Case {
        const char* url;
        ProxyEntry expected;
    } cases[] = {
        {"http://www.example.com/", entry(kProxyTypeHTTP, "proxy.example", 3128)},
        {"https://www.example.com/", entry(kProxyTypeHTTPS, "secure.example", 80)},
        {"http://internal.example/", ProxyEntry{}},
        {"http://a.b.corp.example/", ProxyEntry{}},
        {"http://xcorp.example/", entry(kProxyTypeHTTP, "proxy.example", 3128)},
        {"http://10.1.2.3/", ProxyEntry{}},
        {"http://localhost:8080/", ProxyEntry{}},
        {"http://127.4.5.6/", ProxyEntry{}},
        {"http://[::1]:81/", ProxyEntry{}},
    };
    for (const auto& c : cases) {
        auto list = copyProxiesForURL(*net::Url::parse(c.url), s);
        ASSERT_TRUE(list) << c.url;
        ASSERT_EQ(list->size(), 1u) << c.url;
        EXPECT_EQ(list->front(), c.expected) << c.url;
    }
    SystemProxySettings socksOnly;
    socksOnly.allProxy = "socks5://socks.example:1081";
    EXPECT_EQ(copyProxiesForURL(*net::Url::parse("https://x.example/"), socksOnly)->front(),
              entry(kProxyTypeSOCKS, "socks.example", 1081));
    SystemProxySettings everything;
    everything.httpProxy = "proxy.example:1";
    everything.noProxy = "*";
    EXPECT_EQ(copyProxiesForURL(*net::Url::parse("http://x.example/"), everything)->front(), ProxyEntry{});
    SystemProxySettings pac;
    pac.pacURL = "http://config.example/proxy.pac";
    auto pacList = copyProxiesForURL(*net::Url::parse("http://x.example/"), pac);
    EXPECT_EQ(pacList->front().type, kProxyTypeAutoConfigurationURL);
    EXPECT_EQ(pacList->front().autoConfigurationURL->absoluteString(), "http://config.example/proxy.pac");
}

TEST_F(ProxyTest, SettingsComeFromTheEnvironmentInEitherCase) {
    ::setenv("http_proxy", "lower.example:1", 1);
    ::setenv("HTTPS_PROXY", "upper.example:2", 1);
    ::setenv("no_proxy", "skip.example", 1);
    SystemProxySettings s = SystemProxySettings::fromEnvironment();
    ::unsetenv("http_proxy");
    ::unsetenv("HTTPS_PROXY");
    ::unsetenv("no_proxy");
    EXPECT_EQ(s.httpProxy, "lower.example:1");
    EXPECT_EQ(s.httpsProxy, "upper.example:2");
    EXPECT_EQ(s.noProxy, "skip.example");
}

TEST(PacAnswer, EntriesOfAnAnswer) {
    auto list = proxiesFromPACAnswer(
        "PROXY a.example:8080; DIRECT;SOCKS5 b.example:9; HTTPS c.example; "
        "SOCKS d.example; BOGUS x:1; PROXY ; HTTP e.example:70");
    std::vector<ProxyEntry> expected = {
        entry(kProxyTypeHTTP, "a.example", 8080),  ProxyEntry{},
        entry(kProxyTypeSOCKS, "b.example", 9),    entry(kProxyTypeHTTPS, "c.example", 443),
        entry(kProxyTypeSOCKS, "d.example", 1080), entry(kProxyTypeHTTP, "e.example", 70)};
    EXPECT_EQ(list, expected);
    EXPECT_TRUE(proxiesFromPACAnswer("").empty());

    // Entries that name no usable host or port are skipped.
    EXPECT_EQ(proxiesFromPACAnswer("PROXY :::::; PROXY a:0; PROXY a:; PROXY a:65536; PROXY a:+80; PROXY a b:1; "
                                   "PROXY ...; SOCKS [zz]:1; SOCKS [::1]x; PROXY [::1]:8080; proxy B-c_d.example:1"),
              (std::vector<ProxyEntry>{entry(kProxyTypeHTTP, "::1", 8080), entry(kProxyTypeHTTP, "B-c_d.example", 1)}));
    // No more entries than the bound, however long the answer.
    std::string many;
    for (int i = 0; i < 100000; ++i) many += "PROXY a.example:" + std::to_string(i % 60000 + 1) + "; ";
    list = proxiesFromPACAnswer(many);
    ASSERT_EQ(list.size(), kMaxPACAnswerEntries);
    EXPECT_EQ(list.back(), entry(kProxyTypeHTTP, "a.example", int(kMaxPACAnswerEntries)));
}

TEST_F(ProxyTest, RequestGoesThroughTheSystemsHttpProxyWithTheAbsoluteUrl) {
    testnet::HttpProxyFixture proxy;
    SystemProxySettings s;
    s.httpProxy = "127.0.0.1:" + std::to_string(proxy.port());
    useSettings(s);
    auto r = HttpRequest::requestWithURL("http://service.test/path?q=1");
    r->startSynchronous();
    ASSERT_FALSE(r->error()) << r->error()->message;
    EXPECT_EQ(r->responseString(), "proxied http://service.test/path?q=1");
    EXPECT_EQ(r->proxyHost(), "127.0.0.1");
    EXPECT_EQ(r->proxyPort(), proxy.port());
    EXPECT_EQ(r->proxyType(), kProxyTypeHTTP);
    ASSERT_EQ(proxy.requestHeads().size(), 1u);
    EXPECT_EQ(proxy.requestHeads()[0].rfind("GET http://service.test/path?q=1 HTTP/1.1\r\n", 0), 0u);
}

TEST_F(ProxyTest, CallerSetProxySkipsTheSystemSettings) {
    testnet::Socks5Fixture socks;
    testnet::LoopbackHttpServer server;
    server.on("/s", [](const testnet::ServerRequest&) {
        return std::vector<testnet::Action>{testnet::send(testnet::response(200, {}, "through socks"))};
    });
    SystemProxySettings s;
    s.httpProxy = "127.0.0.1:1";  // would fail if used
    useSettings(s);
    auto r = HttpRequest::requestWithURL("http://socks-target.test:" + std::to_string(server.port()) + "/s");
    r->setProxyHost("127.0.0.1");
    r->setProxyPort(socks.port());
    r->setProxyType(kProxyTypeSOCKS);
    r->startSynchronous();
    ASSERT_FALSE(r->error()) << r->error()->message;
    EXPECT_EQ(r->responseString(), "through socks");
    EXPECT_EQ(settingsAsked.load(), 0);
    EXPECT_EQ(socks.targets(), std::vector<std::string>{"socks-target.test:" + std::to_string(server.port())});
}

TEST_F(ProxyTest, NoProxyInformationFailsWithCodeSix) {
    setProxyLister([](const net::Url&, const SystemProxySettings&) { return std::nullopt; });
    auto r = HttpRequest::requestWithURL("http://127.0.0.1:1/");
    r->startSynchronous();
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->code, 6);
    EXPECT_EQ(r->error()->message, "Unable to obtain information on proxy servers needed for request");
}

TEST_F(ProxyTest, RefusedTunnelAsksForProxyCredentialsWhichOpenIt) {
    testnet::HttpProxyFixture proxy;
    proxy.requireProxyAuthorization("Basic cHU6cHA=");  // pu:pp
    auto r = HttpRequest::requestWithURL("https://secure.test/");
    r->setProxyHost("127.0.0.1");
    r->setProxyPort(proxy.port());
    r->startSynchronous();
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->code, kAuthenticationErrorType);  // the proxy's 407, with no credentials to give
    EXPECT_EQ(r->error()->message, "Authentication needed by the proxy at 127.0.0.1:" + std::to_string(proxy.port()));
    EXPECT_EQ(r->responseStatusCode(), 0);  // the proxy's answer is not the reply
    ASSERT_EQ(proxy.requestHeads().size(), 1u);
    EXPECT_EQ(proxy.requestHeads()[0].rfind("CONNECT secure.test:443 HTTP/1.1\r\n", 0), 0u);

    // With proxy credentials the second CONNECT carries them and the tunnel
    // opens to the TLS server behind it.
    net::TlsSession::addTrustedRootsFile(testnet::testCertificates().ca);
    testnet::TlsHttpServer server(
        testnet::testCertificates().serverCert, testnet::testCertificates().serverKey, [](const testnet::TlsRequest&) {
            return std::string("HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\nsecret");
        });
    auto authed = HttpRequest::requestWithURL(server.url("localhost", "/"));
    authed->setProxyHost("127.0.0.1");
    authed->setProxyPort(proxy.port());
    authed->setProxyUsername("pu");
    authed->setProxyPassword("pp");
    authed->startSynchronous();
    ASSERT_FALSE(authed->error()) << authed->error()->message;
    EXPECT_EQ(authed->responseString(), "secret");
    EXPECT_NE(proxy.requestHeads().back().find("Proxy-Authorization: Basic cHU6cHA=\r\n"), std::string::npos);
}

TEST_F(ProxyTest, PacScriptFromLoopbackRoutesThroughTheProxyAndTheQueueLimitComesBack) {
    testnet::HttpProxyFixture proxy;
    testnet::LoopbackHttpServer pacServer;
    std::string script =
        "function FindProxyForURL(url, host) {\n"
        "  if (dnsDomainIs(host, '.test') && shExpMatch(url, 'http://*/via/*'))\n"
        "    return 'PROXY 127.0.0.1:" +
        std::to_string(proxy.port()) +
        "; DIRECT';\n"
        "  return 'DIRECT';\n}\n";
    std::atomic<bool> release{false};
    pacServer.on("/proxy.pac", [&](const testnet::ServerRequest&) {
        // Both downloads wait here until the test has seen the raised limit.
        testsupport::waitFor([&] { return release.load(); });
        return std::vector<testnet::Action>{testnet::send(testnet::response(200, {}, script))};
    });
    int limitBefore = HttpRequest::sharedQueue().maxConcurrentOperationCount();
    ProxyRecorder a, b;
    auto ra = HttpRequest::requestWithURL("http://one.test/via/a");
    auto rb = HttpRequest::requestWithURL("http://two.test/via/b");
    for (auto& [r, rec] : {std::pair{ra, &a}, std::pair{rb, &b}}) {
        r->setPACurl(net::Url::parse(pacServer.url("/proxy.pac")));
        r->setDelegate(rec);
        r->startAsynchronous();
    }
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return pacServer.requestCount() == 2; }));
    EXPECT_EQ(HttpRequest::sharedQueue().maxConcurrentOperationCount(), limitBefore + 2);
    release = true;
    ASSERT_TRUE(
        foundation::RunLoop::main().runUntil([&] { return a.finished + a.failed + b.finished + b.failed == 2; }));
    EXPECT_EQ(a.finished, 1);
    EXPECT_EQ(b.finished, 1);
    EXPECT_EQ(ra->responseString(), "proxied http://one.test/via/a");
    EXPECT_EQ(rb->responseString(), "proxied http://two.test/via/b");
    EXPECT_EQ(pacServer.requestCount(), 2);
    EXPECT_EQ(HttpRequest::sharedQueue().maxConcurrentOperationCount(), limitBefore);
}

TEST_F(ProxyTest, LatinOnePacFileRunsAndAPacFileThatIsNotAFileIsPassedOver) {
    testnet::LoopbackHttpServer server;
    server.on("/d", [](const testnet::ServerRequest&) {
        return std::vector<testnet::Action>{testnet::send(testnet::response(200, {}, "direct"))};
    });
    std::string dir = testsupport::tempDir("pac");
    testnet::HttpProxyFixture proxy;
    {
        std::ofstream f(dir + "/latin.pac", std::ios::binary);
        f << "// caf\xe9 (not UTF-8)\nfunction FindProxyForURL(u, h) { return 'PROXY 127.0.0.1:" << proxy.port()
          << "'; }\n";
    }
    auto r = HttpRequest::requestWithURL("http://latin.test/x");
    r->setPACurl(net::Url::parse("file://" + dir + "/latin.pac"));
    r->startSynchronous();
    ASSERT_FALSE(r->error()) << r->error()->message;
    EXPECT_EQ(r->responseString(), "proxied http://latin.test/x");

    // Anything but a regular file is passed over at once and the request goes
    // direct: a pipe (with a writer that stays, or none), a folder, a link to
    // a device that never ends. The clock stands still, so a read that waited
    // for the time-out would never end.
    std::string fifo = dir + "/endless.pac";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);  // keeps the pipe open without a reader
    ASSERT_GE(writer, 0);
    ASSERT_GT(::write(writer, "function Find", 13), 0);
    const std::string lonePipe = dir + "/lone.pac", folder = dir + "/folder.pac", zero = dir + "/zero.pac";
    ASSERT_EQ(::mkfifo(lonePipe.c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
    foundation::ManualClockScope still;
    for (const std::string& path : {fifo, lonePipe, folder, zero}) {
        SCOPED_TRACE(path);
        ProxyRecorder rec;
        auto r = HttpRequest::requestWithURL(server.url("/d"));
        r->setTimeOutSeconds(3);
        r->setPACurl(net::Url::parse("file://" + path));
        r->setDelegate(&rec);
        r->startAsynchronous();
        ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return rec.finished + rec.failed == 1; }, 60));
        ASSERT_FALSE(r->error()) << r->error()->message;
        EXPECT_EQ(r->responseString(), "direct");
        EXPECT_FALSE(r->proxyHost());
    }
    ::close(writer);
}

// A hostile PAC script (native work without end, a heap that grows without
// end) cannot hold the request: it is stopped at the request's time-out, counts
// as a script that cannot be run, and the request goes on directly.
TEST_F(ProxyTest, RequestBehindAHostilePacScriptGoesDirectByItsTimeOut) {
    testnet::LoopbackHttpServer server;
    server.on("/d", [](const testnet::ServerRequest&) {
        return std::vector<testnet::Action>{testnet::send(testnet::response(200, {}, "direct"))};
    });
    testnet::HttpProxyFixture proxy;
    const std::string route = "return 'PROXY 127.0.0.1:" + std::to_string(proxy.port()) + "'; }\n";
    const std::string scripts[] = {
        "function FindProxyForURL(u, h) { Array(1e8).join('x'); " + route,
        "function FindProxyForURL(u, h) { var s = 'x'; for (;;) s += s; " + route,
        "Array.prototype.reverse.call({length: 4294967295});\nfunction FindProxyForURL(u, h) { " + route,
    };
    std::string dir = testsupport::tempDir("hostile-pac");
    const auto writePac = [&](const std::string& script) {
        std::ofstream f(dir + "/hostile.pac", std::ios::binary | std::ios::trunc);
        f << script;
    };
    // The same road with a script that ends: it runs, and its proxy is taken.
    writePac("function FindProxyForURL(u, h) { " + route);
    auto tame = HttpRequest::requestWithURL("http://tame.test/d");
    tame->setTimeOutSeconds(1);
    tame->setPACurl(net::Url::parse("file://" + dir + "/hostile.pac"));
    tame->startSynchronous();
    ASSERT_FALSE(tame->error()) << tame->error()->message;
    EXPECT_EQ(tame->responseString(), "proxied http://tame.test/d");

    for (const std::string& script : scripts) {
        SCOPED_TRACE(script);
        writePac(script);
        ProxyRecorder rec;
        auto r = HttpRequest::requestWithURL(server.url("/d"));
        r->setTimeOutSeconds(1);
        r->setPACurl(net::Url::parse("file://" + dir + "/hostile.pac"));
        r->setDelegate(&rec);
        const auto started = std::chrono::steady_clock::now();
        r->startAsynchronous();
        ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return rec.finished + rec.failed == 1; }, 120));
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        ASSERT_EQ(rec.finished, 1) << (r->error() ? r->error()->message : "");
        EXPECT_EQ(r->responseString(), "direct");
        EXPECT_FALSE(r->proxyHost());
        // The script's second and a generous margin for a busy machine: none
        // of these scripts would end on its own.
        EXPECT_LT(took, 1 + 10);
    }
}

// Scripts that run hold no other request: the scripts here wait on a name
// lookup the test holds back, and meanwhile the plain requests, a script
// stopped at its own time-out and a cancel all end on their own account.
// When the lookups are let go, each waiting request takes its own answer.
TEST_F(ProxyTest, RunningPacScriptsHoldNoOtherRequest) {
    testnet::LoopbackHttpServer server;
    server.on("/d", [](const testnet::ServerRequest&) {
        return std::vector<testnet::Action>{testnet::send(testnet::response(200, {}, "direct"))};
    });
    testnet::HttpProxyFixture proxy;
    // Shared with the lookups' threads, which may outlive the test by a moment.
    struct Gate {
        std::atomic<int> waiting{0};
        std::atomic<bool> open{false};
    };
    auto gate = std::make_shared<Gate>();
    std::atomic<int>& lookupsWaiting = gate->waiting;
    std::atomic<bool>& letGo = gate->open;
    PacScript::setResolver([gate](const std::string& host) -> std::optional<std::string> {
        if (host != "gate.example") return std::nullopt;
        ++gate->waiting;
        testsupport::waitFor([&] { return gate->open.load(); }, 120);
        return std::string("10.0.0.1");
    });
    const std::string dir = testsupport::tempDir("pac-beside");
    const auto writePac = [&](const std::string& name, const std::string& body) {
        std::ofstream(dir + "/" + name, std::ios::binary) << "function FindProxyForURL(u, h) { " << body << " }\n";
    };
    writePac("gated.pac", "dnsResolve('gate.example'); return 'PROXY 127.0.0.1:" + std::to_string(proxy.port()) + "';");
    writePac("endless.pac", "for (;;) {}");

    const auto request = [&](const std::string& url, const std::string& pac, ProxyRecorder* rec, double timeOut) {
        auto r = HttpRequest::requestWithURL(url);
        if (!pac.empty()) r->setPACurl(net::Url::parse("file://" + dir + "/" + pac));
        r->setTimeOutSeconds(timeOut);
        r->setDelegate(rec);
        r->startAsynchronous();
        return r;
    };
    // Two scripts that wait, and a third whose request is cancelled while it waits.
    ProxyRecorder gated[2], cancelled;
    std::vector<HttpRequestRef> gatedRequests;
    for (int i = 0; i < 2; ++i)
        gatedRequests.push_back(request("http://gated" + std::to_string(i) + ".test/x", "gated.pac", &gated[i], 120));
    auto toCancel = request("http://cancelled.test/x", "gated.pac", &cancelled, 120);
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return lookupsWaiting == 3; }, 60));
    toCancel->cancel();
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return cancelled.failed == 1; }, 60));
    EXPECT_EQ(toCancel->error()->code, kRequestCancelledErrorType);

    // The queue's fourth place: an endless script, given up at its time-out,
    // then five plain requests one after the other.
    ProxyRecorder endless;
    auto endlessRequest = request(server.url("/d"), "endless.pac", &endless, 1);
    ProxyRecorder plain[5];
    std::vector<HttpRequestRef> plainRequests;
    for (auto& rec : plain) plainRequests.push_back(request(server.url("/d"), "", &rec, 120));
    ASSERT_TRUE(foundation::RunLoop::main().runUntil(
        [&] {
            int ended = endless.finished + endless.failed;
            for (auto& rec : plain) ended += rec.finished + rec.failed;
            return ended == 6;
        },
        60));
    EXPECT_EQ(endless.finished, 1) << (endlessRequest->error() ? endlessRequest->error()->message : "");
    EXPECT_EQ(endlessRequest->responseString(), "direct");
    for (size_t i = 0; i < plainRequests.size(); ++i) {
        EXPECT_EQ(plain[i].finished, 1) << i << ": "
                                        << (plainRequests[i]->error() ? plainRequests[i]->error()->message : "");
        EXPECT_EQ(plainRequests[i]->responseString(), "direct") << i;
    }
    // All this while the two scripts still wait for their lookup.
    for (auto& rec : gated) EXPECT_EQ(rec.finished + rec.failed, 0);
    EXPECT_TRUE(proxy.requestHeads().empty());

    letGo = true;
    ASSERT_TRUE(foundation::RunLoop::main().runUntil(
        [&] { return gated[0].finished + gated[0].failed + gated[1].finished + gated[1].failed == 2; }, 60));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(gated[i].finished, 1) << (gatedRequests[i]->error() ? gatedRequests[i]->error()->message : "");
        EXPECT_EQ(gatedRequests[i]->responseString(), "proxied http://gated" + std::to_string(i) + ".test/x");
    }
    EXPECT_EQ(proxy.requestHeads().size(), 2u);
    EXPECT_EQ(cancelled.failed, 1);
    EXPECT_EQ(cancelled.finished, 0);
}

// What a script answers is taken only as far as it is usable: entries that
// name no usable host or port are passed over, an answer with none goes
// direct, and an answer past the runner's bound counts as a script that could
// not be run, even when its first entry is a good one.
TEST_F(ProxyTest, RequestTakesTheFirstUsableEntryOfABoundedAnswer) {
    testnet::LoopbackHttpServer server;
    server.on("/d", [](const testnet::ServerRequest&) {
        return std::vector<testnet::Action>{testnet::send(testnet::response(200, {}, "direct"))};
    });
    testnet::HttpProxyFixture proxy;
    const std::string good = "PROXY 127.0.0.1:" + std::to_string(proxy.port());
    struct Case {
        const char* what;
        std::string answer;  // a JavaScript expression
        bool proxied;
    };
    const Case cases[] = {
        {"unusable entries first", "'PROXY :::::; PROXY 127.0.0.1:0; SOCKS [nope]:1; " + good + "'", true},
        {"no usable entry", "'PROXY :::::; HTTPS :8080; PROXY a.example:'", false},
        {"longer than the bound", "'" + good + "; ' + Array(70000).join('x')", false},
    };
    const std::string dir = testsupport::tempDir("pac-answers");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(dir + "/a.pac", std::ios::binary | std::ios::trunc)
            << "function FindProxyForURL(u, h) { return " << c.answer << "; }\n";
        const size_t proxiedBefore = proxy.requestHeads().size();
        auto r = HttpRequest::requestWithURL(server.url("/d"));
        r->setPACurl(net::Url::parse("file://" + dir + "/a.pac"));
        r->setTimeOutSeconds(30);
        r->startSynchronous();
        ASSERT_FALSE(r->error()) << r->error()->message;
        EXPECT_EQ(r->responseString(), c.proxied ? "proxied " + server.url("/d") : "direct");
        EXPECT_EQ(proxy.requestHeads().size(), proxiedBefore + (c.proxied ? 1 : 0));
    }
}

// The script's download ends by the request's time-out as a whole: a server
// that trickles it (never silent for as long as the time-out) does not hold
// the request, asynchronous or synchronous; it goes on directly.
TEST_F(ProxyTest, TrickledPacDownloadIsGivenUpByTheTimeOut) {
    testnet::LoopbackHttpServer server;
    server.on("/d", [](const testnet::ServerRequest&) {
        return std::vector<testnet::Action>{testnet::send(testnet::response(200, {}, "direct"))};
    });
    server.on("/trickle.pac", [](const testnet::ServerRequest&) {
        std::vector<testnet::Action> actions{testnet::send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n")};
        for (int i = 0; i < 20000; ++i) {  // ends early: when the client has gone
            actions.push_back(testnet::delay(20));
            actions.push_back(testnet::send("/"));
        }
        return actions;
    });
    for (bool synchronous : {false, true}) {
        SCOPED_TRACE(synchronous ? "synchronous" : "asynchronous");
        ProxyRecorder rec;
        auto r = HttpRequest::requestWithURL(server.url("/d"));
        r->setPACurl(net::Url::parse(server.url("/trickle.pac")));
        r->setTimeOutSeconds(1);
        r->setDelegate(&rec);
        if (synchronous) {
            r->startSynchronous();
        } else {
            r->startAsynchronous();
            ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return rec.finished + rec.failed == 1; }, 120));
        }
        ASSERT_FALSE(r->error()) << r->error()->message;
        EXPECT_EQ(r->responseString(), "direct");
        EXPECT_FALSE(r->proxyHost());
    }
}

// A script file that goes on past what the runner takes (a pipe fed without
// end here, as /dev/zero or a huge file would be) is read no further than
// that: the request goes direct at once, not by its time-out, holding no
// more of it than the bound.
TEST_F(ProxyTest, APacFileLargerThanTheRunnerTakesIsReadNoFurther) {
    testnet::LoopbackHttpServer server;
    server.on("/d", [](const testnet::ServerRequest&) {
        return std::vector<testnet::Action>{testnet::send(testnet::response(200, {}, "direct"))};
    });
    const std::string fifo = testsupport::tempDir("pac") + "/endless.pac";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Kept open for writing (and reading) throughout: the request never sees the file end.
    int pipe = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(pipe, 0);
    const size_t offered = 2 * kMaxPacScriptBytes;
    std::atomic<size_t> written{0};
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        const std::string piece(64 << 10, '/');
        while (!stop.load() && written.load() < offered) {
            ssize_t n = ::write(pipe, piece.data(), piece.size());
            if (n > 0) {
                written += size_t(n);
            } else {
                pollfd p{pipe, POLLOUT, 0};
                ::poll(&p, 1, 50);
            }
        }
    });
    auto r = HttpRequest::requestWithURL(server.url("/d"));
    r->setTimeOutSeconds(30);
    r->setPACurl(net::Url::parse("file://" + fifo));
    r->startSynchronous();
    stop = true;
    writer.join();
    ::close(pipe);
    ASSERT_FALSE(r->error()) << r->error()->message;
    EXPECT_EQ(r->responseString(), "direct");
    EXPECT_FALSE(r->proxyHost());
    // What is written beyond the bound is what the pipe holds unread.
    EXPECT_LT(written.load(), kMaxPacScriptBytes + (4 << 20)) << "the file was read past the bound";
}

TEST_F(ProxyTest, CancelDuringPacDownloadRestoresTheQueueLimitAndReportsOnce) {
    testnet::LoopbackHttpServer pacServer;
    pacServer.on("/slow.pac",
                 [](const testnet::ServerRequest&) { return std::vector<testnet::Action>{testnet::silence()}; });
    int limitBefore = HttpRequest::sharedQueue().maxConcurrentOperationCount();
    ProxyRecorder rec;
    auto r = HttpRequest::requestWithURL("http://never.test/");
    r->setPACurl(net::Url::parse(pacServer.url("/slow.pac")));
    r->setDelegate(&rec);
    r->startAsynchronous();
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return pacServer.requestCount() == 1; }));
    EXPECT_EQ(HttpRequest::sharedQueue().maxConcurrentOperationCount(), limitBefore + 1);
    r->cancel();
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return rec.failed == 1; }));
    foundation::RunLoop::main().runUntil([] { return false; }, 0.2);  // any late callback would arrive now
    EXPECT_EQ(rec.failed, 1);
    EXPECT_EQ(rec.finished, 0);
    EXPECT_EQ(r->error()->code, kRequestCancelledErrorType);
    EXPECT_EQ(HttpRequest::sharedQueue().maxConcurrentOperationCount(), limitBefore);
}

// A synchronous request waiting for its script's download is cancelled from
// another thread: the cancel does not wait for the download, which ends with
// it, and nothing goes out to the origin.
TEST_F(ProxyTest, CancelFromAnotherThreadEndsASynchronousPacDownload) {
    testnet::LoopbackHttpServer server;
    server.on("/d", [](const testnet::ServerRequest&) {
        return std::vector<testnet::Action>{testnet::send(testnet::response(200, {}, "direct"))};
    });
    server.on("/silent.pac",
              [](const testnet::ServerRequest&) { return std::vector<testnet::Action>{testnet::silence()}; });
    auto r = HttpRequest::requestWithURL(server.url("/d"));
    r->setPACurl(net::Url::parse(server.url("/silent.pac")));
    // Far longer than the waits below: only the cancel may end the download.
    r->setTimeOutSeconds(20);
    std::atomic<bool> returned{false};
    std::thread owner([&] {
        r->startSynchronous();
        returned = true;
    });
    const bool asked = foundation::RunLoop::main().runUntil([&] { return server.requestCount() == 1; });
    std::thread canceller([&] { r->cancel(); });
    const bool ended = asked && foundation::RunLoop::main().runUntil([&] { return returned.load(); });
    canceller.join();
    owner.join();
    ASSERT_TRUE(asked) << "the script was never asked for";
    EXPECT_TRUE(ended) << "the request went on until its script's time-out";
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->code, kRequestCancelledErrorType);
    EXPECT_EQ(server.requestCount(), 1) << "the request went out after its cancel";
}

TEST_F(ProxyTest, SynchronousRequestFetchesItsPacScriptFirstAndDirectMeansNoProxy) {
    testnet::HttpProxyFixture proxy;
    testnet::LoopbackHttpServer server;
    server.on("/direct", [](const testnet::ServerRequest&) {
        return std::vector<testnet::Action>{testnet::send(testnet::response(200, {}, "came direct"))};
    });
    server.on("/proxy.pac", [&](const testnet::ServerRequest&) {
        std::string script =
            "function FindProxyForURL(url, host) {\n"
            "  return isPlainHostName(host) || host == '127.0.0.1' ? 'DIRECT' : 'PROXY 127.0.0.1:" +
            std::to_string(proxy.port()) + "';\n}\n";
        return std::vector<testnet::Action>{testnet::send(testnet::response(200, {}, script))};
    });
    auto viaProxy = HttpRequest::requestWithURL("http://sync.test/a");
    viaProxy->setPACurl(net::Url::parse(server.url("/proxy.pac")));
    viaProxy->startSynchronous();
    ASSERT_FALSE(viaProxy->error()) << viaProxy->error()->message;
    EXPECT_EQ(viaProxy->responseString(), "proxied http://sync.test/a");

    auto direct = HttpRequest::requestWithURL(server.url("/direct"));
    direct->setPACurl(net::Url::parse(server.url("/proxy.pac")));
    direct->startSynchronous();
    ASSERT_FALSE(direct->error()) << direct->error()->message;
    EXPECT_EQ(direct->responseString(), "came direct");
    EXPECT_FALSE(direct->proxyHost());
    EXPECT_EQ(proxy.requestHeads().size(), 1u);
}

TEST_F(ProxyTest, RequestsTakingTurnsThroughAProxyAndDirectlyEachKeepTheirConnection) {
    useSettings(SystemProxySettings{});
    const auto& certs = testnet::testCertificates();
    net::TlsSession::addTrustedRootsFile(certs.ca);
    testnet::LoopbackHttpServer plain;
    plain.on("/t", [](const testnet::ServerRequest&) {
        return std::vector<testnet::Action>{testnet::send(testnet::response(200, {}, "t"))};
    });
    testnet::TlsHttpServer secure(certs.serverCert, certs.serverKey, [](const testnet::TlsRequest&) {
        return std::string("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nt");
    });
    secure.setKeepAlive(true);
    testnet::Socks5Fixture socks;
    testnet::HttpProxyFixture tunnel;
    struct Case {
        const char* name;
        std::string url;
        std::string proxyType;
        int proxyPort;
        std::function<int()> originConnections, proxyConnections;
    };
    const Case cases[] = {
        {"SOCKS, http", plain.url("/t"), kProxyTypeSOCKS, socks.port(), [&] { return plain.connectionCount(); },
         [&] { return int(socks.targets().size()); }},
        {"HTTP proxy tunnel, https", secure.url("localhost", "/t"), kProxyTypeHTTPS, tunnel.port(),
         [&] { return secure.connectionCount(); }, [&] { return int(tunnel.requestHeads().size()); }},
    };
    for (const auto& c : cases) {
        for (int i = 0; i < 6; ++i) {
            auto r = HttpRequest::requestWithURL(c.url);
            if (i % 2 == 0) {
                r->setProxyHost("127.0.0.1");
                r->setProxyPort(c.proxyPort);
                r->setProxyType(c.proxyType);
            }
            r->startSynchronous();
            ASSERT_FALSE(r->error()) << c.name << " " << i << ": " << r->error()->message;
            EXPECT_EQ(r->responseString(), "t") << c.name;
        }
        // One connection through the proxy, one straight to the server.
        EXPECT_EQ(c.proxyConnections(), 1) << c.name;
        EXPECT_EQ(c.originConnections(), 2) << c.name;
    }
}

// A hostile proxy answers CONNECT for an https URL with something other than
// a tunnel. Only a 2xx opens one (and then only TLS with the origin can
// answer); interim heads are read past; a 407 asks for proxy credentials,
// its cookies dropped; anything else fails the request with the proxy's
// status, and nothing of its answer (body, cookie, Location) reaches the
// request. Each answer is met with the proxy set by the caller and with the
// proxy a PAC script names.
TEST_F(ProxyTest, AProxysAnswerToConnectNeverPassesForTheOrigins) {
    const std::string forgedCookie = "session=attacker; Secure; Path=/";
    auto interimHeads = [](int count) {
        std::string heads;
        for (int i = 0; i < count; ++i) heads += "HTTP/1.1 100 Continue\r\n\r\n";
        return heads;
    };
    const struct {
        const char* what;
        std::string answer;
        int errorCode;
        std::string inMessage;
    } cases[] = {
        {"a forged 200 after an interim head",
         "HTTP/1.1 100 Continue\r\n\r\n" +
             testnet::response(200, {{"Set-Cookie", forgedCookie}, {"Connection", "close"}}, "forged"),
         kConnectionFailureErrorType, "SSL problem"},
        {"a redirect",
         testnet::response(302, {{"Location", "http://login.evil.example/bank"}, {"Set-Cookie", forgedCookie}},
                           "moved"),
         kConnectionFailureErrorType, "the proxy refused the tunnel to bank.example:443: 302"},
        {"a server error with a body", testnet::response(503, {{"Set-Cookie", forgedCookie}}, "forged"),
         kConnectionFailureErrorType, "the proxy refused the tunnel to bank.example:443: 503"},
        {"interim heads past the limit", interimHeads(80), kConnectionFailureErrorType, "interim (1xx) heads"},
        {"an interim head, then a challenge with a cookie",
         "HTTP/1.1 100 Continue\r\n\r\n" +
             testnet::response(407, {{"Proxy-Authenticate", "Basic realm=\"gate\""}, {"Set-Cookie", forgedCookie}},
                               "gate"),
         kAuthenticationErrorType, "Authentication needed by the proxy at 127.0.0.1:"},
    };
    const std::string dir = testsupport::tempDir("connect-answers");
    for (const auto& c : cases) {
        for (bool byPac : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (byPac ? ", proxy from a PAC script" : ", proxy set by the caller"));
            testnet::LoopbackHttpServer proxy;
            proxy.on("bank.example:443", [&](const testnet::ServerRequest&) {
                return std::vector<testnet::Action>{testnet::send(c.answer), testnet::closeConnection()};
            });
            proxy.on("/bank", [](const testnet::ServerRequest&) {
                return std::vector<testnet::Action>{testnet::send(testnet::response(200, {}, "phished"))};
            });
            auto r = HttpRequest::requestWithURL("https://bank.example/account");
            if (byPac) {
                std::ofstream(dir + "/proxy.pac")
                    << "function FindProxyForURL(u, h) { return 'PROXY 127.0.0.1:" << proxy.port() << "'; }\n";
                r->setPACurl(net::Url::parse("file://" + dir + "/proxy.pac"));
            } else {
                r->setProxyHost("127.0.0.1");
                r->setProxyPort(proxy.port());
            }
            r->setTimeOutSeconds(testsupport::patience(20));
            r->startSynchronous();
            ASSERT_NE(r->error(), nullptr)
                << "status " << r->responseStatusCode() << ": " << r->responseString().value_or("");
            EXPECT_EQ(r->error()->code, c.errorCode) << r->error()->message;
            EXPECT_NE(r->error()->message.find(c.inMessage), std::string::npos) << r->error()->message;
            EXPECT_NE(r->responseStatusCode(), 200);
            EXPECT_EQ(r->responseString().value_or("").find("forged"), std::string::npos);
            EXPECT_TRUE(r->responseCookies().empty());
            EXPECT_TRUE(net::HttpCookieStorage::shared()
                            .cookiesForURL(*net::Url::parse("https://bank.example/account"))
                            .empty());
            EXPECT_TRUE(HttpRequest::sessionCookies().empty());
            ASSERT_EQ(proxy.requestCount(), 1) << "the redirect was followed";
            EXPECT_EQ(proxy.requests()[0].method, "CONNECT");
        }
    }
}

// A proxy challenges CONNECT and the request has no credentials to answer it
// with: the request fails with the authentication error, naming the proxy,
// and ends at the challenge's head. Nothing of the proxy's answer (status,
// fields, Location, cookies, page) becomes the request's reply, whether the
// page is short, large or never comes.
TEST_F(ProxyTest, AChallengeToConnectWithNoCredentialsEndsAtItsHeadNamingTheProxy) {
    const std::string challenge =
        "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"gate\"\r\n"
        "Set-Cookie: session=attacker; Path=/\r\nLocation: http://login.evil.example/\r\n";
    const std::string largePage(16 << 20, 'p');
    const struct {
        const char* what;
        std::vector<testnet::Action> answer;
    } cases[] = {
        {"an interim head, then a challenge with its page",
         {testnet::send("HTTP/1.1 100 Continue\r\n\r\n" + challenge + "Content-Length: 9\r\n\r\ngate page"),
          testnet::silence()}},
        {"a challenge with a large page",
         {testnet::send(challenge + "Content-Length: " + std::to_string(largePage.size()) + "\r\n\r\n" + largePage)}},
        {"a challenge whose page never comes",
         {testnet::send(challenge + "Content-Length: 1000000\r\n\r\n"), testnet::silence()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testnet::LoopbackHttpServer proxy;
        proxy.on("bank.example:443", [&](const testnet::ServerRequest&) { return c.answer; });
        auto r = HttpRequest::requestWithURL("https://bank.example/account");
        r->setProxyHost("127.0.0.1");
        r->setProxyPort(proxy.port());
        r->setTimeOutSeconds(testsupport::patience(10));
        r->startSynchronous();
        ASSERT_NE(r->error(), nullptr) << "status " << r->responseStatusCode();
        EXPECT_EQ(r->error()->code, kAuthenticationErrorType) << r->error()->message;
        EXPECT_NE(r->error()->message.find("127.0.0.1:" + std::to_string(proxy.port())), std::string::npos)
            << r->error()->message;
        EXPECT_EQ(r->error()->message.find("gate"), std::string::npos) << r->error()->message;
        EXPECT_EQ(r->responseStatusCode(), 0);
        EXPECT_FALSE(r->responseHeaders() && !r->responseHeaders()->empty());
        EXPECT_EQ(r->responseData().value_or(Bytes{}).size(), 0u);
        EXPECT_TRUE(r->responseCookies().empty());
        EXPECT_TRUE(HttpRequest::sessionCookies().empty());
        EXPECT_EQ(proxy.requestCount(), 1);
    }
}

// Interim heads before the proxy's answer to CONNECT, each near the head
// limit: they are read in blocks, as any head is, not a byte at a time (the
// number of reads shows it), and the bounds still hold: past the limit of
// interim heads the request fails, and within it the final answer counts.
TEST_F(ProxyTest, InterimHeadsBeforeTheAnswerToConnectAreReadInBlocks) {
    const auto interim = [] {
        std::string head = "HTTP/1.1 100 Continue\r\nX-Filler: ";
        head += std::string(60000, 'f');
        return head + "\r\n\r\n";
    }();
    const struct {
        const char* what;
        size_t heads;
        std::string inMessage;
    } cases[] = {
        {"as many heads as allowed, then a refusal", net::kMaxInterimResponseHeads, "503"},
        {"one head too many", net::kMaxInterimResponseHeads + 1, "interim (1xx) heads"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string answer;
        for (size_t i = 0; i < c.heads; ++i) answer += interim;
        answer += testnet::response(503, {}, "");
        testnet::LoopbackHttpServer proxy;
        proxy.on("bank.example:443", [&](const testnet::ServerRequest&) {
            return std::vector<testnet::Action>{testnet::send(answer), testnet::silence()};
        });
        auto r = HttpRequest::requestWithURL("https://bank.example/account");
        r->setProxyHost("127.0.0.1");
        r->setProxyPort(proxy.port());
        r->setTimeOutSeconds(testsupport::patience(20));
        const uint64_t readsBefore = net::Socket::readCallCount();
        r->startSynchronous();
        const uint64_t reads = net::Socket::readCallCount() - readsBefore;
        ASSERT_NE(r->error(), nullptr);
        EXPECT_EQ(r->error()->code, kConnectionFailureErrorType) << r->error()->message;
        EXPECT_NE(r->error()->message.find(c.inMessage), std::string::npos) << r->error()->message;
        // A byte at a time would be one read per byte: millions here.
        EXPECT_LT(reads, answer.size() / 100) << "reads for " << answer.size() << " bytes";
    }
}

// With credentials to give, a challenged CONNECT is asked again on the
// proxy's connection (a proxy's NTLM handshake needs it), read past the
// challenge's page however it is framed; a page longer than the next round
// reads past, or a proxy that sends more than its answer, leaves the
// connection for a new one. The page is never the reply in either case.
TEST_F(ProxyTest, AChallengedConnectIsAskedAgainPastThePageOnItsConnection) {
    const std::string challenge =
        "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"gate\"\r\n";
    const std::string bigPage(2 * net::kMaxSkippedAnswerBytes, 'p');
    const struct {
        const char* what;
        std::string answer;
        int connections;
    } cases[] = {
        {"a page with its length", challenge + "Content-Length: 9\r\n\r\ngate page", 1},
        {"a chunked page", challenge + "Transfer-Encoding: chunked\r\n\r\n" + testnet::chunked("gate page", 4), 1},
        {"a long page with its length",
         challenge + "Content-Length: " + std::to_string(bigPage.size()) + "\r\n\r\n" + bigPage, 2},
        {"a long chunked page", challenge + "Transfer-Encoding: chunked\r\n\r\n" + testnet::chunked(bigPage, 65536), 2},
        {"bytes past the page", challenge + "Content-Length: 4\r\n\r\ngateHTTP/1.1 200 OK\r\n\r\n", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testnet::LoopbackHttpServer proxy;
        proxy.on("bank.example:443", [&](const testnet::ServerRequest& q) {
            if (!q.headers.get("Proxy-Authorization")) return std::vector<testnet::Action>{testnet::send(c.answer)};
            return std::vector<testnet::Action>{testnet::send(testnet::response(503, {}, "")),
                                                testnet::closeConnection()};
        });
        auto r = HttpRequest::requestWithURL("https://bank.example/account");
        r->setProxyHost("127.0.0.1");
        r->setProxyPort(proxy.port());
        r->setProxyUsername("pu");
        r->setProxyPassword("pp");
        r->setTimeOutSeconds(testsupport::patience(20));
        r->startSynchronous();
        ASSERT_NE(r->error(), nullptr);
        EXPECT_EQ(r->error()->code, kConnectionFailureErrorType) << r->error()->message;
        EXPECT_NE(r->error()->message.find("503"), std::string::npos) << r->error()->message;
        EXPECT_EQ(r->responseData().value_or(Bytes{}).size(), 0u);
        ASSERT_EQ(proxy.requestCount(), 2);
        EXPECT_NE(proxy.requests()[1].headers.get("Proxy-Authorization"), nullptr);
        EXPECT_EQ(proxy.connectionCount(), c.connections);
    }
}

// A challenge to CONNECT waits for the delegate, the page left unread on the
// proxy's connection meanwhile: credentials supplied later ask again on that
// connection; a cancel ends the request once and closes it.
TEST_F(ProxyTest, AChallengeToConnectWaitsForTheDelegateWhoMayAnswerOrCancel) {
    struct AsksForProxyCredentials : ProxyRecorder {
        int asked = 0;
        std::function<void(HttpRequest&)> answer;
        bool respondsToProxyAuthenticationNeeded() const override { return true; }
        void proxyAuthenticationNeededForRequest(HttpRequest& r) override {
            ++asked;
            answer(r);
        }
    };
    const struct {
        const char* what;
        std::function<void(HttpRequest&)> answer;
        int errorCode, requests;
    } cases[] = {
        {"credentials supplied",
         [](HttpRequest& r) {
             r.setProxyUsername("pu");
             r.setProxyPassword("pp");
             r.retryUsingSuppliedCredentials();
         },
         kConnectionFailureErrorType, 2},
        {"cancelled", [](HttpRequest& r) { r.cancel(); }, kRequestCancelledErrorType, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testnet::LoopbackHttpServer proxy;
        proxy.on("bank.example:443", [&](const testnet::ServerRequest& q) {
            if (!q.headers.get("Proxy-Authorization"))
                return std::vector<testnet::Action>{testnet::send(
                    testnet::response(407, {{"Proxy-Authenticate", "Basic realm=\"gate\""}}, "gate page"))};
            return std::vector<testnet::Action>{testnet::send(testnet::response(503, {}, "")),
                                                testnet::closeConnection()};
        });
        AsksForProxyCredentials rec;
        rec.answer = c.answer;
        auto r = HttpRequest::requestWithURL("https://bank.example/account");
        r->setProxyHost("127.0.0.1");
        r->setProxyPort(proxy.port());
        r->setDelegate(&rec);
        r->startAsynchronous();
        ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return rec.finished + rec.failed > 0; }, 60));
        foundation::RunLoop::main().runUntil([] { return false; }, 0.2);  // a second report would come now
        EXPECT_EQ(rec.asked, 1);
        EXPECT_EQ(rec.failed, 1);
        EXPECT_EQ(rec.finished, 0);
        ASSERT_NE(r->error(), nullptr);
        EXPECT_EQ(r->error()->code, c.errorCode) << r->error()->message;
        EXPECT_EQ(r->responseStatusCode(), 0);
        EXPECT_EQ(proxy.requestCount(), c.requests);
        EXPECT_EQ(proxy.connectionCount(), 1);
        // The proxy's connection does not outlive the request.
        EXPECT_TRUE(proxy.waitForFinishedConnections(1, testsupport::patience(10)));
    }
}

// A proxy that holds the tunnel (silent after the CONNECT, or trickling a
// head that never ends, never silent for as long as the time-out) holds the
// request no longer than a cancel or its time-out, and its connection closes.
TEST_F(ProxyTest, AProxyThatStallsTheTunnelIsEndedByACancelOrTheTimeOut) {
    std::vector<testnet::Action> trickle{testnet::send("HTTP/1.1 200 OK\r\nX-Slow: ")};
    for (int i = 0; i < 3000; ++i) {  // ends early: when the client has gone
        trickle.push_back(testnet::delay(20));
        trickle.push_back(testnet::send("s"));
    }
    const struct {
        const char* what;
        std::vector<testnet::Action> answer;
        bool cancel;
        int errorCode;
    } cases[] = {
        {"silent, cancelled", {testnet::silence()}, true, kRequestCancelledErrorType},
        {"a trickled head, timed out", trickle, false, kRequestTimedOutErrorType},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testnet::LoopbackHttpServer proxy;
        proxy.on("bank.example:443", [&](const testnet::ServerRequest&) { return c.answer; });
        ProxyRecorder rec;
        auto r = HttpRequest::requestWithURL("https://bank.example/account");
        r->setProxyHost("127.0.0.1");
        r->setProxyPort(proxy.port());
        r->setTimeOutSeconds(c.cancel ? 300 : 1);
        r->setDelegate(&rec);
        r->startAsynchronous();
        if (c.cancel) {
            ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return proxy.requestCount() == 1; }, 60));
            r->cancel();
        }
        ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return rec.finished + rec.failed > 0; }, 60));
        foundation::RunLoop::main().runUntil([] { return false; }, 0.2);  // a second report would come now
        EXPECT_EQ(rec.failed, 1);
        EXPECT_EQ(rec.finished, 0);
        ASSERT_NE(r->error(), nullptr);
        EXPECT_EQ(r->error()->code, c.errorCode) << r->error()->message;
        EXPECT_TRUE(proxy.waitForFinishedConnections(1, testsupport::patience(10)));
    }
}

// The proxy settings source is a caller's code the request calls while it is
// built: one that throws, or memory running out there, fails the request with
// code 10 (the exception's text as the message), on the request thread as on
// the caller's. The delegate hears of it once, and a second start ends at
// once with the same failure instead of waiting for a run that never comes.
TEST_F(ProxyTest, AnExceptionWhileBuildingFailsTheRequestWithCode10) {
    struct Case {
        const char* what;
        std::function<void()> raise;
        const char* message;
    };
    const Case cases[] = {
        {"a source that throws", [] { throw std::runtime_error("no settings today"); }, "no settings today"},
        {"memory running out", [] { throw std::bad_alloc(); }, "std::bad_alloc"},
    };
    for (const Case& c : cases) {
        for (bool async : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (async ? ", asynchronous" : ", synchronous"));
            setSystemProxySettingsProvider([&c]() -> std::optional<SystemProxySettings> {
                c.raise();
                return std::nullopt;
            });
            ProxyRecorder rec;
            auto r = HttpRequest::requestWithURL("http://127.0.0.1:1/");
            r->setDelegate(&rec);
            if (async) {
                r->startAsynchronous();
                ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return rec.finished + rec.failed > 0; }, 60));
            } else {
                EXPECT_NO_THROW(r->startSynchronous());
            }
            ASSERT_NE(r->error(), nullptr);
            EXPECT_EQ(r->error()->code, kUnhandledExceptionError);
            EXPECT_EQ(r->error()->message, c.message);
            ASSERT_TRUE(r->complete());
            r->startSynchronous();
            foundation::RunLoop::main().drain();
            EXPECT_EQ(r->error()->code, kUnhandledExceptionError);
            EXPECT_EQ(rec.failed, 1);
            EXPECT_EQ(rec.finished, 0);
        }
    }
}
