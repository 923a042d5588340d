// GL contexts and the thread they are current on.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/gl/Context.h"
#include "tests/support/RequireGL.h"

namespace {

// A thread that runs what it is given, one at a time, and waits for the next.
class Worker {
public:
    Worker() : thread_([this] { loop(); }) {}
    ~Worker() {
        run(nullptr);
        thread_.join();
    }
    // Runs fn on the worker and returns once it ran (nullptr ends the worker).
    void run(std::function<void()> fn) {
        std::unique_lock<std::mutex> l(m_);
        const bool last = !fn;
        task_ = std::move(fn);
        pending_ = true;
        cv_.notify_all();
        if (!last) cv_.wait(l, [&] { return !pending_; });
    }

private:
    void loop() {
        for (;;) {
            std::function<void()> fn;
            {
                std::unique_lock<std::mutex> l(m_);
                cv_.wait(l, [&] { return pending_; });
                fn = std::move(task_);
                if (!fn) return;
            }
            fn();
            std::lock_guard<std::mutex> l(m_);
            pending_ = false;
            cv_.notify_all();
        }
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::function<void()> task_;
    bool pending_ = false;
    std::thread thread_;
};

}  // namespace

// A context destroyed on another thread than the one it is current on is
// no longer that thread's current context, and a new one made current
// there is made current, wherever it was allocated.
TEST(GLContext, ADestroyedContextIsCurrentNowhere) {
    REQUIRE_GL();
    Worker worker;
    auto context = gl::Context::create();
    ASSERT_TRUE(context);
    bool made = false;
    worker.run([&] { made = context->makeCurrent(); });
    ASSERT_TRUE(made);
    context.reset();
    gl::Context* seen = reinterpret_cast<gl::Context*>(1);
    bool next = false, nextCurrent = false;
    worker.run([&] {
        seen = gl::Context::current();
        auto another = gl::Context::create();
        next = another && another->makeCurrent();
        nextCurrent = gl::Context::current() == another.get();
    });
    EXPECT_EQ(seen, nullptr);
    EXPECT_TRUE(next);
    EXPECT_TRUE(nextCurrent);
}
