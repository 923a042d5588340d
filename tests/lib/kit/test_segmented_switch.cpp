// The segmented on/off switch and the shared cells that carry it: layout
// from measured titles, taps and drags through the headless driver, and
// which changes reach the handlers and the cell's delegate.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/kit/KAVOCustomCells.h"
#include "lib/kit/SwSegmentedControl.h"
#include "platform/shell/Driver.h"
#include "platform/ui/Text.h"
#include "tests/lib/kit/WidgetFixture.h"

namespace {

class Listener : public SwSegmentedControlDelegate {
public:
    void segmentedControl(SwSegmentedControl*, unsigned index) override { selected.push_back(index); }
    std::vector<unsigned> selected;
};

// Fixed-width text: " 开 " in bold 15 is 22.5 wide.
class SwitchTest : public kittest::WidgetFixture {
protected:
    // An on/off switch at (100, 100) in the window, settled on `index`.
    std::shared_ptr<SwSegmentedControl> makeSwitch(unsigned index = 0) {
        auto control = SwSegmentedControl::create({" 开 ", " 关 "});
        host->addSubview(control);
        control->setFrame({100, 100, control->bounds().width(), control->bounds().height()});
        control->moveThumbToIndex(index, false);
        driver->advance(0.2);
        control->changeHandler = [this](unsigned i) { changes.push_back(i); };
        return control;
    }
    ui::Point at(double x) const { return {100 + x, 115}; }

