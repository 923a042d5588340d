#include "lib/engine2d/support/GxThreadBlocks.h"

#include <condition_variable>

#include "platform/foundation/ThreadSafety.h"

namespace engine2d {

namespace {

// Lets the waiting caller go when the posted work is gone: run, or dropped
// with its loop.
struct Done {
    foundation::Mutex mutex;
    std::condition_variable_any cv;
    bool done GUARDED_BY(mutex) = false;
};
struct Signal {
    explicit Signal(std::shared_ptr<Done> s) : state(std::move(s)) {}
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;
    std::shared_ptr<Done> state;
    ~Signal() {
        foundation::MutexGuard lock(state->mutex);
        state->done = true;
        state->cv.notify_all();
    }
};

void executeBlock(const std::function<void()>& block) {
    if (block) block();
}

void executeBlock2(const GxObjectWith2Params& params) {
    if (params.block) params.block(params.param);
}

void send(foundation::RunLoop& thread, std::function<void()> work, bool waitUntilDone) {
    if (!waitUntilDone) {
        thread.post(std::move(work));
        return;
    }
    if (thread.isCurrent()) {
        work();
        return;
    }
    auto state = std::make_shared<Done>();
    {
        // The work (and whatever it holds, an object carried to the thread)
        // goes before the signal lets the caller go, whether it ran or was
        // dropped with its loop: the members go in the reverse of this order.
        struct Posted {
            std::shared_ptr<Signal> signal;
            std::function<void()> work;
        };
        thread.post([posted = Posted{std::make_shared<Signal>(state), std::move(work)}]() mutable {
            posted.work();
            posted.work = nullptr;
        });
    }
    foundation::MutexGuard lock(state->mutex);
    while (!state->done) state->cv.wait(state->mutex);
}

}  // namespace

void performBlock(foundation::RunLoop& thread, std::function<void()> block, bool waitUntilDone) {
    send(
        thread, [block = std::move(block)] { executeBlock(block); }, waitUntilDone);
}

void performBlock(foundation::RunLoop& thread, std::function<void(const std::shared_ptr<void>&)> block,
                  std::shared_ptr<void> object, bool waitUntilDone) {
    GxObjectWith2Params params{std::move(block), std::move(object)};
    send(
        thread, [params = std::move(params)] { executeBlock2(params); }, waitUntilDone);
}

}  // namespace engine2d
