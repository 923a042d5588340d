// The security log against the test server: the three tabs of a pull, the
// read mark off the main thread, the empty text, deleting (accepted, refused,
// and racing a refresh), the high-risk offer and the badge.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "app/core/DBController.h"
#include "app/core/SharedScreenState.h"
#include "app/core/StoreKeys.h"
#include "app/screens/log/KAVOSafeAuditViewController.h"
#include "app/screens/log/LogScreens.h"
#include "lib/json/JsonParser.h"
#include "lib/json/JsonWriter.h"
#include "lib/kit/DnNotificationManager.h"
#include "lib/kit/ExampleModalPanel.h"
#include "lib/kit/ProgressHUD.h"
#include "lib/sql/SqlDatabase.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "tests/support/analytics/TrackerHits.h"
#include "tests/support/screens/ScreenFixture.h"

namespace {

using foundation::Dictionary;
using foundation::Value;

Value event(Value id, int type, int category, const char* location) {
    return Value(Dictionary{{"id", std::move(id)},
                            {"type", type},
                            {"category", category},
                            {"time", 1355000000000LL},
                            {"location", location}});
}

const foundation::Array kEvents = {
    event(11, 0, 0, "杭州"), event(Value("a12"), 1, 1, "广州"), event(13, 0, 1, "杭州"),
    event(14, 1, 3, "北京"), event(15, 7, 9, "上海"),  // a kind the app does not know
};

class SafeAuditTest : public screentest::ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        if (HasFatalFailure()) return;
        map = std::make_unique<ui::ScreenMap>();
        registerLogScreens(*map);
        map->registerScreen("ChangePassWord", [] { return std::make_shared<ui::ViewController>(); });
    }
    void TearDown() override {
        screen.reset();
        root.reset();
        ScreenFixture::TearDown();
    }
    void setLog(const foundation::Array& events) {
        server().control("audit", *JsonWriter().stringWithObject(Value(Dictionary{{"events", events}})));
    }
    Value auditState() { return *JsonParser().objectWithString(server().control("audit")); }
    // Opens the log over a plain screen and waits for its first pull.
    void open() {
        root = show(std::make_shared<ui::ViewController>());
        screen = std::dynamic_pointer_cast<KAVOSafeAuditViewController>(
            map->instantiateViewControllerWithIdentifier(KAVOSafeAuditViewController::kIdentifier));
        ASSERT_TRUE(screen);
        navigation()->pushViewController(screen, false);
        driver().settle();
        finishOverlay(KAVOSafeAuditViewController::kTagPull);
    }
    void finishOverlay(int tag) {
        ASSERT_TRUE(waitFor([&] {
            auto h = screen->hud(tag);
            return !h || !h->taskInProgress();
        }));
        driver().advance(0.35);
    }
    std::vector<std::string> rowTexts() {
        std::vector<std::string> out;
        for (const auto& e : screen->currentAuditionLog()) out.push_back(lookOfEvent(*e).text);
        return out;
    }
    int countOf(int command) {
        int n = 0;
        for (int c : commands()) n += c == command;
        return n;
    }
    void deleteRow(int row) {
        screen->tableView()->showDeleteConfirmationForRowAtIndexPath(ui::IndexPath::forRow(row, 0));
        ui::TableViewCell* cell = screen->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(row, 0));
        ASSERT_TRUE(cell && cell->deleteConfirmationButton());
        EXPECT_EQ(cell->deleteConfirmationButton()->currentTitle(), "删除");
        driver().tap(cell->deleteConfirmationButton());
    }

    // Opens the server's gate, then sees the deletion of row 3 (id 14)
    // through, with no notice.
    void releaseAndSeeRow3Deleted(const std::string& gate) {
        server().control("release", "{\"gate\": \"" + gate + "\"}");
        ASSERT_TRUE(waitFor([&] { return !screen->pendingDelete(); }));
        finishOverlay(KAVOSafeAuditViewController::kTagDelete);
        EXPECT_TRUE(noticeTexts().empty());
        EXPECT_EQ(*JsonWriter().stringWithObject(*auditState().get("deleted")), "[14]");
    }

    std::unique_ptr<ui::ScreenMap> map;
    std::shared_ptr<ui::ViewController> root;
    std::shared_ptr<KAVOSafeAuditViewController> screen;
};

