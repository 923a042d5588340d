// The feedback screen against the test server: the ten-minute limit at 599
// and 600 seconds, what the payload carries, the length limit and the
// failures, which keep the screen and its text.
#include <gtest/gtest.h>

#include "app/core/StoreKeys.h"
#include "app/cycle/Constants.h"
#include "app/screens/settings/SettingsScreens.h"
#include "app/screens/settings/SuggestViewController.h"
#include "lib/json/JsonParser.h"
#include "platform/foundation/Device.h"
#include "platform/ui/AlertView.h"
#include "tests/support/screens/ScreenFixture.h"

namespace {

class SuggestScreenTest : public screentest::ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        if (HasFatalFailure()) return;
        map = std::make_unique<ui::ScreenMap>();
        registerSettingsScreens(*map);
        // Pushed over a plain screen, as from the settings, so that leaving shows.
        root = show(std::make_shared<ui::ViewController>());
        screen = std::dynamic_pointer_cast<SuggestViewController>(
            map->instantiateViewControllerWithIdentifier(SuggestViewController::kIdentifier));
        ASSERT_TRUE(screen);
        navigation()->pushViewController(screen, false);
        driver().settle();
    }
    void TearDown() override {
        screen.reset();
        root.reset();
        ScreenFixture::TearDown();
    }
    ui::AlertView* sendAndWait() {
        driver().type("\n");
        waitFor([] { return ui::AlertView::frontmost() != nullptr; });
        return ui::AlertView::frontmost();
    }
    void finishOverlay() {
        ASSERT_TRUE(waitFor([&] {
            auto h = screen->hud(SuggestViewController::kTagSuggest);
            return !h || !h->taskInProgress();
        }));
        driver().advance(0.35);
    }
    std::vector<std::string> receivedTexts() {
        std::vector<std::string> out;
        auto reply = JsonParser().objectWithString(server().control("suggestions"));
        for (const auto& s : *reply->get("suggestions")->asArray()) out.push_back(*s.get("text")->asString());
        return out;
    }

    std::unique_ptr<ui::ScreenMap> map;
    std::shared_ptr<ui::ViewController> root;
    std::shared_ptr<SuggestViewController> screen;
};

// Types one character at a time, as a keyboard does.
void typeEach(shell::Driver& driver, const std::string& ascii) {
    for (char c : ascii) driver.type(std::string(1, c));
}

TEST_F(SuggestScreenTest, ASendCarriesTheDeviceAndFullWidthSeparators) {
    EXPECT_TRUE(screen->suggestTxt()->isFirstResponder());
    typeEach(driver(), "ok;a,b");
    EXPECT_TRUE(screen->upLabel()->isHidden());
    EXPECT_EQ(screen->suggestLabel()->text(), "您还可以输入194字");
    ui::AlertView* alert = sendAndWait();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "发送成功");
    finishOverlay();
    const auto& d = foundation::device();
    EXPECT_EQ(receivedTexts(),
              std::vector<std::string>{"(" + d.model + " " + d.systemVersion + ")-V" + d.appVersion + ": ok；a，b"});
    EXPECT_EQ(Constants::getValueFromDBByKey(StoreKeys::suggestTime), std::to_string((long long)clock().now()));
    // Its button closes the screen.
    alert->clickButtonAtIndex(0);
    driver().advance(1);
    EXPECT_EQ(navigation()->topViewController(), root.get());
}

TEST_F(SuggestScreenTest, TheTenMinuteLimitCountsFromTheLastSuccess) {
    const long long now = (long long)clock().now();
    ASSERT_TRUE(Constants::upDateDBSetValue(std::to_string(now - 599), StoreKeys::suggestTime));
    driver().type("again");
    ui::AlertView* alert = sendAndWait();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "提交时间过短");
    EXPECT_EQ(alert->message(), "意见反馈的时间间隔为10分钟，请稍后再试！");
    alert->clickButtonAtIndex(0);
    driver().advance(0.5);
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(screen->suggestTxt()->text(), "again");  // the screen and its text stay

    clock().advance(1);  // 600 seconds
    alert = sendAndWait();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "发送成功");
    finishOverlay();
    EXPECT_EQ(commands(), std::vector<int>{28});
}

TEST_F(SuggestScreenTest, EmptyTextIsRefusedButBlanksAreSent) {
    ui::AlertView* alert = sendAndWait();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "内容长度错误");
    alert->clickButtonAtIndex(0);
    driver().advance(0.5);
    driver().type("   ");
    alert = sendAndWait();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "发送成功");
    finishOverlay();
}

