// The pull-to-refresh header on a real table moved by the window's touches:
// states and texts across the pull distance, the release that triggers (once),
// the insets while loading, the finish, and the last-updated text.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/kit/PrRefreshTableHeaderView.h"
#include "platform/foundation/Time.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/shell/Driver.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Text.h"

namespace {

class RefreshRecorder : public PrRefreshTableHeaderDelegate {
public:
    void prRefreshTableHeaderDidTriggerRefresh(PrRefreshTableHeaderView*) override {
        ++triggers;
        loading = true;
    }
    bool prRefreshTableHeaderDataSourceIsLoading(PrRefreshTableHeaderView*) override { return loading; }
    std::optional<double> prRefreshTableHeaderDataSourceLastUpdated(PrRefreshTableHeaderView*) override {
        return lastUpdated;
    }
    int triggers = 0;
    bool loading = false;
    std::optional<double> lastUpdated;
};

// The screen's part: the table's scroll events go to the header.
class Forwarder : public ui::TableViewDelegate {
public:
    void scrollViewDidScroll(ui::ScrollView* sv) override {
        if (header) header->prRefreshScrollViewDidScroll(sv);
    }
    void scrollViewDidEndDragging(ui::ScrollView* sv, bool) override {
        if (header) header->prRefreshScrollViewDidEndDragging(sv);
    }
    PrRefreshTableHeaderView* header = nullptr;
};

class RefreshHeaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::setTextMeasurer(std::make_shared<ui::FixedWidthTextMeasurer>());
        foundation::TimeZone::setLocal(foundation::TimeZone::fixed(8 * 3600));
        driver = std::make_unique<shell::Driver>();
        table = std::make_shared<ui::TableView>(ui::Rect{0, 0, 320, 480});
        table->setAlwaysBounceVertical(true);
        driver->window().addSubview(table);
        header = std::make_shared<PrRefreshTableHeaderView>(ui::Rect{0, -480, 320, 480});
        header->setDelegate(&recorder);
        table->addSubview(header);
        forwarder.header = header.get();
        table->setTableDelegate(&forwarder);
        driver->settle();
    }
    void TearDown() override {
        table->setTableDelegate(nullptr);
        table->removeFromSuperview();
        driver.reset();
    }

    // A finger on the table, moved down so that the content is pulled to
    // `pull` points (past the top the content follows at half the distance).
    void touchDown() {
        fingerY = startFinger = 100;
        driver->window().sendTouch(ui::TouchPhase::Began, {160, fingerY}, now());
        driver->settle();
    }
    // From a drag that began at the top with no inset: the finger travels
    // twice the pull.
    void pullTo(double pull) { moveFinger(startFinger + 2 * pull); }
    void moveFinger(double y) {
        fingerY = y;
        driver->advance(0.016);
        driver->window().sendTouch(ui::TouchPhase::Moved, {160, fingerY}, now());
        driver->settle();
    }
    void release() {
        driver->window().sendTouch(ui::TouchPhase::Ended, {160, fingerY}, now());
        driver->settle();
    }
    void pullAndRelease(double pull) {
        touchDown();
        pullTo(pull);
        release();
    }
    static double now() { return foundation::clock().monotonic(); }

    std::unique_ptr<shell::Driver> driver;
    std::shared_ptr<ui::TableView> table;
    std::shared_ptr<PrRefreshTableHeaderView> header;
    RefreshRecorder recorder;
    Forwarder forwarder;
    double fingerY = 0, startFinger = 0;
};

TEST_F(RefreshHeaderTest, LaysOutItsPartsAlongTheBottomEdge) {
    EXPECT_EQ(header->lastUpdatedLabel()->frame(), ui::Rect(0, 450, 320, 20));
    EXPECT_EQ(header->statusLabel()->frame(), ui::Rect(0, 432, 320, 20));
    EXPECT_EQ(header->arrowImage()->frame(), ui::Rect(25, 415, 30, 55));
    EXPECT_EQ(header->activityView()->frame(), ui::Rect(25, 442, 20, 20));
    EXPECT_EQ(header->statusLabel()->font(), ui::Font::boldSystemFont(13));
    EXPECT_EQ(header->lastUpdatedLabel()->font(), ui::Font::systemFont(12));
    EXPECT_EQ(header->state(), PrRefreshNormal);
    EXPECT_EQ(header->statusLabel()->text(), "下拉进行刷新...");
    ASSERT_TRUE(header->arrowImage()->contents()) << "the arrow picture is in the bundle";
}

