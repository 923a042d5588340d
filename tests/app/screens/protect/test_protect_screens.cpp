// The protect area's screens on the screen fixture: the seeded bound account,
// the test security server, the manual clock and the headless window.
#include <gtest/gtest.h>

#include <chrono>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

#include "app/core/DBController.h"
#include "app/core/LockMask.h"
#include "app/core/StoreKeys.h"
#include "app/cycle/Constants.h"
#include "app/screens/protect/AccountProtectViewController.h"
#include "app/screens/protect/ChangePasswordViewController.h"
#include "app/screens/protect/KAVOACLockViewController.h"
#include "app/screens/protect/PersonCenterViewController.h"
#include "app/screens/protect/ProtectScreens.h"
#include "app/screens/shared/PhotoUtil.h"
#include "lib/json/JsonParser.h"
#include "lib/kit/DnNotificationManager.h"
#include "lib/kit/MsTableAlert.h"
#include "lib/sql/SqlDatabase.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Time.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Render.h"
#include "platform/ui/Text.h"
#include "tests/support/screens/ScreenFixture.h"

namespace {

class ProtectScreenTest : public screentest::ScreenFixture {
public:
    using ScreenFixture::ScreenFixture;

protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        if (HasFatalFailure()) return;
        // The device keeps the server's own hours unless a case says otherwise.
        foundation::TimeZone::setLocal(foundation::TimeZone::fixed(8 * 3600));
        map = std::make_unique<ui::ScreenMap>();
        registerProtectScreens(*map);
    }
    void TearDown() override {
        protect.reset();
        ScreenFixture::TearDown();
    }

    foundation::Value serverProtect(const std::string& body = "{}") {
        auto reply = server().control("protect", body);
        auto value = JsonParser().objectWithString(reply);
        EXPECT_TRUE(value && value->isDictionary()) << reply;
        return value.value().value_or(foundation::Value(foundation::Dictionary()));
    }

    // Waits until the screen's command has been answered, then plays the overlay's fade.
    void finish(KAVOCommandViewController& screen, int tag) {
        ASSERT_TRUE(waitFor([&] {
            auto h = screen.hud(tag);
            return !screen.isWaitingForResponse(tag) && (!h || !h->taskInProgress());
        }));
        driver().advance(0.5);
    }

    void showProtections(const std::string& serverState = "{}") {
        serverProtect(serverState);
        protect = std::dynamic_pointer_cast<AccountProtectViewController>(show(*map, kAccountProtectScreen));
        ASSERT_TRUE(protect);
        finish(*protect, AccountProtectViewController::kTagStatus);
    }

    KAVOAccountProtectOpertationCell* cell(int row) {
        // In the middle, clear of the notices that drop in at the top.
        protect->tableView()->scrollToRowAtIndexPath(ui::IndexPath::forRow(row, 0), ui::TableViewScrollPosition::Middle,
                                                     false);
        driver().settle();
        return dynamic_cast<KAVOAccountProtectOpertationCell*>(
            protect->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(row, 0)));
    }
    unsigned switchOf(int row) { return cell(row)->segmentControl()->selectedIndex(); }

    // Taps the on (0) or off (1) half of the row's switch in the window.
    void flip(int row, int index) {
        KAVOAccountProtectOpertationCell* c = cell(row);
        ASSERT_TRUE(c);
        SwSegmentedControl* sw = c->segmentControl();
        const ui::Rect b = sw->bounds();
        const ui::Point p = sw->convertPointToView({b.width() * (index == 0 ? 0.25 : 0.75), b.height() / 2}, nullptr);
        driver().tap(p);
    }

    std::vector<foundation::Value> logOf(int command) {
        std::vector<foundation::Value> out;
        for (const foundation::Value& entry : serverLog())
            if (entry.get("command") && entry.get("command")->intValue() == command) out.push_back(entry);
        return out;
    }

    static bool holdsText(const ui::View* view, const std::string& text) {
        if (view->displayedText() == text) return true;
        for (const auto& sub : view->subviews())
            if (holdsText(sub.get(), text)) return true;
        return false;
    }
    bool noticeShows(const std::string& text) {
        for (const auto& v : DnNotificationManager::sharedManager().notificationQueueForAlert())
            if (holdsText(v.get(), text)) return true;
        return false;
    }

    std::unique_ptr<ui::ScreenMap> map;
    std::shared_ptr<AccountProtectViewController> protect;
};

// ---------------------------------------------------------------- protections

TEST_F(ProtectScreenTest, StatusesAreReadOnceAndLoginProtectionNeedsBothParts) {
    showProtections(R"({"protects": ["10", "80", "19"]})");
    EXPECT_EQ(commands(), std::vector<int>{11});
    EXPECT_EQ(*logOf(11).at(0).get("fields")->at(0)->asString(), account().uuid);
    EXPECT_EQ(switchOf(kLoginRow), 0u);
    EXPECT_EQ(switchOf(5), 0u);  // receipt confirmation, "19"
    EXPECT_EQ(switchOf(7), 1u);  // goods management, off
    EXPECT_EQ(switchOf(kLockRow), 1u);
    EXPECT_EQ(cell(kLoginRow)->subTitleLabel()->text(), "登录禾川网或讯禾时需要进行校验");

    // Coming back from the password change reads nothing again.
    navigation()->pushViewController(map->instantiateViewControllerWithIdentifier(kChangePasswordScreen), false);
    navigation()->popViewControllerAnimated(false);
    driver().settle();
    EXPECT_EQ(commands(), std::vector<int>{11});
}

// The server holds the account locked while the phone keeps no hours (the
// lock opened elsewhere, or before the hub's read came): the lock row shows
// the lock on, as the server holds it, not a switch that says it is off.
TEST_F(ProtectScreenTest, ALockTheServerHoldsIsShownOnWithoutHoursKept) {
    defaults().setInteger("accountlock", 0);
    showProtections(R"({"protects": ["19"], "lock_mask": 256})");
    EXPECT_EQ(switchOf(kLockRow), 0u) << "the lock row says off; the server holds the account locked";
    EXPECT_EQ(switchOf(5), 0u);
}

// The server holds no lock while the phone still keeps hours: whether or
// not other protections are on, the hours go, so that no screen (the hub,
// the person centre) dims the account for a lock the server does not hold.
TEST_F(ProtectScreenTest, HoursKeptForALockTheServerDoesNotHoldAreForgotten) {
    for (const char* state : {R"({"protects": ["19"], "lock_mask": 0})", R"({"protects": [], "lock_mask": 0})"}) {
        SCOPED_TRACE(state);
        defaults().setInteger("accountlock", 256);
        showProtections(state);
        EXPECT_EQ(switchOf(kLockRow), 1u);
        EXPECT_EQ(defaults().integerForKey("accountlock"), 0) << "the phone keeps a lock the server does not hold";
        navigation()->popViewControllerAnimated(false);
        protect.reset();
        driver().settle();
    }
}

// A list that cannot be read is a failed look-up: the hour lock the phone
// keeps is not cleared and nobody is told that no protection is on.
TEST_F(ProtectScreenTest, AnUnreadableListIsAnErrorNotAnEmptyOne) {
    defaults().setInteger(StoreKeys::accountlock, 0xFF);
    script({{"command", 11}, {"reply", "protects: 10, 80"}});
    showProtections(R"({"protects": ["10", "80"]})");
    ui::AlertView* alert = ui::AlertView::frontmost();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "警告");
    EXPECT_EQ(alert->message(), kNetworkUnstableMessage);
    EXPECT_EQ(alert->tag(), AccountProtectViewController::kLeaveAlertTag);
    EXPECT_FALSE(noticeShows("您没有开通任何操作保护"));
    EXPECT_EQ(defaults().integerForKey(StoreKeys::accountlock), 0xFF);
}

// A list whose protections are not a list (a bare id, an object, a number)
// says nothing of which are on: it is a failed look-up, never all off.
TEST_F(ProtectScreenTest, ProtectionsThatAreNoListAreAnError) {
    for (const char* protects : {R"("19")", R"({"19": true})", "19", R"("10,80")"}) {
        SCOPED_TRACE(protects);
        script({{"command", 11},
                {"reply", std::string(R"({"isSuccess":true,"lock":false,"protects":)") + protects + "}"}});
        showProtections(R"({"protects": ["19"]})");
        ui::AlertView* alert = ui::AlertView::frontmost();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->title(), "警告");
        EXPECT_EQ(alert->tag(), AccountProtectViewController::kLeaveAlertTag);
        EXPECT_FALSE(protect->statusesKnown());
        alert->dismissWithClickedButtonIndex(0, false);
        navigation()->setViewControllers({}, false);
        driver().settle();
        protect.reset();
    }
}

// A status reply without whether any protection is on, without the list a
// yes carries, or without whether the lock is on cannot be read: a failed
// look-up, never all off, nobody told that none is on, and the hours the
// phone keeps for the lock kept.
TEST_F(ProtectScreenTest, AStatusReplyWithoutItsListOrLockIsAnError) {
    for (const char* reply : {R"({"isSuccess":true,"lock":false})", R"({"isSuccess":true,"protects":["19"]})",
                              R"({"isSuccess":false})", R"({"protects":["19"],"lock":false})"}) {
        SCOPED_TRACE(reply);
        defaults().setInteger(StoreKeys::accountlock, 0xFF);
        script({{"command", 11}, {"reply", reply}});
        showProtections(R"({"protects": ["19"], "lock_mask": 255})");
        ui::AlertView* alert = ui::AlertView::frontmost();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->title(), "警告");
        EXPECT_EQ(alert->tag(), AccountProtectViewController::kLeaveAlertTag);
        EXPECT_FALSE(protect->statusesKnown());
        EXPECT_FALSE(noticeShows("您没有开通任何操作保护"));
        EXPECT_EQ(defaults().integerForKey(StoreKeys::accountlock), 0xFF);
        alert->dismissWithClickedButtonIndex(0, false);
        navigation()->setViewControllers({}, false);
        driver().settle();
        protect.reset();
    }
}

// A status read that fails leaves no switch behind its alert, on either
// screen: a switch drawn "off" would be a state nobody read. A later read
// that fails keeps the statuses last read.
class ProtectOnEachScreen : public ProtectScreenTest, public ::testing::WithParamInterface<bool> {
public:
    ProtectOnEachScreen() : ProtectScreenTest(Options{.tall = GetParam()}) {}

protected:
    std::vector<int> shownSwitches() {
        std::vector<int> rows;
        for (int row = 0; row < int(protectRows().size()); ++row) {
            if (protectRows()[row].tag != 3) continue;
            KAVOAccountProtectOpertationCell* c = cell(row);
            if (c && !c->segmentControl()->isHidden()) rows.push_back(row);
        }
        return rows;
    }
};

