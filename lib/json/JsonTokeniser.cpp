#include "lib/json/JsonTokeniser.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "lib/json/JsonScan.h"
#include "lib/json/JsonUtf8.h"
#include "platform/foundation/Text.h"

namespace {

inline bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }

int hexValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

using jsonscan::kMaxDecimalExponent;
using jsonscan::kMinDecimalExponent;
constexpr int64_t kExponentCap = 1000000;

// Canonical text of digits x 10^exponent: no exponent, no leading zeros, no
// trailing zeros after the point, "0" for zero. False when out of range.
bool decimalText(bool negative, std::string_view digits, int64_t exponent, std::string& out) {
    size_t first = digits.find_first_not_of('0');
    if (first == std::string_view::npos) {
        out.assign(1, '0');
        return true;
    }
    size_t last = digits.find_last_not_of('0');
    exponent += int64_t(digits.size() - 1 - last);
    if (exponent > kMaxDecimalExponent || exponent < kMinDecimalExponent) return false;
    std::string_view d(digits.data() + first, last + 1 - first);
    out.clear();
    if (negative) out.push_back('-');
    if (exponent >= 0) {
        out.append(d);
        out.append(size_t(exponent), '0');
    } else {
        size_t fraction = size_t(-exponent);
        if (d.size() > fraction) {
            out.append(d.substr(0, d.size() - fraction));
            out.push_back('.');
            out.append(d.substr(d.size() - fraction));
        } else {
            out.append("0.");
            out.append(fraction - d.size(), '0');
            out.append(d);
        }
    }
    return true;
}

}  // namespace

const char* jsonTokenName(int token) {
    switch (token) {
        case JsonTokenArrayStart:
            return "start of array";
        case JsonTokenArrayEnd:
            return "end of array";
        case JsonTokenObjectStart:
            return "start of object";
        case JsonTokenObjectEnd:
            return "end of object";
        case JsonTokenValueSeparator:
            return "value separator";
        case JsonTokenKeyValueSeparator:
            return "key-value separator";
        case JsonTokenNumber:
            return "number";
        case JsonTokenString:
            return "string";
        case JsonTokenTrue:
        case JsonTokenFalse:
            return "boolean";
        case JsonTokenNull:
            return "null";
        default:
            return "<aaiiie!>";
    }
}

// Leftover bytes are kept only when a token is cut off, so the buffer grows
// on demand.
JsonUTF8Stream::JsonUTF8Stream() = default;

void JsonUTF8Stream::appendData(const uint8_t* bytes, size_t length) {
    keepRest();
    if (index_ == length_) {
        data_.clear();
        bytes_ = bytes;
        length_ = length;
        index_ = 0;
        external_ = true;
        return;
    }
    data_.erase(data_.begin(), data_.begin() + std::ptrdiff_t(index_));
    if (length > 0) data_.insert(data_.end(), bytes, bytes + length);
    bytes_ = data_.data();
    length_ = data_.size();
    index_ = 0;
}

void JsonUTF8Stream::keepRest() {
    if (!external_) return;
    data_.assign(bytes_ + index_, bytes_ + length_);
    bytes_ = data_.data();
    length_ = data_.size();
    index_ = 0;
    external_ = false;
}

JsonToken JsonTokeniser::fail(std::string message) {
    error_ = std::move(message);
    return JsonTokenError;
}

// Literals, numbers and what cannot start a token.
JsonToken JsonTokeniser::getOtherToken(size_t i) {
    uint8_t c = stream_.bytes()[i];
    switch (c) {
        case 't':
            return matchWord(i, "true", JsonTokenTrue);
        case 'f':
            return matchWord(i, "false", JsonTokenFalse);
        case 'n':
            return matchWord(i, "null", JsonTokenNull);
        case '+':
            return fail("Leading + is illegal in number");
        default:
            break;
    }
    if (c == '-' || isDigit(c)) return getNumberToken(i);
    // The offending byte as a character; a byte above 0x7F reads as the
    // Latin-1 character of that value so the message stays valid UTF-8.
    std::string shown;
    foundation::appendUtf8(shown, char32_t(c));
    return fail("Illegal start of token [" + shown + "]");
}

