// The settings screen against the test server: the push switch with
// notifications off, accepted and refused; the one-key switch; the rows that
// lead on; de-registration from the payment warning to the exit.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>

#include "app/core/DBController.h"
#include "app/core/LogoutAccount.h"
#include "app/core/StoreKeys.h"
#include "app/core/connectNetCheck.h"
#include "app/cycle/Constants.h"
#include "app/screens/pin/PinScreens.h"
#include "app/screens/pin/SafePhoneScreens.h"
#include "app/screens/settings/KAVOSettingViewController.h"
#include "app/screens/settings/SettingsScreens.h"
#include "lib/kit/DnNotificationManager.h"
#include "lib/kit/KAVOCustomCells.h"
#include "lib/kit/ProgressHUD.h"
#include "lib/sql/SqlDatabase.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/screens/ScreenFixture.h"

namespace {

class SettingsScreenTest : public screentest::ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        if (HasFatalFailure()) return;
        map = std::make_unique<ui::ScreenMap>();
        registerSettingsScreens(*map);
        // The other areas' screens the rows lead to.
        for (const char* id : {"DeleteSoftPwdViewController", "RemoteDeleteViewController",
                               "SoftPasswordViewController", "KAVOSafeClassViewController"})
            map->registerScreen(id, [] { return std::make_shared<ui::ViewController>(); });
    }
    void TearDown() override {
        screen.reset();
        ScreenFixture::TearDown();
    }
    void open() {
        screen =
            std::dynamic_pointer_cast<KAVOSettingViewController>(show(*map, KAVOSettingViewController::kIdentifier));
        ASSERT_TRUE(screen);
    }
    KAVOAccountProtectOpertationCell* row(int r) {
        screen->tableView()->scrollToRowAtIndexPath(ui::IndexPath::forRow(r, 0), ui::TableViewScrollPosition::Top,
                                                    false);
        return dynamic_cast<KAVOAccountProtectOpertationCell*>(
            screen->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(r, 0)));
    }
    // What the user's move of a row's switch does (index 0 on, 1 off).
    void moveSwitch(int r, unsigned index) {
        auto* cell = row(r);
        ASSERT_TRUE(cell);
        cell->segmentControl()->changeHandler(index);
    }
    void finishOverlay(int tag) {
        ASSERT_TRUE(waitFor([&] {
            auto h = screen->hud(tag);
            return !h || !h->taskInProgress();
        }));
        driver().advance(0.35);
    }
    // The mean of red, green and blue (0-255) over the view as the window shows it.
    double meanBrightness(const ui::View& v) {
        auto shot = driver().snapshot();
        if (!shot) return 0;
        const ui::Rect r = v.convertRectToView(v.bounds(), nullptr);
        const double scale = double(shot->pixelWidth()) / driver().window().bounds().width();
        double sum = 0;
        int n = 0;
        for (int y = int(r.y() * scale); y < int(r.maxY() * scale); ++y)
            for (int x = int(r.x() * scale); x < int(r.maxX() * scale); ++x) {
                const ui::Rgba p = shot->pixel(x, y);
                sum += (p.r + p.g + p.b) / 3.0;
                ++n;
            }
        return n ? sum / n : 0;
    }
    ui::AlertView* waitForAlert() {
        waitFor([] { return ui::AlertView::frontmost() != nullptr; });
        return ui::AlertView::frontmost();
    }
    void allowNotifications() {
        ui::Application::shared().registerForRemoteNotificationTypes(ui::kRemoteNotificationTypeBadge |
                                                                     ui::kRemoteNotificationTypeAlert);
    }

    std::unique_ptr<ui::ScreenMap> map;
    std::shared_ptr<KAVOSettingViewController> screen;
};

TEST_F(SettingsScreenTest, RowsShowTheStoredStates) {
    ASSERT_TRUE(Constants::upDateDBSetValue("0", StoreKeys::keyLogin));
    ASSERT_TRUE(Constants::upDateDBSetValue("138****0000", StoreKeys::safePhone));
    ASSERT_TRUE(Constants::upDateDBSetValue("9.9", StoreKeys::remote_version));
    open();
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 11);
    EXPECT_EQ(screen->settingItemStatus(), (std::vector<std::string>{"1", "0"}));
    EXPECT_EQ(row(0)->titleLabel()->text(), "异常消息推送");
    EXPECT_EQ(row(0)->segmentControl()->selectedIndex(), 0u);
    EXPECT_EQ(row(1)->segmentControl()->selectedIndex(), 1u);
    EXPECT_EQ(row(2)->subTitleLabel()->text(), "你绑定的安全手机号是: 138****0000");
    auto* pin = dynamic_cast<KAVOSettingWithButton*>(row(3));
    ASSERT_TRUE(pin);
    EXPECT_TRUE(pin->button()->isEnabled());  // no start PIN yet
    auto* version = dynamic_cast<KAVOSettingWithButton*>(row(5));
    EXPECT_NE(version->subTitleLabel()->text().find("有更新: 9.9版本"), std::string::npos);
    EXPECT_FALSE(version->button()->isHidden());
    EXPECT_TRUE(row(4)->segmentControl()->isHidden());
    EXPECT_EQ(screen->tableView()->rectForRowAtIndexPath(ui::IndexPath::forRow(10, 0)).height(), 30);
}

