// The product container and its one-key-verify tab on the screen fixture: a
// bound account, the test server's pending requests, the manual clock for
// the 5-second poll, and the container pushed over a plain root screen so
// that it can be left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "app/core/DBController.h"
#include "app/core/SharedScreenState.h"
#include "app/cycle/Constants.h"
#include "app/screens/token/DcodeViewController.h"
#include "app/screens/token/KAVOOneKeyVerifyViewController.h"
#include "app/screens/token/KAVOSafeProductViewController.h"
#include "app/screens/token/OTPLayer.h"
#include "app/screens/token/OtpViewController.h"
#include "app/screens/token/PaymentVerificationOffer.h"
#include "app/screens/token/TokenScreens.h"
#include "lib/engine2d/director/GxDirector.h"
#include "lib/json/JsonParser.h"
#include "lib/kit/DnNotificationManager.h"
#include "lib/kit/ExampleModalPanel.h"
#include "platform/foundation/DisplayLink.h"
#include "platform/foundation/Time.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/gl/Context.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Navigation.h"
#include "platform/ui/ScrollView.h"
#include "tests/support/e2e/Pixels.h"
#include "tests/support/screens/ScreenFixture.h"

namespace {

using Container = KAVOSafeProductViewController;
using Verify = KAVOOneKeyVerifyViewController;

class ProductTest : public screentest::ScreenFixture {
public:
    ProductTest() = default;
    explicit ProductTest(Options options) : ScreenFixture(options) {}

protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        if (HasFatalFailure()) return;
        foundation::TimeZone::setLocal(foundation::TimeZone::fixed(8 * 3600));
        defaults().setInteger("korvxboundstate", 10);
        registerTokenScreens(map);
        clock().setWallTime(1700000000.5);
        server().control("clock", "{\"time\": " + std::to_string((long long)clock().now()) + "}");
        root = show(std::make_shared<ui::ViewController>());
    }
    void TearDown() override {
        container.reset();
        root.reset();
        ScreenFixture::TearDown();
        gl::Context::clearCurrent();
    }
    // Pushes a new container over the root, as the main screen's menu does.
    void enter() {
        container = std::dynamic_pointer_cast<Container>(
            map.instantiateViewControllerWithIdentifier(Container::kScreenIdentifier));
        ASSERT_TRUE(container);
        navigation()->pushViewController(container, false);
        driver().settle();
    }
    void leave() {
        navigation()->popViewControllerAnimated(false);
        driver().settle();
    }
    Verify* verifyTab() { return dynamic_cast<Verify*>(container->OKVViewController()); }
    // The container on its verify tab, with the first poll's reply in.
    void enterVerifyTab(size_t rows) {
        enter();
        container->OKVButtonPressed();
        ASSERT_TRUE(verifyTab());
        ASSERT_TRUE(waitFor([&] { return count(21) >= 1 && verifyTab()->requests().size() == rows; }));
        driver().settle();
    }
    void advancePoll() {
        const int before = count(21);
        driver().advance(Verify::kPollPeriod);
        ASSERT_TRUE(waitFor([&] { return count(21) > before; }));
        settleReplies();
    }
    // Waits until every command under way has ended and its reply has been
    // handled, before a test checks that a reply changed nothing.
    void settleReplies() {
        ASSERT_TRUE(waitFor([] { return KAVOCommandViewController::commandsUnderWay() == 0; }));
        driver().settle();
    }
    int count(int command) {
        int n = 0;
        for (const foundation::Value& entry : serverLog())
            if (entry.get("command")->intValue() == command) ++n;
        return n;
    }
    void setPending(const std::vector<std::pair<std::string, std::string>>& rows) {  // (checkid, business)
        std::string list;
        for (const auto& [checkid, business] : rows) {
            if (!list.empty()) list += ", ";
            list += "{\"time\": " + std::to_string(timeMs) + ", \"location\": \"杭州\", \"business\": \"" + business +
                    "\", \"checkid\": \"" + checkid + "\"}";
        }
        server().control("hub", "{\"clear_pending\": true, \"pending\": [" + list + "]}");
    }
    std::vector<std::string> approvals() {
        std::vector<std::string> ids;
        foundation::Value state = *JsonParser().objectWithString(server().controlGet("hub"));
        for (const foundation::Value& a : *state.get("approvals")->asArray())
            ids.push_back(a.get("checkid")->description());
        return ids;
    }
    bool noticeShown(const std::string& text) {
        for (const std::string& t : noticeTexts())
            if (t == text) return true;
        return false;
    }
    ui::AlertView* alertTitled(const std::string& title) {
        for (ui::AlertView* a : ui::AlertView::visibleAlerts())
            if (a->title() == title) return a;
        return nullptr;
    }
    // The let-go button of the row.
    ui::Button* letGoButton(int row) {
        auto* cell =
            dynamic_cast<KAVOOneKeyVerifyfCustomCell*>(verifyTab()->tableView()->cellForRowAtIndexPath({0, row}));
        return cell ? cell->letGoButton() : nullptr;
    }
    bool letGoEnded() {
        auto hud = verifyTab()->hud(Verify::kTagLetGo);
        return !hud || !hud->taskInProgress();
    }

    const long long timeMs = 1700000000LL * 1000 - 7000;
    ui::ScreenMap map;
    std::shared_ptr<ui::ViewController> root;
    std::shared_ptr<Container> container;
};

// ---------------------------------------------------------------- the verify tab

