#include "app/core/Replies.h"

#include "platform/foundation/ParseText.h"

#include <charconv>
#include <string_view>

#include "platform/foundation/Text.h"

namespace {

bool isContainer(const foundation::Value& v) {
    return v.isArray() || v.isDictionary() || v.type() == foundation::Value::Type::Bytes ||
           v.type() == foundation::Value::Type::Date;
}

// "12" and "-3" but not "12a", "", "1.5", "+1" or a number past 64 bits.
// (A local reader until the shared checked one is in place.)
std::optional<long long> integerText(std::string_view text) {
    return foundation::parseInteger<long long>(text).value();
}

// A whole number given as a number or as its text; none for anything else.
std::optional<long long> integerOf(const foundation::Value& v) {
    if (const foundation::String* s = v.asString()) return integerText(*s);
    if (v.isNumber() && !v.isBool()) return integerText(v.description());
    return std::nullopt;
}

bool isKeyDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Milliseconds since 1970 of 2001-09-09 and of 2200-01-01: a server time
// outside them is no time the server's clock shows.
constexpr long long kEarliestServerTime = 1000000000000LL;
constexpr long long kLatestServerTime = 7258118400000LL;

}  // namespace

ReplyReader::ReplyReader(const foundation::Value& value) : value_(value) {
    if (!value.isDictionary()) error_ = "the reply is not an object";
}

void ReplyReader::fail(const char* name, const char* problem) {
    if (error_.empty()) error_ = std::string("member \"") + name + "\" " + problem;
}

const foundation::Value* ReplyReader::member(const char* name, bool required) {
    if (!value_.isDictionary()) return nullptr;
    const foundation::Value* v = value_.get(name);
    if (!v && required) fail(name, "is missing");
    return v;
}

std::optional<std::string> ReplyReader::text(const char* name) {
    const foundation::Value* v = member(name, true);
    if (!v) return std::nullopt;
    if (const foundation::String* s = v->asString()) return *s;
    if (isContainer(*v)) {
        fail(name, "is not a text");
        return std::nullopt;
    }
    return v->description();
}

std::optional<std::string> ReplyReader::optionalText(const char* name) {
    if (!member(name, false)) return std::nullopt;
    return text(name);
}

std::optional<long long> ReplyReader::integer(const char* name) {
    const foundation::Value* v = member(name, true);
    if (!v) return std::nullopt;
    std::optional<long long> out = integerOf(*v);
    if (!out) fail(name, "is not an integer");
    return out;
}

std::optional<long long> ReplyReader::optionalInteger(const char* name) {
    if (!member(name, false)) return std::nullopt;
    return integer(name);
}

std::optional<bool> ReplyReader::boolean(const char* name) {
    const foundation::Value* v = member(name, true);
    if (!v) return std::nullopt;
    if (v->isBool()) return v->boolValue();
    if (v->isNumber()) {
        const std::string d = v->description();
        if (d == "0" || d == "1") return d == "1";
    }
    fail(name, "is not a boolean");
    return std::nullopt;
}

std::optional<bool> ReplyReader::optionalBoolean(const char* name) {
    if (!member(name, false)) return std::nullopt;
    return boolean(name);
}

std::optional<bool> ReplyReader::flag(const char* name) {
    const foundation::Value* v = member(name, true);
    if (!v) return std::nullopt;
    if (const foundation::String* s = v->asString()) {
        const std::string text = *s;
        if (text == "true" || text == "1") return true;
        if (text == "false" || text == "0") return false;
        fail(name, "is not a boolean");
        return std::nullopt;
    }
    return boolean(name);
}

std::optional<bool> ReplyReader::optionalFlag(const char* name) {
    if (!member(name, false)) return std::nullopt;
    return flag(name);
}

std::optional<foundation::Array> ReplyReader::array(const char* name) {
    const foundation::Value* v = member(name, true);
    if (!v) return std::nullopt;
    if (const foundation::Array* a = v->asArray()) return *a;
    fail(name, "is not an array");
    return std::nullopt;
}

