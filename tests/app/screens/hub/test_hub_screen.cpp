// The main screen on the screen fixture: a bound account, the test server,
// the manual clock and the headless window.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/core/CoreConstants.h"
#include "app/core/GetOtp.h"
#include "app/core/LockMask.h"
#include "app/core/PushSettingRecord.h"
#include "app/core/SafePhoneRecord.h"
#include "app/core/SharedScreenState.h"
#include "app/core/StoreKeys.h"
#include "app/cycle/Constants.h"
#include "app/screens/hub/HubScreens.h"
#include "app/screens/hub/KAVOMainFrameViewController.h"
#include "app/screens/token/DcodeViewController.h"
#include "app/screens/token/OtpViewController.h"
#include "app/screens/token/TokenScreens.h"
#include "lib/json/JsonParser.h"
#include "lib/kit/DnNotificationManager.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Time.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Control.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Text.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/analytics/TrackerHits.h"
#include "tests/support/screens/ScreenFixture.h"

namespace {

using Hub = KAVOMainFrameViewController;

class HubTest : public screentest::ScreenFixture {
public:
    HubTest() = default;
    explicit HubTest(Options options) : ScreenFixture(options) {}

protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        if (HasFatalFailure()) return;
        foundation::TimeZone::setLocal(foundation::TimeZone::fixed(8 * 3600));
        // Not the first start of this build (which would settle the payment
        // state and take the code off the home page).
        Constants::initPersonalUseCheckAndRateVar();
        defaults().setInteger("korvxboundstate", 3);
        Constants::upDateDBSetValue("1", StoreKeys::otpFast);
        Constants::upDateDBSetValue("0", StoreKeys::keyLogin);
        map = std::make_unique<ui::ScreenMap>();
        registerTokenScreens(*map);
        registerHubScreens(*map);
    }
    void TearDown() override {
        hub.reset();
        ScreenFixture::TearDown();
    }
    void showHub() {
        hub = std::dynamic_pointer_cast<Hub>(show(*map, "KAVOMainFrameViewController"));
        ASSERT_TRUE(hub);
    }
    // The hub part of the server's state.
    foundation::Value hubState() { return *JsonParser().objectWithString(server().controlGet("hub")); }
    int count(int command, const char* op = nullptr) {
        int n = 0;
        for (const foundation::Value& entry : serverLog()) {
            if (entry.get("command")->intValue() != command) continue;
            const foundation::Value* fields = entry.get("fields");
            if (op && !(fields->asArray() && fields->asArray()->size() > 1 && fields->at(1)->description() == op))
                continue;
            ++n;
        }
        return n;
    }
    bool waitForCommand(int command, int times = 1, const char* op = nullptr) {
        return waitFor([&] { return count(command, op) >= times; });
    }
    // Waits until the server has seen `times` requests of the command and is
    // done with every one: none is still on its way to read what the test
    // changes next, or to take an answer scripted for a later request.
    bool waitForAnswered(int command, int times) {
        return waitFor([&] {
            int seen = 0;
            for (const foundation::Value& entry : serverLog()) {
                if (entry.get("command")->intValue() != command) continue;
                if (!entry.get("answered")->boolValue()) return false;
                ++seen;
            }
            return seen >= times;
        });
    }
    // Waits until every command and download under way has ended and its
    // reply has been handled.
    void settleReplies() {
        ASSERT_TRUE(waitFor(
            [] { return KAVOCommandViewController::commandsUnderWay() == 0 && Hub::unattendedUnderWay() == 0; }));
        driver().settle();
    }
    // With an advert offered and the account locked all day: the banner,
    // once it rests under the status bar, covers nothing of the hub that a
    // person reads or taps, and the lock's padlock lies clear of the row of
    // buttons.
    void expectTheBannerAndThePadlockClearOfTheControls() {
        defaults().setInteger("accountlock", 0xFFFFFF);
        server().control("hub", R"({"user": {"duration": 16777215, "enabletime": 1700000000000}})");
        showHub();
        ASSERT_TRUE(waitFor([] { return !DnNotificationManager::sharedManager().notificationQueueForAD().empty(); }));
        driver().advance(0.6);
        auto banner = DnNotificationManager::sharedManager().notificationQueueForAD().at(0);
        // (In the window's points: the banner hangs in the window.)
        const ui::Rect bannerFrame = banner->frame();
        EXPECT_EQ(bannerFrame.y(), 20);
        EXPECT_NEAR(bannerFrame.height(), ui::Screen::main().bounds().height() / 16, 0.01);
        int looked = 0;
        std::vector<ui::View*> todo{hub->view()};
        while (!todo.empty()) {
            ui::View* v = todo.back();
            todo.pop_back();
            if (v->isHidden() || v->alpha() <= 0) continue;
            for (const auto& s : v->subviews()) todo.push_back(s.get());
            if (!dynamic_cast<ui::Control*>(v) && v->displayedText().empty()) continue;
            ++looked;
            const ui::Rect f = v->convertRectToView(v->bounds(), nullptr);
            EXPECT_FALSE(f.intersects(bannerFrame))
                << v->className() << " \"" << v->displayedText() << "\" at " << f.y() << "+" << f.height();
        }
        EXPECT_GE(looked, 8);
        ASSERT_FALSE(hub->lockImg()->isHidden());
        const ui::Rect padlock = hub->lockImg()->convertRectToView(hub->lockImg()->bounds(), nullptr);
        for (const char* title : {"账号保护", "个人中心", "禾盾令牌", "安全日志"}) {
            ui::View* button = driver().findByText(title);
            ASSERT_NE(button, nullptr) << title;
            const ui::Rect f = button->convertRectToView(button->bounds(), nullptr);
            EXPECT_FALSE(f.intersects(padlock)) << title << " at " << f.y() << ", the padlock at " << padlock.y();
        }
    }
    // Command 33 whose outcome is unknown, each way, with the server turning
    // payment verification on first or not: the user is told what the
    // account data read again say, and the phone shows a code only while
    // its key is the server's. Then, where the key did not come, turning
    // payment verification on again from the code tab brings it.
    void expectAnUnknownCommand33ToBeSettledWithTheServer() {
        using hub::PaymentHandBack;
        struct Case {
            UnknownOutcome outcome;
            const char* recheckFault;  // how the account data read again fails (nullptr: it answers)
            bool otpSaid;              // the account data carry "otp"
            const char* message;
        };
        std::vector<Case> cases;
        for (const UnknownOutcome& o : unknownOutcomes())
            cases.push_back({o, nullptr, true, o.applied ? PaymentHandBack::kUnknownOn : PaymentHandBack::kUnknownOff});
        cases.push_back({{"drop", true}, "http500", true, PaymentHandBack::kUnknownNoRead});
        cases.push_back({{"drop", false}, "garbled", true, PaymentHandBack::kUnknownNoRead});
        cases.push_back({{"http500", false}, nullptr, false, PaymentHandBack::kUnknownNoRead});

        ui::Application::shared().registerURLScheme("nimbra");
        server().control("hub", R"({"user": {"otp": false}})");
        showHub();
        ASSERT_TRUE(waitForCommand(14, 1, "1"));
        settleReplies();
        int sent = 0;
        size_t applied = 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.outcome.name() + (c.recheckFault ? std::string(", read again: ") + c.recheckFault : "") +
                         (c.otpSaid ? "" : ", no otp"));
            defaults().setInteger("korvxboundstate", 1);
            defaults().setInteger("laststate", 3);
            defaults().setString("korvextoken", "T" + std::to_string(sent + 1));
            server().control("hub", c.otpSaid ? R"({"user": {"otp": false}})" : R"({"user": {"otp": null}})");
            scriptUnknownOutcome(33, c.outcome);
            if (c.recheckFault) script({{"command", 14}, {"fault", c.recheckFault}});
            const int reads = count(14, "1");
            hub->viewDidAppear(false);
            passTheDeadline(c.outcome);
            ASSERT_TRUE(waitFor([&] { return alertTitled(kOutcomeUnknownTitle) != nullptr; }));
            EXPECT_EQ(alertTitled(kOutcomeUnknownTitle)->message(), c.message);
            EXPECT_EQ(alertTitled("错误"), nullptr);
            EXPECT_EQ(count(33), ++sent);
            EXPECT_EQ(count(14, "1"), reads + 1);
            if (c.outcome.applied) ++applied;
            EXPECT_EQ(hubState().get("korvex_tokens")->asArray()->size(), applied);
            const bool off = c.message == std::string(PaymentHandBack::kUnknownOff);
            EXPECT_EQ(defaults().integerForKey("korvxboundstate"), off ? 3 : 11);
            EXPECT_EQ(defaults().integerForKey("laststate"), off ? 3 : 11);
            // The old key's code only while the server is known to be off.
            EXPECT_EQ(hub->otpLabel()->isHidden(), !off);
            EXPECT_EQ(hub->codePanel()->isHidden(), !off);
            if (off) EXPECT_EQ(hub->otpLabel()->text(), GetOtp::otpCreate(account().bid, account().difftime));
            EXPECT_EQ(store(StoreKeys::bid), account().bid);
            alertTitled(kOutcomeUnknownTitle)->clickButtonAtIndex(0);
            releaseHeld();
            // Both overlays done, the command's and the re-read's, and gone:
            // an overlay still up would keep the next case from reading again.
            for (int tag : {Hub::kTagKorvex, Hub::kTagKorvexRecheck})
                ASSERT_TRUE(waitFor([&] { return !hub->hud(tag) || !hub->hud(tag)->taskInProgress(); }));
            driver().advance(0.4);
            ASSERT_TRUE(waitFor([&] { return !hub->hud(Hub::kTagKorvexRecheck); }));
        }
        ASSERT_EQ(defaults().integerForKey("korvxboundstate"), 11);

        // Nor the quick nine-star sheet a path.
        ASSERT_TRUE(driver().tapText("快速查看九星码"));
        driver().advance(0.6);
        auto* sheet = dynamic_cast<DcodeViewController*>(hub->semiModalView().get());
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->code(), "");
        // It says why, where its countdown would run.
        EXPECT_NE(driver().findByText(DcodeViewController::kKeyMissingReason), nullptr);
        EXPECT_TRUE(sheet->lable()->isHidden());
        ASSERT_TRUE(driver().tapAccessibilityLabel("关闭九星码"));
        driver().advance(0.6);

        // The code tab shows no code either, and offers payment verification again.
        server().control("hub", R"({"user": {"otp": true}})");
        ASSERT_TRUE(driver().tapText("禾盾令牌"));
        driver().advance(0.5);
        ASSERT_EQ(std::string(navigation()->topViewController()->className()), "KAVOSafeProductViewController");
        EXPECT_NE(driver().findByText(OtpViewController::kKeyMissingInformation), nullptr);
        ui::View* again = driver().findByText("开启岚付通付款验证");
        ASSERT_NE(again, nullptr);
        const ui::Rect shown = again->convertRectToView(again->bounds(), nullptr);
        EXPECT_LE(shown.maxY(), ui::Screen::main().bounds().height());
        driver().tap(again);
        ASSERT_TRUE(waitFor([&] { return alertTitled("提示") != nullptr; }));
        EXPECT_EQ(alertTitled("提示")->message(), "是否为岚付通帐号\ndemo_pay@korvex.test\n开通付款验证？");
        alertTitled("提示")->clickButtonAtIndex(0);
        driver().advance(0.5);
        EXPECT_EQ(defaults().integerForKey("korvxboundstate"), 1);
        ASSERT_EQ(ui::Application::shared().openedURLs().size(), 1u);
        // The payment app hands its token back; the hub, shown again, completes.
        defaults().setString("korvextoken", "kvtoken-demo-0001");
        navigation()->popViewControllerAnimated(false);
        driver().settle();
        ASSERT_TRUE(waitFor([&] { return alertTitled("提示") != nullptr; }));
        EXPECT_EQ(alertTitled("提示")->message(), "岚付通付款验证开通成功");
        EXPECT_EQ(count(33), sent + 1);
        EXPECT_EQ(defaults().integerForKey("korvxboundstate"), 10);
        EXPECT_EQ(defaults().integerForKey("laststate"), 10);
        EXPECT_FALSE(hub->otpLabel()->isHidden());
        EXPECT_EQ(hub->otpLabel()->text(), GetOtp::otpCreate(account().bid, store(StoreKeys::diffTime)));
        alertTitled("提示")->clickButtonAtIndex(0);
        driver().advance(0.4);
    }
    ui::AlertView* alertTitled(const std::string& title) {
        for (ui::AlertView* a : ui::AlertView::visibleAlerts())
            if (a->title() == title) return a;
        return nullptr;
    }
    std::string store(const char* key) { return Constants::getValueFromDBByKey(key).value_or("<no store>"); }
    // A pending login made `age` seconds ago by the server's clock.
    std::string pending(long long timeMs, const char* business = "登录", const char* checkid = nullptr) {
        std::string entry =
            "{\"time\": " + std::to_string(timeMs) + ", \"location\": \"杭州\", \"business\": \"" + business + "\"";
        if (checkid) entry += std::string(", \"checkid\": \"") + checkid + "\"";
        return entry + "}";
    }
    long long nowMs() { return (long long)clock().now() * 1000; }

    std::unique_ptr<ui::ScreenMap> map;
    std::shared_ptr<Hub> hub;
};

