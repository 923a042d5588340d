#pragma once
// The dynamic value: what a parsed JSON document, a user-defaults entry or a
// "%@" argument holds. Dictionaries keep their keys in insertion order and a
// key set twice keeps the last value.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace foundation {

class Value;
using Bytes = std::vector<uint8_t>;

using Array = std::vector<Value>;

// A decimal number kept as its text so no precision is lost
// (numbers with 19 or more significant digits, a fraction or an exponent).
struct Decimal {
    std::string text;
    double toDouble() const;
    bool operator==(const Decimal& o) const { return text == o.text; }
};

// Seconds since 1970-01-01 00:00:00 UTC.
struct Date {
    double seconds = 0;
    bool operator==(const Date& o) const { return seconds == o.seconds; }
};

class Dictionary {
public:
    using Entry = std::pair<std::string, Value>;
    using Entries = std::vector<Entry>;

    Dictionary();
    Dictionary(std::initializer_list<Entry> entries);
    Dictionary(const Dictionary& other);
    Dictionary(Dictionary&& other) noexcept = default;
    Dictionary& operator=(const Dictionary& other);
    Dictionary& operator=(Dictionary&& other) noexcept = default;
    ~Dictionary() = default;

    // Sets or replaces the value of a key; a replaced key keeps its position.
    void set(std::string key, Value value);
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    bool contains(std::string_view key) const;
    bool remove(std::string_view key);
    void clear();
    void reserve(size_t n);
    // Replaces the contents with the entries, in their order, as if each
    // were set() in turn: a key given twice keeps its first position and its
    // last value. Linear in the number of entries.
    void assignEntries(Entries&& entries);
    // Replaces the contents with the entries as they are, for a caller that
    // knows no key among them is given twice.
    void assignDistinctEntries(Entries&& entries);

    size_t size() const;
    bool empty() const;
    const Entries& entries() const;
    Entries::const_iterator begin() const;
    Entries::const_iterator end() const;
    std::vector<std::string> keys() const;

    bool operator==(const Dictionary& other) const;

private:
    // Small dictionaries (most replies) are searched linearly; past this
    // size a hash index keeps lookups and duplicate checks O(1).
    static constexpr size_t kIndexThreshold = 32;

    void rebuildIndex();
    Entries entries_;
    // Built once a dictionary grows past a few keys so lookups stay O(1).
    std::unique_ptr<std::unordered_map<std::string, size_t>> index_;
};

class Value {
public:
    enum class Type { Null, Bool, Int, UInt, Decimal, Double, String, Bytes, Date, Array, Dictionary };

    Value() {}
    Value(std::nullptr_t) {}
    Value(bool b) : type_(Type::Bool) { s_.b = b; }
    Value(int i) : type_(Type::Int) { s_.i = i; }
    Value(long i) : type_(Type::Int) { s_.i = i; }
    Value(long long i) : type_(Type::Int) { s_.i = i; }
    Value(unsigned u) : type_(Type::Int) { s_.i = int64_t(u); }
    Value(unsigned long u) : type_(Type::UInt) { s_.u = u; }
    Value(unsigned long long u) : type_(Type::UInt) { s_.u = u; }
    Value(double d) : type_(Type::Double) { s_.d = d; }
    // What a value owns is copied or moved straight into its place.
    Value(const foundation::Decimal& d) : type_(Type::Decimal) { new (&s_.decimal) foundation::Decimal(d); }
    Value(foundation::Decimal&& d) : type_(Type::Decimal) { new (&s_.decimal) foundation::Decimal(std::move(d)); }
    Value(const char* s) : type_(Type::String) { new (&s_.string) std::string(s); }
    Value(const std::string& s) : type_(Type::String) { new (&s_.string) std::string(s); }
    Value(std::string&& s) : type_(Type::String) { new (&s_.string) std::string(std::move(s)); }
    Value(std::string_view s) : type_(Type::String) { new (&s_.string) std::string(s); }
    Value(const foundation::Bytes& b) : type_(Type::Bytes) { new (&s_.bytes) foundation::Bytes(b); }
    Value(foundation::Bytes&& b) : type_(Type::Bytes) { new (&s_.bytes) foundation::Bytes(std::move(b)); }
    Value(foundation::Date d) : type_(Type::Date) { s_.date = d; }
    Value(const foundation::Array& a) : type_(Type::Array) { new (&s_.array) foundation::Array(a); }
    Value(foundation::Array&& a) : type_(Type::Array) { new (&s_.array) foundation::Array(std::move(a)); }
    Value(const foundation::Dictionary& d) : type_(Type::Dictionary) { new (&s_.dictionary) foundation::Dictionary(d); }
    Value(foundation::Dictionary&& d) : type_(Type::Dictionary) {
        new (&s_.dictionary) foundation::Dictionary(std::move(d));
    }