TEST_P(ProtectOnEachScreen, AFailedStatusReadShowsNoSwitchBehindItsAlert) {
    const char* faults[] = {"http500", "garbled"};
    for (const char* fault : faults) {
        SCOPED_TRACE(fault);
        script({{"command", 11}, {"fault", fault}});
        showProtections(R"({"protects": ["10", "80", "19"]})");
        ASSERT_NE(ui::AlertView::frontmost(), nullptr);
        EXPECT_EQ(ui::AlertView::frontmost()->tag(), AccountProtectViewController::kLeaveAlertTag);
        EXPECT_FALSE(protect->statusesKnown());
        EXPECT_EQ(shownSwitches(), std::vector<int>{});
        ui::AlertView::frontmost()->dismissWithClickedButtonIndex(0, false);
        navigation()->view()->removeFromSuperview();
        driver().settle();
        protect.reset();
    }
    // Read once: a change whose outcome is unknown and a re-read that fails
    // leave the switches as last read behind the alert.
    showProtections(R"({"protects": ["19"]})");
    ASSERT_EQ(switchOf(5), 0u);
    const std::vector<int> shown = shownSwitches();
    EXPECT_FALSE(shown.empty());
    script({{"command", 12}, {"fault", "drop"}, {"apply", false}});
    script({{"command", 11}, {"fault", "http500"}});
    flip(7, 0);
    ASSERT_TRUE(waitFor([] { return ui::AlertView::frontmost() != nullptr; }));
    EXPECT_EQ(shownSwitches(), shown);
    EXPECT_EQ(switchOf(5), 0u);
    EXPECT_EQ(switchOf(7), 1u);
}

INSTANTIATE_TEST_SUITE_P(BothSizes, ProtectOnEachScreen, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Tall" : "Short"; });

TEST_F(ProtectScreenTest, OnlyOnePartOfLoginProtectionShowsItsHint) {
    showProtections(R"({"protects": ["80"]})");
    EXPECT_EQ(switchOf(kLoginRow), 1u);
    EXPECT_EQ(cell(kLoginRow)->subTitleLabel()->text(), "您只开启了讯禾登录保护，请统一开启登录保护");
}

TEST_F(ProtectScreenTest, SwitchingLoginProtectionOnAsksForStrongVerification) {
    for (const auto& [button, flag] : {std::pair{"是", "1"}, std::pair{"否", "0"}}) {
        SCOPED_TRACE(button);
        if (protect) {
            protect.reset();
            navigation()->setViewControllers({}, false);
        }
        showProtections(R"({"protects": ["19"]})");
        flip(kLoginRow, 0);
        ASSERT_TRUE(ui::AlertView::frontmost());
        EXPECT_EQ(ui::AlertView::frontmost()->tag(), AccountProtectViewController::kStrongVerificationAlertTag);
        EXPECT_TRUE(logOf(12).empty());  // nothing is sent before the answer
        ASSERT_TRUE(driver().tapText(button));
        finish(*protect, AccountProtectViewController::kTagChange);
        auto sent = logOf(12);
        ASSERT_EQ(sent.size(), 1u);
        const foundation::Array fields = *sent[0].get("fields")->asArray();
        ASSERT_EQ(fields.size(), 5u);
        EXPECT_EQ(*fields[2].asString(), "601");
        EXPECT_EQ(*fields[3].asString(), "1");
        EXPECT_EQ(*fields[4].asString(), flag);
        EXPECT_EQ(switchOf(kLoginRow), 0u);
        EXPECT_TRUE(protect->statuses().isOn("10") && protect->statuses().isOn("80"));
        EXPECT_EQ(serverProtect().get("strong")->description(), flag);
        server().control("reset", "{}");
        server().control("account", "{\"devices\": {\"" + account().uuid + "\": \"" + account().mac + "\"}}");
    }
}

TEST_F(ProtectScreenTest, SwitchingOffSendsFourFieldsAndARefusalPutsTheSwitchBack) {
    showProtections(R"({"protects": ["10", "80", "6"]})");
    flip(kLoginRow, 1);
    finish(*protect, AccountProtectViewController::kTagChange);
    const foundation::Array fields = *logOf(12).at(0).get("fields")->asArray();
    EXPECT_EQ(fields.size(), 4u);
    EXPECT_EQ(*fields[3].asString(), "0");
    EXPECT_EQ(switchOf(kLoginRow), 1u);
    EXPECT_FALSE(protect->statuses().isOn("80"));

    script(
        {{"command", 12}, {"reply", foundation::Dictionary{{"isSuccess", false}, {"tips", "今日修改次数已达上限"}}}});
    flip(7, 1);  // goods management, on
    finish(*protect, AccountProtectViewController::kTagChange);
    EXPECT_TRUE(noticeShows("今日修改次数已达上限"));
    EXPECT_EQ(switchOf(7), 0u);
    EXPECT_TRUE(protect->statuses().isOn("6"));

    // A yes naming a protection this table does not have says nothing of
    // the one sent: the statuses read again show it as the server holds it.
    script({{"command", 12}, {"reply", foundation::Dictionary{{"isSuccess", true}, {"protect", "77"}}}});
    flip(8, 0);
    finish(*protect, AccountProtectViewController::kTagChange);
    finish(*protect, AccountProtectViewController::kTagStatus);
    EXPECT_EQ(switchOf(8), 1u);
    EXPECT_EQ(protect->statuses().all().size(), 11u);

    // A dropped connection the server did not act on: the statuses read
    // again leave the switch where it was.
    DnNotificationManager::sharedManager().cleanUpNotificationQueueForAlert();
    script({{"command", 12}, {"fault", "drop"}});
    flip(9, 0);
    finish(*protect, AccountProtectViewController::kTagChange);
    ASSERT_TRUE(waitFor([&] { return noticeShows(AccountProtectViewController::kChangeUnknownText); }));
    EXPECT_EQ(switchOf(9), 1u);
}

// A store that cannot say which phone asks (its uuid row lost) sends no
// status read naming nobody: the server's "no protection" for such a read
// would clear the lock's hours and tell the user that none is on. The read
// fails as one that got no answer.
TEST_F(ProtectScreenTest, AStoreWithoutTheUuidSendsNoStatusRead) {
    {
        SqlDatabase db(DBController::getPath());
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(db.executeUpdate("delete from personTable where key=?", {std::string(StoreKeys::uuid)}));
    }
    defaults().setInteger(StoreKeys::accountlock, 0xFF);
    showProtections(R"({"protects": ["19"], "lock_mask": 255})");
    EXPECT_TRUE(logOf(11).empty());
    ui::AlertView* alert = ui::AlertView::frontmost();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "警告");
    EXPECT_EQ(alert->tag(), AccountProtectViewController::kLeaveAlertTag);
    EXPECT_FALSE(noticeShows("您没有开通任何操作保护"));
    EXPECT_EQ(defaults().integerForKey(StoreKeys::accountlock), 0xFF);
    EXPECT_FALSE(protect->statusesKnown());
}

// A refusal whose words are none (null, empty, not a text) tells the user
// the change failed, never "(null)" or an empty notice, and leaves the switch.
TEST_F(ProtectScreenTest, ARefusalWithoutWordsSaysTheChangeFailed) {
    showProtections(R"({"protects": []})");
    for (const char* reply : {R"({"isSuccess":false,"tips":null})", R"({"isSuccess":false,"tips":""})",
                              R"({"isSuccess":false,"tips":{"text":"x"}})", R"({"isSuccess":false,"tips":[]})"}) {
        SCOPED_TRACE(reply);
        DnNotificationManager::sharedManager().cleanUpNotificationQueueForAlert();
        script({{"command", 12}, {"reply", std::string(reply)}});
        flip(7, 0);
        finish(*protect, AccountProtectViewController::kTagChange);
        EXPECT_EQ(noticeTexts(), std::vector<std::string>{"操作失败，请重试"});
        EXPECT_EQ(switchOf(7), 1u);
        EXPECT_FALSE(protect->statuses().isOn("6"));
        EXPECT_EQ(logOf(11).size(), 1u);  // a refusal is an answer: nothing is read again
    }
}

// A whole-day opening whose start is no time the server's clock shows (too
// large, in seconds instead of milliseconds, negative, not a number): the
// lock is on as the server said, and the row names no end it cannot know.
TEST_F(ProtectScreenTest, AWholeDayStartThatIsNoTimeNamesNoEnd) {
    showProtections(R"({"protects": ["19"]})");
    for (const char* start : {"9223372036854775807", "1700000000", "-1700000000000", "\"soon\"", "true", "1.5"}) {
        SCOPED_TRACE(start);
        script({{"command", 10},
                {"reply", std::string(R"({"isSuccess":true,"protect":"600","enabletime":)") + start + "}"}});
        defaults().setObject(StoreKeys::alldayaclocktime, foundation::Value(foundation::Date{1600000000}));
        defaults().setInteger(StoreKeys::accountlock, 0xFFFFFF);
        defaults().setInteger(lockmask::kShouldOpenLockKey, 1);
        navigation()->pushViewController(std::make_shared<ui::ViewController>(), false);
        navigation()->popViewControllerAnimated(false);
        finish(*protect, AccountProtectViewController::kTagLock);
        EXPECT_EQ(protect->statuses().status("600"), "0");
        EXPECT_EQ(logOf(11).size(), 1u);  // the success was read as one
        EXPECT_FALSE(defaults().dateForKey(StoreKeys::alldayaclocktime));
        EXPECT_EQ(cell(kLockRow)->subTitleLabel()->text(), "锁定时段:");
        flip(kLockRow, 1);
        finish(*protect, AccountProtectViewController::kTagLock);
        ASSERT_EQ(protect->statuses().status("600"), "1");
    }
}

// A second switch touched while a change is under way (its reply held back)
// starts nothing: the server keeps one handshake answer per phone, and the
// second switch shows what it held.
TEST_F(ProtectScreenTest, ASecondSwitchDuringAChangeSendsNothing) {
    showProtections(R"({"protects": ["16"], "lock_mask": 0})");
    script({{"command", 12}, {"hold", "first"}});
    flip(7, 0);
    ASSERT_TRUE(waitFor([&] { return logOf(12).size() == 1; }));
    flip(8, 0);
    flip(9, 1);
    flip(kLockRow, 0);
    server().control("release", R"({"gate": "first"})");
    finish(*protect, AccountProtectViewController::kTagChange);
    EXPECT_EQ(logOf(12).size(), 1u);
    EXPECT_TRUE(logOf(10).empty());
    EXPECT_EQ(navigation()->topViewController(), protect.get());
    EXPECT_EQ(switchOf(7), 0u);
    EXPECT_EQ(switchOf(8), 1u);
    EXPECT_EQ(switchOf(9), 0u);
    EXPECT_TRUE(protect->statuses().isOn("6"));
    EXPECT_FALSE(protect->statuses().isOn("8"));
    EXPECT_TRUE(protect->statuses().isOn("16"));
}

