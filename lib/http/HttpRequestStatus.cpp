// Status checks, time-outs, redirects and progress of HttpRequest.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "lib/http/HttpRedirect.h"
#include "lib/http/HttpRequest.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileRead.h"
#include "platform/foundation/Text.h"

namespace http {
bool HttpRequest::shouldTimeOut(const TimeOutCheck& c) {
    // Only a time-out above 0 counts: 0, a negative one or one that is not a
    // number (NaN) means none.
    if (!c.hasScheduledStream || !c.lastActivityKnown || !(c.timeOutSeconds > 0)) return false;
    if (c.idleSeconds <= c.timeOutSeconds) return false;
    if (c.postLength == 0 || (c.uploadBufferSize > 0 && c.totalBytesSent > c.uploadBufferSize)) return true;
    // The network layer reports no progress inside its first write buffer.
    return c.idleSeconds > c.timeOutSeconds * 1.5;
}

bool HttpRequest::shouldTimeOutNow() const {
    TimeOutCheck c;
    c.idleSeconds = foundation::clock().monotonic() - transfer_.lastActivityTime;
    c.hasScheduledStream = stream_.stream && stream_.isScheduled;
    c.lastActivityKnown = transfer_.lastActivityTime > 0;
    c.timeOutSeconds = run_.connection.timeOutSeconds;
    c.postLength = message_.postLength;
    c.uploadBufferSize = progress_.uploadBufferSize;
    c.totalBytesSent = progress_.totalBytesSent;
    return shouldTimeOut(c);
}

void HttpRequest::setStatusTimer(foundation::TimerRef timer) {
    foundation::RecursiveGuard lock(partsLock_);
    if (transfer_.statusTimer && transfer_.statusTimer != timer) transfer_.statusTimer->invalidate();
    transfer_.statusTimer = std::move(timer);
}

void HttpRequest::checkRequestStatus() {
    foundation::RecursiveGuard lock(partsLock_);
    auto self = shared_from_this();
    performThrottling();
    if (shouldTimeOutNow()) {
        if (transfer_.retryCount < run_.connection.numberOfTimesToRetryOnTimeout) {
            retryAfterTimeOut();
            return;
        }
        failWithError(requestTimedOutError());
        cancelLoad();
        return;
    }
    if (stream_.stream && message_.postLength > 0) {
        progress_.lastBytesSent = progress_.totalBytesSent;
        progress_.totalBytesSent = stream_.stream->requestBytesWrittenCount();
        if (progress_.totalBytesSent > progress_.lastBytesSent) {
            transfer_.lastActivityTime = foundation::clock().monotonic();
            incrementBandwidthUsedInLastSecond((unsigned long)(progress_.totalBytesSent - progress_.lastBytesSent));
        }
    }
    if (stream_.stream) updateProgressIndicators();
}

void HttpRequest::retryAfterTimeOut() {
    // The stalled pass's files and inflater go with it. Its file, written
    // out, is where a resumable download goes on from; any other starts
    // again from the first byte. A reply inflated as it came cannot go on
    // from the middle of its compressed bytes: it starts again too.
    const bool inflatedAsItCame = isResponseCompressed() && !run_.shouldWaitToInflateCompressedResponses;
    removeDownloadProgressSoFar();
    if (int err = closeDownloadFiles()) {
        failWithError(downloadWriteError(err));
        cancelLoad();
        return;
    }
    response_.decompressor.reset();
    if (inflatedAsItCame) {
        progress_.partialDownloadSize = 0;
    } else if (!updatePartialDownloadSize()) {
        return;
    }
    if (message_.headers) message_.headers->erase("Range");
    if (message_.httpMessage && message_.httpMessage->headerField("Range")) {
        // The message again, without the range the last pass asked for.
        const net::HttpMessage& last = *message_.httpMessage;
        auto again = net::HttpMessage::createRequest(last.method(), last.url(), last.version());
        for (const auto& [name, value] : last.headerFields().entries())
            if (!foundation::equalsIgnoreCase(name, "Range")) again->setHeaderField(name, value);
        message_.httpMessage = std::move(again);
    }
    if (progress_.partialDownloadSize > 0) {
        std::string range = foundation::format("bytes=%llu-", (unsigned long long)progress_.partialDownloadSize);
        if (!message_.headers) message_.headers.emplace();
        (*message_.headers)["Range"] = range;
        if (message_.httpMessage) message_.httpMessage->setHeaderField("Range", range);
    }
    ++transfer_.retryCount;
    // A stalled connection is never used again: its socket is closed
    // and its pool record dropped before the new attempt.
    noteRequestBytesSent();
    auto stalled = stream_.stream;
    stream_.canBeReused = false;
    unscheduleReadStream();
    stream_.stream.reset();
    if (stalled) stalled->close();
    removeConnectionRecord();
    startRequest();
}

// ---- redirects ----------------------------------------------------------------

int HttpRequest::redirectCount() const {
    foundation::RecursiveGuard lock(partsLock_);
    return transfer_.redirectCount;
}

std::optional<net::Url> HttpRequest::redirectURL() const {
    foundation::RecursiveGuard lock(partsLock_);
    return transfer_.redirectURL;
}

bool HttpRequest::willRedirect(const net::HttpResponseHead& head) {
    if (!run_.shouldRedirect || !message_.url) return false;
    auto redirect = HttpRedirect::forReply(head.statusCode, head.headers.get("Location"), *message_.url,
                                           run_.connection.shouldUseRFC2616RedirectBehaviour);
    if (!redirect) return false;
    announce(Announcement::Redirected);

    if (!message_.headers) message_.headers.emplace();
    auto& headers = *message_.headers;
    // The Cookie header is made again for the new URL when the redirect is performed.
    std::erase_if(headers, [&](const auto& header) { return !redirect->keepsHeader(header.first); });
    if (!redirect->keepsMethodAndBody) {
        message_.method = redirect->methodAfter(message_.method);
        message_.postBody.clear();
        message_.postLength = 0;
        message_.haveBuiltHeaders = false;
    }
    // Credentials meant for one origin never follow a redirect to another.
    if (redirect->crossesOrigin) {
        foundation::MutexGuard props(propertyMutex_);
        serverChallenge_.scheme.reset();
    }
    transfer_.redirectURL = redirect->target;
    transfer_.needsRedirect = true;
    message_.cookies.clear();
    return true;
}

bool HttpRequest::sameOrigin(const net::Url& a, const net::Url& b) { return http::sameOrigin(a, b); }

bool HttpRequest::willAskDelegateToConfirmRedirect() {
    if (!transfer_.redirectURL) return false;
    // A HEAD request measuring another follows its redirects without
    // asking: nobody who could answer knows it (its main request's queue
    // and delegate hear nothing of it), and a question left unanswered
    // would hold it, and the main request waiting for it, for ever.
    if (measuresAnotherRequest()) return false;
    // The delegate, then the queue: either one that answers holds the
    // redirect until redirectToURL() is called; both are told of it.
    auto q = queue();
    bool delegateAsks = listeners_.delegate && listeners_.delegate->respondsToWillRedirect();
    if (!delegateAsks && !(q && q->respondsToWillRedirect())) return false;
    net::Url target = *transfer_.redirectURL;
    transfer_.redirectURL.reset();
    auto self = shared_from_this();
    foundation::performOnMainThread([self, target] {
        HttpRequestDelegate* d = self->delegate();
        if (d && d->respondsToWillRedirect()) d->requestWillRedirectToURL(*self, target);
        if (auto q = self->queue(); q && q->respondsToWillRedirect()) q->requestWillRedirectToURL(*self, target);
    });
    return true;
}

// ---- progress ------------------------------------------------------------------

uint64_t HttpRequest::partialDownloadSize() const {
    foundation::RecursiveGuard lock(partsLock_);
    return progress_.partialDownloadSize;
}

uint64_t HttpRequest::uploadBufferSize() const {
    foundation::RecursiveGuard lock(partsLock_);
    return progress_.uploadBufferSize;
}

HttpProgressDelegate* HttpRequest::uploadProgressDelegate() const {
    foundation::RecursiveGuard lock(partsLock_);
    return progress_.uploadDelegate;
}
HttpProgressDelegate* HttpRequest::downloadProgressDelegate() const {
    foundation::RecursiveGuard lock(partsLock_);
    return progress_.downloadDelegate;
}

bool HttpRequest::updatePartialDownloadSize() {
    auto destination = run_.downloadDestinationPath;
    auto temporary = run_.temporaryFileDownloadPath;
    if (!run_.allowResumeForFileDownloads || !destination || !temporary) return true;
    struct stat st {};
    if (::access(temporary->c_str(), F_OK) != 0) return true;
    // A partial download is a regular file: a pipe or a device there would
    // hold the request's thread when opened, or never end.
    const bool statted = ::stat(temporary->c_str(), &st) == 0;
    if (!statted || !S_ISREG(st.st_mode)) {
        // What is there, said as the download's writer says it.
        const int err = !statted ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        std::string why = std::strerror(err), kind;
        if (statted && foundation::holdsOtherThanAFile(*temporary, &kind)) why = kind;
        failWithError(
            makeHttpError(kFileManagementError,
                          foundation::format("Failed to get attributes for file at path '%s'", temporary->c_str()),
                          foundation::Error::make(net::kPosixDomain, err, why + ": " + *temporary)));
        return false;
    }
    progress_.partialDownloadSize = uint64_t(st.st_size);
    return true;
}

// Sends a progress call to the delegate read from the field on the main
// thread, so a delegate cleared in the meantime hears nothing.
void HttpRequest::deliverProgress(ProgressTarget target, std::function<void(HttpProgressDelegate&)> call) {
    auto self = shared_from_this();
    tellOnMainThread([self, target, call] {
        HttpProgressDelegate* d =
            target == ProgressTarget::Upload ? self->uploadProgressDelegate() : self->downloadProgressDelegate();
        if (d) call(*d);
        // A queue that counts progress hears it too.
        if (auto q = std::dynamic_pointer_cast<HttpProgressDelegate>(self->queue())) call(*q);
    });
}

void HttpRequest::updateProgressIndicator(ProgressTarget target, uint64_t progress, uint64_t total) {
    if (total == 0) return;
    float fraction = float(double(progress) / double(total));
    deliverProgress(target, [fraction](HttpProgressDelegate& d) { d.setProgress(fraction); });
}

void HttpRequest::updateProgressIndicators() {
    // A HEAD request's size goes to its main request; its own bytes count nowhere.
    if (measuresAnotherRequest()) return;
    // Without accurate progress, one unit each way once the body is complete.
    if (run_.showAccurateProgress || (response_.bodyComplete && !progress_.updated)) {
        updateUploadProgress();
        updateDownloadProgress();
    }
}

void HttpRequest::updateUploadProgress() {
    if (progress_.totalBytesSent == 0) return;
    if (progress_.uploadBufferSize == 0 && progress_.totalBytesSent != message_.postLength) {
        progress_.uploadBufferSize = progress_.totalBytesSent;
        incrementUploadSizeBy(-int64_t(progress_.uploadBufferSize));
    }
    int64_t amount;
    if (run_.showAccurateProgress) {
        if (progress_.totalBytesSent != message_.postLength && progress_.lastBytesSent == 0) return;
        amount = int64_t(progress_.totalBytesSent) - int64_t(progress_.lastBytesSent);
        progress_.uploadBytesReported += amount;
    } else {
        amount = 1;
        progress_.updated = true;
    }
    if (amount == 0) return;
    auto self = shared_from_this();
    deliverProgress(ProgressTarget::Upload,
                    [self, amount](HttpProgressDelegate& d) { d.requestDidSendBytes(*self, amount); });
    updateProgressIndicator(ProgressTarget::Upload, progress_.totalBytesSent - progress_.uploadBufferSize,
                            message_.postLength - progress_.uploadBufferSize);
    if (auto block = progress_.bytesSentBlock) {
        uint64_t total = message_.postLength;
        tellOnMainThread([block, amount, total] { block(amount, total); });
    }
}

void HttpRequest::updateDownloadProgress() {
    if (!response_.headers || transfer_.needsRedirect || (response_.contentLength == 0 && !response_.bodyComplete))
        return;
    uint64_t soFar = response_.totalBytesRead + progress_.partialDownloadSize;
    int64_t amount;
    if (run_.showAccurateProgress && response_.contentLength > 0) {
        amount = int64_t(soFar) - int64_t(progress_.lastBytesRead);
        if (amount == 0) return;
        progress_.downloadBytesReported += amount;
    } else {
        amount = 1;
        progress_.updated = true;
    }
    auto self = shared_from_this();
    deliverProgress(ProgressTarget::Download,
                    [self, amount](HttpProgressDelegate& d) { d.requestDidReceiveBytes(*self, amount); });
    updateProgressIndicator(ProgressTarget::Download, soFar, response_.contentLength + progress_.partialDownloadSize);
    if (auto block = progress_.bytesReceivedBlock) {
        uint64_t total = response_.contentLength + progress_.partialDownloadSize;
        tellOnMainThread([block, amount, total] { block(amount, total); });
    }
    progress_.lastBytesRead = soFar;
}

void HttpRequest::incrementUploadSizeBy(int64_t amount) {
    auto self = shared_from_this();
    deliverProgress(ProgressTarget::Upload,
                    [self, amount](HttpProgressDelegate& d) { d.requestIncrementUploadSizeBy(*self, amount); });
    if (auto block = progress_.uploadSizeIncrementedBlock) tellOnMainThread([block, amount] { block(amount); });
}

void HttpRequest::incrementDownloadSizeBy(int64_t amount) {
    progress_.downloadSizeAnnounced += amount;
    auto self = shared_from_this();
    deliverProgress(ProgressTarget::Download,
                    [self, amount](HttpProgressDelegate& d) { d.requestIncrementDownloadSizeBy(*self, amount); });
    if (auto block = progress_.downloadSizeIncrementedBlock) tellOnMainThread([block, amount] { block(amount); });
}

// A pass that stalled, or whose reply was a challenge, is followed by
// another: what it announced and reported of the download is taken back, so
// that the next pass's sizes and bytes are not counted on top of it. The
// one unit a reply of unknown size reports stays: it is reported once per
// request.
void HttpRequest::removeDownloadProgressSoFar() {
    // A HEAD request announced to its main request, which waits for it and
    // has announced nothing of its own yet.
    if (HttpRequestRef main = listeners_.mainRequest.lock()) {
        main->removeSizeAnnouncedForIt();
        return;
    }
    if (progress_.downloadSizeAnnounced != 0) {
        incrementDownloadSizeBy(-progress_.downloadSizeAnnounced);
        // What this pass announced held the partial file, if it counted one.
        progress_.partialSizeAnnounced = 0;
    }
    const int64_t amount = -progress_.downloadBytesReported;
    progress_.downloadBytesReported = 0;
    if (amount == 0) return;
    auto self = shared_from_this();
    deliverProgress(ProgressTarget::Download,
                    [self, amount](HttpProgressDelegate& d) { d.requestDidReceiveBytes(*self, amount); });
    if (auto block = progress_.bytesReceivedBlock) {
        uint64_t total = response_.contentLength + progress_.partialDownloadSize;
        tellOnMainThread([block, amount, total] { block(amount, total); });
    }
}

void HttpRequest::removeSizeAnnouncedForIt() {
    foundation::RecursiveGuard lock(partsLock_);
    if (progress_.downloadSizeAnnounced != 0) incrementDownloadSizeBy(-progress_.downloadSizeAnnounced);
    progress_.partialSizeAnnounced = 0;
    progress_.sizeMeasuredAhead = false;
    progress_.sizeAnnouncedAhead = 0;
}

// A pass that sent part of its body is followed by another that sends it
// all again: the bytes it reported are taken back, and only those. The first
// buffer the network layer took was never reported: it came off the upload
// size instead, and goes back on it, since the new connection's first
// buffer is measured anew. Nor is the one unit of a request that does not
// count bytes reported as bytes.
void HttpRequest::removeUploadProgressSoFar() {
    const int64_t amount = -progress_.uploadBytesReported;
    progress_.uploadBytesReported = 0;
    if (progress_.uploadBufferSize > 0) {
        incrementUploadSizeBy(int64_t(progress_.uploadBufferSize));
        progress_.uploadBufferSize = 0;
    }
    auto self = shared_from_this();
    if (amount != 0)
        deliverProgress(ProgressTarget::Upload,
                        [self, amount](HttpProgressDelegate& d) { d.requestDidSendBytes(*self, amount); });
    updateProgressIndicator(ProgressTarget::Upload, 0, message_.postLength);
    if (amount == 0) return;
    if (auto block = progress_.bytesSentBlock) {
        uint64_t total = message_.postLength;
        tellOnMainThread([block, amount, total] { block(amount, total); });
    }
}

void HttpRequest::announceSizesForNewPass() {
    if (measuresAnotherRequest()) return;
    if (run_.shouldResetUploadProgress) {
        incrementUploadSizeBy(run_.showAccurateProgress ? int64_t(message_.postLength) : 1);
        updateProgressIndicator(ProgressTarget::Upload, 0, 1);
    }
    if (run_.shouldResetDownloadProgress && progress_.partialDownloadSize == 0)
        updateProgressIndicator(ProgressTarget::Download, 0, 1);
}

}  // namespace http