TEST_F(SafeAuditTest, APullFillsTheTabsAndMarksTheAbnormalEventsReadOffTheMainThread) {
    setLog(kEvents);
    SharedScreenState::safeAuditionBadgeCount() = 5;
    ui::Application::shared().setApplicationIconBadgeNumber(3);
    // The read mark's handshake is slow: the pull's reply must not wait for it.
    script({{"command", 0}, {"delay", 1.5}});
    open();
    EXPECT_EQ(SharedScreenState::safeAuditionBadgeCount().load(), 0);
    EXPECT_EQ(ui::Application::shared().applicationIconBadgeNumber(), 0);
    EXPECT_EQ(rowTexts(),
              (std::vector<std::string>{"网页登录", "高危登录", "讯禾登录", "异地购买虚拟物品", "其他记录"}));
    EXPECT_EQ(countOf(18), 0);
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 5);

    screen->horizMenu()->setSelectedIndex(1, false);
    EXPECT_EQ(rowTexts(), (std::vector<std::string>{"网页登录", "讯禾登录"}));
    screen->horizMenu()->setSelectedIndex(2, false);
    EXPECT_EQ(rowTexts(), (std::vector<std::string>{"高危登录", "异地购买虚拟物品"}));
    auto* cell =
        dynamic_cast<KAVOAuditionCell*>(screen->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0)));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->recordPlace()->text(), "地点：广州");
    EXPECT_EQ(cell->recordTime()->text().rfind("时间：2012-12-", 0), 0u);
    EXPECT_FALSE(cell->arrowImage()->isHidden());

    // One read mark, with the abnormal ids in reply order, as sent.
    ASSERT_TRUE(waitFor([&] { return auditState().get("read")->asArray()->size() == 1; }));
    EXPECT_EQ(*JsonWriter().stringWithObject(*auditState().get("read")), "[[\"a12\",14]]");
    EXPECT_EQ(countOf(18), 1);
    EXPECT_EQ(countOf(13), 1);
}

TEST_F(SafeAuditTest, AnEmptyLogShowsItsTextUntilATabHasRecords) {
    setLog({event(1, 0, 0, "杭州")});
    open();
    screen->horizMenu()->setSelectedIndex(2, false);
    ui::Label* empty = screen->emptyLabel();
    ASSERT_TRUE(empty->superview());
    EXPECT_EQ(empty->text(), "暂无记录");
    EXPECT_EQ(empty->center().y, screen->tableView()->center().y - 50);
    screen->horizMenu()->setSelectedIndex(0, false);
    EXPECT_EQ(empty->superview(), nullptr);
    EXPECT_EQ(countOf(18), 0);  // nothing abnormal, nothing to mark
}

TEST_F(SafeAuditTest, OnlyAbnormalRowsAreDeletedAndAFailureKeepsThem) {
    setLog(kEvents);
    open();
    EXPECT_FALSE(screen->canEditRowAtIndexPath(screen->tableView(), ui::IndexPath::forRow(0, 0)));
    EXPECT_TRUE(screen->canEditRowAtIndexPath(screen->tableView(), ui::IndexPath::forRow(3, 0)));
    // The pull's read mark is done first: its handshake, running beside the
    // deletion's, would end the deletion's session (one per device).
    ASSERT_TRUE(waitFor([&] { return countOf(18) == 1; }));
    deleteRow(3);
    ASSERT_TRUE(waitFor([&] { return !screen->pendingDelete(); }));
    finishOverlay(KAVOSafeAuditViewController::kTagDelete);
    // Gone from every list that held it.
    EXPECT_EQ(rowTexts(), (std::vector<std::string>{"网页登录", "高危登录", "讯禾登录", "其他记录"}));
    screen->horizMenu()->setSelectedIndex(2, false);
    EXPECT_EQ(rowTexts(), std::vector<std::string>{"高危登录"});
    EXPECT_EQ(*JsonWriter().stringWithObject(*auditState().get("deleted")), "[14]");

    script({{"command", 18}, {"reply", Dictionary{{"isSuccess", false}}}});
    deleteRow(0);
    ASSERT_TRUE(waitFor([&] { return !noticeTexts().empty(); }));
    finishOverlay(KAVOSafeAuditViewController::kTagDelete);
    EXPECT_EQ(noticeTexts(), std::vector<std::string>{"记录删除失败"});
    EXPECT_EQ(rowTexts(), std::vector<std::string>{"高危登录"});
    EXPECT_FALSE(screen->pendingDelete());
}