// A change whose reply is lost, comes after its time-out or cannot be read
// may have been made on the server all the same: the statuses are read again
// and each switch shows what the server holds, with a notice that the
// outcome was not known (never that it failed).
TEST_F(ProtectScreenTest, AChangeWithoutAReadableReplyShowsWhatTheServerHolds) {
    struct Case {
        const char* fault;  // nullptr: a reply delayed past the time-out
        bool applied;       // the server made the change before the reply went wrong
        int row;
        const char* id;
    };
    const Case cases[] = {
        {"drop", true, 7, "6"},       {"empty", true, 8, "8"},      {nullptr, true, 9, "16"},
        {"http500", true, 10, "12"},  {"http500", false, 11, "18"}, {"garbled", true, 5, "19"},
        {"not-json", true, 12, "22"},
    };
    showProtections(R"({"protects": []})");
    size_t reads = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault ? c.fault : "delay");
        DnNotificationManager::sharedManager().cleanUpNotificationQueueForAlert();
        foundation::Dictionary entry{{"command", 12}, {"apply", c.applied}};
        if (c.fault) entry.set("fault", c.fault);
        if (!c.fault) entry.set("delay", 1.0);
        script(entry);
        const size_t sent = logOf(12).size();
        flip(c.row, 0);
        if (!c.fault) {
            ASSERT_TRUE(waitFor([&] { return logOf(12).size() == sent + 1; }));
            driver().advance(10.0);
        }
        ASSERT_TRUE(waitFor([&] { return noticeShows(AccountProtectViewController::kChangeUnknownText); }));
        finish(*protect, AccountProtectViewController::kTagStatus);
        EXPECT_EQ(logOf(11).size(), ++reads);
        EXPECT_EQ(protect->statuses().isOn(c.id), c.applied);
        EXPECT_EQ(switchOf(c.row), c.applied ? 0u : 1u);
        EXPECT_EQ(logOf(12).size(), sent + 1);
    }
    // When the statuses cannot be read either, the screen says the outcome is
    // unknown and leaves.
    script({{"command", 12}, {"fault", "drop"}, {"apply", true}});
    script({{"command", 11}, {"fault", "http500"}});
    flip(12, 1);
    ASSERT_TRUE(waitFor([] { return ui::AlertView::frontmost() != nullptr; }));
    EXPECT_EQ(ui::AlertView::frontmost()->title(), "警告");
    EXPECT_EQ(ui::AlertView::frontmost()->message(), AccountProtectViewController::kChangeUnknownNoListText);
    EXPECT_EQ(ui::AlertView::frontmost()->tag(), AccountProtectViewController::kLeaveAlertTag);
}

// The lock's opening and closing whose reply is lost, comes after the
// deadline, is garbled or is an error page: the statuses are read again, and
// the switch and the stored hours end as the server holds them.
TEST_F(ProtectScreenTest, ALockChangeWithoutAReadableReplyEndsAsTheServerHoldsIt) {
    struct Case {
        const char* fault;  // nullptr: no reply until past the deadline
        bool applied;
        bool opening;
    };
    const Case cases[] = {
        {"drop", true, true},     {nullptr, true, true},     {"garbled", true, true},  {"http500", true, true},
        {"drop", false, true},    {"drop", true, false},     {nullptr, true, false},   {"garbled", true, false},
        {"http500", true, false}, {"http500", false, false}, {"not-json", true, true}, {"not-json", false, false},
    };
    const long long hours = (1 << 8) | (1 << 9);  // 08:00-10:00 in the server's zone and the device's
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fault ? c.fault : "deadline") + (c.applied ? " applied" : " not applied") +
                     (c.opening ? " opening" : " closing"));
        DnNotificationManager::sharedManager().cleanUpNotificationQueueForAlert();
        // Where each case starts: the server and the phone agree.
        const long long before = c.opening ? 0 : hours;
        serverProtect(
            foundation::format(R"({"protects": ["19"], "lock_mask": %lld, "lock_types": %d})", before, before ? 3 : 0));
        defaults().setInteger(StoreKeys::accountlock, before);
        showProtections();
        ASSERT_EQ(switchOf(kLockRow), c.opening ? 1u : 0u);
        const std::string gate = "lock" + std::to_string(round++);
        foundation::Dictionary entry{{"command", 10}, {"apply", c.applied}};
        if (c.fault) entry.set("fault", c.fault);
        if (!c.fault) entry.set("hold", gate);
        script(entry);
        const size_t sent = logOf(10).size();
        if (c.opening) {
            // As the lock-period editor leaves it.
            defaults().setInteger(StoreKeys::accountlock, hours);
            defaults().setInteger(lockmask::kShouldOpenLockKey, 3);
            navigation()->pushViewController(std::make_shared<ui::ViewController>(), false);
            navigation()->popViewControllerAnimated(false);
        } else {
            flip(kLockRow, 1);
        }
        if (!c.fault) {
            ASSERT_TRUE(waitFor([&] { return logOf(10).size() == sent + 1; }));
            driver().advance(10.0);
        }
        finish(*protect, AccountProtectViewController::kTagLock);
        ASSERT_TRUE(waitFor([&] { return noticeShows(AccountProtectViewController::kChangeUnknownText); }));
        finish(*protect, AccountProtectViewController::kTagStatus);
        if (!c.fault) server().control("release", "{\"gate\": \"" + gate + "\"}");
        const long long held = serverProtect().get("lock_mask")->intValue();
        EXPECT_EQ(held, c.applied == c.opening ? hours : 0);
        EXPECT_EQ(defaults().integerForKey(StoreKeys::accountlock), held);
        EXPECT_EQ(protect->statuses().isOn(ProtectionStatuses::kLock), held != 0);
        EXPECT_EQ(switchOf(kLockRow), held ? 0u : 1u);
        EXPECT_EQ(switchOf(kLoginRow), 1u);  // the server holds it off, locked or not
        EXPECT_EQ(logOf(10).size(), sent + 1);
        EXPECT_FALSE(noticeShows(kNetworkUnstableMessage));
    }
}

// An opening the server calls a success without naming the lock (naming
// nothing, or another protection) says nothing of what the server holds:
// the statuses are read again, the lock ends as the server holds it, the row
// named does not move, and no opening stays pending (a later refusal of
// another switch would otherwise take for a failed opening and clear the
// hours).
TEST_F(ProtectScreenTest, AnOpeningWhoseSuccessNamesNoProtectionEndsAsTheServerHoldsIt) {
    const long long hours = 1 << 9;
    int round = 0;
    for (const char* reply :
         {R"({"isSuccess":true})", R"({"isSuccess":true,"protect":"999"})", R"({"isSuccess":true,"protect":"19"})"}) {
        for (bool applied : {true, false}) {
            SCOPED_TRACE(std::string(reply) + (applied ? " applied" : " not applied"));
            DnNotificationManager::sharedManager().cleanUpNotificationQueueForAlert();
            serverProtect(R"({"protects": ["19"], "lock_mask": 0, "lock_types": 0})");
            defaults().setInteger(StoreKeys::accountlock, 0);
            showProtections();
            // The server has the lock (or not) as the opening would leave it.
            if (applied) serverProtect(R"({"lock_mask": 512, "lock_types": 1})");
            script({{"command", 10}, {"reply", reply}});
            defaults().setInteger(StoreKeys::accountlock, hours);
            defaults().setInteger(lockmask::kShouldOpenLockKey, 1);
            navigation()->pushViewController(std::make_shared<ui::ViewController>(), false);
            navigation()->popViewControllerAnimated(false);
            finish(*protect, AccountProtectViewController::kTagLock);
            finish(*protect, AccountProtectViewController::kTagStatus);
            EXPECT_FALSE(protect->isOpenLockGoingOn());
            EXPECT_EQ(protect->statuses().isOn(ProtectionStatuses::kLock), applied);
            EXPECT_EQ(defaults().integerForKey(StoreKeys::accountlock), applied ? hours : 0);
            // A refusal of another switch leaves the lock's hours alone.
            script({{"command", 12}, {"reply", foundation::Dictionary{{"isSuccess", false}}}});
            flip(7, switchOf(7) == 0 ? 1 : 0);
            finish(*protect, AccountProtectViewController::kTagChange);
            EXPECT_EQ(defaults().integerForKey(StoreKeys::accountlock), applied ? hours : 0);
            // Nor does it move the row it names.
            EXPECT_TRUE(protect->statuses().isOn("19"));
            ++round;
        }
    }
    EXPECT_EQ(round, 6);
}

// A yes whose "protect" names another protection than the one sent (of
// this table or of none) says nothing of what the server did: the statuses
// are read again, and no row shows a protection the server does not hold.
TEST_F(ProtectScreenTest, ProbeAYesNamingAnotherProtectionShowsNoRowTheServerDoesNotHold) {
    struct Case {
        int row;             // the switch moved
        int index;           // 0 on, 1 off
        const char* before;  // the protections on before
        const char* after;   // the protections the server holds when it answers
        const char* named;   // what the yes names
    };
    const Case cases[] = {
        {7, 0, "[]", R"(["6"])", "19"},
        {7, 0, "[]", "[]", "19"},
        {7, 1, R"(["6"])", R"(["6"])", "8"},
        {5, 0, "[]", "[]", "601"},
        {kLoginRow, 0, "[]", R"(["10","80"])", "6"},
        {kLoginRow, 1, R"(["10","80"])", "[]", "19"},
        {9, 0, R"(["19"])", R"(["19"])", "77"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(protectRows()[c.row].serverId) + (c.index == 0 ? " on" : " off") + ", yes naming " +
                     c.named + ", the server holding " + c.after);
        DnNotificationManager::sharedManager().cleanUpNotificationQueueForAlert();
        showProtections(std::string(R"({"protects": )") + c.before + "}");
        // What the server holds by the time it says yes.
        serverProtect(std::string(R"({"protects": )") + c.after + "}");
        script({{"command", 12}, {"reply", foundation::Dictionary{{"isSuccess", true}, {"protect", c.named}}}});
        const size_t reads = logOf(11).size();
        flip(c.row, c.index);
        if (c.row == kLoginRow && c.index == 0) ASSERT_TRUE(driver().tapText("否"));
        finish(*protect, AccountProtectViewController::kTagChange);
        finish(*protect, AccountProtectViewController::kTagStatus);
        EXPECT_EQ(logOf(11).size(), reads + 1);
        EXPECT_TRUE(noticeShows(AccountProtectViewController::kChangeUnknownText));
        // Every switch shows what the server holds.
        const foundation::Array held = *serverProtect().get("protects")->asArray();
        auto serverHolds = [&](const std::string& id) {
            return std::any_of(held.begin(), held.end(),
                               [&](const foundation::Value& v) { return v.description() == id; });
        };
        for (int row = kLockRow + 1; row < int(protectRows().size()); ++row) {
            const char* id = protectRows()[row].serverId;
            if (!id) continue;
            const bool on = row == kLoginRow ? serverHolds("10") && serverHolds("80") : serverHolds(id);
            EXPECT_EQ(protect->statuses().isOn(id), on) << id;
            EXPECT_EQ(switchOf(row), on ? 0u : 1u) << id;
        }
        protect.reset();
        navigation()->setViewControllers({}, false);
    }
}