TEST_F(HubTest, ShowsTheAccountAndTheLiveCodeWhichTurnsAtTheWindowBoundary) {
    showHub();
    ASSERT_TRUE(waitFor([&] { return hub->nameLabel()->text() == "小禾"; }));
    EXPECT_EQ(hub->phoneLabel()->text(), "13812345678");
    EXPECT_EQ(store(StoreKeys::username), "小禾");
    EXPECT_FALSE(hub->otpLabel()->isHidden());
    EXPECT_EQ(hub->otpLabel()->text(), GetOtp::otpCreate(account().bid, account().difftime));
    // Icons of the seeded account: push on, no start PIN, no quick verify.
    EXPECT_FALSE(hub->smallImg(0)->isHidden());
    EXPECT_EQ(hub->smallImg(0)->accessibilityLabel(), "push_icon");
    EXPECT_TRUE(hub->smallImg(1)->isHidden());

    // The manual clock starts 20 s into a window: the code holds for 9 s more
    // and turns on the 10th.
    const std::string first = hub->otpLabel()->text();
    driver().advance(9.0);
    EXPECT_EQ(hub->otpLabel()->text(), first);
    driver().advance(1.0);
    EXPECT_NE(hub->otpLabel()->text(), first);
    EXPECT_EQ(hub->otpLabel()->text(), GetOtp::otpCreate(account().bid, account().difftime));

    // The account data are asked for on every appearance.
    hub->viewWillDisappear(false);
    EXPECT_FALSE(hub->codeTimerRunning());
    hub->viewWillAppear(false);
    EXPECT_TRUE(waitForCommand(14, 2, "1"));
}

// A remote log-out in the account data wipes the binding: the code of the
// key the server no longer holds does not stay on the hub behind the alert,
// nor turn to the next window's.
TEST_F(HubTest, ARemoteLogOutTakesTheCodeOffTheHub) {
    // (The badge's read is command 14 too: both are answered so.)
    for (int i = 0; i < 2; ++i) script({{"command", 14}, {"result", 201}});
    showHub();
    ASSERT_TRUE(waitFor([] { return ui::AlertView::frontmost() != nullptr; }));
    EXPECT_EQ(ui::AlertView::frontmost()->tag(), 0xFFFF);
    settleReplies();
    driver().advance(30.0);
    EXPECT_TRUE(hub->otpLabel()->isHidden() || hub->otpLabel()->text().empty())
        << "the hub shows " << hub->otpLabel()->text() << " as the code";
    EXPECT_TRUE(hub->codePanel()->isHidden());
}

// The push setting is the user's choice the server holds (command 17): the
// phone allowing notifications at this launch does not turn it back on.
TEST_F(HubTest, ThePushSettingTheServerHoldsOffStaysOffWhenThePhoneAllowsNotices) {
    server().control("safephone", R"({"push": "0"})");
    ASSERT_TRUE(Constants::upDateDBSetValue("0", StoreKeys::isPushInfo));
    defaults().setString(StoreKeys::isPushInfo, "1");  // what the launch stores for the phone
    showHub();
    ASSERT_TRUE(waitFor([&] { return hub->nameLabel()->text() == "小禾"; }));
    const foundation::Value held = *JsonParser().objectWithString(server().controlGet("safephone"));
    EXPECT_EQ(held.get("push")->description(), "0");
    EXPECT_EQ(store(StoreKeys::isPushInfo), "0");
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(hub->smallImg(i)->isHidden() || hub->smallImg(i)->accessibilityLabel() != "push_icon") << i;
}

// A push setting and a safe phone the server took while the store refused
// them (a full disk): the hub's icons show what the server holds while the
// store still refuses, and once it writes again, when the store keeps them.
TEST_F(HubTest, TheIconsShowWhatTheServerTookWhenTheStoreRefusedIt) {
    for (const bool refusing : {true, false}) {
        SCOPED_TRACE(refusing ? "the store refusing" : "the store writing again");
        {
            testsupport::FileSizeLimit full(512);
            ASSERT_FALSE(pushsetting::keep("0"));
            ASSERT_FALSE(safephone::keep("138******78"));
        }
        std::optional<testsupport::FileSizeLimit> full;
        if (refusing) full.emplace(512);
        showHub();
        std::vector<std::string> icons;
        for (int i = 0; i < 6; ++i)
            if (!hub->smallImg(i)->isHidden()) icons.push_back(hub->smallImg(i)->accessibilityLabel());
        EXPECT_EQ(icons, std::vector<std::string>{"yuancheng"});
        full.reset();
        EXPECT_EQ(store(StoreKeys::isPushInfo), refusing ? "1" : "0");
        EXPECT_EQ(store(StoreKeys::safePhone), refusing ? "null" : "138******78");
        navigation()->setViewControllers({}, false);
        hub.reset();
        driver().settle();
        ASSERT_TRUE(Constants::upDateDBSetValue("1", StoreKeys::isPushInfo));
        ASSERT_TRUE(Constants::upDateDBSetValue("null", StoreKeys::safePhone));
    }
}

TEST_F(HubTest, CodeAreaHiddenWhileTheBindingIsNotUsable) {
    defaults().setInteger("korvxboundstate", 2);
    showHub();
    EXPECT_TRUE(hub->otpLabel()->isHidden());
    EXPECT_FALSE(hub->codeTimerRunning());
    // Nor the panel's caption, over nothing.
    EXPECT_EQ(driver().findByText("动态口令"), nullptr);
    defaults().setInteger("korvxboundstate", 10);
    hub->showFast();
    EXPECT_FALSE(hub->otpLabel()->isHidden());
    EXPECT_TRUE(hub->codeTimerRunning());
    EXPECT_NE(driver().findByText("动态口令"), nullptr);
}

TEST_F(HubTest, MissingNameAndShortPhoneAreShownAndStoredAsTheirStandIns) {
    server().control("hub", R"({"user": {"name": "", "phone": "1381234"}})");
    showHub();
    ASSERT_TRUE(waitFor([&] { return hub->nameLabel()->text() == "安全中心"; }));
    EXPECT_EQ(hub->phoneLabel()->text(), "未绑定");
    EXPECT_EQ(store(StoreKeys::username), "安全中心");
    EXPECT_EQ(store(StoreKeys::phoneNo), "未绑定");
}

TEST_F(HubTest, PaymentVerificationTurnedOffByTheServerHidesTheCode) {
    defaults().setInteger("korvxboundstate", 10);
    defaults().setInteger("laststate", 10);
    server().control("hub", R"({"user": {"otp": false}})");
    showHub();
    ASSERT_TRUE(waitFor([&] { return defaults().integerForKey("korvxboundstate") == 0; }));
    EXPECT_EQ(defaults().integerForKey("laststate"), 0);
    EXPECT_TRUE(hub->otpLabel()->isHidden());
    settleReplies();

    // Nor does the quick sheet draw a path or count down: it says why.
    ASSERT_TRUE(driver().tapText("快速查看九星码"));
    driver().advance(0.6);
    auto* sheet = dynamic_cast<DcodeViewController*>(hub->semiModalView().get());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->path(), "");
    EXPECT_EQ(sheet->drawing().cells[0][0], "ba.png");
    EXPECT_TRUE(sheet->lable()->isHidden());
    EXPECT_TRUE(sheet->progressView()->isHidden());
    ui::View* why = driver().findByText(DcodeViewController::kNoCodeReason);
    ASSERT_NE(why, nullptr);
    EXPECT_FALSE(why->isHidden());
    const ui::Rect shown = why->convertRectToView(why->bounds(), nullptr);
    EXPECT_LE(shown.maxY(), ui::Screen::main().bounds().height());
    ASSERT_TRUE(driver().tapAccessibilityLabel("关闭九星码"));
    driver().advance(0.6);
}

TEST_F(HubTest, SpokenDigitsPlayInOrderAtTheirSpacingAndASecondPressIsIgnored) {
    showHub();
    const std::string code = hub->otpLabel()->text();
    ASSERT_EQ(code.size(), 6u);
    ASSERT_TRUE(driver().tapAccessibilityLabel("朗读口令"));
    EXPECT_FALSE(hub->showOtpBtn()->isEnabled());
    EXPECT_DOUBLE_EQ(hub->otpBeeper()->alpha(), 0.15);
    driver().advance(1.0);
    hub->playerSound();  // while speaking: nothing more is queued
    driver().advance(2.1);
    const auto& played = hub->speaker().played();
    ASSERT_EQ(played.size(), 6u);
    for (size_t i = 0; i < played.size(); ++i) {
        EXPECT_EQ(played[i].digit, code[i] - '0');
        EXPECT_TRUE(played[i].audible) << "digit " << i;
        if (i) {
            EXPECT_NEAR(played[i].at - played[i - 1].at, 0.6, 1e-6);
        }
    }
    // Ready again one second after the last digit's turn (4.6 s in all).
    driver().advance(1.3);
    EXPECT_FALSE(hub->showOtpBtn()->isEnabled());
    driver().advance(0.25);
    EXPECT_TRUE(hub->showOtpBtn()->isEnabled());
    EXPECT_DOUBLE_EQ(hub->otpBeeper()->alpha(), 1.0);
    EXPECT_EQ(hub->speaker().played().size(), 6u);
}

class HubVerifyTest : public HubTest {
protected:
    void SetUp() override {
        HubTest::SetUp();
        if (HasFatalFailure()) return;
        Constants::upDateDBSetValue("1", StoreKeys::keyLogin);
        // The server's clock is the device's.
        server().control("clock", "{\"time\": " + std::to_string((long long)clock().now()) + "}");
    }
};