// A deletion answered with nothing ("" or "{}") says nothing of what the
// server did: the log is read again and shows what the server keeps (the
// record gone when the server deleted it), with the notice that the outcome
// was not known; the pending row is given up, and the next deletion goes.
TEST_F(SafeAuditTest, AnEmptyDeleteReplyShowsWhatTheServerKeepsAndLetsTheNextDeletionGo) {
    for (const char* empty : {"{}", ""})
        for (bool made : {false, true}) {
            SCOPED_TRACE(std::string("reply '") + empty + "' " + (made ? "made" : "not made"));
            DnNotificationManager::sharedManager().cleanUpNotificationQueueForAlert();
            setLog(kEvents);
            const int marks = countOf(18);
            open();
            ASSERT_TRUE(waitFor([&] { return countOf(18) == marks + 1; }));
            // Made: the server no longer keeps the record once it has had the deletion.
            if (made) setLog({kEvents[0], kEvents[1], kEvents[2], kEvents[4]});
            script({{"command", 18}, {"reply", empty}});
            deleteRow(3);
            ASSERT_TRUE(waitFor([&] {
                for (const std::string& text : noticeTexts())
                    if (text == KAVOSafeAuditViewController::kDeleteUnknownText) return true;
                return false;
            }));
            finishOverlay(KAVOSafeAuditViewController::kTagPull);
            EXPECT_EQ(rowTexts().size(), made ? 4u : 5u);
            EXPECT_FALSE(screen->pendingDelete());
            // The log read again marks its abnormal rows read too.
            ASSERT_TRUE(waitFor([&] { return countOf(18) == marks + 3; }));
            navigation()->popViewControllerAnimated(false);
            driver().settle();
        }
    setLog(kEvents);
    const int marks = countOf(18);
    open();
    ASSERT_TRUE(waitFor([&] { return countOf(18) == marks + 1; }));
    deleteRow(3);
    ASSERT_TRUE(waitFor([&] { return auditState().get("deleted")->asArray()->size() == 1; }));
    finishOverlay(KAVOSafeAuditViewController::kTagDelete);
    EXPECT_EQ(*JsonWriter().stringWithObject(*auditState().get("deleted")), "[14]");
    EXPECT_EQ(rowTexts(), (std::vector<std::string>{"网页登录", "高危登录", "讯禾登录", "其他记录"}));
}

// A deletion made just as the last one's answer shows, while that
// deletion's overlay worker has not ended (no second deletion can start
// then): it is not left pending, so the row stays, and this deletion and
// every later one still go out.
TEST_F(SafeAuditTest, ADeletionMadeAsTheLastOneEndsLeavesTheScreenAbleToDelete) {
    setLog(kEvents);
    open();
    ASSERT_TRUE(waitFor([&] { return countOf(18) == 1; }));
    deleteRow(3);
    // The overlay's worker ends on its own thread soon after the answer is
    // handled: a task of the test's on the same overlay keeps it under way
    // until the second tap, so the tap lands in that moment however the
    // threads are scheduled.
    auto overlay = screen->hud(KAVOSafeAuditViewController::kTagDelete);
    ASSERT_TRUE(overlay && overlay->taskInProgress());
    std::promise<void> letGo;
    overlay->showWhileExecuting([held = letGo.get_future().share()] { held.wait(); }, true);
    ASSERT_TRUE(waitFor([&] { return !screen->pendingDelete(); }));
    ASSERT_TRUE(overlay->taskInProgress());
    // 高危登录's delete button, tapped through the fading overlay.
    screen->commitEditingStyle(screen->tableView(), ui::TableViewCellEditingStyle::Delete, ui::IndexPath::forRow(1, 0));
    EXPECT_FALSE(screen->pendingDelete());
    letGo.set_value();
    finishOverlay(KAVOSafeAuditViewController::kTagDelete);
    EXPECT_FALSE(screen->pendingDelete());
    EXPECT_EQ(countOf(18), 2);
    EXPECT_EQ(rowTexts(), (std::vector<std::string>{"网页登录", "高危登录", "讯禾登录", "其他记录"}));

    deleteRow(1);
    EXPECT_TRUE(screen->pendingDelete());
    ASSERT_TRUE(waitFor([&] { return !screen->pendingDelete(); }));
    finishOverlay(KAVOSafeAuditViewController::kTagDelete);
    EXPECT_EQ(*JsonWriter().stringWithObject(*auditState().get("deleted")), "[14,\"a12\"]");
    EXPECT_EQ(rowTexts(), (std::vector<std::string>{"网页登录", "讯禾登录", "其他记录"}));
    EXPECT_TRUE(noticeTexts().empty());
}

