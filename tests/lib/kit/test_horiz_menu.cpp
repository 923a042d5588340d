// The scrolling tab menu: both layouts' frames and tags, taps and selection
// reported to the delegate, and reloads that replace the tabs.

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "lib/kit/HorizMenu.h"
#include "platform/shell/Driver.h"
#include "platform/ui/Text.h"

namespace {

class MenuSource : public HorizMenuDataSource, public HorizMenuDelegate {
public:
    ui::Color backgroundColorForMenu(HorizMenu*) override { return ui::Color::rgba(0.2, 0.3, 0.4); }
    std::string horizMenuTitleForItemAtIndex(HorizMenu*, unsigned index) override { return titles.at(index); }
    int numberOfItemsForMenu(HorizMenu*) override { return int(titles.size()); }
    ui::ImageRef selectedItemImageForMenu(HorizMenu*) override { return selected; }
    void horizMenuItemSelectedAtIndex(HorizMenu*, unsigned index) override { reported.push_back(index); }

    std::vector<std::string> titles{"全部", "登录", "异常"};
    ui::ImageRef selected = ui::Image::create(10, 28);
    std::vector<unsigned> reported;
};

class HorizMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        // 8 points a character at 16 points: 15-point titles are 7.5 a character.
        ui::setTextMeasurer(std::make_shared<ui::FixedWidthTextMeasurer>());
        driver = std::make_unique<shell::Driver>();
        menu = HorizMenu::create({0, 100, 320, 41});
        menu->setDataSource(&source);
        menu->setItemSelectedDelegate(&source);
        driver->window().addSubview(menu);
    }
    void TearDown() override {
        menu->removeFromSuperview();
        driver.reset();
    }
    std::vector<ui::Button*> selectedButtons() const {
        std::vector<ui::Button*> v;
        for (auto& b : menu->itemButtons())
            if (b->isSelected()) v.push_back(b.get());
        return v;
    }

    std::unique_ptr<shell::Driver> driver;
    std::shared_ptr<HorizMenu> menu;
    MenuSource source;
};

TEST_F(HorizMenuTest, ThirdsLayoutPlacesTabsWithTheirTagsAndIcons) {
    menu->awakeFromNib();
    EXPECT_FALSE(menu->isScrollEnabled());
    EXPECT_TRUE(menu->alwaysBounceHorizontal());
    EXPECT_FALSE(menu->showsHorizontalScrollIndicator());
    ASSERT_EQ(menu->itemButtons().size(), 3u);
    const double xs[] = {0, 107, 214};
    for (int i = 0; i < 3; ++i) {
        ui::Button* b = menu->itemButtons()[i].get();
        EXPECT_EQ(b->frame(), ui::Rect(xs[i], 0, 106, 41)) << i;
        EXPECT_EQ(b->tag(), 10000 + i);
        EXPECT_EQ(b->currentTitle(), source.titles[i]);
        EXPECT_EQ(b->titleColorForState(ui::kControlStateSelected), ui::Color::rgba(1, 144 / 255.0, 105 / 255.0));
        // The icon of the tab, drawn from the bundle.
        auto* icon = dynamic_cast<ui::ImageView*>(b->subviews().back().get());
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->frame(), ui::Rect(18, 10, 18, 20));
        EXPECT_TRUE(icon->image()) << i;
    }
    EXPECT_EQ(menu->contentSize(), (ui::Size{321, 41}));
    EXPECT_EQ(menu->backgroundColor(), ui::Color::rgba(0.2, 0.3, 0.4));
}

TEST_F(HorizMenuTest, TitleSizedLayoutFollowsTheTitles) {
    source.titles = {"全部", "一个很长很长很长很长很长很长很长很长很长的标题"};
    menu->reloadDataOri();
    ASSERT_EQ(menu->itemButtons().size(), 2u);
    ui::Button* first = menu->itemButtons()[0].get();
    ui::Button* second = menu->itemButtons()[1].get();
    // Two characters of 7.5 points, plus 25.
    EXPECT_EQ(first->frame(), ui::Rect(30, 7, 40, 28));
    // A long title is held to 150 points.
    EXPECT_EQ(second->frame(), ui::Rect(70, 7, 175, 28));
    EXPECT_EQ(first->tag(), 20000);
    EXPECT_EQ(second->tag(), 20001);
    EXPECT_EQ(first->backgroundImageForState(ui::kControlStateSelected), source.selected);
    EXPECT_EQ(first->titleColorForState(ui::kControlStateSelected), ui::Color::orangeColor());
    EXPECT_EQ(menu->contentSize(), (ui::Size{245, 41}));

    menu->setSelectedIndex(1, false);
    EXPECT_TRUE(second->isSelected());
    EXPECT_EQ(menu->contentOffset().x, 70 - 30) << "the tab comes to the left edge after the lead";
    EXPECT_EQ(source.reported, std::vector<unsigned>{1});
}

