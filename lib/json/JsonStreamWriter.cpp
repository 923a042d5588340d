#include "lib/json/JsonStreamWriter.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "lib/json/JsonUtf8.h"

using foundation::Value;

// ---- States -------------------------------------------------------------

#define QUENTA_SHARED(Name)              \
    const Name& Name::sharedInstance() { \
        static const Name instance;      \
        return instance;                 \
    }

QUENTA_SHARED(JsonStreamWriterStateStart)
QUENTA_SHARED(JsonStreamWriterStateComplete)
QUENTA_SHARED(JsonStreamWriterStateError)
QUENTA_SHARED(JsonStreamWriterStateObjectStart)
QUENTA_SHARED(JsonStreamWriterStateObjectKey)
QUENTA_SHARED(JsonStreamWriterStateObjectValue)
QUENTA_SHARED(JsonStreamWriterStateArrayStart)
QUENTA_SHARED(JsonStreamWriterStateArrayValue)

#undef QUENTA_SHARED

void JsonStreamWriterState::appendWhitespace(JsonStreamWriter& writer) const {
    writer.appendBytes("\n", 1);
    for (size_t i = 0; i < writer.stateStack().size(); ++i) writer.appendBytes("  ", 2);
}

void JsonStreamWriterStateStart::transitionState(JsonStreamWriter& writer) const {
    writer.setState(JsonStreamWriterStateComplete::sharedInstance());
}

bool JsonStreamWriterStateComplete::isInvalidState(JsonStreamWriter& writer) const {
    writer.setError("Stream is closed");
    return true;
}

// After a failure the output is not JSON; nothing more is written.
bool JsonStreamWriterStateError::isInvalidState(JsonStreamWriter&) const { return true; }

bool JsonStreamWriterStateObjectStart::expectingKey(JsonStreamWriter& writer) const {
    writer.setError("JSON object key must be string");
    return true;
}
void JsonStreamWriterStateObjectStart::transitionState(JsonStreamWriter& writer) const {
    writer.setState(JsonStreamWriterStateObjectValue::sharedInstance());
}

void JsonStreamWriterStateObjectKey::appendSeparator(JsonStreamWriter& writer) const { writer.appendBytes(",", 1); }

void JsonStreamWriterStateObjectValue::appendSeparator(JsonStreamWriter& writer) const { writer.appendBytes(":", 1); }
void JsonStreamWriterStateObjectValue::transitionState(JsonStreamWriter& writer) const {
    writer.setState(JsonStreamWriterStateObjectKey::sharedInstance());
}
void JsonStreamWriterStateObjectValue::appendWhitespace(JsonStreamWriter& writer) const { writer.appendBytes(" ", 1); }

void JsonStreamWriterStateArrayStart::transitionState(JsonStreamWriter& writer) const {
    writer.setState(JsonStreamWriterStateArrayValue::sharedInstance());
}

void JsonStreamWriterStateArrayValue::appendSeparator(JsonStreamWriter& writer) const { writer.appendBytes(",", 1); }

// ---- Helpers ------------------------------------------------------------

namespace {

// -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool isJsonNumber(std::string_view t) {
    size_t i = 0, n = t.size();
    auto digits = [&] {
        size_t from = i;
        while (i < n && t[i] >= '0' && t[i] <= '9') ++i;
        return i > from;
    };
    if (i < n && t[i] == '-') ++i;
    if (i < n && t[i] == '0')
        ++i;
    else if (!(i < n && t[i] >= '1' && t[i] <= '9') || !digits())
        return false;
    if (i < n && t[i] == '.') {
        ++i;
        if (!digits()) return false;
    }
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
        if (!digits()) return false;
    }
    return i == n;
}

// The bytes of a std::string written through a pointer. Each step asks for
// room first and then writes with plain stores: until finish() the string's
// size is the room, and finish() cuts it to what was written.
class TextOut {
public:
    explicit TextOut(std::string& out) : out_(out), at_(out.data() + out.size()), limit_(at_) {}
    // Where the next byte goes, with room for n bytes from there; the step
    // hands back where it stopped through advance().
    char* room(size_t n) {
        if (size_t(limit_ - at_) < n) grow(n);
        return at_;
    }
    void advance(char* to) { at_ = to; }
    void put(char c) {
        char* at = room(1);
        *at = c;
        at_ = at + 1;
    }
    void finish() { out_.resize(size_t(at_ - out_.data())); }

private:
    void grow(size_t n) {
        const size_t used = size_t(at_ - out_.data());
        // The room doubles, so a long text is copied and cleared about once
        // and a short one clears little more than it takes.
        out_.resize(std::max({used + n, 2 * out_.size(), size_t(256)}));
        at_ = out_.data() + used;
        limit_ = out_.data() + out_.size();
    }

