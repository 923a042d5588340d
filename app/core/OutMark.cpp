#include "app/core/OutMark.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"

namespace outmark {

bool set(const char* key, const char* what) {
    auto& defaults = foundation::UserDefaults::standard();
    defaults.setBool(key, true);
    if (defaults.synchronize()) return true;
    foundation::log(what, ": the user defaults cannot be written; nothing is sent");
    defaults.removeObjectForKey(key);
    return false;
}

void clear(const char* key) {
    auto& defaults = foundation::UserDefaults::standard();
    defaults.removeObjectForKey(key);
    defaults.synchronize();
}

bool isSet(const char* key) { return foundation::UserDefaults::standard().objectForKey(key).has_value(); }

}  // namespace outmark