TEST_F(RefreshHeaderTest, FollowsThePullAcrossTheThreshold) {
    constexpr double kPi = 3.14159265358979323846;
    struct Step {
        double pull;
        PrRefreshState state;
        const char* text;
    };
    // Exactly 65 points is not yet past the threshold.
    const Step steps[] = {
        {30, PrRefreshNormal, "下拉进行刷新..."},  {65, PrRefreshNormal, "下拉进行刷新..."},
        {66, PrRefreshPulling, "放松执行刷新..."}, {90, PrRefreshPulling, "放松执行刷新..."},
        {65, PrRefreshPulling, "放松执行刷新..."}, {64, PrRefreshNormal, "下拉进行刷新..."},
    };
    touchDown();
    for (const Step& s : steps) {
        pullTo(s.pull);
        ASSERT_DOUBLE_EQ(table->contentOffset().y, -s.pull);
        EXPECT_EQ(header->state(), s.state) << "pulled " << s.pull;
        EXPECT_EQ(header->statusLabel()->text(), s.text) << "pulled " << s.pull;
        // The arrow turns over while the release would refresh.
        double angle = s.state == PrRefreshPulling ? kPi : 0;
        EXPECT_NEAR(header->arrowImage()->transform().m11, std::cos(angle), 1e-9) << "pulled " << s.pull;
        EXPECT_FALSE(header->arrowImage()->isHidden());
    }
    release();
    EXPECT_EQ(recorder.triggers, 0);
}

TEST_F(RefreshHeaderTest, AReleaseAtTheThresholdTriggersOnceAndKeepsTheHeaderOpen) {
    pullAndRelease(65);
    EXPECT_EQ(recorder.triggers, 1);
    EXPECT_EQ(header->state(), PrRefreshLoading);
    EXPECT_EQ(header->statusLabel()->text(), "刷新中...");
    EXPECT_TRUE(header->activityView()->isAnimating());
    EXPECT_TRUE(header->arrowImage()->isHidden());
    driver->advance(1);
    EXPECT_EQ(table->contentInset().top, 60);
    EXPECT_DOUBLE_EQ(table->contentOffset().y, -60) << "the content settles under the open header";

    // While loading, the inset follows the pull up to 60 points (the empty
    // table holds its content at the top, so every move is damped by half).
    touchDown();
    moveFinger(startFinger - 60);
    EXPECT_DOUBLE_EQ(table->contentOffset().y, -30);
    EXPECT_EQ(table->contentInset().top, 30);
    moveFinger(startFinger + 100);
    EXPECT_DOUBLE_EQ(table->contentOffset().y, -95);
    EXPECT_EQ(table->contentInset().top, 60);
    release();
    EXPECT_EQ(recorder.triggers, 1) << "a release while loading starts nothing";

    // Even when the delegate forgets that it loads, the header's own state holds.
    recorder.loading = false;
    pullAndRelease(100);
    EXPECT_EQ(recorder.triggers, 1);
    EXPECT_EQ(header->state(), PrRefreshLoading);
}

TEST_F(RefreshHeaderTest, AShortPullOrABusyDelegateTriggersNothing) {
    pullAndRelease(64);
    EXPECT_EQ(recorder.triggers, 0);
    EXPECT_EQ(header->state(), PrRefreshNormal);
    EXPECT_EQ(table->contentInset().top, 0);

    recorder.loading = true;
    touchDown();
    pullTo(120);
    EXPECT_EQ(header->state(), PrRefreshNormal) << "no pulling state while the data source loads";
    release();
    EXPECT_EQ(recorder.triggers, 0);
    EXPECT_EQ(table->contentInset().top, 0);
}