// A deletion that went out and got no readable reply (lost, none by the
// deadline, garbled, an error page), whether the server deleted or not: the
// log is read again and shows what the server keeps, with a notice that the
// outcome was not known, never that the deletion failed.
TEST_F(SafeAuditTest, ADeletionWithoutAReadableReplyShowsWhatTheServerKeeps) {
    for (const UnknownOutcome& c : unknownOutcomes()) {
        SCOPED_TRACE(c.name());
        DnNotificationManager::sharedManager().cleanUpNotificationQueueForAlert();
        setLog(kEvents);
        const int marks = countOf(18);
        open();
        ASSERT_TRUE(waitFor([&] { return countOf(18) == marks + 1; }));
        scriptUnknownOutcome(18, c);
        deleteRow(3);
        passTheDeadline(c);
        ASSERT_TRUE(waitFor([&] {
            for (const std::string& text : noticeTexts())
                if (text == KAVOSafeAuditViewController::kDeleteUnknownText) return true;
            return false;
        }));
        releaseHeld();
        finishOverlay(KAVOSafeAuditViewController::kTagPull);
        bool kept = false;
        const Value held = auditState();
        for (const Value& e : *held.get("events")->asArray()) kept = kept || e.get("id")->intValue() == 14;
        EXPECT_EQ(kept, !c.applied);
        const std::vector<std::string> rows = rowTexts();
        EXPECT_EQ(std::count(rows.begin(), rows.end(), "异地购买虚拟物品"), c.applied ? 0 : 1);
        EXPECT_EQ(rows.size(), c.applied ? 4u : 5u);
        EXPECT_FALSE(screen->pendingDelete());
        // The log read again marks its abnormal rows read too: that mark is
        // done before the next case starts.
        ASSERT_TRUE(waitFor([&] { return countOf(18) == marks + 3; }));
        navigation()->popViewControllerAnimated(false);
        driver().settle();
    }
}

TEST_F(SafeAuditTest, ARefreshBeforeTheDeleteReplyNeverDeletesAnotherRecord) {
    setLog(kEvents);
    open();
    ASSERT_TRUE(waitFor([&] { return countOf(18) == 1; }));
    // The deletion of row 3 (id 14) is answered only once a refresh has
    // landed with new records in front (the server holds its answer).
    script({{"command", 18}, {"reply", Dictionary{{"isSuccess", true}}}, {"hold", "delete"}});
    deleteRow(3);
    // The deletion is at the server (held) before the refresh starts: the
    // refresh's own read mark is a command 18 too, and the script is for
    // whichever comes first.
    ASSERT_TRUE(waitFor([&] { return countOf(18) == 2; })) << server().controlGet("log");
    foundation::Array newer = {event(20, 1, 2, "成都"), event(21, 0, 0, "成都")};
    for (const Value& v : kEvents) newer.push_back(v);
    setLog(newer);
    screen->prRefreshTableHeaderDidTriggerRefresh(screen->pullRefreshView());
    EXPECT_TRUE(screen->isRefreshing());
    ASSERT_TRUE(waitFor([&] { return screen->currentAuditionLog().size() == 7; }));
    EXPECT_FALSE(screen->isRefreshing());
    EXPECT_TRUE(screen->pendingDelete());
    server().control("release", "{\"gate\": \"delete\"}");
    ASSERT_TRUE(waitFor([&] { return !screen->pendingDelete(); }));
    finishOverlay(KAVOSafeAuditViewController::kTagDelete);
    // Only the record with id 14 went; row 3 of the new list (id 13) stays.
    std::vector<std::string> ids;
    for (const auto& e : screen->currentAuditionLog())
        ids.push_back(e->id.asString() ? e->id.asString()->str() : std::to_string(e->id.longLongValue()));
    EXPECT_EQ(ids, (std::vector<std::string>{"20", "21", "11", "a12", "13", "15"})) << server().controlGet("log");
}

