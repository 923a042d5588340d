#pragma once
// The recursive lock the tracker, its dispatcher and the dispatcher's socket
// share. A call out to the app's delegate is made through callUnlocked, which
// lets go of every hold the calling thread has for the length of the call:
// the delegate may wait for another thread that records meanwhile.

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

class TrkClassLock {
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

    // Runs fn without this thread's holds of the lock and takes them all back
    // after. Whoever holds the lock around such a call finds on its return
    // what other threads changed meanwhile, as it would after a call of its
    // own delegate that changed it.
    void callUnlocked(const std::function<void()>& fn) {
        if (owner_.load() != std::this_thread::get_id()) {
            fn();
            return;
        }
        const unsigned held = depth_;
        for (unsigned i = 0; i < held; ++i) unlock();
        struct Retake {
            TrkClassLock& lock;
            unsigned held;
            ~Retake() {
                for (unsigned i = 0; i < held; ++i) lock.lock();
            }
        } retake{*this, held};
        fn();
    }

private:
    std::recursive_mutex mutex_;
    std::atomic<std::thread::id> owner_{};
    unsigned depth_ = 0;  // changed with the lock held
};