TEST_F(RefreshHeaderTest, FinishingClosesTheHeaderAndWritesTheLastUpdatedText) {
    struct Case {
        std::optional<double> lastUpdated;
        const char* text;
    };
    const Case cases[] = {
        {1700000000.0, "最后更新: 2023/11/15 06:13"},
        {std::nullopt, ""},
    };
    for (const Case& c : cases) {
        foundation::UserDefaults::standard().removeObjectForKey(PrRefreshTableHeaderView::kLastRefreshKey);
        recorder.loading = false;
        recorder.lastUpdated = c.lastUpdated;
        pullAndRelease(80);
        ASSERT_EQ(header->state(), PrRefreshLoading);
        driver->advance(1);

        recorder.loading = false;
        header->prRefreshScrollViewDataSourceDidFinishedLoading(table.get());
        EXPECT_EQ(header->state(), PrRefreshNormal);
        EXPECT_EQ(header->statusLabel()->text(), "下拉进行刷新...");
        EXPECT_FALSE(header->activityView()->isAnimating());
        driver->advance(0.5);
        EXPECT_EQ(table->contentInset().top, 0);
        EXPECT_DOUBLE_EQ(table->contentOffset().y, 0) << "the content slides back up";
        EXPECT_EQ(header->lastUpdatedLabel()->text(), c.text);
        auto stored = foundation::UserDefaults::standard().stringForKey(PrRefreshTableHeaderView::kLastRefreshKey);
        if (c.lastUpdated) {
            ASSERT_TRUE(stored);
            EXPECT_EQ(*stored, c.text);
        } else {
            EXPECT_FALSE(stored) << "nothing is stored without a date";
        }
    }
}

// A date that no calendar can show (no number, or beyond the years 1 to
// 9999) is no date: the label clears and the stored text stays.
TEST_F(RefreshHeaderTest, ADateThatIsNoCalendarDateShowsAndStoresNothing) {
    auto& defaults = foundation::UserDefaults::standard();
    recorder.lastUpdated = 1700000000.0;
    header->refreshLastUpdatedDate();
    const std::string shown = header->lastUpdatedLabel()->text();
    ASSERT_EQ(shown, "最后更新: 2023/11/15 06:13");
    const double inf = std::numeric_limits<double>::infinity();
    for (double date : {std::nan(""), inf, -inf, 1e300, -1e300, 253402300800.0, -62135596801.0}) {
        SCOPED_TRACE(date);
        recorder.lastUpdated = date;
        header->refreshLastUpdatedDate();
        EXPECT_EQ(header->lastUpdatedLabel()->text(), "");
        EXPECT_EQ(defaults.stringForKey(PrRefreshTableHeaderView::kLastRefreshKey), shown);
    }
    // The last second of the year 9999 still shows.
    recorder.lastUpdated = 253402300799.0 - 8 * 3600;
    header->refreshLastUpdatedDate();
    EXPECT_EQ(header->lastUpdatedLabel()->text(), "最后更新: 9999/12/31 23:59");
}

TEST_F(RefreshHeaderTest, ALoadThatFinishesWithinTheTriggerLeavesTheHeaderClosed) {
    // The owner has its answer at once and reports the end before the
    // trigger returns.
    struct AtOnce : RefreshRecorder {
        PrRefreshTableHeaderView* header = nullptr;
        ui::ScrollView* table = nullptr;
        void prRefreshTableHeaderDidTriggerRefresh(PrRefreshTableHeaderView* h) override {
            RefreshRecorder::prRefreshTableHeaderDidTriggerRefresh(h);
            loading = false;
            header->prRefreshScrollViewDataSourceDidFinishedLoading(table);
        }
    } atOnce;
    atOnce.header = header.get();
    atOnce.table = table.get();
    header->setDelegate(&atOnce);
    pullAndRelease(80);
    EXPECT_EQ(atOnce.triggers, 1);
    EXPECT_EQ(header->state(), PrRefreshNormal);
    EXPECT_FALSE(header->activityView()->isAnimating());
    driver->advance(1);
    EXPECT_EQ(table->contentInset().top, 0);
    EXPECT_DOUBLE_EQ(table->contentOffset().y, 0);

    // The next pull triggers again.
    pullAndRelease(80);
    EXPECT_EQ(atOnce.triggers, 2);
    header->setDelegate(&recorder);
}