    std::string& out_;
    char* at_;
    char* limit_;
};

// A text is quoted a piece at a time, with room asked for each piece: an
// escape takes up to six bytes for one, a multi-byte sequence may run three
// bytes past the piece, and a block of plain bytes is stored sixteen at a
// time, up to sixteen past what it keeps.
constexpr size_t kQuotePiece = 4096;
constexpr size_t kQuoteSlack = 64;

size_t quoteRoom(size_t n) { return 6 * std::min(n, kQuotePiece) + kQuoteSlack; }

void store8(char* at, uint64_t word) { std::memcpy(at, &word, 8); }
uint64_t load8(const uint8_t* p) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}
uint32_t load4(const uint8_t* p) {
    uint32_t word;
    std::memcpy(&word, p, 4);
    return word;
}

// Copies the plain bytes from p on, up to the first that needs attention,
// to stop, or (for the last sixteen bytes of the text) to its end.
__attribute__((always_inline)) inline void copyPlain(char*& at, const uint8_t*& p, const uint8_t* stop,
                                                     const uint8_t* end) {
    while (p < stop) {
        const size_t left = size_t(end - p);
#if defined(__SSE2__)
        if (left >= 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at), x);
            const unsigned mask = jsonutf8::specialMask16(x);
            const unsigned plain = mask ? unsigned(__builtin_ctz(mask)) : 16u;
            p += plain;
            at += plain;
            if (mask) return;
            continue;
        }
#endif
        // The rest of the text in two overlapping words, when it is all plain.
        if (left >= 8 && left <= 16) {
            const uint64_t head = load8(p), tail = load8(end - 8);
            if (jsonutf8::isPlainAscii(head) && jsonutf8::isPlainAscii(tail)) {
                store8(at, head);
                store8(at + left - 8, tail);
                p = end;
                at += left;
                return;
            }
        } else if (left >= 4 && left < 8) {
            const uint32_t head = load4(p), tail = load4(end - 4);
            if (jsonutf8::isPlainAscii(uint64_t(head) | uint64_t(tail) << 32)) {
                std::memcpy(at, &head, 4);
                std::memcpy(at + left - 4, &tail, 4);
                p = end;
                at += left;
                return;
            }
        } else if (left > 16 && jsonutf8::isPlainAscii8(p)) {
            store8(at, load8(p));
            p += 8;
            at += 8;
            continue;
        }
        // Somewhere close ahead a byte needs attention.
        while (p < stop && jsonutf8::kStringClasses.c[*p] == 0) *at++ = char(*p++);
        return;
    }
}

// Writes the escape of a quote, backslash or control byte.
char* escapeByte(char* at, uint8_t c) {
    static const char hex[] = "0123456789abcdef";
    char second;
    switch (c) {
        case '"':
        case '\\':
            second = char(c);
            break;
        case '\n':
            second = 'n';
            break;
        case '\r':
            second = 'r';
            break;
        case '\t':
            second = 't';
            break;
        case '\b':
            second = 'b';
            break;
        case '\f':
            second = 'f';
            break;
        default: {
            const char u[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
            std::memcpy(at, u, 6);
            return at + 6;
        }
    }
    at[0] = '\\';
    at[1] = second;
    return at + 2;
}

// Quotes the text from p up to stop (a sequence begun before stop is taken
// whole) at `at`, which has quoteRoom() bytes; the end, or nullptr when the
// text is not valid UTF-8 there.
char* quotePiece(char* at, const uint8_t*& p, const uint8_t* stop, const uint8_t* end) {
    while (p < stop) {
        copyPlain(at, p, stop, end);
        if (p >= stop) break;
        const uint8_t c = *p;
        if (c < 0x80) {
            at = escapeByte(at, c);
            ++p;
            continue;
        }
        // Runs of the common three-byte sequences (most CJK text), then any
        // other sequence checked in full.
        while (p < stop && jsonutf8::isPlainThreeByte(p, end)) {
            std::memcpy(at, p, 3);
            p += 3;
            at += 3;
        }
        if (p >= stop || *p < 0x80) continue;
        size_t n = 0;
        if (jsonutf8::check(p, end, n) != jsonutf8::Result::Valid) return nullptr;
        // Four bytes stored (room has them) where four are there to read.
        if (end - p >= 4)
            std::memcpy(at, p, 4);
        else
            std::memcpy(at, p, n);
        p += n;
        at += n;
    }
    return at;
}

// Appends the quoted, escaped text; false when it is not valid UTF-8. Every
// string is escaped afresh: a process-wide cache of escaped strings would hold
// every text ever written (the keys and values of every request, secrets
// among them) for the life of the process, and costs a lock and a look-up
// for each string, while escaping a piece at a time is cheaper than both.
bool appendQuoted(TextOut& out, std::string_view text) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text.data());
    const uint8_t* const end = p + text.size();
    char* at = out.room(quoteRoom(text.size()));
    *at++ = '"';
    for (;;) {
        at = quotePiece(at, p, p + std::min(size_t(end - p), kQuotePiece), end);
        if (!at) return false;
        if (p >= end) break;
        out.advance(at);
        at = out.room(quoteRoom(size_t(end - p)));
    }
    *at++ = '"';
    out.advance(at);
    return true;
}

