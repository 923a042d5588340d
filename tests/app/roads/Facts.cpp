#include "tests/app/roads/Facts.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "app/core/CoreConstants.h"
#include "app/core/GetOtp.h"
#include "app/core/LockMask.h"
#include "app/core/StoreKeys.h"
#include "app/screens/hub/KAVOMainFrameViewController.h"
#include "platform/foundation/Text.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"
#include "tests/app/roads/ViewReading.h"
#include "tests/support/screens/ScreenFixture.h"

namespace roads {

namespace {

using foundation::Value;

// The protection rows and the ids the server keeps for them.
const std::map<std::string, std::vector<std::string>> kProtectionRows = {
    {"登录保护", {"10", "80"}}, {"确认收货保护", {"19"}}, {"商品管理保护", {"6"}}, {"发布商品保护", {"8"}},
    {"域名管理保护", {"16"}},   {"荐友佣金保护", {"12"}}, {"推广台保护", {"18"}},  {"开放平台保护", {"22"}},
};

std::string text(const Value* v) {
    if (!v || v->isNull()) return "null";
    if (v->asString()) return v->asString()->str();
    return v->description();
}

const Value& at(const Value& state, std::initializer_list<const char*> path) {
    static const Value none;
    const Value* v = &state;
    for (const char* key : path) {
        v = v->get(key);
        if (!v) return none;
    }
    return *v;
}

std::set<std::string> serverProtections(const Value& state) {
    std::set<std::string> on;
    if (const foundation::Array* a = at(state, {"protect", "protects"}).asArray())
        for (const Value& id : *a) on.insert(text(&id));
    return on;
}

// The screen says it does not know what the server holds now.
bool saysItDoesNotKnow() {
    const std::string said = alertsAndNotices();
    return said.find("未能确认") != std::string::npos && said.find("已显示服务器上的最新") == std::string::npos;
}

void switchFacts(shell::Driver& driver, const Value& state, std::vector<std::string>& out) {
    ui::View& root = driver.window();
    bool asking = false;
    for (const std::string& t : driver.visibleTexts()) asking = asking || t.find("强验证") != std::string::npos;
    const std::set<std::string> on = serverProtections(state);
    const long long mask = at(state, {"protect", "lock_mask"}).longLongValue();
    for (const auto& [title, shownOn] : rowSwitches(root)) {
        bool held;
        if (title == "账号锁定保护") {
            held = mask > 0;
        } else if (title == "异常消息推送") {
            held = text(&at(state, {"safe_phone", "push"})) == "1";
        } else if (auto row = kProtectionRows.find(title); row != kProtectionRows.end()) {
            held = std::all_of(row->second.begin(), row->second.end(), [&](const auto& id) { return on.count(id); });
        } else {
            continue;
        }
        // The row a person just moved while the screen asks how (strong
        // verification or not) shows the move until the answer.
        if (title == "登录保护" && asking) continue;
        // A row that says it does not know what the server holds.
        if (auto sub = rowSubtitle(root, title); sub && sub->find("未能确认") != std::string::npos) continue;
        if (held != shownOn)
            out.push_back(title + ": shown " + (shownOn ? "开" : "关") + ", server " + (held ? "on" : "off"));
    }
}

void lockHoursFact(shell::Driver& driver, ui::View& root, const Value& state, std::vector<std::string>& out) {
    const long long mask = at(state, {"protect", "lock_mask"}).longLongValue();
    auto sw = rowSwitches(root);
    auto lock = std::find_if(sw.begin(), sw.end(), [](const auto& p) { return p.first == "账号锁定保护"; });
    if (lock == sw.end() || !lock->second || mask <= 0 || mask == lockmask::kWholeDay) return;
    const std::string expected = lockmask::periodText(CoreConstants::gmt8ValueToLocalValue(mask));
    if (driver.findByText(expected)) return;
    out.push_back("lock hours: the lock is shown on without the server's hours \"" + expected + "\"");
}

void safePhoneFact(ui::View& root, const Value& state, std::vector<std::string>& out) {
    const std::optional<std::string> subtitle = rowSubtitle(root, "远程注销");
    if (!subtitle) return;
    std::string phone = text(&at(state, {"safe_phone", "phone"}));
    // Shown as "139******11": the first three and the tenth and eleventh digits.
    if (phone != "null" && phone.size() >= 11) phone = phone.substr(0, 3) + "******" + phone.substr(9, 2);
    const std::string expected =
        phone == "null" ? std::string("手机丢失时可远程注销本软件") : "你绑定的安全手机号是: " + phone;
    if (*subtitle != expected) out.push_back("safe phone: shown \"" + *subtitle + "\", server \"" + expected + "\"");
}

void bindingFacts(ui::View& root, const Value& state, std::vector<std::string>& out) {
    const std::set<std::string> screens = shownScreens(root);
    const foundation::Dictionary* devices = at(state, {"devices"}).asDictionary();
    const std::string uuid = CoreConstants::getValueFromDBByKey(StoreKeys::uuid).value_or("null");
    const bool thisBound = devices && devices->contains(uuid);
    if (screens.count("KAVOMainFrameViewController") && !thisBound)
        out.push_back("binding: the hub is shown for uuid " + uuid + ", the server does not hold it bound");
    // Told as bound: the server holds the uuid the store keeps bound (the
    // bind screen stays behind that alert until it is answered).
    const bool toldBound = alertsAndNotices().find("你的禾川账号绑定成功") != std::string::npos;
    // The bind screen is wrong while the server holds bound a uuid this
    // phone keeps: the store's, or the one the road's phone started bound
    // with. A binding the phone never kept (its reply lost or unreadable,
    // or its rows refused by the store, each told) leaves the server
    // holding a uuid the phone does not know: binding again is the way on.
    const bool keptBound = thisBound || (devices && devices->contains(screentest::BoundAccount().uuid));
    if (screens.count("BindViewController") && keptBound && !(toldBound && thisBound))
        out.push_back("binding: the bind screen is shown, the server holds this phone bound");
    if (toldBound && !thisBound)
        out.push_back("binding: told 绑定成功 for uuid " + uuid + ", the server does not hold it bound");
}

void logFacts(ui::View& root, const Value& state, std::vector<std::string>& out) {
    std::set<std::string> held;
    if (const foundation::Array* events = at(state, {"log", "events"}).asArray())
        for (const Value& e : *events) held.insert("地点：" + text(e.get("location")));
    for (ui::View* cell : shownOfClass(root, "KAVOAuditionCell")) {
        for (const auto& s : cell->subviews()) {
            auto* l = dynamic_cast<ui::Label*>(s.get());
            if (!l || l->text().rfind("地点：", 0) != 0) continue;
            if (!held.count(l->text()))
                out.push_back("log: shown a record at " + l->text() + " the server does not hold");
        }
    }
}

template <class Screen>
Screen* shownScreen(ui::View& root) {
    Screen* found = nullptr;
    std::function<void(ui::View&)> walk = [&](ui::View& v) {
        if (!shownItself(v) || found) return;
        if (auto* c = dynamic_cast<Screen*>(v.viewController())) found = c;
        for (const auto& s : v.subviews()) walk(*s);
    };
    walk(root);
    return found;
}

// The hub's live code is the code of the key the server holds.
void liveCodeFact(ui::View& root, const Value& state, std::vector<std::string>& out) {
    auto* hub = shownScreen<KAVOMainFrameViewController>(root);
    if (!hub || !hub->otpLabel() || !shown(*hub->otpLabel())) return;
    const std::string code = hub->otpLabel()->text();
    if (code.size() != 6 || code.find_first_not_of("0123456789") != std::string::npos) return;
    const std::string key = text(&at(state, {"account", "bid"}));
    const std::string diff = CoreConstants::getValueFromDBByKey(StoreKeys::diffTime).value_or("0");
    if (!liveCodeMayBe(code, key, diff)) {
        const std::string expected = GetOtp::otpCreate(key, diff);
        out.push_back("live code: shown " + code + ", the server's key gives " + expected +
                      (at(state, {"payment_verification"}).boolValue() ? "" : " (payment verification off)"));
    }
}

// A password change told as made: the server holds a password the person typed.
void passwordFact(const Value& state, const std::vector<std::string>& typed, std::vector<std::string>& out) {
    if (alertsAndNotices().find("密码修改成功") == std::string::npos) return;
    const std::string held = text(&at(state, {"protect", "password"}));
    if (std::find(typed.begin(), typed.end(), held) == typed.end())
        out.push_back("password: told 密码修改成功, the server holds \"" + held + "\", which was never typed");
}

// A let-go told as done: the server recorded an approval.
void approvalFact(const Value& state, std::vector<std::string>& out) {
    if (alertsAndNotices().find("放行操作成功") == std::string::npos) return;
    const foundation::Array* approvals = at(state, {"approvals"}).asArray();
    if (!approvals || approvals->empty()) out.push_back("approval: told 放行操作成功, the server recorded no approval");
}

// The text shown right after a caption (a number under its title).
std::optional<std::string> shownAfter(const std::vector<std::string>& texts, const std::string& caption) {
    for (size_t i = 0; i + 1 < texts.size(); ++i)
        if (texts[i] == caption) return texts[i + 1];
    return std::nullopt;
}

bool wholeNumberText(const std::string& t) {
    const size_t digits = t.size() - (t.rfind('-', 0) == 0 ? 1 : 0);
    return digits > 0 && t.find_first_not_of("0123456789", t.size() - digits) == std::string::npos;
}

// The person centre's numbers: a count the server holds is shown as it is,
// and one the screen cannot show (no whole number from 0 to 2^31 - 1) is
// shown as no number at all, never as a number made up from it.
void personFacts(shell::Driver& driver, const Value& state, std::vector<std::string>& out) {
    const std::vector<std::string> texts = driver.visibleTexts();
    const Value& person = at(state, {"protect", "person"});
    const std::pair<const char*, const char*> counts[] = {{"危险登录（次）", "count"}, {"签到积分", "safepoint"}};
    for (const auto& [caption, member] : counts) {
        const std::optional<std::string> shown = shownAfter(texts, caption);
        // No number at all (the next text is the next caption: a read that
        // failed and said so) is no number made up.
        if (!shown || !wholeNumberText(*shown)) continue;
        const std::string held = text(person.get(member));
        const bool showable =
            wholeNumberText(held) && held[0] != '-' && held.size() <= 10 && std::stoll(held) <= 2147483647LL;
        if (showable ? *shown != held : wholeNumberText(*shown))
            out.push_back(std::string("person centre ") + caption + ": shown " + *shown + ", server " + held);
    }
    const std::optional<std::string> last = shownAfter(texts, "最近登录");
    const std::string held = text(person.get("lastlogin"));
    if (last && !(wholeNumberText(held) && held[0] != '-' && held.size() <= 15) && *last != "无登录记录")
        out.push_back("person centre 最近登录: shown " + *last + ", server " + held);
}

}  // namespace

std::vector<std::string> factsThatDiffer(shell::Driver& driver, const Value& state,
                                         const std::vector<std::string>& typed) {
    std::vector<std::string> out;
    if (saysItDoesNotKnow()) return out;
    ui::View& root = driver.window();
    switchFacts(driver, state, out);
    lockHoursFact(driver, root, state, out);
    safePhoneFact(root, state, out);
    bindingFacts(root, state, out);
    logFacts(root, state, out);
    liveCodeFact(root, state, out);
    passwordFact(state, typed, out);
    approvalFact(state, out);
    personFacts(driver, state, out);
    return out;
}

bool liveCodeMayBe(const std::string& shown, const std::string& key, const std::string& difference) {
    if (shown == GetOtp::otpCreate(key, difference)) return true;
    long long earlier = 0;
    if (__builtin_sub_overflow(foundation::textLongLongValue(difference), 1LL, &earlier)) return false;
    return shown == GetOtp::otpCreate(key, std::to_string(earlier));
}

std::optional<foundation::Dictionary> answerFor(const Value& state, int command) {
    if (command == 11) {
        const std::set<std::string> on = serverProtections(state);
        foundation::Array ids;
        for (const std::string& id : on) ids.push_back(Value(id));
        return foundation::Dictionary{{"isSuccess", !on.empty()},
                                      {"protects", Value(ids)},
                                      {"lock", at(state, {"protect", "lock_mask"}).longLongValue() > 0}};
    }
    if (command == 13) return foundation::Dictionary{{"isSuccess", true}, {"events", at(state, {"log", "events"})}};
    if (command == 21) return foundation::Dictionary{{"isSuccess", true}, {"results", at(state, {"pending"})}};
    return std::nullopt;
}

}  // namespace roads
