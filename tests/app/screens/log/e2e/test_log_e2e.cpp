// The security log in the real program: a bound phone opens 安全日志, swipes an
// abnormal record to the left with the mouse and deletes it with 删除; a
// login record offers no deletion, and a tap elsewhere hides the button; on
// both screens the bar's 帮助 opens the log's help, which is read and closed,
// and back from the password change the whole log is shown and marked.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "lib/json/JsonParser.h"
#include "lib/json/JsonWriter.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/Image.h"
#include "tests/support/e2e/AppSession.h"
#include "tests/support/e2e/Roads.h"

namespace {

// A leftward swipe across the row showing `text`, as a mouse drag.
bool swipeLeft(e2e::AppSession& app, const std::string& text) {
    if (!app.waitForText(text) || !app.waitUntilSettled()) return false;
    const auto frame = app.frameOf(text);
    if (!frame) return false;
    const double y = frame->y() + frame->height() / 2;
    app.drag({280, y}, {120, y}, 12);
    return true;
}

// The walk on a bound phone's hub, on the 320x480 screen and on the tall one.
void onBothScreens(const std::function<void(e2e::AppSession&)>& walk) {
    e2e::onTheHubOfBothScreens(e2e::launchedBoundPhone(3), [&](e2e::AppSession& app, bool) { walk(app); });
}

// The server's log for the account: events made now, in this order.
struct Seeded {
    int id, type, category;
    const char* location;
};
void seedTheLog(e2e::AppSession& app, const std::vector<Seeded>& events) {
    const long long now = (long long)(foundation::clock().now() * 1000);
    foundation::Array list;
    for (const Seeded& e : events)
        list.push_back(foundation::Value(foundation::Dictionary{
            {"id", e.id}, {"type", e.type}, {"category", e.category}, {"time", now}, {"location", e.location}}));
    app.server().control("audit",
                         *JsonWriter().stringWithObject(foundation::Value(foundation::Dictionary{{"events", list}})));
}

// How many of the pixels of a shown text's frame are the menu's orange of a
// chosen tab (-1 when the text is not in sight or the window cannot be read).
int orangePixelsOf(const e2e::AppSession& app, const std::string& text) {
    const auto frame = app.frameOf(text);
    if (!frame) return -1;
    const auto picture = app.grab(*frame);
    if (!picture) return -1;
    const std::vector<uint8_t> rgba = picture->rgbaPixels();
    int n = 0;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        n += rgba[i] > 200 && rgba[i + 1] > 100 && rgba[i + 1] < 190 && rgba[i + 2] > 60 && rgba[i + 2] < 150;
    return n;
}

TEST(LogEndToEnd, AnAbnormalRecordIsSwipedAndDeleted) {
    e2e::AppSession app(e2e::launchedBoundPhone(3));
    ASSERT_TRUE(app.ok()) << app.error();
    ASSERT_TRUE(e2e::onTheHub(app));

    seedTheLog(app, {{11, 0, 0, "浙江杭州"}, {12, 1, 2, "广东深圳"}, {13, 1, 3, "四川成都"}});
    ASSERT_TRUE(app.tapText("安全日志")) << app.log();
    ASSERT_TRUE(app.waitForText("异地购买虚拟物品")) << e2e::shownLine(app);

    // A login record cannot be deleted: the swipe shows nothing.
    ASSERT_TRUE(swipeLeft(app, "网页登录"));
    ASSERT_TRUE(app.waitUntilSettled());
    EXPECT_FALSE(app.frameOf("删除").has_value()) << e2e::shownLine(app);

    // An abnormal one shows 删除; a tap on another row hides it.
    ASSERT_TRUE(swipeLeft(app, "异地修改密码"));
    ASSERT_TRUE(app.waitForText("删除", 10)) << e2e::shownLine(app);
    ASSERT_TRUE(app.tapText("网页登录"));
    ASSERT_TRUE(app.waitForTextGone("删除", 10)) << e2e::shownLine(app);
    EXPECT_TRUE(app.frameOf("异地修改密码").has_value());

    // Swiped again, 删除 deletes it at the server and from the list.
    ASSERT_TRUE(swipeLeft(app, "异地购买虚拟物品"));
    ASSERT_TRUE(app.waitForText("删除", 10)) << e2e::shownLine(app);
    EXPECT_TRUE(app.picture("security-log-delete"));
    ASSERT_TRUE(app.tapText("删除"));
    ASSERT_TRUE(app.waitForTextGone("异地购买虚拟物品", 30)) << e2e::shownLine(app) << app.log();
    EXPECT_TRUE(app.frameOf("异地修改密码").has_value());
    EXPECT_TRUE(app.frameOf("网页登录").has_value());
    auto state = JsonParser().objectWithString(app.server().controlGet("audit"));
    ASSERT_TRUE(state);
    EXPECT_EQ(*JsonWriter().stringWithObject(*state->get("deleted")), "[13]");
}

// The help of the log, on the 320x480 screen and on the tall one: 帮助 on
// the bar opens it over the screen, its three questions are there to read,
// its close button puts the log back with its bar.
TEST(LogEndToEnd, TheHelpIsOpenedReadAndClosedOnBothScreens) {
    onBothScreens([&](e2e::AppSession& app) {
        ASSERT_TRUE(app.tapText("安全日志")) << app.log();
        ASSERT_TRUE(app.waitForText("暂无记录")) << e2e::shownLine(app);
        ASSERT_TRUE(app.tapText("帮助")) << e2e::shownLine(app);
        ASSERT_TRUE(app.waitForText("安全日志－温馨提示")) << e2e::shownLine(app);
        for (const char* question :
             {"1.登录记录主要是哪些内容？", "2.异常记录主要是哪些内容？", "3.如果发现异常记录该怎么办？"})
            EXPECT_TRUE(app.waitForText(question, 10)) << question << " " << e2e::shownLine(app);
        EXPECT_TRUE(app.picture("security-log-help"));
        ASSERT_TRUE(app.tapLabel("close")) << e2e::shownLine(app);
        ASSERT_TRUE(app.waitForTextGone("安全日志－温馨提示")) << e2e::shownLine(app);
        // The log is back, its bar usable: 返回 leads to the hub.
        EXPECT_TRUE(app.waitForText("暂无记录"));
        ASSERT_TRUE(app.tapLabel("返回")) << e2e::shownLine(app);
        EXPECT_TRUE(e2e::onTheHub(app));
    });
}

// From the abnormal tab a high-risk login opens the password change; 返回
// there brings back the log, which shows every record again and marks
// 全部记录 in orange, not the tab it was left from; the high-risk row's arrow
// points right: on both screens.
TEST(LogEndToEnd, BackFromThePasswordChangeTheWholeLogIsShownAndMarked) {
    const std::string all = "        全部记录", abnormal = "        异常消息";
    onBothScreens([&](e2e::AppSession& app) {
        seedTheLog(app, {{21, 0, 0, "浙江杭州"}, {22, 1, 1, "广东深圳"}});
        ASSERT_TRUE(app.tapText("安全日志")) << app.log();
        ASSERT_TRUE(app.waitForText("网页登录")) << e2e::shownLine(app);
        ASSERT_TRUE(app.waitUntilSettled());
        // Each tab's orange chosen and not (its icon has some of its own).
        const int allOn = orangePixelsOf(app, all), abnormalOff = orangePixelsOf(app, abnormal);
        ASSERT_TRUE(app.tapText(abnormal)) << e2e::shownLine(app);
        ASSERT_TRUE(app.waitForTextGone("网页登录", 10)) << e2e::shownLine(app);
        ASSERT_TRUE(app.waitUntilSettled());
        const int allOff = orangePixelsOf(app, all), abnormalOn = orangePixelsOf(app, abnormal);
        ASSERT_GE(allOff, 0);
        ASSERT_GE(abnormalOff, 0);
        ASSERT_GT(allOn, allOff + 20);
        ASSERT_GT(abnormalOn, abnormalOff + 20);
        ASSERT_TRUE(app.tapText("高危登录")) << e2e::shownLine(app);
        ASSERT_TRUE(app.waitForText("您的账号极可能已经被盗，强烈建议您立即修改密码，是否修改？", 10))
            << e2e::shownLine(app);
        ASSERT_TRUE(app.tapText("确定")) << e2e::shownLine(app);
        ASSERT_TRUE(app.waitForText("修改密码")) << e2e::shownLine(app);
        ASSERT_TRUE(app.waitForText("确认修改")) << e2e::shownLine(app);
        ASSERT_TRUE(app.tapLabel("返回")) << e2e::shownLine(app);

        ASSERT_TRUE(app.waitForText("网页登录")) << e2e::shownLine(app);
        EXPECT_TRUE(app.frameOf("高危登录").has_value());
        ASSERT_TRUE(app.waitUntilSettled());
        EXPECT_GT(orangePixelsOf(app, all), allOff + 20) << e2e::shownLine(app);
        EXPECT_LT(orangePixelsOf(app, abnormal), abnormalOn - 20);
        // The high-risk row's arrow points right, to what the row opens: its
        // white reaches further right in its middle rows than in its top ones.
        const auto risk = app.frameOf("高危登录");
        ASSERT_TRUE(risk);
        const auto arrow = app.grab({292, risk->y() + 19, 16, 16});
        ASSERT_TRUE(arrow);
        const int w = arrow->pixelWidth(), h = arrow->pixelHeight();
        const std::vector<uint8_t> rgba = arrow->rgbaPixels();
        auto meanWhiteColumn = [&](int from, int to) {
            double sum = 0;
            int n = 0;
            for (int y = from; y < to; ++y)
                for (int x = 0; x < w; ++x) {
                    const uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
                    if (p[0] > 200 && p[1] > 200 && p[2] > 200) sum += x, ++n;
                }
            return n ? sum / n : -1.0;
        };
        const double top = meanWhiteColumn(0, h / 4), middle = meanWhiteColumn(h * 3 / 8, h * 5 / 8);
        EXPECT_GE(top, 0);
        EXPECT_GT(middle - top, w / 5.0) << "top " << top << ", middle " << middle;
        EXPECT_TRUE(app.picture("security-log-back"));
    });
}

}  // namespace
