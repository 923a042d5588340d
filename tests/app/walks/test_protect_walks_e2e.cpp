// The protections around an hour lock, on both screens, from an empty data
// folder: the phone is bound, the account is locked for two hours from the
// lock-period editor, login protection is turned on, the lock is closed and
// login protection is turned off again. After each change, and again after
// going back to the hub and into 账号保护 once more (which reads the
// statuses afresh), every switch of the screen is read from the window's
// pixels (which side its thumb is drawn on) and compared with what the
// server holds.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/cycle/Constants.h"
#include "app/screens/protect/LockRing.h"
#include "app/screens/protect/ProtectionTable.h"
#include "lib/json/JsonParser.h"
#include "tests/support/e2e/AppSession.h"
#include "tests/support/e2e/Roads.h"

namespace {

using e2e::shownLine;

constexpr const char* kReading = "正在获取安全操作列表";
constexpr const char* kChanging = "正在修改安全操作状态";

foundation::Value serverProtect(e2e::AppSession& app) {
    return JsonParser().objectWithString(app.server().controlGet("protect")).value().value_or(foundation::Value());
}

std::set<std::string> serverProtects(const foundation::Value& held) {
    std::set<std::string> on;
    if (const foundation::Value* ids = held.get("protects"); ids && ids->asArray())
        for (const foundation::Value& id : *ids->asArray()) on.insert(id.description());
    return on;
}

long long serverLockMask(const foundation::Value& held) {
    const foundation::Value* mask = held.get("lock_mask");
    return mask ? mask->longLongValue() : -1;
}

// Whether the server holds a row's protection on: the lock row by its hours,
// login protection by both of its parts, every other row by its id.
bool heldOn(const foundation::Value& held, const std::string& id) {
    const std::set<std::string> on = serverProtects(held);
    if (id == ProtectionStatuses::kLock) return serverLockMask(held) > 0;
    if (id == ProtectionStatuses::kLogin)
        return on.count(ProtectionStatuses::kWebLogin) && on.count(ProtectionStatuses::kMessengerLogin);
    return on.count(id) != 0;
}

// The rows with a switch, title and server id.
std::map<std::string, std::string> switchRows() {
    std::map<std::string, std::string> rows;
    for (const ProtectRow& row : protectRows())
        if (row.tag == 3 && row.serverId) rows[row.title] = row.serverId;
    return rows;
}

// Pulls the list down until its top is in sight (the lock row's switch drawn).
void scrollToTheTop(e2e::AppSession& app) {
    for (int i = 0; i < 4 && !e2e::switchDrawnOn(app, "账号锁定保护"); ++i) app.drag({100, 150}, {100, 450}, 4);
    ASSERT_TRUE(e2e::switchDrawnOn(app, "账号锁定保护")) << shownLine(app);
}

// Every switch of the screen, read from the pixels, against the server's
// state, the list pushed up as far as needed to see each; ends at the top
// when the walk goes on on this screen (a screen opened anew starts there).
enum class Then { StayHere, Leave };
void everySwitchAsTheServerHoldsIt(e2e::AppSession& app, const std::string& when, Then then) {
    SCOPED_TRACE(when);
    ASSERT_TRUE(app.waitForTextGone(kChanging)) << shownLine(app);
    ASSERT_TRUE(app.waitForTextGone(kReading)) << shownLine(app);
    const foundation::Value held = serverProtect(app);
    const auto rows = switchRows();
    std::vector<std::string> titles;
    for (const auto& [title, id] : rows) titles.push_back(title);
    std::map<std::string, std::string> unread;
    std::set<std::string> read;
    for (int push = 0; push < 8 && read.size() < rows.size(); ++push) {
        if (push > 0) app.drag({100, 420}, {100, 140}, 4);
        for (const e2e::DrawnSwitch& row : e2e::switchesDrawn(app, titles)) {
            if (read.count(row.title)) continue;
            if (!row.on) {
                unread[row.title] = row.seen;
                continue;
            }
            read.insert(row.title);
            unread.erase(row.title);
            const std::string& id = rows.at(row.title);
            EXPECT_EQ(*row.on, heldOn(held, id))
                << row.seen << "; the server holds protects " << ::testing::PrintToString(serverProtects(held))
                << " and the lock's hours " << serverLockMask(held);
        }
    }
    EXPECT_EQ(read.size(), rows.size()) << "switches not read: " << ::testing::PrintToString(unread);
    if (then == Then::StayHere) scrollToTheTop(app);
}

void openProtections(e2e::AppSession& app) {
    ASSERT_TRUE(e2e::onTheHub(app));
    ASSERT_TRUE(app.tapText("账号保护")) << shownLine(app);
    ASSERT_TRUE(app.waitForText("确认收货保护")) << shownLine(app);
    ASSERT_TRUE(app.waitForTextGone(kReading)) << shownLine(app) << app.log();
}

// Back to the hub and into the protections again: a new screen that reads
// the statuses from the server.
void backAndIn(e2e::AppSession& app) {
    ASSERT_TRUE(app.tapLabel("返回")) << shownLine(app);
    ASSERT_TRUE(app.waitForTextGone("确认收货保护")) << shownLine(app);
    openProtections(app);
}

// Checks the screen after a change and again after going back and in.
void nowAndAfterBackAndIn(e2e::AppSession& app, const std::string& change, Then then = Then::StayHere) {
    everySwitchAsTheServerHoldsIt(app, "right after " + change, Then::Leave);
    if (::testing::Test::HasFatalFailure()) return;
    backAndIn(app);
    if (::testing::Test::HasFatalFailure()) return;
    everySwitchAsTheServerHoldsIt(app, "back and in after " + change, then);
}

bool serverHolds(e2e::AppSession& app, const std::function<bool(const foundation::Value&)>& pred) {
    return app.waitUntil([&] { return pred(serverProtect(app)); });
}

class ProtectWalk : public ::testing::TestWithParam<bool> {};

TEST_P(ProtectWalk, EverySwitchShowsWhatTheServerHoldsAroundAnHourLock) {
    e2e::Options options;
    options.tall = GetParam();
    e2e::AppSession app(options);
    e2e::throughTheGuide(app);
    if (HasFatalFailure()) return;
    e2e::bindTheDemoSerialAndTapTheAdvertAway(app);
    if (HasFatalFailure()) return;
    openProtections(app);
    if (HasFatalFailure()) return;
    everySwitchAsTheServerHoldsIt(app, "the first visit", Then::StayHere);
    if (HasFatalFailure()) return;

    // Two hours locked from the editor.
    ASSERT_TRUE(e2e::tapSwitch(app, "账号锁定保护", true)) << shownLine(app);
    ASSERT_TRUE(app.waitForText("开启账号锁定")) << shownLine(app);
    ASSERT_TRUE(app.waitForTextGone("正在获取锁列表")) << shownLine(app);
    ASSERT_TRUE(app.waitUntilStill()) << app.stillError();
    const auto first = app.frameOf(LockRing::barLabel(9), true), last = app.frameOf(LockRing::barLabel(10), true);
    ASSERT_TRUE(first && last) << shownLine(app);
    app.drag(first->center(), last->center(), 12);
    ASSERT_TRUE(app.tapText("开启账号锁定"));
    ASSERT_TRUE(app.waitForText("锁定类型")) << shownLine(app);
    ASSERT_TRUE(app.tapText("开启"));
    const long long hours = Constants::localLockValueToGMT8((1 << 9) | (1 << 10));
    ASSERT_TRUE(serverHolds(app, [&](const foundation::Value& held) { return serverLockMask(held) == hours; }))
        << app.server().controlGet("protect");
    ASSERT_TRUE(serverProtects(serverProtect(app)).empty()) << app.server().controlGet("protect");
    nowAndAfterBackAndIn(app, "the lock opened");
    if (HasFatalFailure()) return;

    // Login protection on while the lock holds.
    ASSERT_TRUE(e2e::tapSwitch(app, "登录保护", true)) << shownLine(app);
    ASSERT_TRUE(app.tapText("是")) << shownLine(app);
    ASSERT_TRUE(serverHolds(app, [](const foundation::Value& held) { return heldOn(held, "601"); }))
        << app.server().controlGet("protect");
    nowAndAfterBackAndIn(app, "登录保护 turned on");
    if (HasFatalFailure()) return;

    // The lock closed while login protection is on: it stays on.
    ASSERT_TRUE(e2e::tapSwitch(app, "账号锁定保护", false)) << shownLine(app);
    ASSERT_TRUE(serverHolds(app, [](const foundation::Value& held) { return serverLockMask(held) == 0; }))
        << app.server().controlGet("protect");
    nowAndAfterBackAndIn(app, "the lock closed");
    if (HasFatalFailure()) return;

    ASSERT_TRUE(e2e::tapSwitch(app, "登录保护", false)) << shownLine(app);
    ASSERT_TRUE(serverHolds(app, [](const foundation::Value& held) { return serverProtects(held).empty(); }))
        << app.server().controlGet("protect");
    nowAndAfterBackAndIn(app, "登录保护 turned off", Then::Leave);
}

INSTANTIATE_TEST_SUITE_P(Walk, ProtectWalk, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Screen640x1136" : "Screen320x480");
                         });

}  // namespace