    Value(const Value& other) : type_(other.type_) {
        if (isPlain(type_)) {
            s_.bits = other.s_.bits;
        } else {
            copyFrom(other);
        }
    }
    Value(Value&& other) noexcept : type_(other.type_) {
        if (isPlain(type_)) {
            s_.bits = other.s_.bits;
        } else {
            moveFrom(std::move(other));
        }
    }
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    ~Value() {
        if (!isPlain(type_)) destroy();
    }

    Type type() const { return type_; }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isNumber() const;  // bool, integer, unsigned, decimal or double
    bool isString() const { return type() == Type::String; }
    bool isArray() const { return type() == Type::Array; }
    bool isDictionary() const { return type() == Type::Dictionary; }

    // Typed access; nullptr when the value is of another type.
    const std::string* asString() const { return type_ == Type::String ? &s_.string : nullptr; }
    const foundation::Array* asArray() const { return type_ == Type::Array ? &s_.array : nullptr; }
    foundation::Array* asArray() { return type_ == Type::Array ? &s_.array : nullptr; }
    const foundation::Dictionary* asDictionary() const { return type_ == Type::Dictionary ? &s_.dictionary : nullptr; }
    foundation::Dictionary* asDictionary() { return type_ == Type::Dictionary ? &s_.dictionary : nullptr; }
    const foundation::Bytes* asBytes() const { return type_ == Type::Bytes ? &s_.bytes : nullptr; }
    const foundation::Decimal* asDecimal() const { return type_ == Type::Decimal ? &s_.decimal : nullptr; }
    const foundation::Date* asDate() const { return type_ == Type::Date ? &s_.date : nullptr; }

    // Numeric readings that also work on texts: the leading number of the
    // text, 0 when there is none (as the phone's string conversions do).
    int intValue() const;
    long long longLongValue() const;
    unsigned long long unsignedLongLongValue() const;
    double doubleValue() const;
    bool boolValue() const;

    // The text "%@" prints: nil -> "(null)", YES/NO -> "1"/"0", integers
    // without ".0", texts as they are, arrays and dictionaries in the
    // platform's description form.
    std::string description() const;

    // Member lookup on a dictionary; nullptr when absent or not a dictionary.
    const Value* get(std::string_view key) const;
    // Element of an array; nullptr when out of range or not an array.
    const Value* at(size_t index) const;

    bool operator==(const Value& other) const;
    bool operator!=(const Value& other) const { return !(*this == other); }

private:
    // Null, booleans, numbers kept as numbers and dates own nothing: they
    // are copied, moved and dropped as their eight bytes.
    static constexpr bool isPlain(Type t) {
        constexpr unsigned plain = 1u << unsigned(Type::Null) | 1u << unsigned(Type::Bool) | 1u << unsigned(Type::Int) |
                                   1u << unsigned(Type::UInt) | 1u << unsigned(Type::Double) |
                                   1u << unsigned(Type::Date);
        return (plain >> unsigned(t)) & 1u;
    }
    void copyFrom(const Value& other);
    void moveFrom(Value&& other) noexcept;
    void destroy() noexcept;

    // One of these, as type_ says; the owning kinds are made and destroyed
    // in place.
    union Storage {
        Storage() : bits(0) {}
        ~Storage() {}
        uint64_t bits;
        bool b;
        int64_t i;
        uint64_t u;
        double d;
        foundation::Date date;
        foundation::Decimal decimal;
        std::string string;
        foundation::Bytes bytes;
        foundation::Array array;
        foundation::Dictionary dictionary;
    } s_;
    Type type_ = Type::Null;
};

inline void Dictionary::assignDistinctEntries(Entries&& entries) {
    entries_ = std::move(entries);
    index_.reset();
    if (entries_.size() > kIndexThreshold) rebuildIndex();
}
inline bool Dictionary::contains(std::string_view key) const { return find(key) != nullptr; }
inline size_t Dictionary::size() const { return entries_.size(); }
inline bool Dictionary::empty() const { return entries_.empty(); }
inline const Dictionary::Entries& Dictionary::entries() const { return entries_; }
inline Dictionary::Entries::const_iterator Dictionary::begin() const { return entries_.begin(); }
inline Dictionary::Entries::const_iterator Dictionary::end() const { return entries_.end(); }

// "%@" of an optional text: nullopt prints "(null)".
std::string describe(const std::optional<std::string>& text);
// How the platform prints a double with "%@": shortest exact form, no ".0".
std::string formatNumber(double d);

// Leading-number readings of a text, as the phone's string conversions do:
// leading white space, an optional sign and digits; 0 when there is none.
long long textLongLongValue(std::string_view s);
int textIntValue(std::string_view s);
double textDoubleValue(std::string_view s);
// True when the text starts (after white space, sign and zeros) with
// Y, y, T, t or a digit 1-9.
bool textBoolValue(std::string_view s);

}  // namespace foundation