    std::vector<unsigned> changes;
};

TEST_F(SwitchTest, LaysOutEvenSegmentsAndThumbRectangles) {
    auto control = SwSegmentedControl::create({" 开 ", " 关 "});
    host->addSubview(control);
    // 22.5 + 10 + 10 + 2 + 2 = 46.5, rounded up to an even 48.
    EXPECT_EQ(control->segmentWidth(), 48);
    EXPECT_EQ(control->bounds(), ui::Rect(0, 0, 96, 30));
    EXPECT_EQ(control->thumbHeight(), 25);
    const std::vector<ui::Rect> rects = {{2, 2, 44, 25}, {50, 2, 44, 25}};
    EXPECT_EQ(control->thumbRects(), rects);
    EXPECT_EQ(control->thumb()->frame(), rects[0]);
    EXPECT_EQ(control->thumb()->label()->text(), " 开 ");
    EXPECT_EQ(control->thumb()->tintColor(), ui::Color::orangeColor());
    EXPECT_EQ(control->subviews().front().get(), control->thumb());

    // Entering a superview again lays out afresh: no stale rectangles pile up,
    // and a new font is taken into account.
    control->removeFromSuperview();
    control->setFont(ui::Font::boldSystemFont(20));  // 30 + 24 = 54
    host->addSubview(control);
    EXPECT_EQ(control->segmentWidth(), 54);
    EXPECT_EQ(control->thumbRects(), (std::vector<ui::Rect>{{2, 2, 50, 25}, {56, 2, 50, 25}}));
    EXPECT_EQ(std::count(control->subviews().begin(), control->subviews().end(),
                         std::static_pointer_cast<ui::View>(control->thumb()->shared_from_this())),
              1);
}

TEST_F(SwitchTest, RealFontGivesEqualEvenSegments) {
    ui::setTextMeasurer(nullptr);
    auto control = SwSegmentedControl::create({" 开 ", " 关 "});
    host->addSubview(control);
    ui::Font bold = ui::Font::boldSystemFont(15);
    EXPECT_EQ(ui::sizeWithFont(" 开 ", bold).width, ui::sizeWithFont(" 关 ", bold).width);
    double w = control->segmentWidth();
    EXPECT_GT(w, 24);
    EXPECT_EQ(std::fmod(w, 2.0), 0);
    EXPECT_EQ(control->bounds().width(), 2 * w);
}

TEST_F(SwitchTest, TapsToggleOrSelectTheSegmentUnderTheFinger) {
    struct Case {
        const char* name;
        unsigned start;
        double x;  // in the control
        unsigned end;
        std::vector<unsigned> changes;
    };
    const Case cases[] = {
        {"tap on the thumb at 0 toggles", 0, 24, 1, {1}},         {"tap on the thumb at 1 toggles", 1, 72, 0, {0}},
        {"tap on the track selects segment 1", 0, 72, 1, {1}},    {"tap on the track selects segment 0", 1, 20, 0, {0}},
        {"tap beside the thumb on its own segment", 0, 1, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        changes.clear();
        auto control = makeSwitch(c.start);
        EXPECT_EQ(driver->tap(at(c.x)), control.get());
        driver->advance(0.35);
        EXPECT_EQ(control->selectedIndex(), c.end);
        EXPECT_EQ(changes, c.changes);
        EXPECT_EQ(control->thumb()->frame(), control->thumbRects()[c.end]);
        EXPECT_EQ(control->thumb()->tintColor(), c.end == 0 ? ui::Color::orangeColor() : ui::Color::grayColor());
        EXPECT_EQ(control->thumb()->label()->text(), control->titles()[c.end]);
        EXPECT_TRUE(control->isActivated());
        control->removeFromSuperview();
    }
}

TEST_F(SwitchTest, AListenerThatPutsTheThumbBackHasTheLastWord) {
    // A screen refuses "off" (its store would not take it) and puts the
    // switch back from its change handler or from a value-change target.
    for (bool fromHandler : {true, false}) {
        SCOPED_TRACE(fromHandler ? "change handler" : "value-change target");
        auto control = makeSwitch(0);
        int refusals = 0;
        auto refuse = [&] {
            ++refusals;
            control->moveThumbToIndex(0, false);
        };
        if (fromHandler) {
            control->changeHandler = [&](unsigned index) {
                if (index == 1) refuse();
            };
        } else {
            control->addTarget(
                this,
                [&](ui::Control*, const ui::Event*) {
                    if (control->selectedIndex() == 1) refuse();
                },
                ui::kControlEventValueChanged);
        }
        driver->tap(at(24));
        driver->advance(0.5);
        EXPECT_EQ(refusals, 1);
        EXPECT_EQ(control->selectedIndex(), 0u);
        EXPECT_EQ(control->thumb()->frame(), control->thumbRects()[0]);
        EXPECT_EQ(control->thumb()->tintColor(), ui::Color::orangeColor());
        EXPECT_EQ(control->thumb()->label()->text(), " 开 ");
        EXPECT_TRUE(control->isActivated());
        control->removeTarget(this, ui::kControlEventValueChanged);
        control->changeHandler = nullptr;
        control->removeFromSuperview();
    }
}

TEST_F(SwitchTest, DragPastEitherEdgeLandsOnTheEndSegment) {
    struct Case {
        const char* name;
        unsigned start;
        double from, to;
        unsigned end;
    };
    const Case cases[] = {
        {"right, beyond the bounds", 0, 24, 160, 1},
        {"left, beyond the bounds", 1, 72, -60, 0},
        {"right, released inside", 0, 24, 80, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        changes.clear();
        auto control = makeSwitch(c.start);
        driver->drag(at(c.from), at(c.to), 12);
        driver->advance(0.35);
        EXPECT_EQ(control->selectedIndex(), c.end);
        EXPECT_EQ(changes, std::vector<unsigned>{c.end}) << "one change, after the finger left";
        EXPECT_EQ(control->thumb()->frame(), control->thumbRects()[c.end]);
        control->removeFromSuperview();
    }
}

TEST_F(SwitchTest, ThumbFollowsTheFingerAndCrossFadesTitles) {
    auto control = makeSwitch(0);
    control->setCrossFadeLabelsOnDrag(true);
    ui::Window& w = driver->window();
    w.sendTouch(ui::TouchPhase::Began, at(24), 1);
    w.sendTouch(ui::TouchPhase::Moved, at(60), 2);
    // Centre 60 of segments 48 wide: a quarter into segment 1.
    EXPECT_EQ(control->thumb()->center().x, 60);
    EXPECT_DOUBLE_EQ(control->thumb()->label()->alpha(), 0.75);
    EXPECT_EQ(control->thumb()->label()->text(), " 关 ");
    EXPECT_EQ(control->thumb()->secondLabel()->text(), " 开 ");
    EXPECT_DOUBLE_EQ(control->thumb()->secondLabel()->alpha(), 0.25);
    EXPECT_TRUE(changes.empty());
    w.sendTouch(ui::TouchPhase::Cancelled, at(60), 3);
    // A cancel puts the thumb back on the segment it started from, telling no one.
    EXPECT_EQ(control->thumb()->frame(), control->thumbRects()[0]);
    EXPECT_EQ(control->selectedIndex(), 0u);
    EXPECT_TRUE(changes.empty());
}

TEST_F(SwitchTest, ChangesFromCodeNeverReachTheChangeHandler) {
    Listener listener;
    auto control = makeSwitch(0);
    control->setDelegate(&listener);
    int valueChanged = 0, settled = 0;
    control->addTarget(
        this, [&](ui::Control*, const ui::Event*) { ++valueChanged; }, ui::kControlEventValueChanged);
    control->selectedSegmentChangedHandler = [&](SwSegmentedControl*) { ++settled; };

    control->moveThumbToIndex(1, true);
    driver->advance(0.35);
    control->moveThumbToIndex(1, false);  // the same index again
    control->moveThumbToIndex(7, false);  // no such segment: ignored
    EXPECT_EQ(control->selectedIndex(), 1u);
    EXPECT_EQ(valueChanged, 2);
    EXPECT_EQ(settled, 2);
    EXPECT_EQ(listener.selected, (std::vector<unsigned>{1, 1}));
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(control->thumb()->tintColor(), ui::Color::grayColor());
    control->setDelegate(nullptr);
}

// toggle() goes to the other segment of the selected one, as a tap on the
// thumb does: called from code before any touch, or after the thumb was
// moved from code since the last touch.
// A change handler, value-change target or selection handler that throws:
// the exception reaches the caller, and the switch is left at rest on the
// segment that is selected, showing its title (the handler's throw refuses
// the change; the others come after it was made).
TEST_F(SwitchTest, AListenerThatThrowsLeavesTheSwitchAtRestOnTheSelectedSegment) {
    struct Case {
        const char* name;
        unsigned selectedAfter;
    };
    for (const Case& c : {Case{"change handler", 0}, Case{"value-change target", 1}, Case{"selection handler", 1}}) {
        SCOPED_TRACE(c.name);
        auto control = makeSwitch(0);
        const std::string which = c.name;
        if (which == "change handler")
            control->changeHandler = [](unsigned) { throw std::runtime_error("refused"); };
        else if (which == "value-change target")
            control->addTarget(
                this, [](ui::Control*, const ui::Event*) { throw std::runtime_error("refused"); },
                ui::kControlEventValueChanged);
        else
            control->selectedSegmentChangedHandler = [](SwSegmentedControl*) { throw std::runtime_error("refused"); };
        EXPECT_THROW(
            {
                control->toggle();
                driver->advance(0.5);
            },
            std::runtime_error);
        driver->advance(0.5);
        const unsigned i = c.selectedAfter;
        EXPECT_EQ(control->selectedIndex(), i);
        EXPECT_EQ(control->thumb()->frame(), control->thumbRects()[i]);
        EXPECT_EQ(control->thumb()->label()->text(), control->titles()[i]);
        EXPECT_TRUE(control->isActivated());
        control->removeTarget(this, ui::kControlEventValueChanged);
        control->removeFromSuperview();
    }
}

TEST_F(SwitchTest, ToggleFromCodeGoesToTheOtherSegment) {
    auto control = makeSwitch(0);
    struct Step {
        const char* name;
        std::function<void()> act;
        unsigned index;
    };
    const Step steps[] = {
        {"toggle before any touch", [&] { control->toggle(); }, 1},
        {"tap on the thumb", [&] { driver->tap(at(72)); }, 0},
        {"moved from code", [&] { control->moveThumbToIndex(1, false); }, 1},
        {"toggle after the move", [&] { control->toggle(); }, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        driver->advance(0.35);
        EXPECT_EQ(control->selectedIndex(), step.index);
        EXPECT_EQ(control->thumb()->frame(), control->thumbRects()[step.index]);
        EXPECT_EQ(control->thumb()->label()->text(), control->titles()[step.index]);
    }
    // The toggles and the tap are the user's changes; the move is not.
    EXPECT_EQ(changes, (std::vector<unsigned>{1, 0, 0}));
}

// A selection made before the control is in a view is kept and shown once
// it is laid out; an index beyond the segments is still ignored.
TEST_F(SwitchTest, ASelectionBeforeTheLayoutIsShownOnceLaidOut) {
    auto control = SwSegmentedControl::create({" 开 ", " 关 "});
    int valueChanged = 0;
    control->addTarget(
        this, [&](ui::Control*, const ui::Event*) { ++valueChanged; }, ui::kControlEventValueChanged);
    control->moveThumbToIndex(1, false);
    control->moveThumbToIndex(2, false);
    EXPECT_EQ(control->selectedIndex(), 1u);
    host->addSubview(control);
    driver->advance(0.2);
    EXPECT_EQ(control->selectedIndex(), 1u);
    EXPECT_EQ(control->thumb()->frame(), control->thumbRects()[1]);
    EXPECT_EQ(control->thumb()->tintColor(), ui::Color::grayColor());
    EXPECT_EQ(control->thumb()->label()->text(), " 关 ");
    EXPECT_EQ(valueChanged, 1) << "the value change comes with the layout";
    control->removeTarget(this, ui::kControlEventValueChanged);
}

// A change handler that takes the switch away (its row is reloaded) and
// lets go of it: the snap that called it ends safely.
TEST_F(SwitchTest, AHandlerThatRemovesTheSwitchEndsTheSnapSafely) {
    auto control = makeSwitch(0);
    std::weak_ptr<ui::View> gone = control;
    control->changeHandler = [&](unsigned index) {
        changes.push_back(index);
        control->removeFromSuperview();
        control.reset();
    };
    driver->tap(at(24));
    driver->advance(0.5);
    EXPECT_EQ(changes, std::vector<unsigned>{1});
    EXPECT_TRUE(gone.expired());
}

class CellListener : public KAVOCustomCellButtonPress {
public:
    void customCellButtonPressed(KAVOAccountProtectLabelCell* cell, int row) override {
        buttons.push_back({cell, row});
    }
    void customCellButtonPressed(KAVOAccountProtectLabelCell* cell, int row, int segment) override {
        switches.push_back({cell, row, segment});
    }
    struct Switch {
        KAVOAccountProtectLabelCell* cell;
        int row, segment;
        bool operator==(const Switch&) const = default;
    };
    struct Press {
        KAVOAccountProtectLabelCell* cell;
        int row;
        bool operator==(const Press&) const = default;
    };
    std::vector<Switch> switches;
    std::vector<Press> buttons;
};

TEST_F(SwitchTest, OperationCellReportsItsSwitchWithCellAndRow) {
    CellListener listener;
    auto cell = std::static_pointer_cast<KAVOAccountProtectOpertationCell>(
        makeKAVOCellFromLayout(KAVOCellClass::Operation, "APCustomCell3"));
    cell->setCellIndex(4);
    cell->setDelegate(&listener);
    host->addSubview(cell);
    driver->settle();
    SwSegmentedControl* sw = cell->segmentControl();
    ASSERT_TRUE(sw);
    EXPECT_EQ(sw->titles(), (std::vector<std::string>{" 开 ", " 关 "}));
    // Centred 3 points from the right edge, 25 from the top.
    EXPECT_EQ(sw->center(), (ui::Point{320 - 48 - 3, 25}));
    EXPECT_EQ(sw->frame(), ui::Rect(221, 10, 96, 30));

    driver->tap(ui::Point{221 + 72, 25});  // " 关 "
    driver->advance(0.35);
    driver->tap(ui::Point{221 + 20, 25});  // back to " 开 "
    driver->advance(0.35);
    using S = CellListener::Switch;
    EXPECT_EQ(listener.switches, (std::vector<S>{{cell.get(), 4, 1}, {cell.get(), 4, 0}}));
    EXPECT_EQ(sw->thumb()->tintColor(), ui::Color::orangeColor());

    // Filling the row from the stored state sends nothing.
    sw->moveThumbToIndex(1, false);
    driver->advance(0.2);
    EXPECT_EQ(listener.switches.size(), 2u);
    EXPECT_EQ(sw->thumb()->tintColor(), ui::Color::grayColor());
    cell->setDelegate(nullptr);
}

TEST_F(SwitchTest, CellFactoriesAndTheSettingButton) {
    ui::TableView table({0, 0, 320, 400});
    registerKAVOCellFactory(table, "SettingCustomCell8", KAVOCellClass::Setting);
    registerKAVOCellFactory(table, "APCustomCell2", KAVOCellClass::Label, {320, 50});
    registerKAVOCellFactory(table, "SettingCustomCell10", KAVOCellClass::SettingWithButton);

    auto setting =
        std::dynamic_pointer_cast<KAVOSettingCell>(table.dequeueReusableCellWithIdentifier("SettingCustomCell8"));
    ASSERT_TRUE(setting);
    EXPECT_EQ(setting->reuseIdentifier(), "SettingCustomCell8");
    EXPECT_TRUE(setting->segmentControl());
    EXPECT_TRUE(setting->customImageView());
    CellListener listener;
    setting->setDelegate(&listener);
    setting->setCellIndex(9);
    setting->logoutButtonPressed(nullptr);
    using P = CellListener::Press;
    EXPECT_EQ(listener.buttons, (std::vector<P>{{setting.get(), 9}}));
    EXPECT_TRUE(listener.switches.empty());

    auto label = std::dynamic_pointer_cast<KAVOAccountProtectLabelCell>(
        table.dequeueReusableCellWithIdentifier("APCustomCell2"));
    ASSERT_TRUE(label);
    EXPECT_STREQ(label->className(), "KAVOAccountProtectLabelCell");
    EXPECT_TRUE(label->titleLabel());
    EXPECT_EQ(label->frame().height(), 50);

    auto withButton = std::dynamic_pointer_cast<KAVOSettingWithButton>(
        table.dequeueReusableCellWithIdentifier("SettingCustomCell10"));
    ASSERT_TRUE(withButton);
    EXPECT_TRUE(withButton->button());

    // Made in code, a cell has no switch and no layout views.
    KAVOAccountProtectOpertationCell bare(ui::TableViewCellStyle::Default, "x");
    EXPECT_EQ(bare.segmentControl(), nullptr);
    EXPECT_EQ(bare.titleLabel(), nullptr);
    setting->setDelegate(nullptr);
}

// Insets no segment can hold (a caller's endless or unknown width): the
// switch lays out, takes taps and drags and switches from code without
// reading a position that is no number as a segment.
TEST_F(SwitchTest, InsetsOfNoFiniteWidthStillSwitch) {
    struct Case {
        const char* name;
        ui::EdgeInsets titles, thumb;
    };
    const double inf = INFINITY, nan = std::nan("");
    const Case cases[] = {
        {"endless title inset", {0, inf, 0, 10}, {2, 2, 3, 2}},
        {"endless thumb inset", {0, 10, 0, 10}, {2, inf, 3, 2}},
        {"title inset no number", {0, nan, 0, 10}, {2, 2, 3, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto control = SwSegmentedControl::create({" 开 ", " 关 "});
        control->setTitleEdgeInsets(c.titles);
        control->setThumbEdgeInset(c.thumb);
        control->setCrossFadeLabelsOnDrag(true);
        host->addSubview(control);
        control->setFrame({100, 100, 96, 30});
        EXPECT_TRUE(std::isfinite(control->segmentWidth()));
        driver->tap(at(24));
        driver->drag(at(10), at(90), 4);
        driver->advance(0.35);
        control->moveThumbToIndex(0, false);
        control->toggle();
        driver->advance(0.35);
        EXPECT_EQ(control->selectedIndex(), 1u);
        control->toggle();
        driver->advance(0.35);
        EXPECT_EQ(control->selectedIndex(), 0u);
        EXPECT_TRUE(driver->snapshot());
        control->removeFromSuperview();
    }
}

// Insets and heights that leave the thumb no room (a caller's negative
// insets, a height less than the thumb's insets or no number): the thumb
// gets no width or no height there, not a negative one that would put it
// beside the track, and it stays on the selected segment as it switches.
TEST_F(SwitchTest, InsetsAndHeightsLeavingNoRoomGiveAThumbOfNoSize) {
    struct Case {
        const char* name;
        ui::EdgeInsets titles;
        double height;
    };
    const Case cases[] = {
        {"title insets wider than nothing", {0, -100, 0, -100}, 30},
        {"a height below the thumb's insets", {0, 10, 0, 10}, -3},
        {"a height that is no number", {0, 10, 0, 10}, std::nan("")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto control = SwSegmentedControl::create({" 开 ", " 关 "});
        control->setTitleEdgeInsets(c.titles);
        control->setHeight(c.height);
        host->addSubview(control);
        for (const ui::Rect& r : control->thumbRects()) {
            EXPECT_GE(r.width(), 0);
            EXPECT_GE(r.height(), 0);
        }
        for (unsigned expected : {1u, 0u}) {
            control->toggle();
            driver->advance(0.35);
            EXPECT_EQ(control->selectedIndex(), expected);
            EXPECT_EQ(control->thumb()->frame(), control->thumbRects()[expected]);
        }
        control->removeFromSuperview();
    }
}

}  // namespace

// Listeners that went away are not called, and a thumb kept after its switch
// went no longer reads it.
TEST_F(SwitchTest, ListenersThatWentAwayAreNotCalled) {
    auto control = makeSwitch(0);
    auto listener = std::make_unique<Listener>();
    control->setDelegate(listener.get());
    listener.reset();
    EXPECT_EQ(control->delegate(), nullptr);
    driver->tap(at(72));
    driver->advance(0.5);
    EXPECT_EQ(changes, std::vector<unsigned>{1});

    auto cellListener = std::make_unique<CellListener>();
    auto cell = std::static_pointer_cast<KAVOAccountProtectOpertationCell>(
        makeKAVOCellFromLayout(KAVOCellClass::Operation, "APCustomCell3"));
    cell->setDelegate(cellListener.get());
    host->addSubview(cell);
    driver->settle();
    cellListener.reset();
    EXPECT_EQ(cell->delegate(), nullptr);
    driver->tap(ui::Point{221 + 72, 25});
    driver->advance(0.35);
    cell->removeFromSuperview();

    auto thumb = std::static_pointer_cast<SwSegmentedThumb>(control->thumb()->shared_from_this());
    control->removeFromSuperview();
    control.reset();
    EXPECT_EQ(thumb->segmentedControl(), nullptr);
    thumb->setFrame({0, 0, 44, 25});
    EXPECT_TRUE(thumb->snapshot(1));
}

// The table lets a cell go while a finger still drags its switch (the screen
// closes under the finger): the touch keeps the switch, and its end reaches
// neither the cell that went nor the cell's delegate.
TEST_F(SwitchTest, ACellThatGoesMidDragHearsNothingOfTheRelease) {
    CellListener listener;
    auto cell = std::static_pointer_cast<KAVOAccountProtectOpertationCell>(
        makeKAVOCellFromLayout(KAVOCellClass::Operation, "APCustomCell3"));
    cell->setDelegate(&listener);
    host->addSubview(cell);
    driver->settle();
    const double t = 1;
    driver->window().sendTouch(ui::TouchPhase::Began, {221 + 20, 25}, t);
    driver->advance(0.3);
    driver->window().sendTouch(ui::TouchPhase::Moved, {221 + 50, 25}, t + 0.1);
    driver->window().sendTouch(ui::TouchPhase::Moved, {221 + 80, 25}, t + 0.2);
    std::weak_ptr<ui::View> gone = cell;
    cell->removeFromSuperview();
    cell.reset();
    ASSERT_TRUE(gone.expired());
    driver->window().sendTouch(ui::TouchPhase::Ended, {221 + 80, 25}, t + 0.3);
    driver->advance(1);
    EXPECT_TRUE(listener.switches.empty());
}

// A touch that ends without a release on the switch (cancelled by a second
// finger, or the switch disabled under it) leaves the thumb at rest on the
// selected segment: its title shown, not held, so the next touch starts
// afresh, and no one told of a change. So also after the finger carried the
// thumb onto the other segment and past the track's end, where it snapped.
TEST_F(SwitchTest, ATouchCutShortLeavesTheThumbAtRest) {
    struct Case {
        const char* name;
        bool crossFade;
        std::vector<double> moves;
        std::function<void(SwSegmentedControl&)> cut;
    };
    ui::Window& w = driver->window();
    const auto cancel = [&](SwSegmentedControl&) { w.sendTouch(ui::TouchPhase::Cancelled, at(40), 3); };
    const auto disable = [&](SwSegmentedControl& c) {
        c.setEnabled(false);
        w.sendTouch(ui::TouchPhase::Ended, at(40), 3);
        c.setEnabled(true);
    };
    const Case cases[] = {
        {"cancelled", false, {40}, cancel},
        {"cancelled, titles cross-faded", true, {40}, cancel},
        {"disabled, then released", false, {40}, disable},
        {"cancelled after a snap past the end", false, {70, 160}, cancel},
        {"cancelled after a snap past the end, titles cross-faded", true, {70, 160}, cancel},
        {"disabled after a snap past the end", false, {70, 160}, disable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        changes.clear();
        auto control = makeSwitch(0);
        control->setCrossFadeLabelsOnDrag(c.crossFade);
        w.sendTouch(ui::TouchPhase::Began, at(24), 1);
        for (double x : c.moves) w.sendTouch(ui::TouchPhase::Moved, at(x), 2);
        c.cut(*control);
        driver->advance(0.35);
        SwSegmentedThumb* thumb = control->thumb();
        EXPECT_EQ(control->selectedIndex(), 0u);
        EXPECT_EQ(thumb->frame(), control->thumbRects()[0]);
        EXPECT_FALSE(thumb->isSelected());
        EXPECT_EQ(thumb->alpha(), 1);
        EXPECT_EQ(thumb->label()->text(), " 开 ");
        EXPECT_EQ(thumb->label()->alpha(), 1);
        EXPECT_TRUE(changes.empty());
        // A tap beside the thumb on its own segment keeps it there.
        driver->tap(at(1));
        driver->advance(0.35);
        EXPECT_EQ(control->selectedIndex(), 0u);
        EXPECT_TRUE(changes.empty());
        control->removeFromSuperview();
    }
    // The same tap while the thumb still slides from a toggle: the toggle's
    // hold on the thumb does not make it a second toggle.
    auto control = makeSwitch(0);
    driver->tap(at(24));
    driver->advance(0.05);
    driver->tap(at(95));
    driver->advance(0.35);
    EXPECT_EQ(control->selectedIndex(), 1u);
    EXPECT_EQ(changes, std::vector<unsigned>{1});
}

// A font whose size is no number (a caller's) lays the switch out, draws it
// and lets it switch; only its titles have nowhere to go.
TEST_F(SwitchTest, AFontSizeThatIsNoNumberStillSwitches) {
    auto control = SwSegmentedControl::create({" 开 ", " 关 "});
    control->setFont(ui::Font::boldSystemFont(std::nan("")));
    host->addSubview(control);
    EXPECT_TRUE(driver->snapshot());
    control->toggle();
    driver->advance(0.35);
    EXPECT_EQ(control->selectedIndex(), 1u);
    EXPECT_EQ(control->thumb()->label()->text(), " 关 ");
}