// A yes that names no protection (absent, null, "") does not put the switch
// back with no word while the server may hold the change: the statuses are
// read again and the switch shows what the server holds.
TEST_F(ProtectScreenTest, ProbeAYesNamingNoProtectionShowsWhatTheServerHolds) {
    const std::optional<foundation::Value> named[] = {std::nullopt, foundation::Value(), foundation::Value("")};
    for (const std::optional<foundation::Value>& protectMember : named) {
        for (const bool on : {true, false}) {
            for (const bool made : {true, false}) {
                SCOPED_TRACE((protectMember ? protectMember->description() : std::string("absent")) +
                             (on ? " on" : " off") + (made ? ", made" : ", not made"));
                DnNotificationManager::sharedManager().cleanUpNotificationQueueForAlert();
                showProtections(on ? R"({"protects": ["19"]})" : R"({"protects": ["19", "6"]})");
                const bool held = on == made;  // "6" on at the server when it answers
                serverProtect(held ? R"({"protects": ["19", "6"]})" : R"({"protects": ["19"]})");
                foundation::Dictionary yes{{"isSuccess", true}};
                if (protectMember) yes.set("protect", *protectMember);
                script({{"command", 12}, {"reply", yes}});
                const size_t reads = logOf(11).size();
                flip(7, on ? 0 : 1);
                finish(*protect, AccountProtectViewController::kTagChange);
                finish(*protect, AccountProtectViewController::kTagStatus);
                EXPECT_EQ(protect->statuses().isOn("6"), held);
                EXPECT_EQ(switchOf(7), held ? 0u : 1u);
                EXPECT_TRUE(protect->statuses().isOn("19"));
                EXPECT_TRUE(noticeShows(AccountProtectViewController::kChangeUnknownText));
                EXPECT_EQ(logOf(11).size(), reads + 1);
                protect.reset();
                navigation()->setViewControllers({}, false);
            }
        }
    }
}

// Login protection is the server's own: the lock's opening does not show it
// on, and its closing does not bring back what it showed before.
TEST_F(ProtectScreenTest, AWholeDayLockOpensAndClosesLeavingLoginProtectionAsTheServerHoldsIt) {
    server().control("clock", "{\"time\": 1700000000}");
    showProtections(R"({"protects": ["19"]})");
    EXPECT_EQ(protect->statuses().status("601"), "1");

    flip(kLockRow, 0);
    driver().advance(0.5);
    auto* editor = dynamic_cast<KAVOACLockViewController*>(navigation()->topViewController());
    ASSERT_TRUE(editor);
    EXPECT_TRUE(protect->lockEditorOpened());
    finish(*editor, KAVOACLockViewController::kTagLockTypes);
    ASSERT_TRUE(driver().tapText(" 全天锁定"));
    EXPECT_TRUE(editor->ring().wholeDayChosen());
    ASSERT_TRUE(driver().tapText("开启账号锁定"));
    ASSERT_TRUE(editor->lockTypeAlert());
    ASSERT_TRUE(driver().tapText("开启"));
    driver().advance(0.5);
    finish(*protect, AccountProtectViewController::kTagLock);

    const foundation::Value open = *logOf(10).back().get("json");
    EXPECT_EQ(*open.get("type")->asString(), "2");
    EXPECT_EQ(*open.get("duration")->asString(), "16777215");
    EXPECT_EQ(open.get("lock")->intValue(), 3);
    EXPECT_EQ(serverProtect().get("lock_mask")->intValue(), 0xFFFFFF);
    EXPECT_EQ(protect->statuses().status("600"), "0");
    EXPECT_EQ(protect->statuses().status("601"), "1");  // as the server holds it
    EXPECT_EQ(defaults().integerForKey(StoreKeys::accountlock), 0xFFFFFF);
    EXPECT_EQ(defaults().integerForKey(lockmask::kShouldOpenLockKey), 0);
    EXPECT_EQ(defaults().dateForKey(StoreKeys::alldayaclocktime)->seconds, 1700000000);
    EXPECT_FALSE(defaults().stringForKey(lockmask::kLoginProtectionWhenLockKey));
    EXPECT_EQ(cell(kLockRow)->subTitleLabel()->text(), "全天锁定将在2023-11-21 08:00自动解除");
    EXPECT_EQ(switchOf(kLockRow), 0u);
    EXPECT_EQ(switchOf(kLoginRow), 1u);

    // Login protection turned on while the account is locked.
    flip(kLoginRow, 0);
    ASSERT_TRUE(driver().tapText("否"));
    finish(*protect, AccountProtectViewController::kTagChange);
    ASSERT_EQ(serverProtect().get("protects")->asArray()->size(), 3u);  // "10", "19", "80"
    EXPECT_EQ(switchOf(kLoginRow), 0u);

    flip(kLockRow, 1);
    finish(*protect, AccountProtectViewController::kTagLock);
    const foundation::Value close = *logOf(10).back().get("json");
    EXPECT_EQ(*close.get("type")->asString(), "1");
    EXPECT_EQ(close.get("lock")->intValue(), 0);
    EXPECT_EQ(serverProtect().get("lock_mask")->intValue(), 0);
    EXPECT_EQ(protect->statuses().status("600"), "1");
    EXPECT_EQ(protect->statuses().status("601"), "0");  // still on, as on the server
    EXPECT_EQ(defaults().integerForKey(StoreKeys::accountlock), 0);
    EXPECT_FALSE(defaults().dateForKey(StoreKeys::alldayaclocktime));
    EXPECT_EQ(switchOf(kLockRow), 1u);
    EXPECT_EQ(switchOf(kLoginRow), 0u);
}

// Lock types confirmed in the editor by a run of the app that ended before
// the protections screen came back (killed during the editor's slide out):
// a later run sends no opening the user did not ask for in it, on the
// screen's first appearance or on its return from another screen.
TEST_F(ProtectScreenTest, ALockChosenBeforeTheAppEndedIsNotOpenedLater) {
    defaults().setInteger(StoreKeys::accountlock, 1 << 9);
    defaults().setInteger(lockmask::kShouldOpenLockKey, 3);
    showProtections(R"({"protects": ["19"]})");
    navigation()->pushViewController(std::make_shared<ui::ViewController>(), false);
    navigation()->popViewControllerAnimated(false);
    driver().settle();
    EXPECT_EQ(protect->hud(AccountProtectViewController::kTagLock), nullptr);
    EXPECT_TRUE(logOf(10).empty());
    EXPECT_EQ(defaults().integerForKey(lockmask::kShouldOpenLockKey), 0);
    EXPECT_FALSE(protect->isOpenLockGoingOn());
    EXPECT_EQ(switchOf(kLockRow), 1u);
}

// A whole-day opening whose reply gives no start (or the start of 1970):
// the row names no end date it cannot know, rather than one in 1970.
TEST_F(ProtectScreenTest, AWholeDayLockWithoutItsStartShowsNoMadeUpEnd) {
    showProtections(R"({"protects": ["19"]})");
    for (const char* reply :
         {R"({"isSuccess":true,"protect":"600"})", R"({"isSuccess":true,"protect":"600","enabletime":0})"}) {
        SCOPED_TRACE(reply);
        script({{"command", 10}, {"reply", std::string(reply)}});
        defaults().setObject(StoreKeys::alldayaclocktime, foundation::Value(foundation::Date{1600000000}));
        defaults().setInteger(StoreKeys::accountlock, 0xFFFFFF);
        defaults().setInteger(lockmask::kShouldOpenLockKey, 1);
        navigation()->pushViewController(std::make_shared<ui::ViewController>(), false);
        navigation()->popViewControllerAnimated(false);
        finish(*protect, AccountProtectViewController::kTagLock);
        EXPECT_EQ(protect->statuses().status("600"), "0");
        EXPECT_EQ(switchOf(kLockRow), 0u);
        EXPECT_FALSE(defaults().dateForKey(StoreKeys::alldayaclocktime));
        EXPECT_EQ(cell(kLockRow)->subTitleLabel()->text(), "锁定时段:");
        ASSERT_TRUE(protect->locationLabel());
        EXPECT_EQ(protect->locationLabel()->text(), "全天锁定");
        // Closed again for the next case.
        flip(kLockRow, 1);
        finish(*protect, AccountProtectViewController::kTagLock);
        ASSERT_EQ(protect->statuses().status("600"), "1");
    }
}

TEST_F(ProtectScreenTest, HoursAreSentInTheServersZoneAndShownInWords) {
    foundation::TimeZone::setLocal(foundation::TimeZone::fixed(0));
    showProtections(R"({"protects": ["19"]})");
    // As the editor leaves them: hours 22 and 23 of the device, both types.
    defaults().setInteger(StoreKeys::accountlock, (1 << 22) | (1 << 23));
    defaults().setInteger(lockmask::kShouldOpenLockKey, 3);
    navigation()->pushViewController(std::make_shared<ui::ViewController>(), false);
    navigation()->popViewControllerAnimated(false);
    finish(*protect, AccountProtectViewController::kTagLock);
    // 22:00 and 23:00 GMT are 06:00 and 07:00 in GMT+8.
    EXPECT_EQ(serverProtect().get("lock_mask")->intValue(), (1 << 6) | (1 << 7));
    EXPECT_FALSE(defaults().dateForKey(StoreKeys::alldayaclocktime));  // not a whole-day lock
    ASSERT_TRUE(cell(kLockRow));
    EXPECT_EQ(cell(kLockRow)->subTitleLabel()->text(), "锁定时段:");
    ASSERT_TRUE(protect->locationLabel());
    EXPECT_EQ(protect->locationLabel()->text(), std::optional<std::string>("晚上10点至次日午夜00点"));
}