// The read mark and a deletion each need a handshake, and the server keeps
// one answer per phone: they take turns, and both go through. A deletion made
// while the pull's read mark is still out waits for it...
TEST_F(SafeAuditTest, ADeletionWaitsForTheReadMarkUnderWay) {
    setLog(kEvents);
    script({{"command", 18}, {"hold", "mark"}});
    open();
    ASSERT_TRUE(waitFor([&] { return countOf(18) == 1; }));  // the read mark's request is at the server
    deleteRow(3);
    // The deletion waits for its turn (or, if it did not, has gone out).
    ASSERT_TRUE(waitFor([&] { return screen->editRoad().waiting() == 1 || countOf(18) == 2; }));
    releaseAndSeeRow3Deleted("mark");
    EXPECT_EQ(*JsonWriter().stringWithObject(*auditState().get("read")), "[[\"a12\",14]]");
    EXPECT_EQ(commands(), (std::vector<int>{13, 0, 18, 0, 18}));
}

// ...and a refresh that lands while a deletion is out sends its read mark
// once the deletion has ended.
TEST_F(SafeAuditTest, ARefreshsReadMarkWaitsForTheDeletionUnderWay) {
    setLog(kEvents);
    open();
    ASSERT_TRUE(waitFor([&] { return countOf(18) == 1; }));
    script({{"command", 18}, {"hold", "delete"}});
    deleteRow(3);
    ASSERT_TRUE(waitFor([&] { return countOf(18) == 2; }));  // the deletion's request is at the server
    screen->prRefreshTableHeaderDidTriggerRefresh(screen->pullRefreshView());
    ASSERT_TRUE(waitFor([&] { return !screen->isRefreshing(); }));
    // The refresh's read mark waits for its turn (or, if it did not, has gone out).
    ASSERT_TRUE(waitFor([&] { return screen->editRoad().waiting() == 1 || countOf(18) == 3; }));
    releaseAndSeeRow3Deleted("delete");
    ASSERT_TRUE(waitFor([&] { return auditState().get("read")->asArray()->size() == 2; }))
        << server().controlGet("log");
    EXPECT_EQ(countOf(0), 3);  // one handshake each: read mark, deletion, read mark
}

TEST_F(SafeAuditTest, AHighRiskLoginOffersThePasswordChange) {
    setLog(kEvents);
    open();
    screen->didSelectRowAtIndexPath(screen->tableView(), ui::IndexPath::forRow(3, 0));  // another abnormal row
    EXPECT_EQ(ui::AlertView::frontmost(), nullptr);
    screen->didSelectRowAtIndexPath(screen->tableView(), ui::IndexPath::forRow(1, 0));
    ui::AlertView* alert = ui::AlertView::frontmost();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->tag(), KAVOSafeAuditViewController::kAlertHighRisk);
    EXPECT_EQ(alert->message(), "您的账号极可能已经被盗，强烈建议您立即修改密码，是否修改？");
    alert->clickButtonAtIndex(0);
    driver().advance(1);
    ASSERT_EQ(navigation()->viewControllers().size(), 3u);
    EXPECT_NE(navigation()->topViewController(), screen.get());
}

