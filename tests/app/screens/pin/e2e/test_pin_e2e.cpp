// The start PIN in the real program: a bound home with a PIN opens on the
// PIN screen; a wrong PIN is told, the right one lets the user in; five
// wrong PINs in a row freeze the app until the test server's clock says.
#include <gtest/gtest.h>

#include <string>

#include "app/core/StoreKeys.h"
#include "app/cycle/Constants.h"
#include "app/screens/pin/PinModel.h"
#include "lib/sql/SqlDatabase.h"
#include "tests/support/e2e/AppSession.h"
#include "tests/support/e2e/Roads.h"

namespace {

namespace K = StoreKeys;

e2e::Options lockedHome(const char* failures) {
    e2e::Options options;
    options.boundAccount = true;
    options.prepare = [failures] {
        Constants::upDateDBSetValue("2468", K::passward);
        Constants::upDateDBSetValue("1", K::safe_password);
        Constants::upDateDBSetValue(failures, K::faild_count);
        Constants::upDateDBSetValue("null", K::safe_time);
    };
    return options;
}

std::string stored(const e2e::AppSession& app, const char* key) {
    std::string value;
    app.withHome([&] { value = Constants::getValueFromDBByKey(key).value_or("<no store>"); });
    return value;
}

TEST(PinEndToEnd, AWrongPinThenTheRightOneLetsTheUserIn) {
    e2e::AppSession app(lockedHome("0"));
    ASSERT_TRUE(app.ok()) << app.error();
    ASSERT_TRUE(app.waitForText("请输入软件启动密码")) << app.log();
    ASSERT_TRUE(app.waitForText(pin::countLabel("0")));
    app.type("1357");
    ASSERT_TRUE(app.waitForText("密码错误")) << app.log();
    EXPECT_TRUE(app.waitForText("目前已经连续输错1次，您剩余的尝试次数为4次"));
    ASSERT_TRUE(app.tapText("确定"));
    ASSERT_TRUE(app.waitForText(pin::countLabel("1")));
    EXPECT_EQ(stored(app, K::faild_count), "1");

    app.type("2468");
    // In: the hub comes up over the PIN screen, and the count is cleared.
    EXPECT_TRUE(app.waitForTextGone("请输入软件启动密码")) << app.log();
    EXPECT_EQ(stored(app, K::faild_count), "0");
    EXPECT_TRUE(app.running());
}

TEST(PinEndToEnd, FiveWrongPinsFreezeUntilTheServersTimePlusHalfAnHour) {
    e2e::AppSession app(lockedHome("0"));
    ASSERT_TRUE(app.ok()) << app.error();
    const long long serverNow = 2000000000;
    app.server().control("clock", "{\"time\": " + std::to_string(serverNow) + "}");
    ASSERT_TRUE(app.waitForText("请输入软件启动密码")) << app.log();
    for (int n = 1; n <= 4; ++n) {
        ASSERT_TRUE(app.waitForText(pin::countLabel(std::to_string(n - 1)))) << n;
        app.type("0000");
        ASSERT_TRUE(app.waitForText("目前已经连续输错" + std::to_string(n) + "次，您剩余的尝试次数为" +
                                    std::to_string(5 - n) + "次"))
            << app.log();
        ASSERT_TRUE(app.tapText("确定"));
    }
    ASSERT_TRUE(app.waitForText(pin::countLabel("4")));
    app.type("0000");
    const std::string frozen = pin::frozenUntilLabel(serverNow + 1800, true);
    ASSERT_TRUE(app.waitForText(frozen)) << app.log();
    EXPECT_EQ(frozen, "您的解冻时间是(北京时间): 05-18 12:03:20");  // 2000001800 in Beijing time
    EXPECT_TRUE(app.waitForText("检查是否已解冻"));
    EXPECT_EQ(stored(app, K::safe_time), std::to_string(serverNow + 1800));
    EXPECT_EQ(stored(app, K::faild_count), "0");
    EXPECT_TRUE(app.waitForTextGone("正在核对解冻时间...请稍候"));
    EXPECT_TRUE(app.screenshot("pin-freeze"));

    // Typing does nothing while frozen.
    app.type("2468");
    EXPECT_FALSE(app.waitForTextGone(frozen, 2));
    EXPECT_EQ(stored(app, K::safe_time), std::to_string(serverNow + 1800));
}

// Another program holds the store's write lock while the object lives: the
// app reads it, and every write it tries is refused (after its wait).
class StoreWriteLock {
public:
    explicit StoreWriteLock(const std::string& path) : db_(path) {
        locked_ = db_.open() && db_.beginDeferredTransaction() &&
                  db_.executeUpdate("UPDATE personTable SET value=value WHERE key=?", {std::string(K::uuid)});
    }
    ~StoreWriteLock() {
        if (db_.inTransaction()) db_.rollback();
        db_.close();
    }
    bool locked() const { return locked_; }

private:
    SqlDatabase db_;
    bool locked_ = false;
};

bool typeInto(e2e::AppSession& app, const std::string& placeholder, const std::string& ascii) {
    if (!app.tapText(placeholder)) return false;
    app.type(ascii);
    return app.waitForTextGone(placeholder, 10);
}

// A new user's road, on both screens: a bound phone with a start PIN opens
// remote de-registration while its store refuses every write; the server
// holds the safe phone, the app says it could not keep it. The store writes
// again and the app starts anew: the forgotten-PIN road takes the safe phone
// (it asks the server, never saying the service is off), and the settings
// show it.
class SafePhoneEndToEnd : public ::testing::TestWithParam<bool> {};

TEST_P(SafePhoneEndToEnd, ASafePhoneTheStoreRefusedIsKnownAfterARestart) {
    e2e::Options options = e2e::launchedBoundPhone(3, [] {
        Constants::upDateDBSetValue("2468", K::passward);
        Constants::upDateDBSetValue("1", K::safe_password);
        Constants::upDateDBSetValue("null", K::safePhone);
        Constants::upDateDBSetValue("2", K::adversion);  // the advert seen: no banner over the hub
    });
    options.tall = GetParam();
    e2e::AppSession app(options);
    ASSERT_TRUE(app.ok()) << app.error();
    app.server().control("safephone", R"({"phone": null})");
    ASSERT_TRUE(app.waitForText("请输入软件启动密码")) << app.log();
    app.type("2468");
    ASSERT_TRUE(app.waitForText("安全日志", 60)) << app.log();
    ASSERT_TRUE(app.tapText("设置")) << app.log();
    ASSERT_TRUE(app.tapText("远程注销")) << app.log();
    ASSERT_TRUE(app.waitForText("安全手机号（11位）")) << app.log();
    app.waitUntilSettled(10);
    ASSERT_TRUE(typeInto(app, "安全手机号（11位）", "13912345678"));
    ASSERT_TRUE(typeInto(app, "注销密码（10位以内数字）", "135790"));
    {
        StoreWriteLock lock(app.home() + "/Documents/safeCenterDB");
        ASSERT_TRUE(lock.locked());
        std::optional<ui::Rect> button;
        for (const auto& t : app.shownTexts())
            if (t.text == "开通远程注销" && !t.label && (!button || t.frame.y() > button->y())) button = t.frame;
        ASSERT_TRUE(button);
        app.tap(button->center());
        ASSERT_TRUE(app.tapText("确定")) << app.log();
        ASSERT_TRUE(app.waitForText("保存失败", 60)) << app.log();
        // Back on the settings, the store still refusing: the row shows
        // what the server holds, and says this phone has not kept it.
        const size_t mark = app.shownMark();
        ASSERT_TRUE(app.tapText("确定"));
        ASSERT_TRUE(app.waitForText("你绑定的安全手机号是: 139******78", 60)) << app.log();
        EXPECT_TRUE(app.waitForTextShown("远程注销的设置已在服务器上更改，但本机仍未能记下", mark));
    }
    EXPECT_NE(app.server().controlGet("safephone").find("13912345678"), std::string::npos);
    EXPECT_EQ(stored(app, K::safePhone), "null");

    ASSERT_TRUE(app.restart()) << app.error();
    ASSERT_TRUE(app.tapText("忘记启动密码？")) << app.log();
    ASSERT_TRUE(app.waitForText("请输入开通远程注销时设置的安全手机号和注销密码")) << app.log();
    app.waitUntilSettled(10);
    ASSERT_TRUE(typeInto(app, "安全手机号", "13912345678"));
    ASSERT_TRUE(typeInto(app, "注销密码", "135790"));
    ASSERT_TRUE(app.tapText("校验并进入软件"));
    ASSERT_TRUE(app.waitForText("启动密码删除成功", 30)) << app.log();
    EXPECT_EQ(stored(app, K::passward), "null");
    ASSERT_TRUE(app.tapText("确定"));
    ASSERT_TRUE(app.waitForText("安全日志", 60)) << app.log();
    ASSERT_TRUE(app.tapText("设置")) << app.log();
    EXPECT_TRUE(app.waitForText("你绑定的安全手机号是: 139******78")) << app.log();
    EXPECT_EQ(stored(app, K::safePhone), "139******78");
}

INSTANTIATE_TEST_SUITE_P(BothScreens, SafePhoneEndToEnd, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Tall" : "Small"; });

}  // namespace
