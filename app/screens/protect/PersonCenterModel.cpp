#include "app/screens/protect/PersonCenterModel.h"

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
    info.openProtect = data.protects.value_or("0");
    info.closeProtect = foundation::format("%d", 9 - int(foundation::textLongLongValue(*info.openProtect)));
    if (data.pdrs == std::optional<std::string>("true")) info.openProtectProduct = info.openProtect;
    view.userType = data.usertype;

    long long score = foundation::textLongLongValue(data.safescore.value_or("0"));
    if (score > 100) score = 100;
    if (score < 0) score = 0;
    info.safeLevel = std::to_string(score);

    info.userName = accountdata::displayName(data.name);
    info.photourl = data.image.value_or("");
    info.phone = accountdata::displayPhone(data.phone);
    info.dangousSum = foundation::format("%d", int(foundation::textLongLongValue(data.count.value_or("0"))));
    info.safeScroe = data.safepoint.value_or("0");

    if (const OptionalText& last = data.lastlogin) {
        if (CoreConstants::testResultIsValid(last)) {
            const long long ms = foundation::textLongLongValue(*last);
            info.loginTime = foundation::formatDate(double(ms / 1000), "MM-dd HH:mm:ss", zone);
        } else {
            // An empty or "(null)" time is no login time: the text itself
            // would be shown as if it were one.
            info.loginTime = "无登录记录";
        }
    } else {
        info.loginTime = "无登录记录";
    }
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
    info.getScroeState = data.checkin.value_or("false");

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