// The password change is offered from a row of the abnormal tab; back on the
// log, the whole log is shown again and the menu marks 全部记录, not the tab
// left behind.
TEST_F(SafeAuditTest, BackFromThePasswordChangeTheMenuMarksTheWholeLog) {
    setLog(kEvents);
    open();
    auto selected = [&] {
        std::vector<bool> out;
        for (int i = 0; i < 3; ++i) {
            auto* b = dynamic_cast<ui::Button*>(screen->horizMenu()->viewWithTag(screen->horizMenu()->tagBase() + i));
            out.push_back(b && b->isSelected());
        }
        return out;
    };
    EXPECT_EQ(selected(), (std::vector<bool>{true, false, false}));
    auto* abnormal = dynamic_cast<ui::Button*>(screen->horizMenu()->viewWithTag(screen->horizMenu()->tagBase() + 2));
    ASSERT_TRUE(abnormal);
    driver().tap(abnormal);
    EXPECT_EQ(selected(), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(rowTexts(), (std::vector<std::string>{"高危登录", "异地购买虚拟物品"}));
    screen->didSelectRowAtIndexPath(screen->tableView(), ui::IndexPath::forRow(0, 0));
    ASSERT_TRUE(ui::AlertView::frontmost());
    ui::AlertView::frontmost()->clickButtonAtIndex(0);
    driver().advance(1);
    ASSERT_EQ(navigation()->viewControllers().size(), 3u);

    navigation()->popViewControllerAnimated(false);
    driver().settle();
    finishOverlay(KAVOSafeAuditViewController::kTagPull);
    EXPECT_EQ(rowTexts().size(), 5u);
    EXPECT_EQ(selected(), (std::vector<bool>{true, false, false}));
}

// The high-risk row's arrow points to the right, to what the row opens (not
// down, as the pull-to-refresh hint does): the drawn picture's middle rows
// reach further right than its top rows.
TEST_F(SafeAuditTest, TheHighRiskRowsArrowPointsRight) {
    setLog(kEvents);
    open();
    auto* cell =
        dynamic_cast<KAVOAuditionCell*>(screen->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(1, 0)));
    ASSERT_TRUE(cell);
    EXPECT_FALSE(cell->arrowImage()->isHidden());
    const ui::ImageRef arrow = cell->arrowImage()->image();
    ASSERT_TRUE(arrow);
    const int w = arrow->pixelWidth(), h = arrow->pixelHeight();
    const std::vector<uint8_t> rgba = arrow->rgbaPixels();
    // The mean column of the opaque pixels of rows [from, to).
    auto meanColumn = [&](int from, int to) {
        double sum = 0;
        int n = 0;
        for (int y = from; y < to; ++y)
            for (int x = 0; x < w; ++x)
                if (rgba[(size_t(y) * w + x) * 4 + 3] > 128) sum += x, ++n;
        return n ? sum / n : -1.0;
    };
    const double top = meanColumn(0, h / 4), middle = meanColumn(h * 3 / 8, h * 5 / 8);
    ASSERT_GE(top, 0);
    ASSERT_GE(middle, 0);
    EXPECT_GT(middle - top, w / 5.0) << "top " << top << ", middle " << middle;
}

TEST_F(SafeAuditTest, AFailedPullOnArrivalWarnsAndLeaves) {
    for (int i = 0; i < 2; ++i) script({{"command", 13}, {"fault", "drop"}});
    root = show(std::make_shared<ui::ViewController>());
    screen = std::dynamic_pointer_cast<KAVOSafeAuditViewController>(
        map->instantiateViewControllerWithIdentifier(KAVOSafeAuditViewController::kIdentifier));
    navigation()->pushViewController(screen, false);
    driver().settle();
    ASSERT_TRUE(waitFor([] { return ui::AlertView::frontmost() != nullptr; }));
    finishOverlay(KAVOSafeAuditViewController::kTagPull);
    EXPECT_EQ(ui::AlertView::frontmost()->title(), "警告");
    ui::AlertView::frontmost()->clickButtonAtIndex(0);
    driver().advance(1);
    EXPECT_EQ(navigation()->topViewController(), root.get());
}