TEST_F(SettingsScreenTest, ThePushSwitchWithNotificationsOffWarnsAndGoesBack) {
    open();
    moveSwitch(0, 1);
    ui::AlertView* alert = waitForAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "警告");
    EXPECT_NE(alert->message().find("通知中心"), std::string::npos);
    EXPECT_EQ(row(0)->segmentControl()->selectedIndex(), 0u);
    EXPECT_EQ(screen->settingItemStatus()[0], "1");
    EXPECT_TRUE(commands().empty());
}

TEST_F(SettingsScreenTest, AnAcceptedPushChangeIsStored) {
    allowNotifications();
    // An earlier change's outcome was not known: the answered one ends that.
    defaults().setBool(KAVOSettingViewController::kPushUnknownKey, true);
    open();
    EXPECT_EQ(row(0)->subTitleLabel()->text(), KAVOSettingViewController::kPushUnknownSubtitle);
    script({{"command", 17}, {"reply", "true"}});
    moveSwitch(0, 1);
    EXPECT_EQ(screen->settingIndexBeingModified(), 0);
    ASSERT_TRUE(waitFor([&] { return screen->settingIndexBeingModified() == -1; }));
    finishOverlay(KAVOSettingViewController::kTagPush);
    EXPECT_EQ(Constants::getValueFromDBByKey(StoreKeys::isPushInfo), "0");
    EXPECT_FALSE(defaults().boolForKey(KAVOSettingViewController::kPushUnknownKey));
    EXPECT_EQ(row(0)->subTitleLabel()->text(), "实时通知用户账号异常");
    EXPECT_EQ(commands(), (std::vector<int>{0, 17}));
    const foundation::Array fields = *serverLog().back().get("fields")->asArray();
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(*fields[0].asString(), account().uuid);
    EXPECT_EQ(*fields[2].asString(), "1");
    EXPECT_EQ(*fields[3].asString(), "0");
}

TEST_F(SettingsScreenTest, ARefusedOrFailedPushChangeRollsBack) {
    struct Case {
        foundation::Dictionary script;
        const char* notice;
    };
    const Case cases[] = {
        {{{"command", 17}, {"reply", "false"}}, "修改推送设置失败"},
        {{{"command", 0}, {"fault", "drop"}}, kNetworkUnstableMessage},  // the handshake fails
    };
    allowNotifications();
    open();
    for (const Case& c : cases) {
        script(c.script);
        // A dropped answer on a reused connection is asked again once.
        if (c.script.find("fault") && *c.script.find("fault")->asString() == "drop") script(c.script);
        moveSwitch(0, 1);
        ASSERT_TRUE(waitFor([&] { return screen->settingIndexBeingModified() == -1; }));
        finishOverlay(KAVOSettingViewController::kTagPush);
        EXPECT_EQ(screen->settingItemStatus()[0], "1") << c.notice;
        EXPECT_EQ(row(0)->segmentControl()->selectedIndex(), 0u) << c.notice;
        EXPECT_EQ(Constants::getValueFromDBByKey(StoreKeys::isPushInfo), "1");
        ASSERT_FALSE(noticeTexts().empty());
        EXPECT_EQ(noticeTexts().back(), c.notice);
        DnNotificationManager::sharedManager().cleanUpNotificationQueueForAlert();
    }
}

// A switch moved while the last change's overlay fades out (it no longer
// covers the rows then) sends its change: it is neither dropped nor left
// waiting for a server that never had it.
TEST_F(SettingsScreenTest, ASwitchMovedWhileTheLastOverlayFadesIsSent) {
    allowNotifications();
    open();
    script({{"command", 17}, {"reply", "true"}});
    script({{"command", 17}, {"reply", "true"}});
    moveSwitch(0, 1);
    ASSERT_TRUE(waitFor([&] {
        auto h = screen->hud(KAVOSettingViewController::kTagPush);
        return screen->settingIndexBeingModified() == -1 && h && !h->taskInProgress();
    }));
    moveSwitch(0, 0);
    ASSERT_TRUE(waitFor([&] { return screen->settingIndexBeingModified() == -1; }));
    finishOverlay(KAVOSettingViewController::kTagPush);
    EXPECT_EQ(commands(), (std::vector<int>{0, 17, 0, 17}));
    EXPECT_EQ(Constants::getValueFromDBByKey(StoreKeys::isPushInfo), "1");
    EXPECT_EQ(row(0)->segmentControl()->selectedIndex(), 0u);
    EXPECT_EQ(screen->hud(), nullptr);
}

// A switch moved just after the last change's answer, while its overlay's
// worker has not ended yet (no second change can start then), goes back to
// the stored state: the screen is not left waiting for a change it never
// sent, and the next move is sent.
TEST_F(SettingsScreenTest, ASwitchMovedBeforeTheLastChangeEndedGoesBackAndTheNextIsSent) {
    allowNotifications();
    open();
    script({{"command", 17}, {"reply", "true"}});
    script({{"command", 17}, {"reply", "true"}});
    moveSwitch(0, 1);
    bool movedWhileUnderWay = false;
    ASSERT_TRUE(waitFor([&] {
        if (screen->settingIndexBeingModified() != -1) return false;
        auto h = screen->hud(KAVOSettingViewController::kTagPush);
        movedWhileUnderWay = h && h->taskInProgress();
        moveSwitch(0, 0);
        return true;
    }));
    ASSERT_TRUE(movedWhileUnderWay) << "the answer came after the overlay's worker ended";
    ASSERT_TRUE(waitFor([&] { return screen->settingIndexBeingModified() == -1; }));
    finishOverlay(KAVOSettingViewController::kTagPush);
    EXPECT_EQ(screen->settingItemStatus()[0], "0");
    EXPECT_EQ(row(0)->segmentControl()->selectedIndex(), 1u);
    EXPECT_EQ(Constants::getValueFromDBByKey(StoreKeys::isPushInfo), "0");
    EXPECT_EQ(commands(), (std::vector<int>{0, 17}));

    moveSwitch(0, 0);
    EXPECT_EQ(screen->settingIndexBeingModified(), 0);
    ASSERT_TRUE(waitFor([&] { return screen->settingIndexBeingModified() == -1; }));
    finishOverlay(KAVOSettingViewController::kTagPush);
    EXPECT_EQ(Constants::getValueFromDBByKey(StoreKeys::isPushInfo), "1");
    EXPECT_EQ(commands(), (std::vector<int>{0, 17, 0, 17}));
}

