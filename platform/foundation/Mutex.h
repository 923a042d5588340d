#pragma once
// A mutex and a recursive mutex that know which thread holds them, so a
// function that must be called with the lock held says so in code:
//
//   bool Store::writeLocked() {
//       QUENTA_ASSERT_HELD(mutex_);
//       ...
//
// Both are what std::mutex and std::recursive_mutex are to std::lock_guard,
// std::unique_lock and std::condition_variable_any. The owner is kept in
// every build (a relaxed store on each lock and unlock); the check is a
// debug assertion.

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/foundation/Assert.h"

namespace foundation {

class Mutex {
public:
    void lock() {
        mutex_.lock();
        owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    bool try_lock() {
        if (!mutex_.try_lock()) return false;
        owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
        return true;
    }
    void unlock() {
        owner_.store(std::thread::id(), std::memory_order_relaxed);
        mutex_.unlock();
    }
    // Only the holder ever finds its own id here, so the answer is exact for
    // the calling thread.
    bool heldByThisThread() const { return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

private:
    std::mutex mutex_;
    std::atomic<std::thread::id> owner_{};
};

class RecursiveMutex {
public:
    void lock() {
        mutex_.lock();
        if (depth_++ == 0) owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    bool try_lock() {
        if (!mutex_.try_lock()) return false;
        if (depth_++ == 0) owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
        return true;
    }
    void unlock() {
        if (--depth_ == 0) owner_.store(std::thread::id(), std::memory_order_relaxed);
        mutex_.unlock();
    }
    bool heldByThisThread() const { return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

private:
    std::recursive_mutex mutex_;
    std::atomic<std::thread::id> owner_{};
    unsigned depth_ = 0;  // changed with the lock held
};

}  // namespace foundation

// Checks, in debug builds, that the calling thread holds `mutex` (a Mutex,
// a RecursiveMutex or a Condition).
#define QUENTA_ASSERT_HELD(mutex) QUENTA_DEBUG_ASSERT((mutex).heldByThisThread(), "called without " #mutex " held")