// A pull answered with text that is no JSON, with events that are no list,
// or without "isSuccess" true, says nothing of the log: the records stay and the screen warns as
// for a reply it cannot read, never showing an empty log.
TEST_F(SafeAuditTest, APullThatCannotBeReadKeepsTheLog) {
    const std::vector<Dictionary> faults = {
        {{"command", 13}, {"fault", "not-json"}},
        {{"command", 13}, {"reply", Dictionary{{"isSuccess", true}, {"events", "11,14"}}}},
        {{"command", 13}, {"reply", Dictionary{{"isSuccess", true}, {"events", Dictionary{{"id", 14}}}}}},
        // The server did not give the log: no sign that it holds none.
        {{"command", 13}, {"reply", Dictionary{{"isSuccess", false}}}},
        {{"command", 13}, {"reply", Dictionary{{"isSuccess", Value()}, {"events", foundation::Array{}}}}},
    };
    for (const Dictionary& fault : faults) {
        SCOPED_TRACE(Value(fault).description());
        setLog(kEvents);
        open();
        ASSERT_EQ(screen->currentAuditionLog().size(), 5u);
        script(fault);
        screen->prRefreshTableHeaderDidTriggerRefresh(screen->pullRefreshView());
        ASSERT_TRUE(waitFor([&] { return !screen->isRefreshing(); }));
        driver().settle();
        EXPECT_EQ(screen->currentAuditionLog().size(), 5u);
        EXPECT_EQ(screen->emptyLabel()->superview(), nullptr);
        ASSERT_TRUE(waitFor([] { return ui::AlertView::frontmost() != nullptr; }));
        EXPECT_EQ(ui::AlertView::frontmost()->message(), kNetworkUnstableMessage);
        ui::AlertView::frontmost()->clickButtonAtIndex(0);
        driver().advance(1);
        EXPECT_EQ(navigation()->topViewController(), root.get());
        screen.reset();
    }
}

// An event whose time is no time the server's clock shows (negative, zero,
// in seconds, past any clock, not a number) shows its time as unknown, not
// as a day in 1970 or in a far year.
TEST_F(SafeAuditTest, ATimeThatIsNoTimeShowsAsUnknown) {
    const Value times[] = {Value(-1LL), Value(0LL),    Value(1355000000LL), Value("99999999999999999"),
                           Value(true), Value("soon"), Value(1.0e19)};
    foundation::Array events;
    for (const Value& t : times)
        events.push_back(Value(Dictionary{{"id", 1}, {"type", 0}, {"category", 0}, {"time", t}, {"location", "杭州"}}));
    setLog(events);
    open();
    ASSERT_EQ(screen->currentAuditionLog().size(), std::size(times));
    for (size_t row = 0; row < std::size(times); ++row) {
        SCOPED_TRACE(times[row].description());
        screen->tableView()->scrollToRowAtIndexPath(ui::IndexPath::forRow(int(row), 0),
                                                    ui::TableViewScrollPosition::Middle, false);
        driver().settle();
        auto* cell = dynamic_cast<KAVOAuditionCell*>(
            screen->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(int(row), 0)));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->recordTime()->text(), "时间：未知");
    }
}

// An abnormal event without an id the server can be told (none, null, an
// object, a boolean, an empty text) is neither marked read nor offered for
// deletion: a deletion naming nobody, once answered, would take every other
// record without an id with it.
TEST_F(SafeAuditTest, AnEventWithoutAnIdIsNotMarkedNorDeleted) {
    auto abnormal = [](std::optional<Value> id) {
        Dictionary d{{"type", 1}, {"category", 2}, {"time", 1355000000000LL}, {"location", "北京"}};
        if (id) d.set("id", *id);
        return Value(std::move(d));
    };
    // As the pull's answer (the test server keeps only events with ids).
    const foundation::Array events = {
        abnormal(std::nullopt), abnormal(Value()),   abnormal(Value(Dictionary{{"n", 1}})),
        abnormal(Value(true)),  abnormal(Value("")), abnormal(Value(14))};
    script({{"command", 13}, {"reply", Dictionary{{"isSuccess", true}, {"events", events}}}});
    open();
    ASSERT_EQ(screen->currentAuditionLog().size(), 6u);
    for (int row = 0; row < 5; ++row)
        EXPECT_FALSE(screen->canEditRowAtIndexPath(screen->tableView(), ui::IndexPath::forRow(row, 0))) << row;
    EXPECT_TRUE(screen->canEditRowAtIndexPath(screen->tableView(), ui::IndexPath::forRow(5, 0)));
    ASSERT_TRUE(waitFor([&] { return auditState().get("read")->asArray()->size() == 1; }));
    EXPECT_EQ(*JsonWriter().stringWithObject(*auditState().get("read")), "[[14]]");
}

