#include "lib/json/JsonParser.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <iterator>
#include <span>
#include <tuple>
#include <vector>

#include "lib/json/JsonScan.h"
#include "lib/json/JsonStreamParser.h"
#include "lib/json/JsonStreamParserAdapter.h"
#include "platform/foundation/Log.h"

namespace {

using foundation::Value;
using Entry = foundation::Dictionary::Entry;
using Entries = foundation::Dictionary::Entries;

// Whether a key equals the text, without a call for short keys.
inline bool sameText(std::string_view key, std::string_view text) {
    const size_t n = key.size();
    if (n != text.size()) return false;
    const char* a = key.data();
    const char* b = text.data();
    if (n > 16) return std::memcmp(a, b, n) == 0;
    if (n >= 8) {
        uint64_t a0, b0, a1, b1;
        std::memcpy(&a0, a, 8);
        std::memcpy(&b0, b, 8);
        std::memcpy(&a1, a + n - 8, 8);
        std::memcpy(&b1, b + n - 8, 8);
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    if (n >= 4) {
        uint32_t a0, b0, a1, b1;
        std::memcpy(&a0, a, 4);
        std::memcpy(&b0, b, 4);
        std::memcpy(&a1, a + n - 4, 4);
        std::memcpy(&b1, b + n - 4, 4);
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    return n == 0 || (a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1]);
}

inline bool isAsciiDigit(uint8_t c) { return uint8_t(c - '0') < 10; }

// Space between tokens; most documents have none or one byte of it.
__attribute__((always_inline)) inline const uint8_t* skipSpace(const uint8_t* p, const uint8_t* end) {
    while (p < end && *p <= ' ' && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
    return p;
}

// The whole document in one pass: values are made where they will stay
// (an array is put in its parent before its own elements are read, and
// starts with the room its recent siblings at the same depth needed), the
// entries of an object wait in a list of their depth, which the thread
// keeps from one document to the next, and move into a block of just their
// number when it closes; strings without escapes go straight from the input
// into their value. It answers only documents it read to the end; anything
// else (an error, a cut-off document, too deep a nesting) is left to the stream
// parser, which reads it again and says what is wrong. Both use the same
// string scanner and the same number rules (the plain forms of numbers are
// read here, the rest by the shared scanner), so they agree on every
// document that this one accepts.
//
// The cursor is passed along and handed back (null when the document is
// refused), so it stays in a register through the hot loops.
class OnePassParser {
public:
    OnePassParser(const uint8_t* bytes, size_t length, unsigned maxDepth)
        : begin_(bytes), end_(bytes + length), maxDepth_(maxDepth) {}

    ~OnePassParser() {
        // Nothing of this document stays behind, nor a buffer grown large.
        for (std::string* s : {&buffer_, &keyBuffer_, &digits_})
            s->capacity() > kKeptBuffer ? std::string().swap(*s) : s->clear();
        for (Entries& list : entryLists_) dropOrClear(list);
    }

    bool parse(Value& out) {
        // One list for each depth there may be, made before any is in use.
        if (entryLists_.size() <= maxDepth_) entryLists_.resize(maxDepth_ + 1);
        const uint8_t* p = skipSpace(begin_, end_);
        if (p == end_) return false;
        if (*p == '{') {
            out = Value(foundation::Dictionary());
            p = object(p, *out.asDictionary());
        } else if (*p == '[') {
            out = Value(foundation::Array());
            p = array(p, *out.asArray());
        } else {
            return false;
        }
        return p && skipSpace(p, end_) == end_;
    }

private:
    static constexpr size_t kKeptBuffer = 64 * 1024;
    template <typename List>
    static void dropOrClear(List& list) {
        list.capacity() * sizeof(typename List::value_type) > kKeptBuffer ? List().swap(list) : list.clear();
    }

    // Reads the string whose text starts at p (just past its opening quote)
    // into text: a view of the input when it is plain ASCII to the closing
    // quote, else of the buffer.
    __attribute__((always_inline)) const uint8_t* string(const uint8_t* p, std::string_view& text,
                                                         std::string& buffer) {
        const uint8_t* q = jsonutf8::skipPlain(p, end_);
        if (__builtin_expect(q != end_ && *q == '"', 1)) {
            text = std::string_view(reinterpret_cast<const char*>(p), size_t(q - p));
            return q + 1;
        }
        // Read into a view of its own: the caller's view stays out of
        // memory, so the plain case hands it over in registers.
        std::string_view read;
        p = otherString(p, q, read, buffer);
        text = read;
        return p;
    }
    // A string with escapes or other than ASCII, from q on.
    __attribute__((noinline)) const uint8_t* otherString(const uint8_t* p, const uint8_t* q, std::string_view& text,
                                                         std::string& buffer) {
        const uint8_t* after = nullptr;
        if (jsonscan::scanStringRest(p, q, end_, after, buffer, text, error_) != jsonscan::Result::Ok) return nullptr;
        return after;
    }

    // Reads the value at p (which is not the end) and hands what it is made
    // from (a text, a number, an empty container) to make, which constructs
    // the element where it stays and answers it; a container is then read
    // into its place.
    template <typename Make>
    __attribute__((always_inline)) const uint8_t* value(const uint8_t* p, Make&& make) {
        switch (*p) {
            case '{':
                return object(p, *make(foundation::Dictionary()).asDictionary());
            case '[':
                return array(p, *make(foundation::Array()).asArray());
            case '"': {
                std::string_view text;
                p = string(p + 1, text, buffer_);
                if (p) make(text);
                return p;
            }
            case 't':
                if (end_ - p < 4 || std::memcmp(p, "true", 4) != 0) return nullptr;
                make(true);
                return p + 4;
            case 'f':
                if (end_ - p < 5 || std::memcmp(p, "false", 5) != 0) return nullptr;
                make(false);
                return p + 5;
            case 'n':
                if (end_ - p < 4 || std::memcmp(p, "null", 4) != 0) return nullptr;
                make(nullptr);
                return p + 4;
            default:
                if (*p != '-' && !isAsciiDigit(*p)) return nullptr;
                return number(p, make);
        }
    }

    // Integers of fewer than 19 digits are read here; decimals go on to
    // decimal(), and anything else (a long integer, a leading zero, a
    // number cut off by the end) to the shared scanner.
    template <typename Make>
    __attribute__((always_inline)) const uint8_t* number(const uint8_t* p, Make&& make) {
        const uint8_t* q = p + (*p == '-');
        const uint8_t* const digits = q;
        uint64_t mantissa = 0;
        while (q < end_ && isAsciiDigit(*q)) mantissa = mantissa * 10 + uint64_t(*q++ - '0');
        const size_t count = size_t(q - digits);
        if (q == end_ || count == 0 || count >= 19 || (*digits == '0' && count > 1)) return scannedNumber(p, make);
        if (*q == '.' || (*q | 0x20) == 'e') return decimal(p, digits, q, mantissa, make);
        if (*p == '-') {
            make(-int64_t(mantissa));
        } else {
            make(static_cast<unsigned long long>(mantissa));
        }
        return q;
    }

    // A number with a fraction or an exponent, made into the same decimal
    // as the shared scanner's canonical text gives (no exponent, no leading
    // zeros, no trailing zeros after the point, "0" for zero). p is at the
    // number, q after its integer digits, whose value number() read into
    // mantissa. Up to 18 digits near the point are made from their value
    // with no text; others go on to decimalText().
    template <typename Make>
    __attribute__((noinline)) const uint8_t* decimal(const uint8_t* p, const uint8_t* digits, const uint8_t* q,
                                                     uint64_t mantissa, Make&& make) {
        const size_t integerDigits = size_t(q - digits);
        const uint8_t* fraction = q;
        if (*q == '.') {
            fraction = ++q;
            // Past 19 digits the value wraps; it is used only up to 18.
            while (q < end_ && isAsciiDigit(*q)) mantissa = mantissa * 10 + uint64_t(*q++ - '0');
            if (q == end_ || q == fraction) return scannedNumber(p, make);
        }
        const size_t fractionDigits = size_t(q - fraction);
        int64_t exponent = 0;
        const bool exponentWritten = (*q | 0x20) == 'e';
        if (exponentWritten) {
            q = exponentPart(q + 1, exponent);
            if (!q) return scannedNumber(p, make);
        }
        int64_t scale = int64_t(fractionDigits) - exponent;
        if (integerDigits + fractionDigits <= 18 && decimalOfDigits(mantissa, scale)) {
            make(foundation::Decimal::fromDigits(*p == '-', mantissa, unsigned(scale)));
            return q;
        }
        return decimalText(p, digits, integerDigits, fraction, fractionDigits, exponentWritten, exponent, q, make);
    }

    // The exponent's sign and up to four digits from q (just past the 'e')
    // into exponent; the cursor after them, or null when there are none or
    // more, or the input ends.
    const uint8_t* exponentPart(const uint8_t* q, int64_t& exponent) const {
        const bool negative = q < end_ && *q == '-';
        if (q < end_ && (*q == '+' || *q == '-')) ++q;
        const uint8_t* const first = q;
        int64_t value = 0;
        while (q < end_ && isAsciiDigit(*q) && q - first < 4) value = value * 10 + (*q++ - '0');
        if (q == end_ || q == first || isAsciiDigit(*q)) return nullptr;
        exponent = negative ? -value : value;
        return q;
    }

    // Whether digits / 10^scale is a decimal kept as digits (below 10^18, at
    // most kMaxScale digits after the point); if so, digits and scale are
    // made that decimal's (no more zeros, and no scale below zero).
    static bool decimalOfDigits(uint64_t& digits, int64_t& scale) {
        static constexpr uint64_t kPowers[] = {1ull,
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
                                               1000000000000000000ull};
        if (digits == 0) {
            scale = 0;
            return true;
        }
        if (scale < 0) {
            if (scale < -17 || digits >= kPowers[18 + scale]) return false;
            digits *= kPowers[-scale];
            scale = 0;
            return true;
        }
        while (scale > 0 && digits % 10 == 0) {
            digits /= 10;
            --scale;
        }
        return scale <= int64_t(foundation::Decimal::kMaxScale);
    }

    // A decimal of more digits, or far from the point, made into its
    // canonical text: as written when it already is, else from up to
    // kFastDigits digits and an exponent of up to four digits in one step.
    static constexpr size_t kFastDigits = 40, kShort = 16;
    template <typename Make>
    __attribute__((noinline)) const uint8_t* decimalText(const uint8_t* p, const uint8_t* digits, size_t integerDigits,
                                                         const uint8_t* fraction, size_t fractionDigits,
                                                         bool exponentWritten, int64_t exponent, const uint8_t* q,
                                                         Make&& make) {
        if (!exponentWritten && fractionDigits > 0 && fractionDigits <= size_t(-jsonscan::kMinDecimalExponent) &&
            fraction[fractionDigits - 1] != '0') {
            // Already canonical: the text as written.
            make(foundation::Decimal{std::string_view(reinterpret_cast<const char*>(p), size_t(q - p))});
            return q;
        }
        const size_t n = integerDigits + fractionDigits;
        if (n > kFastDigits) return scannedNumber(p, make);
        // Digits move in fixed-size steps, with no call; the buffers have
        // the room for the overshoot.
        char all[kFastDigits + kShort] = {};
        if (n <= kShort && end_ - fraction >= std::ptrdiff_t(kShort)) {
            std::memcpy(all, digits, kShort);
            std::memcpy(all + integerDigits, fraction, kShort);
        } else {
            std::memcpy(all, digits, integerDigits);
            std::memcpy(all + integerDigits, fraction, fractionDigits);
        }
        size_t first = 0;
        while (first < n && all[first] == '0') ++first;
        if (first == n) {
            make(foundation::Decimal{std::string_view("0")});
            return q;
        }
        size_t last = n - 1;
        while (all[last] == '0') --last;
        exponent += int64_t(n - 1 - last) - int64_t(fractionDigits);
        if (exponent > jsonscan::kMaxDecimalExponent || exponent < jsonscan::kMinDecimalExponent)
            return scannedNumber(p, make);
        char text[2 + kFastDigits + size_t(-jsonscan::kMinDecimalExponent) + kShort];
        const size_t length = canonicalText(text, *p == '-', all + first, last + 1 - first, exponent);
        make(foundation::Decimal{std::string_view(text, length)});
        return q;
    }

    // Writes the dn digits at d times 10^exponent, negative when asked,
    // without an exponent; answers the length. Digits, zeros and texts of
    // up to kShort bytes move in fixed-size steps: text and d have the room.
    static size_t canonicalText(char* text, bool negative, const char* d, size_t dn, int64_t exponent) {
        auto copy = [](char* to, const void* from, size_t count) {
            if (count <= kShort) {
                std::memcpy(to, from, kShort);
            } else {
                std::memcpy(to, from, count);
            }
        };
        auto zeros = [](char* to, size_t count) {
            if (count <= kShort) {
                std::memset(to, '0', kShort);
            } else {
                std::memset(to, '0', count);
            }
        };
        char* out = text;
        if (negative) *out++ = '-';
        if (exponent >= 0) {
            copy(out, d, dn);
            out += dn;
            zeros(out, size_t(exponent));
            out += exponent;
        } else if (dn > size_t(-exponent)) {
            const size_t whole = dn - size_t(-exponent);
            copy(out, d, whole);
            out += whole;
            *out++ = '.';
            copy(out, d + whole, dn - whole);
            out += dn - whole;
        } else {
            *out++ = '0';
            *out++ = '.';
            zeros(out, size_t(-exponent) - dn);
            out += size_t(-exponent) - dn;
            copy(out, d, dn);
            out += dn;
        }
        return size_t(out - text);
    }

    // Any number, through the scanner the stream parser uses too.
    template <typename Make>
    __attribute__((noinline)) const uint8_t* scannedNumber(const uint8_t* p, Make&& make) {
        const uint8_t* after = nullptr;
        jsonscan::Number number;
        if (jsonscan::scanNumber(p, end_, after, number, digits_, error_) != jsonscan::Result::Ok) return nullptr;
        switch (number.kind) {
            case jsonscan::Number::Kind::Int:
                make(number.integer);
                break;
            case jsonscan::Number::Kind::UInt:
                make(static_cast<unsigned long long>(number.unsignedInteger));
                break;
            case jsonscan::Number::Kind::Decimal:
                make(foundation::Decimal{number.decimal});
                break;
        }
        return after;
    }

    // A value's separator or closing bracket after it: the cursor past a
    // comma and the space after it, the close itself, or null.
    __attribute__((always_inline)) const uint8_t* next(const uint8_t* p, uint8_t close, bool& more) const {
        p = skipSpace(p, end_);
        if (p == end_) return nullptr;
        if (*p == ',') {
            more = true;
            p = skipSpace(p + 1, end_);
            return p == end_ ? nullptr : p;
        }
        more = false;
        return *p == close ? p + 1 : nullptr;
    }

    // The room the next array of a depth starts with: the size of a larger
    // array at once, a quarter of the way down to a smaller one, so arrays
    // of varying sizes seldom outgrow it.
    static void remember(uint32_t& room, size_t size) {
        room = size >= room ? uint32_t(std::min<size_t>(size, UINT32_MAX)) : room - uint32_t((room - size + 3) / 4);
    }

    const uint8_t* array(const uint8_t* p, foundation::Array& items) {
        if (depth_ >= maxDepth_) return nullptr;
        p = skipSpace(p + 1, end_);
        if (p == end_) return nullptr;
        if (*p == ']') return p + 1;
        uint32_t& room = arrayRoom_[depth_];
        items.reserve(room);
        ++depth_;
        auto make = [&items](auto&&... made) -> Value& {
            return items.emplace_back(std::forward<decltype(made)>(made)...);
        };
        for (bool more = true; more;) {
            p = value(p, make);
            if (!p) return nullptr;
            p = next(p, ']', more);
            if (!p) return nullptr;
        }
        --depth_;  // by hand: a failed parse drops this parser, its depth with it
        remember(room, items.size());
        // An array keeps its block unless the block is much larger than it
        // needs.
        if (items.capacity() > 2 * items.size() + 8) items.shrink_to_fit();
        return p;
    }

    // An object of up to kFewKeys keys is searched for a key given twice by
    // comparing its keys with each other. For larger ones, the distinct keys
    // of the large object read last at each depth are kept, in order
    // (copied, up to kShapeKeys of them and up to the first key longer than
    // kShapeKeyLength; at the first kShapeDepths depths). The next object at
    // that depth whose keys are those or the first of those, in the same
    // order, has no key twice either, so its entries need no search for
    // duplicates.
    static constexpr size_t kFewKeys = 8, kShapeKeys = 64, kShapeKeyLength = 64, kShapeDepths = 16;
    struct Shape {
        std::vector<std::string> keys;
        size_t size = 0;
    };

    const uint8_t* object(const uint8_t* p, foundation::Dictionary& out) {
        if (depth_ >= maxDepth_) return nullptr;
        p = skipSpace(p + 1, end_);
        if (p == end_) return nullptr;
        if (*p == '}') return p + 1;
        // The entries wait in the list of their depth, each from the time
        // its key is read, and move into a block of their number at the end.
        Entries& entries = entryLists_[depth_];
        ++depth_;
        auto make = [&entries](auto&&... made) -> Value& {
            // In place of the null value the entry waited with.
            Value* slot = &entries.back().second;
            slot->~Value();
            return *new (slot) Value(std::forward<decltype(made)>(made)...);
        };
        for (bool more = true; more;) {
            if (*p != '"') return nullptr;
            std::string_view key;
            p = string(p + 1, key, keyBuffer_);
            if (!p) return nullptr;
            p = skipSpace(p, end_);
            if (p == end_ || *p != ':') return nullptr;
            p = skipSpace(p + 1, end_);
            if (p == end_) return nullptr;
            entries.push_back(Entry{key, Value()});
            p = value(p, make);
            if (!p) return nullptr;
            p = next(p, '}', more);
            if (!p) return nullptr;
        }
        --depth_;  // by hand: a failed parse drops this parser, its depth with it
        const std::span<const Entry> read(entries);
        const size_t n = read.size();
        const bool shaped = depth_ < kShapeDepths;
        if (n <= kFewKeys ? distinctFew(read) : shaped && sameShape(read, shapes_[depth_])) {
            out.assignDistinctEntries(std::move(entries));
        } else {
            // A key given twice keeps its first position and its last value.
            out.assignEntries(std::move(entries));
            if (n > kFewKeys && shaped) {
                // Keys not in the last shape become the shape of the objects
                // to come at this depth; long keys end it.
                Shape& shape = shapes_[depth_];
                const size_t n = std::min(out.size(), kShapeKeys);
                if (shape.keys.size() < n) shape.keys.resize(n);
                shape.size = 0;
                while (shape.size < n && out.entries()[shape.size].first.size() <= kShapeKeyLength) {
                    shape.keys[shape.size] = out.entries()[shape.size].first;
                    ++shape.size;
                }
            }
        }
        return p;
    }
    static bool distinctFew(std::span<const Entry> entries) {
        for (size_t i = 1; i < entries.size(); ++i)
            for (size_t j = 0; j < i; ++j)
                if (sameText(entries[j].first, entries[i].first)) return false;
        return true;
    }
    static bool sameShape(std::span<const Entry> entries, const Shape& shape) {
        if (entries.size() > shape.size) return false;
        for (size_t i = 0; i < entries.size(); ++i)
            if (!sameText(shape.keys[i], entries[i].first)) return false;
        return true;
    }

    // Kept by the thread from one document to the next, so a small
    // document allocates only what it is made of.
    struct Scratch {
        std::string buffer, keyBuffer, digits, error;
        uint32_t arrayRoom[kJsonDeepestNesting + 1];
        std::vector<Entries> entryLists;
        Scratch() { std::fill(std::begin(arrayRoom), std::end(arrayRoom), 16u); }
        Shape shapes[kShapeDepths];
    };
    static Scratch& threadScratch() {
        thread_local Scratch scratch;
        return scratch;
    }

    const uint8_t* const begin_;
    const uint8_t* const end_;
    const unsigned maxDepth_;
    unsigned depth_ = 0;
    Scratch& scratch_ = threadScratch();
    std::string& buffer_ = scratch_.buffer;
    std::string& keyBuffer_ = scratch_.keyBuffer;
    std::string& digits_ = scratch_.digits;
    std::string& error_ = scratch_.error;
    uint32_t* const arrayRoom_ = scratch_.arrayRoom;
    std::vector<Entries>& entryLists_ = scratch_.entryLists;
    Shape* const shapes_ = scratch_.shapes;
};

}  // namespace

foundation::Result<foundation::Value> JsonParser::fail(std::string message) {
    error_ = std::move(message);
    return foundation::Error::make(kJsonParserErrorDomain, kJsonParseFailed, error_);
}

foundation::Result<foundation::Value> JsonParser::objectWithData(const uint8_t* bytes, size_t length) {
    if (!bytes) return fail("Input was 'nil'");
    {
        OnePassParser onePass(bytes, length, maxDepth_);
        Value value;
        if (onePass.parse(value)) return value;
    }
    JsonStreamParserAccumulator accumulator;
    JsonStreamParserAdapter adapter;
    adapter.setDelegate(&accumulator);
    JsonStreamParser parser;
    parser.setMaxDepth(maxDepth_);
    parser.setDelegate(&adapter);

    switch (parser.parse(bytes, length)) {
        case JsonParserComplete:
            return std::move(accumulator.value());
        case JsonParserWaitingForData:
            return fail("Unexpected end of input");
        case JsonParserError:
        default:
            return fail(parser.error());
    }
}

foundation::Result<foundation::Value> JsonParser::objectWithData(const foundation::Bytes* data) {
    static const uint8_t empty = 0;
    if (!data) return objectWithData(nullptr, 0);
    return objectWithData(data->empty() ? &empty : data->data(), data->size());
}

foundation::Result<foundation::Value> JsonParser::objectWithString(std::string_view text) {
    static const uint8_t empty = 0;
    const uint8_t* bytes = text.empty() ? &empty : reinterpret_cast<const uint8_t*>(text.data());
    return objectWithData(bytes, text.size());
}

foundation::Result<foundation::Value> JSONValue(std::string_view text) {
    JsonParser parser;
    auto result = parser.objectWithString(text);
    if (!result) foundation::log("-JSONValue failed. Error is: ", parser.error());
    return result;
}
