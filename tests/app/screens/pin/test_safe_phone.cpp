// The safe phone's three screens against the test server (command 17): what
// they send, the mask they store, and the inputs they refuse.
#include "tests/app/screens/pin/PinFixture.h"

#include "app/core/NotKeptRecord.h"
#include "app/core/StoreKeys.h"
#include "app/screens/pin/SafePhoneScreens.h"
#include "lib/kit/DnNotificationManager.h"
#include "tests/support/FileSizeLimit.h"

namespace {

namespace K = StoreKeys;

class SafePhoneTest : public PinFixture {
protected:
    // The fields of the last command 17 the server saw, after uuid and answer.
    std::vector<std::string> lastFields() {
        std::vector<std::string> out;
        foundation::Array log = serverLog();
        for (auto it = log.rbegin(); it != log.rend(); ++it) {
            const foundation::Value* command = it->get("command");
            if (!command || command->longLongValue() != 17) continue;
            const foundation::Array* fields = it->get("fields")->asArray();
            for (size_t i = 2; i < fields->size(); ++i) out.push_back(fields->at(i).description());
            break;
        }
        return out;
    }
    int count17() {
        int n = 0;
        for (int c : commands()) n += c == 17;
        return n;
    }
    template <class S>
    bool done(S& screen) {
        return answered(screen, SafePhoneScreen::kCommand, [&] { return !alertText().empty(); });
    }
};

TEST_F(SafePhoneTest, OpenSendsKeepZeroByDefaultAndStoresTheMask) {
    auto screen = open<RemoteDeleteViewController>(pinscreens::kRemoteDeleteScreen);
    ASSERT_TRUE(screen);
    screen->safePhoneField()->setText("13812345678");
    screen->deletePasswordField()->setText("1234567890");  // ten digits: accepted
    screen->RemoteSubmit();
    EXPECT_EQ(alertText(),
              "确认开启远程注销|安全手机号：13812345678，注销密码为：1234567890，注销之后将会保留"
              "账号注销前的保护状态，请你一定要牢记安全手机号和注销密码！");
    pressAlert(0);
    ASSERT_TRUE(done(*screen));
    EXPECT_EQ(lastFields(), (std::vector<std::string>{"0", "13812345678", "1234567890", "0"}));
    EXPECT_EQ(alertText(), "开通成功|请牢记你的安全手机号与注销密码！如果安全手机号不再使用，请及时换绑安全手机号！");
    EXPECT_EQ(stored(K::safePhone), "138******78");
    EXPECT_EQ(commands(), (std::vector<int>{0, 17}));
}

// Opening the service, when the request went out and no readable reply came
// (lost, none by the deadline, garbled, an error page): the screen reads at
// once whether the server holds the typed phone and password (command 26)
// and keeps what it holds: the service open when the server made it, not
// open when it did not. The command is not sent again.
TEST_F(SafePhoneTest, AnOpeningWithoutAReadableReplyReadsTheServerAndKeepsWhatItHolds) {
    for (const UnknownOutcome& c : unknownOutcomes()) {
        SCOPED_TRACE(c.name());
        server().control("safephone", R"({"phone": null})");
        put(K::safePhone, "null");
        auto screen = open<RemoteDeleteViewController>(pinscreens::kRemoteDeleteScreen);
        ASSERT_TRUE(screen);
        scriptUnknownOutcome(17, c);
        const int sent = count17();
        const size_t checks = countOf(26);
        screen->safePhoneField()->setText("13812345678");
        screen->deletePasswordField()->setText("1234");
        screen->RemoteSubmit();
        pressAlert(0);
        passTheDeadline(c);
        ASSERT_TRUE(answered(*screen, SafePhoneScreen::kCommand, [&] { return !screen->isWaitingForResponse(17); }));
        ASSERT_TRUE(answered(*screen, SafePhoneScreen::kTagRecheck, [&] { return !alertText().empty(); }));
        releaseHeld();
        EXPECT_EQ(countOf(26), checks + 1);
        if (c.applied) {
            EXPECT_EQ(alertText(), std::string(RemoteDeleteViewController::kAlreadyOpenTitle) + "|" +
                                       RemoteDeleteViewController::kAlreadyOpenText);
            EXPECT_EQ(alertTag(), SafePhoneScreen::kDoneAlertTag);
            EXPECT_EQ(stored(K::safePhone), "138******78");
        } else {
            EXPECT_EQ(alertText(), std::string("提示|") + RemoteDeleteViewController::kNotOpenedText);
            EXPECT_EQ(alertTag(), SafePhoneScreen::kRefusedAlertTag);
            EXPECT_EQ(stored(K::safePhone), "null");
        }
        EXPECT_EQ(server().controlGet("safephone").find("13812345678") != std::string::npos, c.applied);
        pressAlert(0);
        driver().advance(1);
        EXPECT_EQ(count17(), sent + 1);
    }
}

// When the read after a lost reply gets no answer either (lost, or a text
// that is neither the server's yes nor its no), the outcome stays unknown:
// nothing is stored and the screen stays for another try.
TEST_F(SafePhoneTest, AnOpeningWhoseReadIsLostTooStoresNothingAndSaysSo) {
    const foundation::Dictionary reads[] = {
        {{"command", 26}, {"fault", "drop"}},
        {{"command", 26}, {"reply", ""}},
        {{"command", 26}, {"reply", "True"}},
    };
    for (const foundation::Dictionary& read : reads) {
        SCOPED_TRACE(foundation::Value(read).description());
        server().control("safephone", R"({"phone": null})");
        put(K::safePhone, "null");
        auto screen = open<RemoteDeleteViewController>(pinscreens::kRemoteDeleteScreen);
        ASSERT_TRUE(screen);
        screen->safePhoneField()->setText("13812345678");
        screen->deletePasswordField()->setText("1234");
        queue({{"command", 17}, {"fault", "drop"}, {"apply", true}});
        queue(read);
        screen->RemoteSubmit();
        pressAlert(0);
        ASSERT_TRUE(answered(*screen, SafePhoneScreen::kCommand, [&] { return !screen->isWaitingForResponse(17); }));
        ASSERT_TRUE(answered(*screen, SafePhoneScreen::kTagRecheck, [&] { return !alertText().empty(); }));
        EXPECT_EQ(alertText(), std::string("提示|") + SafePhoneScreen::kUnknownText);
        EXPECT_EQ(alertTag(), SafePhoneScreen::kBadReplyAlertTag);
        EXPECT_EQ(stored(K::safePhone), "null");
        pressAlert(0);
    }
}

TEST_F(SafePhoneTest, OneTapOnTheKeepButtonSendsOne) {
    auto screen = open<RemoteDeleteViewController>(pinscreens::kRemoteDeleteScreen);
    ASSERT_TRUE(screen);
    screen->checkProtect();
    EXPECT_EQ(DnNotificationManager::lastAlertText(), "远程注销后，所有操作保护将设为关闭");
    EXPECT_TRUE(screen->protectBtn()->isSelected());
    screen->safePhoneField()->setText("13812345678");
    screen->deletePasswordField()->setText("42");
    screen->RemoteSubmit();
    EXPECT_NE(alertText().find("注销之后将会关闭账号"), std::string::npos);
    pressAlert(0);
    ASSERT_TRUE(done(*screen));
    EXPECT_EQ(lastFields(), (std::vector<std::string>{"0", "13812345678", "42", "1"}));
}

TEST_F(SafePhoneTest, OpenRefusesBadFieldsAndSendsNothing) {
    struct Case {
        const char* phone;
        const char* password;
        const char* notice;
        bool phoneEmptied, passwordEmptied;
    } cases[] = {
        {"1381234567", "42", "请输入11位数安全手机号", true, false},   // ten digits
        {"1381234567,", "42", "请输入11位数安全手机号", true, false},  // would shift the fields
        {"13812345678", "", "注销密码应为10位以内的纯数字密码", false, true},
        {"13812345678", "12345678901", "注销密码应为10位以内的纯数字密码", false, true},
        {"13812345678", "12;3", "注销密码应为10位以内的纯数字密码", false, true},
    };
    auto screen = open<RemoteDeleteViewController>(pinscreens::kRemoteDeleteScreen);
    ASSERT_TRUE(screen);
    for (const auto& c : cases) {
        screen->safePhoneField()->setText(c.phone);
        screen->deletePasswordField()->setText(c.password);
        screen->RemoteSubmit();
        EXPECT_EQ(DnNotificationManager::lastAlertText(), c.notice) << c.phone << " " << c.password;
        EXPECT_EQ(screen->safePhoneField()->text().empty(), c.phoneEmptied) << c.phone;
        EXPECT_EQ(screen->deletePasswordField()->text().empty(), c.passwordEmptied) << c.password;
        EXPECT_EQ(alertText(), "");
    }
    EXPECT_TRUE(commands().empty());
}

TEST_F(SafePhoneTest, ChangeSendsOldAndNewAndStoresTheNewMask) {
    server().control("safephone", R"({"phone": "13812345678", "password": "123456"})");
    put(K::safePhone, "138******78");
    auto screen = open<modifySafePhoneViewController>(pinscreens::kModifySafePhoneScreen);
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->oldSafePhone()->isFirstResponder());
    // Refusals first: each with its notice, nothing sent.
    struct Case {
        const char* fields[4];
        const char* notice;
    } refusals[] = {
        {{"13812345678", "", "13900000000", "9"}, "你有输入为空，请全部输入后再试！"},
        {{"13812345678", "123456", "139000000001", "9"}, "手机号应该为11位纯数字，请检查后再试！"},
        {{"13812345678", "123456", "13900000000", "12345678901"}, "注销密码长度不可以超过10位，请检查后重新输入！"},
        {{"13812345678", "123456", "13900000000", "9,9"}, "注销密码长度不可以超过10位，请检查后重新输入！"},
    };
    ui::TextField* fields[] = {screen->oldSafePhone(), screen->oldSafePwd(), screen->nwSafePhone(),
                               screen->nwSafePwd()};
    for (const auto& c : refusals) {
        for (int i = 0; i < 4; ++i) fields[i]->setText(c.fields[i]);
        screen->Modify_Action();
        EXPECT_EQ(DnNotificationManager::lastAlertText(), c.notice);
        EXPECT_EQ(fields[3]->text(), c.fields[3]);  // no field is emptied
    }
    EXPECT_TRUE(commands().empty());