TEST_F(SuggestScreenTest, TypingStopsAtTwoHundredAndALongPasteIsRefused) {
    driver().type(std::string(195, 'x'));
    EXPECT_EQ(screen->suggestTxt()->text().size(), 195u);
    screen->suggestTxt()->insertText("一二三四五六");  // a paste that would make 201
    EXPECT_EQ(screen->suggestTxt()->text().size(), 195u);
    typeEach(driver(), "yyyyyzz");
    EXPECT_EQ(screen->suggestTxt()->text(), std::string(195, 'x') + "yyyyy");
    EXPECT_EQ(screen->suggestLabel()->text(), "您还可以输入0字");
}

// The count says what is left once a change is made, a deletion included.
TEST_F(SuggestScreenTest, TheCountFollowsDeletions) {
    typeEach(driver(), "abcde");
    EXPECT_EQ(screen->suggestLabel()->text(), "您还可以输入195字");
    driver().backspace();
    EXPECT_EQ(screen->suggestTxt()->text(), "abcd");
    EXPECT_EQ(screen->suggestLabel()->text(), "您还可以输入196字");
    for (int i = 0; i < 4; ++i) driver().backspace();
    EXPECT_EQ(screen->suggestTxt()->text(), "");
    EXPECT_EQ(screen->suggestLabel()->text(), "您还可以输入200字");
}

// A text that went out without a readable reply (lost, none by the deadline,
// garbled, an error page) may have been kept by the server, which has no way
// to be asked: the alert says the outcome is unknown, and the time of the
// last sending is not stored.
TEST_F(SuggestScreenTest, ASendingWithoutAReadableReplySaysItsOutcomeIsUnknown) {
    size_t kept = 0;
    for (const UnknownOutcome& c : unknownOutcomes()) {
        SCOPED_TRACE(c.name());
        // A wrapper whose content does not decipher is still the wrapper:
        // sent (the case below).
        if (c.fault && std::string(c.fault) == "garbled") continue;
        scriptUnknownOutcome(28, c);
        driver().type("x");
        driver().type("\n");
        // The feedback's time-out is 15 seconds.
        passTheDeadline(c, 16);
        ASSERT_TRUE(waitFor([] { return ui::AlertView::frontmost() != nullptr; }));
        ui::AlertView* alert = ui::AlertView::frontmost();
        EXPECT_EQ(alert->title(), "提示");
        EXPECT_EQ(alert->message(), SuggestViewController::kSendUnknownText);
        finishOverlay();
        releaseHeld();
        if (c.applied) ++kept;
        EXPECT_EQ(receivedTexts().size(), kept);
        EXPECT_EQ(Constants::getValueFromDBByKey(StoreKeys::suggestTime), "123");
        alert->dismissWithClickedButtonIndex(0, false);
        driver().advance(0.5);
        screen->suggestTxt()->becomeFirstResponder();
    }
}

// The reply wrapper alone says the text was sent: its content is neither
// deciphered nor read, so content that does not decipher is a success too,
// and a "result" 201 in it is no remote log-out.
TEST_F(SuggestScreenTest, TheWrapperAloneMeansSentWhateverItsContent) {
    struct Case {
        const char* name;
        foundation::Dictionary entry;
    };
    const Case cases[] = {
        {"201", {{"command", 28}, {"result", 201}}},
        {"garbled", {{"command", 28}, {"fault", "garbled"}}},
    };
    for (const auto& [name, entry] : cases) {
        SCOPED_TRACE(name);
        Constants::upDateDBSetValue("123", StoreKeys::suggestTime);
        script(entry);
        driver().type("x");
        ui::AlertView* alert = sendAndWait();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), "发送成功");
        EXPECT_EQ(alert->message(), "感谢你对禾盾的支持！");
        EXPECT_EQ(Constants::getValueFromDBByKey(StoreKeys::suggestTime), std::to_string((long long)clock().now()));
        finishOverlay();
        EXPECT_EQ(Constants::getValueFromDBByKey(StoreKeys::uuid), account().uuid);
        for (ui::AlertView* shown : ui::AlertView::visibleAlerts())
            EXPECT_NE(shown->tag(), Constants::kRemoteLogOutAlertTag);
        alert->dismissWithClickedButtonIndex(0, false);
        driver().advance(0.5);
        screen->suggestTxt()->becomeFirstResponder();
    }
    EXPECT_TRUE(exits().empty());
}