TEST_F(ProtectScreenTest, ARefusedOpeningForgetsTheHoursAndAnEditorLeftUnconfirmedOpensNothing) {
    showProtections(R"({"protects": ["19"]})");
    script({{"command", 10}, {"reply", foundation::Dictionary{{"isSuccess", false}}}});
    defaults().setInteger(StoreKeys::accountlock, 1 << 9);
    defaults().setInteger(lockmask::kShouldOpenLockKey, 1);
    navigation()->pushViewController(std::make_shared<ui::ViewController>(), false);
    navigation()->popViewControllerAnimated(false);
    finish(*protect, AccountProtectViewController::kTagLock);
    EXPECT_TRUE(noticeShows("操作失败，请重试"));
    EXPECT_EQ(defaults().integerForKey(StoreKeys::accountlock), 0);
    EXPECT_FALSE(protect->isOpenLockGoingOn());
    EXPECT_EQ(switchOf(kLockRow), 1u);

    flip(kLockRow, 0);
    driver().advance(0.5);
    auto* editor = dynamic_cast<KAVOACLockViewController*>(navigation()->topViewController());
    ASSERT_TRUE(editor);
    finish(*editor, KAVOACLockViewController::kTagLockTypes);
    defaults().setInteger(StoreKeys::accountlock, 1 << 3);  // as a half-done visit may leave it
    navigation()->popViewControllerAnimated(false);
    driver().settle();
    EXPECT_EQ(defaults().integerForKey(StoreKeys::accountlock), 0);
    EXPECT_FALSE(protect->lockEditorOpened());
    EXPECT_EQ(logOf(10).size(), 2u);  // the refused opening and the editor's list
    EXPECT_EQ(switchOf(kLockRow), 1u);
}

// ---------------------------------------------------------------- the editor

class LockEditorTest : public ProtectScreenTest {
public:
    using ProtectScreenTest::ProtectScreenTest;

protected:
    void showEditor(int64_t storedMask = 0) {
        defaults().setInteger(StoreKeys::accountlock, storedMask);
        editor = std::dynamic_pointer_cast<KAVOACLockViewController>(show(*map, kAccountLockScreen));
        ASSERT_TRUE(editor);
        finish(*editor, KAVOACLockViewController::kTagLockTypes);
    }
    // The middle of a place where its view is, in the window.
    ui::Point middle(int index) {
        const ui::Rect f = editor->placeView(index)->frame();
        return editor->view()->convertPointToView({f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2},
                                                  nullptr);
    }
    // The finger paints the hours under it: down the right side, up the
    // left side and along the top.
    void paintSevenToNineAndTenPmToTwoAm() {
        driver().drag(middle(15), middle(17), 8);  // hours 7 and 8
        EXPECT_EQ(editor->ring().mask(), (1 << 7) | (1 << 8));
        driver().drag(middle(45), middle(47), 8);  // 22 and 23
        driver().drag(middle(1), middle(3), 8);    // 0 and 1
        EXPECT_EQ(editor->ring().mask(), (1 << 7) | (1 << 8) | (1 << 22) | (1 << 23) | (1 << 0) | (1 << 1));
    }
    void TearDown() override {
        editor.reset();
        ProtectScreenTest::TearDown();
    }
    std::shared_ptr<KAVOACLockViewController> editor;
};

TEST_F(LockEditorTest, AStoredWholeDayOpensWithEveryPlaceOn) {
    showEditor(lockmask::kWholeDay);
    EXPECT_TRUE(editor->checkBoxForWholeDay()->isSelected());
    for (int i = 0; i < LockRing::kCount; ++i) EXPECT_TRUE(editor->ring().isOn(i)) << i;
    EXPECT_EQ(editor->placeView(0)->image(), ui::Image::named("lock_icon_point"));
    EXPECT_EQ(editor->placeView(1)->image(), ui::Image::named("ho_lock_yes"));
    EXPECT_EQ(editor->placeView(7)->image(), ui::Image::named("ve_lock_yes"));
    ASSERT_TRUE(driver().tapText(" 全天锁定"));
    EXPECT_FALSE(editor->checkBoxForWholeDay()->isSelected());
    EXPECT_EQ(editor->placeView(0)->image(), ui::Image::named("big_round_btn_pushed"));
    EXPECT_EQ(editor->ring().mask(), 0);
}

TEST_F(LockEditorTest, DraggingPaintsHoursWithAClickEachAndStoresTheChosenTypes) {
    showEditor();
    ASSERT_EQ(editor->lockKinds(), builtInLockTypes());  // the server's list is the built-in pair
    driver().drag(middle(1), middle(5), 12);
    EXPECT_EQ(editor->ring().mask(), 0b111);
    EXPECT_EQ(editor->clicks(), 3);
    EXPECT_EQ(editor->placeView(6)->image(), ui::Image::named("lock_icon_point"));

    ASSERT_TRUE(driver().tapText("开启账号锁定"));
    ASSERT_TRUE(editor->lockTypeAlert());
    EXPECT_TRUE(driver().findByText("讯禾PC端登录锁定"));
    ASSERT_TRUE(driver().tapText("网页主站登录锁定"));  // unchecks type 1
    EXPECT_EQ(editor->lockChoices(), (std::vector<bool>{false, true}));
    // The marks say what is chosen, also in cells made again.
    ui::TableView* table = editor->lockTypeAlert()->tableView();
    table->reloadData();
    driver().settle();
    for (int row = 0; row < 2; ++row) {
        ui::TableViewCell* cell = table->cellForRowAtIndexPath(ui::IndexPath::forRow(row, 0));
        ASSERT_TRUE(cell) << row;
        EXPECT_EQ(cell->accessoryType(),
                  row == 0 ? ui::TableViewCellAccessoryType::None : ui::TableViewCellAccessoryType::Checkmark)
            << row;
    }
    ASSERT_TRUE(driver().tapText("开启"));
    EXPECT_EQ(defaults().integerForKey(StoreKeys::accountlock), 0b111);
    EXPECT_EQ(defaults().integerForKey(lockmask::kShouldOpenLockKey), 2);
}

// With every lock type unchosen, "开启" has nothing to open: the user is
// told to choose one, and the painted hours stay in the editor rather than
// going with a lock that is never opened.
TEST_F(LockEditorTest, OpeningWithNoTypeChosenSaysSoAndKeepsTheHours) {
    showEditor();
    driver().drag(middle(1), middle(5), 12);
    ASSERT_EQ(editor->ring().mask(), 0b111);
    ASSERT_TRUE(driver().tapText("开启账号锁定"));
    ASSERT_TRUE(driver().tapText("网页主站登录锁定"));
    ASSERT_TRUE(driver().tapText("讯禾PC端登录锁定"));
    ASSERT_EQ(editor->lockChoices(), (std::vector<bool>{false, false}));
    ASSERT_TRUE(driver().tapText("开启"));
    EXPECT_TRUE(noticeShows(KAVOACLockViewController::kNoTypeChosenText));
    EXPECT_EQ(defaults().integerForKey(lockmask::kShouldOpenLockKey), 0);
    EXPECT_EQ(defaults().integerForKey(StoreKeys::accountlock), 0);
    EXPECT_EQ(editor->ring().mask(), 0b111);
    // Chosen again, the same hours open.
    ASSERT_TRUE(driver().tapText("开启账号锁定"));
    ASSERT_TRUE(driver().tapText("讯禾PC端登录锁定"));
    ASSERT_TRUE(driver().tapText("开启"));
    EXPECT_EQ(defaults().integerForKey(StoreKeys::accountlock), 0b111);
    EXPECT_EQ(defaults().integerForKey(lockmask::kShouldOpenLockKey), 2);
}

class TallLockEditorTest : public LockEditorTest {
public:
    TallLockEditorTest() : LockEditorTest(Options{.tall = true}) {}
};

TEST_F(LockEditorTest, TheFingerPaintsTheHoursUnderIt) {
    showEditor();
    EXPECT_EQ(editor->placeView(15)->frame(), LockRing::frameOf(15));
    paintSevenToNineAndTenPmToTwoAm();
}

TEST_F(TallLockEditorTest, TheFingerPaintsTheHoursUnderItWhereTheTallScreenMovedThem) {
    showEditor();
    for (int i : {0, 6, 15, 24, 45}) {
        ui::Rect moved = LockRing::frameOf(i);
        moved.origin.y += 35;
        EXPECT_EQ(editor->placeView(i)->frame(), moved) << i;
    }
    paintSevenToNineAndTenPmToTwoAm();
    ASSERT_TRUE(driver().tapText("开启账号锁定"));
    ASSERT_TRUE(driver().tapText("开启"));
    EXPECT_EQ(defaults().integerForKey(StoreKeys::accountlock), (1 << 7) | (1 << 8) | (1 << 22) | (1 << 23) | 0b11);
}

TEST_F(LockEditorTest, TheLockTypeSheetShowsEachDescriptionWhole) {
    serverProtect(R"({"lock_types_list": [
        {"id": 1, "name": "网页主站登录锁定", "description": "禾川网、鹊岭、览途网等禁止登录"},
        {"id": 2, "name": "讯禾PC端登录锁定", "description": "讯禾买家版及卖家版PC端禁止登录"}]})");
    showEditor();
    driver().drag(middle(1), middle(3), 6);
    ASSERT_TRUE(driver().tapText("开启账号锁定"));
    ASSERT_TRUE(editor->lockTypeAlert());
    ui::TableView* table = editor->lockTypeAlert()->tableView();
    for (int row = 0; row < 2; ++row) {
        ui::TableViewCell* cell = table->cellForRowAtIndexPath(ui::IndexPath::forRow(row, 0));
        ASSERT_TRUE(cell) << row;
        const ui::Label* detail = cell->detailTextLabel();
        const ui::Rect b = detail->bounds();
        ASSERT_GT(b.width(), 0) << row;
        const ui::Font drawn = detail->fontForBounds(b);
        EXPECT_LE(ui::sizeWithFont(detail->text(), drawn).width, b.width()) << detail->text();
        EXPECT_GE(drawn.pointSize(), 9) << detail->text();
    }
}

TEST_F(LockEditorTest, NoHourGivesTheNoticeAndCancelKeepsTheEditor) {
    showEditor();
    ASSERT_TRUE(driver().tapText("开启账号锁定"));
    EXPECT_FALSE(editor->lockTypeAlert());
    EXPECT_TRUE(noticeShows("锁定时段至少为一小时，请重新设置"));

    driver().tap(middle(33));
    ASSERT_TRUE(driver().tapText("开启账号锁定"));
    ASSERT_TRUE(driver().tapText("取消"));
    EXPECT_EQ(navigation()->topViewController(), editor.get());
    EXPECT_EQ(defaults().integerForKey(StoreKeys::accountlock), 0);
    EXPECT_EQ(defaults().integerForKey(lockmask::kShouldOpenLockKey), 0);
}

