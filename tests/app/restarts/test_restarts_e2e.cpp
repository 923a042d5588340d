// The program ended while a command is out, in the real program: for each
// command a person sends from a screen (kRoads, one row a road) and each of
// two servers (one that holds its reply without having acted, one that acted
// and holds its reply), the road is walked to the tap that sends it, the
// program is killed once the server has the request and started again on
// the same data folder, the reply is let go (to nobody), and the fact the
// command changes is read where a person reads it on the started program. It
// must be what the server holds, or the program must say it does not know
// ("未能确认…"); nothing may wait for ever and the sanitizer must say nothing.
//
// Each case costs two starts of the program. A run takes the cases that
// guard a mended road and a seeded handful of the others (kHandful;
// QUENTA_RESTARTS_SEED picks another handful), the others are skipped;
// QUENTA_RESTARTS_ALL=1 runs the whole table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/core/StoreKeys.h"
#include "app/cycle/Constants.h"
#include "app/screens/hub/HubModel.h"
#include "lib/json/JsonParser.h"
#include "lib/json/JsonWriter.h"
#include "platform/foundation/Clock.h"
#include "tests/support/e2e/AppSession.h"
#include "tests/support/e2e/Roads.h"

namespace {

using e2e::AppSession;
using e2e::shownLine;
using foundation::Value;

constexpr unsigned kDefaultSeed = 20261215;
constexpr size_t kHandful = 3;
const char* const kDemoUuid = "6F9619FF-8B86-4011-B42D-00C04FC964FF";
// The alert of a phone the server no longer holds bound (a remote log-out).
const char* const kUnboundAlert = "账号已被远程注销或解绑\n如要继续使用，请重新绑定";
// The alert of a de-registration done.
const char* const kLoggedOutAlert = "注销账号成功";

// ---------------------------------------------------------------- the server

Value serverRecord(AppSession& app, const std::string& name) {
    auto value = JsonParser().objectWithString(app.server().controlGet(name));
    return value ? *value : Value();
}

const Value& at(const Value& v, std::initializer_list<const char*> path) {
    static const Value none;
    const Value* p = &v;
    for (const char* key : path) {
        p = p->get(key);
        if (!p) return none;
    }
    return *p;
}

std::string text(const Value& v) {
    if (v.isNull()) return "null";
    if (v.asString()) return v.asString()->str();
    return v.description();
}

// The server's log entries of a command, in order.
std::vector<Value> requestsOf(AppSession& app, int command) {
    std::vector<Value> out;
    const Value log = serverRecord(app, "log");
    if (const foundation::Array* all = at(log, {"requests"}).asArray())
        for (const Value& r : *all)
            if (r.get("command") && r.get("command")->intValue() == command) out.push_back(r);
    return out;
}

// ---------------------------------------------------------- the app's screens

// Alerts the start brings (an outcome it settled, a notice) are read and
// closed with their button, as a person does before going on.
void closeAlerts(AppSession& app) {
    for (int i = 0; i < 4; ++i) {
        if (!app.waitUntilStill()) return;
        // The remote log-out's alert ends the program once read: it is left.
        if (!app.frameOf("确定") || app.frameOf("安全日志") || app.frameOf(kUnboundAlert) ||
            app.frameOf(kLoggedOutAlert))
            return;
        if (!app.tapText("确定")) return;
    }
}

void toTheHub(AppSession& app) {
    closeAlerts(app);
    ASSERT_TRUE(e2e::onTheHub(app, 60));
}

void openProtections(AppSession& app) {
    ASSERT_TRUE(app.tapText("账号保护")) << shownLine(app);
    ASSERT_TRUE(app.waitForText("确认收货保护")) << shownLine(app);
    ASSERT_TRUE(app.waitForTextGone("正在获取安全操作列表")) << shownLine(app);
    ASSERT_TRUE(app.waitUntilStill()) << app.stillError();
}

void openSettings(AppSession& app) {
    ASSERT_TRUE(app.tapText("设置")) << shownLine(app);
    ASSERT_TRUE(app.waitForText("异常消息推送")) << shownLine(app);
    ASSERT_TRUE(app.waitUntilStill()) << app.stillError();
}

// The log's records the roads seed: (id, type, category, location).
void seedTheLog(AppSession& app) {
    const long long now = (long long)(foundation::clock().now() * 1000);
    foundation::Array list;
    const struct {
        int id, type, category;
        const char* location;
    } events[] = {{11, 0, 0, "浙江杭州"}, {13, 1, 3, "四川成都"}};
    for (const auto& e : events)
        list.push_back(Value(foundation::Dictionary{
            {"id", e.id}, {"type", e.type}, {"category", e.category}, {"time", now}, {"location", e.location}}));
    app.server().control("audit", *JsonWriter().stringWithObject(Value(foundation::Dictionary{{"events", list}})));
}

// Where the program's record of shown texts and the server's log stood
// when the program was killed.
struct Since {
    size_t shownMark = 0;
    size_t requests = 0;
};

// Whether the started program has had an answer to a request of `command`.
bool answeredSince(AppSession& app, const Since& since, int command) {
    const Value log = serverRecord(app, "log");
    const foundation::Array* all = at(log, {"requests"}).asArray();
    if (!all) return false;
    for (size_t i = since.requests; i < all->size(); ++i) {
        const Value& r = all->at(i);
        if (r.get("command") && r.get("command")->intValue() == command && r.get("answered") &&
            r.get("answered")->boolValue())
            return true;
    }
    return false;
}

// A switch as read, for messages.
const char* switchText(const std::optional<bool>& on) { return !on ? "without a switch" : *on ? "开" : "关"; }

// ------------------------------------------------------------------ the roads
// reach: from the started program to the screen, up to the tap that sends.
// send: that tap. fact: on the restarted program, goes where the fact is shown
// and says each way it differs from the server's state (read once there).

void reachProtections(AppSession& app) {
    toTheHub(app);
    if (::testing::Test::HasFatalFailure()) return;
    openProtections(app);
}

void sendProtectionOn(AppSession& app) { ASSERT_TRUE(e2e::tapSwitch(app, "确认收货保护", true)) << shownLine(app); }

void reachProtectionsWithOneOn(AppSession& app) {
    app.server().control("protect", R"({"protects": ["19"]})");
    reachProtections(app);
}

void sendProtectionOff(AppSession& app) { ASSERT_TRUE(e2e::tapSwitch(app, "确认收货保护", false)) << shownLine(app); }

const char* const kNewPassword = "Kept4Now";

void reachThePasswordChange(AppSession& app) {
    reachProtections(app);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(app.tapText("快速修改密码")) << shownLine(app);
    ASSERT_TRUE(app.waitForText("确认修改")) << shownLine(app);
    ASSERT_TRUE(app.tapText("请输入新密码")) << shownLine(app);
    app.type(kNewPassword);
}

void sendThePassword(AppSession& app) { ASSERT_TRUE(app.tapText("确认修改")) << shownLine(app); }

// Nothing shown since the kill says the password was changed unless the
// server holds the new one; the hub is reached as a person goes on.
std::vector<std::string> passwordFacts(AppSession& app, const Since& since) {
    toTheHub(app);
    if (::testing::Test::HasFatalFailure()) return {};
    const Value state = serverRecord(app, "state");
    if (app.shownSince(since.shownMark).find("密码修改成功") != std::string::npos &&
        text(at(state, {"protect", "password"})) != kNewPassword)
        return {"told 密码修改成功, the server holds " + text(at(state, {"protect", "password"}))};
    return {};
}

void reachTheLockEditor(AppSession& app) {
    reachProtections(app);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(e2e::tapSwitch(app, "账号锁定保护", true)) << shownLine(app);
    ASSERT_TRUE(app.waitForText("开启账号锁定")) << shownLine(app);
    ASSERT_TRUE(app.waitForTextGone("正在获取锁列表")) << shownLine(app);
    ASSERT_TRUE(app.tapText(" 全天锁定")) << shownLine(app);
    ASSERT_TRUE(app.tapText("开启账号锁定")) << shownLine(app);
    ASSERT_TRUE(app.waitForText("锁定类型")) << shownLine(app);
}

void sendLockOn(AppSession& app) { ASSERT_TRUE(app.tapText("开启")) << shownLine(app); }

// The protections' switches against the server's set and lock.
std::vector<std::string> protectionFacts(AppSession& app, const Since&) {
    toTheHub(app);
    if (::testing::Test::HasFatalFailure()) return {};
    openProtections(app);
    if (::testing::Test::HasFatalFailure()) return {};
    const Value state = serverRecord(app, "state");
    std::vector<std::string> wrong;
    std::set<std::string> on;
    if (const foundation::Array* a = at(state, {"protect", "protects"}).asArray())
        for (const Value& id : *a) on.insert(text(id));
    const auto receipt = e2e::switchIsOn(app, "确认收货保护");
    if (!receipt || *receipt != (on.count("19") > 0))
        wrong.push_back(std::string("确认收货保护 shown ") + switchText(receipt) + ", server " +
                        (on.count("19") ? "on" : "off"));
    const bool locked = at(state, {"protect", "lock_mask"}).longLongValue() > 0;
    const auto lock = e2e::switchIsOn(app, "账号锁定保护");
    if (!lock || *lock != locked)
        wrong.push_back(std::string("账号锁定保护 shown ") + switchText(lock) + ", server " +
                        (locked ? "locked" : "not locked"));
    return wrong;
}

void reachSettings(AppSession& app) {
    toTheHub(app);
    if (::testing::Test::HasFatalFailure()) return;
    openSettings(app);
}

void sendPushOff(AppSession& app) { ASSERT_TRUE(e2e::tapSwitch(app, "异常消息推送", false)) << shownLine(app); }

// The push row and the safe phone's row against the server's.
std::vector<std::string> settingsFacts(AppSession& app, const Since&) {
    toTheHub(app);
    if (::testing::Test::HasFatalFailure()) return {};
    openSettings(app);
    if (::testing::Test::HasFatalFailure()) return {};
    const Value state = serverRecord(app, "state");
    std::vector<std::string> wrong;
    const bool push = text(at(state, {"safe_phone", "push"})) == "1";
    const auto shown = e2e::switchIsOn(app, "异常消息推送");
    if (!shown || *shown != push)
        wrong.push_back(std::string("异常消息推送 shown ") + switchText(shown) + ", server " + (push ? "on" : "off"));
    std::string phone = text(at(state, {"safe_phone", "phone"}));
    if (phone != "null" && phone.size() >= 11) phone = phone.substr(0, 3) + "******" + phone.substr(9, 2);
    const std::string expected = phone == "null" ? "手机丢失时可远程注销本软件" : "你绑定的安全手机号是: " + phone;
    if (!app.frameOf(expected)) wrong.push_back("远程注销: \"" + expected + "\" not shown: " + shownLine(app));
    return wrong;
}

void reachTheSafePhoneForm(AppSession& app) {
    reachSettings(app);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(app.tapText("手机丢失时可远程注销本软件")) << shownLine(app);
    ASSERT_TRUE(app.tapText("安全手机号（11位）")) << shownLine(app);
    app.type("13812345678");
    ASSERT_TRUE(app.tapText("注销密码（10位以内数字）")) << shownLine(app);
    app.type("1234");
    std::optional<e2e::ShownText> submit;
    const auto title = app.frameOf("开通远程注销");
    ASSERT_TRUE(title) << shownLine(app);
    for (const e2e::ShownText& t : app.shownTexts())
        if (t.text == "开通远程注销" && t.frame.y() > title->y() + 50) submit = t;
    ASSERT_TRUE(submit) << shownLine(app);
    app.tap(submit->frame.center());
    ASSERT_TRUE(app.waitForText("确认开启远程注销")) << shownLine(app);
}

void sendConfirm(AppSession& app) { ASSERT_TRUE(app.tapText("确定")) << shownLine(app); }

// The phone and the server hold a safe phone ("138******78" in the store).
void reachTheSafePhoneCancel(AppSession& app) {
    app.server().control("safephone", R"({"phone": "13812345678", "password": "1234", "keep": "1"})");
    reachSettings(app);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(app.tapText("你绑定的安全手机号是: 138******78")) << shownLine(app);
    ASSERT_TRUE(app.tapText("取消远程注销")) << shownLine(app);
    ASSERT_TRUE(app.waitForText("注销密码")) << shownLine(app);
    ASSERT_TRUE(app.waitUntilStill()) << app.stillError();
    ASSERT_TRUE(app.tapText("安全手机号")) << shownLine(app);
    app.type("13812345678");
    ASSERT_TRUE(app.tapText("注销密码")) << shownLine(app);
    app.type("1234");
}

// The cancel screen's button, below its fields (its title says the same).
void sendCancel(AppSession& app) {
    std::optional<ui::Rect> button;
    for (const e2e::ShownText& t : app.shownTexts())
        if (t.text == "取消远程注销" && !t.label && (!button || t.frame.y() > button->y())) button = t.frame;
    ASSERT_TRUE(button) << shownLine(app);
    app.tap(button->center());
}

void reachTheLogOut(AppSession& app) {
    reachSettings(app);
    if (::testing::Test::HasFatalFailure()) return;
    // Its row lies below the others: the list is pushed up until it shows.
    for (int i = 0; i < 4 && !app.frameOf("注销"); ++i) {
        app.drag({160, 380}, {160, 120}, 12);
        app.waitUntilStill();
    }
    ASSERT_TRUE(app.tapText("注销")) << shownLine(app);
    ASSERT_TRUE(app.waitForText("软件稳定性有所欠缺")) << shownLine(app);
}

void sendLogOut(AppSession& app) { ASSERT_TRUE(app.tapText("软件稳定性有所欠缺")) << shownLine(app); }

void reachTheSerialField(AppSession& app) {
    e2e::throughTheGuide(app);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(app.tapText("请输入序列号")) << shownLine(app);
    app.type("Q3T7K");
}

// The sixth character sends the serial.
void sendTheSerial(AppSession& app) { app.type("9"); }

// Where the start leads: the hub only for a phone the server holds bound,
// the bind screen only while the server holds no phone bound.
std::vector<std::string> bindingFacts(AppSession& app, const Since& since) {
    closeAlerts(app);
    // A first start's guide again: skipped, as a person does.
    if (app.waitUntil([&] { return app.frameOf("跳过") || app.frameOf("安全日志") || app.frameOf("序列号绑定"); },
                      60) &&
        app.frameOf("跳过"))
        app.tapText("跳过");
    // What the started program asks the server at the hub (its account, the
    // waiting logins, whether the server still knows the phone) comes back
    // before the hub is judged: it is judged once a poll of the waiting
    // logins (command 21, every few seconds) has been answered.
    auto saysUnbound = [&] { return app.frameOf(kUnboundAlert) || app.frameOf(kLoggedOutAlert); };
    const bool settled = app.waitUntil(
        [&] {
            return saysUnbound() || app.frameOf("序列号绑定") ||
                   (app.frameOf("安全日志") && answeredSince(app, since, 21));
        },
        60);
    if (!settled) return {"neither the hub after its first poll nor the bind screen: " + shownLine(app)};
    app.waitUntilStill();
    const Value state = serverRecord(app, "state");
    const foundation::Dictionary* devices = at(state, {"devices"}).asDictionary();
    const std::string uuid = e2e::storedValue(app, StoreKeys::uuid);
    std::vector<std::string> wrong;
    // The program says the phone is no longer bound (and wipes its data).
    if (saysUnbound()) {
        if (devices && devices->contains(kDemoUuid)) wrong.push_back("told the phone is unbound, the server holds it");
        return wrong;
    }
    if (app.frameOf("安全日志") && !(devices && devices->contains(uuid)))
        wrong.push_back("the hub is shown for uuid \"" + uuid + "\", the server does not hold it bound");
    if (app.frameOf("序列号绑定") && devices && devices->size() > 0)
        wrong.push_back("the bind screen is shown, the server holds a phone bound: " + text(at(state, {"devices"})));
    return wrong;
}

void reachTheLogsRecord(AppSession& app) {
    toTheHub(app);
    if (::testing::Test::HasFatalFailure()) return;
    seedTheLog(app);
    ASSERT_TRUE(app.tapText("安全日志")) << shownLine(app);
    ASSERT_TRUE(app.waitForText("异地购买虚拟物品")) << shownLine(app);
    ASSERT_TRUE(app.waitUntilStill()) << app.stillError();
    const auto row = app.frameOf("异地购买虚拟物品");
    ASSERT_TRUE(row);
    const double y = row->y() + row->height() / 2;
    app.drag({280, y}, {120, y}, 12);
    ASSERT_TRUE(app.waitForText("删除", 10)) << shownLine(app);
}

void sendDelete(AppSession& app) { ASSERT_TRUE(app.tapText("删除")) << shownLine(app); }

// No record shown that the server has deleted, none missing that it holds.
std::vector<std::string> logFacts(AppSession& app, const Since&) {
    toTheHub(app);
    if (::testing::Test::HasFatalFailure()) return {};
    if (!app.tapText("安全日志")) return {"no 安全日志 on the hub: " + shownLine(app)};
    if (!app.waitForText("网页登录")) return {"the log shows no records: " + shownLine(app)};
    app.waitUntilStill();
    const Value state = serverRecord(app, "state");
    bool deleted = false;
    if (const foundation::Array* d = at(state, {"log", "deleted"}).asArray())
        for (const Value& id : *d) deleted = deleted || id.intValue() == 13;
    const bool shown = app.frameOf("异地购买虚拟物品").has_value();
    if (shown == deleted)
        return {std::string("record 13 ") + (shown ? "shown" : "not shown") + ", the server " +
                (deleted ? "deleted it" : "holds it")};
    return {};
}

void reachTheApprovalPrompt(AppSession& app) {
    toTheHub(app);
    if (::testing::Test::HasFatalFailure()) return;
    const long long now = (long long)(foundation::clock().now() * 1000);
    app.server().control("hub", "{\"pending\": [{\"time\": " + std::to_string(now) +
                                    ", \"location\": \"浙江杭州\", \"business\": \"登录\", \"checkid\": \"GONE\"}]}");
    ASSERT_TRUE(app.waitForText(hub::kVerifyTitle)) << shownLine(app);
}

void sendLetGo(AppSession& app) { ASSERT_TRUE(app.tapText("放行")) << shownLine(app); }

// The hub asks about a login while the server holds it waiting, and not
// once it has let it go: read over two polls of the started program (the
// prompt, once shown, counts down the login's own time and goes).
std::vector<std::string> approvalFacts(AppSession& app, const Since& since) {
    auto prompted = [&] { return app.shownSince(since.shownMark).find(hub::kVerifyTitle) != std::string::npos; };
    const size_t polls = requestsOf(app, 21).size();
    if (!app.waitUntil([&] { return prompted() || requestsOf(app, 21).size() >= polls + 2; }, 60))
        return {"the hub does not ask the server for waiting logins: " + shownLine(app)};
    const Value state = serverRecord(app, "state");
    const foundation::Array* pending = at(state, {"pending"}).asArray();
    const bool waits = pending && !pending->empty();
    // A login the server still lists once its minute has run out is no
    // longer offered: on a machine slow enough to get there, either is right.
    if (waits) {
        const double madeAt = double(at(pending->at(0), {"time"}).longLongValue()) / 1000;
        if (foundation::clock().now() > madeAt + hub::kVerifyValidity - 5) return {};
    }
    if (prompted() != waits)
        return {std::string("the hub ") + (prompted() ? "asks about" : "does not ask about") +
                " the login, the server " + (waits ? "holds it waiting" : "let it go")};
    return {};
}

enum class Start { BoundPhone, BoundPhoneWithSafePhone, EmptyFolder };

struct Road {
    const char* name;
    int command;
    Start start;
    void (*reach)(AppSession&);
    void (*send)(AppSession&);
    std::vector<std::string> (*fact)(AppSession&, const Since& since);
    // The program once showed what the server did not hold after this road
    // with the server acting: that case runs in every run.
    bool guards = false;
};

// One row a road: the command, how the program gets there, the tap that
// sends it, and where the fact it changes is read.
const Road kRoads[] = {
    {"ProtectionOn", 12, Start::BoundPhone, reachProtections, sendProtectionOn, protectionFacts},
    {"ProtectionOff", 12, Start::BoundPhone, reachProtectionsWithOneOn, sendProtectionOff, protectionFacts},
    {"PasswordChanged", 15, Start::BoundPhone, reachThePasswordChange, sendThePassword, passwordFacts},
    {"LockOn", 10, Start::BoundPhone, reachTheLockEditor, sendLockOn, protectionFacts},
    {"PushOff", 17, Start::BoundPhone, reachSettings, sendPushOff, settingsFacts, true},
    {"SafePhoneOpened", 17, Start::BoundPhone, reachTheSafePhoneForm, sendConfirm, settingsFacts, true},
    {"SafePhoneCancelled", 17, Start::BoundPhoneWithSafePhone, reachTheSafePhoneCancel, sendCancel, settingsFacts,
     true},
    {"LogOut", 24, Start::BoundPhone, reachTheLogOut, sendLogOut, bindingFacts, true},
    {"SerialBinding", 16, Start::EmptyFolder, reachTheSerialField, sendTheSerial, bindingFacts, true},
    {"LogRecordDeleted", 18, Start::BoundPhone, reachTheLogsRecord, sendDelete, logFacts},
    {"LoginLetGo", 19, Start::BoundPhone, reachTheApprovalPrompt, sendLetGo, approvalFacts},
};
constexpr size_t kRoadCount = sizeof(kRoads) / sizeof(kRoads[0]);

struct Case {
    size_t road;
    bool acted;  // the server acted before it held its reply
};

std::string caseName(const Case& c) {
    return std::string(kRoads[c.road].name) + (c.acted ? "ActedAndHeld" : "HeldWithoutActing");
}

std::vector<Case> allCases() {
    std::vector<Case> out;
    for (size_t r = 0; r < kRoadCount; ++r)
        for (bool acted : {false, true}) out.push_back({r, acted});
    return out;
}

// The cases this run takes: all with QUENTA_RESTARTS_ALL=1; else the cases
// that guard a mended road, and a handful of the others drawn with the seed
// (QUENTA_RESTARTS_SEED, a fixed one by default).
bool chosen(size_t index) {
    const char* all = std::getenv("QUENTA_RESTARTS_ALL");
    if (all && std::string(all) == "1") return true;
    const std::vector<Case> cases = allCases();
    if (cases[index].acted && kRoads[cases[index].road].guards) return true;
    const char* seedText = std::getenv("QUENTA_RESTARTS_SEED");
    const unsigned seed = seedText && *seedText ? unsigned(std::strtoul(seedText, nullptr, 10)) : kDefaultSeed;
    std::vector<size_t> others;
    for (size_t i = 0; i < cases.size(); ++i)
        if (!(cases[i].acted && kRoads[cases[i].road].guards)) others.push_back(i);
    std::mt19937 random(seed);
    std::shuffle(others.begin(), others.end(), random);
    others.resize(std::min(kHandful, others.size()));
    return std::find(others.begin(), others.end(), index) != others.end();
}

e2e::Options optionsFor(Start start) {
    if (start == Start::EmptyFolder) return {};
    // The server's advert is seen already: its banner would slide over the
    // hub's buttons while the road taps them.
    return e2e::launchedBoundPhone(3, [start] {
        Constants::upDateDBSetValue("2", StoreKeys::adversion);
        if (start == Start::BoundPhoneWithSafePhone) Constants::upDateDBSetValue("138******78", StoreKeys::safePhone);
    });
}

class KilledWhileOut : public ::testing::TestWithParam<size_t> {};

TEST_P(KilledWhileOut, TheStartedProgramShowsWhatTheServerHoldsOrSaysItDoesNotKnow) {
    const Case c = allCases()[GetParam()];
    if (!chosen(GetParam())) GTEST_SKIP() << "not in this run's handful (QUENTA_RESTARTS_ALL=1 runs every case)";
    const Road& road = kRoads[c.road];
    AppSession app(optionsFor(road.start));
    ASSERT_TRUE(app.ok()) << app.error();
    road.reach(app);
    if (HasFatalFailure()) return;

    const size_t before = requestsOf(app, road.command).size();
    // Held without acting: the request is then dropped unread, so the server
    // never acts on it. Acted: the change is made before the reply is held.
    app.server().control("script", "{\"command\": " + std::to_string(road.command) + ", \"hold\": \"gone\", " +
                                       (c.acted ? "\"apply\": true}" : "\"fault\": \"drop\"}"));
    road.send(app);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(app.waitUntil([&] { return requestsOf(app, road.command).size() > before; }))
        << "command " << road.command << " did not go out: " << shownLine(app) << app.log();

    const Since since{app.shownMark(), at(serverRecord(app, "log"), {"requests"}).asArray()->size()};
    ASSERT_TRUE(app.killAndRestart()) << app.error();
    // The held reply goes out to a program that is gone; the server's state
    // is then what it stays.
    app.server().control("release", R"({"gate": "gone"})");
    ASSERT_TRUE(app.waitUntil([&] {
        const std::vector<Value> sent = requestsOf(app, road.command);
        return sent.size() > before && sent[before].get("answered") && sent[before].get("answered")->boolValue();
    }));
    ASSERT_TRUE(app.waitUntilStill(60)) << app.stillError();

    const std::vector<std::string> wrong = road.fact(app, since);
    if (HasFatalFailure()) return;
    const std::string shown = app.shownSince(since.shownMark);
    const bool saysUnknown = shown.find("未能确认") != std::string::npos;
    std::string differences;
    for (const std::string& w : wrong) differences += "\n  " + w;
    EXPECT_TRUE(wrong.empty() || saysUnknown)
        << "the started program shows what the server does not hold, and does not say it does not know:" << differences
        << "\nshown since the start:\n"
        << shown << "\n"
        << serverRecord(app, "state").description();
    // Nothing waits for ever.
    EXPECT_TRUE(app.waitUntil([&] {
        for (const e2e::ShownText& t : app.shownTexts())
            if (t.text.rfind("正在", 0) == 0) return false;
        return true;
    })) << "an overlay stays: "
        << shownLine(app);
    EXPECT_EQ(app.sanitizerReports().find("SUMMARY: "), std::string::npos) << app.sanitizerReports();
}

INSTANTIATE_TEST_SUITE_P(Restarts, KilledWhileOut, ::testing::Range(size_t(0), allCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return caseName(allCases()[info.param]); });

}  // namespace
