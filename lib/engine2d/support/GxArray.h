#pragma once
// The engine's object array: shared references in slots, a capacity that
// doubles when an addition needs room, constant-time removal that moves the
// last element into the gap, merge, insertion and quick sorts by comparator
// or selector, and calls sent to every element. Used for node children and
// the engine's internal lists.
//
// Reading past the end gives nullptr instead of touching memory that is not
// the array's.
//
// An array of elements that encode themselves archives into a keyed archive,
// a property-list dictionary, and is restored from one (encodeWithCoder,
// initWithCoder).

#include <algorithm>
#include <climits>
#include <concepts>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace engine2d {

// An element that archives itself as a property-list value, and is made
// again from one (nullptr when the value is not one it wrote).
template <class T>
concept GxCodable = requires(const T& object, const foundation::Value& value) {
    { object.encodeValue() } -> std::convertible_to<foundation::Value>;
    { T::decodeValue(value) } -> std::convertible_to<std::shared_ptr<T>>;
};

// The key the elements are archived under.
inline constexpr const char* kGxArrayCoderKey = "nsarray";

// Asks the processor to bring an object's memory into its caches ahead of
// its use (a loop over objects each allocated on its own).
inline void gxPrefetch(const void* object, size_t size) {
    const auto* bytes = static_cast<const char*>(object);
    for (size_t line = 0; line < size; line += 64) __builtin_prefetch(bytes + line);
}

template <class T>
class GxArray {
public:
    using Ref = std::shared_ptr<T>;
    static constexpr unsigned kNotFound = INT_MAX;

    GxArray() : GxArray(2) {}
    explicit GxArray(unsigned capacity) : capacity_(capacity ? capacity : 1) { slots_.reserve(capacity_); }
    static GxArray arrayWithCapacity(unsigned capacity) { return GxArray(capacity); }
    // A copy shares the elements, in order, with the capacity their count
    // (1 for none), whatever room the original had.
    GxArray(const GxArray& other) : GxArray(other.count()) { addObjectsFromArray(other); }
    GxArray& operator=(const GxArray& other) {
        if (this != &other) *this = GxArray(other);
        return *this;
    }
    GxArray(GxArray&& other) noexcept : slots_(std::move(other.slots_)), capacity_(other.capacity_) {
        other.slots_.clear();
    }
    GxArray& operator=(GxArray&& other) noexcept {
        if (this == &other) return *this;
        removeAllObjects();
        slots_ = std::move(other.slots_);
        other.slots_.clear();
        capacity_ = other.capacity_;
        return *this;
    }
    // Lets the elements go from the last to the first, as removeAllObjects.
    ~GxArray() { removeAllObjects(); }
    static GxArray arrayWithArray(const GxArray& other) { return GxArray(other); }
    void initWithArray(const GxArray& other) { *this = GxArray(other); }
    GxArray copy() const { return GxArray(*this); }
    // The elements of a plain array of objects, in order, the capacity their
    // count (1 for none).
    static GxArray arrayWithNSArray(const std::vector<Ref>& objects) {
        GxArray a;
        a.initWithNSArray(objects);
        return a;
    }
    void initWithNSArray(const std::vector<Ref>& objects) {
        *this = GxArray(unsigned(objects.size()));
        addObjectsFromNSArray(objects);
    }
    // A new plain array of the elements in order.
    std::vector<Ref> getNSArray() const { return slots_; }