// A store that cannot say which phone asks (its uuid row lost) sends no
// pull naming nobody, whose "no such phone" would empty the log: on arrival
// the screen warns and leaves; a pull-to-refresh ends, keeps the list, says
// so and gives the back button back.
TEST_F(SafeAuditTest, AStoreWithoutTheUuidSendsNoPull) {
    setLog(kEvents);
    open();
    ASSERT_EQ(screen->currentAuditionLog().size(), 5u);
    {
        SqlDatabase db(DBController::getPath());
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(db.executeUpdate("delete from personTable where key=?", {std::string(StoreKeys::uuid)}));
    }
    screen->prRefreshTableHeaderDidTriggerRefresh(screen->pullRefreshView());
    ASSERT_TRUE(waitFor([&] { return !screen->isRefreshing(); }));
    driver().settle();
    EXPECT_EQ(countOf(13), 1);
    EXPECT_EQ(screen->currentAuditionLog().size(), 5u);
    EXPECT_EQ(noticeTexts(), std::vector<std::string>{kNetworkUnstableMessage});
    EXPECT_EQ(ui::AlertView::frontmost(), nullptr);
    ASSERT_TRUE(screen->navigationItem()->leftBarButtonItem());
    EXPECT_TRUE(screen->navigationItem()->leftBarButtonItem()->isEnabled());

    navigation()->popViewControllerAnimated(false);
    driver().settle();
    screen.reset();
    open();
    EXPECT_EQ(countOf(13), 1);
    ASSERT_TRUE(waitFor([] { return ui::AlertView::frontmost() != nullptr; }));
    EXPECT_EQ(ui::AlertView::frontmost()->title(), "警告");
    ui::AlertView::frontmost()->clickButtonAtIndex(0);
    driver().advance(1);
    EXPECT_EQ(navigation()->topViewController(), root.get());
}

// The bar's 帮助 opens the log's help over the screen, bar buttons off;
// closing it gives them back. The page view is recorded.
TEST_F(SafeAuditTest, TheHelpAnswersTheLogsThreeQuestionsAndGivesTheBarBack) {
    TrkTracker::sharedTracker().startTrackerWithAccountID("QT-1", 0, nullptr);
    setLog(kEvents);
    open();
    ASSERT_TRUE(driver().tapText("帮助"));
    driver().advance(0.5);
    // Over the screen's view, under the bar.
    std::shared_ptr<ExampleModalPanel> panel;
    for (const auto& v : screen->view()->subviews())
        if (auto p = std::dynamic_pointer_cast<ExampleModalPanel>(v)) panel = p;
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->headerLabel()->text(), "安全日志－温馨提示");
    const auto& texts = panel->textList();
    ASSERT_EQ(texts.size(), 6u);
    EXPECT_EQ(texts[0], "1.登录记录主要是哪些内容？");
    EXPECT_EQ(texts[2], "2.异常记录主要是哪些内容？");
    EXPECT_EQ(texts[4], "3.如果发现异常记录该怎么办？");
    // What each answer is about: the last seven days' logins, the kinds of
    // abnormal events, and changing the password.
    for (const char* word : {"七天", "登录"}) EXPECT_NE(texts[1].find(word), std::string::npos) << word;
    for (const char* word : {"七天", "异地登录", "修改密码", "虚拟物品", "备注"})
        EXPECT_NE(texts[3].find(word), std::string::npos) << word;
    EXPECT_NE(texts[5].find("修改密码"), std::string::npos);
    EXPECT_EQ(trackertest::storedHitsWith("aqShenji"), 1);
    ui::NavigationItem* bar = screen->navigationItem();
    EXPECT_FALSE(bar->leftBarButtonItem()->isEnabled());
    EXPECT_FALSE(bar->rightBarButtonItem()->isEnabled());

    panel->closePressed();
    driver().advance(1.0);
    EXPECT_EQ(panel->superview(), nullptr) << "closed";
    EXPECT_TRUE(bar->leftBarButtonItem()->isEnabled());
    EXPECT_TRUE(bar->rightBarButtonItem()->isEnabled());
    EXPECT_EQ(screen->currentAuditionLog().size(), 5u) << "the list stays";
    TrkTracker::sharedTracker().stopTracker();
}

}  // namespace