TEST_F(HubVerifyTest, PollsEverySixSecondsOnlyWhileTheGateIsOpen) {
    showHub();
    ASSERT_TRUE(waitForCommand(21, 1));
    EXPECT_TRUE(hub->isPolling());
    driver().advance(6.0);
    ASSERT_TRUE(waitForCommand(21, 2));
    driver().advance(5.9);
    settleReplies();
    EXPECT_EQ(count(21), 2);
    driver().advance(0.1);
    ASSERT_TRUE(waitForCommand(21, 3));
    // The one-key-verify tab holds the gate: no polls.
    SharedScreenState::holdMainPolling(SharedScreenState::kPollsVerifyTab);
    driver().advance(12.0);
    settleReplies();
    EXPECT_EQ(count(21), 3);
    SharedScreenState::releaseMainPolling(SharedScreenState::kPollsVerifyTab);
    // Switched off: the poller stops and the gate closes; a quick off and on
    // leaves one poller.
    Constants::upDateDBSetValue("0", StoreKeys::keyLogin);
    hub->viewWillAppear(false);
    EXPECT_FALSE(hub->isPolling());
    EXPECT_EQ(SharedScreenState::SEIZE_MAIN_PULLING().load(), SharedScreenState::kPollsSwitchedOff);
    Constants::upDateDBSetValue("1", StoreKeys::keyLogin);
    hub->viewWillAppear(false);
    hub->viewWillAppear(false);
    ASSERT_TRUE(waitForCommand(21, 4));
    driver().advance(6.0);
    ASSERT_TRUE(waitForCommand(21, 5));
    settleReplies();
    EXPECT_EQ(count(21), 5);
}

TEST_F(HubVerifyTest, ThreeRequestsWithTheLastIgnoredRaiseTheSecondAndLetGoApprovesIt) {
    trackertest::RecordingTracker tracker;
    const long long t = nowMs() - 10'700;  // made 10.7 s ago
    server().control("hub", "{\"pending\": [" + pending(t + 5000, "支付", "C3") + "]}");
    showHub();
    ASSERT_TRUE(waitFor([&] { return hub->verifyAlert()->isVisible(); }));
    ASSERT_TRUE(driver().tapText("忽略"));
    driver().advance(0.5);
    EXPECT_FALSE(hub->hasCountdownTimer());
    server().control("hub", "{\"clear_pending\": true, \"pending\": [" + pending(t - 3000, "登录", "C1") + ", " +
                                pending(t, "修改密码", "C2") + ", " + pending(t + 5000, "支付", "C3") + "]}");
    driver().advance(5.5);
    ASSERT_TRUE(waitFor([&] { return hub->verifyAlert()->isVisible(); }));
    EXPECT_EQ(hub->verifyAlert()->title(), "一键校验请求");
    EXPECT_EQ(hub->verifyAlert()->message(), "时间：" +
                                                 foundation::formatDate(double(t / 1000), "yyyy-MM-dd HH:mm:ss") +
                                                 "\n地点：杭州\n操作：修改密码\n剩余有效时间：43秒");
    EXPECT_EQ(hub->okvCountDown(), 43);
    driver().advance(1.0);
    EXPECT_EQ(hub->okvCountDown(), 42);
    EXPECT_NE(hub->verifyAlert()->message().find("剩余有效时间：42秒"), std::string::npos);

    ASSERT_TRUE(driver().tapText("放行"));
    ASSERT_TRUE(waitFor([&] { return alertTitled("成功") != nullptr; }));
    EXPECT_EQ(alertTitled("成功")->message(), "放行操作成功");
    foundation::Value state = hubState();
    ASSERT_EQ(state.get("approvals")->asArray()->size(), 1u);
    EXPECT_EQ(state.get("approvals")->at(0)->get("checkid")->description(), "C2");
    EXPECT_FALSE(hub->hasCountdownTimer());
    EXPECT_TRUE(hub->pendingRequests().empty());
    // The let-go ran after a handshake, and polling resumes when its overlay has gone.
    EXPECT_EQ(count(0), 1);
    ASSERT_TRUE(waitFor([&] { return !hub->hud(Hub::kTagLetGo) || !hub->hud(Hub::kTagLetGo)->taskInProgress(); }));
    driver().advance(0.4);
    EXPECT_EQ(SharedScreenState::SEIZE_MAIN_PULLING().load(), 0);
    // A tick after the list was emptied changes nothing.
    hub->timerIntervalFunction();
    EXPECT_EQ(hub->okvCountDown(), 0);
    // Both answers reach the collector under the app's other category.
    EXPECT_EQ(trackertest::storedEventCategories("QuickOKV"),
              (std::vector<std::string>{"/iOS/3.0/otherCategory", "/iOS/3.0/otherCategory"}));
    EXPECT_EQ(trackertest::storedHitsWith("quickOKVIgnore"), 1);
    EXPECT_EQ(trackertest::storedHitsWith("quickOKVLetGo"), 1);
}

// A request whose checkid cannot travel whole in the let-go's fields is not
// let go: the server would read another id than the request's. The user is
// told the let-go failed, and the request is not put to them again.
TEST_F(HubVerifyTest, ARequestWhoseIdCannotBeSentWholeIsNotLetGo) {
    server().control("hub", "{\"pending\": [" + pending(nowMs() - 5000, "登录", "H1,H2") + "]}");
    showHub();
    ASSERT_TRUE(waitFor([&] { return hub->verifyAlert()->isVisible(); }));
    ASSERT_TRUE(driver().tapText("放行"));
    ASSERT_TRUE(waitFor([&] { return alertTitled("错误") != nullptr; }));
    EXPECT_EQ(alertTitled("错误")->message(), "放行操作失败");
    settleReplies();
    EXPECT_EQ(count(19), 0) << "a let-go went out naming another id than the request's";
    EXPECT_EQ(hubState().get("approvals")->asArray()->size(), 0u);
    alertTitled("错误")->clickButtonAtIndex(0);
    driver().advance(6.5);
    settleReplies();
    EXPECT_FALSE(hub->verifyAlert()->isVisible());
    EXPECT_EQ(SharedScreenState::SEIZE_MAIN_PULLING().load(), 0);
}

TEST_F(HubVerifyTest, ARequestRunsOutAtZeroAndStaysIgnored) {
    server().control("hub", "{\"pending\": [" + pending(nowMs() - 57'000) + "]}");
    showHub();
    ASSERT_TRUE(waitFor([&] { return hub->verifyAlert()->isVisible(); }));
    EXPECT_EQ(hub->okvCountDown(), 3);
    driver().advance(3.0);
    EXPECT_EQ(hub->okvCountDown(), 0);
    driver().advance(0.5);
    EXPECT_FALSE(hub->verifyAlert()->isVisible());
    EXPECT_FALSE(hub->hasCountdownTimer());
    EXPECT_EQ(SharedScreenState::SEIZE_MAIN_PULLING().load(), 0);
    // The next poll lists it again; it is not raised.
    driver().advance(6.0);
    ASSERT_TRUE(waitForCommand(21, 2));
    settleReplies();
    EXPECT_FALSE(hub->verifyAlert()->isVisible());
    EXPECT_TRUE(hubState().get("approvals")->asArray()->empty());
}

TEST_F(HubVerifyTest, TheTokenMenuOpensTheContainerWhoseVerifyTabHoldsTheHubsPolls) {
    defaults().setInteger("nokorvexnotify", 10);
    showHub();
    ASSERT_TRUE(waitForCommand(21, 1));
    ASSERT_TRUE(driver().tapText("禾盾令牌"));
    driver().advance(0.5);
    ASSERT_EQ(std::string(navigation()->topViewController()->className()), "KAVOSafeProductViewController");
    ASSERT_TRUE(driver().tapAccessibilityLabel("一键校验"));
    EXPECT_EQ(SharedScreenState::SEIZE_MAIN_PULLING().load(), SharedScreenState::kPollsVerifyTab);
    ASSERT_TRUE(waitForCommand(21, 2));
    // A request comes: the tab lists it; the hub, held, neither asks nor
    // raises its alert. 30 seconds are 6 polls of the tab and none of the hub.
    server().control("hub", "{\"pending\": [" + pending(nowMs(), "登录", "H1") + "]}");
    for (int i = 0; i < 6; ++i) {
        driver().advance(5.0);
        ASSERT_TRUE(waitForCommand(21, 3 + i));
    }
    settleReplies();
    EXPECT_EQ(count(21), 8);
    EXPECT_FALSE(hub->verifyAlert()->isVisible());
    ASSERT_TRUE(driver().findByText("操作类型：登录"));
    // Back on the hub, its poller asks again and raises the request.
    navigation()->popViewControllerAnimated(false);
    driver().settle();
    EXPECT_EQ(SharedScreenState::SEIZE_MAIN_PULLING().load(), 0);
    driver().advance(6.0);
    ASSERT_TRUE(waitFor([&] { return hub->verifyAlert()->isVisible(); }));
}

// A let-go that ends while the one-key-verify tab is on screen gives back
// only its own hold on the hub's poll gate: the tab keeps it, so the hub
// neither polls nor prompts under the tab (30 seconds are the tab's 6 polls),
// and the gate opens once the tab goes.
TEST_F(HubVerifyTest, ALetGoEndingUnderTheVerifyTabLeavesTheGateWithTheTab) {
    defaults().setInteger("nokorvexnotify", 10);
    server().control("hub", "{\"pending\": [" + pending(nowMs(), "登录", "G1") + "]}");
    showHub();
    ASSERT_TRUE(waitFor([&] { return hub->verifyAlert()->isVisible(); }));
    script({{"command", 19}, {"hold", "letGo"}});
    ASSERT_TRUE(driver().tapText("放行"));
    ASSERT_TRUE(waitForCommand(19, 1));
    // The let-go's overlay covers the hub: the token screens come another way
    // (a notification, a hand-back).
    hub->performSegueWithIdentifier("showProduct", hub.get());
    driver().advance(0.5);
    ASSERT_TRUE(driver().tapAccessibilityLabel("一键校验"));
    EXPECT_TRUE(SharedScreenState::mainPollingHeldBy(SharedScreenState::kPollsVerifyTab));
    server().control("hub", "{\"clear_pending\": true, \"pending\": [" + pending(nowMs(), "登录", "G2") + "]}");
    server().control("release", R"({"gate": "letGo"})");
    ASSERT_TRUE(waitFor([&] { return !hub->hud(Hub::kTagLetGo) || !hub->hud(Hub::kTagLetGo)->taskInProgress(); }));
    driver().advance(0.4);
    EXPECT_EQ(SharedScreenState::SEIZE_MAIN_PULLING().load(), SharedScreenState::kPollsVerifyTab);
    const int polls = count(21);
    for (int i = 1; i <= 6; ++i) {
        driver().advance(5.0);
        ASSERT_TRUE(waitForCommand(21, polls + i));
    }
    settleReplies();
    EXPECT_EQ(count(21), polls + 6);
    EXPECT_FALSE(hub->verifyAlert()->isVisible());
    navigation()->popViewControllerAnimated(false);
    driver().settle();
    EXPECT_TRUE(SharedScreenState::mainPollingOpen());
}

TEST_F(HubVerifyTest, AFailedLetGoTellsTheUserAndReopensTheGate) {
    server().control("hub", "{\"pending\": [" + pending(nowMs(), "登录", "X1") + "]}");
    showHub();
    ASSERT_TRUE(waitFor([&] { return hub->verifyAlert()->isVisible(); }));
    script({{"command", 19}, {"reply", foundation::Dictionary{{"isSuccess", false}}}});
    ASSERT_TRUE(driver().tapText("放行"));
    ASSERT_TRUE(waitFor([&] { return alertTitled("错误") != nullptr; }));
    EXPECT_EQ(alertTitled("错误")->message(), "放行操作失败");
    ASSERT_TRUE(waitFor([&] { return !hub->hud(Hub::kTagLetGo) || !hub->hud(Hub::kTagLetGo)->taskInProgress(); }));
    driver().advance(0.4);
    EXPECT_EQ(SharedScreenState::SEIZE_MAIN_PULLING().load(), 0);
}

// An answer that deciphers but is no let-go answer says nothing of the
// outcome either: the list is asked again, never "放行操作失败".
TEST_F(HubVerifyTest, ALetGoAnswerThatIsNoLetGoReplyIsToldAsUnknown) {
    using hub::LoginApprovals;
    const foundation::Value replies[] = {
        foundation::Value("服务器繁忙"),
        foundation::Value(foundation::Array{foundation::Value(true)}),
        foundation::Value(foundation::Dictionary{{"isSuccess", "yes"}}),
    };
    showHub();
    ASSERT_TRUE(waitForCommand(21, 1));
    int sent = 0;
    for (const foundation::Value& reply : replies) {
        SCOPED_TRACE(reply.description());
        const std::string checkid = "U" + std::to_string(sent + 1);
        server().control("hub", "{\"pending\": [" + pending(nowMs(), "登录", checkid.c_str()) + "]}");
        driver().advance(6.0);
        ASSERT_TRUE(waitFor([&] { return hub->verifyAlert()->isVisible(); }));
        script({{"command", 19}, {"reply", reply}});
        ASSERT_TRUE(driver().tapText("放行"));
        ASSERT_TRUE(waitFor([&] { return alertTitled(LoginApprovals::kUnknownTitle) != nullptr; }));
        EXPECT_EQ(alertTitled(LoginApprovals::kUnknownTitle)->message(), LoginApprovals::kUnknownStillPending);
        EXPECT_FALSE(alertTitled("错误"));
        alertTitled(LoginApprovals::kUnknownTitle)->clickButtonAtIndex(0);
        ASSERT_TRUE(waitFor([&] { return !hub->hud(Hub::kTagLetGo) || !hub->hud(Hub::kTagLetGo)->taskInProgress(); }));
        EXPECT_EQ(count(19), ++sent);
        driver().advance(LoginApprovals::kPollPeriod);
        ASSERT_TRUE(waitFor([&] { return hub->verifyAlert()->isVisible(); }));
        ASSERT_TRUE(driver().tapText("忽略"));
        server().control("hub", "{\"clear_pending\": true}");
    }
}

// Whatever makes the let-go's reply unreadable or lost once it went out, the
// server may have let the login through: the pending list is asked again and
// the user told where the request stands, never that the let-go failed. It
// was sent once.
TEST_F(HubVerifyTest, AnUnreadableLetGoReplyAsksTheServerWhereTheRequestStands) {
    using hub::LoginApprovals;
    struct Case {
        const char* fault;    // nullptr: no reply until past the deadline
        bool applied;         // the server let the login through before the reply went wrong
        const char* recheck;  // how the list asked again fails (nullptr: it answers)
        const char* message;
    };
    const Case cases[] = {
        {"drop", true, nullptr, LoginApprovals::kUnknownGone},
        {nullptr, true, nullptr, LoginApprovals::kUnknownGone},
        {"drop", false, nullptr, LoginApprovals::kUnknownStillPending},
        {"garbled", true, nullptr, LoginApprovals::kUnknownGone},
        {"empty", true, nullptr, LoginApprovals::kUnknownGone},
        {"no-content", true, nullptr, LoginApprovals::kUnknownGone},
        {"http500", true, nullptr, LoginApprovals::kUnknownGone},
        {"malformed", true, nullptr, LoginApprovals::kUnknownGone},
        {"oversized", true, nullptr, LoginApprovals::kUnknownGone},
        {"empty", true, "http500", LoginApprovals::kUnknownNoList},
        {"http500", false, nullptr, LoginApprovals::kUnknownStillPending},
    };
    showHub();
    ASSERT_TRUE(waitForCommand(21, 1));
    int sent = 0;
    size_t approved = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fault ? c.fault : "deadline") + (c.applied ? " applied" : " not applied"));
        const std::string checkid = "F" + std::to_string(sent + 1);
        server().control("hub", "{\"pending\": [" + pending(nowMs(), "登录", checkid.c_str()) + "]}");
        driver().advance(6.0);
        ASSERT_TRUE(waitFor([&] { return hub->verifyAlert()->isVisible(); }));
        const std::string gate = "letgo" + checkid;
        foundation::Dictionary entry{{"command", 19}, {"apply", c.applied}};
        if (c.fault) entry.set("fault", c.fault);
        if (!c.fault) entry.set("hold", gate);
        script(entry);
        if (c.recheck) script({{"command", 21}, {"fault", c.recheck}});
        ASSERT_TRUE(driver().tapText("放行"));
        if (!c.fault) {
            ASSERT_TRUE(waitFor([&] { return count(19) == sent + 1; }));
            // Past the let-go's time-out, by whole poll periods: the polls
            // keep their phase against the cases' steps.
            driver().advance(2 * hub::LoginApprovals::kPollPeriod);
        }
        ASSERT_TRUE(waitFor([&] { return alertTitled(LoginApprovals::kUnknownTitle) != nullptr; }));
        EXPECT_EQ(alertTitled(LoginApprovals::kUnknownTitle)->message(), c.message);
        EXPECT_FALSE(alertTitled("错误"));
        alertTitled(LoginApprovals::kUnknownTitle)->clickButtonAtIndex(0);
        if (!c.fault) server().control("release", "{\"gate\": \"" + gate + "\"}");
        ASSERT_TRUE(waitFor([&] { return !hub->hud(Hub::kTagLetGo) || !hub->hud(Hub::kTagLetGo)->taskInProgress(); }));
        driver().advance(0.4);
        EXPECT_EQ(SharedScreenState::SEIZE_MAIN_PULLING().load(), 0);
        EXPECT_EQ(count(19), ++sent);
        if (c.applied) ++approved;
        EXPECT_EQ(hubState().get("approvals")->asArray()->size(), approved);
        // To the next poll: every step of the case is then whole poll periods,
        // so a poll never starts inside a step that would pass its deadline
        // before its reply could come. That poll is answered before the next
        // case: on a busy machine it could otherwise reach the server after
        // the next case scripted its answers, and take the one meant for the
        // list asked again.
        const int polls = count(21);
        driver().advance(LoginApprovals::kPollPeriod - 0.4);
        ASSERT_TRUE(waitForAnswered(21, polls + 1));
        if (!c.applied) {
            // Still pending on the server: the next poll puts it to the user again.
            ASSERT_TRUE(waitFor([&] { return hub->verifyAlert()->isVisible(); }));
            EXPECT_NE(hub->verifyAlert()->message().find("操作：登录"), std::string::npos);
            ASSERT_TRUE(driver().tapText("忽略"));
        }
        server().control("hub", "{\"clear_pending\": true}");
    }
}