TEST_F(HorizMenuTest, ATapSelectsOnlyThatTabAndReportsIt) {
    menu->awakeFromNib();
    menu->setSelectedIndex(0, false);
    EXPECT_EQ(source.reported, std::vector<unsigned>{0});
    driver->tapTag(10001);
    ASSERT_EQ(selectedButtons().size(), 1u);
    EXPECT_EQ(selectedButtons()[0]->tag(), 10001);
    EXPECT_EQ(source.reported, (std::vector<unsigned>{0, 1}));
    driver->tap(ui::Point{300, 120});
    ASSERT_EQ(selectedButtons().size(), 1u);
    EXPECT_EQ(selectedButtons()[0]->tag(), 10002);
    EXPECT_EQ(source.reported.back(), 2u);

    // Another menu in the title-sized layout changes nothing of this one's.
    MenuSource otherSource;
    auto other = HorizMenu::create({0, 300, 320, 41});
    other->setDataSource(&otherSource);
    other->setItemSelectedDelegate(&otherSource);
    driver->window().addSubview(other);
    other->reloadDataOri();
    menu->setSelectedIndex(1, false);
    EXPECT_EQ(source.reported.back(), 1u);
    EXPECT_EQ(menu->contentOffset().x, 107);
    driver->tapTag(10002);
    EXPECT_EQ(source.reported.back(), 2u);
    EXPECT_TRUE(otherSource.reported.empty());
    other->removeFromSuperview();
}

TEST_F(HorizMenuTest, ADelegateMayReloadOrDropTheMenuWhenATabIsReported) {
    // The screen refilters on a tap and rebuilds, or drops, the menu there.
    struct Rebuilder : MenuSource {
        std::shared_ptr<HorizMenu>* menu = nullptr;
        bool drop = false;
        void horizMenuItemSelectedAtIndex(HorizMenu* m, unsigned index) override {
            MenuSource::horizMenuItemSelectedAtIndex(m, index);
            if (drop) {
                (*menu)->removeFromSuperview();
                menu->reset();
            } else {
                m->reloadData();
            }
        }
    };
    for (bool drop : {false, true}) {
        SCOPED_TRACE(drop ? "dropped" : "reloaded");
        Rebuilder rebuilder;
        rebuilder.menu = &menu;
        rebuilder.drop = drop;
        menu->setDataSource(&rebuilder);
        menu->setItemSelectedDelegate(&rebuilder);
        menu->reloadData();
        driver->tapTag(10001);
        EXPECT_EQ(rebuilder.reported, std::vector<unsigned>{1});
        if (drop) {
            EXPECT_EQ(menu, nullptr);
            menu = HorizMenu::create({0, 100, 320, 41});
            driver->window().addSubview(menu);
        } else {
            EXPECT_EQ(menu->itemButtons().size(), 3u);
            EXPECT_TRUE(selectedButtons().empty()) << "rebuilt tabs start unselected";
        }
        menu->setDataSource(&source);
        menu->setItemSelectedDelegate(&source);
    }
}

TEST_F(HorizMenuTest, ReloadingReplacesTheTabs) {
    menu->awakeFromNib();
    const size_t once = driver->findAllByText("登录").size();
    ASSERT_GT(once, 0u);
    menu->reloadData();
    EXPECT_EQ(menu->itemButtons().size(), 3u);
    EXPECT_EQ(driver->findAllByText("登录").size(), once) << "a second reload leaves one set of tabs";
    int buttons = 0;
    for (auto& v : menu->subviews())
        if (dynamic_cast<ui::Button*>(v.get())) ++buttons;
    EXPECT_EQ(buttons, 3);

    menu->reloadDataOri();
    EXPECT_EQ(menu->viewWithTag(10000), nullptr) << "the thirds tabs are gone";
    EXPECT_NE(menu->viewWithTag(20002), nullptr);

    source.titles.clear();
    menu->reloadData();
    EXPECT_TRUE(menu->itemButtons().empty());
    EXPECT_EQ(menu->contentSize().width, 0);
    EXPECT_EQ(driver->findAllByText("登录").size(), 0u);
}

}  // namespace

