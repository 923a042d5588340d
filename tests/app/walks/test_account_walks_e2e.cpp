// The account's own screens on both screens, from an empty data folder: the
// person centre draws the account holder's photo that the server sends; and
// remote de-registration opened from the settings while another program
// holds the store's write lock (so the store refuses the write) shows, back
// in the settings and after a restart, the safe phone the server holds.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "app/core/DBController.h"
#include "app/core/StoreKeys.h"
#include "lib/sql/SqlDatabase.h"
#include "tests/support/e2e/AppSession.h"
#include "tests/support/e2e/Roads.h"

namespace {

using e2e::shownLine;

class AccountWalk : public ::testing::TestWithParam<bool> {};

// The frontmost shown text below `belowY` window points (a button under a
// title of the same words).
std::optional<e2e::ShownText> shownBelow(e2e::AppSession& app, const std::string& text, double belowY) {
    std::optional<e2e::ShownText> found;
    for (const auto& t : app.shownTexts())
        if (t.text == text && !t.label && t.frame.y() > belowY) found = t;
    return found;
}

bool near(const ui::Rgba& seen, int r, int g, int b) {
    return std::abs(seen.r - r) <= 16 && std::abs(seen.g - g) <= 16 && std::abs(seen.b - b) <= 16;
}

TEST_P(AccountWalk, ThePersonCentreDrawsTheAccountPhoto) {
    e2e::Options options;
    options.tall = GetParam();
    e2e::AppSession app(options);
    // The main screen's own fetch of the photo gets no picture, so the
    // person centre has none kept and fetches it itself.
    app.server().control("hub", R"({"photo": {"broken": true}})");
    e2e::throughTheGuideAndTheDemoSerial(app);
    if (HasFatalFailure()) return;
    app.server().control("hub", R"({"photo": {"broken": false}})");
    ASSERT_TRUE(app.tapText("个人中心")) << shownLine(app);
    ASSERT_TRUE(app.waitForText("安全评分")) << shownLine(app);
    ASSERT_TRUE(app.waitForTextGone("正在获取个人安全信息...")) << shownLine(app);
    // The photo sits left of the name, 85 points before it and 8 above.
    const auto name = app.frameOf("小禾");
    ASSERT_TRUE(name) << shownLine(app);
    const double left = name->x() - 85, top = name->y() - 8;
    // The server's picture: a teal ground with a light round face.
    std::string seen;
    const bool drawn = app.waitUntil([&] {
        auto corner = app.grab({left + 2, top + 2, 4, 4});
        auto face = app.grab({left + 33, top + 28, 4, 4});
        if (!corner || !face) return false;
        const ui::Rgba c = corner->pixel(0, 0), f = face->pixel(0, 0);
        seen = std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + " / " +
               std::to_string(f.r) + "," + std::to_string(f.g) + "," + std::to_string(f.b);
        return near(c, 38, 140, 150) && near(f, 250, 224, 196);
    });
    EXPECT_TRUE(drawn) << "corner / face: " << seen;
    EXPECT_NE(e2e::storedValue(app, StoreKeys::imageUrl).find("/hub/photo.png"), std::string::npos);
    EXPECT_TRUE(app.screenshot(std::string("person-centre-photo") + (options.tall ? "-tall" : "")));
}

TEST_P(AccountWalk, TheSafePhoneTheStoreCouldNotKeepShowsAsTheServerHoldsIt) {
    e2e::Options options;
    options.tall = GetParam();
    e2e::AppSession app(options);
    e2e::throughTheGuideAndTheDemoSerial(app);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(app.tapText("设置")) << shownLine(app);
    ASSERT_TRUE(app.tapText("手机丢失时可远程注销本软件")) << shownLine(app);
    ASSERT_TRUE(app.tapText("安全手机号（11位）")) << shownLine(app);
    app.type("13812345678");
    ASSERT_TRUE(app.tapText("注销密码（10位以内数字）")) << shownLine(app);
    app.type("1234");
    const auto submit = shownBelow(app, "开通远程注销", 100);
    ASSERT_TRUE(submit) << shownLine(app);
    app.tap(submit->frame.center());
    ASSERT_TRUE(app.waitForText("确认开启远程注销")) << shownLine(app);

    // Another program holds the store's write lock while the server opens
    // the service.
    std::string path;
    app.withHome([&] { path = DBController::getPath(); });
    auto holder = std::make_unique<SqlDatabase>(path);
    ASSERT_TRUE(holder->open());
    ASSERT_TRUE(holder->executeUpdate("BEGIN IMMEDIATE"));
    ASSERT_TRUE(app.tapText("确定")) << shownLine(app);
    ASSERT_TRUE(app.waitForText("保存失败", 60)) << shownLine(app) << app.log();
    EXPECT_NE(app.server().controlGet("safephone").find("13812345678"), std::string::npos);
    const size_t mark = app.shownMark();
    ASSERT_TRUE(app.tapText("确定")) << shownLine(app);
    // Back in the settings: the row says what the server holds, and that
    // this phone has not kept it yet.
    EXPECT_TRUE(app.waitForText("你绑定的安全手机号是: 138******78")) << shownLine(app) << app.log();
    EXPECT_TRUE(app.waitForTextShown("远程注销的设置已在服务器上更改，但本机仍未能记下", mark)) << app.shownSince(mark);
    EXPECT_EQ(e2e::storedValue(app, StoreKeys::safePhone), "null");

    // The lock goes; the program is closed and started again.
    ASSERT_TRUE(holder->executeUpdate("ROLLBACK"));
    holder.reset();
    ASSERT_TRUE(app.restart()) << app.error();
    ASSERT_TRUE(e2e::onTheHub(app, 60)) << shownLine(app);
    ASSERT_TRUE(app.tapText("设置")) << shownLine(app);
    EXPECT_TRUE(app.waitForText("你绑定的安全手机号是: 138******78")) << shownLine(app);
    EXPECT_EQ(e2e::storedValue(app, StoreKeys::safePhone), "138******78");
    // The row leads to changing or cancelling it, not to opening it again.
    ASSERT_TRUE(app.tapText("你绑定的安全手机号是: 138******78")) << shownLine(app);
    EXPECT_TRUE(app.waitForText("修改远程注销信息")) << shownLine(app);
    EXPECT_TRUE(app.screenshot(std::string("settings-safe-phone-kept") + (options.tall ? "-tall" : "")));
    ASSERT_TRUE(app.tapText("取消")) << shownLine(app);
    EXPECT_TRUE(app.waitForTextGone("修改远程注销信息")) << shownLine(app);
}

INSTANTIATE_TEST_SUITE_P(Walk, AccountWalk, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Screen640x1136" : "Screen320x480");
                         });

}  // namespace
