// NTLM through the request: the server (401) and a proxy (407) checking the
// NTLMv2 proof against the account's password, the account domain taken
// from the request, two rounds at most, and the session store; and through
// squid as a real proxy asking NTLM.
#include <gtest/gtest.h>

#include "platform/net/TlsSession.h"
#include "tests/support/TestSupport.h"
#include "tests/support/http/ClientTestSupport.h"
#include "tests/support/net/LoopbackHttpServer.h"
#include "tests/support/net/NtlmServer.h"
#include "tests/support/net/ProxyTlsFixtures.h"
#include "tests/support/net/SquidProxy.h"

using namespace http;
using testnet::LoopbackHttpServer;
using testnet::NtlmAccount;
using testnet::NtlmGate;

namespace {

std::vector<int> messageTypesSeen(const NtlmGate& gate) {
    std::vector<int> out;
    for (const auto& s : gate.seen()) out.push_back(s.messageType);
    return out;
}

}  // namespace

TEST(HttpNtlm, TheServersChallengeIsAnsweredOnOneConnectionAndRemembered) {
    LoopbackHttpServer server;
    NtlmGate gate(server, "/intranet", NtlmAccount{"alice", "CORP", "s3cret"});
    auto r = HttpRequest::requestWithURL(server.url("/intranet"));
    r->setUsername("CORP\\alice");
    r->setPassword("s3cret");
    r->startSynchronous();
    ASSERT_EQ(r->error(), nullptr) << r->error()->message;
    EXPECT_EQ(r->responseStatusCode(), 200);
    EXPECT_EQ(r->responseString(), "welcome");
    EXPECT_EQ(r->authenticationScheme(), "NTLM");
    EXPECT_EQ(r->authenticationRetryCount(), 2);
    EXPECT_EQ(messageTypesSeen(gate), (std::vector<int>{0, 1, 3}));
    auto seen = gate.seen();
    EXPECT_EQ(seen[1].connection, seen[2].connection);
    EXPECT_EQ(seen[2].user, "alice");
    EXPECT_EQ(seen[2].domain, "CORP");
    EXPECT_TRUE(seen[2].accepted);
    ASSERT_EQ(HttpRequest::sessionCredentialsStore().size(), 1u);
    auto entry = HttpRequest::sessionCredentialsStore()[0];
    EXPECT_EQ(entry->authenticationScheme, "NTLM");
    EXPECT_EQ(entry->credentials->accountDomain, "CORP");

    // A later request with no credentials of its own starts the handshake
    // at once with the remembered ones.
    auto next = HttpRequest::requestWithURL(server.url("/intranet"));
    next->startSynchronous();
    ASSERT_EQ(next->error(), nullptr) << next->error()->message;
    EXPECT_EQ(next->responseString(), "welcome");
    EXPECT_EQ(messageTypesSeen(gate), (std::vector<int>{0, 1, 3, 1, 3}));
    EXPECT_TRUE(gate.seen().back().accepted);
}

TEST(HttpNtlm, TheAccountDomainComesFromTheDomainElseTheUserName) {
    struct Row {
        const char* name;
        std::string user;
        std::optional<std::string> domain;
        NtlmAccount account;  // what the server expects
    };
    const Row rows[] = {
        {"domain field wins", "OTHER\\bob", "CORP", {"OTHER\\bob", "CORP", "pw"}},
        {"split at the backslash", "CORP\\bob", std::nullopt, {"bob", "CORP", "pw"}},
        {"empty domain field splits too", "CORP\\bob", "", {"bob", "CORP", "pw"}},
        {"no backslash: empty domain", "bob", std::nullopt, {"bob", "", "pw"}},
        {"two backslashes: no split", "A\\B\\bob", std::nullopt, {"A\\B\\bob", "", "pw"}},
    };
    for (const Row& row : rows) {
        LoopbackHttpServer server;
        NtlmGate gate(server, "/p", row.account);
        auto r = HttpRequest::requestWithURL(server.url("/p"));
        r->setUsername(row.user);
        r->setPassword("pw");
        if (row.domain) r->setDomain(*row.domain);
        r->startSynchronous();
        EXPECT_EQ(r->error(), nullptr) << row.name;
        ASSERT_EQ(gate.seen().size(), 3u) << row.name;
        EXPECT_EQ(gate.seen()[2].user, row.account.user) << row.name;
        EXPECT_EQ(gate.seen()[2].domain, row.account.domain) << row.name;
        EXPECT_TRUE(gate.seen()[2].accepted) << row.name;
    }
}