const char* typeName(const Value& value) {
    switch (value.type()) {
        case Value::Type::Bytes:
            return "Bytes";
        case Value::Type::Date:
            return "Date";
        case Value::Type::Null:
            return "Null";
        case Value::Type::String:
            return "String";
        case Value::Type::Array:
            return "Array";
        case Value::Type::Dictionary:
            return "Dictionary";
        default:
            return "Number";
    }
}

}  // namespace

// ---- One pass ------------------------------------------------------------

namespace {

// Room for a 64-bit integer's text: a sign and twenty digits.
constexpr size_t kIntegerRoom = 21;

// Writes the decimal digits of n at `at` and answers their end: the count
// of digits first (from the count of bits), then two digits a step from the
// last.
char* writeDigits(char* at, uint64_t n) {
    static constexpr uint64_t kPowersOfTen[20] = {1ull,
                                                  10ull,
                                                  100ull,
                                                  1000ull,
                                                  10000ull,
                                                  100000ull,
                                                  1000000ull,
                                                  10000000ull,
                                                  100000000ull,
                                                  1000000000ull,
                                                  10000000000ull,
                                                  100000000000ull,
                                                  1000000000000ull,
                                                  10000000000000ull,
                                                  100000000000000ull,
                                                  1000000000000000ull,
                                                  10000000000000000ull,
                                                  100000000000000000ull,
                                                  1000000000000000000ull,
                                                  10000000000000000000ull};
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    // Zero is counted as one, which has as many digits.
    const uint64_t counted = n | 1;
    const unsigned estimate = unsigned(std::bit_width(counted) * 1233) >> 12;
    char* const end = at + estimate + (counted >= kPowersOfTen[estimate]);
    char* p = end;
    while (n >= 100) {
        p -= 2;
        std::memcpy(p, kPairs + 2 * (n % 100), 2);
        n /= 100;
    }
    if (n >= 10) {
        std::memcpy(p - 2, kPairs + 2 * n, 2);
    } else {
        p[-1] = char('0' + n);
    }
    return end;
}

// Compact output straight into one buffer; false at the first thing the
// stream writer would refuse (it is then asked, and says what it was).
struct CompactWriter {
    TextOut& out;
    unsigned maxDepth;
    bool sortKeys;
    unsigned depth = 0;

    void integer(long long n) {
        char* at = out.room(kIntegerRoom);
        *at = '-';
        out.advance(writeDigits(at + (n < 0), n < 0 ? 0 - uint64_t(n) : uint64_t(n)));
    }
    void natural(unsigned long long n) { out.advance(writeDigits(out.room(kIntegerRoom), n)); }
    template <size_t N>
    void literal(const char (&text)[N]) {
        char* at = out.room(N - 1);
        std::memcpy(at, text, N - 1);
        out.advance(at + N - 1);
    }
    void literal(std::string_view text) {
        char* at = out.room(text.size());
        std::memcpy(at, text.data(), text.size());
        out.advance(at + text.size());
    }
    bool value(const Value& v) {
        switch (v.type()) {
            case Value::Type::Dictionary:
                return object(*v.asDictionary());
            case Value::Type::Array:
                return array(*v.asArray());
            case Value::Type::String:
                return appendQuoted(out, *v.asString());
            case Value::Type::Bool:
                if (v.boolValue())
                    literal("true");
                else
                    literal("false");
                return true;
            case Value::Type::Int:
                integer(v.longLongValue());
                return true;
            case Value::Type::UInt:
                natural(v.unsignedLongLongValue());
                return true;
            case Value::Type::Decimal: {
                char room[foundation::Decimal::kTextRoom];
                const foundation::Decimal& decimal = *v.asDecimal();
                const std::string_view text = decimal.view(room);
                if (!decimal.keptAsDigits() && !isJsonNumber(text)) return false;
                literal(text);
                return true;
            }
            case Value::Type::Double: {
                double d = v.doubleValue();
                if (std::isnan(d) || std::isinf(d)) return false;
                char* at = out.room(32);
                out.advance(std::to_chars(at, at + 32, d, std::chars_format::general, 17).ptr);
                return true;
            }
            case Value::Type::Null:
                literal("null");
                return true;
            default:
                return false;
        }
    }
    bool array(const foundation::Array& items) {
        if (++depth > maxDepth) return false;
        out.put('[');
        bool first = true;
        for (const Value& v : items) {
            if (!first) out.put(',');
            first = false;
            if (!value(v)) return false;
        }
        out.put(']');
        --depth;  // by hand: a refused value drops this writer, its depth with it
        return true;
    }
    bool member(const foundation::Dictionary::Entry& e, bool first) {
        if (!first) out.put(',');
        if (!appendQuoted(out, e.first)) return false;
        out.put(':');
        return value(e.second);
    }
    bool object(const foundation::Dictionary& dict) {
        if (++depth > maxDepth) return false;
        out.put('{');
        bool first = true;
        if (sortKeys) {
            std::vector<const foundation::Dictionary::Entry*> entries;
            entries.reserve(dict.size());
            for (const auto& e : dict) entries.push_back(&e);
            std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
            for (auto* e : entries) {
                if (!member(*e, first)) return false;
                first = false;
            }
        } else {
            for (const auto& e : dict) {
                if (!member(e, first)) return false;
                first = false;
            }
        }
        out.put('}');
        --depth;  // by hand: a refused value drops this writer, its depth with it
        return true;
    }
};

}  // namespace

