// The forgotten-PIN screen against the test server: the safe-phone check
// (command 26) and the quick de-registration (command 24).
#include "tests/app/screens/pin/PinFixture.h"

#include "app/core/DBController.h"
#include "app/core/GetSid.h"
#include "app/core/LogoutAccount.h"
#include "app/core/StoreKeys.h"
#include "app/screens/pin/ForgetPwdView.h"
#include "app/screens/pin/ForgetPwdViewController.h"
#include "lib/kit/DnNotificationManager.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/analytics/TrackerHits.h"

namespace {

namespace K = StoreKeys;
using ForgetScreen = ForgetPwdViewController;

class ForgetPinTest : public PinFixture {
protected:
    void SetUp() override {
        PinFixture::SetUp();
        server().control("safephone", R"({"phone": "13812345678", "password": "123456"})");
        put(K::safePhone, "138******78");
        put(K::passward, "2468");
        put(K::safe_password, "1");
        put(K::faild_count, "0");
        put(K::safe_time, "null");
    }
    std::shared_ptr<ForgetScreen> openForget() { return open<ForgetScreen>(pinscreens::kForgetPinScreen); }
    void submit(ForgetScreen& screen, const char* phone, const char* password) {
        screen.pwdSafePhone()->setText(phone);
        screen.pwdSafePwd()->setText(password);
        screen.submit_click();
    }
    bool checked(ForgetScreen& screen) {
        return answered(screen, ForgetScreen::kTagVerify, [&] { return !alertText().empty(); });
    }
};

TEST_F(ForgetPinTest, TheRightSafePhoneClearsPinAndFreezeAndGoesIn) {
    put(K::faild_count, "3");
    auto screen = openForget();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->safeBtn()->isEnabled());
    submit(*screen, "13812345678", "123456");
    ASSERT_TRUE(checked(*screen));
    EXPECT_EQ(alertText(), "启动密码删除成功|您的软件启动密码已经删除，如果需要可以重新设置启动密码，但一定要记住哦！");
    EXPECT_EQ(stored(K::passward), "null");
    EXPECT_EQ(stored(K::safe_time), "null");
    EXPECT_EQ(stored(K::faild_count), "0");
    EXPECT_EQ(*serverLog().back().get("text")->asString(), "26;" + account().uuid + ",13812345678,123456");
    pressAlert();
    EXPECT_TRUE(segued("ForgetPwdViewController->forgetSuccess->KAVOMainFrameViewController"));
}

// The right safe phone, and a store that refuses the clearing (a full disk):
// the user is told nothing was kept, the PIN stays and the screen stays for
// another check.
TEST_F(ForgetPinTest, AClearingTheStoreRefusesIsNotToldAsDone) {
    put(K::faild_count, "3");
    auto screen = openForget();
    ASSERT_TRUE(screen);
    {
        testsupport::FileSizeLimit full(512);
        submit(*screen, "13812345678", "123456");
        ASSERT_TRUE(checked(*screen));
    }
    EXPECT_EQ(alertText(), std::string("删除失败|") + kDataNotSavedMessage);
    EXPECT_EQ(stored(K::passward), "2468");
    EXPECT_EQ(stored(K::faild_count), "3");
    pressAlert();
    EXPECT_TRUE(map.performedSegues().empty());
    submit(*screen, "13812345678", "123456");
    ASSERT_TRUE(checked(*screen));
    EXPECT_EQ(stored(K::passward), "null");
    EXPECT_EQ(alertTag(), ForgetScreen::kClearedAlertTag);
}