// What became of a let-go stays on top until the user has read it: the
// prompt for the same request is not drawn over it, so once the prompt is
// answered nothing older comes back to say what is no longer so.
TEST_F(HubVerifyTest, ALetGosOutcomeIsNotCoveredByThePromptNorComesBackStale) {
    using hub::LoginApprovals;
    const std::string request = pending(nowMs(), "登录", "S1");
    server().control("hub", "{\"pending\": [" + request + "]}");
    showHub();
    ASSERT_TRUE(waitFor([&] { return hub->verifyAlert()->isVisible(); }));
    script({{"command", 19}, {"fault", "drop"}});
    ASSERT_TRUE(driver().tapText("放行"));
    ASSERT_TRUE(waitFor([&] { return alertTitled(LoginApprovals::kUnknownTitle) != nullptr; }));
    ui::AlertView* unknown = alertTitled(LoginApprovals::kUnknownTitle);
    EXPECT_EQ(unknown->message(), LoginApprovals::kUnknownStillPending);
    ASSERT_TRUE(waitFor([&] { return !hub->hud(Hub::kTagLetGo) || !hub->hud(Hub::kTagLetGo)->taskInProgress(); }));
    driver().advance(0.4);
    // Polls go on and still list the request; none puts it over the alert.
    const int polls = count(21);
    for (int i = 1; i <= 2; ++i) {
        driver().advance(LoginApprovals::kPollPeriod);
        ASSERT_TRUE(waitForCommand(21, polls + i));
        settleReplies();
        EXPECT_FALSE(hub->verifyAlert()->isVisible());
        EXPECT_EQ(ui::AlertView::frontmost(), unknown);
    }
    // Read and put away: the next poll asks again, and this let-go goes through.
    unknown->clickButtonAtIndex(0);
    driver().advance(LoginApprovals::kPollPeriod);
    ASSERT_TRUE(waitFor([&] { return hub->verifyAlert()->isVisible(); }));
    ASSERT_TRUE(driver().tapText("放行"));
    ASSERT_TRUE(waitFor([&] { return alertTitled("成功") != nullptr; }));
    EXPECT_EQ(hubState().get("approvals")->asArray()->size(), 1u);
    alertTitled("成功")->clickButtonAtIndex(0);
    driver().advance(0.5);
    EXPECT_EQ(ui::AlertView::frontmost(), nullptr);
}

// The phone's clock moved by two hours after binding (the stored difference
// is still 0): the server's date puts the countdown right, so the request is
// shown with the time it really has left, never more than its 60 seconds.
TEST_F(HubVerifyTest, APhoneClockMovedSinceBindingShowsTheRequestWithItsTrueTimeLeft) {
    showHub();
    ASSERT_TRUE(waitForCommand(21, 1));
    for (long long skew : {7200LL, -7200LL}) {
        SCOPED_TRACE(skew);
        const long long serverAtPoll = (long long)(clock().now() + 6.0) - skew;
        server().control("clock", "{\"time\": " + std::to_string(serverAtPoll) + "}");
        server().control("hub", "{\"clear_pending\": true, \"pending\": [" +
                                    pending((serverAtPoll - 10) * 1000, "登录", skew > 0 ? "AHEAD" : "BEHIND") + "]}");
        driver().advance(6.0);
        ASSERT_TRUE(waitFor([&] { return hub->verifyAlert()->isVisible(); }));
        EXPECT_EQ(hub->okvCountDown(), 50);
        EXPECT_NE(hub->verifyAlert()->message().find("剩余有效时间：50秒"), std::string::npos)
            << hub->verifyAlert()->message();
        ASSERT_TRUE(driver().tapText("忽略"));
        driver().advance(0.5);
    }
}

// The phone's clock moved by two hours and the server's replies carry no
// date: nothing tells the phone's clock is wrong but the request itself, which
// the server lists as pending. It is shown with its full minute, never dropped
// unseen; a phone whose clock agrees counts the time really left.
TEST_F(HubVerifyTest, WithoutTheServersDateAMovedClockStillShowsTheRequest) {
    server().control("clock", R"({"date": false})");
    showHub();
    ASSERT_TRUE(waitForCommand(21, 1));
    struct Case {
        long long skew;  // how far the phone's clock is ahead of the server's
        int shown;
    };
    for (const Case& c : {Case{7200, 60}, Case{-7200, 60}, Case{0, 50}}) {
        SCOPED_TRACE(c.skew);
        const long long serverAtPoll = (long long)(clock().now() + 6.0) - c.skew;
        server().control(
            "hub", "{\"clear_pending\": true, \"pending\": [" +
                       pending((serverAtPoll - 10) * 1000, "登录", ("S" + std::to_string(c.skew)).c_str()) + "]}");
        driver().advance(6.0);
        ASSERT_TRUE(waitFor([&] { return hub->verifyAlert()->isVisible(); }));
        EXPECT_EQ(hub->okvCountDown(), c.shown);
        EXPECT_NE(hub->verifyAlert()->message().find("剩余有效时间：" + std::to_string(c.shown) + "秒"),
                  std::string::npos)
            << hub->verifyAlert()->message();
        ASSERT_TRUE(driver().tapText("忽略"));
        driver().advance(0.5);
    }
}

