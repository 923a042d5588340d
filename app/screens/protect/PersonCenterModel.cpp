#include "app/screens/protect/PersonCenterModel.h"

#include <algorithm>
#include <cmath>

#include "app/core/AccountData.h"
#include "app/core/CoreConstants.h"
#include "platform/foundation/Text.h"

std::string productLabel(const std::string& code) {
    static const std::pair<const char*, const char*> labels[] = {
        {"phone", "手机管理"}, {"cert", "数字证书"},     {"matrix", "密保卡"},
        {"dcode", "手机密令"}, {"veltor", "安全中心"},   {"otp", "禾钥"},
        {"email", "邮箱绑定"}, {"question", "密保问题"}, {"auth", "身份验证"},
    };
    for (const auto& [c, label] : labels)
        if (code == c) return label;
    return "";
}

double secondsToNextLockCheck(double unixSeconds) {
    const long long now = (long long)std::floor(unixSeconds);
    return double(3600 - (now % 3600) + 180);
}

PersonCenterView applyPersonCenterReply(const foundation::Value& reply, PersonCenterInfo& info,
                                        const foundation::TimeZone& zone) {
    const AccountData data = AccountData::fromValue(reply).valueOr(AccountData{});
    PersonCenterView view;
    // Each number is read as what it is (AccountData); one that is not (a
    // count below zero or past what a count holds, a login time no clock
    // shows) is shown as none, never wrapped round into another number. A
    // number the reply leaves out shows the screen's default, 0.
    auto shown = [&reply](const char* key, const std::optional<long long>& number) {
        if (number) return std::to_string(*number);
        const foundation::Value* raw = reply.isDictionary() ? reply.get(key) : nullptr;
        const bool given = raw && !raw->isNull() && !(raw->asString() && raw->asString()->empty());
        return std::string(given ? kNoNumber : "0");
    };
    // Nine protections at most: a count past them is none.
    const std::optional<long long> protects =
        data.protects && *data.protects <= 9 ? data.protects : std::optional<long long>();
    info.openProtect = shown("protects", protects);
    info.closeProtect =
        protects ? std::to_string(9 - *protects) : std::string(info.openProtect == "0" ? "9" : kNoNumber);
    if (data.pdrs == std::optional<std::string>("true")) info.openProtectProduct = info.openProtect;
    view.userType = data.usertype;

    const long long score = std::clamp(data.safescore.value_or(0), 0LL, 100LL);
    info.safeLevel = std::to_string(score);

    info.userName = accountdata::displayName(data.name);
    info.photourl = data.image.value_or("");
    info.phone = accountdata::displayPhone(data.phone);
    info.dangousSum = shown("count", data.count);
    info.safeScroe = shown("safepoint", data.safepoint);

    // An empty, "(null)" or unreadable time is no login time: 无登录记录.
    info.loginTime = data.lastlogin ? foundation::formatDate(double(*data.lastlogin / 1000), "MM-dd HH:mm:ss", zone)
                                    : std::string("无登录记录");
    if (const OptionalText& city = data.lastlogincity) {
        info.loginCity = *city;
        if (*city == "UNKNOWN" || *city == "unknown" || *city == "Unknown")
            view.city = "未知地点";
        else if (CoreConstants::testResultIsValid(city))
            view.city = *city;
    } else {
        info.loginCity = "无登录记录";
        view.city = "无登录记录";
    }
    info.getScroeState = data.checkin.value_or(false) ? "true" : "false";

    if (data.products) {
        info.openedProtectProduct = *data.products;
        for (const foundation::Value& code : *data.products)
            view.products.push_back(code.isString() ? code.asString()->str() : code.description());
    }
    view.name = *info.userName;
    view.phone = *info.phone;
    view.score = int(score);
    view.scoreText = *info.safeLevel;
    view.barWidth = score * 1.3;
    view.dangerous = *info.dangousSum;
    view.openProtect = *info.openProtect;
    view.points = *info.safeScroe;
    view.lastTime = *info.loginTime;
    view.checkInEnabled = *info.getScroeState == "false";
    return view;
}