    // Archiving: the elements' own values, in order, as an array under
    // "nsarray" of the archive.
    void encodeWithCoder(foundation::Dictionary& coder) const requires GxCodable<T> {
        foundation::Array values;
        values.reserve(slots_.size());
        for (const Ref& o : slots_) values.push_back(o ? foundation::Value(o->encodeValue()) : foundation::Value());
        coder.set(kGxArrayCoderKey, std::move(values));
    }
    // Restores what encodeWithCoder archived, the capacity the count. An
    // archive without an array under "nsarray", or with a value no element
    // is made from, restores nothing: false, and the array stays as it was.
    bool initWithCoder(const foundation::Dictionary& coder) requires GxCodable<T> {
        const foundation::Value* stored = coder.find(kGxArrayCoderKey);
        const foundation::Array* values = stored ? stored->asArray() : nullptr;
        if (!values) return false;
        std::vector<Ref> objects;
        objects.reserve(values->size());
        for (const foundation::Value& v : *values) {
            Ref o = T::decodeValue(v);
            if (!o) return false;
            objects.push_back(std::move(o));
        }
        initWithNSArray(objects);
        return true;
    }

    unsigned count() const { return unsigned(slots_.size()); }
    unsigned capacity() const { return capacity_; }
    bool empty() const { return slots_.empty(); }

    unsigned indexOfObject(const T* object) const {
        for (unsigned i = 0; i < count(); ++i)
            if (slots_[i].get() == object) return i;
        return kNotFound;
    }
    bool containsObject(const T* object) const { return indexOfObject(object) != kNotFound; }
    Ref objectAtIndex(unsigned i) const { return i < count() ? slots_[i] : nullptr; }
    Ref lastObject() const { return slots_.empty() ? nullptr : slots_.back(); }
    // A random element; never the index one past the end.
    Ref randomObject() const {
        if (slots_.empty()) return nullptr;
        float r = float(std::rand()) * (1.0f / 2147483648.0f);
        unsigned i = std::min(unsigned(float(count()) * r), count() - 1);
        return slots_[i];
    }

    void addObject(Ref object) {
        ensureRoomFor(1);
        slots_.push_back(std::move(object));
    }
    void addObjectsFromArray(const GxArray& other) { addObjectsFromNSArray(other.slots_); }
    void addObjectsFromNSArray(const std::vector<Ref>& objects) {
        // The room is made first and the count taken once, so `objects` may
        // be this array's own slots.
        const size_t n = objects.size();
        ensureRoomFor(unsigned(n));
        for (size_t i = 0; i < n; ++i) slots_.push_back(objects[i]);
    }
    // An index beyond the end appends.
    void insertObject(Ref object, unsigned index) {
        ensureRoomFor(1);
        slots_.insert(slots_.begin() + std::min(index, count()), std::move(object));
    }
    void removeObject(const T* object) { removeObjectAtIndex(indexOfObject(object)); }
    void removeObjectAtIndex(unsigned index) {
        if (index < count()) slots_.erase(slots_.begin() + index);
    }
    // For each element of `other` in order, its first occurrence here goes;
    // `other` may be this array (which then empties).
    void removeObjectsInArray(const GxArray& other) {
        const std::vector<Ref> each = other.slots_;
        for (auto& o : each) removeObject(o.get());
    }
    void fastRemoveObject(const T* object) { fastRemoveObjectAtIndex(indexOfObject(object)); }
    void fastRemoveObjectAtIndex(unsigned index) {
        if (index >= count()) return;
        if (index != count() - 1) slots_[index] = std::move(slots_.back());
        slots_.pop_back();
    }
    void removeLastObject() {
        if (!slots_.empty()) slots_.pop_back();
    }
    // Releases from the last element to the first; the capacity stays.
    void removeAllObjects() {
        while (!slots_.empty()) slots_.pop_back();
    }
    void exchangeObject(const T* a, const T* b) {
        unsigned i = indexOfObject(a), j = indexOfObject(b);
        if (i != kNotFound && j != kNotFound) exchangeObjectAtIndex(i, j);
    }
    void exchangeObjectAtIndex(unsigned i, unsigned j) {
        if (i < count() && j < count()) std::swap(slots_[i], slots_[j]);
    }
    void replaceObjectAtIndex(unsigned index, Ref object) {
        if (index >= count()) return;
        insertObject(std::move(object), index);
        removeObjectAtIndex(index + 1);
    }
    void reverseObjects() {
        for (unsigned i = 0; i < count() / 2; ++i) std::swap(slots_[i], slots_[count() - 1 - i]);
    }
    void reduceMemoryFootprint() {
        unsigned target = count() ? count() : 1;
        if (capacity_ == target) return;
        capacity_ = target;
        slots_.shrink_to_fit();
    }
    // Element-wise identity. Arrays of different lengths differ: comparing
    // only the receiver's count would call an array equal to a longer one
    // that starts with its elements, and not the other way round.
    bool isEqualToArray(const GxArray& other) const { return slots_ == other.slots_; }