TEST_F(ProductTest, TheVerifyTabShowsOneRowPerRequestAndTheEmptyTextWhenThereAreNone) {
    setPending({{"A1", "登录"}, {"A2", "修改密码"}});
    enterVerifyTab(2);
    Verify* tab = verifyTab();
    EXPECT_TRUE(tab->statusBar()->isHidden());
    EXPECT_EQ(tab->tableView()->numberOfRowsInSection(0), 2);
    auto* cell = dynamic_cast<KAVOOneKeyVerifyfCustomCell*>(tab->tableView()->cellForRowAtIndexPath({0, 1}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->titleLabel()->text(), "操作类型：修改密码");
    EXPECT_EQ(cell->locationTitle()->text(), "地点:杭州");
    // 1699999993 seconds is 2023-11-15 06:13:13 at UTC+8.
    EXPECT_EQ(cell->subTitleLabel()->text(), "时间:2023-11-15 06:13:13");
    EXPECT_EQ(cell->cellIndex(), 1);
    ASSERT_TRUE(cell->customImageView()->image());
    // The poll asks every 5 seconds with the stored uuid, no handshake.
    EXPECT_EQ(count(0), 0);
    setPending({});
    advancePoll();
    EXPECT_EQ(count(21), 2);
    ASSERT_TRUE(waitFor([&] { return tab->requests().empty(); }));
    EXPECT_FALSE(tab->statusBar()->isHidden());
    EXPECT_TRUE(tab->statusBar()->isEnabled());
    EXPECT_EQ(tab->statusBar()->text(), "当前没有待处理的校验请求");
    EXPECT_EQ(tab->tableView()->numberOfRowsInSection(0), 0);
    // A refusal of the poll shows an empty table.
    setPending({{"A3", "登录"}});
    advancePoll();
    ASSERT_TRUE(waitFor([&] { return tab->requests().size() == 1u; }));
    script({{"command", 21}, {"reply", foundation::Dictionary{{"isSuccess", false}}}});
    advancePoll();
    ASSERT_TRUE(waitFor([&] { return tab->requests().empty(); }));
    EXPECT_FALSE(tab->statusBar()->isHidden());
}

TEST_F(ProductTest, OneRowIsLetGoAtOnceAndLeavesTheList) {
    setPending({{"S1", "登录"}});
    enterVerifyTab(1);
    ASSERT_TRUE(driver().tapText("放行"));
    ASSERT_TRUE(waitFor([&] { return noticeShown("放行操作成功"); }));
    EXPECT_EQ(approvals(), std::vector<std::string>{"S1"});
    EXPECT_TRUE(alertTitled("警告") == nullptr);
    EXPECT_TRUE(verifyTab()->requests().empty());
    EXPECT_FALSE(verifyTab()->statusBar()->isHidden());
    EXPECT_EQ(verifyTab()->currentCellIndex(), -1);
    // The let-go ran after a handshake, and the poll goes on once its overlay has gone.
    EXPECT_EQ(count(0), 1);
    EXPECT_EQ(count(19), 1);
    EXPECT_EQ(verifyTab()->seizePulling(), 1);
    ASSERT_TRUE(waitFor([&] { return letGoEnded(); }));
    driver().advance(0.4);
    EXPECT_EQ(verifyTab()->seizePulling(), 0);
    EXPECT_TRUE(container->navigationItem()->leftBarButtonItem()->isEnabled());
}

TEST_F(ProductTest, TwoRowsAskFirstCancelSendsNothingAndConfirmLetsTheTappedRowGo) {
    setPending({{"M1", "登录"}, {"M2", "支付"}});
    enterVerifyTab(2);
    ASSERT_TRUE(driver().tap(letGoButton(1)));
    ui::AlertView* confirm = alertTitled("警告");
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->message(), "您有多条记录正等待放行，账户有可能被盗，确定放行？");
    EXPECT_EQ(verifyTab()->currentCellIndex(), 1);
    ASSERT_TRUE(driver().tapText("取消"));
    driver().advance(0.5);
    settleReplies();
    EXPECT_EQ(verifyTab()->currentCellIndex(), -1);
    EXPECT_EQ(count(0), 0);
    EXPECT_EQ(count(19), 0);
    EXPECT_EQ(verifyTab()->requests().size(), 2u);

    ASSERT_TRUE(driver().tap(letGoButton(1)));
    ASSERT_TRUE(alertTitled("警告"));
    ASSERT_TRUE(driver().tapText("确定"));
    ASSERT_TRUE(waitFor([&] { return noticeShown("放行操作成功"); }));
    EXPECT_EQ(approvals(), std::vector<std::string>{"M2"});
    ASSERT_EQ(verifyTab()->requests().size(), 1u);
    EXPECT_EQ(verifyTab()->requests()[0].checkid, "M1");
    EXPECT_TRUE(verifyTab()->statusBar()->isHidden());
}

TEST_F(ProductTest, TheConfirmedRequestIsTheTappedOneWhateverThePollDidMeanwhile) {
    setPending({{"R1", "登录"}, {"R2", "支付"}});
    enterVerifyTab(2);
    ASSERT_TRUE(driver().tap(letGoButton(1)));  // R2
    ASSERT_TRUE(alertTitled("警告"));
    // The poll goes on under the confirmation and turns the list round.
    setPending({{"R3", "修改密码"}, {"R2", "支付"}, {"R1", "登录"}});
    advancePoll();
    ASSERT_TRUE(waitFor([&] { return verifyTab()->requests().size() == 3u; }));
    ASSERT_EQ(verifyTab()->requests()[1].checkid, "R2");
    ASSERT_EQ(verifyTab()->requests()[2].checkid, "R1");
    setPending({{"R3", "修改密码"}, {"R1", "登录"}, {"R2", "支付"}});
    advancePoll();
    ASSERT_TRUE(
        waitFor([&] { return verifyTab()->requests().size() == 3u && verifyTab()->requests()[1].checkid == "R1"; }));
    ASSERT_TRUE(driver().tapText("确定"));
    ASSERT_TRUE(waitFor([&] { return noticeShown("放行操作成功"); }));
    EXPECT_EQ(approvals(), std::vector<std::string>{"R2"});
    // Exactly that row left the list.
    ASSERT_EQ(verifyTab()->requests().size(), 2u);
    EXPECT_EQ(verifyTab()->requests()[0].checkid, "R3");
    EXPECT_EQ(verifyTab()->requests()[1].checkid, "R1");

    // A request that left the list while the confirmation was up is not sent.
    ASSERT_TRUE(waitFor([&] { return letGoEnded(); }));
    driver().advance(0.4);
    ASSERT_TRUE(driver().tap(letGoButton(0)));  // R3
    ASSERT_TRUE(alertTitled("警告"));
    setPending({{"R1", "登录"}});
    advancePoll();
    ASSERT_TRUE(waitFor([&] { return verifyTab()->requests().size() == 1u; }));
    const int handshakes = count(0);
    ASSERT_TRUE(driver().tapText("确定"));
    driver().advance(0.5);
    settleReplies();
    EXPECT_EQ(count(0), handshakes);
    EXPECT_EQ(count(19), 1);
    EXPECT_EQ(verifyTab()->currentCellIndex(), -1);
    EXPECT_EQ(verifyTab()->seizePulling(), 0);
}

// The let-go's handshake: a failed one ("10") sends nothing, keeps the row
// and gives the poll back; an unknown phone ("11") wipes the app and its
// alert ends it.
TEST_F(ProductTest, EachHandshakeOutcomeOfALetGo) {
    setPending({{"H1", "登录"}});
    enterVerifyTab(1);
    script({{"command", 0}, {"reply", "plain text"}});
    const int handshakes = count(0);
    ASSERT_TRUE(driver().tapText("放行"));
    ASSERT_TRUE(waitFor([&] { return noticeShown(kNetworkUnstableMessage); }));
    ASSERT_TRUE(waitFor([&] { return letGoEnded(); }));
    driver().advance(0.4);
    EXPECT_EQ(count(0), handshakes + 1);
    EXPECT_EQ(count(19), 0);
    EXPECT_EQ(verifyTab()->requests().size(), 1u);
    EXPECT_EQ(verifyTab()->currentCellIndex(), -1);
    EXPECT_EQ(verifyTab()->seizePulling(), 0);
    EXPECT_TRUE(container->navigationItem()->leftBarButtonItem()->isEnabled());
    EXPECT_TRUE(DBController::databaseExit());

    script({{"command", 0}, {"reply", foundation::Dictionary{{"sid", "null"}, {"question", "1"}}}});
    const size_t exited = exits().size();
    ASSERT_TRUE(driver().tapText("放行"));
    ASSERT_TRUE(waitFor([] {
        auto* a = ui::AlertView::frontmost();
        return a && a->tag() == Constants::kRemoteLogOutAlertTag;
    }));
    ASSERT_TRUE(waitFor([&] { return letGoEnded(); }));
    EXPECT_EQ(count(19), 0);
    EXPECT_TRUE(approvals().empty());
    EXPECT_FALSE(DBController::databaseExit());
    EXPECT_EQ(exits().size(), exited);
    ui::AlertView::frontmost()->clickButtonAtIndex(0);
    EXPECT_EQ(exits().size(), exited + 1);
}

