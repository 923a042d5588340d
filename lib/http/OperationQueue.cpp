#include "lib/http/OperationQueue.h"

#include <algorithm>
#include <vector>

#include "lib/http/HttpRequest.h"

namespace http {

OperationQueue::OperationQueue(int max) : max_(max) {}

// A request's finish reads its queue and calls operationFinished() with the
// request's own lock held, and the request's lock comes before the queue's:
// each request is detached under its own lock with the queue's released. A
// request still held here is then either detached before its finish reads
// the queue, or its finish runs to the end before the detach returns; one
// that has already left the lists is inside operationFinished() and waited
// for. The thread that ends the queue is never waited for itself.
OperationQueue::~OperationQueue() {
    std::vector<std::shared_ptr<HttpRequest>> held;
    {
        foundation::MutexGuard lock(mutex_);
        ending_ = true;  // nothing more starts
        held.assign(running_.begin(), running_.end());
        held.insert(held.end(), waiting_.begin(), waiting_.end());
    }
    for (auto& r : held) r->detachFromOperationQueue(this);
    {
        foundation::MutexGuard lock(mutex_);
        const auto self = std::this_thread::get_id();
        auto othersInside = [&]() REQUIRES(mutex_) {
            return std::any_of(finishing_.begin(), finishing_.end(), [&](auto id) { return id != self; });
        };
        while (othersInside()) {
            if (auto hook = testHook.load()) hook(TestPoint::EndWaitsForFinish);
            finished_.wait(mutex_);
        }
        waiting_.clear();
        running_.clear();
    }
}

bool OperationQueue::addOperation(std::shared_ptr<HttpRequest> request) {
    return addOperation(std::move(request), 0, {});
}

bool OperationQueue::addOperation(std::shared_ptr<HttpRequest> request, int priority,
                                  std::vector<std::shared_ptr<HttpRequest>> dependencies) {
    // Outside the queue's lock: a finishing request takes its own lock first.
    if (!request->claimOperationQueue(this)) return false;
    {
        foundation::MutexGuard lock(mutex_);
        Scheduling& sched = scheduling_[request.get()];
        sched.priority = priority;
        for (auto& d : dependencies) sched.dependencies.push_back(d);
        waiting_.push_back(std::move(request));
    }
    startWaiting();
    return true;
}

int OperationQueue::maxConcurrentOperationCount() const {
    foundation::MutexGuard lock(mutex_);
    return max_;
}

void OperationQueue::setMaxConcurrentOperationCount(int count) {
    {
        foundation::MutexGuard lock(mutex_);
        max_ = count;
    }
    startWaiting();
}

size_t OperationQueue::operationCount() const {
    foundation::MutexGuard lock(mutex_);
    return waiting_.size() + running_.size();
}

size_t OperationQueue::runningCount() const {
    foundation::MutexGuard lock(mutex_);
    return running_.size();
}

void OperationQueue::setSuspended(bool suspended) {
    {
        foundation::MutexGuard lock(mutex_);
        suspended_ = suspended;
    }
    startWaiting();
}

bool OperationQueue::isSuspended() const {
    foundation::MutexGuard lock(mutex_);
    return suspended_;
}

// The waiting operations are cancelled before the running ones: a running
// request that ends on its cancel makes room, and the next one would start
// (and go out to its server) before the loop came to cancel it.
void OperationQueue::cancelAllOperations() {
    std::vector<std::shared_ptr<HttpRequest>> waiting, running;
    {
        foundation::MutexGuard lock(mutex_);
        waiting.assign(waiting_.begin(), waiting_.end());
        running.assign(running_.begin(), running_.end());
    }
    for (auto& r : waiting) r->cancel();
    for (auto& r : running) r->cancel();
}

std::vector<std::shared_ptr<HttpRequest>> OperationQueue::operations() const {
    foundation::MutexGuard lock(mutex_);
    std::vector<std::shared_ptr<HttpRequest>> all(running_.begin(), running_.end());
    all.insert(all.end(), waiting_.begin(), waiting_.end());
    return all;
}

void OperationQueue::operationFinished(HttpRequest* request) {
    {
        foundation::MutexGuard lock(mutex_);
        finishing_.push_back(std::this_thread::get_id());
    }
    finishOperation(request);
    foundation::MutexGuard lock(mutex_);
    finishing_.erase(std::find(finishing_.begin(), finishing_.end(), std::this_thread::get_id()));
    finished_.notify_all();
}

void OperationQueue::finishOperation(HttpRequest* request) {
    std::shared_ptr<HttpRequest> keep;  // released outside the lock
    {
        foundation::MutexGuard lock(mutex_);
        auto it = std::find_if(running_.begin(), running_.end(), [&](const auto& r) { return r.get() == request; });
        if (it == running_.end()) {
            it = std::find_if(waiting_.begin(), waiting_.end(), [&](const auto& r) { return r.get() == request; });
            if (it == waiting_.end()) return;
            keep = std::move(*it);
            waiting_.erase(it);
        } else {
            keep = std::move(*it);
            running_.erase(it);
        }
        scheduling_.erase(request);
    }
    keep.reset();
    if (auto hook = testHook.load()) hook(TestPoint::InsideFinish);
    startWaiting();
}

void OperationQueue::startWaiting() {
    std::vector<std::shared_ptr<HttpRequest>> toStart;
    {
        foundation::MutexGuard lock(mutex_);
        while (!ending_ && !suspended_ && !waiting_.empty() && int(running_.size()) < max_) {
            // The first waiting request of the highest priority whose
            // dependencies have all finished.
            auto best = waiting_.end();
            int bestPriority = 0;
            for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
                const Scheduling& sched = scheduling_[it->get()];
                bool ready = true;
                for (const auto& weak : sched.dependencies) {
                    auto d = weak.lock();
                    if (d && !d->isFinished()) ready = false;
                }
                if (ready && (best == waiting_.end() || sched.priority > bestPriority)) {
                    best = it;
                    bestPriority = sched.priority;
                }
            }
            if (best == waiting_.end()) break;
            running_.push_back(*best);
            toStart.push_back(*best);
            waiting_.erase(best);
        }
    }
    for (auto& r : toStart) r->start();
}

}  // namespace http