// The handshake of the push change and of the de-registration answered as
// for a phone the server no longer knows ("11"): the data go and the alert
// ends the app; as a failure ("10"): the network notice, nothing sent, the
// push switch back as stored and the store kept.
TEST_F(SettingsScreenTest, EachHandshakeOutcomeOfThePushChangeAndTheDeRegistration) {
    struct Case {
        const char* what;
        foundation::Dictionary handshake;
        bool push;
        bool loggedOut;
    };
    const foundation::Dictionary unknownPhone{{"command", 0},
                                              {"reply", foundation::Dictionary{{"sid", "null"}, {"question", "1"}}}};
    const foundation::Dictionary failed{{"command", 0}, {"reply", "plain text"}};
    const Case cases[] = {{"push, 11", unknownPhone, true, true},
                          {"push, 10", failed, true, false},
                          {"de-registration, 11", unknownPhone, false, true},
                          {"de-registration, 10", failed, false, false}};
    allowNotifications();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(screentest::seedBoundAccount(account()));
        DnNotificationManager::sharedManager().cleanUpNotificationQueueForAlert();
        open();
        script(c.handshake);
        const size_t sent = commands().size(), exited = exits().size();
        const int tag = c.push ? KAVOSettingViewController::kTagPush : KAVOSettingViewController::kTagLogout;
        if (c.push) {
            moveSwitch(0, 1);
        } else {
            screen->customCellButtonPressed(nullptr, 9);
            waitForAlert()->clickButtonAtIndex(1);
        }
        if (c.loggedOut) {
            ASSERT_TRUE(waitFor([] {
                auto* a = ui::AlertView::frontmost();
                return a && a->tag() == Constants::kRemoteLogOutAlertTag;
            }));
        } else {
            ASSERT_TRUE(waitFor([&] { return !noticeTexts().empty(); }));
        }
        finishOverlay(tag);
        EXPECT_EQ(DBController::databaseExit(), !c.loggedOut);
        const std::vector<int> all = commands();
        EXPECT_EQ(std::vector<int>(all.begin() + long(sent), all.end()), std::vector<int>{0})
            << "nothing sent after the handshake";
        if (c.push && !c.loggedOut) {
            EXPECT_EQ(row(0)->segmentControl()->selectedIndex(), 0u);
            EXPECT_EQ(Constants::getValueFromDBByKey(StoreKeys::isPushInfo), "1");
        }
        EXPECT_EQ(exits().size(), exited);
        if (c.loggedOut) {
            ui::AlertView::frontmost()->clickButtonAtIndex(0);
            EXPECT_EQ(exits().size(), exited + 1);
        } else {
            EXPECT_EQ(noticeTexts().back(), kNetworkUnstableMessage);
        }
        navigation()->setViewControllers({}, false);
        screen.reset();
    }
}

// A switch's setting the store cannot keep (a full disk): the one-key
// switch goes back to what is stored; the push setting the server took
// stays shown as the server holds it. Either way the user is told.
TEST_F(SettingsScreenTest, ASwitchTheStoreCannotKeepSaysSo) {
    allowNotifications();
    open();
    {
        testsupport::FileSizeLimit full(512);
        moveSwitch(1, 1);
    }
    EXPECT_EQ(Constants::getValueFromDBByKey(StoreKeys::keyLogin), "1");
    EXPECT_EQ(screen->settingItemStatus()[1], "1");
    EXPECT_EQ(row(1)->segmentControl()->selectedIndex(), 0u);
    ASSERT_FALSE(noticeTexts().empty());
    EXPECT_EQ(noticeTexts().back(), kDataNotSavedMessage);
    DnNotificationManager::sharedManager().cleanUpNotificationQueueForAlert();

    script({{"command", 17}, {"reply", "true"}});
    {
        testsupport::FileSizeLimit full(512);
        moveSwitch(0, 1);
        ASSERT_TRUE(waitFor([&] { return screen->settingIndexBeingModified() == -1; }));
    }
    finishOverlay(KAVOSettingViewController::kTagPush);
    EXPECT_EQ(Constants::getValueFromDBByKey(StoreKeys::isPushInfo), "1");
    EXPECT_EQ(screen->settingItemStatus()[0], "0");
    ASSERT_FALSE(noticeTexts().empty());
    EXPECT_EQ(noticeTexts().back(), kDataNotSavedMessage);
}

