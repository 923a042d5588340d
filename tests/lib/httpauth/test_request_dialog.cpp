// The login sheet shown by a real request that a server challenges.
#include <gtest/gtest.h>

#include "lib/httpauth/HttpRequestAuthentication.h"
#include "platform/foundation/Encoding.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "tests/support/http/ClientTestSupport.h"
#include "tests/support/net/LoopbackHttpServer.h"
#include "tests/support/net/NtlmServer.h"

using namespace http;

namespace {

TEST(RequestDialog, AnUnansweredChallengeShowsTheSheetAndItsLoginCompletesTheRequest) {
    ui::Application::shared().reset();
    auto window = ui::Window::create({0, 0, 320, 480});
    window->makeKeyAndVisible();
    installAuthenticationDialog();

    testnet::LoopbackHttpServer server;
    const std::string expected = "Basic " + foundation::base64Encode("user:pass");
    server.on("/private", [expected](const testnet::ServerRequest& q) {
        const std::string* a = q.headers.get("Authorization");
        if (a && *a == expected)
            return std::vector<testnet::Action>{testnet::send(testnet::response(200, {}, "welcome"))};
        return std::vector<testnet::Action>{
            testnet::send(testnet::response(401, {{"WWW-Authenticate", "Basic realm=\"quenta\""}}, "who"))};
    });

    clienttest::Recorder rec;
    auto request = HttpRequest::requestWithURL(server.url("/private"));
    request->setDelegate(&rec);
    request->setShouldPresentAuthenticationDialog(true);
    request->startAsynchronous();
    ASSERT_TRUE(clienttest::runMainUntil([] { return HttpAuthenticationDialog::currentDialog() != nullptr; }));
    EXPECT_FALSE(rec.ended());

    HttpAuthenticationDialog* dialog = HttpAuthenticationDialog::currentDialog();
    dialog->usernameField()->setText("user");
    dialog->passwordField()->setText("pass");
    dialog->loginWithCredentialsFromDialog();
    ASSERT_TRUE(clienttest::runMainUntil([&] { return rec.ended(); }));
    EXPECT_EQ(rec.finished, 1);
    EXPECT_EQ(request->responseString(), "welcome");

    // A request whose flag is off fails at once with "Authentication needed".
    clienttest::Recorder plain;
    auto other = HttpRequest::requestWithURL(server.url("/private"));
    other->setDelegate(&plain);
    other->setUseSessionPersistence(false);
    other->startAsynchronous();
    ASSERT_TRUE(clienttest::runMainUntil([&] { return plain.ended(); }));
    ASSERT_TRUE(other->error());
    EXPECT_EQ(other->error()->code, 3);
}

// An NTLM challenge shows the domain field; what is typed there is the
// account domain the server checks the proof with, for a server and a proxy.
TEST(RequestDialog, AnNtlmChallengeTakesTheDomainFromTheSheet) {
    for (bool proxy : {false, true}) {
        ui::Application::shared().reset();
        auto window = ui::Window::create({0, 0, 320, 480});
        window->makeKeyAndVisible();
        installAuthenticationDialog();

        testnet::LoopbackHttpServer server;
        testnet::NtlmGate gate(server, "/intranet", testnet::NtlmAccount{"bob", "CORP", "pw"}, proxy);
        clienttest::Recorder rec;
        auto request = HttpRequest::requestWithURL(server.url("/intranet"));
        request->setDelegate(&rec);
        if (proxy) {
            request->setProxyHost("127.0.0.1");
            request->setProxyPort(server.port());
            request->setShouldPresentProxyAuthenticationDialog(true);
        } else {
            request->setShouldPresentAuthenticationDialog(true);
        }
        request->startAsynchronous();
        ASSERT_TRUE(clienttest::runMainUntil([] { return HttpAuthenticationDialog::currentDialog() != nullptr; }));
        HttpAuthenticationDialog* dialog = HttpAuthenticationDialog::currentDialog();
        ASSERT_NE(dialog->domainField(), nullptr) << proxy;
        dialog->usernameField()->setText("bob");
        dialog->passwordField()->setText("pw");
        dialog->domainField()->setText("CORP");
        dialog->loginWithCredentialsFromDialog();
        ASSERT_TRUE(clienttest::runMainUntil([&] { return rec.ended(); }));
        EXPECT_EQ(rec.finished, 1) << proxy;
        EXPECT_EQ(request->responseString(), "welcome") << proxy;
        ASSERT_FALSE(gate.seen().empty());
        EXPECT_EQ(gate.seen().back().domain, "CORP") << proxy;
        EXPECT_TRUE(gate.seen().back().accepted) << proxy;
        // A sheet answered while it still slides in goes once it has arrived.
        ASSERT_TRUE(clienttest::runMainUntil([] { return HttpAuthenticationDialog::currentDialog() == nullptr; }));
    }
}

// A proxy that asks for Basic credentials in front of a server that asks for
// none: the sheet says the proxy password travels readable, as it does.
TEST(RequestDialog, AProxysBasicSheetSaysThePasswordGoesInTheClear) {
    ui::Application::shared().reset();
    auto window = ui::Window::create({0, 0, 320, 480});
    window->makeKeyAndVisible();
    installAuthenticationDialog();
    testnet::LoopbackHttpServer proxy;
    proxy.on("/page", [](const testnet::ServerRequest&) {
        return std::vector<testnet::Action>{
            testnet::send(testnet::response(407, {{"Proxy-Authenticate", "Basic realm=\"gate\""}}, "who"))};
    });
    clienttest::Recorder rec;
    auto request = HttpRequest::requestWithURL(proxy.url("/page"));
    request->setDelegate(&rec);
    request->setProxyHost("127.0.0.1");
    request->setProxyPort(proxy.port());
    request->setShouldPresentProxyAuthenticationDialog(true);
    request->startAsynchronous();
    ASSERT_TRUE(clienttest::runMainUntil([] { return HttpAuthenticationDialog::currentDialog() != nullptr; }));
    HttpAuthenticationDialog* dialog = HttpAuthenticationDialog::currentDialog();
    EXPECT_EQ(dialog->type(), HttpAuthenticationDialog::DialogForProxy);
    ui::TableView* table = dialog->tableView();
    ASSERT_NE(table->footerViewForSection(table->numberOfSections() - 1), nullptr);
    EXPECT_EQ(table->footerViewForSection(table->numberOfSections() - 1)->displayedText(),
              "Password will be sent in the clear.");
    dialog->cancelAuthenticationFromDialog();
    ASSERT_TRUE(clienttest::runMainUntil([&] { return rec.ended(); }));
    ASSERT_TRUE(clienttest::runMainUntil([] { return HttpAuthenticationDialog::currentDialog() == nullptr; }));
}

}  // namespace