TEST_F(LockEditorTest, ListsFromTheServerAndTheirFallbacks) {
    serverProtect(R"({"lock_types_list": [{"id": 4, "name": "手机端登录锁定", "description": "手机客户端禁止登录"}]})");
    showEditor();
    ASSERT_EQ(editor->lockKinds().size(), 1u);
    EXPECT_EQ(editor->lockKinds()[0].id, 4);
    EXPECT_EQ(editor->lockChoices(), std::vector<bool>{true});

    // A second appearance replaces the list: the choices stay paired with it.
    serverProtect(R"({"lock_types_list": {"not": "a list"}})");
    editor->viewDidAppear(false);
    finish(*editor, KAVOACLockViewController::kTagLockTypes);
    EXPECT_EQ(editor->lockKinds(), builtInLockTypes());
    EXPECT_EQ(editor->lockChoices(), (std::vector<bool>{true, true}));

    serverProtect(R"({"lock_types_list": [{"id": 4, "name": "手机端登录锁定"}]})");
    script({{"command", 10}, {"fault", "drop"}});  // sent once: a dropped command is not resent
    editor->viewDidAppear(false);
    finish(*editor, KAVOACLockViewController::kTagLockTypes);
    EXPECT_EQ(editor->lockKinds(), builtInLockTypes());

    script({{"command", 10}, {"fault", "garbled"}});
    editor->viewDidAppear(false);
    finish(*editor, KAVOACLockViewController::kTagLockTypes);
    ASSERT_TRUE(waitFor([] { return ui::AlertView::frontmost() != nullptr; }));
    EXPECT_EQ(ui::AlertView::frontmost()->title(), "警告");
    EXPECT_TRUE(editor->lockKinds().empty());
    EXPECT_TRUE(editor->lockChoices().empty());
}

// Lock types whose ids cannot be summed into a choice (zero, negative, past
// what a sum can hold) make the list unusable: the built-in types are
// offered. A name or description that is no text shows as nothing.
TEST_F(LockEditorTest, TypeIdsThatCannotBeSummedGiveTheBuiltInList) {
    for (const char* list :
         {R"([{"id": 0, "name": "a"}, {"id": 2, "name": "b"}])", R"([{"id": -1, "name": "a"}, {"id": 2, "name": "b"}])",
          R"([{"id": 9223372036854775807, "name": "a"}, {"id": 9223372036854775807, "name": "b"}])",
          R"([{"id": 4611686018427387904, "name": "a"}, {"id": 4611686018427387904, "name": "b"}])"}) {
        SCOPED_TRACE(list);
        serverProtect(std::string(R"({"lock_types_list": )") + list + "}");
        showEditor();
        EXPECT_EQ(editor->lockKinds(), builtInLockTypes());
        driver().drag(middle(1), middle(3), 6);
        ASSERT_TRUE(driver().tapText("开启账号锁定"));
        ASSERT_TRUE(driver().tapText("开启"));
        EXPECT_EQ(defaults().integerForKey(lockmask::kShouldOpenLockKey), 3);
        defaults().setInteger(lockmask::kShouldOpenLockKey, 0);
        navigation()->setViewControllers({}, false);
        editor.reset();
    }
    serverProtect(R"({"lock_types_list": [{"id": 4, "name": null, "description": null}]})");
    showEditor();
    ASSERT_EQ(editor->lockKinds().size(), 1u);
    EXPECT_EQ(editor->lockKinds()[0].name, "");
    EXPECT_EQ(editor->lockKinds()[0].description, "");
}

// The type list is read as it comes: a "result" 201 in it is no remote
// log-out, and the binding stays.
TEST_F(LockEditorTest, AResult201InTheTypeListLeavesTheBinding) {
    script({{"command", 10}, {"result", 201}});
    showEditor();
    EXPECT_TRUE(DBController::databaseExit());
    EXPECT_EQ(Constants::getValueFromDBByKey(StoreKeys::uuid), account().uuid);
    for (ui::AlertView* shown : ui::AlertView::visibleAlerts())
        EXPECT_NE(shown->tag(), Constants::kRemoteLogOutAlertTag);
    EXPECT_EQ(navigation()->topViewController(), editor.get());
    EXPECT_TRUE(exits().empty());
}

// ---------------------------------------------------------------- password change

// A check-in or a password change whose reply is lost or unreadable: the
// screen says the outcome is unknown and shows what the server holds (the
// check-in's points read again), never a failure.
TEST_F(ProtectScreenTest, ACheckInOrPasswordWithoutAReadableReplySaysWhereThingsStand) {
    // Also a whole reply whose text is no JSON (a busy page) after the server acted.
    std::vector<UnknownOutcome> outcomes = unknownOutcomes();
    outcomes.push_back({"not-json", true});
    for (const UnknownOutcome& c : outcomes) {
        SCOPED_TRACE(c.name());
        DnNotificationManager::sharedManager().cleanUpNotificationQueueForAlert();
        serverProtect(R"({"checked_in": false, "person": {"safepoint": 10}, "password": "old-one"})");
        auto person = std::dynamic_pointer_cast<PersonCenterViewController>(show(*map, kPersonCenterScreen));
        ASSERT_TRUE(person);
        finish(*person, PersonCenterViewController::kTagOverview);
        scriptUnknownOutcome(27, c);
        ASSERT_TRUE(driver().tapText("签到"));
        passTheDeadline(c);
        finish(*person, PersonCenterViewController::kTagCheckIn);
        finish(*person, PersonCenterViewController::kTagOverview);
        releaseHeld();
        EXPECT_TRUE(noticeShows(PersonCenterViewController::kCheckInUnknownText));
        EXPECT_FALSE(noticeShows(kNetworkUnstableMessage));
        const foundation::Value held = serverProtect();
        EXPECT_EQ(held.get("checked_in")->boolValue(), c.applied);
        EXPECT_EQ(person->scoreBtn()->isEnabled(), !c.applied);
        EXPECT_EQ(person->pointsLabel()->text(), held.get("person")->get("safepoint")->description());

        auto password = std::dynamic_pointer_cast<ChangePasswordViewController>(show(*map, kChangePasswordScreen));
        ASSERT_TRUE(password);
        scriptUnknownOutcome(15, c);
        driver().type("new-one");
        ASSERT_TRUE(driver().tapText("确认修改"));
        passTheDeadline(c);
        finish(*password, ChangePasswordViewController::kTagChangePassword);
        releaseHeld();
        ASSERT_TRUE(ui::AlertView::frontmost());
        EXPECT_EQ(ui::AlertView::frontmost()->message(), ChangePasswordViewController::kChangeUnknownText);
        EXPECT_EQ(serverProtect().get("password")->description(), c.applied ? "new-one" : "old-one");
        ui::AlertView::frontmost()->dismissWithClickedButtonIndex(0, false);
        driver().advance(0.5);
    }
}

// A new password with ";" or "," is refused before anything is sent (the
// server's handling of the two marks is not known: sent as other marks the
// account would get a password nobody typed). Any other password travels
// escaped, every character but the digits, and never reaches the log.
TEST_F(ProtectScreenTest, ThePasswordTravelsEscapedAndNeverReachesTheLog) {
    std::mutex linesMutex;
    std::vector<std::string> lines;
    foundation::setLogSink([&](const std::string& line) {
        std::lock_guard<std::mutex> lock(linesMutex);
        lines.push_back(line);
    });
    auto screen = std::dynamic_pointer_cast<ChangePasswordViewController>(show(*map, kChangePasswordScreen));
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->passwordTxt()->isFirstResponder());
    const size_t handshakes = countOf(0);
    for (const char* typed : {"ab;c,1Xy", "abc;123", "123,abc", ";", ","}) {
        SCOPED_TRACE(typed);
        DnNotificationManager::sharedManager().cleanUpNotificationQueueForAlert();
        screen->passwordTxt()->setText("");
        ASSERT_TRUE(driver().tap(screen->passwordTxt()));
        driver().type(typed);
        ASSERT_TRUE(driver().tapText("确认修改"));
        driver().advance(0.5);
        EXPECT_EQ(noticeTexts(), std::vector<std::string>{ChangePasswordViewController::kSeparatorRefusedText});
        EXPECT_EQ(screen->hud(ChangePasswordViewController::kTagChangePassword), nullptr);
        EXPECT_EQ(ui::AlertView::frontmost(), nullptr);
        // Kept for the user to mend.
        EXPECT_EQ(screen->passwordTxt()->text(), typed);
        EXPECT_TRUE(screen->passwordTxt()->isFirstResponder());
    }
    EXPECT_EQ(countOf(0), handshakes);  // not even the handshake
    EXPECT_TRUE(logOf(15).empty());
    EXPECT_TRUE(serverProtect().get("password")->isNull());

    screen->passwordTxt()->setText("");
    driver().type("ab-c_1Xy");
    ASSERT_TRUE(driver().tapText("确认修改"));
    finish(*screen, ChangePasswordViewController::kTagChangePassword);
    foundation::setLogSink(nullptr);
    const foundation::Array fields = *logOf(15).at(0).get("fields")->asArray();
    EXPECT_EQ(*fields[2].asString(), "%61%62%2D%63%5F1%58%79");
    EXPECT_EQ(serverProtect().get("password")->description(), "ab-c_1Xy");
    ASSERT_TRUE(ui::AlertView::frontmost());
    EXPECT_EQ(ui::AlertView::frontmost()->message(), "密码修改成功");
    for (const std::string& line : lines)
        for (const char* typed : {"ab;c,1Xy", "ab-c_1Xy"}) EXPECT_EQ(line.find(typed), std::string::npos) << line;
}

