// The protections' roads in the real program: a bound phone opens the
// protections from the main screen, switches a protection on, and locks its
// account for two hours or for the whole day from the lock-period editor.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "app/core/LockMask.h"
#include "app/core/StoreKeys.h"
#include "app/cycle/Constants.h"
#include "app/screens/protect/LockRing.h"
#include "lib/json/JsonParser.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/e2e/AppSession.h"
#include "tests/support/e2e/Roads.h"

namespace {

// The server's kept protections and lock.
foundation::Value protectState(e2e::AppSession& app) {
    auto state = JsonParser().objectWithString(app.server().control("protect", "{}"));
    return state.value().value_or(foundation::Value());
}

// Polls the server until pred holds (the program runs on the real clock).
bool serverShows(e2e::AppSession& app, const std::function<bool(const foundation::Value&)>& pred, double seconds = 30) {
    return app.waitUntil([&] { return pred(protectState(app)); }, seconds);
}

// Whether the server has had a request of this command.
bool serverHas(e2e::AppSession& app, int command, double seconds = 30) {
    return app.waitUntil(
        [&] {
            auto log = JsonParser().objectWithString(app.server().controlGet("log"));
            if (log && log->get("requests") && log->get("requests")->asArray())
                for (const auto& request : *log->get("requests")->asArray())
                    if (request.get("command") && request.get("command")->intValue() == command) return true;
            return false;
        },
        seconds);
}

using e2e::tapSwitch;

// What the window shows, for a failure's message.
std::string describe(e2e::AppSession& app) {
    std::string out = "shown:";
    for (const e2e::ShownText& t : app.shownTexts())
        out += "\n  \"" + t.text + "\" at " + std::to_string(t.frame.origin.x) + "," +
               std::to_string(t.frame.origin.y) + " " + std::to_string(t.frame.size.width) + "x" +
               std::to_string(t.frame.size.height);
    return out;
}

// Opens the protections from the main screen of a bound phone.
void openProtections(e2e::AppSession& app) {
    ASSERT_TRUE(app.ok()) << app.error();
    ASSERT_TRUE(app.waitForText("账号保护", 30)) << app.log();
    ASSERT_TRUE(app.tapText("账号保护")) << app.log();
    ASSERT_TRUE(app.waitForText("确认收货保护")) << app.log();
    ASSERT_TRUE(app.waitForTextGone("正在获取安全操作列表")) << app.log();
}

// After the lock switch: the editor is in place and its list of lock types
// has come from the server (its overlay swallows touches while it asks).
void openTheEditor(e2e::AppSession& app) {
    ASSERT_TRUE(app.waitForText("开启账号锁定")) << app.log();
    ASSERT_TRUE(app.waitUntilSettled()) << app.log();
    ASSERT_TRUE(serverHas(app, 10)) << app.log();
    ASSERT_TRUE(app.waitForTextGone("正在获取锁列表")) << app.log();
    ASSERT_TRUE(app.waitUntilSettled()) << app.log();
}

e2e::Options boundPhone() {
    // The server's advert is seen already: its banner comes and goes over the
    // main screen by itself.
    return e2e::launchedBoundPhone(3, [] { Constants::upDateDBSetValue("2", StoreKeys::adversion); });
}

TEST(ProtectEndToEnd, SwitchingAProtectionOn) {
    e2e::AppSession app(boundPhone());
    openProtections(app);
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_TRUE(tapSwitch(app, "确认收货保护", true)) << describe(app);
    ASSERT_TRUE(serverShows(app, [](const foundation::Value& s) {
        const foundation::Value* on = s.get("protects");
        return on && on->asArray() && on->asArray()->size() == 1 && *on->asArray()->at(0).asString() == "19";
    })) << app.log();
    EXPECT_TRUE(app.waitForTextGone("正在修改安全操作状态"));
    EXPECT_TRUE(app.screenshot("protect-switch-e2e"));
}

// A stroke of the finger from the bar of one hour to the bar of another,
// found where the editor says they are.
void dragOverHours(e2e::AppSession& app, int from, int to) {
    const auto first = app.frameOf(LockRing::barLabel(from), true), last = app.frameOf(LockRing::barLabel(to), true);
    ASSERT_TRUE(first && last) << describe(app);
    app.drag(first->center(), last->center(), 12);
}

class LockRingWalk : public ::testing::TestWithParam<bool> {};

// Down the right side (7 and 8), up the left side (22 and 23) and along the
// top (0 and 1): the server locks the hours under the finger, on the screen
// as laid out and on the tall screen, which moves the ring down.
TEST_P(LockRingWalk, TheServerLocksTheHoursUnderTheFinger) {
    e2e::Options options = boundPhone();
    options.tall = GetParam();
    e2e::AppSession app(options);
    openProtections(app);
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_TRUE(tapSwitch(app, "账号锁定保护", true)) << describe(app);
    openTheEditor(app);
    if (HasFatalFailure()) return;

    for (const auto& [from, to] : {std::pair{7, 8}, std::pair{22, 23}, std::pair{0, 1}}) {
        dragOverHours(app, from, to);
        if (HasFatalFailure()) return;
    }
    EXPECT_TRUE(app.picture("lock-editor"));
    ASSERT_TRUE(app.tapText("开启账号锁定"));
    ASSERT_TRUE(app.waitForText("锁定类型"));
    EXPECT_TRUE(app.picture("lock-types"));
    ASSERT_TRUE(app.tapText("开启"));

    const int64_t hours = (1 << 0) | (1 << 1) | (1 << 7) | (1 << 8) | (1 << 22) | (1 << 23);
    const int64_t expected = Constants::localLockValueToGMT8(hours);
    ASSERT_TRUE(serverShows(app, [&](const foundation::Value& s) {
        const foundation::Value* mask = s.get("lock_mask");
        return mask && mask->longLongValue() == expected;
    })) << app.log();
    EXPECT_EQ(protectState(app).get("lock_types")->intValue(), 3);
    // The row says what the server holds.
    const int64_t held = Constants::gmt8ValueToLocalValue(protectState(app).get("lock_mask")->longLongValue());
    EXPECT_TRUE(app.waitForText(lockmask::periodText(held))) << describe(app);
    EXPECT_TRUE(app.waitForTextGone("正在修改安全操作状态"));
    EXPECT_TRUE(app.screenshot(GetParam() ? "protect-lock-hours-tall-e2e" : "protect-lock-hours-e2e"));
    foundation::UserDefaults defaults(app.defaultsPath());
    EXPECT_EQ(defaults.integerForKey("accountlock"), hours);
}

INSTANTIATE_TEST_SUITE_P(ProtectEndToEnd, LockRingWalk, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Screen640x1136" : "Screen320x480");
                         });

