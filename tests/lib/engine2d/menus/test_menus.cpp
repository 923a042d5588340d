#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "lib/engine2d/menus/GxMenu.h"
#include "lib/engine2d/menus/GxMenuItem.h"
#include "lib/engine2d/nodes/GxEnvironment.h"
#include "platform/ui/Application.h"

using namespace engine2d;

namespace {

// A label without drawing: text, a colour and a size per character.
class FakeLabel : public GxNode, public GxRGBAProtocol, public GxLabelProtocol {
public:
    void setString(const std::string& t) override {
        text_ = t;
        setContentSize(Size{10.0f * float(t.size()), 20});
    }
    const std::string& string() const override { return text_; }
    gxColor3B color() const override { return color_; }
    void setColor(gxColor3B c) override { color_ = c; }
    uint8_t opacity() const override { return opacity_; }
    void setOpacity(uint8_t o) override { opacity_ = o; }

private:
    std::string text_;
    gxColor3B color_{255, 255, 255};
    uint8_t opacity_ = 255;
};

std::shared_ptr<GxNode> box(float w, float h) {
    auto n = GxNode::node();
    n->setContentSize(Size{w, h});
    return n;
}

class Menus : public testing::Test {
protected:
    void SetUp() override {
        env().winSize = Size{480, 320};
        dispatcher_ = std::make_shared<GxTouchDispatcher>();
        env().setTouchDispatcher(dispatcher_);
        statusBar_ = float(ui::Application::shared().statusBarFrame().size.height);
    }
    void TearDown() override {
        env().actionManager()->removeAllActions();
        env().setTouchDispatcher(nullptr);
    }
    static GxEnvironment& env() { return GxEnvironment::shared(); }
    // A touch at a point of the menu's own space.
    GxTouch touchAt(float x, float y) {
        float worldY = y + (320 - statusBar_) / 2;
        return std::make_shared<ui::Touch>(nullptr, ui::Point{x + 240, 320 - worldY}, 0);
    }
    void began(const GxTouch& t) { dispatcher_->touchesBegan({t}, ui::Event{}); }
    void moved(const GxTouch& t) { dispatcher_->touchesMoved({t}, ui::Event{}); }
    void ended(const GxTouch& t) { dispatcher_->touchesEnded({t}, ui::Event{}); }
    std::shared_ptr<GxTouchDispatcher> dispatcher_;
    float statusBar_ = 0;
};

std::shared_ptr<GxMenuItemSprite> item(std::vector<std::string>& log, const std::string& name, Point at) {
    auto i = GxMenuItemSprite::itemWithNormalSprite(box(100, 40), box(100, 40), nullptr,
                                                    [&log, name](GxMenuItem*) { log.push_back(name); });
    i->setPosition(at);
    return i;
}

TEST_F(Menus, SelectionFollowsTheTouchAndTheItemUnderTheLiftActivates) {
    std::vector<std::string> log;
    auto a = item(log, "a", Point{0, 0});
    auto b = item(log, "b", Point{0, 100});
    auto over = item(log, "over", Point{20, 0});  // overlaps a, later in child order
    auto menu = GxMenu::menuWithArray({a, b, over});
    menu->onEnter();
    ASSERT_EQ(dispatcher_->targetedHandlers().size(), 1u);
    EXPECT_EQ(dispatcher_->targetedHandlers()[0]->priority(), kGxMenuHandlerPriority);

    // Begins on a (the earlier child wins the overlap), ends on b.
    auto t = touchAt(10, 0);
    began(t);
    EXPECT_TRUE(a->isSelected());
    EXPECT_TRUE(a->selectedImage()->visible());
    EXPECT_FALSE(a->normalImage()->visible());
    // A second finger is not claimed while one is tracked.
    auto other = touchAt(0, 100);
    began(other);
    EXPECT_FALSE(b->isSelected());
    EXPECT_EQ(dispatcher_->targetedHandlers()[0]->claimedTouches().size(), 1u);
    // Cancelled: unselected, nothing runs.
    dispatcher_->touchesCancelled({t}, ui::Event{});
    EXPECT_FALSE(a->isSelected());
    EXPECT_EQ(menu->state(), kGxMenuStateWaiting);
    EXPECT_TRUE(log.empty());

    // Begins on a, moves off everything, then onto b, lifted on b.
    auto g = std::make_shared<ui::Touch>(nullptr, touchAt(0, 0)->locationInView(nullptr), 0);
    began(g);
    EXPECT_TRUE(a->isSelected());
    g->update(ui::TouchPhase::Moved, touchAt(300, 0)->locationInView(nullptr), 0);
    moved(g);
    EXPECT_FALSE(a->isSelected());
    EXPECT_EQ(menu->selectedItem(), nullptr);
    g->update(ui::TouchPhase::Moved, touchAt(0, 100)->locationInView(nullptr), 0);
    moved(g);
    EXPECT_TRUE(b->isSelected());
    ended(g);
    EXPECT_FALSE(b->isSelected());
    EXPECT_EQ(log, (std::vector<std::string>{"b"}));

    // Lifted off every item: nothing runs.
    auto h = std::make_shared<ui::Touch>(nullptr, touchAt(0, 0)->locationInView(nullptr), 0);
    began(h);
    h->update(ui::TouchPhase::Moved, touchAt(-300, 0)->locationInView(nullptr), 0);
    moved(h);
    ended(h);
    EXPECT_EQ(log.size(), 1u);
    menu->onExit();
    EXPECT_TRUE(dispatcher_->targetedHandlers().empty());
}

// The items change under a finger that is down: whatever the finger does
// next reaches only items that are still there, and a removed item is not
// activated.
TEST_F(Menus, ItemsRemovedOrReplacedWhileAFingerIsDown) {
    enum Next { Move, Lift, Leave };
    for (Next next : {Move, Lift, Leave}) {
        SCOPED_TRACE(int(next));
        std::vector<std::string> log;
        auto menu = GxMenu::menuWithArray({item(log, "a", Point{0, 0})});
        menu->onEnter();
        auto t = touchAt(0, 0);
        began(t);
        ASSERT_EQ(menu->state(), kGxMenuStateTrackingTouch);
        // Replaced: the touched item is released, a new one lies beside it.
        menu->removeAllChildrenWithCleanup(true);
        menu->addChild(item(log, "b", Point{0, 100}));
        if (next == Move) {
            t->update(ui::TouchPhase::Moved, touchAt(0, 100)->locationInView(nullptr), 0);
            moved(t);
            EXPECT_EQ(menu->selectedItem(), menu->children()->objectAtIndex(0).get());
            ended(t);
            EXPECT_EQ(log, (std::vector<std::string>{"b"}));
        } else if (next == Lift) {
            ended(t);
            EXPECT_TRUE(log.empty());
        } else {
            menu->onExit();
            EXPECT_TRUE(log.empty());
        }
        EXPECT_EQ(menu->state(), kGxMenuStateWaiting);
        menu->onExit();
    }

    // Taken out but still alive elsewhere: unselected, not activated.
    std::vector<std::string> log;
    auto kept = item(log, "kept", Point{0, 0});
    auto menu = GxMenu::menuWithArray({kept});
    menu->onEnter();
    auto t = touchAt(0, 0);
    began(t);
    menu->removeChild(kept.get(), true);
    ended(t);
    EXPECT_FALSE(kept->isSelected());
    EXPECT_TRUE(log.empty());
    menu->onExit();
}

TEST_F(Menus, HiddenDisabledItemsAndHiddenAncestorsTakeNoTouch) {
    std::vector<std::string> log;
    auto top = item(log, "top", Point{0, 0});
    auto below = item(log, "below", Point{0, 0});
    top->setVisible(false);
    auto menu = GxMenu::menuWithArray({top, below});
    menu->onEnter();
    auto t = touchAt(0, 0);
    began(t);
    EXPECT_EQ(menu->selectedItem(), below.get());
    ended(t);
    below->setIsEnabled(false);
    auto u = touchAt(0, 0);
    began(u);
    EXPECT_EQ(menu->state(), kGxMenuStateWaiting);
    below->setIsEnabled(true);

    auto parent = GxNode::node();
    parent->addChild(menu);
    parent->setVisible(false);
    auto v = touchAt(0, 0);
    began(v);
    EXPECT_EQ(menu->state(), kGxMenuStateWaiting);
    EXPECT_EQ(log, (std::vector<std::string>{"below"}));
    menu->onExit();

    auto empty = GxMenu::menuWithArray({});
    empty->alignItemsVertically();
    empty->alignItemsInColumns({1});
    EXPECT_EQ(empty->childrenCount(), 0u);
}

TEST_F(Menus, ColumnsAndRowsLayOutItemsAndNeverReadPastTheCounts) {
    std::vector<std::string> log;
    std::vector<std::shared_ptr<GxMenuItem>> three;
    for (int i = 0; i < 3; ++i) {
        auto it = GxMenuItemSprite::itemWithNormalSprite(box(60, 40), nullptr);
        it->setPosition(Point{7, 7});
        three.push_back(it);
    }
    auto menu = GxMenu::menuWithArray(three);
    menu->alignItemsInColumns({2, 1});
    EXPECT_EQ(three[0]->position().x, -80);
    EXPECT_EQ(three[0]->position().y, 22);
    EXPECT_EQ(three[1]->position().x, 80);
    EXPECT_EQ(three[2]->position().x, 0);
    EXPECT_EQ(three[2]->position().y, -23);

    // Counts covering fewer items than there are: the rest stay put.
    for (auto& i : three) i->setPosition(Point{7, 7});
    menu->alignItemsInColumns({2});
    EXPECT_EQ(three[2]->position().x, 7);
    menu->alignItemsInRows({1});
    EXPECT_EQ(three[1]->position().x, 80);  // untouched by the row layout
    // A zero count counts as one.
    menu->alignItemsInColumns({0, 0, 0});
    EXPECT_EQ(three[0]->position().x, 0);
    EXPECT_EQ(three[2]->position().x, 0);

    menu->alignItemsVertically();
    EXPECT_EQ(three[0]->position().y, 45);
    EXPECT_EQ(three[2]->position().y, -45);
    menu->alignItemsHorizontallyWithPadding(10);
    EXPECT_EQ(three[0]->position().x, -70);
    EXPECT_EQ(three[1]->position().x, 0);

    // A child that is no item (a separator) takes its place in the layout too.
    auto separator = box(60, 40);
    menu->addChild(separator, 3);
    menu->alignItemsVertically();
    EXPECT_EQ(three[0]->position().y, 67.5f);
    EXPECT_EQ(separator->position().y, -67.5f);
    menu->removeChild(separator.get(), true);

    menu->alignItemsInRows({2, 1});
    // Column one: two items (height -5 + 45 + 45 = 85), column two: one (40).
    EXPECT_EQ(three[0]->position().x, float(-(60 + 10 + 60 + 10 - 10) / 2 + 30));
    EXPECT_EQ(three[0]->position().y, 85.0f / 2 + 160 - 160);
    EXPECT_EQ(three[1]->position().y, 85.0f / 2 - 50);
}

// An item whose size is no number, negative or beyond any screen (a label
// fed garbage, a sprite scaled by NaN) is laid out without the grid
// layouts tripping over it: it measures as nothing or as a bound, and the
// items around it keep sound places.
TEST_F(Menus, GridLayoutsSurviveItemsOfUnsoundSize) {
    const float inf = std::numeric_limits<float>::infinity();
    const float bad[] = {std::nanf(""), -30.0f, inf, -inf, 1e12f};
    for (float b : bad) {
        SCOPED_TRACE(b);
        auto a = GxMenuItemSprite::itemWithNormalSprite(box(60, 40), nullptr);
        auto x = GxMenuItemSprite::itemWithNormalSprite(box(60, 40), nullptr);
        auto c = GxMenuItemSprite::itemWithNormalSprite(box(60, 40), nullptr);
        x->setContentSize(Size{b, b});
        auto menu = GxMenu::menuWithArray({a, x, c});

        // One item per row: the column is centred on the menu's origin.
        menu->alignItemsInColumns({1, 1, 1});
        EXPECT_EQ(a->position().x, 0);
        EXPECT_EQ(c->position().x, 0);
        EXPECT_TRUE(std::isfinite(a->position().y));
        EXPECT_GE(a->position().y, 25);
        EXPECT_EQ(a->position().y, -c->position().y);

        // One item per column: both sound items share a column height.
        menu->alignItemsInRows({1, 1, 1});
        EXPECT_TRUE(std::isfinite(a->position().x));
        EXPECT_TRUE(std::isfinite(c->position().x));
        EXPECT_LT(a->position().x, c->position().x);
        EXPECT_EQ(a->position().y, (40.0f + 320.0f) / 2 - 160);
        EXPECT_EQ(c->position().y, a->position().y);
    }
}

TEST_F(Menus, LabelItemsZoomWhileSelectedAndGreyOutWhileDisabled) {
    auto label = std::make_shared<FakeLabel>();
    label->setString("Play");
    int runs = 0;
    auto it = GxMenuItemLabel::itemWithLabel(label, [&](GxMenuItem*) { ++runs; });
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(it->contentSize().width, 40);
    it->onEnter();
    auto& am = *env().actionManager();
    auto settle = [&] {
        for (int i = 0; i < 4; ++i) am.update(0.05f);
    };
    it->selected();
    settle();
    EXPECT_FLOAT_EQ(it->scale(), 1.2f);
    it->unselected();
    am.update(0.0f);
    am.update(0.05f);
    EXPECT_LT(it->scale(), 1.2f);
    it->selected();  // during the zoom back: the saved scale stays 1
    settle();
    EXPECT_FLOAT_EQ(it->scale(), 1.2f);
    it->activate();
    EXPECT_FLOAT_EQ(it->scale(), 1.0f);
    EXPECT_EQ(runs, 1);

    it->unselected();
    label->setColor(gxColor3B{10, 20, 30});
    it->setIsEnabled(false);
    it->setIsEnabled(false);
    EXPECT_EQ(label->color(), (gxColor3B{126, 126, 126}));
    it->selected();
    it->activate();
    EXPECT_FALSE(it->isSelected());
    EXPECT_EQ(runs, 1);
    it->setIsEnabled(true);
    EXPECT_EQ(label->color(), (gxColor3B{10, 20, 30}));
    it->setString("Quit!");
    EXPECT_EQ(it->contentSize().width, 50);
    // Not a label: refused.
    EXPECT_EQ(GxMenuItemLabel::itemWithLabel(box(1, 1)), nullptr);
    it->cleanup();
    it->activate();
    EXPECT_EQ(runs, 1);
    it->onExit();
}

// An item disabled while a finger is on it: the press ends there. The label
// goes back to its scale, the sprite shows its disabled image through the
// lift; enabled and pressed again, each looks and acts as before. Enabled
// again before the lift, the press stays ended.
TEST_F(Menus, AnItemDisabledWhileAFingerIsOnItLosesItsPressedLook) {
    auto& am = *env().actionManager();
    auto settle = [&] {
        for (int i = 0; i < 4; ++i) am.update(0.05f);
    };
    int runs = 0;
    auto label = std::make_shared<FakeLabel>();
    label->setString("Play");
    auto labelItem = GxMenuItemLabel::itemWithLabel(label, [&](GxMenuItem*) { ++runs; });
    auto spriteItem =
        GxMenuItemSprite::itemWithNormalSprite(box(100, 40), box(100, 40), box(100, 40), [&](GxMenuItem*) { ++runs; });
    // The pressed and the resting look of each.
    auto labelPressed = [&] { return std::fabs(labelItem->scale() - 1.2f) < 1e-4f; };
    auto labelResting = [&] { return labelItem->scale() == 1.0f; };
    auto spriteShows = [&](const std::shared_ptr<GxNode>& image) {
        for (auto& n : {spriteItem->normalImage(), spriteItem->selectedImage(), spriteItem->disabledImage()})
            if (n->visible() != (n == image)) return false;
        return true;
    };
    struct Case {
        std::shared_ptr<GxMenuItem> item;
        std::function<bool()> pressed, disabled, resting;
    } cases[] = {
        {labelItem, labelPressed, labelResting, labelResting},
        {spriteItem, [&] { return spriteShows(spriteItem->selectedImage()); },
         [&] { return spriteShows(spriteItem->disabledImage()); },
         [&] { return spriteShows(spriteItem->normalImage()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item->className());
        runs = 0;
        auto menu = GxMenu::menuWithArray({c.item});
        menu->onEnter();
        auto t = touchAt(0, 0);
        began(t);
        settle();
        ASSERT_TRUE(c.pressed());
        c.item->setIsEnabled(false);
        EXPECT_FALSE(c.item->isSelected());
        settle();
        EXPECT_TRUE(c.disabled());
        ended(t);
        settle();
        EXPECT_TRUE(c.disabled()) << "the lift brings the pressed or normal look back";
        EXPECT_EQ(runs, 0);

        c.item->setIsEnabled(true);
        EXPECT_TRUE(c.resting());
        auto again = touchAt(0, 0);
        began(again);
        settle();
        EXPECT_TRUE(c.pressed());
        ended(again);
        settle();
        EXPECT_TRUE(c.resting());
        EXPECT_EQ(runs, 1);

        // Disabled and enabled again while the finger rests: the press
        // ended with the disabling, and the lift runs nothing.
        auto rests = touchAt(0, 0);
        began(rests);
        settle();
        ASSERT_TRUE(c.pressed());
        c.item->setIsEnabled(false);
        c.item->setIsEnabled(true);
        settle();
        EXPECT_TRUE(c.resting());
        moved(rests);
        ended(rests);
        settle();
        EXPECT_TRUE(c.resting());
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(menu->state(), kGxMenuStateWaiting);
        // The next press acts.
        auto last = touchAt(0, 0);
        began(last);
        ended(last);
        EXPECT_EQ(runs, 2);
        menu->onExit();
    }
}

// An item that, given a colour or opacity, takes the item after it out of
// the menu (its last holder).
class TakesTheNextAway : public GxMenuItemLabel {
public:
    void setColor(gxColor3B c) override {
        GxMenuItemLabel::setColor(c);
        takeNext();
    }
    void setOpacity(uint8_t o) override {
        GxMenuItemLabel::setOpacity(o);
        takeNext();
    }

private:
    void takeNext() {
        auto menu = parent();
        if (!menu || menu->childrenCount() < 2) return;
        const auto& slots = menu->children()->slots();
        for (size_t i = 0; i + 1 < slots.size(); ++i)
            if (slots[i].get() == this) return menu->removeChild(slots[i + 1].get(), true);
    }
};

// A colour or opacity passed to the items reaches those still in the menu,
// also when one item's setter takes another away.
TEST_F(Menus, ColourAndOpacityReachTheItemsStillThere) {
    for (bool colour : {true, false}) {
        auto label = std::make_shared<FakeLabel>(), last = std::make_shared<FakeLabel>();
        label->setString("A");
        last->setString("C");
        auto taker = gxMake<TakesTheNextAway>(label, nullptr);
        auto gone = GxMenuItemLabel::itemWithLabel(std::make_shared<FakeLabel>());
        auto kept = GxMenuItemLabel::itemWithLabel(last);
        auto menu = GxMenu::menuWithArray({taker, gone, kept});
        std::weak_ptr<GxMenuItem> goneRef = gone;
        gone.reset();
        if (colour)
            menu->setColor({1, 2, 3});
        else
            menu->setOpacity(7);
        EXPECT_TRUE(goneRef.expired());
        EXPECT_EQ(menu->childrenCount(), 2u);
        if (colour)
            EXPECT_EQ(last->color(), (gxColor3B{1, 2, 3}));
        else
            EXPECT_EQ(last->opacity(), 7);
    }
}

// A sub-item that, enabled or disabled, coloured or faded, gives its toggle
// other sub-items.
class ReplacesTheToggles : public GxMenuItemLabel {
public:
    GxMenuItemToggle* toggle = nullptr;
    int calls = 0;
    void setIsEnabled(bool e) override {
        GxMenuItemLabel::setIsEnabled(e);
        replace();
    }
    void setColor(gxColor3B c) override {
        GxMenuItemLabel::setColor(c);
        replace();
    }
    void setOpacity(uint8_t o) override {
        GxMenuItemLabel::setOpacity(o);
        replace();
    }

private:
    void replace() {
        ++calls;
        if (toggle) toggle->setSubItems({GxMenuItemSprite::itemWithNormalSprite(box(1, 1), nullptr)});
    }
};

TEST_F(Menus, AToggleWhoseSubItemReplacesTheSubItemsFinishesItsWalk) {
    for (int what = 0; what < 3; ++what) {
        SCOPED_TRACE(what);
        auto first = gxMake<ReplacesTheToggles>(std::make_shared<FakeLabel>(), nullptr);
        auto second = gxMake<ReplacesTheToggles>(std::make_shared<FakeLabel>(), nullptr);
        auto toggle = GxMenuItemToggle::itemWithItems({first, second});
        first->toggle = toggle.get();
        if (what == 0) toggle->setIsEnabled(false);
        if (what == 1) toggle->setColor({1, 2, 3});
        if (what == 2) toggle->setOpacity(9);
        EXPECT_EQ(first->calls, 1);
        EXPECT_EQ(second->calls, 1) << "the sub-items the walk began with each hear it once";
        EXPECT_EQ(toggle->subItems().size(), 1u);
    }
}

TEST_F(Menus, TogglesCycleAndShowTheirCurrentItem) {
    std::vector<std::shared_ptr<GxMenuItem>> subs;
    for (float w : {10.0f, 20.0f, 30.0f}) subs.push_back(GxMenuItemSprite::itemWithNormalSprite(box(w, 5), nullptr));
    std::vector<unsigned> seen;
    auto toggle = GxMenuItemToggle::itemWithItems(
        subs, [&](GxMenuItem* s) { seen.push_back(static_cast<GxMenuItemToggle*>(s)->selectedIndex()); });
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->contentSize().width, 10);
    toggle->setSelectedIndex(2);
    EXPECT_EQ(toggle->contentSize().width, 30);
    EXPECT_EQ(toggle->getChildByTag(kGxCurrentItemTag), subs[2]);
    EXPECT_EQ(subs[2]->position().x, 15);
    toggle->activate();
    EXPECT_EQ(toggle->selectedIndex(), 0u);
    EXPECT_EQ(toggle->childrenCount(), 1u);
    toggle->setSelectedIndex(7);  // beyond the items: refused
    EXPECT_EQ(toggle->selectedIndex(), 0u);
    toggle->setIsEnabled(false);
    EXPECT_FALSE(subs[1]->isEnabled());
    toggle->activate();
    EXPECT_EQ(toggle->selectedIndex(), 0u);
    EXPECT_EQ(seen, (std::vector<unsigned>{0}));
    EXPECT_EQ(GxMenuItemToggle::itemWithItems({}), nullptr);

    // New sub-items with empty places: they are left out, as when made, and
    // the toggle goes on cycling through the others.
    auto a = GxMenuItemSprite::itemWithNormalSprite(box(40, 5), nullptr);
    auto b = GxMenuItemSprite::itemWithNormalSprite(box(50, 5), nullptr);
    toggle->setSubItems({a, nullptr, b, nullptr});
    EXPECT_EQ(toggle->subItems().size(), 2u);
    toggle->setIsEnabled(true);
    toggle->setColor(gxColor3B{1, 2, 3});
    toggle->activate();
    EXPECT_EQ(toggle->selectedIndex(), 1u);
    EXPECT_EQ(toggle->getChildByTag(kGxCurrentItemTag), b);
    EXPECT_EQ(toggle->contentSize().width, 50);
    toggle->selected();
    toggle->unselected();

    // Sprite items without selected or disabled nodes keep the normal one.
    auto plain = GxMenuItemSprite::itemWithNormalSprite(box(5, 5), nullptr);
    plain->selected();
    EXPECT_TRUE(plain->normalImage()->visible());
    plain->setIsEnabled(false);
    EXPECT_TRUE(plain->normalImage()->visible());
}

// A caller's number beyond reason gives the items places on the screen's
// plane, never infinite or no-number ones.
TEST_F(Menus, LayoutsGivenUnsoundNumbersKeepTheItemsOnThePlane) {
    auto a = GxMenuItemSprite::itemWithNormalSprite(box(60, 40), nullptr);
    auto b = GxMenuItemSprite::itemWithNormalSprite(box(60, 40), nullptr);
    auto menu = GxMenu::menuWithArray({a, b});
    // A row that would hold the largest count: its steps are a sliver of
    // the window, so its items start at the window's left edge.
    menu->alignItemsInColumns({0xFFFFFFFFu});
    EXPECT_NEAR(a->position().x, -240, 0.01);
    EXPECT_NEAR(b->position().x, -240, 0.01);
    EXPECT_EQ(a->position().y, -22);

    // A padding that is no finite number lays nothing out; an item of
    // unsound size measures as nothing or as a bound, and the others keep
    // their places in the column or row.
    const float inf = std::numeric_limits<float>::infinity();
    for (float pad : {std::nanf(""), inf, -inf}) {
        SCOPED_TRACE(pad);
        a->setPosition(Point{7, 7});
        menu->alignItemsVerticallyWithPadding(pad);
        menu->alignItemsHorizontallyWithPadding(pad);
        EXPECT_EQ(a->position().x, 7);
        EXPECT_EQ(a->position().y, 7);
    }
    auto c = GxMenuItemSprite::itemWithNormalSprite(box(60, 40), nullptr);
    menu->addChild(c);
    for (float scale : {std::nanf(""), inf}) {
        SCOPED_TRACE(scale);
        b->setScale(scale);
        menu->alignItemsVerticallyWithPadding(5);
        EXPECT_TRUE(std::isfinite(a->position().y));
        EXPECT_GT(a->position().y, c->position().y);
        menu->alignItemsHorizontallyWithPadding(5);
        EXPECT_TRUE(std::isfinite(c->position().x));
        EXPECT_LT(a->position().x, c->position().x);
    }
    b->setScale(std::nanf(""));
    menu->alignItemsVerticallyWithPadding(5);
    // The no-number item takes no room but its padding: (-5 + 45 + 5 + 45) / 2 - 20.
    EXPECT_EQ(a->position().y, 25);
    EXPECT_EQ(c->position().y, -a->position().y);
}

// The priority given to a menu holds whenever it registers: set before it
// comes on stage, kept when it leaves and comes back, and changed from an
// item's own action in the middle of a lift.
TEST_F(Menus, AHandlerPriorityHoldsForEveryRegistration) {
    std::shared_ptr<GxMenu> menu;
    int runs = 0;
    auto a = GxMenuItemSprite::itemWithNormalSprite(box(100, 40), nullptr, nullptr, [&](GxMenuItem*) {
        ++runs;
        menu->setHandlerPriority(7);
    });
    menu = GxMenu::menuWithArray({a});
    auto priority = [&] {
        return dispatcher_->targetedHandlers().size() == 1 ? dispatcher_->targetedHandlers()[0]->priority() : -1;
    };
    menu->setHandlerPriority(-300);
    menu->onEnter();
    EXPECT_EQ(priority(), -300);
    menu->onExit();
    menu->onEnter();
    EXPECT_EQ(priority(), -300);
    auto t = touchAt(0, 0);
    began(t);
    ended(t);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(priority(), 7);
    menu->onExit();
    menu->onEnter();
    EXPECT_EQ(priority(), 7);
    menu->onExit();
}

// A press whose item, menu or one of the menu's ancestors is hidden, or
// whose menu is disabled, before the finger lifts: the item loses its
// pressed look and does not act, as a touch that began so would not have.
TEST_F(Menus, AnItemHiddenOrAMenuShutWhileAFingerIsDownDoesNotAct) {
    enum What { ItemHidden, MenuHidden, ParentHidden, MenuDisabled };
    for (What what : {ItemHidden, MenuHidden, ParentHidden, MenuDisabled}) {
        SCOPED_TRACE(int(what));
        std::vector<std::string> log;
        auto a = item(log, "a", Point{0, 0});
        auto menu = GxMenu::menuWithArray({a});
        auto parent = GxNode::node();
        parent->addChild(menu);
        parent->onEnter();
        auto t = touchAt(0, 0);
        began(t);
        ASSERT_TRUE(a->isSelected());
        if (what == ItemHidden) a->setVisible(false);
        if (what == MenuHidden) menu->setVisible(false);
        if (what == ParentHidden) parent->setVisible(false);
        if (what == MenuDisabled) menu->setEnabled(false);
        ended(t);
        EXPECT_FALSE(a->isSelected());
        EXPECT_TRUE(log.empty());
        EXPECT_EQ(menu->state(), kGxMenuStateWaiting);
        // Shown and open again, the next press acts.
        a->setVisible(true);
        menu->setVisible(true);
        parent->setVisible(true);
        menu->setEnabled(true);
        auto u = touchAt(0, 0);
        began(u);
        ended(u);
        EXPECT_EQ(log, (std::vector<std::string>{"a"}));
        parent->onExit();
    }
}

// Touches switched off while a finger is down on an item: the lift will
// never reach the menu, so the press is let go at once (no action), and
// once touches are on again the next press is taken and acts.
TEST_F(Menus, TouchesSwitchedOffWhileAFingerIsDownLetThePressGo) {
    std::vector<std::string> log;
    auto a = item(log, "a", Point{0, 0});
    auto menu = GxMenu::menuWithArray({a});
    menu->onEnter();
    auto t = touchAt(0, 0);
    began(t);
    ASSERT_TRUE(a->isSelected());
    menu->setIsTouchEnabled(false);
    EXPECT_FALSE(a->isSelected());
    EXPECT_EQ(menu->state(), kGxMenuStateWaiting);
    ended(t);
    menu->setIsTouchEnabled(true);
    auto u = touchAt(0, 0);
    began(u);
    EXPECT_TRUE(a->isSelected());
    ended(u);
    EXPECT_EQ(log, (std::vector<std::string>{"a"}));
    menu->onExit();
}

// A label item taken out of its menu while pressed: the lift gives it back
// its resting scale at once, and once everyone lets it go it is gone (no
// zoom waits for it off stage, holding it).
TEST_F(Menus, ALabelItemTakenOutWhilePressedRestsAndCanGo) {
    std::weak_ptr<GxNode> gone;
    {
        auto label = std::make_shared<FakeLabel>();
        label->setString("Play");
        auto kept = GxMenuItemLabel::itemWithLabel(label, [](GxMenuItem*) {});
        gone = kept;
        auto menu = GxMenu::menuWithArray({kept});
        menu->onEnter();
        auto t = touchAt(0, 0);
        began(t);
        for (int i = 0; i < 4; ++i) env().actionManager()->update(0.05f);
        EXPECT_FLOAT_EQ(kept->scale(), 1.2f);
        menu->removeChild(kept.get(), true);
        ended(t);
        EXPECT_FLOAT_EQ(kept->scale(), 1.0f);
        EXPECT_FALSE(kept->isSelected());
        menu->onExit();
    }
    EXPECT_TRUE(gone.expired());
}

// A toggle of label items tapped in a menu: the sub-item it hides rests at
// its own scale, and when the scene goes every sub-item goes with it (no
// zoom paused off stage holds the hidden one).
TEST_F(Menus, AToggleOfLabelItemsLetsItsHiddenSubItemGo) {
    std::weak_ptr<GxNode> goneA, goneB;
    {
        auto la = std::make_shared<FakeLabel>();
        la->setString("On");
        auto lb = std::make_shared<FakeLabel>();
        lb->setString("Off");
        auto a = GxMenuItemLabel::itemWithLabel(la);
        auto b = GxMenuItemLabel::itemWithLabel(lb);
        goneA = a;
        goneB = b;
        auto toggle = GxMenuItemToggle::itemWithItems({a, b});
        auto menu = GxMenu::menuWithArray({toggle});
        auto scene = GxNode::node();
        scene->addChild(menu);
        scene->onEnter();
        auto t = touchAt(0, 0);
        began(t);
        for (int i = 0; i < 4; ++i) env().actionManager()->update(0.05f);
        EXPECT_FLOAT_EQ(a->scale(), 1.2f);
        ended(t);
        EXPECT_EQ(toggle->selectedIndex(), 1u);
        EXPECT_FLOAT_EQ(a->scale(), 1.0f);
        scene->onExit();
        scene->cleanup();
    }
    EXPECT_TRUE(goneA.expired());
    EXPECT_TRUE(goneB.expired());
}

// An item whose own action takes it out of the menu (a label item, a
// toggle), or takes the menu itself away with the last hold on it: the
// action runs once and the lift ends without touching what is gone.
TEST_F(Menus, AnItemOrMenuLetGoInTheItemsOwnAction) {
    enum Kind { Label, Toggle, WholeMenu };
    for (Kind kind : {Label, Toggle, WholeMenu}) {
        SCOPED_TRACE(int(kind));
        int runs = 0;
        std::shared_ptr<GxMenu> menu;
        GxMenuItemBlock block = [&](GxMenuItem* self) {
            ++runs;
            self->removeFromParentAndCleanup(true);
            if (kind == WholeMenu) {
                menu->removeFromParentAndCleanup(true);
                menu.reset();
            }
        };
        auto label = [] {
            auto l = std::make_shared<FakeLabel>();
            l->setString("Go");
            return l;
        };
        std::shared_ptr<GxMenuItem> it;
        if (kind == Label)
            it = GxMenuItemLabel::itemWithLabel(label(), block);
        else
            it = GxMenuItemToggle::itemWithItems(
                {GxMenuItemLabel::itemWithLabel(label()), GxMenuItemLabel::itemWithLabel(label())}, block);
        std::weak_ptr<GxNode> gone = it;
        menu = GxMenu::menuWithArray({it});
        it.reset();
        auto scene = GxNode::node();
        scene->addChild(menu);
        scene->onEnter();
        auto t = touchAt(0, 0);
        began(t);
        ended(t);
        EXPECT_EQ(runs, 1);
        EXPECT_TRUE(gone.expired());
        if (menu) EXPECT_EQ(menu->state(), kGxMenuStateWaiting);
        scene->onExit();
        EXPECT_TRUE(dispatcher_->targetedHandlers().empty());
    }
}

}  // namespace
