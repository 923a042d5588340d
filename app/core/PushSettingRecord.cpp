#include "app/core/PushSettingRecord.h"

#include "app/core/OutMark.h"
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

bool markOut() { return outmark::set(kOutKey, "push setting"); }

void markHandled() {
    if (outmark::isSet(kOutKey)) outmark::clear(kOutKey);
}

void settle() {
    if (outmark::isSet(kOutKey)) {
        foundation::log("push setting: a change was out when the app ended; its outcome is not known");
        foundation::UserDefaults::standard().setBool(kUnknownKey, true);
        outmark::clear(kOutKey);
    }
    record().settle();
}

}  // namespace pushsetting