bool JsonStreamWriter::writeCompact(const Value& value, unsigned maxDepth, bool sortKeys, std::string& out) {
    if (!value.isDictionary() && !value.isArray()) return false;
    TextOut text(out);
    CompactWriter writer{text, writableDepth(maxDepth), sortKeys};
    const bool ok = writer.value(value);
    text.finish();
    return ok;
}

// ---- Writer -------------------------------------------------------------

JsonStreamWriter::JsonStreamWriter() : state_(&JsonStreamWriterStateStart::sharedInstance()) {
    stateStack_.reserve(32);
}

bool JsonStreamWriter::fail(std::string message) {
    error_ = std::move(message);
    state_ = &JsonStreamWriterStateError::sharedInstance();
    return false;
}

// Whether the state lets anything (or, keyAllowed, a key) be written here;
// asked first, before the item itself is looked at.
bool JsonStreamWriter::allowed(bool keyAllowed) {
    if (state_->isInvalidState(*this) || (!keyAllowed && state_->expectingKey(*this))) {
        state_ = &JsonStreamWriterStateError::sharedInstance();
        return false;
    }
    return true;
}

// The common start of every write step: the state's checks, its separator and
// (human-readable only) its white space.
bool JsonStreamWriter::begin(bool keyAllowed) {
    if (!allowed(keyAllowed)) return false;
    state_->appendSeparator(*this);
    return true;
}

bool JsonStreamWriter::open(bool object) {
    if (!begin(false)) return false;
    if (humanReadable_ && !stateStack_.empty()) state_->appendWhitespace(*this);
    stateStack_.push_back(state_);
    if (object)
        state_ = &JsonStreamWriterStateObjectStart::sharedInstance();
    else
        state_ = &JsonStreamWriterStateArrayStart::sharedInstance();
    if (stateStack_.size() > writableDepth(maxDepth_)) return fail("Nested too deep");
    appendBytes(object ? "{" : "[", 1);
    return true;
}

bool JsonStreamWriter::close(bool object) {
    // Only an object's close may come where a key is expected.
    if (!allowed(object)) return false;
    // A close must end the container that is open, after a complete member:
    // any other close would make text that is not JSON.
    bool fits = object ? (state_ == &JsonStreamWriterStateObjectStart::sharedInstance() ||
                          state_ == &JsonStreamWriterStateObjectKey::sharedInstance())
                       : (state_ == &JsonStreamWriterStateArrayStart::sharedInstance() ||
                          state_ == &JsonStreamWriterStateArrayValue::sharedInstance());
    if (!fits || stateStack_.empty()) {
        return fail(object ? "Close of object not expected here" : "Close of array not expected here");
    }
    const JsonStreamWriterState* closed = state_;
    state_ = stateStack_.back();
    stateStack_.pop_back();
    if (humanReadable_) closed->appendWhitespace(*this);
    appendBytes(object ? "}" : "]", 1);
    state_->transitionState(*this);
    return true;
}

