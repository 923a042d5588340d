// The code screens in the real program: from the main screen the quick
// sheet opens the nine-star screen in its compact form, its countdown runs
// on the real clock, and a tap anywhere on the sheet closes it; the token
// menu opens the product container, whose verify tab lists a request the
// server holds and lets it pass; without a key the phone can trust, the
// nine-star screen says why instead of counting down, on both screens, and
// so it does, drawing no path, once the server has turned payment
// verification off after a new user turned it on; a code tab's notice
// outlasts a change of tab.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "app/core/StoreKeys.h"
#include "app/cycle/Constants.h"
#include "app/screens/hub/PaymentHandBack.h"
#include "lib/json/JsonParser.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/e2e/AppSession.h"
#include "tests/support/e2e/Roads.h"

namespace {

// The countdown text the sheet shows now, or "" when there is none.
std::string countdownShown(const e2e::AppSession& app) {
    for (const e2e::ShownText& t : app.shownTexts())
        if (t.text.rfind("九星连珠将在", 0) == 0) return t.text;
    return "";
}

std::string waitForCountdown(const e2e::AppSession& app, const std::string& other, double seconds) {
    std::string shown;
    app.waitUntil(
        [&] {
            shown = countdownShown(app);
            return !shown.empty() && shown != other;
        },
        seconds);
    return !shown.empty() && shown != other ? shown : "";
}

TEST(TokenEndToEnd, TheQuickSheetShowsTheNineStarCountdownAndClosesWithATap) {
    e2e::Options options = e2e::launchedBoundPhone(3, [] { Constants::upDateDBSetValue("1", StoreKeys::otpFast); });
    e2e::AppSession app(options);
    ASSERT_TRUE(app.ok()) << app.error();
    ASSERT_TRUE(app.tapText("快速查看九星码")) << app.log();

    const std::string first = waitForCountdown(app, "", 20);
    ASSERT_FALSE(first.empty()) << app.log();
    EXPECT_FALSE(app.waitForText("时间校准", 1)) << "the compact form has no calibration button";
    // The countdown moves on with the real clock.
    const std::string next = waitForCountdown(app, first, 30);
    EXPECT_FALSE(next.empty());
    EXPECT_TRUE(app.screenshot("jiuxing-quick-e2e"));

    // The sheet's closer lies over the whole sheet, the countdown too: a tap
    // on the countdown reaches it.
    std::optional<ui::Rect> countdown;
    for (const auto& t : app.shownTexts())
        if (t.text.rfind("九星连珠将在", 0) == 0) {
            countdown = t.frame;
            EXPECT_TRUE(t.covered);
        }
    ASSERT_TRUE(countdown);
    app.tap(countdown->center());
    EXPECT_TRUE(app.waitUntil([&] { return countdownShown(app).empty(); })) << app.log();
}

// The reason the nine-star screen gives when it has no code, as the window
// lists it, or "" when it shows none.
std::string keyMissingReasonShown(const e2e::AppSession& app) {
    for (const e2e::ShownText& t : app.shownTexts())
        if (t.text.find("九星连珠已停止显示") != std::string::npos && !t.label) return t.text;
    return "";
}

// Payment verification turned on with a key that never reached the phone
// (binding state 11): the nine-star tab and the main screen's quick sheet
// draw no path, say why and show no countdown, on both screens.
TEST(TokenEndToEnd, WithoutAUsableKeyTheNineStarScreenSaysWhyOnBothScreens) {
    e2e::onTheHubOfBothScreens(e2e::launchedBoundPhone(11), [](e2e::AppSession& app, bool tall) {
        ASSERT_TRUE(app.tapText("禾盾令牌")) << app.log();
        ASSERT_TRUE(app.tapLabel("九星连珠")) << e2e::shownLine(app);
        ASSERT_TRUE(app.waitUntil([&] { return !keyMissingReasonShown(app).empty(); })) << e2e::shownLine(app);
        EXPECT_EQ(countdownShown(app), "");
        EXPECT_TRUE(app.waitForText("时间校准", 1)) << "the tab's buttons stay";
        EXPECT_TRUE(app.screenshot(tall ? "jiuxing-no-key-tall-e2e" : "jiuxing-no-key-e2e"));

        ASSERT_TRUE(app.tapLabel("返回")) << e2e::shownLine(app);
        ASSERT_TRUE(e2e::onTheHub(app));
        ASSERT_TRUE(app.tapText("快速查看九星码")) << app.log();
        ASSERT_TRUE(app.waitUntil([&] { return !keyMissingReasonShown(app).empty(); })) << e2e::shownLine(app);
        EXPECT_EQ(countdownShown(app), "");
        EXPECT_TRUE(app.screenshot(tall ? "jiuxing-quick-no-key-tall-e2e" : "jiuxing-quick-no-key-e2e"));
    });
}

// Waits until the window shows a text that begins so.
bool waitForTextStarting(const e2e::AppSession& app, const std::string& start) {
    return app.waitUntil([&] {
        for (const e2e::ShownText& t : app.shownTexts())
            if (t.text.rfind(start, 0) == 0) return true;
        return false;
    });
}

// On the code tab, 开启岚付通付款验证: the server names the payment account,
// the user agrees to go over and the app hands off to the payment client.
void agreeToPaymentVerification(e2e::AppSession& app) {
    ASSERT_TRUE(app.tapText("开启岚付通付款验证")) << e2e::shownLine(app);
    ASSERT_TRUE(waitForTextStarting(app, "是否为岚付通帐号")) << e2e::shownLine(app);
    ASSERT_TRUE(app.tapText("确定"));
    ASSERT_TRUE(app.waitUntil([&] { return app.log().find("open URL nimbra") != std::string::npos; })) << app.log();
}

// The payment client hands the server's token back while the app runs: a
// second start that passes it on and ends.
void handTheTokenBack(e2e::AppSession& app, std::string& token) {
    token = *JsonParser().objectWithString(app.server().controlGet("korvex"))->get("token")->asString();
    const auto second = app.startBeside({"--open-url",
                                         "kavocenter://nimbra/?%7B%22memo%22%3A%7B%22ResultStatus%22%3A9000%2C%22"
                                         "result%22%3A%22token%3D%5C%22" +
                                             token + "%5C%22%22%7D%7D",
                                         "--source-app", "com.korvex.client"});
    ASSERT_TRUE(second.ended) << second.output;
    EXPECT_EQ(second.status, 0) << second.output;
}

// The reason the nine-star screen gives for having no code at all, as the
// window lists it, or "" when it shows none.
std::string noCodeReasonShown(const e2e::AppSession& app) {
    for (const e2e::ShownText& t : app.shownTexts())
        if (t.text.find("九星连珠尚未启用") != std::string::npos && !t.label) return t.text;
    return "";
}

// From the code tab: the hand-off to the payment app, which hands its token
// back while the app runs; the code tab stays in front.
void handOffAndHandBack(e2e::AppSession& app) {
    const bool due = e2e::paymentNoticeDue(app);
    ASSERT_TRUE(app.tapText("禾盾令牌")) << e2e::shownLine(app);
    e2e::passThePaymentNotice(app, due);
    if (::testing::Test::HasFatalFailure()) return;
    agreeToPaymentVerification(app);
    if (::testing::Test::HasFatalFailure()) return;
    std::string token;
    handTheTokenBack(app, token);
}

// From the code tab: payment verification turned on through the payment
// app, which hands its token back while the app runs; the hub, shown again,
// completes it with the server.
void turnPaymentVerificationOn(e2e::AppSession& app) {
    handOffAndHandBack(app);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(app.tapLabel("返回")) << e2e::shownLine(app);
    ASSERT_TRUE(app.waitForText("岚付通付款验证开通成功", 20)) << app.log();
    ASSERT_TRUE(app.tapText("确定"));
    ASSERT_TRUE(app.waitForTextGone("岚付通付款验证开通成功"));
    ASSERT_EQ(foundation::UserDefaults(app.defaultsPath()).integerForKey(StoreKeys::korvxboundstate), 10);
}

// The nine-star screen in sight gives its reason for having no code, shows
// no countdown, and its grid shows the nine plain stars and nothing else: no
// step, no start, no end (read from the window's pixels once still). The
// window is saved as `shot`.
void expectNoPathNoCountdownButWhy(e2e::AppSession& app, const std::string& shot) {
    ASSERT_TRUE(app.waitUntil([&] { return !noCodeReasonShown(app).empty(); })) << e2e::shownLine(app);
    EXPECT_EQ(countdownShown(app), "");
    ASSERT_TRUE(app.waitForLabel("cell00")) << e2e::shownLine(app);
    ASSERT_TRUE(app.waitUntilSettled());
    const e2e::DrawnGrid grid = e2e::gridDrawn(app);
    for (size_t r = 0; r < 5; ++r)
        for (size_t c = 0; c < 5; ++c)
            EXPECT_EQ(grid[r][c], r % 2 == 0 && c % 2 == 0 ? "ba.png" : "")
                << "cell " << r << c << "; the grid:" << e2e::describe(grid);
    EXPECT_TRUE(app.screenshot(shot));
}

// Where the code tab shows no code, the nine-star tab and the hub's quick
// sheet show no path, no countdown, and why.
void expectNoCodeAnywhere(e2e::AppSession& app, const std::string& shot) {
    ASSERT_TRUE(app.tapText("禾盾令牌")) << e2e::shownLine(app);
    ASSERT_TRUE(waitForTextStarting(app, "动态口令尚未启用")) << e2e::shownLine(app);
    ASSERT_TRUE(app.tapLabel("九星连珠")) << e2e::shownLine(app);
    expectNoPathNoCountdownButWhy(app, "jiuxing-no-code-" + shot);
    if (::testing::Test::HasFatalFailure()) return;

    ASSERT_TRUE(app.tapLabel("返回")) << e2e::shownLine(app);
    ASSERT_TRUE(e2e::onTheHub(app));
    ASSERT_TRUE(app.tapText("快速查看九星码")) << e2e::shownLine(app);
    expectNoPathNoCountdownButWhy(app, "jiuxing-quick-no-code-" + shot);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(app.tapLabel("关闭九星码")) << e2e::shownLine(app);
    ASSERT_TRUE(app.waitForLabelGone("关闭九星码")) << e2e::shownLine(app);
}

// A new user binds by serial and turns payment verification on; the server
// turns it off again, and the hub, shown again after the settings, learns
// it: then the nine-star views follow the code tab, which shows no code,
// both at once and after a restart, on both screens.
TEST(TokenEndToEnd, PaymentVerificationTurnedOffByTheServerLeavesTheNineStarViewsWithoutAPath) {
    for (bool tall : {false, true}) {
        SCOPED_TRACE(tall ? "tall" : "320x480");
        e2e::Options options;
        options.tall = tall;
        options.env = {"QUENTA_URL_SCHEMES=nimbra"};
        e2e::AppSession app(options);
        e2e::throughTheGuideAndTheDemoSerial(app);
        if (HasFatalFailure()) return;
        turnPaymentVerificationOn(app);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(e2e::onTheHub(app));

        app.server().control("hub", R"({"user": {"otp": false}})");
        ASSERT_TRUE(app.tapText("设置")) << e2e::shownLine(app);
        ASSERT_TRUE(app.waitForText("异常消息推送")) << e2e::shownLine(app);
        ASSERT_TRUE(app.waitUntilStill()) << app.stillError();
        ASSERT_TRUE(app.tapLabel("返回")) << e2e::shownLine(app);
        ASSERT_TRUE(e2e::onTheHub(app));
        ASSERT_TRUE(app.waitUntil([&] {
            return foundation::UserDefaults(app.defaultsPath()).integerForKey(StoreKeys::korvxboundstate) == 0;
        })) << app.log();
        const std::string shot = tall ? "tall-e2e" : "e2e";
        expectNoCodeAnywhere(app, shot);
        if (HasFatalFailure()) return;

        ASSERT_TRUE(app.restart()) << app.error();
        ASSERT_TRUE(e2e::onTheHub(app));
        expectNoCodeAnywhere(app, "restarted-" + shot);
        if (HasFatalFailure()) return;
    }
}

// The code tab's home-page switch tells its news over the container; the
// nine-star tab chosen at once, the notice stays its time rather than going
// with the tab that showed it, on both screens. (A notice is shown for 3.5
// seconds: one gone sooner was taken away.)
TEST(TokenEndToEnd, ACodeTabsNoticeOutlastsAChangeOfTabOnBothScreens) {
    const std::string told = "您已成功设置首页显示动态口令";
    const e2e::Options options =
        e2e::launchedBoundPhone(10, [] { Constants::upDateDBSetValue("0", StoreKeys::otpFast); });
    e2e::onTheHubOfBothScreens(options, [&](e2e::AppSession& app, bool tall) {
        ASSERT_TRUE(app.tapText("禾盾令牌")) << app.log();
        ASSERT_TRUE(app.waitForLabel("首页显示动态口令")) << e2e::shownLine(app);
        ASSERT_TRUE(app.waitUntilSettled());
        ASSERT_TRUE(app.tapLabel("首页显示动态口令")) << e2e::shownLine(app);
        ASSERT_TRUE(app.waitForText(told, 10)) << e2e::shownLine(app);
        const double seen = foundation::clock().now();
        ASSERT_TRUE(app.tapLabel("九星连珠")) << e2e::shownLine(app);
        ASSERT_TRUE(app.waitForLabel("cell00")) << e2e::shownLine(app);
        if (!app.frameOf(told)) {
            EXPECT_GT(foundation::clock().now() - seen, 3.0) << "the notice went with the code tab";
        } else {
            EXPECT_TRUE(app.screenshot(tall ? "code-tab-notice-tall-e2e" : "code-tab-notice-e2e"));
        }
    });
}

TEST(TokenEndToEnd, TheVerifyTabOfTheProductContainerLetsAPendingRequestPass) {
    e2e::Options options = e2e::launchedBoundPhone(10, [] { Constants::upDateDBSetValue("0", StoreKeys::keyLogin); });
    e2e::AppSession app(options);
    ASSERT_TRUE(app.ok()) << app.error();
    const long long now = (long long)(foundation::clock().now() * 1000);
    app.server().control("hub",
                         "{\"pending\": [{\"time\": " + std::to_string(now) +
                             ", \"location\": \"浙江杭州\", \"business\": \"修改密码\", \"checkid\": \"E2E7\"}]}");

    ASSERT_TRUE(app.tapText("禾盾令牌")) << app.log();
    // The container opens on the code tab.
    ASSERT_TRUE(app.waitForText("本动态口令已全面支持岚付通付款验证", 20)) << app.log();
    ASSERT_TRUE(app.waitUntilSettled());
    // The code tab fits the window: its foot shows as it opens.
    std::optional<ui::Rect> foot;
    for (const e2e::ShownText& t : app.shownTexts())
        if (t.text == "本动态口令已全面支持岚付通付款验证") foot = t.frame;
    ASSERT_TRUE(foot) << app.log();
    EXPECT_LE(foot->maxY(), 480) << "inside the window";
    // The tab buttons are pictures: the verify tab's is the middle one, right
    // under the bar whose title is the container's.
    std::optional<ui::Rect> title;
    for (const e2e::ShownText& t : app.shownTexts())
        if (t.text == "禾盾令牌" && t.frame.center().y < 80) title = t.frame;
    ASSERT_TRUE(title) << app.log();
    app.tap({160, title->center().y + 22 + 50});

    ASSERT_TRUE(app.waitForText("操作类型：修改密码", 20)) << app.log();
    EXPECT_TRUE(app.waitForText("地点:浙江杭州", 1));
    EXPECT_TRUE(app.screenshot("okv-e2e"));
    // The news is a passing notice: learnt from the program's record of
    // what it showed, not caught on screen.
    const size_t mark = app.shownMark();
    ASSERT_TRUE(app.tapText("放行"));
    ASSERT_TRUE(app.waitForTextShown("放行操作成功", mark, 20)) << app.log();
    EXPECT_TRUE(app.waitForText("当前没有待处理的校验请求", 10));

    auto state = JsonParser().objectWithString(app.server().controlGet("hub"));
    ASSERT_TRUE(state);
    const foundation::Value* approvals = state->get("approvals");
    ASSERT_TRUE(approvals && approvals->asArray());
    ASSERT_EQ(approvals->asArray()->size(), 1u);
    EXPECT_EQ(approvals->at(0)->get("checkid")->description(), "E2E7");
}

// Payment verification turned on from the code tab: the app hands off to
// the payment client, which hands the token back while the app runs (a
// second start that passes it on and ends); back on the main screen the
// switch completes with that token.
TEST(TokenEndToEnd, PaymentVerificationCompletesWithATokenHandedBackWhileTheAppRuns) {
    e2e::Options options = e2e::launchedBoundPhone(3);
    options.env = {"QUENTA_URL_SCHEMES=nimbra"};
    e2e::AppSession app(options);
    ASSERT_TRUE(app.ok()) << app.error();
    ASSERT_TRUE(app.tapText("禾盾令牌")) << app.log();
    // The code tab first says the code does not confirm payments yet.
    ASSERT_TRUE(app.waitForText("您尚未开通岚付通付款验证功能\n请点击页面下方的红色按钮开启", 20))
        << e2e::shownLine(app);
    ASSERT_TRUE(app.tapText("确定"));
    ASSERT_TRUE(app.waitForTextGone("您尚未开通岚付通付款验证功能\n请点击页面下方的红色按钮开启"));
    agreeToPaymentVerification(app);
    if (HasFatalFailure()) return;
    EXPECT_EQ(foundation::UserDefaults(app.defaultsPath()).integerForKey(StoreKeys::korvxboundstate), 1)
        << "the hand-off is pending";

    std::string token;
    handTheTokenBack(app, token);
    if (HasFatalFailure()) return;

    ASSERT_TRUE(app.tapLabel("返回")) << app.log();
    ASSERT_TRUE(app.waitForText("岚付通付款验证开通成功", 20)) << app.log();
    auto hub = JsonParser().objectWithString(app.server().controlGet("hub"));
    ASSERT_TRUE(hub);
    const foundation::Value* tokens = hub->get("korvex_tokens");
    ASSERT_TRUE(tokens && tokens->asArray());
    ASSERT_EQ(tokens->asArray()->size(), 1u);
    EXPECT_EQ(tokens->at(0)->description(), token);
    EXPECT_EQ(foundation::UserDefaults(app.defaultsPath()).integerForKey(StoreKeys::korvxboundstate), 10);
}

// The app is closed while command 33 is out, after the server turned payment
// verification on with a new key whose reply never comes. The next start
// settles it with the server as the running app settles an unknown outcome:
// the server says it is on, so the phone shows no code of its old key and
// says why, and the code tab offers turning it on again.
TEST(TokenEndToEnd, ARestartWhileCommand33IsOutSettlesItWithTheServer) {
    e2e::Options options = e2e::launchedBoundPhone(3, [] { Constants::upDateDBSetValue("1", StoreKeys::otpFast); });
    options.env = {"QUENTA_URL_SCHEMES=nimbra"};
    e2e::AppSession app(options);
    ASSERT_TRUE(app.ok()) << app.error();
    ASSERT_TRUE(e2e::onTheHub(app));
    ASSERT_TRUE(app.waitForText("动态口令")) << e2e::shownLine(app);
    app.server().control("hub", R"({"user": {"otp": false}})");
    handOffAndHandBack(app);
    if (HasFatalFailure()) return;
    // The server turns payment verification on; its answer is held until
    // the app is gone.
    app.server().control("script", R"({"command": 33, "hold": "gone", "apply": true})");
    ASSERT_TRUE(app.tapLabel("返回")) << e2e::shownLine(app);
    auto sent33 = [&] {
        auto log = JsonParser().objectWithString(app.server().controlGet("log"));
        for (const auto& request : *log->get("requests")->asArray())
            if (request.get("command")->intValue() == 33) return true;
        return false;
    };
    ASSERT_TRUE(app.waitUntil(sent33)) << app.log();

    ASSERT_TRUE(app.restart()) << app.error();
    ASSERT_TRUE(app.waitForText(hub::PaymentHandBack::kUnknownOn, 30)) << e2e::shownLine(app) << app.log();
    EXPECT_EQ(foundation::UserDefaults(app.defaultsPath()).integerForKey(StoreKeys::korvxboundstate), 11);
    ASSERT_TRUE(app.tapText("确定"));
    ASSERT_TRUE(e2e::onTheHub(app));
    EXPECT_TRUE(app.waitForTextGone("动态口令")) << e2e::shownLine(app);
    ASSERT_TRUE(app.tapText("禾盾令牌")) << e2e::shownLine(app);
    EXPECT_TRUE(app.waitForText("开启岚付通付款验证")) << e2e::shownLine(app);
    app.server().control("release", R"({"gate": "gone"})");
}

}  // namespace
