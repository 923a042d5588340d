// A modal view takes the window's input: touches and keys reach only the
// frontmost modal view and what lies in front of it, touches inside it go no
// further up, and alerts and sheets use Return and Escape for their buttons.

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/AlertView.h"
#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/UiTest.h"

namespace {

using namespace ui;

// Counts what a field is asked to do with Return.
class ReturnCounter : public TextFieldDelegate {
public:
    int returns = 0;
    bool textFieldShouldReturn(TextField*) override {
        ++returns;
        return true;
    }
};

// Stands for a screen's controller: sees the touches that climb the
// responder chain to the screen's view.
class TouchRecorder : public Responder {
public:
    int began = 0;
    void touchesBegan(const TouchSet&, const Event&) override { ++began; }
};

class ModalInputTest : public uitest::UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        setTextMeasurer(std::make_shared<FixedWidthTextMeasurer>());
        window = Window::create({0, 0, 320, 480});
        window->makeKeyAndVisible();
        screen = View::create({0, 0, 320, 480});
        window->addSubview(screen);
        field = std::make_shared<TextField>(Rect{20, 20, 200, 30});
        field->setDelegate(&returns);
        screen->addSubview(field);
        ASSERT_TRUE(field->becomeFirstResponder());
    }
    // A touch down and up at a window point; the view that took it.
    View* tap(Point p) {
        View* hit = window->sendTouch(TouchPhase::Began, p, clock().monotonic());
        window->sendTouch(TouchPhase::Ended, p, clock().monotonic() + 0.05);
        turn();
        return hit;
    }
    static Point centreOf(const View* v) { return v->convertPointToView(v->bounds().center(), nullptr); }
    // A button that counts its presses.
    static std::shared_ptr<Button> counting(const Rect& frame, int* presses) {
        auto b = Button::buttonWithType(ButtonType::Custom);
        b->setFrame(frame);
        b->addTarget(
            nullptr, [presses](Control*, const Event*) { ++*presses; }, kControlEventTouchUpInside);
        return b;
    }

    std::shared_ptr<Window> window;
    std::shared_ptr<View> screen;
    std::shared_ptr<TextField> field;
    ReturnCounter returns;
};

TEST_F(ModalInputTest, KeysBehindAnAlertAreDroppedAndReturnOrEscapePressItsOnlyButton) {
    window->sendText("1");
    ASSERT_EQ(field->text(), "1");
    for (Key key : {Key::Return, Key::Escape}) {
        SCOPED_TRACE(key == Key::Return ? "Return" : "Escape");
        auto alert = AlertView::create("密码错误", "目前已经连续输错1次", nullptr, "确定");
        alert->show();
        EXPECT_EQ(window->frontmostModal(), alert.get());
        window->sendText("2580");
        window->sendBackspace();
        EXPECT_EQ(field->text(), "1");
        EXPECT_TRUE(field->isFirstResponder());  // it keeps the focus for after the alert
        window->sendKey(key);
        EXPECT_FALSE(alert->isVisible());
        EXPECT_EQ(returns.returns, 0);
        EXPECT_EQ(window->frontmostModal(), nullptr);
    }
    window->sendText("2");
    EXPECT_EQ(field->text(), "12");
    window->sendKey(Key::Return);
    EXPECT_EQ(returns.returns, 1);
    window->sendKey(Key::Escape);  // nothing to take it
    EXPECT_EQ(field->text(), "12");
}

TEST_F(ModalInputTest, AnAlertWithMoreButtonsWaitsForATapAndStackedAlertsTakeKeysFrontFirst) {
    auto choice = AlertView::create("确认", "", nullptr, "确定", {"取消"});
    choice->show();
    for (Key key : {Key::Return, Key::Escape}) window->sendKey(key);
    EXPECT_TRUE(choice->isVisible());
    window->sendText("9");
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(tap(centreOf(choice->buttonAtIndex(1))), choice->buttonAtIndex(1));
    EXPECT_FALSE(choice->isVisible());

    // Two alerts up: the front one goes first, the older one shows again and
    // takes the next key; nothing reaches the field meanwhile.
    auto older = AlertView::create("first", "", nullptr, "OK");
    auto newer = AlertView::create("second", "", nullptr, "OK");
    older->show();
    newer->show();
    EXPECT_EQ(window->frontmostModal(), newer.get());
    window->sendKey(Key::Return);
    EXPECT_FALSE(newer->isVisible());
    EXPECT_TRUE(older->isVisible());
    EXPECT_EQ(window->frontmostModal(), older.get());
    window->sendText("7");
    window->sendKey(Key::Escape);
    EXPECT_FALSE(older->isVisible());
    EXPECT_EQ(field->text(), "");
}

TEST_F(ModalInputTest, AFieldInsideTheAlertTakesTheTyping) {
    auto alert = AlertView::create("name", "", nullptr, "OK", {"Cancel"});
    alert->setAlertViewStyle(AlertViewStyle::PlainTextInput);
    alert->show();
    window->sendText("ab");
    window->sendBackspace();
    window->sendKey(Key::Return);  // the alert's field has it
    EXPECT_EQ(alert->textFieldAtIndex(0)->text(), "a");
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(returns.returns, 0);
    alert->clickButtonAtIndex(1);
    EXPECT_EQ(field->text(), "");
}