bool JsonStreamWriter::writeObjectOpen() { return open(true); }
bool JsonStreamWriter::writeObjectClose() { return close(true); }
bool JsonStreamWriter::writeArrayOpen() { return open(false); }
bool JsonStreamWriter::writeArrayClose() { return close(false); }

bool JsonStreamWriter::writeNull() {
    if (!begin(false)) return false;
    if (humanReadable_) state_->appendWhitespace(*this);
    appendBytes("null", 4);
    state_->transitionState(*this);
    return true;
}

bool JsonStreamWriter::writeBool(bool x) {
    if (!begin(false)) return false;
    if (humanReadable_) state_->appendWhitespace(*this);
    if (x)
        appendBytes("true", 4);
    else
        appendBytes("false", 5);
    state_->transitionState(*this);
    return true;
}

bool JsonStreamWriter::writeNumber(const Value& number) {
    if (!allowed(false)) return false;
    char buffer[64];
    char decimalRoom[foundation::Decimal::kTextRoom];
    std::string_view text;
    switch (number.type()) {
        case Value::Type::Bool:
            return writeBool(number.boolValue());
        case Value::Type::Int: {
            auto r = std::to_chars(buffer, buffer + sizeof buffer, number.longLongValue());
            text = std::string_view(buffer, size_t(r.ptr - buffer));
            break;
        }
        case Value::Type::UInt: {
            auto r = std::to_chars(buffer, buffer + sizeof buffer, number.unsignedLongLongValue());
            text = std::string_view(buffer, size_t(r.ptr - buffer));
            break;
        }
        case Value::Type::Decimal:
            text = number.asDecimal()->view(decimalRoom);
            // A decimal made by hand may hold any text; only a JSON number may go out.
            if (!number.asDecimal()->keptAsDigits() && !isJsonNumber(text))
                return fail(std::string(text) + " is not a valid number in JSON");
            break;
        case Value::Type::Double: {
            double d = number.doubleValue();
            if (std::isnan(d)) return fail("NaN is not a valid number in JSON");
            if (std::isinf(d)) {
                return fail(d > 0 ? "+Infinity is not a valid number in JSON"
                                  : "-Infinity is not a valid number in JSON");
            }
            // Same digits as "%.17g".
            auto r = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::general, 17);
            text = std::string_view(buffer, size_t(r.ptr - buffer));
            break;
        }
        default:
            return fail(std::string("JSON serialisation not supported for ") + typeName(number));
    }
    if (!begin(false)) return false;
    if (humanReadable_) state_->appendWhitespace(*this);
    appendBytes(text);
    state_->transitionState(*this);
    return true;
}

bool JsonStreamWriter::writeString(std::string_view text) {
    if (!allowed(true)) return false;
    scratch_.clear();
    TextOut quoted(scratch_);
    const bool valid = appendQuoted(quoted, text);
    quoted.finish();
    // Text that is not UTF-8 would make the output something other than JSON.
    if (!valid) return fail("Broken Unicode encoding");
    if (!begin(true)) return false;
    if (humanReadable_) state_->appendWhitespace(*this);
    appendBytes(scratch_);
    state_->transitionState(*this);
    return true;
}

bool JsonStreamWriter::writeArray(const foundation::Array& array) {
    if (!writeArrayOpen()) return false;
    for (const Value& v : array) {
        if (!writeValue(v)) return false;
    }
    return writeArrayClose();
}

// The keys of a foundation::Dictionary are texts, so a key that is not a
// string ("JSON object key must be string: ...") cannot arise here.
bool JsonStreamWriter::writeObject(const foundation::Dictionary& dict) {
    if (!writeObjectOpen()) return false;
    if (sortKeys_) {
        std::vector<const foundation::Dictionary::Entry*> entries;
        entries.reserve(dict.size());
        for (const auto& e : dict) entries.push_back(&e);
        std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
        for (auto* e : entries) {
            if (!writeString(e->first) || !writeValue(e->second)) return false;
        }
    } else {
        for (const auto& e : dict) {
            if (!writeString(e.first) || !writeValue(e.second)) return false;
        }
    }
    return writeObjectClose();
}

bool JsonStreamWriter::writeValue(const Value& value) {
    switch (value.type()) {
        case Value::Type::Dictionary:
            return writeObject(*value.asDictionary());
        case Value::Type::Array:
            return writeArray(*value.asArray());
        case Value::Type::String:
            return writeString(*value.asString());
        case Value::Type::Bool:
        case Value::Type::Int:
        case Value::Type::UInt:
        case Value::Type::Decimal:
        case Value::Type::Double:
            return writeNumber(value);
        case Value::Type::Null:
            return writeNull();
        default:
            return fail(std::string("JSON serialisation not supported for ") + typeName(value));
    }
}
