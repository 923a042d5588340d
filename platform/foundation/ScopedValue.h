#pragma once
// Scopes that hold a flag, a counter or a state for the length of a call out
// (a delegate, a callback, an observer, a subclass's method) and give it back
// on every way out: a return, a break, an exception the callee throws. A flag
// set and cleared by hand around such a call stays set for good when the
// callee throws or a return is added between the two lines (scripts/flag-scopes
// finds such pairs).
//
//     foundation::ScopedValue busy(busy_, true);        // busy_ back to what it was
//     foundation::ScopedCount nested(depth_);           // ++depth_, --depth_ at the end
//     foundation::OnScopeExit done([this] { applyQueued(); });
//
// Where giving back also does work (applying changes queued while the flag
// was set), OnScopeExit runs it on every exit as well. Its function may throw
// when the scope ends normally; it must not throw while an exception from the
// scope is on its way out (the program ends there, as for any destructor).

#include <utility>

namespace foundation {

// Sets `place` to `value` and puts back the value it had when the scope ends.
// A nested scope on the same place gives back the outer one's value.
template <class T>
class ScopedValue {
public:
    ScopedValue(T& place, T value) : place_(place), old_(std::exchange(place, std::move(value))) {}
    ~ScopedValue() {
        if (!kept_) place_ = std::move(old_);
    }
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;

    // Leaves the value set when the scope ends: for a flag that stays set once
    // what it marks has started (and is cleared by whatever ends that).
    void keep() { kept_ = true; }

private:
    T& place_;
    T old_;
    bool kept_ = false;
};

// Counts `counter` up, and down again when the scope ends.
template <class T>
class ScopedCount {
public:
    explicit ScopedCount(T& counter) : counter_(counter) { ++counter_; }
    ~ScopedCount() { --counter_; }
    ScopedCount(const ScopedCount&) = delete;
    ScopedCount& operator=(const ScopedCount&) = delete;

private:
    T& counter_;
};

// Runs `fn` when the scope ends, however it ends.
template <class Fn>
class OnScopeExit {
public:
    explicit OnScopeExit(Fn fn) : fn_(std::move(fn)) {}
    ~OnScopeExit() noexcept(false) { fn_(); }
    OnScopeExit(const OnScopeExit&) = delete;
    OnScopeExit& operator=(const OnScopeExit&) = delete;

private:
    Fn fn_;
};

}  // namespace foundation