TEST_F(ModalInputTest, ASheetPressesItsCancelButtonForEscapeOnly) {
    auto sheet = ActionSheet::create("程序启动密码设置", nullptr, "取消", "修改密码", {"删除启动密码"});
    int pressed = -1;
    class Pressed : public ActionSheetDelegate {
    public:
        int* out;
        void clickedButtonAtIndex(ActionSheet*, int i) override { *out = i; }
    } delegate;
    delegate.out = &pressed;
    sheet->setDelegate(&delegate);
    sheet->showInView(screen.get());
    window->sendText("1");
    window->sendKey(Key::Return);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(returns.returns, 0);
    window->sendKey(Key::Escape);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(pressed, sheet->cancelButtonIndex());
}

TEST_F(ModalInputTest, TouchesReachOnlyTheModalViewAndWhatLiesInFrontOfIt) {
    // A screen with a controller and a tap recognizer, a button left
    // uncovered above a modal panel over its lower part, and a bar in front
    // of everything (a later subview of the window).
    TouchRecorder controller;
    screen->setViewController(&controller);
    int screenTaps = 0;
    addGestureRecognizer(*screen, std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++screenTaps; }));
    int behindPressed = 0, panelPressed = 0, barPressed = 0;
    auto behind = counting({20, 60, 100, 30}, &behindPressed);
    screen->addSubview(behind);
    auto panel = View::create({0, 100, 320, 380});
    auto inside = View::create({20, 20, 100, 100});
    panel->addSubview(inside);
    auto panelButton = counting({150, 20, 100, 40}, &panelPressed);
    panel->addSubview(panelButton);
    screen->addSubview(panel);
    auto bar = View::create({0, 0, 320, 10});
    auto barButton = counting({0, 0, 320, 10}, &barPressed);
    bar->addSubview(barButton);
    window->addSubview(bar);

    // Not modal: every touch goes where it lands and climbs to the screen.
    EXPECT_EQ(tap(centreOf(inside.get())), inside.get());
    EXPECT_EQ(controller.began, 1);
    EXPECT_EQ(screenTaps, 1);

    panel->setModal(true);
    EXPECT_EQ(window->frontmostModal(), panel.get());
    struct Case {
        const char* name;
        Point at;
        View* took;
        int *pressed, want;
    };
    for (const Case& c : {Case{"inside the panel", centreOf(inside.get()), inside.get(), nullptr, 0},
                          Case{"the panel's button", centreOf(panelButton.get()), panelButton.get(), &panelPressed, 1},
                          Case{"the button behind", centreOf(behind.get()), nullptr, &behindPressed, 0},
                          Case{"the bar in front", centreOf(barButton.get()), barButton.get(), &barPressed, 1}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tap(c.at), c.took);
        if (c.pressed) {
            EXPECT_EQ(*c.pressed, c.want);
        }
    }
    EXPECT_EQ(controller.began, 1);
    EXPECT_EQ(screenTaps, 1);
    window->sendText("1");
    EXPECT_EQ(field->text(), "");

    // A modal view that does not show takes nothing.
    for (bool hidden : {true, false}) {
        SCOPED_TRACE(hidden ? "hidden" : "transparent");
        if (hidden)
            panel->setHidden(true);
        else
            panel->setAlpha(0);
        EXPECT_EQ(window->frontmostModal(), nullptr);
        EXPECT_EQ(tap(centreOf(behind.get())), behind.get());
        panel->setHidden(false);
        panel->setAlpha(1);
    }
    EXPECT_EQ(behindPressed, 2);
    window->sendText("2");
    EXPECT_EQ(field->text(), "");  // the panel shows again
}

TEST_F(ModalInputTest, APresentedScreenTakesTheInputFromItsFirstFrameToItsDismissal) {
    auto covered = std::make_shared<ViewController>();
    covered->beginAppearanceTransition(true, false);
    window->addSubview(covered->viewRef());
    covered->endAppearanceTransition();
    int pressed = 0;
    auto button = counting({0, 0, 320, 60}, &pressed);
    covered->view()->addSubview(button);
    auto coveredField = std::make_shared<TextField>(Rect{0, 100, 200, 30});
    covered->view()->addSubview(coveredField);
    ASSERT_TRUE(coveredField->becomeFirstResponder());

    auto sheet = std::make_shared<ViewController>();
    covered->presentViewController(sheet, true);
    // Half way up the sheet lets the hit test through to the screen behind
    // (it moves without taking touches), which still takes nothing.
    advance(0.15);
    ASSERT_EQ(window->hitTest(centreOf(button.get()), nullptr), button.get());
    EXPECT_EQ(tap(centreOf(button.get())), nullptr);
    window->sendText("1");
    advance(1);
    turn();
    window->sendText("2");
    EXPECT_EQ(coveredField->text(), "");
    EXPECT_EQ(pressed, 0);

    covered->dismissViewControllerAnimated(false);
    EXPECT_FALSE(sheet->view()->isModal());
    window->sendText("3");
    EXPECT_EQ(coveredField->text(), "3");
    EXPECT_EQ(tap(centreOf(button.get())), button.get());
    EXPECT_EQ(pressed, 1);
}

}  // namespace
