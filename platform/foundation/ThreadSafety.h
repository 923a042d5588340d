#pragma once
// Annotations for clang's thread-safety analysis (-Wthread-safety): which
// lock guards a member (GUARDED_BY), which locks a function needs held
// (REQUIRES) or must not hold (EXCLUDES), and the types that are locks
// (CAPABILITY) or hold one for a scope (SCOPED_CAPABILITY). Other compilers
// see nothing. scripts/thread-safety runs the analysis over a folder.
//
//   mutable foundation::RecursiveMutex lock_;
//   int count_ GUARDED_BY(lock_) = 0;
//   void bump() REQUIRES(lock_) { ++count_; }
//   int count() const {
//       foundation::RecursiveGuard l(lock_);
//       return count_;
//   }

#include <mutex>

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

// A recursive mutex the analysis knows as a lock. The analysis itself does
// not count re-entry: a function that may be entered with the lock held
// either says REQUIRES or takes the lock itself, never both.
class CAPABILITY("mutex") RecursiveMutex {
public:
    void lock() ACQUIRE() { mutex_.lock(); }
    void unlock() RELEASE() { mutex_.unlock(); }
    bool try_lock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }

private:
    std::recursive_mutex mutex_;
};

// Holds a RecursiveMutex for its scope.
class SCOPED_CAPABILITY RecursiveGuard {
public:
    explicit RecursiveGuard(RecursiveMutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
    ~RecursiveGuard() RELEASE() { mutex_.unlock(); }
    RecursiveGuard(const RecursiveGuard&) = delete;
    RecursiveGuard& operator=(const RecursiveGuard&) = delete;

private:
    RecursiveMutex& mutex_;
};

}  // namespace foundation
