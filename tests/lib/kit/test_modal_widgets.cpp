// The kit's modal widgets keep the screen behind them out of reach while
// they show: the help panel, the waiting overlay, the semi-modal sheet and
// the table alert. The screen behind has a focused field, a button, a tap
// recognizer and a controller that sees the touches climbing to its view;
// none of them gets anything until the widget has gone.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "lib/kit/ExampleModalPanel.h"
#include "lib/kit/MsTableAlert.h"
#include "lib/kit/ProgressHUD.h"
#include "lib/kit/SemiModal.h"
#include "platform/shell/Driver.h"
#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "tests/lib/kit/WidgetFixture.h"

namespace {

// Sees the touches that climb the responder chain past the screen's view.
class ClimbingTouches : public ui::ViewController {
public:
    int began = 0;
    void touchesBegan(const ui::TouchSet&, const ui::Event&) override { ++began; }
};

class ModalWidgetsTest : public kittest::WidgetFixture {
protected:
    void SetUp() override {
        WidgetFixture::SetUp();
        driver->window().makeKeyAndVisible();
        screen = std::make_shared<ClimbingTouches>();
        screen->view()->setFrame(host->bounds());
        host->addSubview(screen->viewRef());
        field = std::make_shared<ui::TextField>(ui::Rect{20, 20, 200, 30});
        screen->view()->addSubview(field);
        button = ui::Button::buttonWithType(ui::ButtonType::Custom);
        button->setFrame({20, 400, 100, 40});
        button->addTarget(
            nullptr, [this](ui::Control*, const ui::Event*) { ++pressed; }, ui::kControlEventTouchUpInside);
        screen->view()->addSubview(button);
        ui::addGestureRecognizer(*screen->view(), std::make_shared<ui::TapGestureRecognizer>(
                                                      [this](ui::GestureRecognizer&) { ++recognized; }));
        ASSERT_TRUE(field->becomeFirstResponder());
    }
    // Types a digit, taps the button and a bare corner of the screen (clear
    // of an alert in the middle); true
    // when none of it reached the screen.
    ::testing::AssertionResult screenGetsNothing() {
        const std::string text = field->text();
        const int before[] = {pressed, recognized, screen->began};
        driver->type("5");
        driver->tap(button.get());
        driver->tap(ui::Point{310, 470});
        if (field->text() != text || pressed != before[0] || recognized != before[1] || screen->began != before[2])
            return ::testing::AssertionFailure()
                   << "the field reads \"" << field->text() << "\", the button was pressed " << pressed
                   << " times, the recognizer fired " << recognized << " times, the controller saw " << screen->began
                   << " touches";
        return ::testing::AssertionSuccess();
    }
    // The same input reaches the screen again.
    ::testing::AssertionResult screenGetsItAll() {
        const std::string text = field->text();
        const int before[] = {pressed, recognized, screen->began};
        driver->type("5");
        driver->tap(button.get());
        driver->tap(ui::Point{310, 470});
        if (field->text() == text + "5" && pressed == before[0] + 1 && recognized > before[1] &&
            screen->began > before[2])
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the field reads \"" << field->text() << "\"";
    }

    std::shared_ptr<ClimbingTouches> screen;
    std::shared_ptr<ui::TextField> field;
    std::shared_ptr<ui::Button> button;
    int pressed = 0, recognized = 0;
};

TEST_F(ModalWidgetsTest, TheHelpPanelHoldsTheScreenFromItsFirstFrameUntilItIsRemoved) {
    ASSERT_TRUE(screenGetsItAll());
    auto panel = ExampleModalPanel::create(screen->view()->bounds(), "温馨提示", {"1.问题"}, {"答案"});
    screen->view()->addSubview(panel);
    panel->showFromPoint({300, 20});
    EXPECT_TRUE(screenGetsNothing()) << "while it grows";
    driver->advance(1);
    EXPECT_TRUE(screenGetsNothing()) << "once shown";
    ASSERT_NE(driver->tap(panel->closeButton()), nullptr);
    driver->advance(1);
    ASSERT_EQ(panel->superview(), nullptr);
    EXPECT_TRUE(screenGetsItAll());
}

TEST_F(ModalWidgetsTest, TheWaitingOverlayHoldsTheScreenOnlyWhileItShows) {
    auto hud = ProgressHUD::initWithView(screen->view());
    screen->view()->addSubview(hud);
    EXPECT_TRUE(screenGetsItAll()) << "not shown yet";
    hud->show(true);
    EXPECT_TRUE(screenGetsNothing()) << "fading in";
    driver->advance(1);
    EXPECT_TRUE(screenGetsNothing()) << "shown";
    hud->hide(true);
    driver->advance(1);
    ASSERT_NE(hud->superview(), nullptr);  // hidden, not removed
    EXPECT_TRUE(screenGetsItAll());
}

// The sheet lies in front of the overlay that holds the screen; it is the
// caller's view, left as it is (touches on its bare parts climb to the
// screen that presented it, as before).
TEST_F(ModalWidgetsTest, TheSemiModalSheetTakesItsOwnTouchesAndHoldsTheScreen) {
    auto sheet = ui::View::create({0, 0, 320, 200});
    int sheetPressed = 0;
    auto sheetButton = ui::Button::buttonWithType(ui::ButtonType::Custom);
    sheetButton->setFrame({20, 20, 100, 40});
    sheetButton->addTarget(
        nullptr, [&](ui::Control*, const ui::Event*) { ++sheetPressed; }, ui::kControlEventTouchUpInside);
    sheet->addSubview(sheetButton);
    presentSemiView(screen.get(), sheet);
    driver->advance(1);
    driver->tap(sheetButton.get());
    EXPECT_EQ(sheetPressed, 1);
    const std::string text = field->text();
    driver->type("5");
    EXPECT_EQ(field->text(), text);
    driver->tap(ui::Point{160, 100});  // above the sheet: it goes
    driver->advance(1);
    EXPECT_EQ(semiModalSheet(screen->view()), nullptr);
    EXPECT_TRUE(screenGetsItAll());
}

TEST_F(ModalWidgetsTest, TheTableAlertHoldsTheScreenAndReturnClosesIt) {
    class OneRow : public MsTableAlertDataSource {
    public:
        std::shared_ptr<ui::TableViewCell> tableAlertCellForRowAtIndexPath(MsTableAlert*,
                                                                           const ui::IndexPath&) override {
            return std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "row");
        }
        int tableAlertNumberOfRowsInSection(MsTableAlert*, int) override { return 1; }
    } rows;
    auto alert = MsTableAlert::alertWithTitle("锁定类型", "取消");
    alert->setDataSource(&rows);
    alert->show();
    driver->settle();
    EXPECT_TRUE(screenGetsNothing());
    EXPECT_TRUE(alert->view()->isVisible());
    driver->pressKey(ui::Key::Return);
    EXPECT_FALSE(alert->view()->isVisible());
    EXPECT_TRUE(screenGetsItAll());
}

}  // namespace
