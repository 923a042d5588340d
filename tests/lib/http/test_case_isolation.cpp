// What one case leaves in the process-wide objects does not reach the next.
// The two steps run one after the other in a process of their own (ctest runs
// every case alone): the first ends with a kept-alive connection, an
// observer, a cookie, a manual clock, device facts and hooks installed; the
// test main's reset runs between the cases, and the second finds none of it.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "lib/http/HttpRequest.h"
#include "lib/http/PacScript.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/HttpCookie.h"
#include "tests/support/net/LoopbackHttpServer.h"

using namespace http;

namespace {

const char* const kLeftBehind = "caseIsolation.leftBehind";

// Outlive the first case on purpose: the second looks at what was left.
std::unique_ptr<testnet::LoopbackHttpServer>& server() {
    static std::unique_ptr<testnet::LoopbackHttpServer> s;
    return s;
}
int observerCalls = 0;
bool firstStepRan = false;

bool poolHasServer() {
    for (const auto& record : HttpRequest::connectionPoolSnapshot())
        if (server() && record.port == server()->port()) return true;
    return false;
}

}  // namespace

TEST(CaseIsolation, DISABLED_Step1LeavesStateInTheSharedObjects) {
    server() = std::make_unique<testnet::LoopbackHttpServer>();
    server()->on("/k", [](const testnet::ServerRequest&) {
        return std::vector<testnet::Action>{testnet::send(testnet::response(200, {}, "k"))};
    });
    auto r = HttpRequest::requestWithURL(server()->url("/k"));
    r->startSynchronous();
    ASSERT_FALSE(r->error());
    ASSERT_TRUE(poolHasServer());  // the connection is kept alive for the next request

    foundation::NotificationCenter::defaultCenter().addObserver(
        &observerCalls, kLeftBehind, [](const foundation::Notification&) { ++observerCalls; });
    foundation::NotificationCenter::defaultCenter().post(kLeftBehind);
    ASSERT_EQ(observerCalls, 1);

    net::HttpCookie cookie;
    cookie.name = "sid";
    cookie.value = "left";
    cookie.domain = "127.0.0.1";
    cookie.path = "/";
    net::HttpCookieStorage::shared().setCookie(cookie);
    ASSERT_EQ(net::HttpCookieStorage::shared().cookies().size(), 1u);

    foundation::setClock(std::make_shared<foundation::ManualClock>(1000.0));
    foundation::DeviceInfo device = foundation::device();
    device.model = "caseIsolation";
    foundation::setDevice(device);
    PacScript::setMyIpAddress([] { return std::string("10.9.8.7"); });
    HttpRequest::setDefaultTimeOutSeconds(1.5);
    firstStepRan = true;
}

TEST(CaseIsolation, DISABLED_Step2FindsNoneOfIt) {
    ASSERT_TRUE(firstStepRan) << "runs after the first step, in the same process";

    EXPECT_FALSE(poolHasServer());
    EXPECT_TRUE(server()->waitForFinishedConnections(1));  // the kept connection was closed

    foundation::NotificationCenter::defaultCenter().post(kLeftBehind);
    EXPECT_EQ(observerCalls, 1);  // the observer was not called again

    EXPECT_TRUE(net::HttpCookieStorage::shared().cookies().empty());
    EXPECT_FALSE(foundation::clock().isManual());
    EXPECT_GT(foundation::clock().now(), 1e9);
    EXPECT_NE(foundation::device().model, "caseIsolation");
    auto ip =
        PacScript::findProxyForURL("function FindProxyForURL(u, h) { return myIpAddress(); }", "http://a/", "a", 1);
    EXPECT_NE(ip.value().value_or(""), "10.9.8.7");
    EXPECT_EQ(HttpRequest::defaultTimeOutSeconds(), 10.0);

    // A new request to the same server makes a connection of its own.
    auto again = HttpRequest::requestWithURL(server()->url("/k"));
    again->startSynchronous();
    EXPECT_FALSE(again->error());
    EXPECT_EQ(server()->connectionCount(), 2);
    server().reset();
}

TEST(CaseIsolation, TheTestMainResetsBetweenCases) {
    const testsupport::ChildRun child = testsupport::runDisabledCasesInAChild("CaseIsolation.DISABLED_*");
    ASSERT_NE(child.status, -1);
    ASSERT_TRUE(WIFEXITED(child.status)) << child.output;
    EXPECT_EQ(WEXITSTATUS(child.status), 0) << child.output;
    EXPECT_NE(child.output.find("[  PASSED  ] 2 tests."), std::string::npos) << child.output;
}
