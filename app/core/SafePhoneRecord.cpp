#include "app/core/SafePhoneRecord.h"

#include "app/core/StoreKeys.h"

namespace safephone {

namespace {

notkept::Record& record() {
    static notkept::Record* r = new notkept::Record(StoreKeys::safePhone, "safePhoneNotKept", "null", "safe phone");
    return *r;
}

}  // namespace

bool keep(const std::string& value) { return record().keep(value); }

Held held() { return record().held(); }

void settle() { record().settle(); }

}  // namespace safephone