// How far the button's title stands out from its picture: the contrast ratio
// of relative luminances between the picture's usual colour (the median) and
// the pixels farthest from it (the title's strokes).
double titleContrast(ui::Button& button) {
    auto image = ui::renderLayerToImage(button.layer(), 2);
    std::vector<double> lum;
    auto linear = [](int c) {
        const double v = c / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    // The middle of the button: clear of its rim.
    const int w = image->pixelWidth(), h = image->pixelHeight();
    for (int y = h / 4; y < h * 3 / 4; ++y)
        for (int x = w / 8; x < w * 7 / 8; ++x) {
            const ui::Rgba p = image->pixel(x, y);
            lum.push_back(0.2126 * linear(p.r) + 0.7152 * linear(p.g) + 0.0722 * linear(p.b));
        }
    if (lum.empty()) return 0;
    std::vector<double> sorted = lum;
    std::sort(sorted.begin(), sorted.end());
    const double ground = sorted[sorted.size() / 2];
    std::vector<double> away;
    for (double l : lum) away.push_back(std::abs(l - ground));
    std::sort(away.begin(), away.end());
    // The strokes: the farthest 3 per cent.
    double sum = 0;
    const size_t n = std::max<size_t>(1, away.size() * 3 / 100);
    double strokes = 0;
    for (size_t i = 0; i < lum.size(); ++i)
        if (std::abs(lum[i] - ground) >= away[away.size() - n]) {
            strokes += lum[i];
            sum += 1;
        }
    strokes /= sum;
    return (std::max(strokes, ground) + 0.05) / (std::min(strokes, ground) + 0.05);
}

TEST_F(ProtectScreenTest, TheShowAndHideButtonReadsInBothStates) {
    auto screen = std::dynamic_pointer_cast<ChangePasswordViewController>(show(*map, kChangePasswordScreen));
    ASSERT_TRUE(screen);
    for (const char* title : {"显示", "隐藏"}) {
        ASSERT_EQ(screen->displayPassword()->currentTitle(), title);
        // Large bold text wants at least 3:1.
        EXPECT_GE(titleContrast(*screen->displayPassword()), 3.0) << title;
        ASSERT_TRUE(driver().tapText(title));
    }
}

TEST_F(ProtectScreenTest, EmptyAndRefusedPasswords) {
    auto screen = std::dynamic_pointer_cast<ChangePasswordViewController>(show(*map, kChangePasswordScreen));
    ASSERT_TRUE(screen);
    ASSERT_TRUE(driver().tapText("确认修改"));
    EXPECT_TRUE(noticeShows("新密码不能为空"));
    EXPECT_TRUE(screen->passwordTxt()->isFirstResponder());
    EXPECT_TRUE(logOf(15).empty());

    DnNotificationManager::sharedManager().cleanUpNotificationQueueForAlert();
    driver().type("abc");
    ASSERT_TRUE(driver().tapText("确认修改"));
    finish(*screen, ChangePasswordViewController::kTagChangePassword);
    EXPECT_TRUE(noticeShows("密码须由6-16位字符(字母、数字、符号)组成"));
    EXPECT_EQ(ui::AlertView::frontmost(), nullptr);

    // A refusal without words of its own (none, null, empty, not a text)
    // still says the password was not changed.
    const std::vector<std::optional<foundation::Value>> messages = {
        std::nullopt, foundation::Value(), foundation::Value(""), foundation::Value(foundation::Array{})};
    for (const std::optional<foundation::Value>& message : messages) {
        SCOPED_TRACE(message ? message->description() : "absent");
        DnNotificationManager::sharedManager().cleanUpNotificationQueueForAlert();
        foundation::Dictionary refusal{{"isSuccess", false}};
        if (message) refusal.set("message", *message);
        script({{"command", 15}, {"reply", refusal}});
        ASSERT_TRUE(driver().tapText("确认修改"));
        finish(*screen, ChangePasswordViewController::kTagChangePassword);
        EXPECT_TRUE(noticeShows(ChangePasswordViewController::kRefusedText));
        EXPECT_EQ(ui::AlertView::frontmost(), nullptr);
    }

    // Show and hide, then leaving empties the field.
    ASSERT_TRUE(driver().tapText("显示"));
    EXPECT_TRUE(screen->display());
    EXPECT_FALSE(screen->passwordTxt()->isSecureTextEntry());
    ASSERT_TRUE(driver().tapText("隐藏"));
    EXPECT_TRUE(screen->passwordTxt()->isSecureTextEntry());
    screen->viewWillDisappear(false);
    EXPECT_EQ(screen->passwordTxt()->text(), "");

    // A reply that logs the phone out is told by the log-out alert alone.
    DnNotificationManager::sharedManager().cleanUpNotificationQueueForAlert();
    script({{"command", 15}, {"result", 201}});
    ASSERT_TRUE(driver().tap(screen->passwordTxt()));
    driver().type("abcdef1");
    ASSERT_TRUE(driver().tapText("确认修改"));
    finish(*screen, ChangePasswordViewController::kTagChangePassword);
    ASSERT_TRUE(ui::AlertView::frontmost());
    EXPECT_EQ(ui::AlertView::frontmost()->tag(), Constants::kRemoteLogOutAlertTag);
    EXPECT_TRUE(noticeTexts().empty()) << ::testing::PrintToString(noticeTexts());
}

// A refusal whose message is none (null, empty, not a text) says the
// password was not changed, never "(null)" or an empty notice.
TEST_F(ProtectScreenTest, APasswordRefusalWithoutWordsSaysItWasRefused) {
    auto screen = std::dynamic_pointer_cast<ChangePasswordViewController>(show(*map, kChangePasswordScreen));
    ASSERT_TRUE(screen);
    driver().type("abcdef1");
    for (const char* reply : {R"({"isSuccess":false,"message":null})", R"({"isSuccess":false,"message":""})",
                              R"({"isSuccess":false,"message":["x"]})"}) {
        SCOPED_TRACE(reply);
        DnNotificationManager::sharedManager().cleanUpNotificationQueueForAlert();
        script({{"command", 15}, {"reply", std::string(reply)}});
        ASSERT_TRUE(driver().tapText("确认修改"));
        finish(*screen, ChangePasswordViewController::kTagChangePassword);
        EXPECT_EQ(noticeTexts(), std::vector<std::string>{ChangePasswordViewController::kRefusedText});
        EXPECT_EQ(ui::AlertView::frontmost(), nullptr);
    }
}

// The server had the new password and its answer holds no verdict (an empty
// object, or one of other members): the password may or may not be set, and
// the screen says so rather than ending its overlay in silence.
TEST_F(ProtectScreenTest, APasswordReplyWithoutAVerdictSaysWhereThingsStand) {
    for (const char* reply : {"{}", R"({"tips":"ok"})"}) {
        SCOPED_TRACE(reply);
        auto screen = std::dynamic_pointer_cast<ChangePasswordViewController>(show(*map, kChangePasswordScreen));
        ASSERT_TRUE(screen);
        DnNotificationManager::sharedManager().cleanUpNotificationQueueForAlert();
        script({{"command", 15}, {"reply", std::string(reply)}});
        const size_t sent = countOf(15);
        driver().type("new-one");
        ASSERT_TRUE(driver().tapText("确认修改"));
        finish(*screen, ChangePasswordViewController::kTagChangePassword);
        EXPECT_EQ(countOf(15), sent + 1);
        ASSERT_TRUE(ui::AlertView::frontmost());
        EXPECT_EQ(ui::AlertView::frontmost()->message(), ChangePasswordViewController::kChangeUnknownText);
        EXPECT_TRUE(noticeTexts().empty()) << ::testing::PrintToString(noticeTexts());
        ui::AlertView::frontmost()->dismissWithClickedButtonIndex(0, false);
        driver().advance(0.5);
    }
}

// ---------------------------------------------------------------- handshake answers

// The handshake before a change, a check-in or a new password answers "10"
// (no network) or "11" (the phone was logged out elsewhere): nothing is
// sent; "10" gives the network notice and leaves what was shown, "11" wipes
// the app and shows the log-out alert.
class HandshakeAnswerTest : public ProtectScreenTest, public ::testing::WithParamInterface<std::tuple<int, bool>> {};

TEST_P(HandshakeAnswerTest, SendsNothing) {
    const int command = std::get<0>(GetParam());
    const bool loggedOut = std::get<1>(GetParam());
    std::shared_ptr<KAVOCommandViewController> screen;
    std::shared_ptr<PersonCenterViewController> person;
    if (command == 12) {
        showProtections(R"({"protects": []})");
        screen = protect;
    } else if (command == 27) {
        person = std::dynamic_pointer_cast<PersonCenterViewController>(show(*map, kPersonCenterScreen));
        ASSERT_TRUE(person);
        finish(*person, PersonCenterViewController::kTagOverview);
        screen = person;
    } else {
        screen = std::dynamic_pointer_cast<KAVOCommandViewController>(show(*map, kChangePasswordScreen));
        ASSERT_TRUE(screen);
        driver().type("new-one");
    }
    if (loggedOut)
        script({{"command", 0}, {"result", 201}});
    else
        script({{"command", 0}, {"fault", "http500"}});
    if (command == 12)
        flip(7, 0);
    else
        ASSERT_TRUE(driver().tapText(command == 27 ? "签到" : "确认修改"));
    ASSERT_TRUE(waitFor(
        [&] { return loggedOut ? ui::AlertView::frontmost() != nullptr : noticeShows(kNetworkUnstableMessage); }));
    finish(*screen, command == 12   ? AccountProtectViewController::kTagChange
                    : command == 27 ? PersonCenterViewController::kTagCheckIn
                                    : ChangePasswordViewController::kTagChangePassword);
    EXPECT_TRUE(logOf(command).empty());
    EXPECT_EQ(screen->hud(), nullptr);
    // Behind either answer the switch is back where the server left it.
    if (command == 12) EXPECT_EQ(switchOf(7), 1u);
    if (loggedOut) {
        EXPECT_EQ(ui::AlertView::frontmost()->tag(), Constants::kRemoteLogOutAlertTag);
        EXPECT_FALSE(DBController::databaseExit());
        return;
    }
    EXPECT_EQ(ui::AlertView::frontmost(), nullptr);
    if (command == 27) EXPECT_TRUE(person->scoreBtn()->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(SwitchCheckInPassword, HandshakeAnswerTest,
                         ::testing::Combine(::testing::Values(12, 27, 15), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<int, bool>>& info) {
                             return "Command" + std::to_string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "Answer11" : "Answer10");
                         });

// ---------------------------------------------------------------- person centre

TEST_F(ProtectScreenTest, PersonCentreShowsTheOverviewAndChecksInOnce) {
    serverProtect(R"({"protects": ["19", "10", "80"]})");
    auto screen = std::dynamic_pointer_cast<PersonCenterViewController>(show(*map, kPersonCenterScreen));
    ASSERT_TRUE(screen);
    finish(*screen, PersonCenterViewController::kTagOverview);
    EXPECT_EQ(*logOf(14).at(0).get("fields")->at(1)->asString(), "0");
    // The account holder the main screen shows too.
    EXPECT_EQ(screen->nameLabel()->text(), "小禾");
    EXPECT_EQ(screen->phoneLabel()->text(), "13812345678");
    EXPECT_EQ(screen->scoreLabel()->text(), "86");
    EXPECT_NEAR(screen->progressImg()->frame().width(), 86 * 1.3, 1e-9);
    EXPECT_EQ(screen->openProtectLabel()->text(), "2");
    EXPECT_EQ(screen->lastTimeLabel()->text(), "11-15 06:13:20");
    EXPECT_EQ(screen->locationLabel()->text(), std::optional<std::string>("杭州"));
    EXPECT_EQ(screen->pointsLabel()->text(), "20");
    EXPECT_EQ(screen->imageScrollView()->contentSize().width, 31 + 60 * 3);
    EXPECT_TRUE(driver().findByText("禾钥"));
    EXPECT_TRUE(screen->scoreBtn()->isEnabled());

    ASSERT_TRUE(driver().tapText("签到"));
    finish(*screen, PersonCenterViewController::kTagCheckIn);
    EXPECT_EQ(screen->pointsLabel()->text(), "25");
    EXPECT_FALSE(screen->scoreBtn()->isEnabled());
    EXPECT_TRUE(noticeShows("恭喜您，签到成功"));

    // The next appearance reads the overview again; its logos replace the old ones.
    screen->viewWillDisappear(false);
    screen->viewWillAppear(false);
    finish(*screen, PersonCenterViewController::kTagOverview);
    EXPECT_EQ(logOf(14).size(), 2u);
    EXPECT_EQ(driver().findAllByText("禾钥").size(), 1u);
    EXPECT_FALSE(screen->scoreBtn()->isEnabled());
}

// Overview numbers the screen cannot show (a count past what a count holds or
// below zero, a login time that is no time the server's clock shows) are
// shown as none, never wrapped round or read as another number; the same
// numbers in a form that reads (a number or its text) are shown.
TEST_F(ProtectScreenTest, ProbeOverviewCountsThatCannotBeShownAreNotMadeUp) {
    struct Case {
        const char* overview;
        const char* dangerous;
        const char* protects;
        const char* points;
        const char* lastTime;
    };
    const Case cases[] = {
        {R"({"count":3000000000,"protects":"3000000000","safepoint":3000000000,"lastlogin":"abc"})", "--", "--", "--",
         "无登录记录"},
        {R"({"count":-4,"protects":-2,"safepoint":"-1","lastlogin":"12345678901234567890"})", "--", "--", "--",
         "无登录记录"},
        {R"({"count":"2x","protects":"three","safepoint":1.5,"lastlogin":0})", "--", "--", "--", "无登录记录"},
        {R"({"protects":12,"lastlogin":""})", "0", "--", "0", "无登录记录"},
        {R"({"count":"7","protects":3,"safepoint":"35","lastlogin":1700000000123})", "7", "3", "35", "11-15 06:13:20"},
        {R"({"count":2147483647,"protects":"4","safepoint":0,"lastlogin":"1700000000123"})", "2147483647", "4", "0",
         "11-15 06:13:20"},
    };
    auto screen = std::dynamic_pointer_cast<PersonCenterViewController>(show(*map, kPersonCenterScreen));
    ASSERT_TRUE(screen);
    finish(*screen, PersonCenterViewController::kTagOverview);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.overview);
        script({{"command", 14}, {"reply", std::string(c.overview)}});
        screen->viewWillDisappear(false);
        screen->viewWillAppear(false);
        finish(*screen, PersonCenterViewController::kTagOverview);
        EXPECT_EQ(screen->dangerousLabel()->text(), c.dangerous);
        EXPECT_EQ(screen->openProtectLabel()->text(), c.protects);
        EXPECT_EQ(screen->pointsLabel()->text(), c.points);
        EXPECT_EQ(screen->lastTimeLabel()->text(), c.lastTime);
    }
}