    // "<GxArray = 0x…> = ( " then each element's description and ", ", then
    // ")"; "(null)" for an empty slot.
    std::string description() const requires requires(const T& object) {
        { object.description() } -> std::convertible_to<std::string>;
    }
    {
        char head[64];
        std::snprintf(head, sizeof head, "<GxArray = %p> = ( ", static_cast<const void*>(this));
        std::string s = head;
        for (const Ref& o : slots_) s += (o ? std::string(o->description()) : std::string("(null)")) + ", ";
        return s + ")";
    }

    // Sorting. A comparator answers an ordering result for (a, b): 1 when a
    // goes after b, 0 when they are equal, -1 when a goes first. The
    // comparators of the C forms take two slots; a selector is sent to the
    // element a with b as its argument: any callable that std::invoke takes
    // as (T& a, T& b), a pointer to a member function of T among them.
    using Comparator = std::function<int(const Ref&, const Ref&)>;

    // Bottom-up merge sort. On a tie the element of the right run is taken
    // first, as the engine has always merged (so it is not stable).
    void mergeSort(const Comparator& cmp) {
        sortSafely([&](std::vector<Ref>& v) { mergeSortSlots(v, cmp); });
    }
    // The merge sort with a comparator that also gets `context`.
    void sortUsingFunction(const std::function<int(const Ref&, const Ref&, void*)>& cmp, void* context) {
        mergeSort([&](const Ref& a, const Ref& b) { return cmp(a, b, context); });
    }
    // The merge sort, the selector sent to each left-hand element.
    template <class Selector>
    void sortUsingSelector(Selector selector) {
        mergeSort([&](const Ref& a, const Ref& b) { return sendCompare(selector, a, b); });
    }
    // Insertion sort: neighbours swap while the selector sent to the left one
    // with the right one answers 1; equal elements keep their order.
    template <class Selector>
    void insertionSort(Selector selector) {
        insertionSortUsingCFuncComparator([&](const Ref& a, const Ref& b) { return sendCompare(selector, a, b); });
    }
    // Insertion sort: neighbours swap while cmp(left, right) answers 1.
    void insertionSortUsingCFuncComparator(const Comparator& cmp) {
        sortSafely([&](std::vector<Ref>& v) {
            for (size_t i = 1; i < v.size(); ++i)
                for (size_t j = i; j > 0 && cmp(v[j - 1], v[j]) == 1; --j) std::swap(v[j - 1], v[j]);
        });
    }
    // An unstable sort over the slots: cmp(a, b) < 0 puts a first; the order
    // of equal elements is not kept. A heap sort rather than the library's
    // quicksort: that one may read past the ends of the slots when the
    // comparator contradicts itself (a buggy one, keys that are NaN), while
    // a heap sort stays inside them whatever it answers.
    void qsortUsingCFuncComparator(const Comparator& cmp) {
        auto less = [&](const Ref& a, const Ref& b) { return cmp(a, b) < 0; };
        sortSafely([&](std::vector<Ref>& v) {
            std::make_heap(v.begin(), v.end(), less);
            std::sort_heap(v.begin(), v.end(), less);
        });
    }
    // Bottom-up merge sort over the slots through a buffer of half the count;
    // on a tie the left element goes first, so equal elements keep their
    // order.
    void mergesortLUsingCFuncComparator(const Comparator& cmp) {
        sortSafely([&](std::vector<Ref>& v) { mergesortLSlots(v, cmp); });
    }