JsonToken JsonTokeniser::matchWord(size_t start, const char* word, JsonToken token) {
    const uint8_t* bytes = stream_.bytes();
    size_t length = stream_.length();
    size_t n = std::strlen(word);
    for (size_t k = 1; k < n; ++k) {
        if (start + k >= length) return JsonTokenEof;
        if (bytes[start + k] != uint8_t(word[k])) {
            return fail(foundation::format("Expected '%s' after initial '%.1s'", word, word));
        }
    }
    stream_.setIndex(start + n);
    return token;
}

namespace jsonscan {

namespace {

Result fail(std::string& error, std::string message) {
    error = std::move(message);
    return Result::Error;
}

// The four hex digits at q: 1 read into value, 0 cut off, -1 not hex.
int readHexQuad(const uint8_t* q, const uint8_t* end, unsigned& value) {
    value = 0;
    for (int k = 0; k < 4; ++k) {
        if (q + k >= end) return 0;
        int h = hexValue(q[k]);
        if (h < 0) return -1;
        value = value * 16 + unsigned(h);
    }
    return 1;
}

// Checks the run of multi-byte characters at p (text in most scripts) in
// one go and moves p past it.
Result skipMultiByteRun(const uint8_t*& p, const uint8_t* end, std::string& error) {
    do {
        if (jsonutf8::isPlainThreeByte(p, end)) {
            p += 3;
            continue;
        }
        size_t n = 0;
        jsonutf8::Result r = jsonutf8::check(p, end, n);
        if (r == jsonutf8::Result::CutOff) return Result::Eof;
        if (r == jsonutf8::Result::Invalid) return fail(error, "Broken Unicode encoding");
        p += n;
    } while (p < end && *p >= 0x80);
    return Result::Ok;
}

// p is at the 'u' of \uXXXX, which may be the first half of a surrogate
// pair; the character is written at out in UTF-8 (at most four bytes) and
// p and out move past it.
Result writeUnicodeEscape(const uint8_t*& p, const uint8_t* end, char*& out, std::string& error) {
    unsigned unit = 0;
    int q = readHexQuad(p + 1, end, unit);
    if (q == 0) return Result::Eof;
    if (q < 0) return fail(error, "Invalid hex quad");
    p += 5;
    char32_t cp = unit;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return fail(error, "Invalid high character in surrogate pair");
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        if (p >= end || (p[0] == '\\' && p + 1 >= end)) return Result::Eof;
        if (p[0] != '\\' || p[1] != 'u') return fail(error, "Missing low character in surrogate pair");
        unsigned low = 0;
        q = readHexQuad(p + 2, end, low);
        if (q == 0) return Result::Eof;
        if (q < 0) return fail(error, "Invalid hex quad");
        if (low < 0xDC00 || low > 0xDFFF) return fail(error, "Invalid low character in surrogate pair");
        p += 6;
        cp = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(low) - 0xDC00);
    }
    out += jsonutf8::write(cp, out);
    return Result::Ok;
}

// p is at a backslash; what it stands for is written at out (at most four
// bytes) and p and out move past it.
Result writeEscape(const uint8_t*& p, const uint8_t* end, char*& out, std::string& error) {
    if (p + 1 >= end) return Result::Eof;
    char plain = 0;
    switch (p[1]) {
        case '"':
            plain = '"';
            break;
        case '\\':
            plain = '\\';
            break;
        case '/':
            plain = '/';
            break;
        case 'b':
            plain = '\b';
            break;
        case 'f':
            plain = '\f';
            break;
        case 'n':
            plain = '\n';
            break;
        case 'r':
            plain = '\r';
            break;
        case 't':
            plain = '\t';
            break;
        case 'u':
            ++p;
            return writeUnicodeEscape(p, end, out, error);
        default:
            return fail(error, "Illegal escape character");
    }
    *out++ = plain;
    p += 2;
    return Result::Ok;
}

}  // namespace

