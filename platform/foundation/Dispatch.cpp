#include "platform/foundation/Dispatch.h"

#include "platform/foundation/Background.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/WholeNumber.h"

#include <chrono>
#include <exception>
#include <memory>

namespace foundation {

namespace {
thread_local const SerialQueue* tCurrentQueue = nullptr;
}

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)), thread_([this] { loop(); }) {}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();  // destroyed by its own task: let the thread end by itself
        } else {
            thread_.join();
        }
    }
}

void SerialQueue::loop() {
    tCurrentQueue = this;
    if (!label_.empty()) setThreadName(label_);
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            cv_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty()) return;  // stopping and nothing left
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // A task that throws has no caller to hear of it: it is logged, and
        // the queue goes on with the next (its thread ending would end the
        // process, and leave every later task and waiter behind).
        try {
            task();
        } catch (const std::exception& e) {
            warn("serial queue %s: a task threw: %s", label_.c_str(), e.what());
        } catch (...) {
            warn("serial queue %s: a task threw", label_.c_str());
        }
    }
}

void SerialQueue::async(std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(fn));
    }
    cv_.notify_one();
}

void SerialQueue::sync(const std::function<void()>& fn) {
    if (isCurrent()) {
        fn();
        return;
    }
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    // What fn throws goes to the waiting caller, as it would inline.
    std::exception_ptr thrown;
    async([&] {
        try {
            fn();
        } catch (...) {
            thrown = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(m);
        done = true;
        cv.notify_one();
    });
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return done; });
    if (thrown) std::rethrow_exception(thrown);
}

bool SerialQueue::isCurrent() const { return tCurrentQueue == this; }

void dispatchGlobal(std::function<void()> fn) { dispatchBackground(std::move(fn)); }

void Semaphore::signal() {
    // Notified under the lock: a waiter that sees the count cannot return (and
    // destroy a semaphore on its stack) before the signaller is out of notify_one.
    std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
    cv_.notify_one();
}

void Semaphore::wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return count_ > 0; });
    --count_;
}

namespace {

// The moment `seconds` of real time from now: an endless wait ends at the
// clock's last moment; NaN is no time-out at all.
std::optional<std::chrono::steady_clock::time_point> deadlineIn(double seconds) {
    auto wait = durationFromSeconds<std::chrono::steady_clock::duration>(seconds);
    if (!wait) return std::nullopt;
    return addClamped(std::chrono::steady_clock::now(), *wait);
}

}  // namespace

bool Semaphore::waitFor(double seconds) {
    const auto deadline = deadlineIn(seconds);
    std::unique_lock<std::mutex> lock(mutex_);
    if (!deadline || !cv_.wait_until(lock, *deadline, [this] { return count_ > 0; })) return false;
    --count_;
    return true;
}

bool Condition::waitFor(double seconds) {
    QUENTA_ASSERT_HELD(mutex_);
    const auto deadline = deadlineIn(seconds);
    return deadline && cv_.wait_until(mutex_, *deadline) == std::cv_status::no_timeout;
}

}  // namespace foundation
