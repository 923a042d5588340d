#include "app/core/PushSettingRecord.h"

#include "app/core/StoreKeys.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"

namespace pushsetting {

namespace {

notkept::Record& record() {
    static notkept::Record* r = new notkept::Record(StoreKeys::isPushInfo, "pushNotKept", "(null)", "push setting",
                                                    StoreKeys::pushSettingSettled);
    return *r;
}

}  // namespace

bool keep(const std::string& value) { return record().keep(value); }

Held held() { return record().held(); }

bool markOut() {
    auto& defaults = foundation::UserDefaults::standard();
    defaults.setBool(kOutKey, true);
    if (defaults.synchronize()) return true;
    foundation::log("push setting: the user defaults cannot be written; the change is not sent");
    defaults.removeObjectForKey(kOutKey);
    return false;
}

void markHandled() {
    auto& defaults = foundation::UserDefaults::standard();
    if (defaults.objectForKey(kOutKey)) defaults.removeObjectForKey(kOutKey);
}

void settle() {
    auto& defaults = foundation::UserDefaults::standard();
    if (defaults.objectForKey(kOutKey)) {
        foundation::log("push setting: a change was out when the app ended; its outcome is not known");
        defaults.setBool(kUnknownKey, true);
        defaults.removeObjectForKey(kOutKey);
    }
    record().settle();
}

}  // namespace pushsetting