Result scanStringRest(const uint8_t* run, const uint8_t* p, const uint8_t* end, const uint8_t*& after,
                      std::string& buffer, std::string_view& text, std::string& error) {
    // run: start of the bytes not yet copied. Once an escape has been met,
    // the text is written into buffer from out on. The buffer keeps its
    // length from one string to the next, so its bytes are not cleared
    // each time; it grows when a piece might not fit.
    char* out = nullptr;
    auto copyRun = [&](size_t extra) {
        const size_t n = size_t(p - run);
        const size_t used = out ? size_t(out - buffer.data()) : 0;
        if (buffer.size() - used < n + extra) buffer.resize(std::max(buffer.size() * 2, used + n + extra + 64));
        out = buffer.data() + used;
        if (n) std::memcpy(out, run, n);
        out += n;
    };
    for (;;) {
        if (p == end) return Result::Eof;
        const uint8_t c = *p;
        if (c == '"') {
            if (out) {
                copyRun(0);
                text = std::string_view(buffer.data(), size_t(out - buffer.data()));
            } else {
                text = std::string_view(reinterpret_cast<const char*>(run), size_t(p - run));
            }
            after = p + 1;
            return Result::Ok;
        }
        // skipPlain stopped here, so this is a multi-byte character, a
        // control byte or an escape.
        Result step;
        if (c >= 0x80) {
            step = skipMultiByteRun(p, end, error);
        } else if (c != '\\') {
            return fail(error, foundation::format("Unescaped control character [0x%02X]", unsigned(c)));
        } else {
            copyRun(4);
            step = writeEscape(p, end, out, error);
            run = p;
        }
        if (step != Result::Ok) return step;
        p = jsonutf8::skipPlain(p, end);
    }
}

namespace {

// The parts of a number as written: an optional minus, the integer digits,
// an optional fraction and an optional exponent.
struct NumberParts {
    bool negative = false;
    const uint8_t* digitsStart = nullptr;  // the first integer digit
    const uint8_t* integerEnd = nullptr;
    const uint8_t* digitsEnd = nullptr;  // after the fraction's digits
    uint64_t mantissa = 0;               // the integer digits' value (meaningful below 19 digits)
    int64_t fractionDigits = 0;
    int64_t exponent = 0;
    bool hasFractionOrExponent = false;
};

// Each step reads its part from p on, if it is there, and moves p past it;
// a number is complete only once the character after it has been seen.
Result readIntegerPart(const uint8_t*& p, const uint8_t* end, NumberParts& parts, std::string& error) {
    if (*p == '-') {
        parts.negative = true;
        ++p;
        if (p == end) return Result::Eof;
        if (!isDigit(*p)) return fail(error, "No digits after initial minus");
    }
    parts.digitsStart = p;
    // The integer part has no leading zeros, so its value fits when it has
    // fewer than 19 digits (wrapping past that does no harm: it is not used).
    if (*p == '0') {
        ++p;
        if (p == end) return Result::Eof;
        if (isDigit(*p)) return fail(error, "Leading zero is illegal in number");
    } else {
        uint64_t mantissa = 0;
        while (p < end && isDigit(*p)) mantissa = mantissa * 10 + uint64_t(*p++ - '0');
        if (p == end) return Result::Eof;
        parts.mantissa = mantissa;
    }
    parts.integerEnd = p;
    return Result::Ok;
}

Result readFraction(const uint8_t*& p, const uint8_t* end, NumberParts& parts, std::string& error) {
    if (*p == '.') {
        parts.hasFractionOrExponent = true;
        ++p;
        if (p == end) return Result::Eof;
        if (!isDigit(*p)) return fail(error, "No digits after decimal point");
        const uint8_t* first = p;
        while (p < end && isDigit(*p)) ++p;
        if (p == end) return Result::Eof;
        parts.fractionDigits = p - first;
    }
    parts.digitsEnd = p;
    return Result::Ok;
}

Result readExponent(const uint8_t*& p, const uint8_t* end, NumberParts& parts, std::string& error) {
    if (*p != 'e' && *p != 'E') return Result::Ok;
    parts.hasFractionOrExponent = true;
    ++p;
    if (p == end) return Result::Eof;
    bool negativeExponent = false;
    if (*p == '+' || *p == '-') {
        negativeExponent = *p == '-';
        ++p;
        if (p == end) return Result::Eof;
    }
    if (!isDigit(*p)) return fail(error, "No digits in exponent");
    int64_t exponent = 0;
    while (p < end && isDigit(*p)) {
        if (exponent < kExponentCap) exponent = exponent * 10 + (*p - '0');
        ++p;
    }
    if (p == end) return Result::Eof;
    parts.exponent = negativeExponent ? -exponent : exponent;
    return Result::Ok;
}

// The number the parts make: a 64-bit integer below 19 significant digits,
// else a decimal in its canonical text.
Result makeNumber(const NumberParts& parts, bool exponentWritten, Number& number, std::string& digitsScratch,
                  std::string& error) {
    const char* const digits = reinterpret_cast<const char*>(parts.digitsStart);
    const size_t digitCount = size_t(parts.digitsEnd - parts.digitsStart);
    if (!parts.hasFractionOrExponent && parts.integerEnd - parts.digitsStart < 19) {
        if (parts.negative) {
            number.kind = Number::Kind::Int;
            number.integer = -int64_t(parts.mantissa);
        } else {
            number.kind = Number::Kind::UInt;
            number.unsignedInteger = parts.mantissa;
        }
        return Result::Ok;
    }
    number.kind = Number::Kind::Decimal;
    if (!exponentWritten && parts.fractionDigits > 0 && parts.fractionDigits <= -kMinDecimalExponent &&
        parts.digitsEnd[-1] != '0') {
        // A fraction that ends in a non-zero digit, without exponent, is
        // already in canonical form.
        number.decimal = std::string_view(digits - (parts.negative ? 1 : 0), digitCount + (parts.negative ? 1 : 0));
        return Result::Ok;
    }
    // The digits without the decimal point.
    digitsScratch.assign(digits, digitCount);
    if (parts.fractionDigits > 0) digitsScratch.erase(digitsScratch.size() - size_t(parts.fractionDigits) - 1, 1);
    if (!decimalText(parts.negative, digitsScratch, parts.exponent - parts.fractionDigits, number.built)) {
        return fail(error, "Number exponent out of range");
    }
    number.decimal = number.built;
    return Result::Ok;
}

}  // namespace