// The screen may put a new header in place of the old one when told to
// load: the old header, gone with that, touches neither itself nor the table.
TEST_F(RefreshHeaderTest, AHeaderItsScreenDropsInTheTriggerLeavesTheTableAlone) {
    struct Replacing : RefreshRecorder {
        void prRefreshTableHeaderDidTriggerRefresh(PrRefreshTableHeaderView* h) override {
            RefreshRecorder::prRefreshTableHeaderDidTriggerRefresh(h);
            h->removeFromSuperview();
            drop();
        }
        std::function<void()> drop;
    } replacing;
    replacing.drop = [this] {
        forwarder.header = nullptr;
        header.reset();
    };
    header->setDelegate(&replacing);
    std::weak_ptr<PrRefreshTableHeaderView> old = header;
    touchDown();
    pullTo(100);
    release();
    driver->advance(1);
    EXPECT_EQ(replacing.triggers, 1);
    EXPECT_TRUE(old.expired());
    EXPECT_EQ(table->contentInset().top, 0) << "no header is left to hold the table open";
}

// A screen may instead throw its whole table away when told to load (and
// keep the header for the next one): the header must not open the inset of
// a table that is gone.
TEST_F(RefreshHeaderTest, ATableItsScreenFreesInTheTriggerIsNotTouched) {
    struct Freeing : RefreshRecorder {
        void prRefreshTableHeaderDidTriggerRefresh(PrRefreshTableHeaderView* h) override {
            RefreshRecorder::prRefreshTableHeaderDidTriggerRefresh(h);
            freeTable();
        }
        std::function<void()> freeTable;
    } freeing;
    std::weak_ptr<ui::TableView> gone = table;
    freeing.freeTable = [this] {
        table->setTableDelegate(nullptr);
        table->removeFromSuperview();
        table.reset();
    };
    header->setDelegate(&freeing);
    touchDown();
    pullTo(100);
    release();
    driver->advance(1);
    driver->settle();
    EXPECT_EQ(freeing.triggers, 1);
    EXPECT_TRUE(gone.expired());
    // Kept by its screen, the header is whole and closes when told.
    header->prRefreshScrollViewDataSourceDidFinishedLoading(nullptr);
    EXPECT_EQ(header->state(), PrRefreshNormal);
    // A new table for the kept header.
    table = std::make_shared<ui::TableView>(ui::Rect{0, 0, 320, 480});
    driver->window().addSubview(table);
}

// The header told of a release by a screen that does not hold the table
// itself: a delegate that lets the table go when asked whether it is
// loading leaves the header to end the call on a table it held, which goes
// once the call is over.
TEST_F(RefreshHeaderTest, ATableFreedByTheDelegateDuringACallFromTheScreenIsHeldForTheCall) {
    struct Freeing : RefreshRecorder {
        bool prRefreshTableHeaderDataSourceIsLoading(PrRefreshTableHeaderView* h) override {
            if (freeTable) std::exchange(freeTable, nullptr)();
            return RefreshRecorder::prRefreshTableHeaderDataSourceIsLoading(h);
        }
        std::function<void()> freeTable;
    } freeing;
    header->setDelegate(&freeing);
    table->setContentOffset({0, -100});
    ui::ScrollView* raw = table.get();
    std::weak_ptr<ui::TableView> gone = table;
    freeing.freeTable = [this] {
        table->setTableDelegate(nullptr);
        header->removeFromSuperview();
        table->removeFromSuperview();
        table.reset();
    };
    header->prRefreshScrollViewDidEndDragging(raw);
    EXPECT_TRUE(gone.expired()) << "the table goes once the call is over";
    EXPECT_EQ(freeing.triggers, 1);
    header->setDelegate(&recorder);
    header->prRefreshScrollViewDataSourceDidFinishedLoading(nullptr);
    EXPECT_EQ(header->state(), PrRefreshNormal);
    // A new table for the fixture's end.
    table = std::make_shared<ui::TableView>(ui::Rect{0, 0, 320, 480});
    driver->window().addSubview(table);
}

