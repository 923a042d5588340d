#pragma once
// Whole numbers and durations made from the floating-point amounts callers
// pass: time-outs, intervals, sizes and counts. A bare conversion of NaN, an
// infinity or a value past the target's range is undefined; these refuse NaN,
// take an endless amount as the longest there is, cut a huge one to the
// nearest end and the rest toward zero. (Lengths in points made into pixels
// go through ui::clampToInt.)
//
//   auto wait = foundation::durationFromSeconds<std::chrono::steady_clock::duration>(seconds);
//   if (!wait) return refuse("the time-out is not a number");
//   auto deadline = foundation::addClamped(std::chrono::steady_clock::now(), *wait);

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>

namespace foundation {

// v as a T: NaN gives nothing; +inf and values past T's top give its top,
// -inf and values past its bottom its bottom.
template <class T>
std::optional<T> wholeNumber(double v) {
    static_assert(std::is_integral_v<T>);
    if (std::isnan(v)) return std::nullopt;
    // T's top as a double may round up past it (2^63 for int64_t): at or
    // over it is past the range.
    if (v >= double(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    if (v <= double(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    return T(v);
}

// `seconds` as a duration D in D's ticks, by the rules of wholeNumber.
template <class D>
std::optional<D> durationFromSeconds(double seconds) {
    using Period = typename D::period;
    auto ticks = wholeNumber<typename D::rep>(seconds * double(Period::den) / double(Period::num));
    if (!ticks) return std::nullopt;
    return D(*ticks);
}

// a + b, or the nearest end of T when the sum is past it: a deadline made
// from now and an endless wait is the last moment there is.
template <class T>
T addClamped(T a, T b) {
    static_assert(std::is_integral_v<T>);
    T sum;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
}

// The time point d after t, or the clock's last (first) one past its range.
template <class Clock, class D>
std::chrono::time_point<Clock, D> addClamped(std::chrono::time_point<Clock, D> t, D d) {
    return std::chrono::time_point<Clock, D>(D(addClamped(t.time_since_epoch().count(), d.count())));
}

}  // namespace foundation