// A push change the server took while the store refused it (a full disk):
// the screen shown again shows what the server holds, while the store still
// refuses and once it writes again, when the store keeps it.
TEST_F(SettingsScreenTest, APushChangeTheStoreRefusedIsShownAsTheServerHoldsIt) {
    allowNotifications();
    open();
    {
        testsupport::FileSizeLimit full(512);
        moveSwitch(0, 1);
        ASSERT_TRUE(waitFor([&] { return screen->settingIndexBeingModified() == -1; }));
    }
    finishOverlay(KAVOSettingViewController::kTagPush);
    ASSERT_NE(server().controlGet("safephone").find(R"("push": "0")"), std::string::npos);
    ASSERT_EQ(noticeTexts(), std::vector<std::string>{kDataNotSavedMessage});
    for (const bool refusing : {true, false}) {
        SCOPED_TRACE(refusing ? "the store refusing" : "the store writing again");
        std::optional<testsupport::FileSizeLimit> full;
        if (refusing) full.emplace(512);
        navigation()->setViewControllers({}, false);
        screen.reset();
        open();
        EXPECT_EQ(screen->settingItemStatus()[0], "0");
        EXPECT_EQ(row(0)->segmentControl()->selectedIndex(), 1u);
        EXPECT_EQ(row(0)->subTitleLabel()->text(), "实时通知用户账号异常");
        EXPECT_EQ(Constants::getValueFromDBByKey(StoreKeys::isPushInfo), refusing ? "1" : "0");
    }
}

// A full disk where neither the store nor the user defaults can be written:
// the push change is not sent (the phone could keep the server's answer
// nowhere, and would show the old setting after a restart); the switch stays
// as the server holds it, and the user is told.
TEST_F(SettingsScreenTest, APushChangeNothingCanKeepIsNotSent) {
    allowNotifications();
    open();
    {
        testsupport::FileSizeLimit full(16);
        moveSwitch(0, 1);
        driver().settle();
    }
    EXPECT_EQ(screen->settingIndexBeingModified(), -1);
    EXPECT_EQ(screen->settingItemStatus()[0], "1");
    EXPECT_EQ(row(0)->segmentControl()->selectedIndex(), 0u);
    EXPECT_EQ(noticeTexts(), std::vector<std::string>{kDataNotSavedMessage});
    EXPECT_TRUE(commands().empty());
    EXPECT_NE(server().controlGet("safephone").find(R"("push": "1")"), std::string::npos);
}

TEST_F(SettingsScreenTest, TheOneKeySwitchIsStoredAtOnce) {
    open();
    moveSwitch(1, 1);
    EXPECT_EQ(Constants::getValueFromDBByKey(StoreKeys::keyLogin), "0");
    moveSwitch(1, 0);
    EXPECT_EQ(Constants::getValueFromDBByKey(StoreKeys::keyLogin), "1");
    EXPECT_TRUE(commands().empty());
}

TEST_F(SettingsScreenTest, RowsLeadToTheirScreensAndSheets) {
    ASSERT_TRUE(Constants::upDateDBSetValue("1234", StoreKeys::passward));
    open();
    screen->didSelectRowAtIndexPath(screen->tableView(), ui::IndexPath::forRow(3, 0));
    ASSERT_EQ(ui::ActionSheet::visibleSheets().size(), 1u);
    ui::ActionSheet* sheet = ui::ActionSheet::visibleSheets().back();
    EXPECT_EQ(sheet->title(), "程序启动密码设置");
    sheet->clickButtonAtIndex(sheet->firstOtherButtonIndex());  // 删除启动密码
    driver().advance(0.5);
    screen->didSelectRowAtIndexPath(screen->tableView(), ui::IndexPath::forRow(2, 0));  // no safe phone yet
    screen->didSelectRowAtIndexPath(screen->tableView(), ui::IndexPath::forRow(5, 0));  // up to date
    EXPECT_EQ(noticeTexts(), std::vector<std::string>{"您的软件已经是最新版本"});
    screen->didSelectRowAtIndexPath(screen->tableView(), ui::IndexPath::forRow(4, 0));  // the classroom
    const auto& segues = map->performedSegues();
    ASSERT_EQ(segues.size(), 3u);
    EXPECT_EQ(segues[0], "KAVOSettingViewController->deletePwd->DeleteSoftPwdViewController");
    EXPECT_EQ(segues[1], "KAVOSettingViewController->safePhone->RemoteDeleteViewController");
    EXPECT_EQ(segues[2], "KAVOSettingViewController->safeClass->KAVOSafeClassViewController");
}

// A store without the safe-phone and start-PIN rows (left so by an older
// version, or damaged): neither is set. The row shows no made-up phone and
// offers to open the service; the PIN row offers to set a PIN, never to
// change or delete one that does not exist.
TEST_F(SettingsScreenTest, AStoreWithoutTheSafePhoneAndPinRowsShowsNoMadeUpPhone) {
    {
        SqlDatabase db(DBController::getPath());
        ASSERT_TRUE(db.open());
        for (const char* key : {StoreKeys::safePhone, StoreKeys::passward})
            ASSERT_TRUE(db.executeUpdate("delete from personTable where key=?", {std::string(key)}));
    }
    open();
    auto* phone = dynamic_cast<KAVOSettingWithButton*>(row(2));
    ASSERT_TRUE(phone);
    EXPECT_EQ(phone->subTitleLabel()->text(), "手机丢失时可远程注销本软件");
    EXPECT_TRUE(phone->button()->isEnabled());
    auto* pin = dynamic_cast<KAVOSettingWithButton*>(row(3));
    ASSERT_TRUE(pin);
    EXPECT_TRUE(pin->button()->isEnabled());
    for (int r : {2, 3}) screen->didSelectRowAtIndexPath(screen->tableView(), ui::IndexPath::forRow(r, 0));
    driver().settle();
    EXPECT_TRUE(ui::ActionSheet::visibleSheets().empty());
    EXPECT_EQ(map->performedSegues(),
              (std::vector<std::string>{"KAVOSettingViewController->safePhone->RemoteDeleteViewController",
                                        "KAVOSettingViewController->setPwd->SoftPasswordViewController"}));
}

