#include "tests/support/e2e/Roads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/CoreConstants.h"
#include "app/core/StoreKeys.h"
#include "app/screens/pin/PinLabels.h"
#include "app/screens/token/KAVOSafeProductViewController.h"
#include "lib/json/JsonParser.h"
#include "lib/kit/KAVOCustomCells.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/e2e/Pixels.h"

namespace e2e {

namespace {

// The hub's five buttons, what the screen each opens shows for sure, and the
// picture's name under docs/screens/window.
struct HubButton {
    const char* title;
    const char* mark;
    bool markIsLabel;
    const char* shot;
};
const std::vector<HubButton> kHubButtons = {
    {"账号保护", "确认收货保护", false, "protect-table"},
    {"个人中心", "安全评分", false, "person-centre"},
    {"禾盾令牌", "一键校验", true, "product"},
    {"安全日志", "暂无记录", false, "security-log"},
    {"设置", "异常消息推送", false, "settings"},
};

// The screen a button opened has gone.
bool markGone(AppSession& app, const HubButton& b) {
    return b.markIsLabel ? app.waitForLabelGone(b.mark) : app.waitForTextGone(b.mark);
}

}  // namespace

std::string shownLine(const AppSession& app) {
    std::string all;
    for (const auto& t : app.shownTexts()) all += (t.label ? "[@" : "[") + t.text + "]";
    return all;
}

std::string storedValue(const AppSession& app, const char* key) {
    std::string value;
    app.withHome([&] { value = CoreConstants::getValueFromDBByKey(key).value_or(""); });
    return value;
}

namespace {

std::optional<ShownText> lastShown(AppSession& app, const std::string& text) {
    std::optional<ShownText> found;
    for (const ShownText& t : app.shownTexts())
        if (t.text == text) found = t;
    return found;
}

// The thumb of the row's switch: it shows the text of its state only (" 开 "
// on the left, " 关 " on the right); the other half lies beside it.
std::optional<ShownText> switchThumb(AppSession& app, const std::string& rowTitle) {
    if (!app.waitForText(rowTitle)) return std::nullopt;
    const auto title = lastShown(app, rowTitle);
    if (!title) return std::nullopt;
    for (const ShownText& t : app.shownTexts()) {
        const double mid = t.frame.origin.y + t.frame.size.height / 2;
        if ((t.text == " 开 " || t.text == " 关 ") && mid >= title->frame.origin.y - 10 &&
            mid <= title->frame.origin.y + 40)
            return t;
    }
    return std::nullopt;
}

}  // namespace

bool tapSwitch(AppSession& app, const std::string& rowTitle, bool on) {
    const auto thumb = switchThumb(app, rowTitle);
    if (!thumb || thumb->text != (on ? " 关 " : " 开 ")) return false;
    const double mid = thumb->frame.origin.y + thumb->frame.size.height / 2;
    const double x = on ? thumb->frame.origin.x - thumb->frame.size.width / 2
                        : thumb->frame.origin.x + thumb->frame.size.width * 1.5;
    app.tap({x, mid});
    return true;
}

std::optional<bool> switchIsOn(AppSession& app, const std::string& rowTitle) {
    app.waitUntilStill();
    const auto thumb = switchThumb(app, rowTitle);
    if (!thumb) return std::nullopt;
    return thumb->text == " 开 ";
}

namespace {

// Where a protection row's switch lies from the row's title: taken from a
// cell the kit lays out as the protections screen has it.
ui::Rect switchFromTitle() {
    static const ui::Rect offset = [] {
        auto cell = makeKAVOCellFromLayout(KAVOCellClass::Operation, "APCustomCell3", {320, 80});
        auto* op = dynamic_cast<KAVOAccountProtectOpertationCell*>(cell.get());
        const ui::Rect title = op->titleLabel()->convertRectToView(op->titleLabel()->bounds(), op);
        const ui::Rect control = op->segmentControl()->frame();
        return ui::Rect{control.x() - title.x(), control.y() - title.y(), control.width(), control.height()};
    }();
    return offset;
}

}  // namespace

std::vector<DrawnSwitch> switchesDrawn(AppSession& app, const std::vector<std::string>& rowTitles) {
    std::vector<DrawnSwitch> out;
    if (!app.waitUntilStill()) return out;
    const std::vector<ShownText> texts = app.shownTexts();
    std::optional<ShownText> back;
    for (const ShownText& t : texts)
        if (t.text == "返回" && t.label) back = t;
    auto window = app.grab();
    if (!back || !window) return out;
    // The navigation bar is 44 points high around its back button.
    const double barBottom = back->frame.center().y + 22;
    const double windowHeight = window->pixelHeight() / app.scale();
    const ui::Rect offset = switchFromTitle();
    for (const std::string& title : rowTitles) {
        std::optional<ShownText> shown;
        for (const ShownText& t : texts)
            if (t.text == title && !t.label && !t.covered) shown = t;
        if (!shown) continue;
        DrawnSwitch row{title, std::nullopt, ""};
        const ui::Rect frame{shown->frame.x() + offset.x(), shown->frame.y() + offset.y(), offset.width(),
                             offset.height()};
        auto area =
            frame.y() >= barBottom && frame.maxY() <= windowHeight ? cutOut(*window, frame, app.scale()) : nullptr;
        if (!area) {
            row.seen = title + "'s switch is not wholly in sight";
            out.push_back(row);
            continue;
        }
        const SwitchDrawing drawn = readSwitch(*area);
        row.seen = title + "'s switch: thumb " +
                   (drawn.side == 0   ? std::string("left")
                    : drawn.side == 1 ? std::string("right")
                                      : std::string("on neither side")) +
                   (drawn.orange ? ", orange" : ", grey") + " (halves " + std::to_string(int(drawn.left)) + " and " +
                   std::to_string(int(drawn.right)) + ")";
        if (drawn.side == 0 && drawn.orange) row.on = true;
        if (drawn.side == 1 && !drawn.orange) row.on = false;
        out.push_back(row);
    }
    return out;
}

std::optional<bool> switchDrawnOn(AppSession& app, const std::string& rowTitle, std::string* seen) {
    const auto drawn = switchesDrawn(app, {rowTitle});
    if (seen) *seen = drawn.empty() ? "no " + rowTitle + " in sight" : drawn[0].seen;
    return drawn.empty() ? std::nullopt : drawn[0].on;
}

// The hub is up and still: its five buttons are shown.
::testing::AssertionResult onTheHub(AppSession& app, double seconds) {
    for (const HubButton& b : kHubButtons)
        if (!app.waitForText(b.title, seconds))
            return ::testing::AssertionFailure()
                   << "the hub's " << b.title << " is not shown: " << shownLine(app) << "\n"
                   << app.log();
    app.waitUntilSettled();
    return ::testing::AssertionSuccess();
}

void onTheHubOfBothScreens(Options options, const std::function<void(AppSession&, bool tall)>& walk) {
    for (bool tall : {false, true}) {
        SCOPED_TRACE(tall ? "tall" : "320x480");
        options.tall = tall;
        AppSession app(options);
        ASSERT_TRUE(app.ok()) << app.error();
        ASSERT_TRUE(onTheHub(app));
        walk(app, tall);
    }
}

// The program keeps in its defaults that the notice was shown.
bool paymentNoticeDue(const AppSession& app) {
    foundation::UserDefaults defaults(app.defaultsPath());
    return defaults.integerForKey("korvxboundstate") == 3 &&
           defaults.integerForKey(KAVOSafeProductViewController::kNoticeKey) == 0;
}

void passThePaymentNotice(AppSession& app, bool due) {
    if (!due) return;
    std::string notice;
    app.waitUntil([&] {
        for (const auto& t : app.shownTexts())
            if (t.text.rfind("您尚未开通岚付通付款验证功能", 0) == 0) notice = t.text;
        return !notice.empty();
    });
    ASSERT_FALSE(notice.empty()) << "the code tab did not point at payment verification: " << shownLine(app);
    EXPECT_EQ(notice, KAVOSafeProductViewController::kNoticeMessage);
    ASSERT_TRUE(app.tapText("确定"));
    ASSERT_TRUE(app.waitForTextGone(notice)) << shownLine(app);
}

// The advert banner hangs under the status bar, 30 points high: its stripes
// at its top and bottom rows mean it is all in; at neither, it is gone.
void tapTheAdvertAway(AppSession& app) {
    auto rows = [&](int* shown) {
        auto window = app.grab();
        *shown = window ? int(showsTheAdvertStripes(*window, 22)) + int(showsTheAdvertStripes(*window, 48)) : -1;
    };
    auto waitForRows = [&](int want, double seconds) {
        int shown = -1;
        return app.waitUntil(
            [&] {
                rows(&shown);
                return shown == want;
            },
            seconds);
    };
    ASSERT_TRUE(waitForRows(2, 30)) << "no advert came down over the hub: " << shownLine(app) << "\n" << app.log();
    // The version seen is kept: the next start asks for a newer one.
    auto hub = JsonParser().objectWithString(app.server().controlGet("hub"));
    const foundation::Value* advert = hub ? hub->get("advert") : nullptr;
    const foundation::Value* version = advert ? advert->get("version") : nullptr;
    ASSERT_TRUE(version && version->asString()) << app.server().controlGet("hub");
    EXPECT_EQ(storedValue(app, StoreKeys::adversion), *version->asString());
    app.tap({160, 35});
    ASSERT_TRUE(waitForRows(0, 30)) << "the advert stays after a tap: " << shownLine(app);
}

// Each of the hub's buttons opens its screen, and the back button returns.
void everyHubButtonAndBack(AppSession& app) {
    for (const HubButton& b : kHubButtons) {
        SCOPED_TRACE(b.title);
        ASSERT_TRUE(onTheHub(app));
        const bool notice = b.markIsLabel && paymentNoticeDue(app);
        ASSERT_TRUE(app.tapText(b.title)) << shownLine(app);
        const bool opened = b.markIsLabel ? app.waitForLabel(b.mark) : app.waitForText(b.mark);
        ASSERT_TRUE(opened) << "the button leads nowhere: " << shownLine(app) << "\n" << app.log();
        app.waitForTextGone("正在获取安全操作列表");
        app.waitForTextGone("正在获取个人安全信息...");
        ASSERT_TRUE(app.waitUntilStill()) << app.stillError();
        passThePaymentNotice(app, notice);
        if (::testing::Test::HasFatalFailure()) return;
        EXPECT_TRUE(app.picture(b.shot));
        ASSERT_TRUE(app.tapLabel("返回")) << shownLine(app);
        ASSERT_TRUE(markGone(app, b)) << shownLine(app);
    }
    ASSERT_TRUE(onTheHub(app));
}

Options launchedBoundPhone(long long boundState, std::function<void()> more) {
    Options options;
    options.boundAccount = true;
    options.prepare = [boundState, more = std::move(more)] {
        CoreConstants::initPersonalUseCheckAndRateVar();
        foundation::UserDefaults::standard().setInteger("korvxboundstate", boundState);
        foundation::UserDefaults::standard().synchronize();
        if (more) more();
    };
    return options;
}

// First start: the guide's skip button opens the bind screen.
void throughTheGuide(AppSession& app) {
    ASSERT_TRUE(app.ok()) << app.error();
    ASSERT_TRUE(app.waitForText("跳过")) << shownLine(app) << app.log();
    EXPECT_TRUE(app.picture("guide"));
    ASSERT_TRUE(app.tapText("跳过")) << shownLine(app) << app.log();
    ASSERT_TRUE(app.waitForText("序列号绑定")) << shownLine(app) << app.log();
    ASSERT_TRUE(app.waitForText("请输入序列号")) << shownLine(app);
}

// The bind road ends on its success alert; its button leads to the hub.
void fromTheSuccessToTheHub(AppSession& app, long long boundState) {
    ASSERT_TRUE(app.waitForText("绑定成功", 60)) << shownLine(app) << app.log();
    ASSERT_TRUE(app.tapText("确定"));
    ASSERT_TRUE(onTheHub(app));
    EXPECT_EQ(foundation::UserDefaults(app.defaultsPath()).integerForKey("korvxboundstate"), boundState);
    EXPECT_EQ(storedValue(app, StoreKeys::bid), "3132333435363738393031323334353637383930");
}

void bindTheDemoSerialAndTapTheAdvertAway(AppSession& app) {
    ASSERT_TRUE(app.tapText("请输入序列号")) << shownLine(app);
    app.type("Q3T7K9");
    fromTheSuccessToTheHub(app);
    if (::testing::Test::HasFatalFailure()) return;
    tapTheAdvertAway(app);
}

void throughTheGuideAndTheDemoSerial(AppSession& app) {
    throughTheGuide(app);
    if (::testing::Test::HasFatalFailure()) return;
    bindTheDemoSerialAndTapTheAdvertAway(app);
}

DrawnGrid gridDrawn(const AppSession& app) {
    static const std::vector<std::string> names{
        "kong.png",  "ba.png",        "a2",     "a3", "a4", "a5", "up", "left", "northeast",
        "northwest", "begin_red.png", "end.png"};
    DrawnGrid drawn;
    for (auto& row : drawn) row.fill("?");
    std::array<std::array<std::optional<ui::Rect>, 5>, 5> frames;
    for (const ShownText& t : app.shownTexts())
        if (t.label && t.text.size() == 6 && t.text.rfind("cell", 0) == 0 && t.text[4] >= '0' && t.text[4] <= '4' &&
            t.text[5] >= '0' && t.text[5] <= '4')
            frames[size_t(t.text[4] - '0')][size_t(t.text[5] - '0')] = t.frame;
    PictureSet pictures(names, 48, 48, app.scale());
    const auto window = app.grab();
    if (!pictures.ok() || !window) return drawn;
    for (size_t r = 0; r < 5; ++r)
        for (size_t c = 0; c < 5; ++c)
            if (frames[r][c])
                if (auto cell = cutOut(*window, *frames[r][c], app.scale())) drawn[r][c] = pictures.best(*cell);
    return drawn;
}

std::string describe(const DrawnGrid& grid) {
    std::string line;
    for (const auto& row : grid) {
        line += "\n ";
        for (const std::string& cell : row) line += " " + (cell.empty() ? std::string("-") : cell);
    }
    return line;
}

std::vector<std::string> overlappingTexts(const AppSession& app) {
    const std::vector<ShownText> texts = app.shownTexts();
    auto named = [](const ShownText& t) {
        return "\"" + t.text + "\" at " + std::to_string(int(t.frame.x())) + "," + std::to_string(int(t.frame.y())) +
               " " + std::to_string(int(t.frame.width())) + "x" + std::to_string(int(t.frame.height()));
    };
    std::vector<std::string> pairs;
    for (size_t i = 0; i < texts.size(); ++i)
        for (size_t j = i + 1; j < texts.size(); ++j) {
            const ui::Rect& a = texts[i].frame;
            const ui::Rect& b = texts[j].frame;
            if (a.containsRect(b) || b.containsRect(a)) continue;
            const double w = std::min(a.maxX(), b.maxX()) - std::max(a.x(), b.x());
            const double h = std::min(a.maxY(), b.maxY()) - std::max(a.y(), b.y());
            if (w > 1 && h > 1) pairs.push_back(named(texts[i]) + " and " + named(texts[j]));
        }
    return pairs;
}

void theSetPinScreenAndBack(AppSession& app) {
    ASSERT_TRUE(app.tapText("启动密码"));
    ASSERT_TRUE(app.waitForText("请输入软件启动密码")) << shownLine(app) << app.log();
    ASSERT_TRUE(app.waitUntilStill()) << app.stillError();
    // The boxes (their field carries the label) and the switch are shown.
    ASSERT_TRUE(app.frameOf(pin::kPinBoxesLabel, true)) << shownLine(app);
    ASSERT_TRUE(app.frameOf(" 开启防暴力猜解")) << shownLine(app);
    for (const std::string& pair : overlappingTexts(app)) ADD_FAILURE() << "on the set-PIN screen: " << pair;
    EXPECT_TRUE(app.picture("pin-set"));
    ASSERT_TRUE(app.tapLabel("返回")) << shownLine(app);
    ASSERT_TRUE(app.waitForTextGone("请输入软件启动密码")) << shownLine(app);
}

void aFeedbackLongerThanItsBox(AppSession& app) {
    ASSERT_TRUE(app.waitForText("您还可以输入200字")) << shownLine(app);
    ASSERT_TRUE(app.waitUntilStill()) << app.stillError();
    // The box is the view whose text is the typed text; its text's own view
    // (as long as the text, moved with the box's scrolling) comes after it.
    std::string typed;
    auto boxAndText = [&]() -> std::pair<std::optional<ui::Rect>, std::optional<ui::Rect>> {
        std::optional<ui::Rect> box, text;
        for (const auto& t : app.shownTexts()) {
            if (t.text != typed || t.label) continue;
            (box ? text : box) = t.frame;
        }
        return {box, text};
    };
    // The rows under the box, above the count of what is left.
    const auto count = app.frameOf("您还可以输入200字");
    ASSERT_TRUE(count);
    std::shared_ptr<ui::Image> under;
    std::string stretch;
    for (int i = 0; i < 40; ++i) stretch += i % 5 == 4 ? ' ' : 'W';
    for (int round = 0; round < 5; ++round) {
        app.type(stretch);
        typed += stretch;
        // (The count says what is left after the last character typed.)
        const std::string left = "您还可以输入" + std::to_string(200 - int(typed.size())) + "字";
        ASSERT_TRUE(app.waitForText(left)) << shownLine(app);
        ASSERT_TRUE(app.waitUntilStill()) << app.stillError();
        const auto [box, text] = boxAndText();
        ASSERT_TRUE(box && text) << shownLine(app);
        if (!under) {
            under = app.grab({box->x(), box->maxY() + 1, box->width(), count->y() - box->maxY() - 2});
            ASSERT_TRUE(under);
        }
        // The caret stands at the end of the text: its line is the text's last.
        const double line = 18;
        EXPECT_LE(text->maxY(), box->maxY()) << "after " << typed.size() << " characters the text ends at "
                                             << text->maxY() << ", under the box's edge at " << box->maxY();
        EXPECT_GE(text->maxY() - line, box->y()) << "after " << typed.size() << " characters";
    }
    const auto [box, text] = boxAndText();
    ASSERT_TRUE(box && text);
    EXPECT_LT(text->y(), box->y()) << "the text fits its box: the road shows nothing";
    auto now = app.grab({box->x(), box->maxY() + 1, box->width(), count->y() - box->maxY() - 2});
    ASSERT_TRUE(now);
    EXPECT_TRUE(now->rgbaPixels() == under->rgbaPixels()) << "the text shows under its box";
}

}  // namespace e2e