// A request cancelled by its owner while it waits for its sheet (another
// realm's sheet is up) gets none once that one closes: nobody is asked for
// credentials of a request that has ended.
TEST(RequestDialog, ARequestCancelledWhileItWaitsGetsNoSheet) {
    ui::Application::shared().reset();
    auto window = ui::Window::create({0, 0, 320, 480});
    window->makeKeyAndVisible();
    installAuthenticationDialog();
    testnet::LoopbackHttpServer server;
    for (const char* realm : {"one", "two"})
        server.on(std::string("/") + realm, [realm](const testnet::ServerRequest&) {
            return std::vector<testnet::Action>{testnet::send(
                testnet::response(401, {{"WWW-Authenticate", std::string("Basic realm=\"") + realm + "\""}}, "who"))};
        });
    clienttest::Recorder first, second;
    auto a = HttpRequest::requestWithURL(server.url("/one"));
    a->setDelegate(&first);
    a->setShouldPresentAuthenticationDialog(true);
    a->startAsynchronous();
    ASSERT_TRUE(clienttest::runMainUntil([] { return HttpAuthenticationDialog::currentDialog() != nullptr; }));
    auto b = HttpRequest::requestWithURL(server.url("/two"));
    b->setDelegate(&second);
    b->setShouldPresentAuthenticationDialog(true);
    b->startAsynchronous();
    ASSERT_TRUE(clienttest::runMainUntil([] { return HttpAuthenticationDialog::waitingRequests().size() == 1; }));
    b->cancel();
    ASSERT_TRUE(clienttest::runMainUntil([&] { return second.ended(); }));
    HttpAuthenticationDialog::currentDialog()->cancelAuthenticationFromDialog();
    ASSERT_TRUE(clienttest::runMainUntil([&] { return first.ended(); }));
    // Once the sheet is gone, the waiting list is taken up.
    ASSERT_TRUE(clienttest::runMainUntil([] { return HttpAuthenticationDialog::waitingRequests().empty(); }));
    EXPECT_EQ(HttpAuthenticationDialog::currentDialog(), nullptr) << "a sheet for the cancelled request";
}
