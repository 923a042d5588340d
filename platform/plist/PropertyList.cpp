#include "platform/plist/PropertyList.h"

#include <expat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/Encoding.h"
#include "platform/foundation/FileRead.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ParseText.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Time.h"

namespace plist {

namespace {

constexpr size_t kMaxDepth = 256;

// A real as the writer makes it ("%.17g", which writes "nan", "inf" and
// "-inf" for those values).
foundation::Parsed<double> readReal(const std::string& text) {
    auto v = foundation::parseReal(text);
    if (v || v.refusal() != foundation::ParseRefusal::NotFinite) return v;
    if (text == "nan" || text == "-nan") return std::numeric_limits<double>::quiet_NaN();
    if (text == "inf") return std::numeric_limits<double>::infinity();
    if (text == "-inf") return -std::numeric_limits<double>::infinity();
    return v;
}

// "yyyy-mm-ddThh:mm:ssZ", in UTC.
std::optional<foundation::Date> readDate(std::string_view text) {
    static const char kAfter[] = {'-', '-', 'T', ':', ':', 'Z'};
    int f[6];
    for (int i = 0; i < 6; ++i) {
        std::string_view rest;
        auto v = foundation::parseLeadingInteger<int>(text, &rest);
        if (!v || rest.empty() || rest[0] != kAfter[i]) return std::nullopt;
        f[i] = *v;
        text = rest.substr(1);
    }
    if (!text.empty() || f[1] < 1 || f[1] > 12 || f[2] < 1 || f[2] > 31 || f[3] < 0 || f[3] > 23 || f[4] < 0 ||
        f[4] > 59 || f[5] < 0 || f[5] > 60)
        return std::nullopt;
    foundation::Date d;
    d.seconds = double(foundation::daysFromCivil(f[0], unsigned(f[1]), unsigned(f[2])) * 86400 + f[3] * 3600 +
                       f[4] * 60 + f[5]);
    return d;
}

struct Frame {
    foundation::Value value;
    std::string pendingKey;
    bool haveKey = false;
};

struct Parser {
    std::vector<Frame> stack;
    std::optional<foundation::Value> root;
    std::string text;
    std::string error;
    bool inScalar = false;
    XML_Parser xml = nullptr;

    void fail(const std::string& why) {
        if (error.empty()) error = why;
        XML_StopParser(xml, XML_FALSE);
    }

    void attach(foundation::Value v) {
        if (stack.empty()) {
            if (root) return fail("more than one root value");
            root = std::move(v);
            return;
        }
        Frame& top = stack.back();
        if (auto* d = top.value.asDictionary()) {
            if (!top.haveKey) return fail("dictionary value without a key");
            d->set(std::move(top.pendingKey), std::move(v));
            top.pendingKey.clear();
            top.haveKey = false;
        } else if (auto* a = top.value.asArray()) {
            a->push_back(std::move(v));
        }
    }

    void start(const std::string& name) {
        if (!error.empty()) return;
        if (inScalar) return fail("element inside " + name);
        if (name == "plist") return;
        if (name == "dict" || name == "array") {
            if (stack.size() >= kMaxDepth) return fail("nested too deeply");
            Frame f;
            f.value =
                name == "dict" ? foundation::Value(foundation::Dictionary{}) : foundation::Value(foundation::Array{});
            stack.push_back(std::move(f));
            return;
        }
        if (name == "key" || name == "string" || name == "integer" || name == "real" || name == "data" ||
            name == "date") {
            inScalar = true;
            text.clear();
            return;
        }
        if (name == "true" || name == "false") return;
        fail("unknown element " + name);
    }

    void end(const std::string& name) {
        if (!error.empty()) return;
        if (name == "plist") return;
        if (name == "dict" || name == "array") {
            if (stack.empty()) return fail("unbalanced " + name);
            if (stack.back().haveKey) return fail("key without a value");
            foundation::Value v = std::move(stack.back().value);
            stack.pop_back();
            return attach(std::move(v));
        }
        if (name == "true" || name == "false") return attach(foundation::Value(name == "true"));
        inScalar = false;
        if (name == "key") {
            if (stack.empty() || !stack.back().value.isDictionary() || stack.back().haveKey)
                return fail("misplaced key");
            stack.back().pendingKey = text;
            stack.back().haveKey = true;
        } else if (name == "string") {
            attach(foundation::Value(text));
        } else if (name == "integer") {
            const std::string digits = foundation::trim(text);
            auto v = foundation::parseInteger<long long>(digits);
            // Past the signed range, a positive integer is read unsigned.
            if (!v && v.refusal() == foundation::ParseRefusal::OutOfRange && digits[0] != '-') {
                if (auto u = foundation::parseInteger<unsigned long long>(digits)) return attach(foundation::Value(*u));
            }
            if (!v) return fail("integer " + digits + ": " + foundation::describe(v.refusal()));
            attach(foundation::Value(*v));
        } else if (name == "real") {
            auto v = readReal(foundation::trim(text));
            if (!v) return fail("real " + text + ": " + foundation::describe(v.refusal()));
            attach(foundation::Value(*v));
        } else if (name == "data") {
            attach(foundation::Value(decodeBase64(text)));
        } else if (name == "date") {
            auto d = readDate(foundation::trim(text));
            if (!d) return fail("date " + text);
            attach(foundation::Value(*d));
        }
    }

