#pragma once
// Annotations for clang's thread-safety analysis (-Wthread-safety): which
// lock guards a member (GUARDED_BY), which locks a function needs held
// (REQUIRES) or must not hold (EXCLUDES), and the types that are locks
// (CAPABILITY) or hold one for a scope (SCOPED_CAPABILITY). Other compilers
// see nothing. scripts/thread-safety runs the analysis over a folder.
//
// The locks here also know which thread holds them, so a function that must
// be called with one held checks it where the analysis does not run, in
// debug builds: QUENTA_ASSERT_HELD(lock_).
//
//   mutable foundation::Mutex lock_;
//   int count_ GUARDED_BY(lock_) = 0;
//   void bump() REQUIRES(lock_) { ++count_; }
//   int count() const {
//       foundation::MutexGuard l(lock_);
//       return count_;
//   }
//
// In the folders the analysis checks (docs/internals/threads.md names them,
// and the locks there it does not see), a lock that guards data is one of
// these (not std::mutex), and the data says GUARDED_BY it: that is what lets
// the analysis see the locking. Hold it with a Guard (MutexGuard,
// RecursiveGuard), not std::lock_guard, which the analysis cannot follow.
// Other folders keep plain std::mutex locks, each private to its class or
// file but for the two threads.md names; the Locked.h accessors are for fields the analysis does not check.

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/foundation/Assert.h"

#if defined(__clang__)
#define QUENTA_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define QUENTA_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) QUENTA_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY QUENTA_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) QUENTA_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) QUENTA_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) QUENTA_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) QUENTA_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) QUENTA_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) QUENTA_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) QUENTA_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define RETURN_CAPABILITY(x) QUENTA_THREAD_ANNOTATION(lock_returned(x))
// For a function the analysis cannot follow; say why beside it.
#define NO_THREAD_SAFETY_ANALYSIS QUENTA_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace foundation {

// A mutex the analysis knows as a lock, that knows its holder. It is to
// std::lock_guard, std::unique_lock and std::condition_variable_any what
// std::mutex is. The holder is kept in every build (a relaxed store at each
// lock and unlock); only the holder ever finds its own id there, so the
// answer is exact for the calling thread.
class CAPABILITY("mutex") Mutex {
public:
    void lock() ACQUIRE() {
        mutex_.lock();
        owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    void unlock() RELEASE() {
        owner_.store(std::thread::id(), std::memory_order_relaxed);
        mutex_.unlock();
    }
    bool try_lock() TRY_ACQUIRE(true) {
        if (!mutex_.try_lock()) return false;
        owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
        return true;
    }
    bool heldByThisThread() const { return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

private:
    std::mutex mutex_;
    std::atomic<std::thread::id> owner_{};
};

// A recursive mutex the analysis knows as a lock. The analysis itself does
// not count re-entry: a function that may be entered with the lock held
// either says REQUIRES or takes the lock itself, never both. It knows its
// holder as Mutex does, at any depth.
class CAPABILITY("mutex") RecursiveMutex {
public:
    void lock() ACQUIRE() {
        mutex_.lock();
        if (depth_++ == 0) owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    void unlock() RELEASE() {
        if (--depth_ == 0) owner_.store(std::thread::id(), std::memory_order_relaxed);
        mutex_.unlock();
    }
    bool try_lock() TRY_ACQUIRE(true) {
        if (!mutex_.try_lock()) return false;
        if (depth_++ == 0) owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
        return true;
    }
    bool heldByThisThread() const { return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

private:
    std::recursive_mutex mutex_;
    std::atomic<std::thread::id> owner_{};
    unsigned depth_ = 0;  // changed with the lock held
};

// Holds a lock (a Mutex, a RecursiveMutex, or any type the analysis knows
// as a capability) for its scope. std::lock_guard does the same, but the
// analysis does not see it take the lock.
template <class Lock>
class SCOPED_CAPABILITY Guard {
public:
    explicit Guard(Lock& lock) ACQUIRE(lock) : lock_(lock) { lock_.lock(); }
    ~Guard() RELEASE() { lock_.unlock(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    Lock& lock_;
};
using MutexGuard = Guard<Mutex>;
using RecursiveGuard = Guard<RecursiveMutex>;

}  // namespace foundation

// Checks, in debug builds, that the calling thread holds `lock` (a Mutex, a
// RecursiveMutex or a Condition).
#define QUENTA_ASSERT_HELD(lock) QUENTA_DEBUG_ASSERT((lock).heldByThisThread(), "called without " #lock " held")