// A check-in that went out without a readable reply: the overview is read
// again and the button shows whether the server counted it.
TEST_F(ProtectScreenTest, ACheckInWithoutAReplyShowsWhatTheServerCounted) {
    auto screen = std::dynamic_pointer_cast<PersonCenterViewController>(show(*map, kPersonCenterScreen));
    ASSERT_TRUE(screen);
    finish(*screen, PersonCenterViewController::kTagOverview);
    script({{"command", 27}, {"fault", "drop"}});
    ASSERT_TRUE(driver().tapText("签到"));
    finish(*screen, PersonCenterViewController::kTagCheckIn);
    finish(*screen, PersonCenterViewController::kTagOverview);
    EXPECT_TRUE(noticeShows(PersonCenterViewController::kCheckInUnknownText));
    EXPECT_EQ(screen->hud(), nullptr);
    EXPECT_TRUE(screen->navigationItem()->rightBarButtonItem()->isEnabled());
    EXPECT_FALSE(serverProtect().get("checked_in")->boolValue());
    EXPECT_TRUE(screen->scoreBtn()->isEnabled());

    // An answer whose verdict cannot be read says neither yes nor no: no
    // failure, but what the server holds.
    DnNotificationManager::sharedManager().cleanUpNotificationQueueForAlert();
    script({{"command", 27}, {"reply", foundation::Dictionary{{"isSuccess", "perhaps"}}}});
    ASSERT_TRUE(driver().tapText("签到"));
    finish(*screen, PersonCenterViewController::kTagCheckIn);
    finish(*screen, PersonCenterViewController::kTagOverview);
    EXPECT_TRUE(noticeShows(PersonCenterViewController::kCheckInUnknownText));
    EXPECT_FALSE(noticeShows("签到操作失败！"));
    EXPECT_EQ(logOf(14).size(), 3u);
    EXPECT_TRUE(screen->scoreBtn()->isEnabled());
}

// A check-in the server says it counted, without points that can be shown
// (none, null, below zero): the points are not made up, the overview read
// again shows the server's.
TEST_F(ProtectScreenTest, ACheckInWithoutItsPointsShowsTheServersPoints) {
    auto screen = std::dynamic_pointer_cast<PersonCenterViewController>(show(*map, kPersonCenterScreen));
    ASSERT_TRUE(screen);
    finish(*screen, PersonCenterViewController::kTagOverview);
    ASSERT_EQ(screen->pointsLabel()->text(), "20");
    const std::vector<foundation::Dictionary> replies = {
        {{"isSuccess", true}},
        {{"isSuccess", true}, {"safepoint", foundation::Value()}},
        {{"isSuccess", true}, {"safepoint", -3}},
    };
    for (const foundation::Dictionary& reply : replies) {
        SCOPED_TRACE(foundation::Value(reply).description());
        DnNotificationManager::sharedManager().cleanUpNotificationQueueForAlert();
        script({{"command", 27}, {"reply", reply}});
        ASSERT_TRUE(driver().tapText("签到"));
        finish(*screen, PersonCenterViewController::kTagCheckIn);
        finish(*screen, PersonCenterViewController::kTagOverview);
        EXPECT_EQ(screen->pointsLabel()->text(), "20");
        EXPECT_TRUE(noticeShows(PersonCenterViewController::kCheckInUnknownText));
        EXPECT_TRUE(screen->scoreBtn()->isEnabled());
    }
}

TEST_F(ProtectScreenTest, PersonCentreDimsDuringLockedHoursUntilTheHourTurns) {
    const int hour = lockmask::localHour(clock().now(), foundation::TimeZone::local());
    defaults().setInteger(StoreKeys::accountlock, int64_t(1) << hour);
    auto screen = std::dynamic_pointer_cast<PersonCenterViewController>(show(*map, kPersonCenterScreen));
    ASSERT_TRUE(screen);
    EXPECT_FALSE(screen->dimLayer()->isHidden());
    EXPECT_TRUE(screen->isATimerOn());
    finish(*screen, PersonCenterViewController::kTagOverview);
    // The dim only dims: the check-in button under it takes a tap.
    ASSERT_FALSE(screen->scoreBtn()->isHidden());
    EXPECT_EQ(driver().tap(screen->scoreBtn()), screen->scoreBtn());
    finish(*screen, PersonCenterViewController::kTagCheckIn);
    driver().advance(secondsToNextLockCheck(clock().now()) + 1);
    EXPECT_TRUE(screen->dimLayer()->isHidden());
    EXPECT_FALSE(screen->isATimerOn());
    // Leaving and coming back schedules a new check.
    screen->viewWillDisappear(false);
    screen->viewWillAppear(false);
    EXPECT_TRUE(screen->isATimerOn());
    finish(*screen, PersonCenterViewController::kTagOverview);

    defaults().setInteger(StoreKeys::accountlock, 0);
    screen->selectorForCheckLockState();
    EXPECT_TRUE(screen->dimLayer()->isHidden());
}

// The account holder's photo, which the test server sends compressed as it
// sends every body: drawn in the window, kept for the next visit, its
// address stored.
TEST_F(ProtectScreenTest, PersonCentreDrawsAndKeepsTheAccountPhoto) {
    ASSERT_FALSE(PhotoUtil::LocalHaveImage(PersonCenterViewController::kPhotoKey));
    auto screen = std::dynamic_pointer_cast<PersonCenterViewController>(show(*map, kPersonCenterScreen));
    ASSERT_TRUE(screen);
    const ui::ImageRef placeholder = screen->photo()->image();
    finish(*screen, PersonCenterViewController::kTagOverview);
    // The app's clock follows the real one while the photo comes: a request
    // that stalls ends by its own time-out, as in the app, instead of
    // waiting on a clock nobody moves.
    auto last = std::chrono::steady_clock::now();
    const bool came = waitFor([&] {
        const auto now = std::chrono::steady_clock::now();
        clock().advance(std::chrono::duration<double>(now - last).count());
        last = now;
        return screen->photo()->image() != placeholder || !screen->photoRequestUnderWay();
    });
    ASSERT_TRUE(came) << "the photo request neither ended nor timed out";
    ASSERT_NE(screen->photo()->image(), placeholder) << "the photo request ended without a picture";
    EXPECT_TRUE(PhotoUtil::LocalHaveImage(PersonCenterViewController::kPhotoKey));
    EXPECT_EQ(Constants::getValueFromDBByKey(StoreKeys::imageUrl), screen->personInfo().photourl);
    EXPECT_NE(screen->personInfo().photourl.value_or("").find("/hub/photo.png"), std::string::npos);
    // The teal ground of the picture, in the corner of the photo's frame.
    driver().settle();
    const ui::ImageRef shot = driver().snapshot();
    const double scale = double(shot->pixelWidth()) / driver().window().bounds().width();
    const ui::Point corner = screen->photo()->convertPointToView({4, 4}, nullptr);
    const ui::Rgba seen = shot->pixel(int(corner.x * scale), int(corner.y * scale));
    EXPECT_NEAR(seen.r, 38, 12);
    EXPECT_NEAR(seen.g, 140, 12);
    EXPECT_NEAR(seen.b, 150, 12);
}

TEST_F(ProtectScreenTest, PhotosComeOnlyOverHttp) {
    for (const char* url : {"http://127.0.0.1/p.png", "HTTPS://example.test/a.png"})
        EXPECT_TRUE(PersonCenterViewController::photoAddressAllowed(url)) << url;
    for (const char* url : {"", "file:///etc/passwd", "ftp://x/y.png", "http://", "javascript:alert(1)", "(null)"})
        EXPECT_FALSE(PersonCenterViewController::photoAddressAllowed(url)) << url;
}

}  // namespace