    const char* good[] = {"13812345678", "123456", "13900000000", "9"};
    for (int i = 0; i < 4; ++i) fields[i]->setText(good[i]);
    screen->changeSaveProtect();
    EXPECT_EQ(alertText(), "关闭所有操作保护|所有操作保护将设为关闭，如有疑问，请点击本页右上角的帮助按钮查看！");
    pressAlert();
    screen->Modify_Action();
    EXPECT_EQ(alertText(),
              "确认修改远程注销|安全手机号：13900000000 ,注销密码为：9 ,注销之后将会关闭账号注销前的保护状态,"
              "请你一定要牢记修改之后的安全手机号和注销密码！");
    pressAlert(0);
    ASSERT_TRUE(done(*screen));
    EXPECT_EQ(lastFields(), (std::vector<std::string>{"2", "13812345678", "123456", "13900000000", "9", "1"}));
    EXPECT_EQ(alertText(), "修改成功|请牢记新的安全手机号与注销密码！如果安全手机号不再使用，请及时换绑安全手机号！");
    EXPECT_EQ(stored(K::safePhone), "139******00");
}

TEST_F(SafePhoneTest, ARefusedChangeKeepsTheMaskAndABadReplyDoesNotSendAgain) {
    server().control("safephone", R"({"phone": "13812345678", "password": "123456"})");
    put(K::safePhone, "138******78");
    auto screen = open<modifySafePhoneViewController>(pinscreens::kModifySafePhoneScreen);
    ASSERT_TRUE(screen);
    const char* wrong[] = {"13812345678", "654321", "13900000000", "9"};
    ui::TextField* fields[] = {screen->oldSafePhone(), screen->oldSafePwd(), screen->nwSafePhone(),
                               screen->nwSafePwd()};
    for (int i = 0; i < 4; ++i) fields[i]->setText(wrong[i]);
    screen->Modify_Action();
    pressAlert(0);
    ASSERT_TRUE(done(*screen));
    EXPECT_EQ(alertText(), "修改失败|你输入的远程注销的旧信息错误，请重新再试！");
    EXPECT_EQ(stored(K::safePhone), "138******78");
    pressAlert();

    queue({{"command", 17}, {"fault", "no-content"}});
    queue({{"command", 26}, {"fault", "drop"}});  // and the read that follows is lost
    screen->Modify_Action();
    pressAlert(0);
    ASSERT_TRUE(done(*screen)) << "alert: " << alertText()
                               << ", waiting: " << screen->isWaitingForResponse(SafePhoneScreen::kCommand)
                               << ", server: " << server().controlGet("log");
    // The request went out: whether the server made the change is unknown.
    EXPECT_EQ(alertText(), std::string("提示|") + SafePhoneScreen::kUnknownText);
    EXPECT_EQ(stored(K::safePhone), "138******78");
    const int sent = count17();
    pressAlert(0);
    driver().advance(1);
    EXPECT_EQ(count17(), sent);  // its button does not send the command again
}

