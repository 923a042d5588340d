#pragma once
// A queue for a batch of requests: it starts suspended (nothing runs until
// go()), runs at most four at once, tells one delegate about each request's
// events and about the end of the batch, sums the batch's progress, and by
// default cancels the rest of the batch when one request fails.
//
// Requests added here report to the queue (their queue()) as well as to
// their own delegate, on the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <set>

#include "lib/http/HttpRequest.h"
#include "lib/http/OperationQueue.h"
#include "platform/foundation/WeakRef.h"

namespace http {

class HttpNetworkQueue;

// What addOperation's assertion says when given anything that is not a request.
inline const std::string kAttemptToAddInvalidRequest = "AttemptToAddInvalidRequest";
inline const std::string kAttemptToAddInvalidRequestReason =
    "Attempted to add an object that was not an HttpRequest to an HttpNetworkQueue";

class HttpNetworkQueue : public HttpRequestDelegate,
                         public HttpProgressDelegate,
                         public std::enable_shared_from_this<HttpNetworkQueue> {
public:
    using QueueSelector = std::function<void(HttpRequestDelegate&, HttpNetworkQueue&)>;
    using RedirectSelector = std::function<void(HttpRequestDelegate&, HttpRequest&, const net::Url&)>;

    // A new queue: suspended, at most 4 at once, cancels all on failure.
    static std::shared_ptr<HttpNetworkQueue> queue();
    ~HttpNetworkQueue() override;

    void go();
    // Cancels everything, clears the delegate, progress delegates and
    // selectors (not the redirect selector) and suspends the queue.
    void reset();
    // Zeroes the four byte counters, then cancels every request. Each
    // cancelled request of the batch fails (code 4) and is reported as any
    // failure is, down to the queue-finish selector.
    void cancelAllOperations();
    void setSuspended(bool suspended);
    bool isSuspended() const;
    int maxConcurrentOperationCount() const;
    void setMaxConcurrentOperationCount(int count);

    // Adds a request. Anything else (a null request, another object) is a
    // programming error: a failed assertion "AttemptToAddInvalidRequest:
    // ..." (a build without debug checks reports it and goes on), and the
    // object is refused (false). So is, without an assertion, a request
    // already in this batch or in another queue, or one that has ended:
    // nothing is counted. With accurate progress, the request's body is built
    // at once and its length added to the upload total, and a GET added
    // while suspended runs after a HEAD request for its size.
    bool addOperation(const HttpRequestRef& request);
    template <typename T>
    bool addOperation(const std::shared_ptr<T>& object) {
        return addOperation(std::dynamic_pointer_cast<HttpRequest>(object));
    }
    void addHEADOperation(const HttpRequestRef& request);

    HttpRequestDelegate* delegate() const;
    void setDelegate(HttpRequestDelegate* delegate);
    void setRequestDidStartSelector(RequestSelector s);
    void setRequestDidReceiveResponseHeadersSelector(HeadersSelector s);
    void setRequestWillRedirectSelector(RedirectSelector s);
    RedirectSelector requestWillRedirectSelector() const;
    void setRequestDidFinishSelector(RequestSelector s);
    void setRequestDidFailSelector(RequestSelector s);
    void setQueueDidFinishSelector(QueueSelector s);
    bool hasSelectorsOtherThanRedirect() const;

    bool shouldCancelAllRequestsOnFailure() const;
    void setShouldCancelAllRequestsOnFailure(bool on);
    bool showAccurateProgress() const;
    void setShowAccurateProgress(bool on);
    int requestsCount() const;
    uint64_t bytesUploadedSoFar() const;
    uint64_t totalBytesToUpload() const;
    uint64_t bytesDownloadedSoFar() const;
    uint64_t totalBytesToDownload() const;
    foundation::Value userInfo() const;
    void setUserInfo(foundation::Value info);

    // The whole batch's progress goes to these (not owned); setting one
    // resets it to 0.
    HttpProgressDelegate* uploadProgressDelegate() const;
    void setUploadProgressDelegate(HttpProgressDelegate* delegate);
    HttpProgressDelegate* downloadProgressDelegate() const;
    void setDownloadProgressDelegate(HttpProgressDelegate* delegate);

    // HttpProgressDelegate: progress reports of the queue's requests.
    void requestDidReceiveBytes(HttpRequest& request, int64_t amount) override;
    void requestDidSendBytes(HttpRequest& request, int64_t amount) override;
    void requestIncrementDownloadSizeBy(HttpRequest& request, int64_t amount) override;
    void requestIncrementUploadSizeBy(HttpRequest& request, int64_t amount) override;
    // A request may ask the queue about a redirect only when a redirect
    // selector and a delegate are set; about credentials only when the
    // delegate itself answers them.
    bool respondsToWillRedirect() const override;
    void requestWillRedirectToURL(HttpRequest& request, const net::Url& url) override;
    bool respondsToAuthenticationNeeded() const override;
    void authenticationNeededForRequest(HttpRequest& request) override;
    bool respondsToProxyAuthenticationNeeded() const override;
    void proxyAuthenticationNeededForRequest(HttpRequest& request) override;

    // A new suspended queue with the same delegate, selectors, flags and user info.
    std::shared_ptr<HttpNetworkQueue> copy() const;

    // HttpRequestDelegate: the requests' events.
    void requestStarted(HttpRequest& request) override;
    void request(HttpRequest& request, const ResponseHeaders& headers) override;
    void requestFinished(HttpRequest& request) override;
    void requestFailed(HttpRequest& request) override;

private:
    HttpNetworkQueue();
    // Whether the request is one of the batch (not a HEAD helper, not
    // cancelled by the queue).
    bool isMember(HttpRequest& request) const;

    // The batch's progress in one direction: bytes so far, the expected
    // total and who hears of it. Guarded by mutex_.
    enum class Direction { Upload, Download };
    struct Progress {
        uint64_t soFar = 0;
        uint64_t total = 0;
        foundation::WeakRef<HttpProgressDelegate> delegate;  // one destroyed reads nullptr
    };
    Progress& progress(Direction d) REQUIRES(mutex_) { return d == Direction::Upload ? upload_ : download_; }
    void setProgressDelegate(Direction d, HttpProgressDelegate* delegate);
    // Adds bytes done (or, with `toTotal`, to the expected total) and tells
    // the direction's delegate the fraction done.
    void addProgress(Direction d, int64_t amount, bool toTotal);
    // Copies the selector and the delegate under the lock, then sends the
    // selector to the delegate outside it (a selector may call the queue).
    template <class Selector, class... Args>
    void sendToDelegate(Selector HttpNetworkQueue::*selector, Args&... args);
    // A member of the batch finished or failed: it leaves the batch, the
    // delegate hears it, then that the batch is done when it was the last; a
    // failure may cancel the rest.
    void memberEnded(HttpRequest& request, bool failed);

    // Guards the members below but the operation queue (which has its own
    // lock). It is recursive: addOperation() adds the HEAD request with it
    // held.
    mutable foundation::RecursiveMutex mutex_;
    OperationQueue operations_{4};
    foundation::WeakRef<HttpRequestDelegate> delegate_ GUARDED_BY(mutex_);
    RequestSelector didStart_ GUARDED_BY(mutex_);
    RequestSelector didFinish_ GUARDED_BY(mutex_);
    RequestSelector didFail_ GUARDED_BY(mutex_);
    HeadersSelector didReceiveHeaders_ GUARDED_BY(mutex_);
    RedirectSelector willRedirect_ GUARDED_BY(mutex_);
    QueueSelector queueDidFinish_ GUARDED_BY(mutex_);
    bool shouldCancelAllRequestsOnFailure_ GUARDED_BY(mutex_) = true;
    bool showAccurateProgress_ GUARDED_BY(mutex_) = false;
    int requestsCount_ GUARDED_BY(mutex_) = 0;
    // Requests ever added to a batch: tells whether a request-finished or
    // failed selector added more.
    uint64_t membersAdded_ GUARDED_BY(mutex_) = 0;
    Progress upload_ GUARDED_BY(mutex_);
    Progress download_ GUARDED_BY(mutex_);
    foundation::Value userInfo_ GUARDED_BY(mutex_);
    std::set<const HttpRequest*> members_ GUARDED_BY(mutex_);
    std::set<const HttpRequest*> headRequests_ GUARDED_BY(mutex_);
};

}  // namespace http