TEST_F(ProductTest, ARefusedLetGoShowsTheServersMessageAndKeepsTheRow) {
    setPending({{"F1", "登录"}});
    enterVerifyTab(1);
    struct Case {
        foundation::Dictionary reply;
        const char* notice;
    };
    const Case cases[] = {
        {{{"isSuccess", false}, {"message", "该请求已过期"}}, "该请求已过期"},
        // Without a message of its own the refusal still says so.
        {{{"isSuccess", false}}, "放行操作失败"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notice);
        script({{"command", 19}, {"reply", c.reply}});
        ASSERT_TRUE(driver().tapText("放行"));
        ASSERT_TRUE(waitFor([&] { return noticeShown(c.notice); }));
        EXPECT_EQ(verifyTab()->requests().size(), 1u);
        EXPECT_EQ(verifyTab()->currentCellIndex(), -1);
        ASSERT_TRUE(waitFor([&] { return letGoEnded(); }));
        driver().advance(0.4);
        EXPECT_EQ(verifyTab()->seizePulling(), 0);
    }
    EXPECT_TRUE(approvals().empty());
    // A let-go dropped after it went out: its outcome is unknown and the list
    // is asked again.
    script({{"command", 19}, {"fault", "drop"}});
    ASSERT_TRUE(driver().tapText("放行"));
    ASSERT_TRUE(waitFor([&] { return noticeShown(KAVOOneKeyVerifyViewController::kLetGoUnknownText); }));
    EXPECT_EQ(verifyTab()->currentCellIndex(), -1);
}

// An empty answer to a let-go tells nothing: no notice claims a failure (or
// anything else), and the list is asked for at once, so the row goes when
// the server no longer lists the request.
TEST_F(ProductTest, AnEmptyLetGoReplyEndsSilentlyAndTheListIsAskedAgain) {
    setPending({{"E1", "登录"}});
    enterVerifyTab(1);
    DnNotificationManager::sharedManager().cleanUpNotificationQueueForAlert();
    script({{"command", 19}, {"reply", ""}});
    // The server lets it through elsewhere meanwhile: its list is empty.
    setPending({});
    const int polls = count(21);
    ASSERT_TRUE(driver().tapText("放行"));
    ASSERT_TRUE(waitFor([&] { return count(19) == 1; }));
    ASSERT_TRUE(waitFor([&] { return letGoEnded(); }));
    driver().advance(0.4);
    ASSERT_TRUE(waitFor([&] { return count(21) > polls; }));
    ASSERT_TRUE(waitFor([&] { return verifyTab()->requests().empty(); }));
    EXPECT_TRUE(noticeTexts().empty());
    EXPECT_FALSE(verifyTab()->statusBar()->isHidden());
    EXPECT_EQ(verifyTab()->currentCellIndex(), -1);
    EXPECT_EQ(verifyTab()->seizePulling(), 0);
}

// However the let-go's reply cannot be read, the server may have let the
// login through: the user is told each time that the outcome is unknown (not
// once per stay, as for the background polls), the list is asked for at once
// and shows what the server holds, and the let-go was sent once.
TEST_F(ProductTest, EveryUnreadableLetGoReplyIsToldAndTheListAskedAgain) {
    struct Case {
        const char* fault;  // nullptr: the reply is held past the deadline
        bool applied;       // the server let the login through before the reply went wrong
    };
    const Case cases[] = {{"drop", true},       {nullptr, true},   {"drop", false},     {"empty", true},
                          {"no-content", true}, {"http500", true}, {"malformed", true}, {"oversized", true},
                          {"garbled", true},    {"http500", false}};
    setPending({{"U0", "登录"}});
    enterVerifyTab(1);
    int sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fault ? c.fault : "deadline") + (c.applied ? " applied" : ""));
        const std::string checkid = "U" + std::to_string(sent + 1);
        setPending({{checkid, "登录"}});
        advancePoll();
        ASSERT_TRUE(waitFor(
            [&] { return verifyTab()->requests().size() == 1 && verifyTab()->requests()[0].checkid == checkid; }));
        driver().settle();
        DnNotificationManager::sharedManager().cleanUpNotificationQueueForAlert();
        const std::string gate = "letgo" + checkid;
        foundation::Dictionary entry{{"command", 19}, {"apply", c.applied}};
        if (c.fault) entry.set("fault", c.fault);
        if (!c.fault) entry.set("hold", gate);
        script(entry);
        const int polls = count(21);
        ASSERT_TRUE(driver().tapText("放行"));
        if (!c.fault) {
            ASSERT_TRUE(waitFor([&] { return count(19) == sent + 1; }));
            driver().advance(10.0);
        }
        ASSERT_TRUE(waitFor([&] { return noticeShown(Verify::kLetGoUnknownText); }));
        if (!c.fault) server().control("release", "{\"gate\": \"" + gate + "\"}");
        EXPECT_FALSE(noticeShown(Verify::kLetGoRefusedText));
        ASSERT_TRUE(waitFor([&] { return letGoEnded(); }));
        driver().advance(0.4);
        // Asked again without waiting for the next period.
        ASSERT_TRUE(waitFor([&] { return count(21) > polls; }));
        ASSERT_TRUE(waitFor([&] { return verifyTab()->requests().size() == (c.applied ? 0u : 1u); }));
        EXPECT_EQ(verifyTab()->currentCellIndex(), -1);
        EXPECT_EQ(count(19), ++sent);
    }
}

// An answer that deciphers but is no let-go answer (not JSON, not an
// object, "isSuccess" that is no boolean) cannot be read either: it is told
// as unknown, never as a refusal, and the list is asked for at once.
TEST_F(ProductTest, ALetGoAnswerThatIsNoLetGoReplyIsToldAsUnknown) {
    const foundation::Value replies[] = {
        foundation::Value("服务器繁忙"),
        foundation::Value(foundation::Array{foundation::Value(true)}),
        foundation::Value(foundation::Dictionary{{"isSuccess", "yes"}}),
    };
    enterVerifyTab(0);
    int sent = 0;
    for (const foundation::Value& reply : replies) {
        SCOPED_TRACE(reply.description());
        const std::string checkid = "J" + std::to_string(sent + 1);
        setPending({{checkid, "登录"}});
        advancePoll();
        ASSERT_TRUE(waitFor([&] { return verifyTab()->requests().size() == 1; }));
        driver().settle();
        DnNotificationManager::sharedManager().cleanUpNotificationQueueForAlert();
        script({{"command", 19}, {"reply", reply}});
        // The server let it through: its list no longer holds it.
        setPending({});
        const int polls = count(21);
        ASSERT_TRUE(driver().tapText("放行"));
        ASSERT_TRUE(waitFor([&] { return noticeShown(Verify::kLetGoUnknownText); }));
        EXPECT_FALSE(noticeShown(Verify::kLetGoRefusedText));
        ASSERT_TRUE(waitFor([&] { return letGoEnded(); }));
        driver().advance(0.4);
        ASSERT_TRUE(waitFor([&] { return count(21) > polls; }));
        ASSERT_TRUE(waitFor([&] { return verifyTab()->requests().empty(); }));
        EXPECT_EQ(verifyTab()->currentCellIndex(), -1);
        EXPECT_EQ(count(19), ++sent);
    }
}