// Remote de-registration opened from the settings while the store refuses
// to write (a full disk): the server holds the safe phone, so on the way
// back the row shows it (with the notice that this phone has not kept it)
// and leads to changing or cancelling it, never to opening it again; once
// the store writes again it keeps what the server holds.
TEST_F(SettingsScreenTest, TheSafePhoneRowFollowsTheServerWhenTheStoreRefusedIt) {
    connectNetCheck::setFlagsProbe([] { return std::optional<uint32_t>(connectNetCheck::kReachable); });
    server().control("safephone", R"({"phone": null})");
    ASSERT_TRUE(Constants::upDateDBSetValue("null", StoreKeys::safePhone));
    map = std::make_unique<ui::ScreenMap>();
    registerSettingsScreens(*map);
    registerPinScreens(*map);
    open();
    screen->didSelectRowAtIndexPath(screen->tableView(), ui::IndexPath::forRow(2, 0));
    driver().advance(0.5);
    auto* opening = dynamic_cast<RemoteDeleteViewController*>(navigation()->topViewController());
    ASSERT_TRUE(opening);
    opening->safePhoneField()->setText("13812345678");
    opening->deletePasswordField()->setText("1234");
    opening->RemoteSubmit();
    {
        testsupport::FileSizeLimit full(512);
        ASSERT_TRUE(ui::AlertView::frontmost());
        ui::AlertView::frontmost()->clickButtonAtIndex(0);  // the confirmation
        ASSERT_TRUE(waitFor([&] {
            ui::AlertView* alert = ui::AlertView::frontmost();
            return alert && alert->title() == SafePhoneScreen::kNotKeptTitle;
        }));
        DnNotificationManager::sharedManager().cleanUpNotificationQueueForAlert();
        ui::AlertView::frontmost()->clickButtonAtIndex(0);  // back to the settings
        driver().advance(1);
        ASSERT_EQ(navigation()->topViewController(), screen.get());
        EXPECT_EQ(Constants::getValueFromDBByKey(StoreKeys::safePhone), std::optional<std::string>("null"));
        auto* cell = dynamic_cast<KAVOSettingWithButton*>(row(2));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->subTitleLabel()->text(), "你绑定的安全手机号是: 138******78");
        EXPECT_FALSE(cell->button()->isEnabled());
        EXPECT_EQ(noticeTexts(), std::vector<std::string>{"远程注销的设置已在服务器上更改，但本机仍未能记下"});
    }
    // The store writes again: the next look keeps the server's safe phone.
    DnNotificationManager::sharedManager().cleanUpNotificationQueueForAlert();
    screen->viewWillAppear(false);
    screen->viewDidAppear(false);
    EXPECT_EQ(Constants::getValueFromDBByKey(StoreKeys::safePhone), std::optional<std::string>("138******78"));
    EXPECT_TRUE(noticeTexts().empty());
    screen->didSelectRowAtIndexPath(screen->tableView(), ui::IndexPath::forRow(2, 0));
    driver().settle();
    EXPECT_EQ(map->performedSegues().size(), 1u);
    EXPECT_TRUE(driver().findByText("修改远程注销信息"));
}

// The buttons of the safe-phone and start-PIN rows are offered while nothing
// is stored and do what selecting the row does; once a safe phone or a PIN
// is stored the button is greyed and a tap on it reaches the row, whose
// sheet changes or cancels it.
TEST_F(SettingsScreenTest, TheSafePhoneAndPinButtonsDoWhatTheirRowsDo) {
    struct Case {
        int row;
        const char* key;
        const char* stored;
        const char* sheet;  // nullptr: a segue
        const char* segue;
    };
    const Case cases[] = {
        {3, StoreKeys::passward, "1234", "程序启动密码设置", nullptr},
        {3, StoreKeys::passward, "null", nullptr, "KAVOSettingViewController->setPwd->SoftPasswordViewController"},
        {2, StoreKeys::safePhone, "138****0000", "远程注销设置", nullptr},
        {2, StoreKeys::safePhone, "null", nullptr, "KAVOSettingViewController->safePhone->RemoteDeleteViewController"},
    };
    double brightness[4][2] = {};  // by row, greyed or offered
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("row ") + std::to_string(c.row) + " with " + c.stored);
        ASSERT_TRUE(Constants::upDateDBSetValue(c.stored, c.key));
        map = std::make_unique<ui::ScreenMap>();
        registerSettingsScreens(*map);
        for (const char* id : {"SoftPasswordViewController", "RemoteDeleteViewController"})
            map->registerScreen(id, [] { return std::make_shared<ui::ViewController>(); });
        open();
        auto* cell = dynamic_cast<KAVOSettingWithButton*>(row(c.row));
        ASSERT_TRUE(cell);
        ui::Button* button = cell->button();
        ASSERT_FALSE(button->isHidden());
        const bool offered = c.sheet == nullptr;
        EXPECT_EQ(button->isEnabled(), offered);
        EXPECT_EQ(button->titleLabel()->isEnabled(), offered) << "the title greyed";
        driver().settle();
        brightness[c.row][offered] = meanBrightness(*button);
        ui::View* hit = driver().tap(button);
        if (offered)
            EXPECT_EQ(hit, button);
        else
            EXPECT_NE(hit, button) << "the tap goes through to the row";
        driver().advance(0.5);
        if (c.sheet) {
            ASSERT_EQ(ui::ActionSheet::visibleSheets().size(), 1u);
            ui::ActionSheet* sheet = ui::ActionSheet::visibleSheets().back();
            EXPECT_EQ(sheet->title(), c.sheet);
            sheet->clickButtonAtIndex(sheet->cancelButtonIndex());
            driver().advance(0.5);
            EXPECT_TRUE(map->performedSegues().empty());
        } else {
            EXPECT_TRUE(ui::ActionSheet::visibleSheets().empty());
            EXPECT_EQ(map->performedSegues(), std::vector<std::string>{c.segue});
        }
        navigation()->setViewControllers({}, false);
        screen.reset();
    }
    // Greyed is seen: the button is clearly darker in the window's pixels.
    for (int row : {2, 3}) EXPECT_LT(brightness[row][false], 0.75 * brightness[row][true]) << "row " << row;
}