TEST(ProtectEndToEnd, LockingTheWholeDay) {
    e2e::AppSession app(boundPhone());
    openProtections(app);
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_TRUE(tapSwitch(app, "账号锁定保护", true)) << describe(app);
    openTheEditor(app);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(app.tapText(" 全天锁定"));
    ASSERT_TRUE(app.tapText("开启账号锁定"));
    ASSERT_TRUE(app.waitForText("锁定类型"));
    ASSERT_TRUE(app.tapText("开启"));
    ASSERT_TRUE(serverShows(app, [](const foundation::Value& s) {
        const foundation::Value* mask = s.get("lock_mask");
        return mask && mask->longLongValue() == 0xFFFFFF;
    })) << app.log();
    // The row tells when the lock ends by itself.
    const bool told = app.waitUntil([&] {
        for (const e2e::ShownText& t : app.shownTexts())
            if (t.text.rfind("全天锁定将在", 0) == 0 && t.text.find("自动解除") != std::string::npos) return true;
        return false;
    });
    EXPECT_TRUE(told) << app.log();
    EXPECT_TRUE(app.waitForTextGone("正在修改安全操作状态"));
    EXPECT_TRUE(app.screenshot("protect-lock-day-e2e"));
    foundation::UserDefaults defaults(app.defaultsPath());
    EXPECT_EQ(defaults.integerForKey("accountlock"), 0xFFFFFF);
    EXPECT_TRUE(defaults.dateForKey("alldayaclocktime"));
}

}  // namespace