    // <data> is wrapped with line breaks and tabs and read leniently; a lone
    // character left at the end is dropped.
    static foundation::Bytes decodeBase64(const std::string& s) {
        return *foundation::base64DecodeLenient(s, foundation::Base64Leftover::Drop);
    }
};

void XMLCALL onStart(void* ud, const XML_Char* name, const XML_Char**) { static_cast<Parser*>(ud)->start(name); }
void XMLCALL onEnd(void* ud, const XML_Char* name) { static_cast<Parser*>(ud)->end(name); }
void XMLCALL onText(void* ud, const XML_Char* s, int len) {
    auto* p = static_cast<Parser*>(ud);
    if (p->inScalar) p->text.append(s, size_t(len));
}

}  // namespace

std::optional<foundation::Value> parse(std::string_view xml) {
    Parser p;
    p.xml = XML_ParserCreate("UTF-8");
    if (!p.xml) return std::nullopt;
    XML_SetUserData(p.xml, &p);
    XML_SetElementHandler(p.xml, onStart, onEnd);
    XML_SetCharacterDataHandler(p.xml, onText);
    bool ok = XML_Parse(p.xml, xml.data(), int(xml.size()), XML_TRUE) == XML_STATUS_OK;
    if (!ok && p.error.empty()) p.error = XML_ErrorString(XML_GetErrorCode(p.xml));
    XML_ParserFree(p.xml);
    // Unwind the open containers one by one so no deep value is left to a
    // recursive destructor beyond the depth limit.
    if (!p.error.empty() || !p.stack.empty() || !p.root) {
        foundation::warn("plist: %s", p.error.empty() ? "no complete root value" : p.error.c_str());
        return std::nullopt;
    }
    return std::move(p.root);
}

// A property list is read and parsed whole: the lists the app and its
// engine keep (settings, sprite sheets, particle systems) are far below this.
constexpr size_t kMaxPropertyListFileBytes = size_t(16) << 20;

std::optional<foundation::Value> readFile(const std::string& path) {
    auto text = foundation::readRegularFile(path, kMaxPropertyListFileBytes);
    if (!text) {
        foundation::warn("plist: cannot read %s%s%s", path.c_str(), text.why.empty() ? "" : ": ", text.why.c_str());
        return std::nullopt;
    }
    return parse(text.bytes);
}

std::optional<foundation::Dictionary> readDictionary(const std::string& path) {
    auto v = readFile(path);
    if (!v || !v->isDictionary()) return std::nullopt;
    return std::move(*v->asDictionary());
}

namespace {

void appendEscaped(std::string& out, std::string_view text) {
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '\r')
            out += "&#13;";  // a bare carriage return would be read as a line feed
        else
            out += c;
    }
}

struct Writer {
    std::string out;

    bool text(const char* element, std::string_view s) {
        if (!isWritableText(s)) return false;
        out += '<';
        out += element;
        out += '>';
        appendEscaped(out, s);
        out += "</";
        out += element;
        out += ">\n";
        return true;
    }
    void scalar(const char* element, const std::string& s) {
        out += std::string("<") + element + ">" + s + "</" + element + ">\n";
    }

    bool value(const foundation::Value& v, size_t depth) {
        using Type = foundation::Value::Type;
        switch (v.type()) {
            case Type::Bool:
                out += v.boolValue() ? "<true/>\n" : "<false/>\n";
                return true;
            case Type::Int:
                scalar("integer", std::to_string(v.longLongValue()));
                return true;
            case Type::UInt:
                scalar("integer", std::to_string(v.unsignedLongLongValue()));
                return true;
            case Type::Double: {
                char buf[64];
                std::snprintf(buf, sizeof buf, "%.17g", v.doubleValue());
                scalar("real", buf);
                return true;
            }
            case Type::String:
                return text("string", v.asString()->view());
            case Type::Bytes:
                scalar("data", foundation::base64Encode(*v.asBytes()));
                return true;
            case Type::Date: {
                std::time_t t = std::time_t(v.asDate()->seconds);
                std::tm tm{};
                char buf[32];
                if (!gmtime_r(&t, &tm) || !std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm)) return false;
                scalar("date", buf);
                return true;
            }
            case Type::Array:
            case Type::Dictionary:
                return container(v, depth + 1);
            default:
                return false;  // null and decimals have no element
        }
    }

    bool container(const foundation::Value& v, size_t depth) {
        if (depth > kMaxDepth) return false;
        if (const auto* a = v.asArray()) {
            out += "<array>\n";
            for (const auto& item : *a)
                if (!value(item, depth)) return false;
            out += "</array>\n";
            return true;
        }
        out += "<dict>\n";
        for (const auto& entry : *v.asDictionary())
            if (!text("key", entry.first.view()) || !value(entry.second, depth)) return false;
        out += "</dict>\n";
        return true;
    }
};

}  // namespace

bool isWritableText(std::string_view text) {
    if (!foundation::isValidUtf8(text)) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
        // U+FFFE and U+FFFF: EF BF BE, EF BF BF.
        if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE)
            return false;
    }
    return true;
}

std::optional<std::string> write(const foundation::Value& value) {
    Writer w;
    w.out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
    if (!w.value(value, 0)) return std::nullopt;
    w.out += "</plist>\n";
    return std::move(w.out);
}

}  // namespace plist