TEST_F(ProductTest, NetworkTroubleIsToldOncePerStayOnTheTab) {
    setPending({{"N1", "登录"}});
    enterVerifyTab(1);
    const std::string network = "您的网络不稳定，请稍后再试";
    script({{"command", 21}, {"fault", "http500"}});
    advancePoll();
    ASSERT_TRUE(waitFor([&] { return noticeShown(network); }));
    DnNotificationManager::sharedManager().cleanUpNotificationQueueForAlert();
    for (const char* fault : {"malformed", "drop", "http500"}) {
        SCOPED_TRACE(fault);
        script({{"command", 21}, {"fault", fault}});
        advancePoll();
        EXPECT_FALSE(noticeShown(network));
    }
    EXPECT_FALSE(verifyTab()->firstNetFail());
    // The list of the last good reply stays.
    EXPECT_EQ(verifyTab()->requests().size(), 1u);

    // Away to the code tab and back: the next failure is told again.
    container->OTPButtonPressed();
    container->OKVButtonPressed();
    EXPECT_TRUE(verifyTab()->firstNetFail());
    ASSERT_TRUE(waitFor([&] { return count(21) >= 6; }));
    settleReplies();
    script({{"command", 21}, {"fault", "http500"}});
    DnNotificationManager::sharedManager().cleanUpNotificationQueueForAlert();
    advancePoll();
    ASSERT_TRUE(waitFor([&] { return noticeShown(network); }));
}

// A poll answer that deciphers but cannot be read as the list (a member of
// the wrong type, not an object) says no more than a failed poll: the rows
// of the last list that could be read stay, and the tab does not say that
// nothing waits while the server still holds a request.
TEST_F(ProductTest, AnUnreadablePollAnswerKeepsTheRowsTheServerStillHolds) {
    const foundation::Value replies[] = {
        foundation::Value(foundation::Dictionary{{"isSuccess", true}, {"results", "A1"}}),
        foundation::Value(foundation::Dictionary{{"isSuccess", "yes"}, {"results", foundation::Array{}}}),
        foundation::Value(foundation::Array{foundation::Value(true)}),
        foundation::Value("服务器繁忙"),
    };
    setPending({{"K1", "登录"}});
    enterVerifyTab(1);
    for (const foundation::Value& reply : replies) {
        SCOPED_TRACE(reply.description());
        script({{"command", 21}, {"reply", reply}});
        advancePoll();
        EXPECT_EQ(verifyTab()->requests().size(), 1u);
        EXPECT_TRUE(verifyTab()->statusBar()->isHidden()) << "the tab says no request waits";
        EXPECT_EQ(verifyTab()->tableView()->numberOfRowsInSection(0), 1);
    }
    // Nor does a reply without content, the first of a stay or a later one.
    for (int i = 0; i < 2; ++i) {
        script({{"command", 21}, {"fault", "no-content"}});
        advancePoll();
        EXPECT_EQ(verifyTab()->requests().size(), 1u);
        EXPECT_TRUE(verifyTab()->statusBar()->isHidden()) << "the tab says no request waits";
    }
    // The next readable list is shown.
    setPending({});
    advancePoll();
    ASSERT_TRUE(waitFor([&] { return verifyTab()->requests().empty(); }));
    EXPECT_FALSE(verifyTab()->statusBar()->isHidden());
}

// A request whose checkid cannot travel whole in the let-go's fields (a
// separator in it, or none at all) is not let go: the server would read
// another request's id, or none, in what arrives. The user is told it failed.
TEST_F(ProductTest, ARequestWhoseIdCannotBeSentWholeIsNotLetGo) {
    for (const char* checkid : {"Q1,Q2", "Q1;Q2"}) {
        SCOPED_TRACE(checkid);
        setPending({{"Q1", "登录"}});
        enterVerifyTab(1);
        setPending({{checkid, "登录"}});
        advancePoll();
        ASSERT_TRUE(waitFor(
            [&] { return verifyTab()->requests().size() == 1 && verifyTab()->requests()[0].checkid == checkid; }));
        driver().settle();
        const size_t sent = countOf(19);
        ASSERT_TRUE(driver().tapText("放行"));
        ASSERT_TRUE(waitFor([&] { return noticeShown(Verify::kLetGoRefusedText); }));
        settleReplies();
        EXPECT_EQ(countOf(19), sent) << "a let-go went out naming another id than the request's";
        EXPECT_TRUE(approvals().empty());
        EXPECT_EQ(verifyTab()->requests().size(), 1u);
        ASSERT_TRUE(waitFor([&] { return letGoEnded(); }));
        DnNotificationManager::sharedManager().cleanUpNotificationQueueForAlert();
        leave();
        container.reset();
    }
}

TEST_F(ProductTest, ARemoteLogOutInAPollWipesTheAppAndItsAlertEndsIt) {
    setPending({{"L1", "登录"}});
    enterVerifyTab(1);
    script({{"command", 21}, {"result", 201}});
    driver().advance(Verify::kPollPeriod);
    ASSERT_TRUE(waitFor([&] { return !ui::AlertView::visibleAlerts().empty(); }));
    ui::AlertView* alert = ui::AlertView::visibleAlerts().back();
    EXPECT_EQ(alert->tag(), 0xFFFF);
    EXPECT_FALSE(DBController::databaseExit());
    EXPECT_TRUE(exits().empty());
    alert->clickButtonAtIndex(0);
    driver().advance(0.5);
    EXPECT_EQ(exits(), std::vector<int>{0});
}