TEST_F(ForgetPinTest, RefusedChecksUnderTheProtectionCountAndTheFifthDisablesSubmit) {
    put(K::faild_count, "3");
    auto screen = openForget();
    ASSERT_TRUE(screen);
    submit(*screen, "13812345678", "000000");
    ASSERT_TRUE(checked(*screen));
    EXPECT_EQ(alertText(),
              "校验失败|您的远程注销信息校验错误！此校验错误次数也会加入到防暴力猜解保护中，错误达5次会冻结30分钟。");
    EXPECT_EQ(stored(K::faild_count), "4");
    EXPECT_TRUE(screen->safeBtn()->isEnabled());
    // Stay on the screen (the alert's dismissal would go back) and try again.
    ui::AlertView::frontmost()->setDelegate(nullptr);
    pressAlert();
    submit(*screen, "13812345678", "111111");
    ASSERT_TRUE(checked(*screen));
    EXPECT_EQ(stored(K::faild_count), "5");
    EXPECT_FALSE(screen->safeBtn()->isEnabled());  // at once, on the same screen
    ui::AlertView::frontmost()->setDelegate(nullptr);
    pressAlert();
    EXPECT_FALSE(driver().tapText("校验并进入软件") && waitFor([&] { return commands().size() > 2; }, 1));
    EXPECT_EQ(stored(K::faild_count), "5");
}

// Under the protection, a refused check the store cannot count (a full
// disk) is no free try: the submit button goes off, the user is told that
// nothing was kept, and the alert leads back to the start-PIN screen.
TEST_F(ForgetPinTest, ARefusedCheckTheStoreCannotCountEndsTheChecks) {
    put(K::faild_count, "2");
    auto screen = openForget();
    ASSERT_TRUE(screen);
    {
        testsupport::FileSizeLimit full(512);
        submit(*screen, "13812345678", "000000");
        ASSERT_TRUE(checked(*screen));
    }
    EXPECT_EQ(alertText(), std::string("校验失败|") + kDataNotSavedMessage);
    EXPECT_EQ(alertTag(), ForgetScreen::kRefusedAlertTag);
    EXPECT_EQ(stored(K::faild_count), "2");
    EXPECT_FALSE(screen->safeBtn()->isEnabled());
}

TEST_F(ForgetPinTest, WithoutTheProtectionARefusedCheckChangesNothing) {
    put(K::safe_password, "0");
    put(K::faild_count, "4");
    auto screen = openForget();
    ASSERT_TRUE(screen);
    submit(*screen, "13812345678", "");  // the password may be empty
    ASSERT_TRUE(checked(*screen));
    EXPECT_EQ(alertText(), "校验失败|您的远程注销信息校验错误！请您稍后再试！");
    EXPECT_EQ(stored(K::faild_count), "4");
    EXPECT_EQ(*serverLog().back().get("text")->asString(), "26;" + account().uuid + ",13812345678,");
    pressAlert();
    EXPECT_EQ(navigation()->viewControllers().size(), 1u);  // popping the root does nothing here
}

TEST_F(ForgetPinTest, InputsRefusedBeforeSending) {
    auto screen = openForget();
    ASSERT_TRUE(screen);
    struct Case {
        const char* phone;
        const char* password;
        const char* notice;
    } cases[] = {
        {"138123456789", "1", "输入的手机号格式错误"},  // twelve digits
        {"1381234567a", "1", "输入的手机号格式错误"},
        {"13812345678", "1,2", "注销密码应为10位以内的纯数字密码"},
    };
    for (const auto& c : cases) {
        submit(*screen, c.phone, c.password);
        EXPECT_EQ(DnNotificationManager::lastAlertText(), c.notice) << c.phone;
    }
    EXPECT_TRUE(commands().empty());
}