std::optional<std::string> ReplyReader::key(const char* name) {
    const foundation::Value* v = member(name, true);
    if (!v) return std::nullopt;
    const foundation::String* s = v->asString();
    if (!s) {
        fail(name, "is not a key");
        return std::nullopt;
    }
    const std::string text = *s;
    bool hex = !text.empty() && text.size() % 2 == 0;
    for (char c : text) hex = hex && isKeyDigit(c);
    if (!hex) {
        fail(name, "is not a key");
        return std::nullopt;
    }
    return text;
}

std::optional<long long> ReplyReader::time(const char* name) {
    const foundation::Value* v = member(name, true);
    if (!v) return std::nullopt;
    std::optional<long long> out = integerOf(*v);
    if (!out || *out < kEarliestServerTime || *out >= kLatestServerTime) {
        fail(name, "is not a time");
        return std::nullopt;
    }
    return out;
}

std::optional<long long> ReplyReader::optionalTime(const char* name) {
    if (!member(name, false)) return std::nullopt;
    return time(name);
}

std::optional<std::string> ReplyReader::id(const char* name) {
    const foundation::Value* v = member(name, true);
    if (!v) return std::nullopt;
    if (const foundation::String* s = v->asString(); s && !s->empty()) return std::string(*s);
    if (v->isNumber() && !v->isBool())
        if (auto number = integerText(v->description())) return std::to_string(*number);
    fail(name, "is not an id");
    return std::nullopt;
}

std::optional<long long> ReplyReader::count(const char* name) {
    std::optional<long long> out = integer(name);
    if (out && (*out < 0 || *out > 2147483647LL)) {
        fail(name, "is not a count");
        return std::nullopt;
    }
    return out;
}

std::optional<long long> ReplyReader::optionalMask(const char* name, int bits) {
    if (!member(name, false)) return std::nullopt;
    std::optional<long long> out = integer(name);
    if (out && (*out < 0 || *out >= (1LL << bits))) {
        fail(name, "is not a mask");
        return std::nullopt;
    }
    return out;
}

std::optional<std::string> ReplyReader::words(const char* name) {
    const foundation::Value* v = member(name, true);
    if (!v) return std::nullopt;
    const foundation::String* s = v->asString();
    if (!s || s->empty()) {
        fail(name, "is not a name");
        return std::nullopt;
    }
    return std::string(*s);
}

std::optional<std::string> ReplyReader::optionalWords(const char* name) {
    const foundation::Value* v = member(name, false);
    const foundation::String* s = v ? v->asString() : nullptr;
    if (!s || s->empty()) return std::nullopt;
    return std::string(*s);
}

foundation::Result<HandshakeReply> HandshakeReply::fromValue(const foundation::Value& value) {
    ReplyReader r(value);
    HandshakeReply out;
    out.sid = r.id("sid").value_or("");
    out.question = r.optionalText("question");
    return r.finish(std::move(out));
}

long long BindReply::code() const { return result ? integerText(*result).value_or(0) : 0; }

foundation::Result<KorvexAccountReply> KorvexAccountReply::fromValue(const foundation::Value& value) {
    ReplyReader r(value);
    KorvexAccountReply out;
    out.result = r.integer("result").value_or(0);
    if (out.result == 202) {
        out.username = r.words("username");
        out.sid = r.integer("sid");
        // The token the payment client is handed: a positive number.
        if (out.sid && *out.sid <= 0) r.refuse("sid", "is not a token");
        out.cert = r.optionalFlag("cert").value_or(false);
    } else if (out.result == 414) {
        out.message = r.optionalWords("message");
    }
    return r.finish(std::move(out));
}

std::string korvexRefusalNotice(const KorvexAccountReply& reply) {
    // The server's own words with 414; without any, the notice of 415
    // rather than an empty one.
    if (reply.result == 414 && reply.message && !reply.message->empty()) return *reply.message;
    if (reply.result == 414 || reply.result == 415) return "获取岚付通账号失败，请重试";
    return "您的禾川账号尚未绑定岚付通";
}

foundation::Result<BindReply> BindReply::fromValue(const foundation::Value& value) {
    ReplyReader r(value);
    BindReply out;
    out.result = r.optionalText("result");
    if (out.bound()) {
        out.checktime = r.time("checktime");
        out.bid = r.key("bid");
    }
    out.nick = r.optionalWords("nick");
    return r.finish(std::move(out));
}