TEST_F(ProductTest, TheMainScreensGateIsHeldWhileTheTabIsOnScreenAndOnePollerRuns) {
    SharedScreenState::SEIZE_MAIN_PULLING() = 0;  // the main screen polls
    enter();
    EXPECT_EQ(SharedScreenState::SEIZE_MAIN_PULLING().load(), 0);  // the code tab holds nothing
    container->OKVButtonPressed();
    Verify* tab = verifyTab();
    ASSERT_TRUE(tab);
    EXPECT_EQ(SharedScreenState::SEIZE_MAIN_PULLING().load(), SharedScreenState::kPollsVerifyTab);
    EXPECT_TRUE(tab->isPolling());
    ASSERT_TRUE(waitFor([&] { return count(21) == 1; }));

    // Off the tab and back within a poll period, twice: still one poller.
    container->JIUXINGButtonPressed();
    EXPECT_EQ(SharedScreenState::SEIZE_MAIN_PULLING().load(), 0);
    EXPECT_FALSE(tab->isPolling());
    EXPECT_EQ(tab->keepPulling(), 0);
    driver().advance(2.0);
    container->OKVButtonPressed();
    container->OTPButtonPressed();
    container->OKVButtonPressed();
    EXPECT_EQ(verifyTab(), tab);  // the same tab, made once
    EXPECT_EQ(SharedScreenState::SEIZE_MAIN_PULLING().load(), SharedScreenState::kPollsVerifyTab);
    ASSERT_TRUE(waitFor([&] { return count(21) == 3; }));
    // Then one poll a period. (Each period's poll is let reach the server
    // before the clock moves on: the request's time-out runs on the clock.)
    for (int i = 1; i <= 3; ++i) {
        driver().advance(Verify::kPollPeriod);
        waitFor([&] { return count(21) >= 3 + i; }, 5);
        settleReplies();
        EXPECT_EQ(count(21), 3 + i);
    }

    // Leaving the container from the verify tab releases the gate and ends the poll.
    leave();
    EXPECT_EQ(SharedScreenState::SEIZE_MAIN_PULLING().load(), 0);
    EXPECT_FALSE(tab->isPolling());
    driver().advance(Verify::kPollPeriod * 2);
    settleReplies();
    EXPECT_EQ(count(21), 6);
}

// Leaving the container while a let-go is out, the container then let go
// as the navigation does: the answer still comes in and ends the overlay,
// nothing polls while the tab is away, the main screen's gate is given
// back, and the next visit polls again at once.
TEST_F(ProductTest, LeavingMidLetGoEndsItCleanlyAndTheNextVisitPollsAgain) {
    SharedScreenState::SEIZE_MAIN_PULLING() = 0;
    setPending({{"M1", "登录"}});
    enterVerifyTab(1);
    std::weak_ptr<ui::ViewController> tab = verifyTab()->shared_from_this();
    script({{"command", 19}, {"hold", "mid"}});
    ASSERT_TRUE(driver().tapText("放行"));
    ASSERT_TRUE(waitFor([&] { return count(19) == 1; }));
    leave();
    container.reset();
    EXPECT_EQ(SharedScreenState::SEIZE_MAIN_PULLING().load(), 0);
    server().control("release", R"({"gate": "mid"})");
    ASSERT_TRUE(waitFor([&] {
        auto alive = std::static_pointer_cast<Verify>(tab.lock());
        auto hud = alive ? alive->hud(Verify::kTagLetGo) : nullptr;
        return !hud || !hud->taskInProgress();
    }));
    driver().advance(0.4);
    EXPECT_EQ(approvals(), std::vector<std::string>{"M1"});
    const int polls = count(21);
    driver().advance(Verify::kPollPeriod * 2);
    settleReplies();
    EXPECT_EQ(count(21), polls) << "the tab polled while away";
    if (auto alive = std::static_pointer_cast<Verify>(tab.lock())) EXPECT_FALSE(alive->isPolling());
    EXPECT_EQ(SharedScreenState::SEIZE_MAIN_PULLING().load(), 0);

    setPending({{"M2", "登录"}});
    enterVerifyTab(1);
    EXPECT_EQ(verifyTab()->requests().front().checkid, "M2");
    EXPECT_EQ(SharedScreenState::SEIZE_MAIN_PULLING().load(), SharedScreenState::kPollsVerifyTab);
    EXPECT_EQ(verifyTab()->seizePulling(), 0);
}

// A poll that went out before a let-go and answers after it gives the list
// as it was before: the row that was let pass does not come back.
TEST_F(ProductTest, APollAnsweredAfterALetGoDoesNotBringTheRowBack) {
    setPending({{"L1", "登录"}});
    enterVerifyTab(1);
    // The next poll reads the list now and answers only when let.
    script({{"command", 21}, {"apply", true}, {"hold", "late"}});
    const int polls = count(21);
    driver().advance(Verify::kPollPeriod);
    ASSERT_TRUE(waitFor([&] { return count(21) == polls + 1; }));
    ASSERT_TRUE(driver().tapText("放行"));
    ASSERT_TRUE(waitFor([&] { return noticeShown("放行操作成功"); }));
    ASSERT_EQ(approvals(), std::vector<std::string>{"L1"});
    ASSERT_TRUE(verifyTab()->requests().empty());
    server().control("release", R"({"gate": "late"})");
    EXPECT_FALSE(waitFor([&] { return !verifyTab()->requests().empty(); }, 2.0))
        << "the late poll brought back the row that was let pass";
    EXPECT_FALSE(verifyTab()->statusBar()->isHidden());
    // A poll sent after the let-go shows what the server holds.
    ASSERT_TRUE(waitFor([&] { return letGoEnded(); }));
    driver().advance(0.4);
    setPending({{"L2", "支付"}});
    advancePoll();
    ASSERT_TRUE(waitFor([&] { return verifyTab()->requests().size() == 1u; }));
    EXPECT_EQ(verifyTab()->requests()[0].checkid, "L2");
}

// ---------------------------------------------------------------- the container

TEST_F(ProductTest, TheNoPaymentVerificationNoticeComesOnceAcrossRestarts) {
    defaults().setInteger("korvxboundstate", 3);
    enter();
    ui::AlertView* notice = alertTitled("提示");
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->message(), "您尚未开通岚付通付款验证功能\n请点击页面下方的红色按钮开启");
    notice->dismissWithClickedButtonIndex(0, false);
    leave();
    enter();
    EXPECT_EQ(alertTitled("提示"), nullptr);
    leave();
    // The next start reads the defaults from disk.
    foundation::UserDefaults::resetStandard();
    EXPECT_EQ(defaults().integerForKey("nokorvexnotify"), 10);
    enter();
    EXPECT_EQ(alertTitled("提示"), nullptr);
    leave();
    // With payment verification on, never.
    defaults().setInteger("nokorvexnotify", 0);
    defaults().setInteger("korvxboundstate", 10);
    enter();
    EXPECT_EQ(alertTitled("提示"), nullptr);
}

TEST_F(ProductTest, TheLastTabIsReopenedOnlyWhileTheBindingAllowsMoreThanTheCode) {
    enter();
    EXPECT_EQ(Container::lastSafeProductTab(), "OTP");
    EXPECT_TRUE(dynamic_cast<OtpViewController*>(container->curShowedView()));
    container->JIUXINGButtonPressed();
    EXPECT_EQ(Container::lastSafeProductTab(), "JIUXING");
    leave();
    struct Case {
        long long state;
        const char* last;
        const char* opened;
    };
    const Case cases[] = {{10, "JIUXING", "JIUXING"}, {3, "JIUXING", "JIUXING"}, {1, "JIUXING", "OTP"},
                          {10, "OKV", "OKV"},         {2, "OKV", "OTP"},         {0, "OKV", "OTP"}};
    defaults().setInteger("nokorvexnotify", 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.state) + " " + c.last);
        // Leave the container on the tab named "last" first.
        defaults().setInteger("korvxboundstate", 10);
        enter();
        if (std::string(c.last) == "OKV")
            container->OKVButtonPressed();
        else
            container->JIUXINGButtonPressed();
        leave();
        defaults().setInteger("korvxboundstate", c.state);
        enter();
        ASSERT_TRUE(container->curShowedView());
        EXPECT_EQ(container->curShowedView()->screenIdentifier(), c.opened);
        EXPECT_EQ(Container::lastSafeProductTab(), c.opened);
        EXPECT_EQ(container->lastShowedView(), container->curShowedView()->view());
        EXPECT_TRUE(container->lastShowedView()->isDescendantOfView(container->view()));
        leave();
    }
}

