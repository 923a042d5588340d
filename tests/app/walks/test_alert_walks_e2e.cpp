// Alerts in the real window, on both screens, from an empty data folder.
// What became of a let-go is not covered by the request's prompt, nor does
// it come back stale after the prompt is answered. Keys typed while an alert
// is up: on the set-PIN screen behind the 关闭防暴力猜解 alert, and on the
// start-PIN screen behind the 密码错误 alert of a wrong PIN, the right PIN
// included. The screen behind stays as it was (its prompt, and the PIN
// boxes read from the window's pixels), nothing is stored, one alert shows
// at a time, and Return and Escape close the alert; after it the PIN counts
// again.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/core/StoreKeys.h"
#include "app/screens/hub/HubModel.h"
#include "app/screens/hub/LoginApprovals.h"
#include "app/screens/pin/PinLabels.h"
#include "app/screens/pin/PinModel.h"
#include "lib/json/JsonParser.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/Image.h"
#include "tests/support/e2e/AppSession.h"
#include "tests/support/e2e/Roads.h"

namespace {

using e2e::shownLine;

// The PIN boxes as the window shows them, once the screen is still.
std::shared_ptr<ui::Image> pinBoxes(const e2e::AppSession& app) {
    const auto boxes = app.frameOf(pin::kPinBoxesLabel, true);
    return boxes ? app.grab(*boxes) : nullptr;
}

bool sameBoxes(const std::shared_ptr<ui::Image>& a, const std::shared_ptr<ui::Image>& b) {
    return a && b && a->pixelWidth() == b->pixelWidth() && a->pixelHeight() == b->pixelHeight() &&
           a->rgbaPixels() == b->rgbaPixels();
}

// How many alerts show: each has one 确定 button (the PIN screens' alerts
// have no other), whose title lies inside it.
int alertsShown(const e2e::AppSession& app) {
    std::vector<ui::Rect> buttons;
    for (const auto& t : app.shownTexts())
        if (!t.label && t.text == "确定") buttons.push_back(t.frame);
    int n = 0;
    for (const ui::Rect& b : buttons) {
        bool inAnother = false;
        for (const ui::Rect& other : buttons) inAnother = inAnother || (other != b && other.containsRect(b));
        n += inAnother ? 0 : 1;
    }
    return n;
}

// With `title` up over a PIN screen showing `prompt`: four digits typed
// reach nothing behind it, and `close` takes the alert away, leaving no
// other behind it.
void typingBehindTheAlertChangesNothing(e2e::AppSession& app, const std::string& title, const std::string& prompt,
                                        const std::string& digits, void (e2e::AppSession::*close)()) {
    ASSERT_TRUE(app.waitForText(title)) << shownLine(app) << app.log();
    const auto underTheAlert = pinBoxes(app);
    ASSERT_TRUE(underTheAlert) << shownLine(app);
    app.type(digits);
    ASSERT_TRUE(app.waitUntilStill()) << app.stillError();
    EXPECT_TRUE(sameBoxes(underTheAlert, pinBoxes(app))) << "the typed digits filled the PIN boxes behind " << title;
    EXPECT_EQ(alertsShown(app), 1) << shownLine(app);
    EXPECT_TRUE(app.frameOf(prompt)) << shownLine(app);
    (app.*close)();
    ASSERT_TRUE(app.waitForTextGone(title)) << shownLine(app);
    ASSERT_TRUE(app.waitUntilStill()) << app.stillError();
    EXPECT_EQ(alertsShown(app), 0) << "an older alert came back: " << shownLine(app);
    EXPECT_TRUE(app.frameOf(prompt)) << shownLine(app);
}

void alertsKeepTheKeysFromThePinScreens(bool tall) {
    e2e::Options options;
    options.tall = tall;
    e2e::AppSession app(options);
    e2e::throughTheGuideAndTheDemoSerial(app);
    if (::testing::Test::HasFatalFailure()) return;

    // The set-PIN screen: the guard switched off and on again, digits typed
    // behind each alert.
    ASSERT_TRUE(app.tapText("设置"));
    ASSERT_TRUE(app.tapText("启动密码")) << shownLine(app);
    ASSERT_TRUE(app.waitForText("请输入软件启动密码")) << shownLine(app) << app.log();
    const auto emptyBoxes = pinBoxes(app);
    ASSERT_TRUE(emptyBoxes) << shownLine(app);
    ASSERT_TRUE(app.tapText(" 开启防暴力猜解"));
    typingBehindTheAlertChangesNothing(app, "关闭防暴力猜解", "请输入软件启动密码", "2580",
                                       &e2e::AppSession::pressEscape);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(app.tapText(" 开启防暴力猜解"));
    typingBehindTheAlertChangesNothing(app, "开启防暴力猜解", "请输入软件启动密码", "2580",
                                       &e2e::AppSession::pressReturn);
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_TRUE(sameBoxes(emptyBoxes, pinBoxes(app)));
    EXPECT_EQ(e2e::storedValue(app, StoreKeys::passward), "null");

    // The PIN set with the guard on, as the screen says it is.
    app.type("2580");
    ASSERT_TRUE(app.waitForText("重新输入软件启动密码")) << shownLine(app);
    app.type("2580");
    ASSERT_TRUE(app.waitForText("设置成功")) << shownLine(app) << app.log();
    ASSERT_TRUE(app.tapText("确定"));
    ASSERT_TRUE(app.waitForText("异常消息推送")) << shownLine(app);
    EXPECT_EQ(e2e::storedValue(app, StoreKeys::passward), "2580");
    EXPECT_EQ(e2e::storedValue(app, StoreKeys::safe_password), "1");

    // Started again: a wrong PIN, then the right one typed behind its alert.
    ASSERT_TRUE(app.restart()) << app.error();
    ASSERT_TRUE(app.waitForText(pin::countLabel("0"))) << shownLine(app) << app.log();
    const auto clean = pinBoxes(app);
    app.type("1111");
    typingBehindTheAlertChangesNothing(app, "密码错误", pin::countLabel("1"), "2580", &e2e::AppSession::pressReturn);
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(e2e::storedValue(app, StoreKeys::faild_count), "1");
    EXPECT_TRUE(sameBoxes(clean, pinBoxes(app)));
    ASSERT_TRUE(app.frameOf("请输入软件启动密码")) << "the right PIN behind the alert let the user in";

    // The PIN counts again once the alert is gone.
    app.type("2580");
    ASSERT_TRUE(app.waitForTextGone("请输入软件启动密码")) << shownLine(app) << app.log();
    ASSERT_TRUE(e2e::onTheHub(app));
    EXPECT_EQ(e2e::storedValue(app, StoreKeys::faild_count), "0");
}

// The test server's record of a control name ("log", "hub").
foundation::Value serverRecord(e2e::AppSession& app, const std::string& name) {
    auto value = JsonParser().objectWithString(app.server().controlGet(name));
    return value ? *value : foundation::Value();
}

int pollsSent(e2e::AppSession& app) {
    int n = 0;
    const foundation::Value log = serverRecord(app, "log");
    if (const foundation::Value* requests = log.get("requests"); requests && requests->asArray())
        for (const foundation::Value& r : *requests->asArray())
            n += r.get("command") && r.get("command")->intValue() == 21 ? 1 : 0;
    return n;
}

// From an empty data folder to the hub, a login waits; its first let-go is
// lost before the server acts on it, and the hub says the request still
// waits. That alert stays on top while the polls go on (the request's
// prompt does not come over it); once it is read the prompt comes again, the
// second let-go goes through, and nothing older comes back to tell what is
// no longer so.
void aLetGosOutcomeStaysTrue(bool tall) {
    using hub::LoginApprovals;
    e2e::Options options;
    options.tall = tall;
    e2e::AppSession app(options);
    e2e::throughTheGuideAndTheDemoSerial(app);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(e2e::onTheHub(app));

    app.server().control("script", R"({"command": 19, "fault": "drop"})");
    const long long now = (long long)(foundation::clock().now() * 1000);
    app.server().control("hub", "{\"pending\": [{\"time\": " + std::to_string(now) +
                                    ", \"location\": \"浙江杭州\", \"business\": \"登录\", \"checkid\": \"TWICE\"}]}");
    ASSERT_TRUE(app.waitForText(hub::kVerifyTitle)) << shownLine(app) << app.log();
    ASSERT_TRUE(app.tapText("放行"));
    ASSERT_TRUE(app.waitForText(LoginApprovals::kUnknownStillPending)) << shownLine(app) << app.log();

    // Two more polls find the request pending; the alert stays in front.
    const int polls = pollsSent(app);
    ASSERT_TRUE(app.waitUntil([&] { return pollsSent(app) >= polls + 2; })) << app.log();
    ASSERT_TRUE(app.waitUntilStill()) << app.stillError();
    EXPECT_FALSE(app.frameOf(hub::kVerifyTitle)) << "the prompt came over the outcome: " << shownLine(app);
    EXPECT_EQ(alertsShown(app), 1) << shownLine(app);
    EXPECT_TRUE(app.screenshot(tall ? "letgo-outcome-kept-tall" : "letgo-outcome-kept"));

    ASSERT_TRUE(app.tapText("确定"));
    ASSERT_TRUE(app.waitForText(hub::kVerifyTitle)) << shownLine(app) << app.log();
    ASSERT_TRUE(app.tapText("放行"));
    ASSERT_TRUE(app.waitForText("放行操作成功")) << shownLine(app) << app.log();
    ASSERT_TRUE(app.tapText("确定"));
    ASSERT_TRUE(app.waitForTextGone("放行操作成功")) << shownLine(app);
    ASSERT_TRUE(app.waitUntilStill()) << app.stillError();
    EXPECT_FALSE(app.frameOf(LoginApprovals::kUnknownStillPending)) << "a stale alert came back: " << shownLine(app);
    EXPECT_EQ(alertsShown(app), 0) << shownLine(app);
    EXPECT_TRUE(app.screenshot(tall ? "letgo-second-done-tall" : "letgo-second-done"));
    const foundation::Value held = serverRecord(app, "hub");
    ASSERT_TRUE(held.get("pending") && held.get("pending")->asArray());
    EXPECT_TRUE(held.get("pending")->asArray()->empty());
    ASSERT_TRUE(held.get("approvals") && held.get("approvals")->asArray());
    ASSERT_EQ(held.get("approvals")->asArray()->size(), 1u);
    EXPECT_EQ(held.get("approvals")->asArray()->at(0).get("checkid")->description(), "TWICE");
}

class AlertWalk : public ::testing::Test {};

TEST_F(AlertWalk, KeysTypedBehindThePinScreensAlertsReachNothing) { alertsKeepTheKeysFromThePinScreens(false); }

TEST_F(AlertWalk, OnTheTallScreenKeysTypedBehindThePinScreensAlertsReachNothing) {
    alertsKeepTheKeysFromThePinScreens(true);
}

TEST_F(AlertWalk, ALetGosOutcomeIsNotCoveredByThePromptNorComesBackStale) { aLetGosOutcomeStaysTrue(false); }

TEST_F(AlertWalk, OnTheTallScreenALetGosOutcomeIsNotCoveredByThePromptNorComesBackStale) {
    aLetGosOutcomeStaysTrue(true);
}

}  // namespace