// A failed sending keeps the screen and what was typed: the alert's button
// brings the keyboard back, and the same text goes out at the next try,
// since only a success starts the ten-minute window.
TEST_F(SuggestScreenTest, FailuresKeepTheScreenTheTextAndTheWindow) {
    struct Case {
        const char* fault;
        const char* title;
    };
    // The text went out in the first two: whether the server kept it is
    // unknown. A connection refused sent nothing: the sending failed.
    const Case cases[] = {{"no-content", "提示"}, {"drop", "提示"}, {"refused", "发送失败"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const std::string fault = c.fault;
        const std::string typed = std::string("意见 ") + c.fault;
        screen->suggestTxt()->setText("");
        driver().type(typed);
        if (fault == "refused") ::setenv("QUENTA_SERVER_URL", "http://127.0.0.1:1/", 1);
        if (fault != "refused") script({{"command", 28}, {"fault", c.fault}});
        ui::AlertView* alert = sendAndWait();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), c.title);
        finishOverlay();
        EXPECT_EQ(Constants::getValueFromDBByKey(StoreKeys::suggestTime), "123");
        alert->clickButtonAtIndex(0);
        driver().advance(1);
        EXPECT_EQ(navigation()->topViewController(), screen.get());
        EXPECT_EQ(screen->suggestTxt()->text(), typed);
        EXPECT_TRUE(screen->suggestTxt()->isFirstResponder());
        if (fault == "refused") server().useAsDeploymentServer();
    }
    // The kept text goes out at the next try.
    ui::AlertView* alert = sendAndWait();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "发送成功");
    finishOverlay();
    ASSERT_FALSE(receivedTexts().empty());
    EXPECT_NE(receivedTexts().back().find("意见 refused"), std::string::npos);
}

}  // namespace

namespace {

// The box's visible part in the screen's view: its frame.
ui::Rect boxOnScreen(SuggestViewController& screen) {
    ui::TextView* box = screen.suggestTxt();
    return box->convertRectToView(box->bounds(), screen.view());
}

// The caret's bar in the screen's view.
ui::Rect caretOnScreen(SuggestViewController& screen) {
    ui::View* caret = screen.suggestTxt()->caret().view();
    return caret->convertRectToView(caret->bounds(), screen.view());
}

// The window's pixels in a band of rows (window points, scale 1).
std::vector<uint8_t> rowsOf(const ui::Image& window, int top, int bottom) {
    const std::vector<uint8_t> all = window.rgbaPixels();
    const size_t row = size_t(window.pixelWidth()) * 4;
    return {all.begin() + long(size_t(top) * row), all.begin() + long(size_t(bottom) * row)};
}

}  // namespace

// The empty box: the caret stands on the first line of the hint. A text
// longer than the box: the box scrolls with each change so that the caret's
// line stays inside it, and nothing of the text shows outside the box.
TEST_F(SuggestScreenTest, TheCaretStaysInTheBoxAndTheTextInsideIt) {
    ui::Label* hint = screen->upLabel();
    const double hintTextTop =
        hint->frame().y() + (hint->frame().height() - hint->sizeThatFits({hint->frame().width(), 1e9}).height) / 2;
    const ui::Rect caret = caretOnScreen(*screen);
    const double firstLine = hint->font().lineHeight();
    EXPECT_GE(caret.center().y, hintTextTop) << "the caret at " << caret.y() << ", the hint's text at " << hintTextTop;
    EXPECT_LE(caret.center().y, hintTextTop + firstLine)
        << "the caret at " << caret.y() << ", the hint's text at " << hintTextTop;

    const ui::Rect box = boxOnScreen(*screen);
    const ui::Rect boxInWindow = screen->suggestTxt()->convertRectToView(screen->suggestTxt()->bounds(), nullptr);
    auto before = driver().snapshot();
    ASSERT_TRUE(before);
    const int below = int(boxInWindow.maxY()) + 1, countTop = int(boxInWindow.maxY()) + 4;
    std::string text;
    for (int i = 0; i < 40; ++i) text += i % 5 == 4 ? " " : "W";
    for (int round = 0; round < 5; ++round) {
        typeEach(driver(), text);
        driver().settle();
        const ui::Rect at = caretOnScreen(*screen);
        EXPECT_GE(at.y(), box.y()) << "after " << screen->suggestTxt()->text().size() << " characters";
        EXPECT_LE(at.maxY(), box.maxY()) << "after " << screen->suggestTxt()->text().size() << " characters";
    }
    EXPECT_EQ(screen->suggestTxt()->text().size(), 200u);
    EXPECT_GT(screen->suggestTxt()->contentOffset().y, 0) << "the text fits the box: the case shows nothing";
    auto after = driver().snapshot();
    ASSERT_TRUE(after);
    EXPECT_TRUE(rowsOf(*before, below, countTop) == rowsOf(*after, below, countTop)) << "the text shows under the box";
}