TEST_F(SafePhoneTest, CancelClearsTheMaskOrEmptiesTheFields) {
    server().control("safephone", R"({"phone": "13812345678", "password": "123456"})");
    put(K::safePhone, "138******78");
    auto screen = open<deleteSafePwdViewController>(pinscreens::kDeleteSafePhoneScreen);
    ASSERT_TRUE(screen);
    screen->oldSafePhone()->setText("13812345678");
    screen->oldSafePwd()->setText("111");
    screen->submit_btn();  // no confirmation
    ASSERT_TRUE(answered(*screen, SafePhoneScreen::kCommand,
                         [&] { return DnNotificationManager::lastAlertText() == "请确定你输入的旧信息是否正确"; }));
    EXPECT_EQ(screen->oldSafePhone()->text(), "");
    EXPECT_EQ(screen->oldSafePwd()->text(), "");
    EXPECT_EQ(stored(K::safePhone), "138******78");

    screen->oldSafePhone()->setText("13812345678");
    screen->oldSafePwd()->setText("123456");
    screen->submit_btn();
    ASSERT_TRUE(done(*screen));
    EXPECT_EQ(lastFields(), (std::vector<std::string>{"3", "13812345678", "123456"}));
    EXPECT_EQ(alertText(), "取消服务成功|取消远程注销服务成功！");
    EXPECT_EQ(stored(K::safePhone), "null");
}