// This phone knows no safe phone, but the server may hold one (opened while
// the store could not keep it, and the copy in the defaults lost too): the
// check is asked before the service is said to be off. The server's pair
// clears the PIN and is kept; a refusal says the service may be off or the
// pair wrong, and counts under the protection as every refused check does.
TEST_F(ForgetPinTest, NoSafePhoneKnownHereStillAsksTheServer) {
    struct Case {
        bool protection;
        const char* password;
        std::string alert;
        const char *safePhone, *passward, *count;
    };
    const Case cases[] = {
        {true, "123456", "启动密码删除成功|您的软件启动密码已经删除，如果需要可以重新设置启动密码，但一定要记住哦！",
         "138******78", "null", "0"},
        {true, "654321",
         std::string("校验失败|") + ForgetScreen::kNoServiceRefusal +
             "此校验错误次数也会加入到防暴力猜解保护中，错误达5次会冻结30分钟。",
         "null", "2468", "2"},
        {false, "654321", std::string("校验失败|") + ForgetScreen::kNoServiceRefusal + "请您稍后再试！", "null", "2468",
         "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.protection) + " " + c.password);
        put(K::safePhone, "null");
        put(K::passward, "2468");
        put(K::safe_password, c.protection ? "1" : "0");
        put(K::faild_count, "1");
        auto screen = openForget();
        ASSERT_TRUE(screen);
        const size_t checks = countOf(26);
        submit(*screen, "13812345678", c.password);
        ASSERT_TRUE(checked(*screen));
        EXPECT_EQ(countOf(26), checks + 1);
        EXPECT_EQ(alertText(), c.alert);
        EXPECT_EQ(stored(K::safePhone), c.safePhone);
        EXPECT_EQ(stored(K::passward), c.passward);
        EXPECT_EQ(stored(K::faild_count), c.count);
        pressAlert();
    }
}

// A safe phone the server holds and the store could not keep, remembered in
// the defaults by an earlier run: the screen knows it at once (and the
// store, writing again, keeps it), so the road the earlier alert promised
// is open; its check goes to the server.
TEST_F(ForgetPinTest, ASafePhoneRememberedFromAnEarlierRunIsKnownHere) {
    put(K::safePhone, "null");
    defaults().setString("safePhoneNotKept", account().uuid + "\n138******78");
    ASSERT_TRUE(defaults().synchronize());
    auto screen = openForget();
    ASSERT_TRUE(screen);
    EXPECT_EQ(stored(K::safePhone), "138******78");
    submit(*screen, "13812345678", "123456");
    ASSERT_TRUE(checked(*screen));
    EXPECT_EQ(alertText(), "启动密码删除成功|您的软件启动密码已经删除，如果需要可以重新设置启动密码，但一定要记住哦！");
    EXPECT_EQ(stored(K::passward), "null");
}

TEST_F(ForgetPinTest, AFrozenOrPendingAppCannotSubmitButCanDeRegister) {
    for (auto [safeTime, count] : {std::pair{"2200000000", "0"}, std::pair{"null", "5"}}) {
        put(K::safe_time, safeTime);
        put(K::faild_count, count);
        auto screen = openForget();
        ASSERT_TRUE(screen);
        EXPECT_FALSE(screen->safeBtn()->isEnabled()) << safeTime << " " << count;
        EXPECT_NE(driver().findByText("快速注销"), nullptr);
    }
}

// The screen's two events reach the collector under the app's other category.
TEST_F(ForgetPinTest, ItsEventsAreRecordedUnderTheOtherCategory) {
    trackertest::RecordingTracker tracker;
    const std::vector<std::string> other{"/iOS/3.0/otherCategory"};
    auto screen = openForget();
    ASSERT_TRUE(screen);
    submit(*screen, "13812345678", "000000");
    ASSERT_TRUE(checked(*screen));
    EXPECT_EQ(trackertest::storedEventCategories("RemoteDeleteForStartPassword"), other);
    pressAlert();
    screen->fastDeleteAcc();
    pressAlert(0);
    EXPECT_EQ(trackertest::storedEventCategories("QuickLogOutForStartPassword"), other);
    ASSERT_TRUE(answered(*screen, ForgetScreen::kTagLogout, [&] { return !alertText().empty(); }));
}

TEST_F(ForgetPinTest, QuickDeRegistrationWipesTheAppAndEndsIt) {
    auto& defaults = foundation::UserDefaults::standard();
    ASSERT_FALSE(defaults.dictionaryRepresentation().empty());
    auto screen = openForget();
    ASSERT_TRUE(screen);
    screen->fastDeleteAcc();
    EXPECT_NE(alertText().find("确定要快速注销？|"), std::string::npos);
    EXPECT_NE(alertText().find("（https://safe.quenta.test）"), std::string::npos) << alertText();
    pressAlert(0);
    ASSERT_TRUE(answered(*screen, ForgetScreen::kTagLogout, [&] { return !alertText().empty(); }));
    EXPECT_EQ(alertText(), "提示|注销账号成功");
    EXPECT_FALSE(DBController::databaseExit());
    EXPECT_TRUE(defaults.dictionaryRepresentation().empty());
    EXPECT_EQ(commands(), (std::vector<int>{0, 24}));
    EXPECT_EQ(server().controlGet("account").find(account().uuid), std::string::npos);  // unbound
    EXPECT_TRUE(exits().empty());
    pressAlert(0);
    EXPECT_EQ(exits(), std::vector<int>{0});
}

// A quick de-registration whose request went out and got no readable reply
// (lost, none by the deadline, garbled, an error page): a handshake asks
// whether the server still knows the phone. Gone: the data go as after a
// success; still bound: the user is told, and nothing changes.
TEST_F(ForgetPinTest, ADeRegistrationWithoutAReadableReplyEndsAsTheServerHoldsIt) {
    for (const UnknownOutcome& c : unknownOutcomes()) {
        SCOPED_TRACE(c.name());
        const size_t ended = exits().size();
        ASSERT_TRUE(screentest::seedBoundAccount(account()));
        put(K::passward, "2468");
        server().control("account", "{\"devices\": {\"" + account().uuid + "\": \"" + account().mac + "\"}}");
        auto screen = openForget();
        ASSERT_TRUE(screen);
        scriptUnknownOutcome(24, c);
        screen->fastDeleteAcc();
        pressAlert(0);
        passTheDeadline(c);
        const std::string expected = std::string(c.applied ? LogoutAccount::kLoggedOutTitle : "提示") + "|" +
                                     (c.applied ? LogoutAccount::kLoggedOutMessage : LogoutAccount::kUnknownStillBound);
        ASSERT_TRUE(answered(*screen, ForgetScreen::kTagLogout, [&] { return alertText() == expected; }))
            << alertText();
        releaseHeld();
        EXPECT_EQ(server().controlGet("account").find(account().uuid) != std::string::npos, !c.applied);
        EXPECT_EQ(DBController::databaseExit(), !c.applied);
        EXPECT_EQ(exits().size(), ended);
        pressAlert(0);
        EXPECT_EQ(exits().size(), ended + (c.applied ? 1 : 0));
    }
}

// The handshake that asks where a lost de-registration stands trickles its
// answer: at its deadline the user is told the outcome is unknown.
TEST_F(ForgetPinTest, ATrickledCheckAfterALostDeRegistrationEndsAtItsDeadline) {
    auto screen = openForget();
    ASSERT_TRUE(screen);
    queue({{"command", 0}, {"delay", 0}});  // the de-registration's own handshake
    queue({{"command", 24}, {"fault", "drop"}});
    queue({{"command", 0}, {"fault", "trickle"}, {"size", 100000}, {"interval", 0.05}});
    screen->fastDeleteAcc();
    pressAlert(0);
    auto trickled = [&] {
        foundation::Array log = serverLog();
        const foundation::Value* bytes = log.empty() ? nullptr : log.back().get("trickled");
        return bytes ? bytes->longLongValue() : 0;
    };
    const std::string expected = std::string("提示|") + LogoutAccount::kUnknownNoAnswer;
    // A second at a time, each after more of the answer came: never a silence
    // as long as the handshake's time-out.
    for (int second = 0; second <= GetSid::kTimeOutSeconds + kCommandDeadlineMargin; ++second) {
        const long long before = trickled();
        ASSERT_TRUE(waitFor([&] { return trickled() > before || alertText() == expected; }));
        driver().advance(1.0);
    }
    ASSERT_TRUE(answered(*screen, ForgetScreen::kTagLogout, [&] { return alertText() == expected; })) << alertText();
    EXPECT_TRUE(DBController::databaseExit());
    EXPECT_EQ(commands(), (std::vector<int>{0, 24, 0}));
    pressAlert(0);
    EXPECT_TRUE(exits().empty());
}

// Neither of this screen's answers is a remote log-out: a "result" 201 to
// the check is a refused check, to the de-registration a refused one, and
// the binding stays.
TEST_F(ForgetPinTest, AResult201IsNoRemoteLogOutHere) {
    struct Case {
        int command;
        std::function<bool()> told;
    };
    const Case cases[] = {
        {26, [] { return alertText().rfind("校验失败|", 0) == 0; }},
        {24, [] { return DnNotificationManager::lastAlertText() == "注销账号账号操作失败"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        queue({{"command", c.command}, {"result", 201}});
        auto screen = openForget();
        ASSERT_TRUE(screen);
        int tag = ForgetScreen::kTagVerify;
        if (c.command == 26) {
            submit(*screen, "13812345678", "123456");
        } else {
            tag = ForgetScreen::kTagLogout;
            screen->fastDeleteAcc();
            pressAlert(0);
        }
        ASSERT_TRUE(answered(*screen, tag, c.told)) << alertText();
        EXPECT_TRUE(DBController::databaseExit());
        EXPECT_EQ(stored(K::passward), "2468");
        EXPECT_EQ(stored(K::uuid), account().uuid);
        EXPECT_NE(alertTag(), Constants::kRemoteLogOutAlertTag);
        if (!alertText().empty()) pressAlert();
    }
    EXPECT_TRUE(exits().empty());
}

// "isSuccess" false is a refusal: the failure notice, and nothing changes.
// (An empty answer and "{}" say nothing: see the test after the next.)
TEST_F(ForgetPinTest, ARefusedDeRegistrationChangesNothing) {
    const foundation::Value replies[] = {
        foundation::Value(foundation::Dictionary{{"isSuccess", false}}),
    };
    for (const foundation::Value& reply : replies) {
        SCOPED_TRACE(reply.description());
        DnNotificationManager::sharedManager().cleanUpNotificationQueueForAlert();
        queue({{"command", 24}, {"reply", reply}});
        auto screen = openForget();
        ASSERT_TRUE(screen);
        screen->fastDeleteAcc();
        pressAlert(0);
        ASSERT_TRUE(answered(*screen, ForgetScreen::kTagLogout,
                             [&] { return DnNotificationManager::lastAlertText() == "注销账号账号操作失败"; }));
        EXPECT_TRUE(DBController::databaseExit());
        EXPECT_EQ(stored(K::passward), "2468");
        EXPECT_NE(server().controlGet("account").find(account().uuid), std::string::npos);  // still bound
        EXPECT_TRUE(alertText().empty());
    }
    EXPECT_TRUE(exits().empty());
}

// A de-registration answer whose "isSuccess" is no boolean cannot be read:
// whether the server unbound the phone is asked as after a lost reply, and
// the screen ends as the server holds it, never with a failure it cannot know.
TEST_F(ForgetPinTest, ADeRegistrationAnswerThatCannotBeReadEndsAsTheServerHoldsIt) {
    struct Case {
        foundation::Value isSuccess;
        bool applied;
    };
    const Case cases[] = {{foundation::Value("true"), true}, {foundation::Value(foundation::Array{}), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.isSuccess.description());
        const size_t ended = exits().size();
        ASSERT_TRUE(screentest::seedBoundAccount(account()));
        put(K::passward, "2468");
        server().control("account", "{\"devices\": {\"" + account().uuid + "\": \"" + account().mac + "\"}}");
        DnNotificationManager::sharedManager().cleanUpNotificationQueueForAlert();
        queue({{"command", 24}, {"reply", foundation::Dictionary{{"isSuccess", c.isSuccess}}}, {"apply", c.applied}});
        auto screen = openForget();
        ASSERT_TRUE(screen);
        screen->fastDeleteAcc();
        pressAlert(0);
        const std::string expected = std::string(c.applied ? LogoutAccount::kLoggedOutTitle : "提示") + "|" +
                                     (c.applied ? LogoutAccount::kLoggedOutMessage : LogoutAccount::kUnknownStillBound);
        ASSERT_TRUE(answered(*screen, ForgetScreen::kTagLogout, [&] { return alertText() == expected; }))
            << alertText() << " / " << DnNotificationManager::lastAlertText();
        EXPECT_NE(DnNotificationManager::lastAlertText(), LogoutAccount::kFailedNotice);
        EXPECT_EQ(DBController::databaseExit(), !c.applied);
        pressAlert(0);
        EXPECT_EQ(exits().size(), ended + (c.applied ? 1 : 0));
    }
}

// A de-registration answered with a reply that says nothing ("" or "{}")
// tells nothing of what the server did: never the failure notice, which would
// be wrong when the server unbound the phone; the server is asked, and the
// screen ends as it holds it.
TEST_F(ForgetPinTest, ADeRegistrationAnsweredWithNothingEndsAsTheServerHoldsIt) {
    for (const char* text : {"", "{}"})
        for (bool applied : {false, true}) {
            SCOPED_TRACE(std::string("\"") + text + "\" " + (applied ? "made" : "not made"));
            const size_t ended = exits().size();
            ASSERT_TRUE(screentest::seedBoundAccount(account()));
            put(K::passward, "2468");
            server().control("account", "{\"devices\": {\"" + account().uuid + "\": \"" + account().mac + "\"}}");
            DnNotificationManager::sharedManager().cleanUpNotificationQueueForAlert();
            queue({{"command", 24}, {"reply", text}});
            // Made: the server no longer knows the phone when it is asked.
            queue({{"command", 0}, {"delay", 0}});
            if (applied) queue({{"command", 0}, {"reply", foundation::Dictionary{{"result", 201}, {"sid", "null"}}}});
            auto screen = openForget();
            ASSERT_TRUE(screen);
            screen->fastDeleteAcc();
            pressAlert(0);
            const std::string expected =
                std::string(applied ? LogoutAccount::kLoggedOutTitle : "提示") + "|" +
                (applied ? LogoutAccount::kLoggedOutMessage : LogoutAccount::kUnknownStillBound);
            ASSERT_TRUE(answered(*screen, ForgetScreen::kTagLogout, [&] { return alertText() == expected; }))
                << alertText() << " / " << DnNotificationManager::lastAlertText();
            EXPECT_NE(DnNotificationManager::lastAlertText(), LogoutAccount::kFailedNotice);
            EXPECT_EQ(DBController::databaseExit(), !applied);
            pressAlert(0);
            EXPECT_EQ(exits().size(), ended + (applied ? 1 : 0));
        }
}

// The two-field alert: its fields and its buttons, which sit below both
// fields (not over the password) and reach the delegate.
TEST_F(ForgetPinTest, TheTwoFieldAlertHoldsItsFieldsAboveItsButtons) {
    struct Clicks : ui::AlertViewDelegate {
        std::vector<int> indices;
        void clickedButtonAtIndex(ui::AlertView*, int index) override { indices.push_back(index); }
    } clicks;
    auto alert = ForgetPwdView::create("远程注销信息", "", &clicks, "取消", {"确定"});
    alert->show();
    driver().advance(0.5);
    ASSERT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->frame().height(), 260);

    struct Field {
        ui::TextField* field;
        const char* placeholder;
        ui::Rect frame;
    };
    const Field fields[] = {{alert->safePhone(), "安全手机号", {22, 45, 240, 36}},
                            {alert->safePwd(), "注销密码", {22, 90, 240, 36}}};
    for (const Field& f : fields) {
        SCOPED_TRACE(f.placeholder);
        ASSERT_NE(f.field, nullptr);
        EXPECT_EQ(f.field->superview(), alert.get());
        EXPECT_EQ(f.field->placeholder(), f.placeholder);
        EXPECT_TRUE(f.field->isSecureTextEntry());
        EXPECT_EQ(f.field->frame(), f.frame);
        EXPECT_EQ(f.field->backgroundColor(), ui::Color::whiteColor());
    }
    ASSERT_EQ(alert->numberOfButtons(), 2);
    for (int i = 0; i < 2; ++i) {
        ui::Rect b = alert->buttonAtIndex(i)->frame();
        EXPECT_EQ(b.minY(), 90 + 36 + 7) << i;
        EXPECT_LE(b.maxY(), alert->frame().height()) << i;
    }

    // Typing goes into the fields; a tap on a button reaches the delegate.
    alert->safePhone()->setText("13812345678");
    alert->safePwd()->setText("123456");
    EXPECT_EQ(alert->safePhone()->displayedText(),
              "\u25CF\u25CF\u25CF\u25CF\u25CF\u25CF\u25CF\u25CF\u25CF\u25CF\u25CF");
    ui::Button* ok = alert->buttonAtIndex(alert->firstOtherButtonIndex());
    driver().tap(ok);
    driver().advance(0.5);
    EXPECT_EQ(clicks.indices, std::vector<int>{alert->firstOtherButtonIndex()});
    EXPECT_FALSE(alert->isVisible());
    EXPECT_EQ(alert->safePwd()->text(), "123456");
}

}  // namespace