// The container on each screen: 320x480 points, and the tall screen's
// 320x568 points at scale 2.
class ProductOnEachScreen : public ProductTest, public ::testing::WithParamInterface<bool> {
public:
    ProductOnEachScreen() : ProductTest(Options{.tall = GetParam()}) {}

protected:
    bool tall() const { return GetParam(); }
    // Where a tab's top lies in the container: the tab as high as the phone
    // drew it (460 points, 548 on the tall screen), centred where the
    // container centres it (330 points down; 400 on the tall screen, the
    // verify tab 380).
    double tabTop(bool verify) const {
        if (!tall()) return Container::kTabCenterY - Container::kTabDesignHeight / 2;
        return (verify ? Container::kTallVerifyTabCenterY : Container::kTallTabCenterY) -
               Container::kTallTabDesignHeight / 2;
    }
    // The window's pixels inside a rect of window points.
    std::shared_ptr<ui::Image> grab(const ui::Rect& points) {
        auto window = driver().snapshot();
        if (!window) return nullptr;
        const double scale = double(window->pixelWidth()) / driver().window().bounds().width();
        const int x0 = int(std::lround(points.x() * scale)), y0 = int(std::lround(points.y() * scale));
        const int w = std::min(int(std::lround(points.width() * scale)), window->pixelWidth() - x0);
        const int h = std::min(int(std::lround(points.height() * scale)), window->pixelHeight() - y0);
        if (x0 < 0 || y0 < 0 || w <= 0 || h <= 0) return nullptr;
        const std::vector<uint8_t> all = window->rgbaPixels();
        std::vector<uint8_t> part(size_t(w) * h * 4);
        for (int y = 0; y < h; ++y)
            std::copy_n(&all[(size_t(y0 + y) * window->pixelWidth() + x0) * 4], size_t(w) * 4,
                        &part[size_t(y) * w * 4]);
        return ui::Image::fromRgba(w, h, part.data(), scale);
    }
};