// A request left over from an earlier start, whose minute has long run out,
// is not raised however long the server lists it; a fresh one still is.
TEST_F(HubVerifyTest, ARequestWhoseTimeHasRunOutIsNotShownAsPending) {
    server().control("hub", "{\"pending\": [" + pending(nowMs() - 245'000, "登录", "OLD") + "]}");
    showHub();
    for (int poll = 1; poll <= 2; ++poll) {
        ASSERT_TRUE(waitForCommand(21, poll));
        settleReplies();
        EXPECT_FALSE(hub->verifyAlert()->isVisible()) << hub->verifyAlert()->message();
        EXPECT_FALSE(hub->hasCountdownTimer());
        driver().advance(6.0);
    }

    server().control("hub", "{\"pending\": [" + pending(nowMs() - 20'000, "支付", "NEW") + "]}");
    driver().advance(6.0);
    ASSERT_TRUE(waitFor([&] { return hub->verifyAlert()->isVisible(); }));
    EXPECT_NEAR(hub->okvCountDown(), 34, 1);
    EXPECT_NE(hub->verifyAlert()->message().find("操作：支付"), std::string::npos);
}

// A poll that went out while the gate was open and answers once it is
// closed (the one-key-verify tab came on screen, or quick verification went
// off) raises no prompt: its answer would open the gate under the tab.
TEST_F(HubVerifyTest, APollAnsweredAfterTheGateClosedRaisesNoPrompt) {
    server().control("hub", "{\"pending\": [" + pending(nowMs() - 5'000, "登录", "LATE") + "]}");
    script({{"command", 21}, {"hold", "late"}});
    showHub();
    ASSERT_TRUE(waitForCommand(21, 1));
    // The tab takes the gate while the poll is out.
    ASSERT_TRUE(SharedScreenState::mainPollingOpen());
    SharedScreenState::holdMainPolling(SharedScreenState::kPollsVerifyTab);
    server().control("release", R"({"gate": "late"})");
    EXPECT_FALSE(waitFor([&] { return hub->verifyAlert()->isVisible(); }, 2.0)) << hub->verifyAlert()->message();
    EXPECT_FALSE(hub->hasCountdownTimer());
    EXPECT_EQ(SharedScreenState::SEIZE_MAIN_PULLING().load(), SharedScreenState::kPollsVerifyTab);
    driver().advance(6.0);
    settleReplies();
    EXPECT_EQ(count(21), 1);
    // The tab gives the gate back: the next poll raises the prompt.
    SharedScreenState::releaseMainPolling(SharedScreenState::kPollsVerifyTab);
    driver().advance(6.0);
    ASSERT_TRUE(waitFor([&] { return hub->verifyAlert()->isVisible(); }));
    EXPECT_NE(hub->verifyAlert()->message().find("操作：登录"), std::string::npos);
    EXPECT_EQ(SharedScreenState::SEIZE_MAIN_PULLING().load(), SharedScreenState::kPollsApproval);
}

// A let-go approved while command 33 waits for its handshake's answer: the
// server keeps one handshake per phone, so the let-go's handshake would
// spoil command 33's (and command 33's request then the let-go's). Each
// takes its turn and both go through with their own answers.
TEST_F(HubVerifyTest, ALetGoApprovedWhileCommand33WaitsForItsHandshakeSpoilsNeither) {
    server().control("hub", "{\"pending\": [" + pending(nowMs(), "登录", "B1") + "]}");
    defaults().setInteger("korvxboundstate", 1);
    defaults().setInteger("laststate", 3);
    defaults().setString("korvextoken", "T33");
    // Command 33's handshake is answered by the server, and its answer held.
    script({{"command", 0}, {"hold", "first"}, {"apply", true}});
    showHub();
    ASSERT_TRUE(waitForCommand(0, 1));
    ASSERT_TRUE(waitFor([&] { return hub->verifyAlert()->isVisible(); }));
    hub->verifyAlert()->clickButtonAtIndex(0);
    // The let-go waits for its turn, or (were it not to) is done with.
    ASSERT_TRUE(waitFor([&] { return hub->signedRoad().waiting() == 1 || count(19) == 1; }));
    server().control("release", R"({"gate": "first"})");
    ASSERT_TRUE(waitFor([&] { return alertTitled("成功") != nullptr; }));
    ASSERT_TRUE(waitFor([&] { return alertTitled("提示") != nullptr; }));
    settleReplies();
    EXPECT_EQ(alertTitled("提示")->message(), "岚付通付款验证开通成功");
    EXPECT_EQ(alertTitled("成功")->message(), "放行操作成功");
    EXPECT_EQ(alertTitled("错误"), nullptr);
    EXPECT_EQ(defaults().integerForKey("korvxboundstate"), 10);
    foundation::Value state = hubState();
    ASSERT_EQ(state.get("approvals")->asArray()->size(), 1u);
    EXPECT_EQ(state.get("approvals")->at(0)->get("checkid")->description(), "B1");
    ASSERT_EQ(state.get("korvex_tokens")->asArray()->size(), 1u);
    EXPECT_EQ(state.get("korvex_tokens")->at(0)->description(), "T33");
    EXPECT_EQ(count(0), 2);
}

TEST_F(HubTest, PaymentHandBackTable) {
    struct Case {
        const char* token;  // nullptr: none stored
        const char* message;
    };
    const Case cases[] = {
        {"kverror:余额不足", "余额不足"}, {"kverror:", "操作中断，请重试"}, {nullptr, "操作中断，请重试"}};
    showHub();
    for (const Case& c : cases) {
        defaults().setInteger("korvxboundstate", 1);
        defaults().setInteger("laststate", 3);
        if (c.token)
            defaults().setString("korvextoken", c.token);
        else
            defaults().removeObjectForKey("korvextoken");
        hub->viewDidAppear(false);
        ui::AlertView* alert = alertTitled("开通付款验证失败");
        ASSERT_TRUE(alert) << (c.token ? c.token : "nil");
        EXPECT_EQ(alert->message(), c.message);
        EXPECT_EQ(defaults().integerForKey("korvxboundstate"), 3);
        EXPECT_EQ(defaults().stringForKey("korvextoken"), std::optional<std::string>(""));
        alert->clickButtonAtIndex(0);
        driver().advance(0.5);
    }
    settleReplies();
    EXPECT_EQ(count(33), 0);
}

TEST_F(HubTest, PaymentVerificationCompletesWithCommand33) {
    defaults().setInteger("korvxboundstate", 1);
    defaults().setInteger("laststate", 3);
    defaults().setString("korvextoken", "T123");
    // The server's clock runs 10 s ahead of the phone's.
    server().control("clock", "{\"time\": " + std::to_string((long long)clock().now() + 10) + "}");
    showHub();
    ASSERT_TRUE(waitFor([&] { return alertTitled("提示") != nullptr; }));
    EXPECT_EQ(alertTitled("提示")->message(), "岚付通付款验证开通成功");
    EXPECT_EQ(defaults().integerForKey("korvxboundstate"), 10);
    EXPECT_EQ(defaults().integerForKey("laststate"), 10);
    EXPECT_EQ(store(StoreKeys::diffTime), "10");
    EXPECT_EQ(store(StoreKeys::otpFast), "1");
    EXPECT_EQ(hub->otpLabel()->text(), GetOtp::otpCreate(account().bid, "10"));
    EXPECT_EQ(hubState().get("korvex_tokens")->at(0)->description(), "T123");
    EXPECT_EQ(hub->smallImg(1)->accessibilityLabel(), "pay_icon");
}

// Command 33 answered "on" (result 202) with a key or a time the phone cannot
// use: the server has turned payment verification on with a key the phone
// did not get, so this is no failure to turn it on. The account data are read
// again and the phone shows no code from its old key.
TEST_F(HubTest, Command33OnWithAnUnusableKeyIsSettledWithTheServer) {
    using hub::PaymentHandBack;
    const std::string now = std::to_string((long long)clock().now() * 1000);
    const std::string replies[] = {
        R"({"result": 202, "checktime": )" + now + "}",
        R"({"result": 202, "bid": "zz", "checktime": )" + now + "}",
        R"({"result": "202", "bid": null, "checktime": )" + now + "}",
        R"({"result": 202, "bid": "0a1b", "checktime": "soon"})",
    };
    showHub();
    ASSERT_TRUE(waitForCommand(14, 1, "1"));
    settleReplies();
    server().control("hub", R"({"user": {"otp": true}})");
    int sent = 0;
    for (const std::string& reply : replies) {
        SCOPED_TRACE(reply);
        defaults().setInteger("korvxboundstate", 1);
        defaults().setInteger("laststate", 3);
        defaults().setString("korvextoken", "T" + std::to_string(sent + 1));
        script({{"command", 33}, {"reply", reply}});
        hub->viewDidAppear(false);
        ASSERT_TRUE(waitFor([&] { return alertTitled(kOutcomeUnknownTitle) != nullptr; }));
        EXPECT_EQ(alertTitled(kOutcomeUnknownTitle)->message(), PaymentHandBack::kUnknownOn);
        for (ui::AlertView* a : ui::AlertView::visibleAlerts()) EXPECT_EQ(a->message(), PaymentHandBack::kUnknownOn);
        EXPECT_EQ(count(33), ++sent);
        EXPECT_EQ(defaults().integerForKey("korvxboundstate"), 11);
        EXPECT_TRUE(hub->otpLabel()->isHidden());
        EXPECT_EQ(store(StoreKeys::bid), account().bid);
        alertTitled(kOutcomeUnknownTitle)->clickButtonAtIndex(0);
        for (int tag : {Hub::kTagKorvex, Hub::kTagKorvexRecheck})
            ASSERT_TRUE(waitFor([&] { return !hub->hud(tag) || !hub->hud(tag)->taskInProgress(); }));
        driver().advance(0.4);
        ASSERT_TRUE(waitFor([&] { return !hub->hud(Hub::kTagKorvexRecheck); }));
    }
}

// Command 33 turned payment verification on with a key the phone could use,
// but the store cannot keep it (a full disk): the server now checks a key the
// phone does not hold. As for a key that cannot be used, no code of the old
// key is shown, account data saying "otp" true do not bring it back, and the
// code tab offers turning payment verification on again.
TEST_F(HubTest, Command33OnWhoseKeyTheStoreCannotKeepShowsNoOldCode) {
    // The server issues a new key, whose codes differ from the stored one's.
    server().control("account", R"({"bid": "3938373635343332313039383736353433323130"})");
    showHub();
    ASSERT_TRUE(waitForCommand(14, 1, "1"));
    settleReplies();
    ASSERT_FALSE(hub->otpLabel()->isHidden());
    defaults().setInteger("korvxboundstate", 1);
    defaults().setInteger("laststate", 3);
    defaults().setString("korvextoken", "T1");
    script({{"command", 33}, {"hold", "full"}, {"apply", true}});
    hub->viewDidAppear(false);
    ASSERT_TRUE(waitForCommand(33));
    {
        testsupport::FileSizeLimit full(512);
        server().control("release", R"({"gate": "full"})");
        ASSERT_TRUE(waitFor([&] { return alertTitled("提示") != nullptr; }));
    }
    EXPECT_EQ(alertTitled("提示")->message(), hub::PaymentHandBack::kKeyNotKept);
    EXPECT_EQ(store(StoreKeys::bid), account().bid);
    EXPECT_EQ(defaults().integerForKey("korvxboundstate"), 11);
    EXPECT_EQ(defaults().integerForKey("laststate"), 11);
    EXPECT_TRUE(hub->otpLabel()->isHidden());
    EXPECT_TRUE(hub->codePanel()->isHidden());
    alertTitled("提示")->clickButtonAtIndex(0);
    driver().advance(0.4);

    // The account data (payment verification on) change nothing.
    hub->viewWillAppear(false);
    ASSERT_TRUE(waitForCommand(14, 2, "1"));
    settleReplies();
    EXPECT_EQ(defaults().integerForKey("korvxboundstate"), 11);
    EXPECT_TRUE(hub->otpLabel()->isHidden());

    ASSERT_TRUE(driver().tapText("禾盾令牌"));
    driver().advance(0.5);
    EXPECT_NE(driver().findByText(OtpViewController::kKeyMissingInformation), nullptr);
    EXPECT_NE(driver().findByText("开启岚付通付款验证"), nullptr);
}

// Command 33 is marked out in the user defaults before it goes, so that a
// program closed before its reply settles it at the next start: defaults
// that cannot keep the mark (a full disk, where the new key could not be
// kept either) send nothing and say why, and the code stays as it was.
TEST_F(HubTest, AHandBackWhoseCommandCannotBeMarkedOutIsNotSent) {
    showHub();
    settleReplies();
    defaults().setInteger("korvxboundstate", 1);
    defaults().setInteger("laststate", 3);
    defaults().setString("korvextoken", "T1");
    {
        testsupport::FileSizeLimit full(16);
        hub->viewDidAppear(false);
    }
    ASSERT_NE(alertTitled(hub::kKorvexFailedTitle), nullptr);
    EXPECT_EQ(alertTitled(hub::kKorvexFailedTitle)->message(), kDataNotSavedMessage);
    EXPECT_EQ(defaults().integerForKey("korvxboundstate"), 3);
    EXPECT_FALSE(hub->otpLabel()->isHidden());
    settleReplies();
    EXPECT_EQ(count(33), 0);
}

// The payment app came back without a hand-back and the hub said the
// operation was cut short; the hand-back comes afterwards, while the hub is
// shown (or while it is not). Nothing waits for it any more: the person is
// told at once (or at the hub's next appearance) that it came too late and
// nothing was turned on, never left with a token stored and cleared without
// a word. A late failure report adds nothing to what the payment app said.
TEST_F(HubTest, AHandBackThatComesAfterTheHubSaidInterruptedIsToldTooLate) {
    using hub::PaymentHandBack;
    showHub();
    settleReplies();
    auto interrupted = [&] {
        defaults().setInteger("korvxboundstate", 1);
        defaults().setInteger("laststate", 3);
        defaults().removeObjectForKey("korvextoken");
        hub->viewDidAppear(false);
        ASSERT_NE(alertTitled(hub::kKorvexFailedTitle), nullptr);
        EXPECT_EQ(alertTitled(hub::kKorvexFailedTitle)->message(), hub::kKorvexInterrupted);
        alertTitled(hub::kKorvexFailedTitle)->clickButtonAtIndex(0);
        driver().advance(0.4);
    };
    auto expectToldTooLate = [&] {
        ASSERT_NE(alertTitled(hub::kKorvexFailedTitle), nullptr);
        EXPECT_EQ(alertTitled(hub::kKorvexFailedTitle)->message(), PaymentHandBack::kLateHandBack);
        EXPECT_EQ(defaults().stringForKey("korvextoken"), std::optional<std::string>(""));
        EXPECT_EQ(defaults().integerForKey("korvxboundstate"), 3);
        alertTitled(hub::kKorvexFailedTitle)->clickButtonAtIndex(0);
        driver().advance(0.4);
    };

    // While the hub is shown: told at once.
    interrupted();
    defaults().setString("korvextoken", "T-late");
    foundation::NotificationCenter::defaultCenter().post(kPaymentHandBackNotification);
    driver().settle();
    expectToldTooLate();

    // A late failure report: the payment app has said it failed.
    interrupted();
    defaults().setString("korvextoken", "kverror:用户取消了操作");
    foundation::NotificationCenter::defaultCenter().post(kPaymentHandBackNotification);
    driver().settle();
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    EXPECT_EQ(defaults().stringForKey("korvextoken"), std::optional<std::string>(""));

    // While another screen is in front: told when the hub is shown again.
    interrupted();
    hub->viewWillDisappear(false);
    defaults().setString("korvextoken", "T-later");
    foundation::NotificationCenter::defaultCenter().post(kPaymentHandBackNotification);
    driver().settle();
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    hub->viewWillAppear(false);
    hub->viewDidAppear(false);
    expectToldTooLate();

    settleReplies();
    EXPECT_EQ(count(33), 0);
}

// The account data of the appearance were read before command 33 turned
// payment verification on, and their reply comes after command 33's: the
// server's older word ("otp" false) does not undo what command 33 did.
TEST_F(HubTest, AccountDataReadBeforeCommand33DoNotUndoIt) {
    defaults().setInteger("korvxboundstate", 1);
    defaults().setInteger("laststate", 3);
    defaults().setString("korvextoken", "T77");
    server().control("hub", R"({"user": {"otp": false}})");
    // Both reads of command 14 (the badge's and the account data) are
    // answered as the server stood, and held.
    for (int i = 0; i < 2; ++i) script({{"command", 14}, {"hold", "before33"}, {"apply", true}});
    showHub();
    ASSERT_TRUE(waitFor([&] { return alertTitled("提示") != nullptr; }));
    ASSERT_EQ(alertTitled("提示")->message(), "岚付通付款验证开通成功");
    ASSERT_EQ(defaults().integerForKey("korvxboundstate"), 10);
    server().control("release", R"({"gate": "before33"})");
    settleReplies();
    settleReplies();
    EXPECT_EQ(defaults().integerForKey("korvxboundstate"), 10);
    EXPECT_EQ(defaults().integerForKey("laststate"), 10);
    EXPECT_FALSE(hub->otpLabel()->isHidden());
    EXPECT_EQ(hub->smallImg(1)->accessibilityLabel(), "pay_icon");
}

// Command 33 went out and its reply was lost, garbled, an error page or not
// there by the deadline: the server may have turned payment verification on
// with a key the reply carried. The account data are read again and the user
// told where the server stands; while it is (or may be) on, no code of the
// phone's old key is shown. A refusal shows the server's own message.
TEST_F(HubTest, Command33WithoutAReadableReplyAsksTheServerWhetherVerificationIsOn) {
    expectAnUnknownCommand33ToBeSettledWithTheServer();
    // A refusal changes nothing and says the server's words.
    defaults().setInteger("korvxboundstate", 1);
    defaults().setInteger("laststate", 3);
    defaults().setString("korvextoken", "T10");
    server().control("hub", R"({"korvex": {"result": 415, "message": "该账户暂不支持"}})");
    hub->viewDidAppear(false);
    ASSERT_TRUE(waitFor([&] { return alertTitled("提示") != nullptr; }));
    EXPECT_EQ(alertTitled("提示")->message(), "该账户暂不支持");
    EXPECT_EQ(defaults().integerForKey("korvxboundstate"), 3);
}

// A second hand-back whose appearance comes while the first command 33's
// overlay still fades out is sent, not dropped with its token.
TEST_F(HubTest, AHandBackWhileTheLastCommand33sOverlayFadesIsSent) {
    defaults().setInteger("korvxboundstate", 1);
    defaults().setInteger("laststate", 3);
    defaults().setString("korvextoken", "T1");
    server().control("hub", R"({"korvex": {"result": 415, "message": "该账户暂不支持"}})");
    showHub();
    ASSERT_TRUE(waitFor([&] { return alertTitled("提示") != nullptr; }));
    EXPECT_EQ(alertTitled("提示")->message(), "该账户暂不支持");
    alertTitled("提示")->clickButtonAtIndex(0);
    ASSERT_TRUE(waitFor([&] { return hub->hud(Hub::kTagKorvex) && !hub->hud(Hub::kTagKorvex)->taskInProgress(); }));
    auto fading = hub->hud(Hub::kTagKorvex);
    server().control("hub", R"({"korvex": {"result": 202}})");
    defaults().setInteger("korvxboundstate", 1);
    defaults().setString("korvextoken", "T2");
    hub->viewDidAppear(false);
    ASSERT_TRUE(waitFor([&] { return alertTitled("提示") != nullptr; }));
    EXPECT_EQ(alertTitled("提示")->message(), "岚付通付款验证开通成功");
    EXPECT_NE(hub->hud(Hub::kTagKorvex), fading);
    EXPECT_EQ(count(33), 2);
    EXPECT_EQ(hubState().get("korvex_tokens")->at(1)->description(), "T2");
    EXPECT_EQ(defaults().integerForKey("korvxboundstate"), 10);
}

// A refusal of command 33 without words of its own (no message, null, empty,
// a number or an object) says that turning payment verification on failed,
// never a placeholder; nothing changes.
TEST_F(HubTest, Command33RefusalWithoutWordsSaysItFailed) {
    showHub();
    settleReplies();
    const char* replies[] = {
        R"({"result": 415})",
        R"({"result": 415, "message": null})",
        R"({"result": 415, "message": ""})",
        R"({"result": 415, "message": 7})",
        R"({"result": 415, "message": {"text": "x"}})",
    };
    for (const char* reply : replies) {
        SCOPED_TRACE(reply);
        defaults().setInteger("korvxboundstate", 1);
        defaults().setInteger("laststate", 3);
        defaults().setString("korvextoken", "T9");
        script({{"command", 33}, {"reply", reply}});
        hub->viewDidAppear(false);
        ASSERT_TRUE(waitFor([&] { return alertTitled("提示") != nullptr; }));
        EXPECT_EQ(alertTitled("提示")->message(), "岚付通付款验证开通成功失败");
        EXPECT_EQ(defaults().integerForKey("korvxboundstate"), 3);
        EXPECT_EQ(store(StoreKeys::bid), account().bid);
        alertTitled("提示")->clickButtonAtIndex(0);
        ASSERT_TRUE(
            waitFor([&] { return !hub->hud(Hub::kTagKorvex) || !hub->hud(Hub::kTagKorvex)->taskInProgress(); }));
        driver().advance(0.4);
        ASSERT_TRUE(waitFor([&] { return !hub->hud(Hub::kTagKorvex); }));
    }
}

// The account data of the appearance were read before the lock editor set a
// lock (which the protections screen then opens on the server), and their
// reply comes after: the server's older word (no lock) does not clear the
// new mask. A read started afterwards aligns it as ever.
TEST_F(HubTest, AccountDataReadBeforeTheLockEditorSetALockDoNotClearIt) {
    clock().setWallTime(1700008200);
    server().control("hub", R"({"user": {"duration": 0, "name": "lateReader"}})");
    for (int i = 0; i < 2; ++i) script({{"command", 14}, {"hold", "beforeLock"}, {"apply", true}});
    showHub();
    ASSERT_TRUE(waitForCommand(14, 1, "1"));
    const std::string nameBefore = hub->nameLabel()->text();
    lockmask::store(256);  // as the editor keeps the chosen hours
    server().control("release", R"({"gate": "beforeLock"})");
    // The late reply has been read once it has named the holder.
    ASSERT_TRUE(waitFor([&] { return hub->nameLabel()->text() != nameBefore; }));
    EXPECT_EQ(defaults().integerForKey("accountlock"), 256);

    hub->viewWillAppear(false);
    ASSERT_TRUE(waitFor([&] { return defaults().integerForKey("accountlock") == 0; }));
}

TEST_F(HubTest, LockOverlayAcrossTheHourAndAlignedWithTheServer) {
    // 08:30 in +08:00; the server reports hour 8 locked while none is stored.
    clock().setWallTime(1700008200);
    server().control("hub", R"({"user": {"duration": 256, "enabletime": 1700000000000}})");
    showHub();
    ASSERT_TRUE(waitFor([&] { return defaults().integerForKey("accountlock") == 256; }));
    EXPECT_EQ(defaults().dateForKey("alldayaclocktime")->seconds, 1700000000);
    EXPECT_FALSE(hub->dimLayer()->isHidden());
    EXPECT_EQ(hub->smallImg(1)->accessibilityLabel(), "zzsd");
    // One minute after 09:00 the overlay is looked at again and goes.
    driver().advance(1858);
    EXPECT_FALSE(hub->dimLayer()->isHidden());
    driver().advance(3);
    EXPECT_TRUE(hub->dimLayer()->isHidden());

    // A reply without "duration" leaves the stored mask alone.
    server().control("hub", R"({"user": {"duration": null}})");
    hub->viewWillAppear(false);
    ASSERT_TRUE(waitForCommand(14, 2, "1"));
    settleReplies();
    EXPECT_EQ(defaults().integerForKey("accountlock"), 256);
    // The server's lock lifted: both values go.
    server().control("hub", R"({"user": {"duration": 0}})");
    hub->viewWillAppear(false);
    ASSERT_TRUE(waitFor([&] { return defaults().integerForKey("accountlock") == 0; }));
    EXPECT_FALSE(defaults().objectForKey("alldayaclocktime"));
}

// The server holds other locked hours than the phone (changed elsewhere,
// or an edit the server refused): the latest read shows the server's hours,
// not the phone's, both the overlay and the lock's icon.
TEST_F(HubTest, ALockOfOtherHoursOnTheServerIsShownAsTheServerHoldsIt) {
    // 08:30 in +08:00: the phone holds hour 8 locked, the server hour 9.
    clock().setWallTime(1700008200);
    defaults().setInteger("accountlock", 256);
    server().control("hub", R"({"user": {"duration": 512, "enabletime": 1700000000000}})");
    showHub();
    ASSERT_TRUE(waitForCommand(14, 1, "1"));
    settleReplies();
    EXPECT_EQ(defaults().integerForKey("accountlock"), 512);
    EXPECT_TRUE(hub->dimLayer()->isHidden()) << "the hub says the hour is locked; the server holds it open";
    // And the other way: the server locks the hour the phone holds open.
    server().control("hub", R"({"user": {"duration": 256, "enabletime": 1700000000000}})");
    hub->viewWillAppear(false);
    ASSERT_TRUE(waitForCommand(14, 2, "1"));
    settleReplies();
    EXPECT_EQ(defaults().integerForKey("accountlock"), 256);
    EXPECT_FALSE(hub->dimLayer()->isHidden());
}

// A lock reported without a start that reads (missing, null, no time the
// server's clock shows) gives no start of 1970: a whole-day lock keeps the
// start it has, and a lock taken over from the server has none.
TEST_F(HubTest, ALockReportedWithoutItsStartKeepsOrLeavesTheStart) {
    // (null: the server leaves the member out.)
    const char* starts[] = {R"(, "enabletime": null)", R"(, "enabletime": "soon")", R"(, "enabletime": 0)",
                            R"(, "enabletime": -1700000000000)"};
    defaults().setInteger("accountlock", 0xFFFFFF);
    defaults().setObject("alldayaclocktime", foundation::Value(foundation::Date{1700000000}));
    server().control("hub", R"({"user": {"duration": 16777215, "enabletime": 1700000000000}})");
    showHub();
    settleReplies();
    int reads = 1;
    for (const char* start : starts) {
        SCOPED_TRACE(start);
        server().control("hub", std::string(R"({"user": {"duration": 16777215)") + start + "}}");
        hub->viewWillAppear(false);
        ASSERT_TRUE(waitForCommand(14, ++reads, "1"));
        settleReplies();
        EXPECT_EQ(defaults().integerForKey("accountlock"), 0xFFFFFF);
        ASSERT_TRUE(defaults().dateForKey("alldayaclocktime"));
        EXPECT_EQ(defaults().dateForKey("alldayaclocktime")->seconds, 1700000000);
    }
    for (const char* start : starts) {
        SCOPED_TRACE(start);
        defaults().setInteger("accountlock", 0);
        defaults().setObject("alldayaclocktime", foundation::Value(foundation::Date{1600000000}));
        server().control("hub", std::string(R"({"user": {"duration": 256)") + start + "}}");
        hub->viewWillAppear(false);
        ASSERT_TRUE(waitForCommand(14, ++reads, "1"));
        settleReplies();
        EXPECT_EQ(defaults().integerForKey("accountlock"), 256);
        EXPECT_FALSE(defaults().objectForKey("alldayaclocktime"));
    }
}

// An all-day lock dims the hub, and its buttons still lead on (the
// protections screen, where the lock is lifted, among them).
TEST_F(HubTest, TheLockOverlayDimsButLetsTheButtonsWork) {
    defaults().setInteger("accountlock", 0xFFFFFF);
    server().control("hub", R"({"user": {"duration": 16777215, "enabletime": 1700000000000}})");
    map->registerScreen("KAVOSettingViewController", [] { return std::make_shared<ui::ViewController>(); });
    showHub();
    ASSERT_FALSE(hub->dimLayer()->isHidden());
    ui::View* button = driver().findByText("设置");
    ASSERT_NE(button, nullptr);
    driver().tap(button);
    driver().advance(0.5);
    EXPECT_EQ(map->performedSegues(),
              std::vector<std::string>{"KAVOMainFrameViewController->showSetting->KAVOSettingViewController"});
}

TEST_F(HubTest, TheAdvertAndThePadlockCoverNoControl) { expectTheBannerAndThePadlockClearOfTheControls(); }

TEST_F(HubTest, BadgeShowsTheCountHidesZeroAndKeepsItOnFailure) {
    server().control("hub", R"({"user": {"count": 12}})");
    showHub();
    ASSERT_TRUE(waitFor([&] { return hub->customBadge() != nullptr; }));
    EXPECT_EQ(hub->customBadge()->badgeText(), "12");
    EXPECT_FALSE(hub->customBadge()->isHidden());
    EXPECT_EQ(hub->customBadge()->center().x, 290);
    EXPECT_EQ(hub->customBadge()->center().y, 160);
    CustomBadge* first = hub->customBadge();
    script({{"command", 14}, {"fault", "drop"}});  // the badge request goes first
    hub->viewWillAppear(false);
    ASSERT_TRUE(waitFor([&] { return hub->customBadge() != first; }));
    EXPECT_EQ(hub->customBadge()->badgeText(), "12");
    server().control("hub", R"({"user": {"count": 0}})");
    CustomBadge* second = hub->customBadge();
    hub->viewWillAppear(false);
    ASSERT_TRUE(waitFor([&] { return hub->customBadge() != second; }));
    EXPECT_TRUE(hub->customBadge()->isHidden());
}

// The badge is the 25 x 25 lozenge for every count whose digits it holds;
// only a count it would cut (digits wider than its inside) is widened, so
// that no other number shows.
TEST_F(HubTest, ProbeTheBadgeStays25By25ForTheCountsItHolds) {
    showHub();
    ASSERT_TRUE(waitFor([&] { return hub->customBadge() != nullptr; }));
    for (const auto& [count, square] : {std::pair{5, true}, std::pair{12, true}, std::pair{99, true},
                                        std::pair{123456, false}, std::pair{2147483647, false}}) {
        SCOPED_TRACE(count);
        server().control("hub", "{\"user\": {\"count\": " + std::to_string(count) + "}}");
        CustomBadge* before = hub->customBadge();
        hub->viewWillAppear(false);
        ASSERT_TRUE(waitFor([&] { return hub->customBadge() != before; }));
        CustomBadge* badge = hub->customBadge();
        EXPECT_EQ(badge->badgeText(), std::to_string(count));
        EXPECT_EQ(badge->frame().height(), 25);
        EXPECT_EQ(badge->frame().width() == 25, square) << badge->frame().width();
        // The digits within the lozenge, clear of its margins.
        const double inside = badge->frame().width() - 2 * 0.1 * badge->frame().height();
        EXPECT_LE(ui::sizeWithFont(badge->badgeText(), badge->badgeFont()).width, inside);
        EXPECT_EQ(badge->center().x, 290);
        hub->viewWillDisappear(false);
    }
}

TEST_F(HubTest, AdvertShownOnlyWhileTheHubIsVisible) {
    showHub();
    ASSERT_TRUE(waitFor([] { return !DnNotificationManager::sharedManager().notificationQueueForAD().empty(); }));
    EXPECT_EQ(store(StoreKeys::adversion), "2");
    // Seen: the next appearance is offered nothing.
    hub->viewWillDisappear(false);
    EXPECT_TRUE(DnNotificationManager::sharedManager().notificationQueueForAD().empty());

    // A new advert whose picture arrives after the hub has gone.
    server().control("hub", R"({"advert": {"version": "3"}})");
    hub->viewWillAppear(false);
    hub->viewWillDisappear(false);
    ASSERT_TRUE(waitFor([&] { return store(StoreKeys::adversion) == "3"; }));
    settleReplies();
    EXPECT_TRUE(DnNotificationManager::sharedManager().notificationQueueForAD().empty());

    // Two appearances whose offers are both under way at once (the hub
    // shown again before the first reply came) show the new advert once:
    // the later offer is of the version already taken.
    server().control("hub", R"({"advert": {"version": "5"}})");
    const int offers = count(23);
    hub->viewWillAppear(false);
    hub->viewWillAppear(false);
    ASSERT_TRUE(waitForAnswered(23, offers + 2));
    settleReplies();
    EXPECT_EQ(store(StoreKeys::adversion), "5");
    EXPECT_EQ(DnNotificationManager::sharedManager().notificationQueueForAD().size(), 1u);
    hub->viewWillDisappear(false);

    // A picture that does not decode queues nothing.
    server().control("hub", R"({"advert": {"version": "4", "broken": true}})");
    hub->viewWillAppear(false);
    ASSERT_TRUE(waitFor([&] { return store(StoreKeys::adversion) == "4"; }));
    settleReplies();
    EXPECT_TRUE(DnNotificationManager::sharedManager().notificationQueueForAD().empty());
}

// A photo or an advert picture past the size a picture of the hub may have
// is not taken (a body that keeps coming would fill the memory): the default
// picture stays, nothing is stored and no advert shows. Within the size, the
// same pictures are taken.
TEST_F(HubTest, PicturesPastTheirSizeAreNotTaken) {
    const int over = int(Hub::kPictureSizeCap) + 1;
    server().control("hub", R"({"photo": {"padding": )" + std::to_string(over) + R"(}, "advert": {"padding": )" +
                                std::to_string(over) + "}}");
    showHub();
    ASSERT_TRUE(waitFor([&] { return store(StoreKeys::adversion) == "2"; }));
    settleReplies();
    EXPECT_FALSE(defaults().objectForKey(Hub::kPhotoKey).has_value());
    EXPECT_TRUE(DnNotificationManager::sharedManager().notificationQueueForAD().empty());

    const int within = int(Hub::kPictureSizeCap) - 64 * 1024;
    server().control("hub", R"({"photo": {"padding": )" + std::to_string(within) + R"(}, "advert": {"version": "3", )" +
                                R"("padding": )" + std::to_string(within) + "}}");
    hub->viewWillAppear(false);
    ASSERT_TRUE(waitFor([&] { return defaults().objectForKey(Hub::kPhotoKey).has_value(); }));
    ASSERT_TRUE(waitFor([] { return !DnNotificationManager::sharedManager().notificationQueueForAD().empty(); }));
}

TEST_F(HubTest, PhotoAndStoreVersionAreFetchedOnce) {
    server().control("hub", R"({"store_versions": ["3.0.1", "3.1.0"]})");
    showHub();
    ASSERT_TRUE(waitFor([&] { return store(StoreKeys::remote_version) == "3.1.0"; }));
    ASSERT_TRUE(waitFor([&] { return defaults().objectForKey(Hub::kPhotoKey).has_value(); }));
    EXPECT_NE(store(StoreKeys::imageUrl).find("/hub/photo.png"), std::string::npos);
    // A second screen in the same process does not look the store up again.
    Constants::upDateDBSetValue("", StoreKeys::remote_version);
    auto again =
        std::dynamic_pointer_cast<Hub>(map->instantiateViewControllerWithIdentifier("KAVOMainFrameViewController"));
    again->view();
    settleReplies();
    EXPECT_EQ(store(StoreKeys::remote_version), "");
}

// The photo is kept with the address it came from, also when the account
// data (which name the same address) come while the picture is on its way:
// the next appearance finds it stored and fetches nothing.
TEST_F(HubTest, AStoredPhotoKeepsItsAddressWhenTheAccountDataComeFirst) {
    const std::string path = "/hub/photo.png?hold=photo";
    const std::string address = "http://127.0.0.1:" + std::to_string(server().port()) + path;
    Constants::upDateDBSetValue(address, StoreKeys::imageUrl);
    server().control("hub", R"({"user": {"image": ")" + path + R"(", "name": "新名字"}})");
    showHub();
    ASSERT_TRUE(waitFor([&] { return hub->nameLabel()->text() == "新名字"; }));
    server().control("release", R"({"gate": "photo"})");
    ASSERT_TRUE(waitFor([&] { return defaults().objectForKey(Hub::kPhotoKey).has_value(); }));
    settleReplies();
    EXPECT_EQ(store(StoreKeys::imageUrl), address);
}

// The server names no photo for the account the hub shows: one that no
// longer knows the phone (a fresh server: no name, no phone) or an account
// without a photo. The hub shows the placeholder, not the photo kept from
// the account it showed before, and keeps none for the person centre either;
// a photo the server names again is fetched again.
TEST_F(HubTest, APhotoKeptFromBeforeIsNotShownForAnAccountThatHasNone) {
    struct Case {
        const char* name;
        const char* reply;  // command 14's answer, for both its reads
    };
    const Case cases[] = {
        {"a server that does not know the phone", R"({"result": 400})"},
        {"an account without a photo", R"({"name": "小禾", "phone": "13812345678", "otp": true})"},
        {"a photo address that is none", R"({"name": "小禾", "phone": "13812345678", "image": ""})"},
    };
    auto placeholderShown = [&] { return hub->photoImg()->image() == ui::Image::named("photo_default"); };
    showHub();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(waitFor([&] { return defaults().objectForKey(Hub::kPhotoKey).has_value(); }));
        settleReplies();
        ASSERT_FALSE(placeholderShown());
        for (int i = 0; i < 2; ++i) script({{"command", 14}, {"reply", c.reply}});
        const int reads = count(14, "1");
        hub->viewWillAppear(false);
        ASSERT_TRUE(waitForCommand(14, reads + 1, "1"));
        settleReplies();
        EXPECT_TRUE(placeholderShown());
        EXPECT_FALSE(defaults().objectForKey(Hub::kPhotoKey).has_value());
        EXPECT_EQ(store(StoreKeys::imageUrl), "null");
        // Shown again: still none, though the store's rows are read first.
        for (int i = 0; i < 2; ++i) script({{"command", 14}, {"reply", c.reply}});
        hub->viewWillAppear(false);
        EXPECT_TRUE(placeholderShown());
        ASSERT_TRUE(waitForCommand(14, reads + 2, "1"));
        settleReplies();
        EXPECT_TRUE(placeholderShown());
        // The server names the photo again: it is fetched and kept.
        hub->viewWillAppear(false);
    }
    ASSERT_TRUE(waitFor([&] { return defaults().objectForKey(Hub::kPhotoKey).has_value(); }));
    settleReplies();
    EXPECT_FALSE(placeholderShown());
}

TEST_F(HubTest, QuickNineStarSheetOpensAndClosesWithATap) {
    showHub();
    ASSERT_TRUE(driver().tapText("快速查看九星码"));
    driver().advance(0.6);
    ASSERT_TRUE(hub->semiModalView());
    // The nine-star screen in its compact form: the grid and the countdown,
    // without its calibration button and switch.
    EXPECT_NE(driver().findByText("九星连珠将在10秒后更新"), nullptr);
    EXPECT_EQ(driver().findByText("时间校准"), nullptr);
    ASSERT_TRUE(driver().tapAccessibilityLabel("关闭九星码"));
    driver().advance(0.6);
    EXPECT_EQ(driver().findByText("九星连珠将在10秒后更新"), nullptr);
}

// The sheet is made once and kept, but each opening shows the code of the key
// and time difference stored now: a calibration or payment verification
// turned on (a new key) between two openings is not shown with the old ones.
TEST_F(HubTest, TheQuickSheetShowsTheStoredKeyOfEachOpening) {
    showHub();
    ASSERT_TRUE(driver().tapText("快速查看九星码"));
    driver().advance(0.6);
    auto* sheet = dynamic_cast<DcodeViewController*>(hub->semiModalView().get());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->code(), GetOtp::otpCreate(account().bid, account().difftime));
    ASSERT_TRUE(driver().tapAccessibilityLabel("关闭九星码"));
    driver().advance(0.6);

    const std::string newKey = "00112233445566778899aabbccddeeff00112233";
    ASSERT_NE(GetOtp::otpCreate(newKey, "7"), GetOtp::otpCreate(account().bid, account().difftime));
    ASSERT_TRUE(Constants::upDateDBSetValue(newKey, StoreKeys::bid));
    ASSERT_TRUE(Constants::upDateDBSetValue("7", StoreKeys::diffTime));
    ASSERT_TRUE(driver().tapText("快速查看九星码"));
    driver().advance(0.6);
    ASSERT_EQ(hub->semiModalView().get(), sheet) << "one sheet, kept";
    EXPECT_EQ(sheet->code(), GetOtp::otpCreate(newKey, "7"));
    EXPECT_EQ(sheet->path(), Calculate().getNums(GetOtp::otpCreate(newKey, "7")));
}

// The sheet shows its own picture at six tenths over the nine-star screen's
// dark ground, not that screen's paper: read back from the window's pixels.
TEST_F(HubTest, TheQuickSheetLiesOverItsOwnPictureAtSixTenths) {
    showHub();
    ASSERT_TRUE(driver().tapText("快速查看九星码"));
    driver().advance(0.6);
    auto* sheet = dynamic_cast<DcodeViewController*>(hub->semiModalView().get());
    ASSERT_TRUE(sheet);
    auto* background =
        dynamic_cast<ui::ImageView*>(sheet->view()->viewWithTag(SharedScreenState::kQuickJiuXingBackgroundTag));
    ASSERT_TRUE(background);
    auto picture = ui::Image::named("JX_Quick_Bg4");
    ASSERT_TRUE(picture);
    EXPECT_EQ(background->image(), picture);
    EXPECT_DOUBLE_EQ(background->alpha(), 0.6);
    EXPECT_EQ(background->frame(), sheet->view()->bounds());

    // A corner of the sheet, clear of the stars and the countdown.
    auto window = driver().snapshot();
    ASSERT_TRUE(window);
    const ui::Rect corner = sheet->view()->convertRectToView({4, 4, 1, 1}, &driver().window());
    const double scale = double(window->pixelWidth()) / driver().window().bounds().width();
    const std::vector<uint8_t> shown = window->rgbaPixels(), drawn = picture->rgbaPixels();
    const size_t at = (size_t(corner.y() * scale) * window->pixelWidth() + size_t(corner.x() * scale)) * 4;
    const double pictureScale = double(picture->pixelWidth()) / sheet->view()->bounds().width();
    const size_t want = (size_t(4 * pictureScale) * picture->pixelWidth() + size_t(4 * pictureScale)) * 4;
    const ui::Color ground = sheet->view()->backgroundColor();
    const double under[3] = {ground.red() * 255, ground.green() * 255, ground.blue() * 255};
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(shown[at + c], 0.6 * drawn[want + c] + 0.4 * under[c], 12) << "channel " << c;
    ASSERT_TRUE(driver().tapAccessibilityLabel("关闭九星码"));
    driver().advance(0.6);
}

// The hub on the tall screen (320x568 points at scale 2).
class TallHubTest : public HubTest {
public:
    TallHubTest() : HubTest(Options{.tall = true}) {}

protected:
    // A hub loaded (not shown) on the 320x480 screen or on the tall one.
    std::shared_ptr<Hub> loadedHub(bool tall) {
        ui::Screen::main().setSize({320, tall ? 568.0 : 480.0});
        ui::Screen::main().setScale(tall ? 2 : 1);
        auto loaded =
            std::dynamic_pointer_cast<Hub>(map->instantiateViewControllerWithIdentifier("KAVOMainFrameViewController"));
        if (loaded) loaded->view();
        ui::Screen::main().setSize({320, 568});
        ui::Screen::main().setScale(2);
        return loaded;
    }
};

// The tall screen moves every part of the hub narrower than the screen down
// 35 points and the code, its speaker and their buttons 45 more; the code
// stays in its panel, over nothing else, and all of the hub in the window.
TEST_F(TallHubTest, TheHubMovesDownOnceAndKeepsTheCodeInItsPanel) {
    auto before = loadedHub(false);
    auto after = loadedHub(true);
    ASSERT_TRUE(before && after);
    const auto& parts = after->view()->subviews();
    ASSERT_EQ(parts.size(), before->view()->subviews().size());
    EXPECT_EQ(after->dynamicBackGroundImage()->frame(), (ui::Rect{0, 0, 320, 568}));
    const std::vector<ui::View*> code = {after->otpLabel(), after->otpBeeper(), after->showOtpBtn(),
                                         after->showJiuBtn()};
    for (size_t i = 0; i < parts.size(); ++i) {
        ui::View* part = parts[i].get();
        const ui::Rect was = before->view()->subviews()[i]->frame();
        if (part == after->dynamicBackGroundImage() || was.width() == 320) continue;
        const bool inCode = std::find(code.begin(), code.end(), part) != code.end();
        // What lies under the code goes down with it.
        const bool underCode = part == after->quickJiuBtn() || was.y() >= 420;
        SCOPED_TRACE(std::string(part->className()) + " at " + std::to_string(was.y()));
        EXPECT_EQ(part->frame().y() - was.y(), inCode || underCode ? 80 : 35);
    }
    const ui::Rect panel = after->codePanel()->frame();
    for (ui::View* v : {static_cast<ui::View*>(after->otpLabel()), static_cast<ui::View*>(after->otpBeeper()),
                        static_cast<ui::View*>(after->showOtpBtn())})
        EXPECT_TRUE(panel.containsRect(v->frame())) << v->frame().y() << " in " << panel.y() << "+" << panel.height();
    EXPECT_GE(after->quickJiuBtn()->frame().y(), panel.maxY());
    EXPECT_GE(after->smallImg(0)->frame().y(), after->quickJiuBtn()->frame().maxY());
    for (const auto& part : parts) EXPECT_LE(part->frame().maxY(), 568) << part->className();
    // The lock's dimming covers the whole screen.
    EXPECT_EQ(after->dimLayer()->frame(), (ui::Rect{0, 0, 320, 568}));

    // Shown, the security log's badge sits on its button, moved with it.
    server().control("hub", R"({"user": {"count": 3}})");
    showHub();
    ASSERT_TRUE(waitFor([&] { return hub->customBadge() && hub->customBadge()->badgeText() == "3"; }));
    EXPECT_EQ(hub->customBadge()->center().y, 160 + 35);
}

TEST_F(TallHubTest, TheAdvertAndThePadlockCoverNoControl) { expectTheBannerAndThePadlockClearOfTheControls(); }

TEST_F(TallHubTest, Command33WithoutAReadableReplyAsksTheServerWhetherVerificationIsOn) {
    expectAnUnknownCommand33ToBeSettledWithTheServer();
}

// The quick sheet on the tall screen: its countdown and bar lie inside the
// sheet, in the window.
TEST_F(TallHubTest, TheQuickSheetShowsItsCountdownAndBar) {
    showHub();
    ASSERT_TRUE(driver().tapText("快速查看九星码"));
    driver().advance(0.6);
    auto* sheet = dynamic_cast<DcodeViewController*>(hub->semiModalView().get());
    ASSERT_TRUE(sheet);
    const ui::Rect bounds = sheet->view()->bounds();
    EXPECT_EQ(bounds.height(), 295);
    for (ui::View* part : {static_cast<ui::View*>(sheet->lable()), static_cast<ui::View*>(sheet->progressView())}) {
        EXPECT_TRUE(bounds.containsRect(part->frame())) << part->frame().y() << "+" << part->frame().height();
        const ui::Rect shown = part->convertRectToView(part->bounds(), &driver().window());
        EXPECT_LE(shown.maxY(), 568);
    }
    EXPECT_NE(driver().findByText("九星连珠将在10秒后更新"), nullptr);
}

}  // namespace
