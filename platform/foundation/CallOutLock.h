#pragma once
// A recursive lock that knows how often the calling thread holds it, so that
// a call out (a delegate, a block, an observer) can be made with none of
// those holds: callUnlocked lets go of them all for the length of the call
// and takes them back after. Whoever holds the lock around such a call finds
// on its return what other threads changed meanwhile, as it would after a
// call of its own delegate that changed it, and reads it again.

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

namespace foundation {

class CallOutLock {
public:
    void lock() {
        mutex_.lock();
        if (depth_++ == 0) owner_.store(std::this_thread::get_id());
    }
    void unlock() {
        if (--depth_ == 0) owner_.store(std::thread::id());
        mutex_.unlock();
    }
    bool try_lock() {
        if (!mutex_.try_lock()) return false;
        if (depth_++ == 0) owner_.store(std::this_thread::get_id());
        return true;
    }

    // Runs fn without this thread's holds of the lock (none, where it holds
    // none) and takes them all back after; returns what fn returns.
    template <class Fn>
    decltype(auto) callUnlocked(Fn&& fn) {
        const unsigned held = owner_.load() == std::this_thread::get_id() ? depth_ : 0;
        for (unsigned i = 0; i < held; ++i) unlock();
        struct Retake {
            CallOutLock& lock;
            unsigned held;
            ~Retake() {
                for (unsigned i = 0; i < held; ++i) lock.lock();
            }
        } retake{*this, held};
        return std::forward<Fn>(fn)();
    }

private:
    std::recursive_mutex mutex_;
    std::atomic<std::thread::id> owner_{};
    unsigned depth_ = 0;  // changed with the lock held
};

}  // namespace foundation