TEST(HttpNtlm, AWrongPasswordFailsWithAuthenticationNeededAfterTwoRounds) {
    for (bool proxy : {false, true}) {
        LoopbackHttpServer server;
        NtlmGate gate(server, "/p", NtlmAccount{"alice", "CORP", "right"}, proxy);
        auto r = HttpRequest::requestWithURL(server.url("/p"));
        if (proxy) {
            r->setProxyHost("127.0.0.1");
            r->setProxyPort(server.port());
            r->setProxyUsername("CORP\\alice");
            r->setProxyPassword("wrong");
        } else {
            r->setUsername("CORP\\alice");
            r->setPassword("wrong");
        }
        r->startSynchronous();
        ASSERT_NE(r->error(), nullptr) << proxy;
        EXPECT_EQ(r->error()->code, kAuthenticationErrorType) << proxy;
        EXPECT_EQ(r->error()->message, "Authentication needed") << proxy;
        EXPECT_EQ(proxy ? r->proxyAuthenticationRetryCount() : r->authenticationRetryCount(), 2) << proxy;
        EXPECT_EQ(messageTypesSeen(gate), (std::vector<int>{0, 1, 3})) << proxy;
        EXPECT_FALSE(gate.seen().back().accepted) << proxy;
        EXPECT_EQ(gate.seen().back().user, "alice") << proxy;
    }
}

// A proxy asking NTLM takes the proxy's own credentials, else the site's;
// its domain is the proxy domain, else the user name's, else the site's.
TEST(HttpNtlm, AProxyFallsBackToTheSitesCredentialsAndDomain) {
    struct Row {
        const char* name;
        std::function<void(HttpRequest&)> set;
        NtlmAccount account;
    };
    const Row rows[] = {
        {"proxy credentials and proxy domain",
         [](HttpRequest& r) {
             r.setProxyUsername("pu");
             r.setProxyPassword("pp");
             r.setProxyDomain("PD");
             r.setUsername("site");
             r.setPassword("sp");
             r.setDomain("SD");
         },
         {"pu", "PD", "pp"}},
        {"site credentials, proxy domain",
         [](HttpRequest& r) {
             r.setUsername("site");
             r.setPassword("sp");
             r.setProxyDomain("PD");
         },
         {"site", "PD", "sp"}},
        {"site credentials and site domain",
         [](HttpRequest& r) {
             r.setUsername("site");
             r.setPassword("sp");
             r.setDomain("SD");
         },
         {"site", "SD", "sp"}},
        {"domain in the user name before the site's",
         [](HttpRequest& r) {
             r.setUsername("UD\\site");
             r.setPassword("sp");
             r.setDomain("SD");
         },
         {"site", "UD", "sp"}},
    };
    for (const Row& row : rows) {
        LoopbackHttpServer server;
        NtlmGate gate(server, "/via", row.account, true, "through");
        auto r = HttpRequest::requestWithURL(server.url("/via"));
        r->setProxyHost("127.0.0.1");
        r->setProxyPort(server.port());
        row.set(*r);
        r->startSynchronous();
        ASSERT_EQ(r->error(), nullptr) << row.name << ": " << r->error()->message;
        EXPECT_EQ(r->responseString(), "through") << row.name;
        EXPECT_EQ(r->proxyAuthenticationScheme(), "NTLM") << row.name;
        EXPECT_EQ(r->proxyAuthenticationRetryCount(), 2) << row.name;
        EXPECT_EQ(r->authenticationRetryCount(), 0) << row.name;
        ASSERT_EQ(gate.seen().size(), 3u) << row.name;
        EXPECT_EQ(gate.seen()[2].domain, row.account.domain) << row.name;
        EXPECT_TRUE(gate.seen()[2].accepted) << row.name;
        EXPECT_EQ(HttpRequest::sessionProxyCredentialsStore().size(), 1u) << row.name;
        for (const auto& e : HttpRequest::sessionProxyCredentialsStore())
            HttpRequest::removeProxyAuthenticationCredentialsFromSessionStore(e->credentials);
    }
}

