// Application services: life cycle, notifications registration and
// delivery, the URL registry and incoming URLs, badge and sounds.

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/UiTest.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace ui;

class RecordingDelegate : public ApplicationDelegate {
public:
    std::vector<std::string> log;
    bool didFinishLaunchingWithOptions(Application* app, const foundation::Dictionary& options) override {
        log.push_back("launch " + std::to_string(options.size()));
        app->registerForRemoteNotificationTypes(kRemoteNotificationTypeBadge | kRemoteNotificationTypeSound |
                                                kRemoteNotificationTypeAlert);
        return true;
    }
    void applicationWillResignActive(Application*) override { log.push_back("resign"); }
    void applicationDidEnterBackground(Application*) override { log.push_back("background"); }
    void applicationWillEnterForeground(Application*) override { log.push_back("foreground"); }
    void applicationDidBecomeActive(Application*) override { log.push_back("active"); }
    void applicationWillTerminate(Application*) override { log.push_back("terminate"); }
    void didRegisterForRemoteNotificationsWithDeviceToken(Application*, const std::vector<uint8_t>& t) override {
        log.push_back("token " + std::to_string(t.size()));
    }
    void didFailToRegisterForRemoteNotificationsWithError(Application*, const foundation::Error& e) override {
        EXPECT_TRUE(e.is(kUiErrorDomain, kRemoteNotificationsUnavailable)) << e.description();
        log.push_back("token failed");
    }
    void didReceiveRemoteNotification(Application* app, const foundation::Value& info) override {
        const auto* aps = info.asDictionary() ? info.asDictionary()->find("aps") : nullptr;
        const auto* alert = aps && aps->asDictionary() ? aps->asDictionary()->find("alert") : nullptr;
        log.push_back("push " + std::string(alert && alert->asString() ? *alert->asString() : "") + " state " +
                      std::to_string(int(app->applicationState())));
    }
    bool openURL(Application*, const std::string& url, const std::string& source, const foundation::Value&) override {
        log.push_back("url " + url + " from " + source);
        return true;
    }
};

class AppTest : public uitest::UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        delegate = std::make_shared<RecordingDelegate>();
    }
    Application& app() { return Application::shared(); }
    std::shared_ptr<RecordingDelegate> delegate;
};

