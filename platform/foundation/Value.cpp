#include "platform/foundation/Value.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <unordered_map>

#include "platform/foundation/Encoding.h"
#include "platform/foundation/ParseText.h"
#include "platform/foundation/Time.h"

namespace foundation {

// ---- String --------------------------------------------------------------

void String::assignHeap(std::string_view text) {
    const size_t n = text.size();
    char* p = static_cast<char*>(detail::allocateBlock(n + 1));
    std::memcpy(p, text.data(), n);
    p[n] = 0;
    const uint64_t size = n;
    std::memcpy(bytes_, &p, sizeof p);
    std::memcpy(bytes_ + 8, &size, 6);
    bytes_[kTag] = kHeapTag;
}

std::ostream& operator<<(std::ostream& out, const String& s) { return out << s.view(); }

// ---- Decimal -------------------------------------------------------------

namespace {

// The powers of ten a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The text of digits / 10^scale (no trailing zeros after the point, "0"
// for zero) into out, which has room for 2 + scale + 21 bytes; its end.
char* writeDecimal(char* out, bool negative, uint64_t digits, unsigned scale) {
    char written[24];
    const size_t n = size_t(std::to_chars(written, written + sizeof written, digits).ptr - written);
    if (negative && digits != 0) *out++ = '-';
    if (scale == 0) {
        std::memcpy(out, written, n);
        return out + n;
    }
    if (n > scale) {
        std::memcpy(out, written, n - scale);
        out += n - scale;
        *out++ = '.';
        std::memcpy(out, written + n - scale, scale);
        return out + scale;
    }
    *out++ = '0';
    *out++ = '.';
    std::memset(out, '0', scale - n);
    out += scale - n;
    std::memcpy(out, written, n);
    return out + n;
}

}  // namespace

Decimal::Decimal(std::string_view text) {
    // The reader's form, read as digits: anything else is kept as text.
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool negative = p != end && *p == '-';
    p += negative;
    uint64_t digits = 0;
    unsigned significant = 0, scale = 0;
    bool ok = p != end && unsigned(*p) - '0' < 10 && (*p != '0' || p + 1 == end || p[1] == '.');
    const char* point = nullptr;
    for (; ok && p != end; ++p) {
        const unsigned digit = unsigned(*p) - '0';
        if (digit < 10) {
            digits = digits * 10 + digit;
            significant += digits != 0;
            scale += point != nullptr;
        } else {
            ok = *p == '.' && !point;
            point = p;
        }
    }
    ok = ok && (!point || (scale > 0 && end[-1] != '0')) && significant <= 18 && scale <= kMaxScale &&
         !(negative && digits == 0);
    if (ok) {
        keepDigits(negative, digits, scale);  // text_ is still empty
    } else {
        text_ = String(text);
    }
}

void Decimal::keepText(bool negative, uint64_t digits, unsigned scale) {
    std::string room(2 + size_t(scale) + 24, '\0');
    text_ =
        String(std::string_view(room.data(), size_t(writeDecimal(room.data(), negative, digits, scale) - room.data())));
}

std::string_view Decimal::view(char (&room)[kTextRoom]) const {
    if (!keptAsDigits()) return text_.view();
    return {room, size_t(writeDecimal(room, negative(), digits(), scale()) - room)};
}

String Decimal::text() const {
    char room[kTextRoom];
    return String(view(room));
}

bool Decimal::operator==(const Decimal& o) const {
    // A text is kept as digits or not by its form alone: equal texts are
    // kept alike.
    if (keptAsDigits() != o.keptAsDigits()) return false;
    if (!keptAsDigits()) return text_ == o.text_.view();
    return digits() == o.digits() && scale() == o.scale() && negative() == o.negative();
}

// The nearest double, as strtod gives it but without its locale. Digits
// below 2^53 with at most 22 after the point are one exact division (both
// are doubles exactly, and a division rounds correctly); other texts take
// one exact pass of std::from_chars, and any other form strtod reads
// (space, a plus sign, hex) is read as strtod reads it in the "C" locale.
double Decimal::toDouble() const {
    if (keptAsDigits() && digits() < (uint64_t(1) << 53) && scale() <= 22) {
        const double d = double(digits()) / kExactPowersOfTen[scale()];
        return negative() ? -d : d;
    }
    char room[kTextRoom];
    const std::string_view text = view(room);
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    double d;
    const auto [at, error] = std::from_chars(begin, end, d);
    if (error == std::errc() && at == end) return d;
    return parseRealAsC(text).valueOr(0);
}

// ---- Array ---------------------------------------------------------------

namespace {

// Room for a block of a header and n items; throws past what 32 bits count.
template <typename Header, typename Item>
Header* allocateBlock(size_t n) {
    if (n > std::numeric_limits<uint32_t>::max()) throw std::length_error("foundation: too many elements");
    static_assert(sizeof(Header) % alignof(Item) == 0);
    return static_cast<Header*>(detail::allocateBlock(sizeof(Header) + n * sizeof(Item)));
}

template <typename Header, typename Item>
void freeBlock(Header* block) noexcept {
    detail::freeBlock(block, sizeof(Header) + size_t(block->capacity) * sizeof(Item));
}

template <typename Header, typename Item>
Item* itemsOf(Header* block) {
    return reinterpret_cast<Item*>(block + 1);
}

// Moves n items to other storage (which may overlap theirs): the types here
// are moved as their bytes, and what is left behind is not destroyed.
template <typename Item>
void relocate(Item* to, Item* from, size_t n) {
    if (n) std::memmove(static_cast<void*>(to), static_cast<const void*>(from), n * sizeof(Item));
}

// A block of the given room holding the items of the old one (if any), its
// header as the old one's but for the room.
template <typename Header, typename Item>
Header* regrown(Header* old, size_t capacity) {
    Header* block = allocateBlock<Header, Item>(capacity);
    *block = old ? *old : Header{};
    block->capacity = uint32_t(capacity);
    if (old) {
        relocate(itemsOf<Header, Item>(block), itemsOf<Header, Item>(old), old->size);
        freeBlock<Header, Item>(old);
    }
    return block;
}

}  // namespace

// Whether destroying a value or an entry frees anything: numbers and texts
// kept in place own nothing. Told without a branch.
struct ValueBlocks {
    static bool owns(const String& s) { return s.bytes_[String::kTag] == String::kHeapTag; }
    static bool owns(const Value& v) {
        const bool text = (v.type_ == Value::Type::String) | (v.type_ == Value::Type::Decimal);
        const bool onHeap = v.storage_[String::kTag] == String::kHeapTag;  // a text's, or a decimal's
        return (!Value::isPlain(v.type_) && !text) || (text && onHeap);
    }
    static bool owns(const DictionaryEntry& e) { return owns(e.first) || owns(e.second); }
    // What an item that owns something frees, for an item that ends.
    static void drop(Value& v) { v.drop(); }
    static void drop(DictionaryEntry& e) {
        e.first.release();
        if (!Value::isPlain(e.second.type_)) e.second.drop();
    }
};

namespace {

// Destroys the items of a block and frees it. An item that owns nothing
// (a number, a text or key kept in place) has nothing to destroy; telling
// that without a branch leaves the walk one branch per item, where the kinds
// of a document's values mixed at random cost it a mispredicted branch or
// two at most items (a 1 MB document of mixed values: 20% less time).
template <typename Header, typename Item>
void destroyBlock(Header* block) noexcept {
    Item* p = itemsOf<Header, Item>(block);
    for (size_t i = 0, n = block->size; i < n; ++i)
        if (ValueBlocks::owns(p[i])) ValueBlocks::drop(p[i]);
    freeBlock<Header, Item>(block);
}

}  // namespace

Array::Array(std::initializer_list<Value> items) {
    reserve(items.size());
    for (const Value& v : items) new (this->items() + block_->size++) Value(v);
}

Array::Array(const Array& other) {
    const size_t n = other.size();
    if (!n) return;
    reserve(n);
    for (size_t i = 0; i < n; ++i) {
        new (items() + i) Value(other.items()[i]);
        block_->size = uint32_t(i + 1);
    }
}

Array& Array::operator=(const Array& other) {
    if (this != &other) {
        Array copy(other);
        swap(copy);
    }
    return *this;
}

Array& Array::operator=(Array&& other) noexcept {
    if (this != &other) {
        Array taken(std::move(other));
        swap(taken);
    }
    return *this;
}

void Array::release() noexcept {
    if (!block_) return;
    destroyBlock<Block, Value>(block_);
    block_ = nullptr;
}

void Array::regrow(size_t capacity) { block_ = regrown<Block, Value>(block_, capacity); }

void Array::reserve(size_t n) {
    if (n > capacity()) regrow(n);
}

void Array::shrink_to_fit() {
    if (!block_ || block_->size == block_->capacity) return;
    if (block_->size == 0) {
        release();
    } else {
        regrow(block_->size);
    }
}

void Array::clear() {
    if (!block_) return;
    Value* p = items();
    for (size_t i = 0, n = block_->size; i < n; ++i) p[i].~Value();
    block_->size = 0;
}

Value& Array::at(size_t i) {
    if (i >= size()) throw std::out_of_range("foundation::Array::at");
    return items()[i];
}

const Value& Array::at(size_t i) const {
    if (i >= size()) throw std::out_of_range("foundation::Array::at");
    return items()[i];
}

void Array::pop_back() {
    items()[block_->size - 1].~Value();
    --block_->size;
}

void Array::resize(size_t n) {
    while (size() > n) pop_back();
    reserve(n);
    while (size() < n) emplace_back();
}

Value* Array::insert(const Value* at, Value v) {
    const size_t i = size_t(at - begin());
    if (size() == capacity()) grow();
    Value* p = items();
    const size_t n = block_->size;
    std::memmove(static_cast<void*>(p + i + 1), static_cast<const void*>(p + i), (n - i) * sizeof(Value));
    new (p + i) Value(std::move(v));
    ++block_->size;
    return p + i;
}

Value* Array::erase(const Value* first, const Value* last) {
    Value* p = data();
    const size_t i = size_t(first - p), j = size_t(last - p);
    if (i == j) return p + i;
    for (size_t k = i; k < j; ++k) p[k].~Value();
    const size_t n = block_->size;
    std::memmove(static_cast<void*>(p + i), static_cast<const void*>(p + j), (n - j) * sizeof(Value));
    block_->size = uint32_t(n - (j - i));
    return p + i;
}

bool Array::operator==(const Array& other) const {
    const size_t n = size();
    if (n != other.size()) return false;
    for (size_t i = 0; i < n; ++i)
        if (!(items()[i] == other.items()[i])) return false;
    return true;
}

// ---- Dictionary ----------------------------------------------------------

// Finds keys by their text, with no std::string made for a lookup.
struct Dictionary::Index {
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    std::unordered_map<std::string, size_t, Hash, std::equal_to<>> positions;
};

Dictionary::Dictionary(std::initializer_list<Entry> entries) {
    reserve(entries.size());
    for (const auto& e : entries) set(e.first, e.second);
}

Dictionary::Dictionary(const Dictionary& other) {
    const size_t n = other.size();
    if (!n) return;
    regrow(n);
    for (size_t i = 0; i < n; ++i) {
        new (items() + i) Entry(other.items()[i]);
        block_->size = uint32_t(i + 1);
    }
    if (other.block_->index) rebuildIndex();
}

Dictionary& Dictionary::operator=(const Dictionary& other) {
    if (this != &other) {
        Dictionary copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Dictionary& Dictionary::operator=(Dictionary&& other) noexcept {
    if (this != &other) {
        Dictionary taken(std::move(other));
        std::swap(block_, taken.block_);
    }
    return *this;
}

void Dictionary::release() noexcept {
    if (!block_) return;
    dropIndex();
    destroyBlock<Block, Entry>(block_);
    block_ = nullptr;
}

void Dictionary::regrow(size_t capacity) { block_ = regrown<Block, Entry>(block_, capacity); }

void Dictionary::reserve(size_t n) {
    if (n > (block_ ? block_->capacity : 0)) regrow(n);
}

void Dictionary::dropIndex() noexcept {
    if (block_ && block_->index) {
        delete block_->index;
        block_->index = nullptr;
    }
}

void Dictionary::rebuildIndex() {
    dropIndex();
    auto index = std::make_unique<Index>();
    const size_t n = size();
    index->positions.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) index->positions.emplace(items()[i].first.view(), i);
    block_->index = index.release();
}

const Value* Dictionary::find(std::string_view key) const {
    if (!block_) return nullptr;
    if (const Index* index = block_->index) {
        auto it = index->positions.find(key);
        return it == index->positions.end() ? nullptr : &items()[it->second].second;
    }
    const Entry* p = items();
    for (size_t i = 0, n = block_->size; i < n; ++i) {
        if (p[i].first == key) return &p[i].second;
    }
    return nullptr;
}

Value* Dictionary::find(std::string_view key) {
    return const_cast<Value*>(static_cast<const Dictionary*>(this)->find(key));
}

void Dictionary::set(String key, Value value) {
    if (Value* existing = find(key)) {
        *existing = std::move(value);
        return;
    }
    const size_t n = size();
    if (n == (block_ ? block_->capacity : 0)) regrow(n < 4 ? 4 : n * 2);
    Entry* e = new (items() + n) Entry{std::move(key), std::move(value)};
    block_->size = uint32_t(n + 1);
    if (Index* index = block_->index) {
        index->positions.emplace(e->first.view(), n);
    } else if (n + 1 > kIndexThreshold) {
        rebuildIndex();
    }
}

bool Dictionary::remove(std::string_view key) {
    const size_t n = size();
    Entry* p = n ? items() : nullptr;
    for (size_t i = 0; i < n; ++i) {
        if (p[i].first == key) {
            p[i].~Entry();
            relocate(p + i, p + i + 1, n - i - 1);
            block_->size = uint32_t(n - 1);
            if (block_->index) rebuildIndex();
            return true;
        }
    }
    return false;
}

namespace {

// A cheap summary of a key (its length and some of its bytes) so most
// unequal keys are told apart without comparing them.
inline uint64_t keyTag(std::string_view key) {
    const char* p = key.data();
    size_t n = key.size();
    uint64_t head = 0, tail = 0;
    if (n >= 8) {
        std::memcpy(&head, p, 8);
        std::memcpy(&tail, p + n - 8, 8);
    } else if (n >= 4) {
        uint32_t a, b;
        std::memcpy(&a, p, 4);
        std::memcpy(&b, p + n - 4, 4);
        head = a;
        tail = b;
    } else if (n > 0) {
        head = uint64_t(uint8_t(p[0])) | uint64_t(uint8_t(p[n / 2])) << 8 | uint64_t(uint8_t(p[n - 1])) << 16;
    }
    return (head ^ (tail * 0x9E3779B97F4A7C15ull)) + n * 0xC2B2AE3D27D4EB4Full;
}

}  // namespace

void Dictionary::assignFrom(Entries& entries, bool unique) {
    const size_t n = entries.size();
    Dictionary built;
    if (n) {
        built.regrow(n);
        Entry* out = built.items();
        size_t kept = 0;  // out[0, kept) hold the distinct keys so far
        auto keep = [&](Entry& e) {
            new (out + kept) Entry(std::move(e));
            built.block_->size = uint32_t(++kept);
        };
        if (unique) {
            for (Entry& e : entries) keep(e);
        } else if (n <= kIndexThreshold) {
            // Few keys: a duplicate is looked for among the tags of the kept
            // ones, and only when a bit picked by the tag was seen before.
            uint64_t tags[kIndexThreshold];
            uint64_t seen = 0;
            for (Entry& e : entries) {
                const uint64_t tag = keyTag(e.first);
                const uint64_t bit = uint64_t(1) << ((tag * 0x9E3779B97F4A7C15ull) >> 58);
                size_t k = kept;
                if (seen & bit) {
                    k = 0;
                    while (k < kept && !(tags[k] == tag && out[k].first == e.first)) ++k;
                }
                seen |= bit;
                if (k < kept) {
                    out[k].second = std::move(e.second);
                    continue;
                }
                tags[kept] = tag;
                keep(e);
            }
        } else {
            std::unordered_map<std::string_view, size_t> first;
            first.reserve(n);
            // Keyed by the texts of the kept entries, which stay where they are.
            for (Entry& e : entries) {
                auto it = first.find(e.first.view());
                if (it != first.end()) {
                    out[it->second].second = std::move(e.second);
                    continue;
                }
                keep(e);
                first.emplace(out[kept - 1].first.view(), kept - 1);
            }
        }
        if (kept > kIndexThreshold) built.rebuildIndex();
    }
    entries.clear();
    *this = std::move(built);
}

void Dictionary::clear() { release(); }

std::vector<std::string> Dictionary::keys() const {
    std::vector<std::string> out;
    out.reserve(size());
    for (const auto& e : *this) out.push_back(e.first.str());
    return out;
}

bool Dictionary::operator==(const Dictionary& other) const {
    if (size() != other.size()) return false;
    for (const auto& e : *this) {
        const Value* v = other.find(e.first);
        if (!v || !(*v == e.second)) return false;
    }
    return true;
}

// ---- text readings -------------------------------------------------------

namespace {

bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

long long textLongLongValue(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && isAsciiSpace(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    // Accumulate as negative so LLONG_MIN fits; saturate on overflow.
    long long value = 0;
    const long long minV = std::numeric_limits<long long>::min();
    bool overflow = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        int d = s[i] - '0';
        if (value < (minV + d) / 10) {
            overflow = true;
        } else {
            value = value * 10 - d;
        }
    }
    if (overflow) return negative ? minV : std::numeric_limits<long long>::max();
    if (!negative) return value == minV ? std::numeric_limits<long long>::max() : -value;
    return value;
}

int textIntValue(std::string_view s) {
    long long v = textLongLongValue(s);
    if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return int(v);
}

double textDoubleValue(std::string_view s) {
    while (!s.empty() && isAsciiSpace(s[0])) s.remove_prefix(1);
    // Only decimal numbers: no hex, inf or nan words, nothing past the range.
    return parseLeadingReal(s).valueOr(0);
}

bool textBoolValue(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && isAsciiSpace(s[i])) ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    while (i < s.size() && s[i] == '0') ++i;
    if (i >= s.size()) return false;
    char c = s[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// ---- Value ---------------------------------------------------------------

void Value::copyFrom(const Value& other) {
    switch (other.type_) {
        case Type::Decimal:
            emplace<foundation::Decimal>(Type::Decimal, *other.asDecimal());
            break;
        case Type::String:
            emplace<foundation::String>(Type::String, *other.asString());
            break;
        case Type::Bytes:
            setBytes(new foundation::Bytes(*other.bytes()));
            break;
        case Type::Array:
            emplace<foundation::Array>(Type::Array, *other.asArray());
            break;
        case Type::Dictionary:
            emplace<foundation::Dictionary>(Type::Dictionary, *other.asDictionary());
            break;
        default:
            std::memcpy(static_cast<void*>(this), &other, sizeof(Value));
            break;
    }
}

void Value::destroy() noexcept {
    switch (type_) {
        case Type::Decimal:
            as<foundation::Decimal>(Type::Decimal)->~Decimal();
            break;
        case Type::String:
            as<foundation::String>(Type::String)->~String();
            break;
        case Type::Bytes:
            delete bytes();
            break;
        case Type::Array:
            as<foundation::Array>(Type::Array)->~Array();
            break;
        case Type::Dictionary:
            as<foundation::Dictionary>(Type::Dictionary)->~Dictionary();
            break;
        default:
            break;
    }
    type_ = Type::Null;
}

Value& Value::operator=(const Value& other) {
    if (this != &other) {
        // Copied first: the other value may live inside this one.
        Value copy(other);
        *this = std::move(copy);
    }
    return *this;
}

bool Value::operator==(const Value& other) const {
    if (type_ != other.type_) return false;
    switch (type_) {
        case Type::Null:
            return true;
        case Type::Bool:
            return plain<uint64_t>() == other.plain<uint64_t>();
        case Type::Int:
            return plain<int64_t>() == other.plain<int64_t>();
        case Type::UInt:
            return plain<uint64_t>() == other.plain<uint64_t>();
        case Type::Decimal:
            return *asDecimal() == *other.asDecimal();
        case Type::Double:
            return plain<double>() == other.plain<double>();
        case Type::String:
            return *asString() == *other.asString();
        case Type::Bytes:
            return *bytes() == *other.bytes();
        case Type::Date:
            return plain<double>() == other.plain<double>();
        case Type::Array:
            return *asArray() == *other.asArray();
        case Type::Dictionary:
            return *asDictionary() == *other.asDictionary();
    }
    return false;
}

bool Value::isNumber() const {
    switch (type()) {
        case Type::Bool:
        case Type::Int:
        case Type::UInt:
        case Type::Decimal:
        case Type::Double:
            return true;
        default:
            return false;
    }
}

long long Value::longLongValue() const {
    switch (type()) {
        case Type::Bool:
            return plain<uint64_t>() != 0 ? 1 : 0;
        case Type::Int:
            return plain<int64_t>();
        case Type::UInt: {
            uint64_t u = plain<uint64_t>();
            return u > uint64_t(std::numeric_limits<long long>::max()) ? std::numeric_limits<long long>::max()
                                                                       : (long long)u;
        }
        case Type::Decimal: {
            // An integer written with an exponent or fraction: go through double.
            double d = asDecimal()->toDouble();
            if (!std::isfinite(d)) return 0;
            if (d >= 9.2233720368547758e18) return std::numeric_limits<long long>::max();
            if (d <= -9.2233720368547758e18) return std::numeric_limits<long long>::min();
            return (long long)d;
        }
        case Type::Double: {
            double d = plain<double>();
            if (!std::isfinite(d)) return 0;
            if (d >= 9.2233720368547758e18) return std::numeric_limits<long long>::max();
            if (d <= -9.2233720368547758e18) return std::numeric_limits<long long>::min();
            return (long long)d;
        }
        case Type::String:
            return textLongLongValue(*asString());
        default:
            return 0;
    }
}

int Value::intValue() const {
    if (type() == Type::String) return textIntValue(*asString());
    // Numbers truncate to 32 bits as the platform's intValue did.
    return int(uint32_t(uint64_t(longLongValue())));
}

unsigned long long Value::unsignedLongLongValue() const {
    if (type() == Type::UInt) return plain<uint64_t>();
    return (unsigned long long)longLongValue();
}

double Value::doubleValue() const {
    switch (type()) {
        case Type::Bool:
            return plain<uint64_t>() != 0 ? 1 : 0;
        case Type::Int:
            return double(plain<int64_t>());
        case Type::UInt:
            return double(plain<uint64_t>());
        case Type::Decimal:
            return asDecimal()->toDouble();
        case Type::Double:
            return plain<double>();
        case Type::String:
            return textDoubleValue(*asString());
        case Type::Date:
            return plain<double>();
        default:
            return 0;
    }
}

bool Value::boolValue() const {
    switch (type()) {
        case Type::Bool:
            return plain<uint64_t>() != 0;
        case Type::Int:
            return plain<int64_t>() != 0;
        case Type::UInt:
            return plain<uint64_t>() != 0;
        case Type::Decimal:
        case Type::Double:
            return doubleValue() != 0;
        case Type::String:
            return textBoolValue(*asString());
        default:
            return false;
    }
}

const Value* Value::get(std::string_view key) const {
    const auto* d = asDictionary();
    return d ? d->find(key) : nullptr;
}

const Value* Value::at(size_t index) const {
    const auto* a = asArray();
    return (a && index < a->size()) ? &(*a)[index] : nullptr;
}

std::string formatNumber(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    if (d == std::floor(d) && std::fabs(d) < 1e15) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.0f", d);
        return buf;
    }
    // The shortest text that reads back as the same double.
    char buf[40];
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, d);
        double back = 0;
        std::from_chars(buf, buf + std::strlen(buf), back);
        if (back == d) break;
    }
    return buf;
}

std::string describe(const std::optional<std::string>& text) { return text ? *text : "(null)"; }

namespace {

bool needsQuotes(std::string_view s) {
    if (s.empty()) return true;
    for (unsigned char c : s) {
        if (!(std::isalnum(c) || c == '_' || c == '.' || c == '$' || c == '/' || c >= 0x80)) return true;
    }
    return false;
}

std::string quoteForDescription(std::string_view s) {
    if (!needsQuotes(s)) return std::string(s);
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out.push_back('\\');
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

void describeInto(const Value& v, std::string& out, int indent, bool nested) {
    std::string pad(size_t(indent) * 4, ' ');
    switch (v.type()) {
        case Value::Type::Null:
            out += nested ? "<null>" : "(null)";
            break;
        case Value::Type::Array: {
            const auto& a = *v.asArray();
            out += "(\n";
            for (size_t i = 0; i < a.size(); ++i) {
                out += pad + "    ";
                describeInto(a[i], out, indent + 1, true);
                if (i + 1 < a.size()) out += ",";
                out += "\n";
            }
            out += pad + ")";
            break;
        }
        case Value::Type::Dictionary: {
            out += "{\n";
            for (const auto& [key, value] : *v.asDictionary()) {
                out += pad + "    " + quoteForDescription(key) + " = ";
                describeInto(value, out, indent + 1, true);
                out += ";\n";
            }
            out += pad + "}";
            break;
        }
        case Value::Type::String:
            out += nested ? quoteForDescription(*v.asString()) : v.asString()->str();
            break;
        default:
            out += v.description();
            break;
    }
}

}  // namespace

std::string Value::description() const {
    switch (type()) {
        case Type::Null:
            return "(null)";
        case Type::Bool:
            return plain<uint64_t>() != 0 ? "1" : "0";
        case Type::Int:
            return std::to_string(plain<int64_t>());
        case Type::UInt:
            return std::to_string(plain<uint64_t>());
        case Type::Decimal:
            return asDecimal()->text().str();
        case Type::Double:
            return formatNumber(plain<double>());
        case Type::String:
            return asString()->str();
        case Type::Bytes: {
            // "<0a0b0c0d 0e0f>": hex in groups of four bytes.
            const auto& b = *bytes();
            std::string out = "<";
            for (size_t i = 0; i < b.size(); i += 4) {
                if (i) out.push_back(' ');
                out += toHex(b.data() + i, std::min<size_t>(4, b.size() - i));
            }
            return out + ">";
        }
        case Type::Date:
            return formatDate(plain<double>(), "yyyy-MM-dd HH:mm:ss '+0000'", TimeZone::gmt());
        case Type::Array:
        case Type::Dictionary: {
            std::string out;
            describeInto(*this, out, 0, false);
            return out;
        }
    }
    return {};
}

}  // namespace foundation