    // Bulk calls, in order over a copy of the slots (so a call may change the
    // array): the selector sent to each element, with `object` as argument in
    // the second form (an empty slot is passed by, as a call to no object
    // does nothing); and sent to `target` once per element, with the element
    // as argument.
    template <class Selector>
    void makeObjectsPerformSelector(Selector selector) const {
        const std::vector<Ref> each = slots_;
        for (const Ref& o : each)
            if (o) std::invoke(selector, *o);
    }
    template <class Selector, class Object>
    void makeObjectsPerformSelector(Selector selector, Object&& object) const {
        const std::vector<Ref> each = slots_;
        for (const Ref& o : each)
            if (o) std::invoke(selector, *o, object);
    }
    template <class Target, class Selector>
    void makeObjectPerformSelectorWithArrayObjects(Target&& target, Selector selector) const {
        const std::vector<Ref> each = slots_;
        for (const Ref& o : each) std::invoke(selector, target, o);
    }

    auto begin() const { return slots_.begin(); }
    auto end() const { return slots_.end(); }
    const std::vector<Ref>& slots() const { return slots_; }
    std::vector<Ref>& slots() { return slots_; }

private:
    // A sort runs over a copy of the slots: each element is held, and the
    // slots handed to the comparator stay, whatever a comparison does to the
    // array. An array that a comparison changed is left as it was changed.
    template <class SortOn>
    void sortSafely(SortOn sortOn) {
        const std::vector<Ref> before = slots_;
        std::vector<Ref> work = before;
        sortOn(work);
        if (slots_ == before) slots_ = std::move(work);
    }
    static void mergeSortSlots(std::vector<Ref>& v, const Comparator& cmp) {
        const unsigned n = unsigned(v.size());
        std::vector<Ref> buffer;
        buffer.reserve(n / 2 + 1);
        for (unsigned w = 1; w < n; w *= 2) {
            for (long end = long(n) - long(w) - 1; end >= 0; end -= long(2 * w)) {
                long start = std::max(0L, end - long(w) + 1);
                long rightEnd = std::min(long(n) - 1, end + long(w));
                buffer.assign(v.begin() + start, v.begin() + end + 1);
                long i = 0, j = end + 1, k = start, left = long(buffer.size());
                while (i < left && j <= rightEnd) {
                    if (cmp(v[j], buffer[i]) == 1)
                        v[k++] = buffer[i++];
                    else
                        v[k++] = v[j++];
                }
                while (i < left) v[k++] = buffer[i++];
            }
        }
    }
    static void mergesortLSlots(std::vector<Ref>& v, const Comparator& cmp) {
        const size_t n = v.size();
        std::vector<Ref> buffer;
        buffer.reserve(n / 2 + 1);
        for (size_t w = 1; w < n; w *= 2) {
            for (size_t start = 0; start + w < n; start += 2 * w) {
                const size_t mid = start + w, end = std::min(start + 2 * w, n);
                buffer.assign(v.begin() + long(start), v.begin() + long(mid));
                size_t i = 0, j = mid, k = start;
                while (i < buffer.size() && j < end) {
                    if (cmp(buffer[i], v[j]) > 0)
                        v[k++] = v[j++];
                    else
                        v[k++] = std::move(buffer[i++]);
                }
                while (i < buffer.size()) v[k++] = std::move(buffer[i++]);
            }
        }
    }

    // A selector's ordering result for (a, b); 0 (equal) when either slot is
    // empty, as a call to no object answers 0.
    template <class Selector>
    static int sendCompare(Selector& selector, const Ref& a, const Ref& b) {
        return a && b ? int(std::invoke(selector, *a, *b)) : 0;
    }
    void ensureRoomFor(unsigned extra) {
        while (count() + extra > capacity_) capacity_ *= 2;
        slots_.reserve(capacity_);
    }
    std::vector<Ref> slots_;
    unsigned capacity_;
};

}  // namespace engine2d