// The server made the change but the store refuses `safePhone` (a full
// disk): the alert says what the server holds and that this phone did not
// keep it, never a plain success; its button leaves the screen.
TEST_F(SafePhoneTest, AChangeTheStoreCannotKeepIsNotToldAsDone) {
    const std::string held = R"({"phone": "13812345678", "password": "123456"})";
    struct Case {
        const char* name;
        const char* serverBefore;
        std::function<std::shared_ptr<SafePhoneScreen>()> submit;
        const char* serverHolds;
        const char* phoneOnServer;  // the phone the server holds afterwards, "" for none
    };
    const Case cases[] = {
        {"open", R"({"phone": null})",
         [this]() -> std::shared_ptr<SafePhoneScreen> {
             auto screen = open<RemoteDeleteViewController>(pinscreens::kRemoteDeleteScreen);
             screen->safePhoneField()->setText("13812345678");
             screen->deletePasswordField()->setText("1234");
             screen->RemoteSubmit();
             return screen;
         },
         "远程注销已开通", "13812345678"},
        {"change", held.c_str(),
         [this]() -> std::shared_ptr<SafePhoneScreen> {
             auto screen = open<modifySafePhoneViewController>(pinscreens::kModifySafePhoneScreen);
             screen->oldSafePhone()->setText("13812345678");
             screen->oldSafePwd()->setText("123456");
             screen->nwSafePhone()->setText("13900000000");
             screen->nwSafePwd()->setText("9");
             screen->Modify_Action();
             return screen;
         },
         "远程注销信息已修改", "13900000000"},
        {"cancel", held.c_str(),
         [this]() -> std::shared_ptr<SafePhoneScreen> {
             auto screen = open<deleteSafePwdViewController>(pinscreens::kDeleteSafePhoneScreen);
             screen->oldSafePhone()->setText("13812345678");
             screen->oldSafePwd()->setText("123456");
             screen->submit_btn();
             return screen;
         },
         "远程注销服务已取消", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server().control("safephone", c.serverBefore);
        const std::string before = c.name == std::string("open") ? "null" : "138******78";
        put(K::safePhone, before);
        std::shared_ptr<SafePhoneScreen> screen = c.submit();
        ASSERT_TRUE(screen);
        {
            testsupport::FileSizeLimit full(512);
            if (ui::AlertView::frontmost()) pressAlert(0);  // the confirmation, where there is one
            ASSERT_TRUE(done(*screen));
        }
        EXPECT_EQ(alertText(), std::string(SafePhoneScreen::kNotKeptTitle) + "|" + c.serverHolds +
                                   "，但本机未能记下。" + kDataNotSavedMessage);
        EXPECT_EQ(alertTag(), SafePhoneScreen::kDoneAlertTag);
        EXPECT_EQ(stored(K::safePhone), before);
        const std::string onServer = server().controlGet("safephone");
        if (*c.phoneOnServer)
            EXPECT_NE(onServer.find(c.phoneOnServer), std::string::npos) << onServer;
        else
            EXPECT_EQ(onServer.find("138"), std::string::npos) << onServer;
        pressAlert(0);
    }
}

// A safe phone the store refused is remembered in the user defaults; later
// the store writes again while the defaults cannot be replaced (a bigger
// file on a disk nearly full), and the service is cancelled. The next run
// must not bring the old phone back over the cancel the store keeps.
// The store marks the note it took, so the note the defaults could not drop
// is known for stale at the next run.
TEST_F(SafePhoneTest, APhoneRememberedBeforeACancelIsNotBroughtBackAtTheNextRun) {
    // Each run of the app has its record of the row, read from the disk.
    static notkept::Record* firstRun =
        new notkept::Record(K::safePhone, "probeNotKept", "null", "safe phone", K::temp1);
    put(K::safePhone, "null");
    {
        testsupport::FileSizeLimit full(512);
        ASSERT_FALSE(firstRun->keep("138******78"));  // opened; only the defaults keep it
    }
    ASSERT_TRUE(defaults().setString("filler", std::string(64 << 10, 'x')));
    {
        testsupport::FileSizeLimit defaultsFull(32 << 10);
        EXPECT_EQ(firstRun->held().value, "138******78");  // the store takes it now
        ASSERT_EQ(stored(K::safePhone), "138******78");
        ASSERT_TRUE(firstRun->keep("null"));  // cancelled: the store takes that too
    }
    foundation::UserDefaults::resetStandard();
    static notkept::Record* secondRun =
        new notkept::Record(K::safePhone, "probeNotKept", "null", "safe phone", K::temp1);
    secondRun->settle();
    EXPECT_EQ(secondRun->held().value, "null");
    EXPECT_EQ(stored(K::safePhone), "null");
}

// Opening when the server already holds a safe phone (opened before from a
// phone whose store could not keep it): the server refuses, and the screen
// reads what it holds (command 26) before saying anything. The typed phone
// and password are the server's: the service is open, and the store keeps
// it. Others: the refusal says the service may be open already, not only
// that the account may lack activation.
TEST_F(SafePhoneTest, ARefusedOpeningReadsWhatTheServerHolds) {
    struct Case {
        const char* password;
        std::string alert;
        const char* stored;
    };
    const Case cases[] = {
        {"1234",
         std::string(RemoteDeleteViewController::kAlreadyOpenTitle) + "|" +
             RemoteDeleteViewController::kAlreadyOpenText,
         "138******78"},
        {"9999", std::string("开通失败|") + RemoteDeleteViewController::kRefusedText, "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        server().control("safephone", R"({"phone": "13812345678", "password": "1234", "keep": "0"})");
        put(K::safePhone, "null");
        auto screen = open<RemoteDeleteViewController>(pinscreens::kRemoteDeleteScreen);
        ASSERT_TRUE(screen);
        screen->safePhoneField()->setText("13812345678");
        screen->deletePasswordField()->setText(c.password);
        screen->RemoteSubmit();
        pressAlert(0);
        ASSERT_TRUE(answered(*screen, SafePhoneScreen::kCommand, [&] { return !screen->isWaitingForResponse(17); }));
        ASSERT_TRUE(answered(*screen, SafePhoneScreen::kTagHeldCheck, [&] { return !alertText().empty(); }));
        EXPECT_EQ(alertText(), c.alert);
        EXPECT_EQ(stored(K::safePhone), c.stored);
        EXPECT_EQ(countOf(26), size_t(&c - cases + 1));
        pressAlert(0);
    }
}

// A change whose reply was lost after the server made it (and whose read
// at once was lost too), sent again: the server refuses (the old phone is no longer its own) but holds the new
// phone and password, so the change is told as made and its mask kept.
TEST_F(SafePhoneTest, AChangeSentAgainAfterALostReplyIsFoundMade) {
    server().control("safephone", R"({"phone": "13812345678", "password": "123456"})");
    put(K::safePhone, "138******78");
    auto screen = open<modifySafePhoneViewController>(pinscreens::kModifySafePhoneScreen);
    ASSERT_TRUE(screen);
    const char* typed[] = {"13812345678", "123456", "13900000000", "9"};
    ui::TextField* fields[] = {screen->oldSafePhone(), screen->oldSafePwd(), screen->nwSafePhone(),
                               screen->nwSafePwd()};
    for (int i = 0; i < 4; ++i) fields[i]->setText(typed[i]);
    queue({{"command", 17}, {"fault", "drop"}, {"apply", true}});
    queue({{"command", 26}, {"fault", "drop"}});  // the read at once is lost too
    screen->Modify_Action();
    pressAlert(0);
    ASSERT_TRUE(answered(*screen, SafePhoneScreen::kCommand, [&] { return !screen->isWaitingForResponse(17); }));
    ASSERT_TRUE(answered(*screen, SafePhoneScreen::kTagRecheck, [&] { return !alertText().empty(); }));
    EXPECT_EQ(alertText(), std::string("提示|") + SafePhoneScreen::kUnknownText);
    pressAlert(0);

    screen->Modify_Action();
    pressAlert(0);
    ASSERT_TRUE(answered(*screen, SafePhoneScreen::kCommand, [&] { return !screen->isWaitingForResponse(17); }));
    ASSERT_TRUE(answered(*screen, SafePhoneScreen::kTagHeldCheck, [&] { return !alertText().empty(); }));
    EXPECT_EQ(alertText(), std::string(modifySafePhoneViewController::kAlreadyChangedTitle) + "|" +
                               modifySafePhoneViewController::kAlreadyChangedText);
    EXPECT_EQ(alertTag(), SafePhoneScreen::kDoneAlertTag);
    EXPECT_EQ(stored(K::safePhone), "139******00");
}

// A change whose reply was lost reads the server at once (command 26 with the
// new phone and password) and keeps what it holds: the new mask when the
// server made the change, the old one when it did not.
TEST_F(SafePhoneTest, AChangeWithoutAReplyReadsTheServerAndKeepsWhatItHolds) {
    struct Case {
        bool applied;
        std::string alert;
        int tag;
        const char* stored;
    };
    const Case cases[] = {
        {true,
         std::string(modifySafePhoneViewController::kAlreadyChangedTitle) + "|" +
             modifySafePhoneViewController::kAlreadyChangedText,
         SafePhoneScreen::kDoneAlertTag, "139******00"},
        {false, std::string("提示|") + modifySafePhoneViewController::kNotChangedText,
         SafePhoneScreen::kRefusedAlertTag, "138******78"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.applied);
        server().control("safephone", R"({"phone": "13812345678", "password": "123456"})");
        put(K::safePhone, "138******78");
        auto screen = open<modifySafePhoneViewController>(pinscreens::kModifySafePhoneScreen);
        ASSERT_TRUE(screen);
        const char* typed[] = {"13812345678", "123456", "13900000000", "9"};
        ui::TextField* fields[] = {screen->oldSafePhone(), screen->oldSafePwd(), screen->nwSafePhone(),
                                   screen->nwSafePwd()};
        for (int i = 0; i < 4; ++i) fields[i]->setText(typed[i]);
        queue({{"command", 17}, {"fault", "drop"}, {"apply", c.applied}});
        screen->Modify_Action();
        pressAlert(0);
        ASSERT_TRUE(answered(*screen, SafePhoneScreen::kCommand, [&] { return !screen->isWaitingForResponse(17); }));
        ASSERT_TRUE(answered(*screen, SafePhoneScreen::kTagRecheck, [&] { return !alertText().empty(); }));
        EXPECT_EQ(alertText(), c.alert);
        EXPECT_EQ(alertTag(), c.tag);
        EXPECT_EQ(stored(K::safePhone), c.stored);
        pressAlert(0);
    }
}

// A cancel whose reply was lost reads the server at once (command 26 with the
// typed phone and password). Still held: the cancel was not made, and the
// row stays. Not held: the cancel was made, or the password was mistyped
// and its refusal lost (the server cannot tell them apart), so the outcome
// is unknown: the row stays, and no cancel is claimed.
TEST_F(SafePhoneTest, ACancelWithoutAReplyReadsTheServerAndKeepsWhatItHolds) {
    struct Case {
        bool applied;
        const char* password;
        std::string alert;
        int tag;
        const char* onServer;  // the phone the server holds afterwards, "" for none
    };
    const Case cases[] = {
        {true, "123456", std::string("提示|") + SafePhoneScreen::kUnknownText, SafePhoneScreen::kBadReplyAlertTag, ""},
        {false, "123456", std::string("提示|") + deleteSafePwdViewController::kStillOnText,
         SafePhoneScreen::kRefusedAlertTag, "13812345678"},
        // The right phone and a mistyped password, whose refusal was lost.
        {true, "111", std::string("提示|") + SafePhoneScreen::kUnknownText, SafePhoneScreen::kBadReplyAlertTag,
         "13812345678"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.applied) + " " + c.password);
        server().control("safephone", R"({"phone": "13812345678", "password": "123456"})");
        put(K::safePhone, "138******78");
        auto screen = open<deleteSafePwdViewController>(pinscreens::kDeleteSafePhoneScreen);
        ASSERT_TRUE(screen);
        screen->oldSafePhone()->setText("13812345678");
        screen->oldSafePwd()->setText(c.password);
        queue({{"command", 17}, {"fault", "drop"}, {"apply", c.applied}});
        screen->submit_btn();
        ASSERT_TRUE(answered(*screen, SafePhoneScreen::kCommand, [&] { return !screen->isWaitingForResponse(17); }));
        ASSERT_TRUE(
            answered(*screen, deleteSafePwdViewController::kTagCancelRecheck, [&] { return !alertText().empty(); }));
        EXPECT_EQ(alertText(), c.alert);
        EXPECT_EQ(alertTag(), c.tag);
        EXPECT_EQ(stored(K::safePhone), "138******78");
        const std::string onServer = server().controlGet("safephone");
        if (*c.onServer)
            EXPECT_NE(onServer.find(c.onServer), std::string::npos) << onServer;
        else
            EXPECT_EQ(onServer.find("138"), std::string::npos) << onServer;
        pressAlert(0);
    }
}

// A cancel whose reply was lost, of a safe phone other than the one this
// phone's store knows (changed from another bound phone): the server no
// longer holding the typed pair does not show that the cancel was refused;
// the screen says the outcome is unknown and keeps what the user typed.
TEST_F(SafePhoneTest, ALostCancelOfAPhoneThisStoreDoesNotKnowIsNotToldAsRefused) {
    server().control("safephone", R"({"phone": "13900000000", "password": "111"})");
    put(K::safePhone, "138******78");
    auto screen = open<deleteSafePwdViewController>(pinscreens::kDeleteSafePhoneScreen);
    ASSERT_TRUE(screen);
    screen->oldSafePhone()->setText("13900000000");
    screen->oldSafePwd()->setText("111");
    queue({{"command", 17}, {"fault", "drop"}, {"apply", true}});
    screen->submit_btn();
    ASSERT_TRUE(answered(*screen, SafePhoneScreen::kCommand, [&] { return !screen->isWaitingForResponse(17); }));
    ASSERT_TRUE(
        answered(*screen, deleteSafePwdViewController::kTagCancelRecheck, [&] { return !alertText().empty(); }));
    EXPECT_EQ(server().controlGet("safephone").find("139"), std::string::npos);  // the server cancelled it
    EXPECT_EQ(alertText(), std::string("提示|") + SafePhoneScreen::kUnknownText);
    EXPECT_EQ(screen->oldSafePhone()->text(), "13900000000");
    EXPECT_EQ(screen->oldSafePwd()->text(), "111");
}

// A cancel answered with nothing ("" or "{}"), or with a text that is
// neither the server's yes nor its no, says nothing of what the server did: it is read back as after a lost reply, never told as refused
// with the typed fields emptied. Still held: the cancel was not made; not
// held: the outcome stays unknown. The row stays either way.
TEST_F(SafePhoneTest, ACancelAnsweredWithNothingIsReadBackNotRefused) {
    struct Case {
        const char* reply;
        bool made;  // the server dropped the service
        std::string alert;
    };
    const Case cases[] = {
        {"", true, std::string("提示|") + SafePhoneScreen::kUnknownText},
        {"{}", true, std::string("提示|") + SafePhoneScreen::kUnknownText},
        {"", false, std::string("提示|") + deleteSafePwdViewController::kStillOnText},
        // A text that is neither the server's yes nor its no (a spoilt
        // "true") says as little: it is no refusal of the typed pair.
        {"True", true, std::string("提示|") + SafePhoneScreen::kUnknownText},
        {"1", false, std::string("提示|") + deleteSafePwdViewController::kStillOnText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.reply + "' " + (c.made ? "made" : "not made"));
        server().control("safephone", R"({"phone": "13812345678", "password": "123456"})");
        put(K::safePhone, "138******78");
        auto screen = open<deleteSafePwdViewController>(pinscreens::kDeleteSafePhoneScreen);
        ASSERT_TRUE(screen);
        screen->oldSafePhone()->setText("13812345678");
        screen->oldSafePwd()->setText("123456");
        queue({{"command", 17}, {"reply", c.reply}});
        // Made: the server holds no service by the time it answers.
        if (c.made) server().control("safephone", R"({"phone": null, "password": null, "keep": null})");
        screen->submit_btn();
        ASSERT_TRUE(answered(*screen, SafePhoneScreen::kCommand, [&] { return !screen->isWaitingForResponse(17); }));
        ASSERT_TRUE(
            answered(*screen, deleteSafePwdViewController::kTagCancelRecheck, [&] { return !alertText().empty(); }));
        EXPECT_EQ(alertText(), c.alert);
        EXPECT_EQ(stored(K::safePhone), "138******78");
        EXPECT_EQ(screen->oldSafePhone()->text(), "13812345678");
        pressAlert(0);
    }
}

TEST_F(SafePhoneTest, HandshakeFailureOnTheCancelScreenHasItsOwnNotice) {
    queue({{"command", 0}, {"fault", "http500"}});
    auto screen = open<deleteSafePwdViewController>(pinscreens::kDeleteSafePhoneScreen);
    ASSERT_TRUE(screen);
    screen->oldSafePhone()->setText("13812345678");
    screen->oldSafePwd()->setText("123456");
    screen->submit_btn();
    ASSERT_TRUE(answered(*screen, SafePhoneScreen::kCommand, [&] {
        return DnNotificationManager::lastAlertText() == "取消失败，你的网络不稳定，请稍后再试！";
    }));
    EXPECT_EQ(count17(), 0);
}

}  // namespace