INSTANTIATE_TEST_SUITE_P(Screens, ProductOnEachScreen, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Tall" : "Short"; });

// Every part of each tab shows in the window as it opens, without
// scrolling: the red button the first visit's notice points to, the
// nine-star buttons. Each tab's top is where the container's centre puts it.
TEST_P(ProductOnEachScreen, EveryPartOfEachTabShowsInTheWindow) {
    ASSERT_EQ(Constants::isTallScreen(), tall());
    for (long long state : {3LL, 10LL}) {
        SCOPED_TRACE(state);
        defaults().setInteger("korvxboundstate", state);
        enter();
        const ui::Rect room = container->view()->bounds();
        EXPECT_EQ(room.height(), tall() ? 568 - 44 : 480 - 44);
        for (const char* which : {"OTP", "JIUXING", "OKV"}) {
            SCOPED_TRACE(which);
            if (std::string(which) == "OTP") container->OTPButtonPressed();
            if (std::string(which) == "JIUXING") container->JIUXINGButtonPressed();
            if (std::string(which) == "OKV") container->OKVButtonPressed();
            ui::View* tab = container->lastShowedView();
            ASSERT_TRUE(tab);
            EXPECT_EQ(tab->superview(), container->view()) << "no scrolling needed";
            const double top = tabTop(std::string(which) == "OKV");
            if (auto* list = dynamic_cast<ui::ScrollView*>(tab)) {
                // The list ends where the container does and scrolls itself.
                EXPECT_EQ(list->frame(), (ui::Rect{0, top, room.width(), room.maxY() - top}));
                continue;
            }
            EXPECT_EQ(tab->frame().y(), top);
            int shown = 0;
            for (const auto& part : tab->subviews()) {
                if (part->isHidden() || part->alpha() < 0.01 || part->frame().isEmpty()) continue;
                const ui::Rect r = part->convertRectToView(part->bounds(), container->view());
                EXPECT_LE(r.maxY(), room.maxY() + 1e-9) << part->className() << " " << r.y() << "+" << r.height();
                EXPECT_GE(r.y(), container->OTPButton()->frame().maxY()) << part->className();
                ++shown;
            }
            EXPECT_GT(shown, 5);
        }
        leave();
        for (ui::AlertView* a : ui::AlertView::visibleAlerts()) a->dismissWithClickedButtonIndex(0, false);
    }
}

// Without a key the phone can trust (payment verification turned on with a
// key that never arrived), and without a code at all (not bound, payment
// verification turned off by the server, a hand-off pending), the nine-star
// tab draws no path and says why in place of the countdown, which does not
// run, as the code tab shows no code then; with a key, the countdown.
TEST_P(ProductOnEachScreen, TheNineStarTabWithoutAUsableKeySaysWhyInsteadOfCountingDown) {
    const std::vector<std::pair<long long, const char*>> cases = {{11, DcodeViewController::kKeyMissingReason},
                                                                  {0, DcodeViewController::kNoCodeReason},
                                                                  {1, DcodeViewController::kNoCodeReason},
                                                                  {10, nullptr},
                                                                  {3, nullptr}};
    for (const auto& [state, why] : cases) {
        SCOPED_TRACE(state);
        const bool noCode = why != nullptr;
        defaults().setInteger("korvxboundstate", state);
        enter();
        container->JIUXINGButtonPressed();
        auto* stars = dynamic_cast<DcodeViewController*>(container->JIUXINGViewController());
        ASSERT_TRUE(stars);
        for (int tick = 0; tick < 2; ++tick) {
            SCOPED_TRACE(tick ? "a window later" : "on arrival");
            EXPECT_EQ(stars->path().empty(), noCode);
            EXPECT_EQ(stars->code().empty(), noCode);
            EXPECT_EQ(stars->lable()->isHidden(), noCode);
            EXPECT_EQ(stars->progressView()->isHidden(), noCode);
            for (const char* reason : {DcodeViewController::kKeyMissingReason, DcodeViewController::kNoCodeReason}) {
                ui::View* shown = driver().findByText(reason);
                EXPECT_EQ(shown != nullptr && !shown->isHidden(), why == reason) << reason;
            }
            if (noCode) {
                ui::View* reason = driver().findByText(why);
                ASSERT_TRUE(reason);
                // In the tab, in the window, above the buttons and below the stars.
                const ui::Rect r = reason->convertRectToView(reason->bounds(), &driver().window());
                EXPECT_LE(r.maxY(), driver().window().bounds().height());
                EXPECT_TRUE(stars->view()->bounds().containsRect(reason->frame()));
                EXPECT_LE(reason->frame().maxY(), stars->flagButton()->frame().y());
                EXPECT_GE(reason->frame().y(), stars->cell(4, 0)->frame().maxY());
                EXPECT_EQ(driver().findByText(stars->lable()->text()), nullptr) << "no countdown shown";
                // Every star plain, no step, no start and no end.
                for (int r = 0; r < 5; ++r)
                    for (int c = 0; c < 5; ++c)
                        EXPECT_EQ(stars->drawing().cells[r][c], r % 2 == 0 && c % 2 == 0 ? "ba.png" : "kong.png");
            }
            // A window later, as a phone that drew no frame meanwhile: the
            // timers fire on the way, then one refresh comes (the frames
            // between change nothing checked here, and drawing 1,800 of them
            // was most of this case's time).
            foundation::FrameClock& frames = foundation::FrameClock::main();
            const bool driven = frames.isExternallyDriven();
            frames.setExternallyDriven(true);
            driver().advance(30);
            frames.setExternallyDriven(driven);
            frames.tick(foundation::clock().monotonic());
            driver().settle();
        }
        leave();
        for (ui::AlertView* a : ui::AlertView::visibleAlerts()) a->dismissWithClickedButtonIndex(0, false);
    }
}

// The code tab draws its six digits with GL between the tab buttons and the
// countdown: read back from the window's pixels, they are the code.
TEST_P(ProductOnEachScreen, TheCodeTabsDigitsShowBetweenTheTabButtonsAndTheCountdown) {
    if (!gl::Context::available()) GTEST_SKIP() << "no EGL display";
    enter();
    auto* otp = dynamic_cast<OtpViewController*>(container->OTPViewController());
    ASSERT_TRUE(otp);
    driver().advance(0.2);
    ui::Window& window = driver().window();
    const double from = container->OTPButton()->convertRectToView(container->OTPButton()->bounds(), &window).maxY();
    const double to = otp->lable()->convertRectToView(otp->lable()->bounds(), &window).y();
    ASSERT_GT(to, from);
    auto area = grab({0, from, 320, to - from});
    ASSERT_TRUE(area);
    e2e::CardReader reader("otp_", OTPLayer::kWidth, OTPLayer::kHeight, driver().scale());
    ASSERT_TRUE(reader.ok());
    const std::vector<double> centres(OTPLayer::kCentreX.begin(), OTPLayer::kCentreX.end());
    EXPECT_EQ(reader.read(*area, centres), otp->code());
    EXPECT_EQ(otp->code().size(), 6u);
}

// The code tab's controls: the tall screen moves the round buttons 25 points
// down, the bar 10, the payment button 45 and the notice 55; with payment
// verification on, the buttons go 40 further and the bar 15. The engine view
// is the tab as drawn less 200 points (less 300 on the tall screen).
TEST_P(ProductOnEachScreen, TheCodeTabsControlsAreMovedOnceForTheScreen) {
    struct Case {
        long long state;
        double bar, buttons, payment, notice;  // below the countdown's top
    };
    const std::vector<Case> cases = tall() ? std::vector<Case>{{3, 40, 81, 185, 239}, {10, 55, 121, -1, 239}}
                                           : std::vector<Case>{{3, 30, 56, 140, 184}, {10, 45, 96, -1, 184}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        defaults().setInteger("korvxboundstate", c.state);
        enter();
        auto* otp = dynamic_cast<OtpViewController*>(container->OTPViewController());
        ASSERT_TRUE(otp);
        const double label = otp->lable()->frame().y();
        EXPECT_EQ(otp->progressView()->frame().y() - label, c.bar);
        for (ui::Button* b : {otp->soundButton(), otp->timeButton(), otp->fastShowButton()})
            EXPECT_EQ(b->frame().y() - label, c.buttons);
        EXPECT_EQ(otp->paymentButton()->isHidden(), c.payment < 0);
        if (c.payment >= 0) {
            EXPECT_EQ(otp->paymentButton()->frame().y() - label, c.payment);
        }
        EXPECT_EQ(otp->notificateBar()->frame().y() - label, c.notice);
        if (gl::Context::available()) {
            auto glView = engine2d::GxDirector::sharedDirector().openGLView();
            ASSERT_TRUE(glView);
            EXPECT_EQ(glView->frame().height(), tall() ? 548 - 300 : 460 - 200);
        }
        leave();
        for (ui::AlertView* a : ui::AlertView::visibleAlerts()) a->dismissWithClickedButtonIndex(0, false);
    }
}

// While a code tab's command is under way (a calibration, the payment
// account's look-up) the container's 返回 and 帮助 are off and its overlay
// covers the container: a tap on 返回 leaves nothing. Both come back when
// the reply is in.
TEST_F(ProductTest, ACodeTabsCommandHoldsTheContainersBarButtons) {
    struct Case {
        const char* name;
        int command;
        bool nineStars;
        std::function<int(ui::ViewController&)> start;  // the tag it starts
    };
    const std::vector<Case> cases = {
        {"code tab calibration", 20, false,
         [](ui::ViewController& tab) {
             dynamic_cast<OtpViewController&>(tab).timeCheck();
             return OtpViewController::kTagServerTime;
         }},
        {"code tab payment account", 32, false,
         [](ui::ViewController& tab) {
             dynamic_cast<OtpViewController&>(tab).boudnNimbra();
             return PaymentVerificationOffer::kTagGetKorvexID;
         }},
        {"nine-star calibration", 20, true,
         [](ui::ViewController& tab) {
             dynamic_cast<DcodeViewController&>(tab).dcodeCheckTime();
             return DcodeViewController::kTagServerTime;
         }},
    };
    ui::Application::shared().registerURLScheme("nimbra");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        enter();
        if (c.nineStars) container->JIUXINGButtonPressed();
        auto* tab = dynamic_cast<KAVOCommandViewController*>(c.nineStars ? container->JIUXINGViewController()
                                                                         : container->OTPViewController());
        ASSERT_TRUE(tab);
        const int before = count(c.command);
        script({{"command", c.command}, {"hold", "bar"}});
        const int tag = c.start(*tab);
        ASSERT_TRUE(waitFor([&] { return count(c.command) > before; }));
        auto hud = tab->hud(tag);
        ASSERT_TRUE(hud);
        EXPECT_EQ(hud->superview(), container->view()->superview()) << "over the container";
        ui::NavigationItem* item = container->navigationItem();
        EXPECT_FALSE(item->leftBarButtonItem()->isEnabled());
        EXPECT_FALSE(item->rightBarButtonItem()->isEnabled());
        driver().tapAccessibilityLabel("返回");
        driver().settle();
        EXPECT_EQ(navigation()->topViewController(), container.get()) << "nobody leaves mid-command";

        server().control("release", R"({"gate": "bar"})");
        ASSERT_TRUE(waitFor([&] { return !tab->hud(tag) || !tab->hud(tag)->taskInProgress(); }));
        driver().advance(0.4);
        EXPECT_TRUE(item->leftBarButtonItem()->isEnabled());
        EXPECT_TRUE(item->rightBarButtonItem()->isEnabled());
        for (ui::AlertView* a : ui::AlertView::visibleAlerts()) a->dismissWithClickedButtonIndex(1, false);
        leave();
    }
}

