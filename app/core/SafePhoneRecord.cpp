#include "app/core/SafePhoneRecord.h"

#include "app/core/OutMark.h"
#include "app/core/StoreKeys.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Resetters.h"
#include "platform/foundation/UserDefaults.h"

namespace safephone {

namespace {

// A change out at the server, and a change an earlier run left out.
constexpr const char* kOutKey = "safePhoneOut";
constexpr const char* kUnknownKey = "safePhoneUnknown";

notkept::Record& record() {
    static notkept::Record* r = new notkept::Record(StoreKeys::safePhone, "safePhoneNotKept", "null", "safe phone",
                                                    StoreKeys::safePhoneSettled);
    return *r;
}

// This run marked a change out (its mark is not an earlier run's).
bool& outThisRun() {
    static bool* out = new bool(false);
    static const bool registered =
        (foundation::registerResetter("app.safePhoneOut", foundation::ResetPhase::SharedObject, [] { *out = false; }),
         true);
    (void)registered;
    return *out;
}

}  // namespace

bool keep(const std::string& value) {
    // The server confirmed what it holds.
    auto& defaults = foundation::UserDefaults::standard();
    if (defaults.objectForKey(kUnknownKey)) {
        defaults.removeObjectForKey(kUnknownKey);
        defaults.synchronize();
    }
    return record().keep(value);
}

Held held() { return record().held(); }

void settle() { record().settle(); }

bool markChangeOut() {
    outThisRun() = outmark::set(kOutKey, "safe phone");
    return outThisRun();
}

void changeEnded() {
    outThisRun() = false;
    outmark::clear(kOutKey);
}

bool outcomeUnknown() {
    auto& defaults = foundation::UserDefaults::standard();
    if (!outThisRun() && outmark::isSet(kOutKey)) {
        foundation::log("safe phone: a change was out when the program ended");
        defaults.setBool(kUnknownKey, true);
        outmark::clear(kOutKey);
    }
    return defaults.boolForKey(kUnknownKey);
}

}  // namespace safephone