TEST_F(AppTest, LaunchAndLifeCycleCallTheDelegateInOrder) {
    std::vector<std::string> posted;
    foundation::NotificationCenter::defaultCenter().addObserver(
        this, kApplicationDidBecomeActiveNotification,
        [&](const foundation::Notification& n) { posted.push_back(n.name); });
    app().setRemoteNotificationDeviceToken({0xab, 0xcd});
    EXPECT_TRUE(app().launch(delegate));
    EXPECT_EQ(app().applicationState(), ApplicationState::Active);
    app().enterBackground();
    EXPECT_EQ(app().applicationState(), ApplicationState::Background);
    app().becomeActive();
    app().becomeActive();  // already active: nothing
    app().terminate();
    turn();
    std::vector<std::string> want{"launch 0",   "active", "resign",    "background",
                                  "foreground", "active", "terminate", "token 2"};
    EXPECT_EQ(delegate->log, want);
    EXPECT_EQ(posted.size(), 2u);
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(AppTest, RemoteNotificationTypesAndRegistrationOutcome) {
    struct Case {
        unsigned allowed;
        bool token;
        unsigned enabled;
        std::string outcome;
    };
    for (const auto& c : std::vector<Case>{{7, true, 7, "token 2"},
                                           {kRemoteNotificationTypeBadge, true, 1, "token 2"},
                                           {0, true, 0, "token failed"},
                                           {7, false, 7, "token failed"}}) {
        app().reset();
        delegate->log.clear();
        app().setAllowedRemoteNotificationTypes(c.allowed);
        if (c.token) app().setRemoteNotificationDeviceToken({1, 2});
        app().launch(delegate);
        EXPECT_EQ(app().enabledRemoteNotificationTypes(), c.enabled);
        turn();
        EXPECT_EQ(delegate->log.back(), c.outcome);
    }
    app().unregisterForRemoteNotifications();
    EXPECT_EQ(app().enabledRemoteNotificationTypes(), 0u);
}

TEST_F(AppTest, PayloadReachesTheDelegateWithTheState) {
    app().launch(delegate);
    foundation::Dictionary aps;
    aps.set("alert", "有新的校验请求");
    foundation::Dictionary payload;
    payload.set("aps", aps);
    app().deliverRemoteNotification(payload);
    app().resignActive();
    app().deliverRemoteNotification(payload);
    EXPECT_EQ(delegate->log[delegate->log.size() - 3], "push 有新的校验请求 state 0");
    EXPECT_EQ(delegate->log.back(), "push 有新的校验请求 state 1");
}

TEST_F(AppTest, UrlRegistryAnswersAndRecordsEveryOpen) {
    std::vector<std::string> handed;
    app().setURLOpener([&](const std::string& url) {
        handed.push_back(url);
        return true;
    });
    app().registerURLScheme("Nimbra");
    struct Case {
        std::string url;
        bool can;
    };
    for (const auto& c : std::vector<Case>{{"nimbra://pay?x=1", true},
                                           {"NIMBRA://pay", true},
                                           {"https://example.com/app", true},
                                           {"http://example.com", true},
                                           {"itms-apps://itunes.example/app/id1", false},
                                           {"other://x", false},
                                           {"no scheme", false},
                                           {"", false},
                                           {"://x", false}}) {
        EXPECT_EQ(app().canOpenURL(c.url), c.can) << c.url;
        EXPECT_EQ(app().openURL(c.url), c.can) << c.url;
    }
    EXPECT_EQ(app().openedURLs().size(), 9u);
    EXPECT_EQ(app().openedURLs().front(), "nimbra://pay?x=1");
    // Only the web links reach the desktop's opener: another app's scheme and
    // the store's have no handler there.
    EXPECT_EQ(handed, (std::vector<std::string>{"https://example.com/app", "http://example.com"}));
    app().unregisterURLScheme("nimbra");
    EXPECT_FALSE(app().canOpenURL("nimbra://pay"));
}

// The desktop's opener: the program QUENTA_URL_OPENER names, else xdg-open
// on PATH, started with the link; "none" opens nothing; no program at all
// says so on stderr.
TEST_F(AppTest, TheDesktopOpenerStartsItsProgramWithTheLinkOrSaysThereIsNone) {
    const std::string dir = testsupport::tempDir("opener");
    const std::string got = dir + "/got.txt";
    // A stand-in for the browser: it writes the link it is given.
    auto writeOpener = [&](const std::string& path) {
        std::ofstream(path) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << got << ".part' && /bin/mv '" << got << ".part' '"
                            << got << "'\n";
        chmod(path.c_str(), 0755);
    };
    auto received = [&] {
        std::ifstream in(got);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
    const std::string link = "https://example.com/a b?x=1&y='2'";

    writeOpener(dir + "/opener.sh");
    setenv("QUENTA_URL_OPENER", (dir + "/opener.sh").c_str(), 1);
    EXPECT_TRUE(desktopURLOpener()(link));
    EXPECT_TRUE(testsupport::waitFor([&] { return received() == link; })) << received();

    // Unset: xdg-open from PATH.
    foundation::removeItem(got);
    mkdir((dir + "/bin").c_str(), 0755);
    writeOpener(dir + "/bin/xdg-open");
    unsetenv("QUENTA_URL_OPENER");
    setenv("PATH", (dir + "/bin").c_str(), 1);
    EXPECT_TRUE(desktopURLOpener()("http://example.com/"));
    EXPECT_TRUE(testsupport::waitFor([&] { return received() == "http://example.com/"; })) << received();

    // None on PATH: the link is not opened, and the terminal says so.
    std::vector<std::string> lines;
    auto old = foundation::setLogSink([&](const std::string& line) { lines.push_back(line); });
    setenv("PATH", dir.c_str(), 1);
    EXPECT_FALSE(desktopURLOpener()("http://example.com/none"));
    foundation::setLogSink(old);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("no xdg-open"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("http://example.com/none"), std::string::npos) << lines[0];

    // "none" (what the tests run with): nothing starts, nothing is said.
    setenv("PATH", (dir + "/bin").c_str(), 1);
    setenv("QUENTA_URL_OPENER", "none", 1);
    foundation::removeItem(got);
    EXPECT_FALSE(desktopURLOpener()("http://example.com/"));
    setenv("PATH", saved.c_str(), 1);
    EXPECT_FALSE(foundation::fileExists(got));
}

TEST_F(AppTest, IncomingUrlGoesToTheDelegate) {
    EXPECT_FALSE(app().deliverIncomingURL("quenta://back"));  // no delegate yet
    app().launch(delegate);
    EXPECT_TRUE(app().deliverIncomingURL("quenta://back?result=1", "com.example.pay"));
    EXPECT_EQ(delegate->log.back(), "url quenta://back?result=1 from com.example.pay");
}

TEST_F(AppTest, BadgeStatusBarIdleTimerAndSounds) {
    app().setApplicationIconBadgeNumber(5);
    EXPECT_EQ(app().applicationIconBadgeNumber(), 5);
    app().setApplicationIconBadgeNumber(-3);
    EXPECT_EQ(app().applicationIconBadgeNumber(), 0);
    EXPECT_EQ(app().statusBarFrame(), (Rect{0, 0, 320, 20}));
    app().setStatusBarHidden(true);
    EXPECT_EQ(app().statusBarFrame(), Rect{});
    app().setIdleTimerDisabled(true);
    app().setNetworkActivityIndicatorVisible(true);
    EXPECT_TRUE(app().isIdleTimerDisabled());
    EXPECT_TRUE(app().isNetworkActivityIndicatorVisible());
    app().playSystemSound(1104);
    app().playSystemSound(1104);
    EXPECT_EQ(app().playedSystemSounds(), (std::vector<unsigned>{1104, 1104}));
    auto w = Window::create({0, 0, 320, 480});
    w->makeKeyAndVisible();
    EXPECT_EQ(app().keyWindow(), w.get());
}

}  // namespace
