#pragma once
// A queue that runs at most N requests at once, in the order they were added.
// Starting a request only hands its work to the request thread, so the queue
// needs no thread of its own.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "platform/foundation/ThreadSafety.h"

namespace http {

class HttpRequest;

class OperationQueue {
public:
    explicit OperationQueue(int maxConcurrentOperationCount);
    // A queue that goes while its requests run lets go of them: each is
    // detached (it finishes without calling back here) and none of those
    // waiting starts. A finish already inside the queue, on another thread,
    // is waited out.
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    // A request already in a queue (this one or another), or one that has
    // ended, is not added: false. (Started twice it would hold a place of
    // the queue for good.)
    bool addOperation(std::shared_ptr<HttpRequest> request);
    // Among waiting requests, a higher priority starts first (equal ones in
    // the order added); a request starts only after its dependencies have
    // finished.
    bool addOperation(std::shared_ptr<HttpRequest> request, int priority,
                      std::vector<std::shared_ptr<HttpRequest>> dependencies);
    // A suspended queue starts nothing (running requests go on).
    void setSuspended(bool suspended);
    bool isSuspended() const;
    // Cancels every request of the queue, running or waiting (a waiting one
    // still starts, only to end at once).
    void cancelAllOperations();
    std::vector<std::shared_ptr<HttpRequest>> operations() const;
    int maxConcurrentOperationCount() const;
    // A larger limit starts waiting requests at once.
    void setMaxConcurrentOperationCount(int count);
    // Requests added and not yet finished (running or waiting).
    size_t operationCount() const;
    size_t runningCount() const;

    // Called by a request of this queue when it has finished.
    void operationFinished(HttpRequest* request);

    // For tests: called, when set, on a finishing request's thread once the
    // queue has let go of the request and before it starts the next
    // (InsideFinish), and, with the queue's lock held, when the queue's end
    // waits for such a finish (EndWaitsForFinish). It must not call the queue.
    enum class TestPoint { InsideFinish, EndWaitsForFinish };
    static inline std::atomic<void (*)(TestPoint)> testHook{nullptr};

private:
    void finishOperation(HttpRequest* request);
    void startWaiting();
    mutable foundation::Mutex mutex_;
    // The threads now inside operationFinished(), and the queue's end
    // waiting for them to leave.
    std::vector<std::thread::id> finishing_ GUARDED_BY(mutex_);
    std::condition_variable_any finished_;
    bool ending_ GUARDED_BY(mutex_) = false;
    int max_ GUARDED_BY(mutex_);
    std::deque<std::shared_ptr<HttpRequest>> waiting_ GUARDED_BY(mutex_);
    std::deque<std::shared_ptr<HttpRequest>> running_ GUARDED_BY(mutex_);
    bool suspended_ GUARDED_BY(mutex_) = false;
    struct Scheduling {
        int priority = 0;
        std::vector<std::weak_ptr<HttpRequest>> dependencies;
    };
    std::map<const HttpRequest*, Scheduling> scheduling_ GUARDED_BY(mutex_);
};

}  // namespace http