TEST_F(SettingsScreenTest, DeRegistrationAfterThePaymentWarningWipesAndEnds) {
    foundation::UserDefaults::standard().setInteger("korvxboundstate", 10);
    open();
    // The warning first; "取消注销" ends the road.
    screen->customCellButtonPressed(nullptr, 9);
    ui::AlertView* warning = waitForAlert();
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->tag(), KAVOSettingViewController::kAlertPaymentWarning);
    warning->clickButtonAtIndex(1);
    driver().advance(0.5);
    EXPECT_EQ(ui::AlertView::frontmost(), nullptr);

    screen->customCellButtonPressed(nullptr, 9);
    waitForAlert()->clickButtonAtIndex(0);  // 确定注销
    driver().advance(0.5);
    ui::AlertView* reasons = waitForAlert();
    ASSERT_TRUE(reasons);
    EXPECT_EQ(reasons->title(), "您注销安全中心的原因是？");
    ASSERT_EQ(reasons->numberOfButtons(), 5);
    EXPECT_EQ(reasons->buttonTitleAtIndex(0), "取消注销");
    EXPECT_EQ(reasons->buttonTitleAtIndex(3), "软件稳定性有所欠缺");
    reasons->clickButtonAtIndex(2);
    ASSERT_TRUE(waitFor([&] {
        auto* a = ui::AlertView::frontmost();
        return a && a->tag() == KAVOSettingViewController::kAlertLoggedOut;
    }));
    finishOverlay(KAVOSettingViewController::kTagLogout);
    // The data are gone while the alert is up; only its button ends the app.
    EXPECT_FALSE(DBController::databaseExit());
    EXPECT_EQ(foundation::UserDefaults::standard().integerForKey("korvxboundstate"), 0);
    EXPECT_EQ(foundation::UserDefaults::standard().integerForKey("uniqueuser"), 1);
    EXPECT_TRUE(exits().empty());
    EXPECT_EQ(commands(), (std::vector<int>{0, 24}));
    ui::AlertView::frontmost()->clickButtonAtIndex(0);
    EXPECT_EQ(exits(), std::vector<int>{0});
}

TEST_F(SettingsScreenTest, TheOtherReasonWithAnEmptyTextStillDeRegisters) {
    open();
    screen->customCellButtonPressed(nullptr, 9);
    waitForAlert()->clickButtonAtIndex(4);
    driver().advance(0.5);
    ui::AlertView* other = waitForAlert();
    ASSERT_TRUE(other);
    EXPECT_EQ(other->title(), "请告诉我们您的宝贵建议");
    ASSERT_TRUE(other->textFieldAtIndex(0));
    other->clickButtonAtIndex(0);
    ASSERT_TRUE(waitFor([&] {
        auto* a = ui::AlertView::frontmost();
        return a && a->tag() == KAVOSettingViewController::kAlertLoggedOut;
    }));
    finishOverlay(KAVOSettingViewController::kTagLogout);
    EXPECT_FALSE(DBController::databaseExit());
}

TEST_F(SettingsScreenTest, ARefusedDeRegistrationChangesNothing) {
    open();
    script({{"command", 24}, {"reply", foundation::Dictionary{{"isSuccess", false}}}});
    screen->customCellButtonPressed(nullptr, 9);
    waitForAlert()->clickButtonAtIndex(1);
    ASSERT_TRUE(waitFor([&] { return !noticeTexts().empty(); }));
    finishOverlay(KAVOSettingViewController::kTagLogout);
    EXPECT_EQ(noticeTexts(), std::vector<std::string>{"注销账号账号操作失败"});
    EXPECT_TRUE(DBController::databaseExit());
    EXPECT_TRUE(exits().empty());
}