// Against a real proxy: squid asks 407 NTLM (its helper takes any password
// and logs the user); the request answers with the site's credentials, and
// a later request answers from the session store.
TEST(HttpNtlm, ARequestGoesThroughSquidAskingNtlm) {
    testnet::SquidProxy squid;
    LoopbackHttpServer origin;
    origin.on("/hello", [](const testnet::ServerRequest& q) {
        return clienttest::ok(q.headers.get("Proxy-Authorization") ? "leaked" : "hello through squid");
    });
    auto through = [&](const std::string& user) {
        auto r = HttpRequest::requestWithURL(origin.url("/hello"));
        r->setProxyHost("127.0.0.1");
        r->setProxyPort(squid.port());
        if (!user.empty()) {
            r->setUsername(user);
            r->setPassword("pw");
        }
        r->startSynchronous();
        return r;
    };
    auto r = through("CORP\\alice");
    ASSERT_EQ(r->error(), nullptr) << r->error()->message << "\nsquid's log:\n" << squid.accessLog();
    EXPECT_EQ(r->responseStatusCode(), 200);
    EXPECT_EQ(r->responseString(), "hello through squid");
    EXPECT_EQ(r->proxyAuthenticationScheme(), "NTLM");
    EXPECT_EQ(r->proxyAuthenticationRetryCount(), 2);
    EXPECT_EQ(r->authenticationRetryCount(), 0);
    ASSERT_EQ(HttpRequest::sessionProxyCredentialsStore().size(), 1u);
    EXPECT_EQ(HttpRequest::sessionProxyCredentialsStore()[0]->credentials->accountDomain, "CORP");
    EXPECT_EQ(HttpRequest::sessionProxyCredentialsStore()[0]->credentials->username, "alice");

    auto next = through("");
    ASSERT_EQ(next->error(), nullptr) << next->error()->message;
    EXPECT_EQ(next->responseString(), "hello through squid");
    EXPECT_EQ(origin.requestCount(), 2);

    // Squid logs each request it let through with the user its helper named.
    std::string log;
    EXPECT_TRUE(testsupport::waitFor([&] {
        log = squid.accessLog();
        size_t first = log.find("TCP_MISS/200");
        return first != std::string::npos && log.find("TCP_MISS/200", first + 1) != std::string::npos;
    })) << log;
    EXPECT_NE(log.find("alice"), std::string::npos) << log;
}

// For https the handshake runs in the CONNECT requests: the proxy
// connection whose CONNECT was refused is kept, and the next round asks for
// the tunnel on it again.
TEST(HttpNtlm, AnHttpsRequestGoesThroughSquidAskingNtlm) {
    testnet::SquidProxy squid;
    const auto& certs = testnet::testCertificates();
    net::TlsSession::addTrustedRootsFile(certs.ca);
    testnet::TlsHttpServer origin(certs.serverCert, certs.serverKey, [](const testnet::TlsRequest&) {
        return std::string("HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\nsecret");
    });
    auto r = HttpRequest::requestWithURL(origin.url("localhost", "/"));
    r->setProxyHost("127.0.0.1");
    r->setProxyPort(squid.port());
    r->setProxyUsername("CORP\\carol");
    r->setProxyPassword("pw");
    r->startSynchronous();
    ASSERT_EQ(r->error(), nullptr) << r->error()->message << "\nsquid's log:\n" << squid.accessLog();
    EXPECT_EQ(r->responseString(), "secret");
    EXPECT_EQ(r->proxyAuthenticationScheme(), "NTLM");
    EXPECT_EQ(r->proxyAuthenticationRetryCount(), 2);
    EXPECT_EQ(origin.requests().size(), 1u);
    std::string log;
    EXPECT_TRUE(testsupport::waitFor([&] {
        log = squid.accessLog();
        return log.find("CONNECT") != std::string::npos && log.find("carol") != std::string::npos;
    })) << log;
}
