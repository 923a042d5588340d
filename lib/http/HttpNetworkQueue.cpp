#include "lib/http/HttpNetworkQueue.h"

#include "platform/foundation/Assert.h"

namespace http {
namespace {

// The indicator shows 0 on the main thread, unless it went meanwhile.
void showNoProgress(foundation::WeakRef<HttpProgressDelegate> indicator) {
    if (!indicator) return;
    foundation::performOnMainThread([indicator] {
        if (HttpProgressDelegate* d = indicator) d->setProgress(0);
    });
}

}  // namespace

std::shared_ptr<HttpNetworkQueue> HttpNetworkQueue::queue() {
    return std::shared_ptr<HttpNetworkQueue>(new HttpNetworkQueue());
}

HttpNetworkQueue::HttpNetworkQueue() { operations_.setSuspended(true); }

HttpNetworkQueue::~HttpNetworkQueue() {
    // No request may call back into a queue that is gone (the operation
    // queue, in its own end, detaches the requests from itself).
    for (auto& r : operations_.operations()) r->setQueue(nullptr);
}

void HttpNetworkQueue::go() { operations_.setSuspended(false); }

void HttpNetworkQueue::setSuspended(bool suspended) { operations_.setSuspended(suspended); }
bool HttpNetworkQueue::isSuspended() const { return operations_.isSuspended(); }
int HttpNetworkQueue::maxConcurrentOperationCount() const { return operations_.maxConcurrentOperationCount(); }
void HttpNetworkQueue::setMaxConcurrentOperationCount(int count) { operations_.setMaxConcurrentOperationCount(count); }

void HttpNetworkQueue::reset() {
    cancelAllOperations();
    {
        foundation::RecursiveGuard lock(mutex_);
        delegate_ = nullptr;
        upload_.delegate = nullptr;
        download_.delegate = nullptr;
        didStart_ = nullptr;
        didReceiveHeaders_ = nullptr;
        didFail_ = nullptr;
        didFinish_ = nullptr;
        queueDidFinish_ = nullptr;
    }
    operations_.setSuspended(true);
}

void HttpNetworkQueue::cancelAllOperations() {
    {
        foundation::RecursiveGuard lock(mutex_);
        upload_.soFar = upload_.total = download_.soFar = download_.total = 0;
        // The requests stay in the batch: each fails as cancelled, is heard
        // by the fail selector and counts down, so the batch still ends.
    }
    operations_.cancelAllOperations();
}

bool HttpNetworkQueue::addOperation(const HttpRequestRef& request) {
    if (!request) {
        QUENTA_ASSERT(request, kAttemptToAddInvalidRequest + ": " + kAttemptToAddInvalidRequestReason);
        return false;
    }
    // A request already in the batch, or in another queue, or one that has
    // ended, is not added: the batch would count it and never hear it end.
    if (!request->mayJoinOperationQueue()) return false;
    bool accurate;
    {
        foundation::RecursiveGuard lock(mutex_);
        if (!members_.insert(request.get()).second) return false;
        ++requestsCount_;
        ++membersAdded_;
        accurate = showAccurateProgress_;
    }
    // The queue hears the request from here on: a body that cannot be built
    // below fails the request, and that failure ends it in the batch.
    request->setQueue(shared_from_this());
    // With accurate progress the body is built now, so that its length (a
    // form, a file, a compressed body) counts in the batch's upload total.
    // It is built outside the queue's lock: a failure may be reported at once.
    if (accurate) request->buildPostBodyNow();
    std::vector<HttpRequestRef> dependencies;
    {
        foundation::RecursiveGuard lock(mutex_);
        if (accurate) {
            // A GET with a body has become a POST: only a plain GET gets a HEAD request.
            if (request->requestMethod() == "GET" && operations_.isSuspended() && !request->error()) {
                HttpRequestRef head = request->HEADRequest();
                addHEADOperation(head);
                dependencies.push_back(head);
                if (request->shouldResetDownloadProgress()) {
                    showNoProgress(download_.delegate);
                    request->setShouldResetDownloadProgress(false);
                }
            }
            upload_.total += request->postLength();
        } else {
            download_.total += 1;
            upload_.total += 1;
        }
        // The queue has counted the request's upload: the request itself
        // announces no size of its own.
        if (request->shouldResetUploadProgress()) {
            showNoProgress(upload_.delegate);
            request->setShouldResetUploadProgress(false);
        }
        request->setShowAccurateProgress(accurate);
    }
    if (!operations_.addOperation(request, 0, dependencies)) {
        foundation::RecursiveGuard lock(mutex_);
        // Ended while it was added (a body that could not be built): the
        // batch has heard it. Otherwise another queue took it meanwhile
        // (from another thread): it is no member of this batch.
        if (!members_.erase(request.get())) return true;
        --requestsCount_;  // by hand: the count of a request that did not join after all
        return false;
    }
    return true;
}

void HttpNetworkQueue::addHEADOperation(const HttpRequestRef& request) {
    if (!request) return;
    request->setRequestMethod("HEAD");
    request->setShowAccurateProgress(true);
    {
        foundation::RecursiveGuard lock(mutex_);
        headRequests_.insert(request.get());
    }
    request->setQueue(shared_from_this());
    operations_.addOperation(request, 10, {});
}

bool HttpNetworkQueue::isMember(HttpRequest& request) const {
    foundation::RecursiveGuard lock(mutex_);
    return members_.count(&request) > 0;
}

// ---- accessors ------------------------------------------------------------------

HttpRequestDelegate* HttpNetworkQueue::delegate() const {
    foundation::RecursiveGuard lock(mutex_);
    return delegate_;
}
void HttpNetworkQueue::setDelegate(HttpRequestDelegate* d) {
    foundation::RecursiveGuard lock(mutex_);
    delegate_ = d;
}
void HttpNetworkQueue::setRequestDidStartSelector(RequestSelector s) {
    foundation::RecursiveGuard lock(mutex_);
    didStart_ = std::move(s);
}
void HttpNetworkQueue::setRequestDidReceiveResponseHeadersSelector(HeadersSelector s) {
    foundation::RecursiveGuard lock(mutex_);
    didReceiveHeaders_ = std::move(s);
}
void HttpNetworkQueue::setRequestWillRedirectSelector(RedirectSelector s) {
    foundation::RecursiveGuard lock(mutex_);
    willRedirect_ = std::move(s);
}
HttpNetworkQueue::RedirectSelector HttpNetworkQueue::requestWillRedirectSelector() const {
    foundation::RecursiveGuard lock(mutex_);
    return willRedirect_;
}
void HttpNetworkQueue::setRequestDidFinishSelector(RequestSelector s) {
    foundation::RecursiveGuard lock(mutex_);
    didFinish_ = std::move(s);
}
void HttpNetworkQueue::setRequestDidFailSelector(RequestSelector s) {
    foundation::RecursiveGuard lock(mutex_);
    didFail_ = std::move(s);
}
void HttpNetworkQueue::setQueueDidFinishSelector(QueueSelector s) {
    foundation::RecursiveGuard lock(mutex_);
    queueDidFinish_ = std::move(s);
}
bool HttpNetworkQueue::hasSelectorsOtherThanRedirect() const {
    foundation::RecursiveGuard lock(mutex_);
    return didStart_ || didReceiveHeaders_ || didFinish_ || didFail_ || queueDidFinish_;
}
bool HttpNetworkQueue::shouldCancelAllRequestsOnFailure() const {
    foundation::RecursiveGuard lock(mutex_);
    return shouldCancelAllRequestsOnFailure_;
}
void HttpNetworkQueue::setShouldCancelAllRequestsOnFailure(bool on) {
    foundation::RecursiveGuard lock(mutex_);
    shouldCancelAllRequestsOnFailure_ = on;
}
bool HttpNetworkQueue::showAccurateProgress() const {
    foundation::RecursiveGuard lock(mutex_);
    return showAccurateProgress_;
}
void HttpNetworkQueue::setShowAccurateProgress(bool on) {
    foundation::RecursiveGuard lock(mutex_);
    showAccurateProgress_ = on;
}
int HttpNetworkQueue::requestsCount() const {
    foundation::RecursiveGuard lock(mutex_);
    return requestsCount_;
}
uint64_t HttpNetworkQueue::bytesUploadedSoFar() const {
    foundation::RecursiveGuard lock(mutex_);
    return upload_.soFar;
}
uint64_t HttpNetworkQueue::totalBytesToUpload() const {
    foundation::RecursiveGuard lock(mutex_);
    return upload_.total;
}
uint64_t HttpNetworkQueue::bytesDownloadedSoFar() const {
    foundation::RecursiveGuard lock(mutex_);
    return download_.soFar;
}
uint64_t HttpNetworkQueue::totalBytesToDownload() const {
    foundation::RecursiveGuard lock(mutex_);
    return download_.total;
}
foundation::Value HttpNetworkQueue::userInfo() const {
    foundation::RecursiveGuard lock(mutex_);
    return userInfo_;
}
void HttpNetworkQueue::setUserInfo(foundation::Value info) {
    foundation::RecursiveGuard lock(mutex_);
    userInfo_ = std::move(info);
}

HttpProgressDelegate* HttpNetworkQueue::uploadProgressDelegate() const {
    foundation::RecursiveGuard lock(mutex_);
    return upload_.delegate;
}
HttpProgressDelegate* HttpNetworkQueue::downloadProgressDelegate() const {
    foundation::RecursiveGuard lock(mutex_);
    return download_.delegate;
}
void HttpNetworkQueue::setUploadProgressDelegate(HttpProgressDelegate* d) { setProgressDelegate(Direction::Upload, d); }
void HttpNetworkQueue::setDownloadProgressDelegate(HttpProgressDelegate* d) {
    setProgressDelegate(Direction::Download, d);
}
void HttpNetworkQueue::setProgressDelegate(Direction direction, HttpProgressDelegate* d) {
    {
        foundation::RecursiveGuard lock(mutex_);
        progress(direction).delegate = d;
    }
    showNoProgress(d);
}

// The requests report progress on the main thread; so does the queue.
void HttpNetworkQueue::requestDidReceiveBytes(HttpRequest&, int64_t amount) {
    addProgress(Direction::Download, amount, false);
}
void HttpNetworkQueue::requestDidSendBytes(HttpRequest&, int64_t amount) {
    addProgress(Direction::Upload, amount, false);
}
void HttpNetworkQueue::requestIncrementDownloadSizeBy(HttpRequest&, int64_t amount) {
    addProgress(Direction::Download, amount, true);
}
void HttpNetworkQueue::requestIncrementUploadSizeBy(HttpRequest&, int64_t amount) {
    addProgress(Direction::Upload, amount, true);
}
void HttpNetworkQueue::addProgress(Direction direction, int64_t amount, bool toTotal) {
    HttpProgressDelegate* d;
    float fraction = 0;
    {
        foundation::RecursiveGuard lock(mutex_);
        Progress& p = progress(direction);
        if (toTotal) {
            p.total += uint64_t(amount);
            return;
        }
        p.soFar += uint64_t(amount);
        d = p.delegate;
        // Nothing expected yet (a batch of empty bodies, or counters just
        // zeroed by a cancel): the indicator shows 0, not 0 / 0.
        if (p.total > 0) fraction = float(double(p.soFar) / double(p.total));
    }
    if (d) d->setProgress(fraction);
}

bool HttpNetworkQueue::respondsToWillRedirect() const {
    foundation::RecursiveGuard lock(mutex_);
    return willRedirect_ && delegate_;
}
bool HttpNetworkQueue::respondsToAuthenticationNeeded() const {
    // The delegate is asked outside the lock.
    HttpRequestDelegate* d = delegate();
    return d && d->respondsToAuthenticationNeeded();
}
bool HttpNetworkQueue::respondsToProxyAuthenticationNeeded() const {
    // The delegate is asked outside the lock.
    HttpRequestDelegate* d = delegate();
    return d && d->respondsToProxyAuthenticationNeeded();
}

void HttpNetworkQueue::requestWillRedirectToURL(HttpRequest& request, const net::Url& url) {
    sendToDelegate(&HttpNetworkQueue::willRedirect_, request, url);
}

void HttpNetworkQueue::authenticationNeededForRequest(HttpRequest& request) {
    HttpRequestDelegate* d = delegate();
    if (d && d->respondsToAuthenticationNeeded()) d->authenticationNeededForRequest(request);
}

void HttpNetworkQueue::proxyAuthenticationNeededForRequest(HttpRequest& request) {
    HttpRequestDelegate* d = delegate();
    if (d && d->respondsToProxyAuthenticationNeeded()) d->proxyAuthenticationNeededForRequest(request);
}

std::shared_ptr<HttpNetworkQueue> HttpNetworkQueue::copy() const {
    foundation::RecursiveGuard lock(mutex_);
    auto q = queue();
    // No other thread knows the new queue yet; its lock is taken all the same.
    foundation::RecursiveGuard theirs(q->mutex_);
    q->delegate_ = delegate_;
    q->didStart_ = didStart_;
    q->didReceiveHeaders_ = didReceiveHeaders_;
    q->willRedirect_ = willRedirect_;
    q->didFinish_ = didFinish_;
    q->didFail_ = didFail_;
    q->queueDidFinish_ = queueDidFinish_;
    q->shouldCancelAllRequestsOnFailure_ = shouldCancelAllRequestsOnFailure_;
    q->upload_.delegate = upload_.delegate;
    q->download_.delegate = download_.delegate;
    q->showAccurateProgress_ = showAccurateProgress_;
    q->userInfo_ = userInfo_;
    return q;
}

// ---- events ---------------------------------------------------------------------

template <class Selector, class... Args>
void HttpNetworkQueue::sendToDelegate(Selector HttpNetworkQueue::*selector, Args&... args) {
    Selector s;
    HttpRequestDelegate* d;
    {
        foundation::RecursiveGuard lock(mutex_);
        s = this->*selector;
        d = delegate_;
    }
    if (s && d) s(*d, args...);
}

void HttpNetworkQueue::requestStarted(HttpRequest& request) {
    if (isMember(request)) sendToDelegate(&HttpNetworkQueue::didStart_, request);
}

void HttpNetworkQueue::request(HttpRequest& request, const ResponseHeaders& headers) {
    if (isMember(request)) sendToDelegate(&HttpNetworkQueue::didReceiveHeaders_, request, headers);
}

void HttpNetworkQueue::requestFinished(HttpRequest& request) { memberEnded(request, false); }

void HttpNetworkQueue::requestFailed(HttpRequest& request) { memberEnded(request, true); }

void HttpNetworkQueue::memberEnded(HttpRequest& request, bool failed) {
    RequestSelector s;
    QueueSelector done;
    foundation::WeakRef<HttpRequestDelegate> d;
    uint64_t addedBefore;
    {
        foundation::RecursiveGuard lock(mutex_);
        if (!members_.erase(&request)) return;
        --requestsCount_;
        s = failed ? didFail_ : didFinish_;
        d = delegate_;
        done = queueDidFinish_;
        addedBefore = membersAdded_;
    }
    auto keep = shared_from_this();
    if (s && d) s(*d.get(), request);
    // The selector may have added requests to the batch: it has ended only
    // when none is left now and none came meanwhile (a request added and
    // ended inside the selector told the end itself).
    bool ended, cancelRest;
    {
        foundation::RecursiveGuard lock(mutex_);
        ended = requestsCount_ == 0 && membersAdded_ == addedBefore;
        cancelRest = failed && shouldCancelAllRequestsOnFailure_ && requestsCount_ > 0;
    }
    // The delegate may have gone in the selector (a screen closed on the
    // failure): the end of the batch is told only to one that is still there.
    if (ended && done && d) done(*d.get(), *this);
    if (cancelRest) cancelAllOperations();
}

}  // namespace http