// A source and a delegate that went away are not called: a tap or a reload
// asks and tells no one.
TEST_F(HorizMenuTest, ASourceAndDelegateThatWentAwayAreNotCalled) {
    auto gone = std::make_unique<MenuSource>();
    menu->setDataSource(gone.get());
    menu->setItemSelectedDelegate(gone.get());
    menu->reloadData();
    ASSERT_EQ(menu->itemButtons().size(), 3u);
    gone.reset();
    EXPECT_EQ(menu->dataSource(), nullptr);
    EXPECT_EQ(menu->itemSelectedDelegate(), nullptr);
    driver->tap(menu->itemButtons()[1].get());
    menu->reloadData();
}

// An index far outside the tabs, from either end, selects nothing and
// reports nothing.
TEST_F(HorizMenuTest, AnIndexOutsideTheTabsSelectsNothing) {
    for (bool titleSized : {false, true}) {
        titleSized ? menu->reloadDataOri() : menu->reloadData();
        for (int index : {-1, 3, -menu->tagBase(), INT_MAX, INT_MIN}) {
            menu->setSelectedIndex(index, false);
            EXPECT_TRUE(selectedButtons().empty()) << index;
            EXPECT_TRUE(source.reported.empty()) << index;
        }
    }
}

// A source that rebuilds the menu, lets go of it or stops being its source
// while it is asked for a tab: one set of tabs is left, and nothing is asked
// of a source that is no longer there or of a menu that is gone.
TEST_F(HorizMenuTest, ASourceThatReloadsOrLeavesWhileAskedLeavesOneSetOfTabs) {
    enum class Act { Reload, Leave, Drop };
    struct Meddler : MenuSource {
        Act act = Act::Reload;
        std::shared_ptr<HorizMenu>* owner = nullptr;
        int calls = 0;
        std::string horizMenuTitleForItemAtIndex(HorizMenu* m, unsigned index) override {
            if (index == 1 && ++calls == 1) {
                if (act == Act::Reload) {
                    m->reloadData();
                } else if (act == Act::Leave) {
                    m->setDataSource(nullptr);
                } else {
                    (*owner)->removeFromSuperview();
                    owner->reset();
                }
            }
            return MenuSource::horizMenuTitleForItemAtIndex(m, index);
        }
    };
    for (Act act : {Act::Reload, Act::Leave, Act::Drop}) {
        SCOPED_TRACE(int(act));
        Meddler meddler;
        meddler.act = act;
        meddler.owner = &menu;
        menu->setDataSource(&meddler);
        std::weak_ptr<HorizMenu> weak = menu;
        menu->reloadData();
        if (act == Act::Drop) {
            EXPECT_TRUE(weak.expired());
            menu = HorizMenu::create({0, 100, 320, 41});
            driver->window().addSubview(menu);
            continue;
        }
        std::vector<int> tags;
        for (auto& b : menu->itemButtons()) tags.push_back(b->tag());
        if (act == Act::Reload) {
            EXPECT_EQ(tags, (std::vector<int>{10000, 10001, 10002}));
        } else {
            EXPECT_EQ(tags, (std::vector<int>{10000, 10001})) << "the tabs made before it left";
            EXPECT_EQ(menu->contentSize().width, 214);
        }
        int buttons = 0;
        for (auto& v : menu->subviews())
            if (dynamic_cast<ui::Button*>(v.get())) ++buttons;
        EXPECT_EQ(size_t(buttons), tags.size());
    }
}

// A finger on a tab while the screen lets go of the menu: lifting it reaches
// no menu and reports nothing.
TEST_F(HorizMenuTest, ATabLiftedAfterItsMenuWentReportsNothing) {
    menu->setFrame({0, 0, 320, 41});
    menu->reloadData();
    ui::View* tab = menu->itemButtons()[0].get();
    const ui::Point p = tab->convertPointToView(tab->bounds().center(), nullptr);
    ASSERT_EQ(driver->window().sendTouch(ui::TouchPhase::Began, p, foundation::clock().monotonic()), tab);
    std::weak_ptr<HorizMenu> gone = menu;
    menu->removeFromSuperview();
    menu.reset();
    ASSERT_TRUE(gone.expired());
    driver->window().sendTouch(ui::TouchPhase::Ended, p, foundation::clock().monotonic());
    driver->settle();
    EXPECT_TRUE(source.reported.empty());
    menu = HorizMenu::create({0, 100, 320, 41});
}