// A code tab's notice lies over the container: going to another tab leaves
// it there (only leaving the container clears the notices).
TEST_F(ProductTest, ACodeTabsNoticeStaysWhenAnotherTabIsChosen) {
    struct Case {
        const char* name;
        std::function<void(Container&)> choose;
        std::function<void(Container&)> toggle;
    };
    const Case cases[] = {
        {"code tab", [](Container& c) { c.OTPButtonPressed(); },
         [](Container& c) { dynamic_cast<OtpViewController*>(c.OTPViewController())->showFast(); }},
        {"nine-star tab", [](Container& c) { c.JIUXINGButtonPressed(); },
         [](Container& c) { dynamic_cast<DcodeViewController*>(c.JIUXINGViewController())->setShowFlag(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DnNotificationManager::sharedManager().cleanUpNotificationQueueForAlert();
        enter();
        c.choose(*container);
        driver().settle();
        c.toggle(*container);
        const std::vector<std::string> told = noticeTexts();
        ASSERT_EQ(told.size(), 1u);
        container->OKVButtonPressed();
        driver().settle();
        EXPECT_EQ(noticeTexts(), told);
        leave();
        EXPECT_TRUE(noticeTexts().empty()) << "the container clears them as it goes";
    }
}

// Reading the code aloud goes on to its last digit when the user changes
// tab, and when the user comes back to a new code tab before it ends.
TEST_F(ProductTest, ReadingAloudGoesOnToTheLastDigitAcrossAChangeOfTab) {
    for (bool backToTheCode : {false, true}) {
        SCOPED_TRACE(backToTheCode ? "back to the code tab" : "on the nine-star tab");
        enter();
        container->OTPButtonPressed();  // the container reopens the last tab
        ASSERT_TRUE(container->OTPViewController());
        auto otp = std::dynamic_pointer_cast<OtpViewController>(container->OTPViewController()->shared_from_this());
        ASSERT_TRUE(otp);
        const std::string code = otp->code();
        ASSERT_EQ(code.size(), 6u);
        ASSERT_TRUE(driver().tapAccessibilityLabel("朗读口令"));
        driver().advance(2 * DigitSpeaker::kSpacing);
        container->JIUXINGButtonPressed();
        if (backToTheCode) container->OTPButtonPressed();
        const std::shared_ptr<const DigitSpeaker> speaker = otp->speaker();
        const std::weak_ptr<OtpViewController> first = otp;
        otp.reset();
        EXPECT_EQ(first.expired(), backToTheCode) << "a new code tab in its place";
        driver().advance(6 * DigitSpeaker::kSpacing + DigitSpeaker::kTrailingQuiet);
        std::string read;
        for (const DigitSpeaker::Played& p : speaker->played()) read += char('0' + p.digit);
        EXPECT_EQ(read, code);
        EXPECT_FALSE(speaker->isSpeaking());
        leave();
    }
}

TEST_F(ProductTest, TabsHearTheirAppearanceAndOnlyTheVerifyTabIsKept) {
    enter();
    auto* otp = dynamic_cast<OtpViewController*>(container->OTPViewController());
    ASSERT_TRUE(otp);
    EXPECT_EQ(otp->parent(), container.get());
    EXPECT_EQ(otp->appearance(), ui::ViewController::Appearance::Appeared);
    EXPECT_TRUE(otp->hasTimer());
    auto firstOtp = otp->shared_from_this();
    const ui::Rect placed = otp->view()->convertRectToView(otp->view()->bounds(), container->view());
    EXPECT_EQ(placed.y(), Container::kTabCenterY - Container::kTabDesignHeight / 2);

    container->OKVButtonPressed();
    // The code tab went away with its clock stopped.
    EXPECT_EQ(otp->appearance(), ui::ViewController::Appearance::Disappeared);
    EXPECT_FALSE(otp->hasTimer());
    EXPECT_EQ(otp->view()->superview(), nullptr);
    EXPECT_EQ(otp->parentViewController(), nullptr);
    EXPECT_EQ(container->OTPViewController(), otp);  // until the next code tab
    Verify* tab = verifyTab();
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->appearance(), ui::ViewController::Appearance::Appeared);
    EXPECT_EQ(tab->parent(), container.get());
    EXPECT_EQ(container->lastShowedView(), tab->view());

    container->OTPButtonPressed();
    auto secondOtp = std::dynamic_pointer_cast<OtpViewController>(container->OTPViewController()->shared_from_this());
    ASSERT_TRUE(secondOtp);
    EXPECT_TRUE(secondOtp->hasTimer());
    EXPECT_EQ(tab->appearance(), ui::ViewController::Appearance::Disappeared);
    EXPECT_EQ(tab->view()->superview(), nullptr);
    EXPECT_NE(secondOtp.get(), otp);
    container->OTPButtonPressed();
    EXPECT_NE(container->OTPViewController(), secondOtp.get());  // a new code tab each time
    EXPECT_FALSE(secondOtp->hasTimer());
    EXPECT_EQ(verifyTab(), tab);

    // The buttons show which tab is on.
    container->JIUXINGButtonPressed();
    auto* stars = dynamic_cast<DcodeViewController*>(container->JIUXINGViewController());
    ASSERT_TRUE(stars);
    EXPECT_EQ(stars->appearance(), ui::ViewController::Appearance::Appeared);
    EXPECT_EQ(container->JIUXINGButton()->imageForState(ui::kControlStateNormal), ui::Image::named("JXS"));
    EXPECT_EQ(container->OTPButton()->imageForState(ui::kControlStateNormal), ui::Image::named("OTPO"));
    EXPECT_EQ(container->OKVButton()->imageForState(ui::kControlStateNormal), ui::Image::named("OKV"));

    // Leaving the container takes the tab on display off screen too.
    auto keepStars = stars->shared_from_this();
    leave();
    EXPECT_EQ(stars->appearance(), ui::ViewController::Appearance::Disappeared);
}

TEST_F(ProductTest, TheHelpPanelAnswersNineQuestionsAndGivesTheBarBack) {
    enter();
    ASSERT_TRUE(driver().tap(container->helpButton()));
    auto* panel = dynamic_cast<ExampleModalPanel*>(container->helpPanel());
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->superview(), container->view());
    ASSERT_EQ(panel->textList().size(), 18u);
    EXPECT_EQ(panel->textList()[0], "1.如何使用禾盾安全产品？");
    EXPECT_EQ(panel->textList()[16], "9.有人自称禾川网客服向我索要口令怎么办？");
    for (size_t i = 0; i < 18; i += 2) EXPECT_EQ(panel->textList()[i].substr(0, 2), std::to_string(i / 2 + 1) + ".");
    for (size_t i = 1; i < 18; i += 2) EXPECT_FALSE(panel->textList()[i].empty());
    EXPECT_FALSE(container->navigationItem()->leftBarButtonItem()->isEnabled());
    EXPECT_FALSE(container->navigationItem()->rightBarButtonItem()->isEnabled());
    driver().advance(1.0);
    panel->closePressed();
    driver().advance(1.0);
    EXPECT_EQ(container->helpPanel(), nullptr);
    EXPECT_TRUE(container->navigationItem()->leftBarButtonItem()->isEnabled());
    EXPECT_TRUE(container->navigationItem()->rightBarButtonItem()->isEnabled());
}

}  // namespace