Result scanNumber(const uint8_t* p, const uint8_t* end, const uint8_t*& after, Number& number,
                  std::string& digitsScratch, std::string& error) {
    NumberParts parts;
    Result r = readIntegerPart(p, end, parts, error);
    if (r == Result::Ok) r = readFraction(p, end, parts, error);
    const uint8_t* const beforeExponent = p;
    if (r == Result::Ok) r = readExponent(p, end, parts, error);
    if (r == Result::Ok) r = makeNumber(parts, p != beforeExponent, number, digitsScratch, error);
    if (r == Result::Ok) after = p;
    return r;
}

Result scanNumber(const uint8_t* p, const uint8_t* end, const uint8_t*& after, foundation::Value& number,
                  std::string& digitsScratch, std::string& error) {
    Number read;
    Result result = scanNumber(p, end, after, read, digitsScratch, error);
    if (result != Result::Ok) return result;
    switch (read.kind) {
        case Number::Kind::Int:
            number = foundation::Value(read.integer);
            break;
        case Number::Kind::UInt:
            number = foundation::Value(static_cast<unsigned long long>(read.unsignedInteger));
            break;
        case Number::Kind::Decimal:
            number = foundation::Value(foundation::Decimal{read.decimal});
            break;
    }
    return Result::Ok;
}

}  // namespace jsonscan

JsonToken JsonTokeniser::getStringToken(size_t start) {
    const uint8_t* const begin = stream_.bytes();
    const uint8_t* after = nullptr;
    switch (jsonscan::scanString(begin + start + 1, begin + stream_.length(), after, buffer_, string_, error_)) {
        case jsonscan::Result::Ok:
            stream_.setIndex(size_t(after - begin));
            return JsonTokenString;
        case jsonscan::Result::Eof:
            return JsonTokenEof;
        default:
            return JsonTokenError;
    }
}

JsonToken JsonTokeniser::getNumberToken(size_t start) {
    const uint8_t* const begin = stream_.bytes();
    const uint8_t* after = nullptr;
    switch (jsonscan::scanNumber(begin + start, begin + stream_.length(), after, number_, digits_, error_)) {
        case jsonscan::Result::Ok:
            stream_.setIndex(size_t(after - begin));
            return JsonTokenNumber;
        case jsonscan::Result::Eof:
            return JsonTokenEof;
        default:
            return JsonTokenError;
    }
}
