// The help panel a screen opens from its bar: over the screen's own view,
// growing from the pressed 帮助 button, the bar left uncovered with its
// buttons off, and nothing behind it reached while it shows.
#include <gtest/gtest.h>

#include <memory>

#include "app/screens/shared/ScreenChrome.h"
#include "lib/kit/ExampleModalPanel.h"
#include "platform/ui/Control.h"
#include "platform/ui/Navigation.h"
#include "tests/support/screens/ScreenFixture.h"

namespace {

class HelpPanelTest : public screentest::ScreenFixture {
public:
    HelpPanelTest() : ScreenFixture(Options{.server = false, .boundAccount = false}) {}

protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        if (HasFatalFailure()) return;
        screen = std::make_shared<ui::ViewController>();
        ScreenChrome::installBackButton(*screen);
        ui::ViewController* self = screen.get();
        screen->navigationItem()->setRightBarButtonItem(
            ui::BarButtonItem::withTitle("帮助", ui::BarButtonItemStyle::Bordered, [self](ui::BarButtonItem*) {
                ScreenChrome::showHelpPanel(*self, "温馨提示", {"1.问题？"}, {"回答。"}, "QuickHelp/test");
            }));
        behind = std::make_shared<ui::Button>(ui::Rect{20, 200, 280, 40}, ui::ButtonType::Custom);
        behind->setTitle("屏幕上的按钮");
        behind->addTarget(
            nullptr, [this](ui::Control*, const ui::Event*) { ++behindTaps; }, ui::kControlEventTouchUpInside);
        screen->view()->addSubview(behind);
        show(screen);
    }
    void TearDown() override {
        screen.reset();
        ScreenFixture::TearDown();
    }
    ExampleModalPanel* panel() const {
        for (const auto& v : screen->view()->subviews())
            if (auto* p = dynamic_cast<ExampleModalPanel*>(v.get())) return p;
        return nullptr;
    }

    std::shared_ptr<ui::ViewController> screen;
    std::shared_ptr<ui::Button> behind;
    int behindTaps = 0;
};

TEST_F(HelpPanelTest, GrowsFromTheHelpButtonOverTheScreenAndLeavesTheBarUncovered) {
    ui::View* help = driver().findByText("帮助");
    ASSERT_NE(help, nullptr);
    const ui::Point helpCentre = help->convertRectToView(help->bounds(), nullptr).center();
    ASSERT_NE(driver().tap(help), nullptr);
    ExampleModalPanel* shown = panel();
    ASSERT_NE(shown, nullptr) << "on the screen's own view";
    EXPECT_EQ(shown->frame(), screen->view()->bounds());
    // The content starts at the pressed button and grows to the middle.
    const ui::Point start =
        shown->convertPointToView(shown->contentContainer()->layer().presentationState().position, nullptr);
    EXPECT_NEAR(start.x, helpCentre.x, 0.5);
    EXPECT_NEAR(start.y, helpCentre.y, 0.5);
    driver().advance(1.0);
    const ui::Point rest =
        shown->convertPointToView(shown->contentContainer()->layer().presentationState().position, nullptr);
    const ui::Rect view = screen->view()->convertRectToView(screen->view()->bounds(), nullptr);
    EXPECT_NEAR(rest.y, view.center().y, 0.5);

    // The bar stays in sight, its buttons off; the screen behind the veil
    // takes no tap.
    ui::View* bar = navigation()->navigationBar();
    const ui::Rect barFrame = bar->convertRectToView(bar->bounds(), nullptr);
    EXPECT_FALSE(shown->convertRectToView(shown->bounds(), nullptr).intersects(barFrame));
    EXPECT_FALSE(screen->navigationItem()->leftBarButtonItem()->isEnabled());
    EXPECT_FALSE(screen->navigationItem()->rightBarButtonItem()->isEnabled());
    driver().tap(behind->convertRectToView(behind->bounds(), nullptr).center());
    driver().tap(helpCentre);
    driver().advance(0.5);
    EXPECT_EQ(behindTaps, 0);
    EXPECT_EQ(panel(), shown) << "one panel";

    shown->closePressed();
    driver().advance(1.0);
    EXPECT_EQ(panel(), nullptr);
    EXPECT_TRUE(screen->navigationItem()->leftBarButtonItem()->isEnabled());
    EXPECT_TRUE(screen->navigationItem()->rightBarButtonItem()->isEnabled());
    driver().tap(behind->convertRectToView(behind->bounds(), nullptr).center());
    EXPECT_EQ(behindTaps, 1);
}

}  // namespace