// The push switch and the de-registration, when their request went out and
// no readable reply came (lost, none by the deadline, garbled, an error page):
// never a failure. The push setting cannot be read back: the stored one stays
// and the alert says the outcome is unknown. The de-registration asks the
// server, with a handshake, whether it still knows the phone: gone, the data
// go as after a success; still bound, the user is told and nothing changes.
TEST_F(SettingsScreenTest, APushChangeOrDeRegistrationWithoutAReadableReplySaysWhereThingsStand) {
    allowNotifications();
    auto serverKnowsPhone = [&] { return server().controlGet("account").find(account().uuid) != std::string::npos; };
    for (const UnknownOutcome& c : unknownOutcomes()) {
        SCOPED_TRACE(c.name());
        const size_t ended = exits().size();
        ASSERT_TRUE(screentest::seedBoundAccount(account()));
        server().control("account", "{\"devices\": {\"" + account().uuid + "\": \"" + account().mac + "\"}}");
        server().control("safephone", R"({"push": "1"})");
        open();

        scriptUnknownOutcome(17, c);
        moveSwitch(0, 1);
        passTheDeadline(c);
        ASSERT_TRUE(waitFor([] {
            return ui::AlertView::frontmost() &&
                   ui::AlertView::frontmost()->message() == KAVOSettingViewController::kPushUnknownText;
        }));
        finishOverlay(KAVOSettingViewController::kTagPush);
        releaseHeld();
        EXPECT_EQ(Constants::getValueFromDBByKey(StoreKeys::isPushInfo), "1");
        EXPECT_EQ(row(0)->segmentControl()->selectedIndex(), 0u);
        // The row keeps saying it does not know, also on the next visit.
        EXPECT_EQ(row(0)->subTitleLabel()->text(), KAVOSettingViewController::kPushUnknownSubtitle);
        EXPECT_NE(server().controlGet("safephone").find(c.applied ? "\"push\": \"0\"" : "\"push\": \"1\""),
                  std::string::npos);
        EXPECT_TRUE(noticeTexts().empty());
        ui::AlertView::frontmost()->clickButtonAtIndex(0);
        driver().advance(0.5);

        scriptUnknownOutcome(24, c);
        screen->customCellButtonPressed(nullptr, 9);
        waitForAlert()->clickButtonAtIndex(1);
        passTheDeadline(c);
        const char* expected = c.applied ? LogoutAccount::kLoggedOutMessage : LogoutAccount::kUnknownStillBound;
        ASSERT_TRUE(
            waitFor([&] { return ui::AlertView::frontmost() && ui::AlertView::frontmost()->message() == expected; }));
        finishOverlay(KAVOSettingViewController::kTagLogout);
        releaseHeld();
        EXPECT_EQ(serverKnowsPhone(), !c.applied);
        EXPECT_EQ(DBController::databaseExit(), !c.applied);
        EXPECT_TRUE(noticeTexts().empty());
        EXPECT_EQ(exits().size(), ended);
        // Past a de-registration, the alert's button ends the app.
        ui::AlertView::frontmost()->clickButtonAtIndex(0);
        EXPECT_EQ(exits().size(), ended + (c.applied ? 1 : 0));
        driver().advance(0.5);
    }
}

// A push change answered with a reply that says nothing ("" or "{}"), or
// with a text that is neither the server's yes nor its no (a spoilt "true"),
// whether or not the server made it: the switch does not show the new setting
// as taken, nor as refused; it goes back to the stored one and the alert says
// the outcome is unknown.
TEST_F(SettingsScreenTest, APushChangeAnsweredWithNothingIsNotShownAsMade) {
    allowNotifications();
    for (const char* text : {"", "{}", "True", "tru", "1"})
        for (const char* onServer : {"1", "0"}) {  // the change not made, made
            SCOPED_TRACE(std::string("\"") + text + "\" " + onServer);
            ASSERT_TRUE(Constants::upDateDBSetValue("1", StoreKeys::isPushInfo));
            open();
            script({{"command", 17}, {"reply", text}});
            // What the server holds once it has had the change.
            server().control("safephone", std::string(R"({"push": ")") + onServer + "\"}");
            moveSwitch(0, 1);
            ASSERT_TRUE(waitFor([&] { return screen->settingIndexBeingModified() == -1; }));
            finishOverlay(KAVOSettingViewController::kTagPush);
            EXPECT_EQ(screen->settingItemStatus()[0], "1");
            EXPECT_EQ(row(0)->segmentControl()->selectedIndex(), 0u);
            EXPECT_EQ(Constants::getValueFromDBByKey(StoreKeys::isPushInfo), "1");
            ui::AlertView* alert = ui::AlertView::frontmost();
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->message(), KAVOSettingViewController::kPushUnknownText);
            alert->clickButtonAtIndex(0);
            driver().advance(0.5);
            open();
            EXPECT_EQ(row(0)->subTitleLabel()->text(), KAVOSettingViewController::kPushUnknownSubtitle);
            defaults().removeObjectForKey(KAVOSettingViewController::kPushUnknownKey);
        }
}

