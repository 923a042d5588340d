#include "app/core/AccountData.h"

#include "app/core/CoreConstants.h"
#include "app/core/Replies.h"
#include "platform/foundation/Text.h"

namespace {

// A text member: nullopt when missing, null, an array or an object.
OptionalText textOf(const foundation::Value& value, const char* name) {
    const foundation::Value* v = value.get(name);
    if (!v || v->isNull() || v->isArray() || v->isDictionary()) return std::nullopt;
    if (v->isString()) return v->asString()->str();
    return v->description();
}

// A typed member read by the reply reader's rules; nullopt when it is
// missing or of another type.
template <class T, class Read>
std::optional<T> typedOf(const foundation::Value& value, Read read) {
    ReplyReader reader(value);
    std::optional<T> out = read(reader);
    return reader.ok() ? out : std::nullopt;
}

}  // namespace

foundation::Result<AccountData> AccountData::fromValue(const foundation::Value& value) {
    if (!value.isDictionary())
        return foundation::Error::make(kReplyErrorDomain, kReplyMalformed, "the account data is not an object");
    AccountData data;
    data.name = textOf(value, "name");
    data.phone = textOf(value, "phone");
    data.image = textOf(value, "image");
    data.otp = typedOf<bool>(value, [](ReplyReader& r) { return r.optionalFlag("otp"); });
    data.duration = typedOf<long long>(value, [](ReplyReader& r) { return r.optionalMask("duration", 24); });
    data.enabletime = typedOf<long long>(value, [](ReplyReader& r) { return r.optionalTime("enabletime"); });
    data.protects = typedOf<long long>(value, [](ReplyReader& r) { return r.count("protects"); });
    data.pdrs = textOf(value, "pdrs");
    data.usertype = textOf(value, "usertype");
    data.safescore = typedOf<long long>(value, [](ReplyReader& r) { return r.integer("safescore"); });
    data.count = typedOf<long long>(value, [](ReplyReader& r) { return r.count("count"); });
    data.safepoint = typedOf<long long>(value, [](ReplyReader& r) { return r.count("safepoint"); });
    data.lastlogin = typedOf<long long>(value, [](ReplyReader& r) { return r.time("lastlogin"); });
    data.lastlogincity = textOf(value, "lastlogincity");
    data.checkin = typedOf<bool>(value, [](ReplyReader& r) { return r.optionalFlag("checkin"); });
    if (const foundation::Value* products = value.get("products"); products && products->isArray())
        data.products = *products->asArray();
    return data;
}

namespace accountdata {

std::string displayName(const OptionalText& name) {
    if (!CoreConstants::testResultIsValid(name)) return kNoName;
    return CoreConstants::subStringOfTooLongName(*name);
}

std::string displayPhone(const OptionalText& phone) {
    if (!CoreConstants::testResultIsValid(phone) || foundation::utf16Length(*phone) < 11) return kNoPhone;
    return *phone;
}

}  // namespace accountdata