// A content offset that is no number (a screen's own arithmetic gone wrong)
// neither triggers a refresh nor puts a top inset that is no number.
TEST_F(RefreshHeaderTest, AnOffsetThatIsNoNumberTriggersNothingAndOpensNothing) {
    table->setContentOffset({0, std::nan("")});
    header->prRefreshScrollViewDidEndDragging(table.get());
    EXPECT_EQ(recorder.triggers, 0);
    EXPECT_EQ(header->state(), PrRefreshNormal);

    table->setContentOffset({0, -100});
    header->prRefreshScrollViewDidEndDragging(table.get());
    ASSERT_EQ(header->state(), PrRefreshLoading);
    table->setContentOffset({0, std::nan("")});
    header->prRefreshScrollViewDidScroll(table.get());
    EXPECT_EQ(table->contentInset().top, 0);
}

TEST_F(RefreshHeaderTest, TheInsetOpensAndClosesOverTime) {
    // Eased in and out, as view animations go: a quarter of the way through
    // it has moved less than a quarter, half-way through it is half-way.
    struct Step {
        double at;  // seconds since the release or the finish
        double low, high;
    };
    auto walk = [&](const std::vector<Step>& steps, const char* what, bool closing) {
        double now = 0;
        for (const Step& s : steps) {
            driver->advance(s.at - now);
            now = s.at;
            const double inset = table->contentInset().top;
            EXPECT_GE(inset, s.low) << what << " at " << s.at;
            EXPECT_LE(inset, s.high) << what << " at " << s.at;
            // The content the header held open goes up with the inset (to
            // within the distance of one frame).
            if (closing) EXPECT_NEAR(table->contentOffset().y, -inset, 6) << what << " at " << s.at;
        }
    };
    pullAndRelease(65);
    ASSERT_EQ(header->state(), PrRefreshLoading);
    walk({{0, 0, 0}, {0.05, 1, 14}, {0.1, 29.5, 30.5}, {0.2, 60, 60}, {0.4, 60, 60}}, "opening", false);
    EXPECT_DOUBLE_EQ(table->contentOffset().y, -60);

    recorder.loading = false;
    header->prRefreshScrollViewDataSourceDidFinishedLoading(table.get());
    walk({{0, 60, 60}, {0.075, 46, 59}, {0.15, 29.5, 30.5}, {0.3, 0, 0}, {0.5, 0, 0}}, "closing", true);
    EXPECT_DOUBLE_EQ(table->contentOffset().y, 0);

    // Loading ends while the released table is still on its way back to
    // the opening header: it closes all the same.
    pullAndRelease(120);
    driver->advance(0.05);
    ASSERT_LT(table->contentOffset().y, -60);
    recorder.loading = false;
    header->prRefreshScrollViewDataSourceDidFinishedLoading(table.get());
    driver->advance(1);
    EXPECT_EQ(table->contentInset().top, 0);
    EXPECT_DOUBLE_EQ(table->contentOffset().y, 0);
}

TEST_F(RefreshHeaderTest, TheArrowIsDrawnUntilLoadingHidesIt) {
    auto arrowPixel = [&]() {
        auto shot = driver->snapshot();
        // The stem of the arrow: 15 points into the arrow, 20 points down it;
        // the arrow's top sits 65 points above the content's top.
        double y = -table->contentOffset().y - 65 + 20;
        return shot->pixel(int(25 + 15), int(y));
    };
    table->setBackgroundColor(ui::Color::blackColor());
    touchDown();
    pullTo(90);
    ui::Rgba shown = arrowPixel();
    EXPECT_GT(shown.a, 200);
    EXPECT_GT(shown.r, 200);
    release();
    ASSERT_EQ(header->state(), PrRefreshLoading);
    driver->advance(1);
    ui::Rgba hidden = arrowPixel();
    EXPECT_LT(hidden.r, 100) << "the arrow is hidden while loading";
}

}  // namespace

// A delegate that went away is not asked: a pull past the threshold
// triggers no one.
TEST_F(RefreshHeaderTest, ADelegateThatWentAwayIsNotAsked) {
    auto gone = std::make_unique<RefreshRecorder>();
    header->setDelegate(gone.get());
    gone.reset();
    EXPECT_EQ(header->delegate(), nullptr);
    pullAndRelease(100);
    driver->advance(1);
    header->refreshLastUpdatedDate();
}