// A de-registration answered with a reply that says nothing ("" or "{}")
// tells nothing of what the server did: the server is asked, as after a lost
// reply, and the screen ends as the server holds it.
TEST_F(SettingsScreenTest, ADeRegistrationAnsweredWithNothingEndsAsTheServerHoldsIt) {
    for (const char* text : {"", "{}"})
        for (bool applied : {false, true}) {
            SCOPED_TRACE(std::string("\"") + text + "\" " + (applied ? "made" : "not made"));
            const size_t ended = exits().size();
            ASSERT_TRUE(screentest::seedBoundAccount(account()));
            server().control("account", "{\"devices\": {\"" + account().uuid + "\": \"" + account().mac + "\"}}");
            open();
            script({{"command", 24}, {"reply", text}});
            // Made: the server no longer knows the phone when it is asked.
            script({{"command", 0}, {"delay", 0}});
            if (applied) script({{"command", 0}, {"reply", foundation::Dictionary{{"result", 201}, {"sid", "null"}}}});
            screen->customCellButtonPressed(nullptr, 9);
            waitForAlert()->clickButtonAtIndex(1);
            const char* expected = applied ? LogoutAccount::kLoggedOutMessage : LogoutAccount::kUnknownStillBound;
            ASSERT_TRUE(waitFor(
                [&] { return ui::AlertView::frontmost() && ui::AlertView::frontmost()->message() == expected; }));
            finishOverlay(KAVOSettingViewController::kTagLogout);
            EXPECT_EQ(DBController::databaseExit(), !applied);
            ui::AlertView::frontmost()->clickButtonAtIndex(0);
            EXPECT_EQ(exits().size(), ended + (applied ? 1 : 0));
            driver().advance(0.5);
        }
}

TEST_F(SettingsScreenTest, WhatIsNewOpensTheStorePage) {
    open();
    server().control("features", "{\"details\": \"新增账号时段锁\"}");
    screen->popOutProgressHuDForGetNewFeature();
    ui::AlertView* alert = waitForAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "新增账号时段锁");
    finishOverlay(KAVOSettingViewController::kTagNewFeature);
    alert->clickButtonAtIndex(0);
    EXPECT_EQ(ui::Application::shared().openedURLs(), std::vector<std::string>{Constants::appStorePageURL()});
}

// The screen's own store look-up: the version found is stored and shown in
// the version row; a later look-up of the hub shows on the next appearance.
TEST_F(SettingsScreenTest, TheStoreLookUpShowsTheNewestVersionInTheVersionRow) {
    ASSERT_TRUE(Constants::upDateDBSetValue(foundation::device().appVersion, StoreKeys::remote_version));
    open();
    auto* version = dynamic_cast<KAVOSettingWithButton*>(row(5));
    ASSERT_TRUE(version);
    EXPECT_NE(version->subTitleLabel()->text().find("已是最新版"), std::string::npos);

    server().control("hub", R"({"store_versions": ["1.0", "99.1"]})");
    screen->popOutProgressHudForVersionCheck();
    ASSERT_TRUE(waitFor([&] { return Constants::getValueFromDBByKey(StoreKeys::remote_version) == "99.1"; }));
    driver().advance(0.5);
    version = dynamic_cast<KAVOSettingWithButton*>(row(5));
    EXPECT_NE(version->subTitleLabel()->text().find("有更新: 99.1版本"), std::string::npos)
        << version->subTitleLabel()->text();
    EXPECT_FALSE(version->button()->isHidden());
    EXPECT_TRUE(noticeTexts().empty());
    // Its overlay is gone once hidden.
    EXPECT_TRUE(ProgressHUD::allHUDsForView(navigation()->view()).empty());
    EXPECT_TRUE(ProgressHUD::allHUDsForView(screen->view()).empty());

    // The hub's look-up (it stores what it found) shows when the screen
    // appears again.
    ASSERT_TRUE(Constants::upDateDBSetValue("99.2", StoreKeys::remote_version));
    screen->viewWillAppear(false);
    version = dynamic_cast<KAVOSettingWithButton*>(row(5));
    EXPECT_NE(version->subTitleLabel()->text().find("有更新: 99.2版本"), std::string::npos);
}

TEST_F(SettingsScreenTest, AFailedStoreLookUpGivesTheNetworkNoticeAndKeepsTheVersion) {
    setenv("QUENTA_STORE_URL", "http://127.0.0.1:1/lookup?id=", 1);
    ASSERT_TRUE(Constants::upDateDBSetValue("2.0", StoreKeys::remote_version));
    open();
    screen->popOutProgressHudForVersionCheck();
    bool noticed = waitFor([&] { return !noticeTexts().empty(); });
    unsetenv("QUENTA_STORE_URL");
    ASSERT_TRUE(noticed);
    EXPECT_EQ(noticeTexts(), std::vector<std::string>{"您的网络不稳定，请稍后再试"});
    EXPECT_EQ(Constants::getValueFromDBByKey(StoreKeys::remote_version), "2.0");
}

// A screen that goes while its look-up waits on a server that never answers
// takes its overlay along: nothing is left covering the navigation.
TEST_F(SettingsScreenTest, AScreenLeftDuringTheStoreLookUpTakesItsOverlayAlong) {
    const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(silent, 4), 0);
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/lookup?id=";
    setenv("QUENTA_STORE_URL", url.c_str(), 1);
    open();
    screen->popOutProgressHudForVersionCheck();
    unsetenv("QUENTA_STORE_URL");
    ASSERT_EQ(ProgressHUD::allHUDsForView(navigation()->view()).size(), 1u);

    navigation()->setViewControllers({std::make_shared<ui::ViewController>()}, false);
    std::weak_ptr<KAVOSettingViewController> gone = screen;
    screen.reset();
    ASSERT_TRUE(gone.expired());
    driver().advance(0.5);
    EXPECT_TRUE(ProgressHUD::allHUDsForView(navigation()->view()).empty());
    ::close(silent);
}

}  // namespace
