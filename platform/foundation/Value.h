#pragma once
// The dynamic value: what a parsed JSON document, a user-defaults entry or a
// "%@" argument holds. Dictionaries keep their keys in insertion order and a
// key set twice keeps the last value.
//
// A value takes 16 bytes: texts of up to 14 bytes (and decimals of up to 18
// digits or 14 characters) are kept in it, an array or a dictionary is one heap block
// holding its count and its elements, and a dictionary entry (key and value)
// takes 32 bytes, its key kept in it when short.

#include <bit>
#include <compare>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iosfwd>
#include <iterator>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/ValueBlocks.h"

namespace foundation {

class Value;
using Bytes = std::vector<uint8_t>;

// An immutable text in 15 bytes: up to 14 bytes are kept in place, a longer
// one in a heap block of its own. Always followed by a NUL, so c_str() is
// free. Reads like a const std::string.
class String {
public:
    String() noexcept { setEmpty(); }
    String(std::string_view text) { assign(text); }
    String(const char* text) : String(std::string_view(text)) {}
    String(const std::string& text) : String(std::string_view(text)) {}
    String(const String& other) : String(other.view()) {}
    String(String&& other) noexcept {
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        other.setEmpty();
    }
    String& operator=(const String& other) {
        if (this != &other) {
            String copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    String& operator=(String&& other) noexcept {
        if (this != &other) {
            release();
            std::memcpy(bytes_, other.bytes_, sizeof bytes_);
            other.setEmpty();
        }
        return *this;
    }
    ~String() { release(); }

    size_t size() const { return onHeap() ? heapSize() : kInline - bytes_[kTag]; }
    size_t length() const { return size(); }
    bool empty() const { return size() == 0; }
    const char* data() const { return onHeap() ? heapData() : reinterpret_cast<const char*>(bytes_); }
    const char* c_str() const { return data(); }
    const char* begin() const { return data(); }
    const char* end() const { return data() + size(); }
    char operator[](size_t i) const { return data()[i]; }
    std::string_view view() const { return {data(), size()}; }
    std::string str() const { return std::string(view()); }
    operator std::string_view() const { return view(); }
    operator std::string() const { return str(); }

    friend bool operator==(const String& a, const String& b) { return a.view() == b.view(); }
    friend std::strong_ordering operator<=>(const String& a, const String& b) { return a.view() <=> b.view(); }
    // An overload for each kind of text it meets, so no comparison needs a
    // conversion (two that do would be ambiguous, written either way round).
    friend bool operator==(const String& a, std::string_view b) { return a.view() == b; }
    friend std::strong_ordering operator<=>(const String& a, std::string_view b) { return a.view() <=> b; }
    friend bool operator==(const String& a, const std::string& b) { return a.view() == std::string_view(b); }
    friend std::strong_ordering operator<=>(const String& a, const std::string& b) {
        return a.view() <=> std::string_view(b);
    }
    friend bool operator==(const String& a, const char* b) { return a.view() == std::string_view(b); }
    friend std::strong_ordering operator<=>(const String& a, const char* b) { return a.view() <=> std::string_view(b); }
    friend std::ostream& operator<<(std::ostream& out, const String& s);
    friend std::string operator+(std::string a, const String& b) { return a.append(b.view()); }
    friend std::string operator+(const char* a, const String& b) { return std::string(a).append(b.view()); }
    friend std::string operator+(const String& a, std::string_view b) { return a.str().append(b); }

private:
    // bytes_[kTag] is kInline minus the length of a text kept in place (so a
    // text of kInline bytes ends with a zero there), or kHeapTag: then the
    // first eight bytes point to the text and the next six hold its length.
    static constexpr size_t kInline = 14, kTag = 14;
    static constexpr uint8_t kHeapTag = 0xFF;

    bool onHeap() const { return bytes_[kTag] == kHeapTag; }
    const char* heapData() const {
        const char* p;
        std::memcpy(&p, bytes_, sizeof p);
        return p;
    }
    size_t heapSize() const {
        // Bytes 8-13, read in one word with the byte before them and the tag
        // after them: a read of six bytes is made of narrower reads put
        // together on the stack, which stalls the read of the whole.
        uint64_t word;
        std::memcpy(&word, bytes_ + 7, 8);
        return size_t(word >> 8 & 0xFFFFFFFFFFFFull);
    }
    void setEmpty() {
        bytes_[0] = 0;
        bytes_[kTag] = kInline;
    }
    __attribute__((always_inline)) void assign(std::string_view text) {
        const size_t n = text.size();
        if (n > kInline) return assignHeap(text);
        // A short text is made in two words (bytes 0-7 and 7-14) and stored
        // as them, in a few fixed-size moves and no call; a move of the text
        // reads the same two words.
        static_assert(std::endian::native == std::endian::little);
        const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
        uint64_t low = 0, high = 0;
        if (n >= 8) {
            std::memcpy(&low, p, 8);
            std::memcpy(&high, p + n - 8, 8);
            high >>= 8 * (15 - n);
        } else if (n >= 4) {
            uint32_t a, b;
            std::memcpy(&a, p, 4);
            std::memcpy(&b, p + n - 4, 4);
            low = uint64_t(a) | uint64_t(b) << (8 * (n - 4));
        } else if (n > 0) {
            low = uint64_t(p[0]) | uint64_t(p[n / 2]) << (8 * (n / 2)) | uint64_t(p[n - 1]) << (8 * (n - 1));
        }
        high |= uint64_t(kInline - n) << 56;
        std::memcpy(bytes_, &low, 8);
        std::memcpy(bytes_ + 7, &high, 8);
    }
    void assignHeap(std::string_view text);
    void release() {
        if (onHeap()) detail::freeBlock(const_cast<char*>(heapData()), heapSize() + 1);
    }

    unsigned char bytes_[15];
    friend struct ValueBlocks;
    friend class Decimal;
};

// A decimal number that loses no precision (numbers with 19 or more
// significant digits, a fraction or an exponent), told by its text. A text
// in the form the JSON reader makes (an optional minus, digits without
// leading zeros, a point and digits not ending in zero; "0" for zero) whose
// digits make a number below 10^18 with at most kMaxScale digits after the
// point is kept as that number and the count of digits after the point, so
// it reads as a double in one division; any other text is kept as it is.
// Either way text() gives back the text it was made from.
class Decimal {
public:
    static constexpr unsigned kMaxScale = 40;
    // Room for the text of a decimal kept as digits.
    static constexpr size_t kTextRoom = 64;

    Decimal() noexcept = default;
    Decimal(std::string_view text);
    Decimal(const char* text) : Decimal(std::string_view(text)) {}
    Decimal(const std::string& text) : Decimal(std::string_view(text)) {}
    Decimal(const Decimal& other) : text_() { *this = other; }
    Decimal(Decimal&& other) noexcept = default;
    Decimal& operator=(const Decimal& other) {
        if (this != &other) {
            if (other.keptAsDigits()) {
                text_ = String();
                std::memcpy(text_.bytes_, other.text_.bytes_, sizeof text_.bytes_);
            } else {
                text_ = other.text_;
            }
        }
        return *this;
    }
    Decimal& operator=(Decimal&& other) noexcept = default;

    // digits / 10^scale, negative when asked, in the reader's form (trailing
    // zeros after the point dropped, "0" for any zero).
    static Decimal fromDigits(bool negative, uint64_t digits, unsigned scale) {
        while (scale > 0 && digits % 10 == 0) {
            digits /= 10;
            --scale;
        }
        Decimal d;
        if (digits < kDigitsLimit && scale <= kMaxScale) {
            d.keepDigits(negative && digits != 0, digits, scale);
        } else {
            d.keepText(negative, digits, scale);
        }
        return d;
    }

    // The text, written into the room when the number is kept as digits.
    std::string_view view(char (&room)[kTextRoom]) const;
    String text() const;
    double toDouble() const;
    bool operator==(const Decimal& o) const;
    // Kept as digits: its text is a JSON number, in the reader's form.
    bool keptAsDigits() const { return text_.bytes_[String::kTag] == kDigitsTag; }

private:
    // Kept as digits: bytes 0-7 the digits, byte 8 the scale, byte 9 the
    // sign, and this tag where a text keeps its length.
    static constexpr uint8_t kDigitsTag = 0xFE;
    uint64_t digits() const {
        uint64_t d;
        std::memcpy(&d, text_.bytes_, 8);
        return d;
    }
    unsigned scale() const { return text_.bytes_[8]; }
    bool negative() const { return text_.bytes_[9] != 0; }
    static constexpr uint64_t kDigitsLimit = 1000000000000000000ull;  // 10^18
    // Into a decimal that holds no text on the heap. Stored as two words
    // (bytes 0-7 and 7-14), which a move of the decimal reads back as they
    // are: stores of single bytes there would stall those reads.
    void keepDigits(bool negative, uint64_t digits, unsigned scale) {
        const uint64_t high =
            digits >> 56 | uint64_t(scale) << 8 | uint64_t(negative) << 16 | uint64_t(kDigitsTag) << 56;
        std::memcpy(text_.bytes_, &digits, 8);
        std::memcpy(text_.bytes_ + 7, &high, 8);
    }
    void keepText(bool negative, uint64_t digits, unsigned scale);

    // A text, or the digits under kDigitsTag (which a String never frees).
    String text_;
};

// Seconds since 1970-01-01 00:00:00 UTC.
struct Date {
    double seconds = 0;
    bool operator==(const Date& o) const { return seconds == o.seconds; }
};

// A list of values in one heap block that holds its count, its room and its
// elements (none for an empty list). Used like a std::vector<Value>.
class Array {
public:
    using value_type = Value;
    using size_type = size_t;
    using difference_type = std::ptrdiff_t;
    using reference = Value&;
    using const_reference = const Value&;
    using pointer = Value*;
    using const_pointer = const Value*;
    using iterator = Value*;
    using const_iterator = const Value*;

    Array() noexcept = default;
    Array(std::initializer_list<Value> items);
    template <std::input_iterator It>
    Array(It first, It last);
    Array(const Array& other);
    Array(Array&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    Array& operator=(const Array& other);
    Array& operator=(Array&& other) noexcept;
    ~Array() { release(); }

    size_t size() const { return block_ ? block_->size : 0; }
    bool empty() const { return size() == 0; }
    size_t capacity() const { return block_ ? block_->capacity : 0; }
    Value* data() { return block_ ? items() : nullptr; }
    const Value* data() const { return block_ ? items() : nullptr; }
    Value* begin() { return data(); }
    Value* end();
    const Value* begin() const { return data(); }
    const Value* end() const;
    const Value* cbegin() const { return begin(); }
    const Value* cend() const { return end(); }
    using reverse_iterator = std::reverse_iterator<Value*>;
    using const_reverse_iterator = std::reverse_iterator<const Value*>;
    reverse_iterator rbegin();
    reverse_iterator rend();
    const_reverse_iterator rbegin() const;
    const_reverse_iterator rend() const;
    Value& operator[](size_t i);
    const Value& operator[](size_t i) const;
    // Throws std::out_of_range past the end.
    Value& at(size_t i);
    const Value& at(size_t i) const;
    Value& front() { return (*this)[0]; }
    const Value& front() const { return (*this)[0]; }
    Value& back() { return (*this)[size() - 1]; }
    const Value& back() const { return (*this)[size() - 1]; }

    void reserve(size_t n);
    void shrink_to_fit();
    void clear();
    void push_back(const Value& v);
    void push_back(Value&& v);
    template <typename... Args>
    Value& emplace_back(Args&&... args);
    void pop_back();
    void resize(size_t n);
    Value* insert(const Value* at, Value v);
    Value* erase(const Value* at);
    Value* erase(const Value* first, const Value* last);
    void swap(Array& other) noexcept { std::swap(block_, other.block_); }

    bool operator==(const Array& other) const;

private:
    struct Block {
        uint32_t size;
        uint32_t capacity;
    };
    Value* items() const;
    // Moves the elements into a block of the given room.
    void regrow(size_t capacity);
    void grow() { regrow(capacity() < 4 ? 4 : capacity() * 2); }
    void release() noexcept;

    Block* block_ = nullptr;
};

struct DictionaryEntry;

// Keys and values in insertion order, in one heap block that holds the
// count, the room, the index of a large dictionary and the entries.
class Dictionary {
public:
    using Entry = DictionaryEntry;
    // A list of entries to build a dictionary from (assignEntries()).
    using Entries = std::vector<Entry>;

    Dictionary() noexcept = default;
    Dictionary(std::initializer_list<Entry> entries);
    Dictionary(const Dictionary& other);
    Dictionary(Dictionary&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    Dictionary& operator=(const Dictionary& other);
    Dictionary& operator=(Dictionary&& other) noexcept;
    ~Dictionary() { release(); }

    // Sets or replaces the value of a key; a replaced key keeps its position.
    void set(String key, Value value);
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    bool contains(std::string_view key) const;
    bool remove(std::string_view key);
    void clear();
    void reserve(size_t n);
    // Replaces the contents with the entries moved out of the list, in their
    // order, as if each were set() in turn: a key given twice keeps its first
    // position and its last value. Linear in the number of entries. The list
    // is left empty, its room kept.
    void assignEntries(Entries&& entries);
    // The same for a caller that knows no key among them is given twice.
    void assignDistinctEntries(Entries&& entries);

    size_t size() const;
    bool empty() const { return size() == 0; }
    std::span<const Entry> entries() const;
    const Entry* begin() const;
    const Entry* end() const;
    std::vector<std::string> keys() const;

    bool operator==(const Dictionary& other) const;

private:
    // Small dictionaries (most replies) are searched linearly; past this
    // size a hash index keeps lookups and duplicate checks O(1).
    static constexpr size_t kIndexThreshold = 32;
    struct Index;
    struct Block {
        uint32_t size;
        uint32_t capacity;
        Index* index;
    };

    Entry* items() const;
    void regrow(size_t capacity);
    void release() noexcept;
    void rebuildIndex();
    void dropIndex() noexcept;
    // Moves the entries in; unique says no key is given twice.
    void assignFrom(Entries& entries, bool unique);

    Block* block_ = nullptr;
};

class alignas(8) Value {
public:
    enum class Type : uint8_t { Null, Bool, Int, UInt, Decimal, Double, String, Bytes, Date, Array, Dictionary };

    Value() noexcept { clearBits(); }
    Value(std::nullptr_t) noexcept { clearBits(); }
    Value(bool b) { setPlain(Type::Bool, uint64_t(b)); }
    Value(int i) { setPlain(Type::Int, int64_t(i)); }
    Value(long i) { setPlain(Type::Int, int64_t(i)); }
    Value(long long i) { setPlain(Type::Int, int64_t(i)); }
    Value(unsigned u) { setPlain(Type::Int, int64_t(u)); }
    Value(unsigned long u) { setPlain(Type::UInt, uint64_t(u)); }
    Value(unsigned long long u) { setPlain(Type::UInt, uint64_t(u)); }
    Value(double d) { setPlain(Type::Double, d); }
    // What a value owns is copied or moved straight into its place.
    Value(const foundation::Decimal& d) { emplace<foundation::Decimal>(Type::Decimal, d); }
    Value(foundation::Decimal&& d) { emplace<foundation::Decimal>(Type::Decimal, std::move(d)); }
    Value(const char* s) { emplace<foundation::String>(Type::String, s); }
    Value(const std::string& s) { emplace<foundation::String>(Type::String, s); }
    Value(std::string_view s) { emplace<foundation::String>(Type::String, s); }
    Value(const foundation::String& s) { emplace<foundation::String>(Type::String, s); }
    Value(foundation::String&& s) { emplace<foundation::String>(Type::String, std::move(s)); }
    Value(const foundation::Bytes& b) { setBytes(new foundation::Bytes(b)); }
    Value(foundation::Bytes&& b) { setBytes(new foundation::Bytes(std::move(b))); }
    Value(foundation::Date d) { setPlain(Type::Date, d.seconds); }
    Value(const foundation::Array& a) { emplace<foundation::Array>(Type::Array, a); }
    Value(foundation::Array&& a) { emplace<foundation::Array>(Type::Array, std::move(a)); }
    Value(const foundation::Dictionary& d) { emplace<foundation::Dictionary>(Type::Dictionary, d); }
    Value(foundation::Dictionary&& d) { emplace<foundation::Dictionary>(Type::Dictionary, std::move(d)); }

    Value(const Value& other) {
        if (isPlain(other.type_)) {
            std::memcpy(static_cast<void*>(this), &other, sizeof(Value));
        } else {
            clearBits();
            copyFrom(other);
        }
    }
    // Everything a value owns stays where it is when the value moves: its
    // sixteen bytes go, and the other value is left null.
    Value(Value&& other) noexcept {
        std::memcpy(static_cast<void*>(this), &other, sizeof(Value));
        other.clearBits();
    }
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept {
        if (this != &other) {
            // Taken first: the other value may live inside this one.
            Value taken(std::move(other));
            if (!isPlain(type_)) drop();
            std::memcpy(static_cast<void*>(this), &taken, sizeof(Value));
            taken.clearBits();
        }
        return *this;
    }
    ~Value() {
        if (!isPlain(type_)) drop();
    }

    Type type() const { return type_; }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isNumber() const;  // bool, integer, unsigned, decimal or double
    bool isString() const { return type() == Type::String; }
    bool isArray() const { return type() == Type::Array; }
    bool isDictionary() const { return type() == Type::Dictionary; }

    // Typed access; nullptr when the value is of another type.
    const foundation::String* asString() const { return as<foundation::String>(Type::String); }
    const foundation::Array* asArray() const { return as<foundation::Array>(Type::Array); }
    foundation::Array* asArray() { return as<foundation::Array>(Type::Array); }
    const foundation::Dictionary* asDictionary() const { return as<foundation::Dictionary>(Type::Dictionary); }
    foundation::Dictionary* asDictionary() { return as<foundation::Dictionary>(Type::Dictionary); }
    const foundation::Bytes* asBytes() const { return type_ == Type::Bytes ? bytes() : nullptr; }
    const foundation::Decimal* asDecimal() const { return as<foundation::Decimal>(Type::Decimal); }
    const foundation::Date* asDate() const { return as<foundation::Date>(Type::Date); }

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
    // are copied and dropped as their sixteen bytes.
    static constexpr bool isPlain(Type t) {
        constexpr unsigned plain = 1u << unsigned(Type::Null) | 1u << unsigned(Type::Bool) | 1u << unsigned(Type::Int) |
                                   1u << unsigned(Type::UInt) | 1u << unsigned(Type::Double) |
                                   1u << unsigned(Type::Date);
        return (plain >> unsigned(t)) & 1u;
    }
    void clearBits() noexcept {
        std::memset(static_cast<void*>(this), 0, sizeof(Value));
        type_ = Type::Null;
    }
    template <typename T>
    void setPlain(Type t, T bits) {
        static_assert(sizeof(T) == 8);
        std::memset(static_cast<void*>(this), 0, sizeof(Value));
        std::memcpy(storage_, &bits, 8);
        type_ = t;
    }
    template <typename T>
    T plain() const {
        T bits;
        std::memcpy(&bits, storage_, sizeof bits);
        return bits;
    }
    template <typename T, typename... Args>
    void emplace(Type t, Args&&... args) {
        std::memset(static_cast<void*>(this), 0, sizeof(Value));
        new (storage_) T(std::forward<Args>(args)...);
        type_ = t;
    }
    template <typename T>
    const T* as(Type t) const {
        return type_ == t ? std::launder(reinterpret_cast<const T*>(storage_)) : nullptr;
    }
    template <typename T>
    T* as(Type t) {
        return type_ == t ? std::launder(reinterpret_cast<T*>(storage_)) : nullptr;
    }
    void setBytes(foundation::Bytes* b) { setPlain(Type::Bytes, reinterpret_cast<uintptr_t>(b)); }
    foundation::Bytes* bytes() const { return reinterpret_cast<foundation::Bytes*>(plain<uintptr_t>()); }
    void copyFrom(const Value& other);
    // Drops what the value owns: a text in place, on the spot.
    __attribute__((always_inline)) void drop() noexcept {
        if (type_ == Type::String || type_ == Type::Decimal) {
            std::launder(reinterpret_cast<foundation::String*>(storage_))->~String();
            type_ = Type::Null;
        } else {
            destroy();
        }
    }
    void destroy() noexcept;

    // What type_ says: a number's or a date's eight bytes, a text or a
    // decimal kept in place, a pointer to bytes, an array or a dictionary.
    friend struct ValueBlocks;
    alignas(8) unsigned char storage_[15];
    Type type_;
};

static_assert(sizeof(Value) == 16);

struct DictionaryEntry {
    String first;
    Value second;
    bool operator==(const DictionaryEntry& o) const { return first == o.first && second == o.second; }
};

static_assert(sizeof(DictionaryEntry) == 32);

// ---- Array ---------------------------------------------------------------

inline Value* Array::items() const { return reinterpret_cast<Value*>(block_ + 1); }
inline Value* Array::end() { return data() + size(); }
inline Value* Array::erase(const Value* at) { return erase(at, at + 1); }
inline Array::reverse_iterator Array::rbegin() { return reverse_iterator(end()); }
inline Array::reverse_iterator Array::rend() { return reverse_iterator(begin()); }
inline Array::const_reverse_iterator Array::rbegin() const { return const_reverse_iterator(end()); }
inline Array::const_reverse_iterator Array::rend() const { return const_reverse_iterator(begin()); }
inline const Value* Array::end() const { return data() + size(); }
inline Value& Array::operator[](size_t i) { return items()[i]; }
inline const Value& Array::operator[](size_t i) const { return items()[i]; }

template <std::input_iterator It>
Array::Array(It first, It last) {
    if constexpr (std::sized_sentinel_for<It, It>) {
        reserve(size_t(last - first));
    } else if constexpr (std::forward_iterator<It>) {
        reserve(size_t(std::distance(first, last)));
    }
    for (; first != last; ++first) emplace_back(*first);
}

template <typename... Args>
Value& Array::emplace_back(Args&&... args) {
    if (size() == capacity()) {
        // Made first: the arguments may be elements of this array.
        Value made(std::forward<Args>(args)...);
        grow();
        Value* slot = new (items() + block_->size) Value(std::move(made));
        ++block_->size;
        return *slot;
    }
    Value* slot = new (items() + block_->size) Value(std::forward<Args>(args)...);
    ++block_->size;
    return *slot;
}

inline void Array::push_back(const Value& v) { emplace_back(v); }
inline void Array::push_back(Value&& v) { emplace_back(std::move(v)); }

// ---- Dictionary ----------------------------------------------------------

inline Dictionary::Entry* Dictionary::items() const { return reinterpret_cast<Entry*>(block_ + 1); }
inline bool Dictionary::contains(std::string_view key) const { return find(key) != nullptr; }
inline size_t Dictionary::size() const { return block_ ? block_->size : 0; }
inline std::span<const Dictionary::Entry> Dictionary::entries() const { return {begin(), size()}; }
inline const Dictionary::Entry* Dictionary::begin() const { return block_ ? items() : nullptr; }
inline const Dictionary::Entry* Dictionary::end() const { return begin() + size(); }
inline void Dictionary::assignEntries(Entries&& entries) { assignFrom(entries, false); }
inline void Dictionary::assignDistinctEntries(Entries&& entries) { assignFrom(entries, true); }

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
