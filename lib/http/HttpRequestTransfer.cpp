// The transfer of HttpRequest: its states, the one place every event that
// moves it is handled, the passes over the stream, the end, and the
// announcements its listeners hear.
#include <cerrno>
#include <tuple>
#include <utility>

#include "lib/http/ConnectionFailure.h"
#include "lib/http/HttpRequest.h"
#include "platform/foundation/Assert.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ScopedValue.h"

namespace http {
// ---- the state machine ---------------------------------------------------------

void HttpRequest::enterState(TransferState next) {
    const TransferState from = status_.state;
    const bool allowed = transferTransitionAllowed(from, next);
    QUENTA_ASSERT(allowed, std::string("refused transfer transition ") + transferStateName(from) + " => " +
                               transferStateName(next));
    if (!allowed) return;
    if (foundation::debugLogAsked())  // the transition log, for whoever runs with QUENTA_LOG=1
        foundation::log("http request ", static_cast<const void*>(this), ": ", transferStateName(from), " => ",
                        transferStateName(next));
    status_.state = next;
    // An ended request sends its body no more: the body files it made go,
    // whatever ended it (a cancel, "Authentication needed", any failure).
    if (hasEnded(next)) removeTemporaryUploadFiles();
    // Nor does one that failed keep the download's temporary files, however
    // late it failed (its move, its inflation midway), unless it may resume
    // from them.
    if (next == TransferState::Failed || next == TransferState::Cancelled) removeTemporaryDownloadFiles();
    // Nor does it keep a proxy connection that refused its tunnel.
    if (hasEnded(next) && auth_.tunnelRefused) closeRefusedTunnel();
    switch (next) {
        case TransferState::Preparing:
            snapshotSettings();
            transfer_.didUseCachedResponse = false;
            break;
        case TransferState::Transferring:
            beginPass();
            break;
        case TransferState::Finished: {
            // The run ends however its listeners behave: one told in line
            // that throws still leaves the request finished for its queue and
            // for whoever waits for it. (The scope holds the lock; the
            // analysis does not follow it into the function.)
            const foundation::OnScopeExit finished([this]() NO_THREAD_SAFETY_ANALYSIS { markAsFinished(); });
            announce(Announcement::Finished);
            break;
        }
        case TransferState::Failed:
            // The download cache may answer a failure with the reply it keeps.
            if (fallBackToCache()) {
                enterState(TransferState::Finished);
                break;
            }
            [[fallthrough]];
        case TransferState::Cancelled: {
            const foundation::OnScopeExit finished([this]() NO_THREAD_SAFETY_ANALYSIS {
                if (status_.inProgress) markAsFinished();
            });
            if (!transfer_.failureReportedByMainRequest) announce(Announcement::Failed);
            break;
        }
        default:
            break;
    }
}

void HttpRequest::postTransferEvent(TransferEvent event) {
    auto self = shared_from_this();
    performOnOwningThread([self, event] { self->handleTransferEvent(event); });
}

// Each event is taken only in the states named here; in any other it is
// dropped (a stream event after the pass ended, a PAC answer after a cancel,
// credentials for a request that no longer waits for them).
void HttpRequest::handleTransferEvent(TransferEvent event) {
    foundation::RecursiveGuard lock(partsLock_);
    auto self = shared_from_this();
    const TransferState state = status_.state;
    switch (event) {
        case TransferEvent::Start:
            // A request that failed or was cancelled before it started ends
            // at once: the queue hears it finished. One that met a failure
            // before it started fails now, and is heard by whoever listens now.
            if (hasEnded(state))
                markAsFinished();
            else if (state == TransferState::Idle && transfer_.failureBeforeStart)
                failWithError(std::exchange(transfer_.failureBeforeStart, nullptr));
            else if (state == TransferState::Idle)
                buildingStep(&HttpRequest::main);
            return;
        case TransferEvent::ProxyKnown:
            if (state == TransferState::Preparing) buildingStep(&HttpRequest::startRequest);
            return;
        case TransferEvent::PacScriptAnswered:
            if (state != TransferState::Preparing) return;
            takePACAnswer();
            buildingStep(&HttpRequest::startRequest);
            return;
        case TransferEvent::StreamHasBytes:
        case TransferEvent::StreamEnded:
        case TransferEvent::StreamFailed:
            if (state != TransferState::Transferring || cancelAsked_) return;
            if (event == TransferEvent::StreamHasBytes)
                handleBytesAvailable();
            else if (event == TransferEvent::StreamEnded)
                handleStreamComplete();
            else
                handleStreamError();
            // A pass that ended with a redirect or a challenge goes on from here.
            if (status_.state == TransferState::Transferring)
                performThrottling();
            else if (status_.state == TransferState::Redirecting)
                followRedirectOrWait();
            else if (status_.state == TransferState::Authenticating)
                attemptToApplyCredentialsAndResume();
            return;
        case TransferEvent::StatusTick:
            if (!passIsOver(state)) checkRequestStatus();
            if (!status_.inProgress) setStatusTimer(nullptr);
            return;
        case TransferEvent::RedirectConfirmed:
            if (state != TransferState::AwaitingRedirect || !transfer_.redirectURL) return;
            enterState(TransferState::Redirecting);
            performRedirect();
            return;
        case TransferEvent::CredentialsSupplied:
            if (state != TransferState::AwaitingCredentials) return;
            // A URL changed while waiting drops the message: the request starts over.
            if (!message_.httpMessage) {
                buildingStep(&HttpRequest::main);
                return;
            }
            enterState(TransferState::Authenticating);
            attemptToApplyCredentialsAndResume();
            return;
        case TransferEvent::AuthenticationCancelled:
            if (!hasEnded(state)) failAuthentication();
            return;
        case TransferEvent::KeychainAnswered:
            if (state == TransferState::Authenticating && auth_.keychain.pending)
                actOnChallengeAnswer(answerAfterKeychain());
            return;
        case TransferEvent::Cancel:
            // A request waiting for its delegate (to confirm a redirect or to
            // supply credentials) has completed its last pass but not ended:
            // it can be cancelled.
            if (!passIsOver(state) || (waitsForDelegate(state) && status_.inProgress))
                cancelOnRequestThread();
            else
                cancelAsked_ = false;  // not taken: nothing is held back for it
            return;
    }
}

// ---- starting ----------------------------------------------------------------

void HttpRequest::startAsynchronous() { sharedQueue().addOperation(shared_from_this()); }

void HttpRequest::start() {
    status_.inProgress = true;
    auto self = shared_from_this();
    threadForRequest().post([self] { self->handleTransferEvent(TransferEvent::Start); }, foundation::kDefaultMode);
}

void HttpRequest::startSynchronous() {
    auto self = shared_from_this();
    foundation::RunLoop& loop = foundation::RunLoop::current();
    bool runningElsewhere;
    {
        foundation::RecursiveGuard lock(partsLock_);
        runningElsewhere = status_.inProgress;
        if (!runningElsewhere) {
            transfer_.isSynchronous = true;
            transfer_.runLoopMode = kHttpRequestRunLoopMode;
            transfer_.ownerLoop = &loop;
            status_.inProgress = true;
        }
    }
    if (runningElsewhere) {
        // Its events go to the thread that runs it: a run taken over here
        // would leave that thread waiting for ever. This caller waits for
        // the end instead.
        waitForRunEnd();
        return;
    }
    // However the run ends (a task of this loop that throws ends it), it is
    // over: those waiting for its end hear of it, and what is posted to the
    // request from now on (a late cancel) goes to the request thread, since
    // this thread, and its loop with it, may end once this returns.
    const foundation::OnScopeExit ended([this, unwinding = std::uncaught_exceptions()] {
        if (std::uncaught_exceptions() > unwinding) failRunLeftByException();
        status_.inProgress = false;  // by hand: in the run's end, which runs on every exit
        tellRunEnded();
        foundation::RecursiveGuard lock(partsLock_);
        transfer_.ownerLoop = nullptr;
    });
    if (!isCancelled() && !complete()) {
        handleTransferEvent(TransferEvent::Start);
        // Authenticating lasts while the credential store is asked off this
        // thread; the other waits between passes are for a delegate, which a
        // synchronous request does not ask.
        while (!complete() || status_.state.load() == TransferState::Authenticating)
            loop.runOnce(kHttpRequestRunLoopMode, 1e10);
    }
}

// A listener told in line (the main thread runs a synchronous request) or a
// task of the run's loop threw, and the exception leaves the run: the request
// ends there, failed with code 10 and its connection closed, rather than
// staying half-way with its stream on a loop nobody turns. Nothing is told in
// line while the exception is on its way out: the failure is posted.
void HttpRequest::failRunLeftByException() {
    foundation::RecursiveGuard lock(partsLock_);
    if (hasEnded(status_.state)) return;
    const foundation::ScopedValue posted(transfer_.postAnnouncements, true);
    failWithError(makeHttpError(kUnhandledExceptionError, "an exception left the request's run"));
    cancelLoad();
}

void HttpRequest::tellRunEnded() {
    { foundation::MutexGuard ending(runEndMutex_); }
    runEnded_.notify_all();
    if (mainWaitsForRunEnd_) foundation::postToMain([] {});
}

// The main thread goes on serving what is sent to it (the request may be
// waiting for its delegate there) while it waits; another thread sleeps.
void HttpRequest::waitForRunEnd() {
    auto running = [this] { return status_.inProgress && !status_.finished; };
    if (foundation::RunLoop::isMainThread()) {
        const foundation::ScopedCount waiting(mainWaitsForRunEnd_);
        while (running()) foundation::RunLoop::main().runOnce(foundation::kDefaultMode, 1e10);
        return;
    }
    foundation::MutexGuard ending(runEndMutex_);
    while (running()) runEnded_.wait(runEndMutex_);
}

void HttpRequest::buildingStep(void (HttpRequest::*step)()) {
    try {
        (this->*step)();
    } catch (const std::exception& e) {
        if (hasEnded(status_.state)) throw;
        failWithError(
            makeHttpError(kUnhandledExceptionError, e.what(), makeHttpError(kUnhandledExceptionError, e.what())));
    } catch (...) {
        if (hasEnded(status_.state)) throw;
        failWithError(makeHttpError(kUnhandledExceptionError, "an unknown exception",
                                    makeHttpError(kUnhandledExceptionError, "an unknown exception")));
    }
}

void HttpRequest::main() {
    enterState(TransferState::Preparing);
    beginBackgroundTask();
    if (!message_.url) {
        failWithError(unableToCreateRequestError());
        return;
    }
    buildPostBody();
    if (hasEnded(status_.state)) return;  // the body could not be built
    if (message_.method != "GET") settings_.downloadCache.reset();
    message_.httpMessage = net::HttpMessage::createRequest(message_.method, *message_.url,
                                                           run_.connection.useHTTPVersionOne ? "HTTP/1.0" : "HTTP/1.1");
    if (!message_.httpMessage) {
        failWithError(unableToCreateRequestError());
        return;
    }
    if (!buildRequestHeaders()) return;
    if (useCacheBeforeStart()) {
        if (!transfer_.needsRedirect) {
            enterState(TransferState::Finished);
            return;
        }
        enterState(TransferState::Redirecting);
        followRedirectOrWait();
        return;
    }
    if (message_.headers) {
        for (const auto& [name, value] : *message_.headers) {
            // A name or value that would break the request line structure
            // (CR, LF, NUL) cannot go into a message.
            if (!message_.httpMessage->setHeaderField(name, value)) {
                message_.httpMessage.reset();
                failWithError(unableToCreateRequestError());
                return;
            }
        }
    }
    applyAuthorizationHeader();
    if (configureProxies()) handleTransferEvent(TransferEvent::ProxyKnown);
}

void HttpRequest::startRequest() {
    auto self = shared_from_this();
    // The URL changed while the request ran, which let go of the message
    // built for the old one: no further pass (a retry, an answer to a
    // challenge, the pass after the proxy script) can go out on it.
    if (!message_.httpMessage || !message_.url) {
        failWithError(unableToCreateRequestError());
        return;
    }
    enterState(TransferState::Transferring);
    auto stream = makeReadStream();
    if (!stream) {
        failWithError(makeHttpError(kInternalErrorWhileBuildingRequestType, "Unable to create read stream"));
        return;
    }
    applyStreamSettings(*stream);

    std::shared_ptr<net::HttpReadStream> oldStream;
    HttpSession& session = HttpSession::shared();
    session.expirePersistentConnections();
    if (message_.url->host().empty() || message_.url->scheme().empty()) {
        stream_.record.reset();
        adjustSetting(&HttpConnectionSettings::shouldAttemptPersistentConnection, false);
    }
    if (run_.connection.shouldAttemptPersistentConnection) {
        if (!stream_.requestID) stream_.requestID = session.nextRequestID();
        oldStream = session.useConnection(stream_.record, *message_.url, stream->route(), *stream_.requestID, stream);
        stream->setAttemptPersistentConnection(true);
        stream->setConnectionKey(stream_.record->id);
    }

    announceSizesForNewPass();
    stream_.stream = stream;
    // While throttled, the stream waits unscheduled until the wake-up time.
    auto wakeUp = throttleWakeUpTime();
    if (!wakeUp || *wakeUp <= foundation::clock().monotonic() || !isBandwidthThrottled()) {
        scheduleReadStream();
    } else {
        stream_.loop = &foundation::RunLoop::current();
    }
    bool opened = stream_.stream->open();
    if (oldStream && oldStream != stream) oldStream->close();
    if (!opened) {
        stream_.canBeReused = false;
        destroyReadStream();
        failWithError(makeHttpError(kInternalErrorWhileBuildingRequestType, "Unable to start HTTP connection"));
        return;
    }
    transfer_.lastActivityTime = foundation::clock().monotonic();
    std::weak_ptr<HttpRequest> weak = weak_from_this();
    setStatusTimer(stream_.loop->addTimer(
        kStatusTimerInterval, kStatusTimerInterval,
        [weak](foundation::Timer& timer) {
            if (auto self = weak.lock())
                self->handleTransferEvent(TransferEvent::StatusTick);
            else
                timer.invalidate();
        },
        transfer_.runLoopMode));
}

// Each pass (a redirect, a retry, an answered challenge) goes on with the
// settings as they are now, and with nothing of the last pass's reply.
void HttpRequest::beginPass() {
    // A challenge's page (a 401 or 407 answered) is not the download: the
    // size it announced and the bytes it reported go, as a stalled pass's do.
    if (auth_.needed != 0) removeDownloadProgressSoFar();
    snapshotSettings();
    announce(Announcement::Started);
    response_.bodyComplete = false;
    response_.totalBytesRead = 0;
    if (transfer_.redirectCount == 0) message_.originalURL = message_.url;
    progress_.lastBytesRead = 0;
    progress_.downloadSizeAnnounced = 0;
    progress_.downloadBytesReported = 0;
    if (progress_.lastBytesSent > 0 || progress_.uploadBufferSize > 0) removeUploadProgressSoFar();
    // The new connection counts the body it sends from its own first byte.
    progress_.lastBytesSent = 0;
    progress_.totalBytesSent = 0;
    response_.contentLength = 0;
    response_.headers.reset();
    response_.statusCode = 0;
    response_.statusMessage.reset();
    response_.rawData.clear();
    response_.haveRawData = !run_.downloadDestinationPath;
    forgetInflatedBody();
    response_.decompressor.reset();  // a new reply is a new compressed stream
    response_.decodedBytesRead = 0;
    stream_.isScheduled = false;
}

// ---- the stream ----------------------------------------------------------------

void HttpRequest::scheduleReadStream() {
    if (!stream_.stream || stream_.isScheduled) return;
    transfer_.lastActivityTime = foundation::clock().monotonic();
    std::weak_ptr<HttpRequest> weak = weak_from_this();
    stream_.stream->setClient(net::HttpReadStream::kEventHasBytesAvailable | net::HttpReadStream::kEventErrorOccurred |
                                  net::HttpReadStream::kEventEndEncountered,
                              [weak](unsigned event) {
                                  auto self = weak.lock();
                                  if (!self) return;
                                  if (event == net::HttpReadStream::kEventHasBytesAvailable)
                                      self->handleTransferEvent(TransferEvent::StreamHasBytes);
                                  else if (event == net::HttpReadStream::kEventEndEncountered)
                                      self->handleTransferEvent(TransferEvent::StreamEnded);
                                  else if (event == net::HttpReadStream::kEventErrorOccurred)
                                      self->handleTransferEvent(TransferEvent::StreamFailed);
                              });
    stream_.loop = &foundation::RunLoop::current();
    stream_.stream->scheduleWithRunLoop(*stream_.loop, transfer_.runLoopMode);
    stream_.isScheduled = true;
    noteStreamScheduled(true);
}

void HttpRequest::unscheduleReadStream() {
    if (!stream_.stream || !stream_.isScheduled) return;
    stream_.stream->setClient(0, nullptr);
    stream_.stream->unscheduleFromRunLoop(*stream_.loop, transfer_.runLoopMode);
    stream_.isScheduled = false;
    noteStreamScheduled(false);
}

void HttpRequest::destroyReadStream() {
    if (!stream_.stream) return;
    noteRequestBytesSent();
    unscheduleReadStream();
    // A stream whose connection may be reused stays open: its pool record
    // holds it, and the next request on the record takes the socket over.
    if (!stream_.canBeReused) stream_.stream->close();
    stream_.stream.reset();
}

// False when the cache answered instead (the event's handler follows a
// cached redirect), or when the reply failed the request.
bool HttpRequest::takeResponseHead() {
    if (response_.headers) return true;
    if (readResponseHeaders()) return !hasEnded(status_.state);
    enterState(transfer_.needsRedirect ? TransferState::Redirecting : TransferState::Finished);
    return false;
}

void HttpRequest::handleBytesAvailable() {
    if (!takeResponseHead()) return;
    if (!stream_.stream) return;
    if (!stream_.stream->hasBytesAvailable()) return;

    size_t bufferSize = 16384;
    if (response_.contentLength > 262144)
        bufferSize = 262144;
    else if (response_.contentLength > 65536)
        bufferSize = 65536;
    bufferSize = throttledReadLength(bufferSize);
    if (stream_.bufferSize < bufferSize) {
        stream_.buffer.reset(new uint8_t[bufferSize]);
        stream_.bufferSize = bufferSize;
    }
    long n = stream_.stream->read(stream_.buffer.get(), bufferSize);
    if (n < 0) {
        handleStreamError();
        return;
    }
    if (n == 0) return;

    Bytes inflated;
    bool inflating = isResponseCompressed() && !run_.shouldWaitToInflateCompressedResponses;
    if (inflating) {
        if (!response_.decompressor) {
            response_.decompressor = HttpDataDecompressor::decompressor();
            response_.decompressor->setOutputLimit(run_.maxResponseBodySize);
        }
        auto piece = response_.decompressor->uncompressBytes(stream_.buffer.get(), size_t(n));
        if (!piece) {
            // What was inflated before is part of a body that is not the
            // reply's: it goes with the pass.
            cancelLoad();
            failWithError(piece.error());
            return;
        }
        inflated = std::move(*piece);
    }
    // The body is measured as it comes, before any of it is kept: a reply
    // that would go past the limit (a bomb, an endless body) ends here.
    response_.decodedBytesRead += inflating ? inflated.size() : uint64_t(n);
    if (run_.maxResponseBodySize > 0 && response_.decodedBytesRead > run_.maxResponseBodySize) {
        cancelLoad();
        failWithError(responseTooLargeError(run_.maxResponseBodySize));
        return;
    }
    response_.totalBytesRead += uint64_t(n);
    if (auto range = resumedBodyLength(); range && response_.totalBytesRead > *range) {
        failResumedBody(resumedBodyError(response_.totalBytesRead, true));
        return;
    }
    transfer_.lastActivityTime = foundation::clock().monotonic();
    incrementBandwidthUsedInLastSecond((unsigned long)n);

    if (dropsBodyOfThisPass()) return;
    if (listeners_.dataReceivedBlock || (listeners_.didReceiveData && listeners_.delegate)) {
        announce(Announcement::ReceivedData, {},
                 inflating ? std::move(inflated) : Bytes(stream_.buffer.get(), stream_.buffer.get() + n));
    } else if (run_.downloadDestinationPath) {
        if (!writeDownloadBytes(stream_.buffer.get(), size_t(n), inflating ? &inflated : nullptr)) return;
    } else if (inflating) {
        response_.rawData.insert(response_.rawData.end(), inflated.begin(), inflated.end());
    } else {
        // The announced length sizes the buffer once (bounded, in case it lies).
        if (response_.rawData.empty() && response_.contentLength > 0)
            response_.rawData.reserve(size_t(std::min<uint64_t>(response_.contentLength, 64u << 20)));
        response_.rawData.insert(response_.rawData.end(), stream_.buffer.get(), stream_.buffer.get() + n);
    }
}

void HttpRequest::handleStreamComplete() {
    setStatusTimer(nullptr);
    response_.bodyComplete = true;
    if (!takeResponseHead()) return;
    progress_.lastBytesSent = progress_.totalBytesSent;
    progress_.totalBytesSent = stream_.stream ? stream_.stream->requestBytesWrittenCount() : 0;
    // The pass is over: what comes next is the reply's to say.
    const TransferState next = transfer_.needsRedirect ? TransferState::Redirecting
                               : auth_.needed          ? TransferState::Authenticating
                                                       : TransferState::Finished;
    if (response_.contentLength == 0) response_.contentLength = response_.totalBytesRead;
    updateProgressIndicators();
    // A body inflated as it came whose compressed stream stopped before its
    // end is cut short: it fails as a whole body inflated at the end does,
    // and is neither moved to the destination nor stored.
    HttpErrorRef fileError;
    if (next == TransferState::Finished && response_.decompressor && !response_.decompressor->streamEnded()) {
        fileError = HttpDataDecompressor::inflateErrorWithCode(Z_BUF_ERROR);
        response_.rawData.clear();
        response_.rawData.shrink_to_fit();
        response_.haveRawData = false;
    }
    // A resumed reply's body is its range, byte for byte: one that ended
    // short is not the rest of the file, and none of it stays.
    const auto range = next == TransferState::Finished ? resumedBodyLength() : std::nullopt;
    const bool shortBody = !fileError && range && response_.totalBytesRead != *range;
    if (shortBody) fileError = resumedBodyError(response_.totalBytesRead, false);
    response_.decompressor.reset();
    // The body files stay while the request goes on: a 307 sends the body
    // again. They go when it ends (enterState).
    // A compressed body kept in memory is inflated now, within the limit, so
    // that a bomb fails the request instead of reaching its reader.
    bool kept = next != TransferState::Finished || (!fileError && inflateKeptBody(&fileError));
    // The download files are closed whatever comes next; only the reply
    // that ends the request moves its file to the destination.
    if (kept && next == TransferState::Finished)
        finishDownloadFile(&fileError);
    else
        closeDownloadFiles();
    if (shortBody) cutBackPartialFile();
    // A reply whose file could not be written or moved is not stored: the
    // cache would keep, and later answer with, a body the request did not get.
    if (!fileError) storeInCache();
    HttpSession::shared().withConnectionsLocked([&] {
        // Checked on its own, the call re-enters the lock this thread holds.
        foundation::RecursiveGuard lock(partsLock_);
        if (!stream_.canBeReused) unscheduleReadStream();
        if (stream_.record)
            HttpSession::shared().releaseConnection(*stream_.record,
                                                    run_.connection.persistentConnectionTimeoutSeconds);
    });
    // A challenged stream stays until the credentials are sorted out: its
    // response holds the challenge.
    if (!auth_.needed) destroyReadStream();
    // A redirect or an authentication retry goes on in handleTransferEvent.
    if (next == TransferState::Finished && fileError)
        failWithError(fileError);
    else
        enterState(next);
}

void HttpRequest::handleStreamError() {
    net::StreamError underlying = stream_.stream ? stream_.stream->error() : net::StreamError{};
    // A kept-alive connection the server dropped while it was idle breaks
    // before any byte of the reply: the request gets one more try on a new
    // connection. A fresh connection, or one that had begun to answer, may
    // have delivered the request to the server: it is never sent again.
    bool lostConnection =
        underlying.isPosix(ENOTCONN) || underlying.isPosix(EPIPE) || underlying.isNetwork(net::kNetworkConnectionLost);
    bool nothingAnswered = stream_.stream && stream_.stream->usedParkedConnection() &&
                           stream_.stream->responseBytesReceived() == 0 && !response_.headers;
    if (lostConnection && nothingAnswered) {
        if (retryUsingNewConnection()) return;
    }
    cancelLoad();
    failWithError(makeHttpError(kConnectionFailureErrorType, connectionFailureReason(underlying),
                                httpErrorFromStream(underlying)));
}

// The body of a reply that is not the download (a redirect, a challenge)
// is not written to the download file, where it would land in front of the
// resumed bytes or over the destination. Nor is a redirect's body kept when
// a download may resume, wherever it would go.
bool HttpRequest::dropsBodyOfThisPass() const {
    if (transfer_.needsRedirect && run_.allowResumeForFileDownloads) return true;
    const bool toListener = listeners_.dataReceivedBlock || (listeners_.didReceiveData && listeners_.delegate);
    return run_.downloadDestinationPath && !toListener && (transfer_.needsRedirect || auth_.needed != 0);
}

bool HttpRequest::inflateKeptBody(foundation::ErrorRef* error) {
    // Without a limit the body is inflated when it is read, as it always was.
    if (run_.maxResponseBodySize == 0 || !response_.haveRawData || !run_.shouldWaitToInflateCompressedResponses ||
        !isResponseCompressed())
        return true;
    response_.keptBodyInflated = true;
    response_.inflatedDataTaken = false;
    // An empty or corrupt body leaves no body, as before; only a body past
    // the limit fails.
    if (response_.rawData.empty()) {
        response_.inflatedData.reset();
        return true;
    }
    auto inflated = HttpDataDecompressor::uncompressData(response_.rawData, run_.maxResponseBodySize);
    if (inflated) {
        // Moved, not copied: a copy of a large body costs as much again in
        // fresh pages as the inflating.
        response_.inflatedData = std::move(inflated).value();
        return true;
    }
    response_.inflatedData.reset();
    if (inflated.error()->code != kResponseTooLargeErrorType) return true;
    response_.rawData.clear();
    response_.rawData.shrink_to_fit();
    response_.haveRawData = false;
    if (error) *error = inflated.error();
    return false;
}

void HttpRequest::forgetInflatedBody() {
    response_.inflatedData.reset();
    response_.inflatedDataTaken = false;
    response_.keptBodyInflated = false;
}

bool HttpRequest::retryUsingNewConnection() {
    if (transfer_.retryCount != 0) return false;
    noteRequestBytesSent();
    auto failed = stream_.stream;
    cancelLoad(true);
    if (failed) failed->close();
    removeConnectionRecord();
    ++transfer_.retryCount;
    startRequest();
    return true;
}

// Takes the request's record out of the pool and closes the socket it holds.
void HttpRequest::removeConnectionRecord() {
    HttpSession::shared().removeConnection(stream_.record, true);
    stream_.record.reset();
}

// ---- redirects and credentials from the delegate -----------------------------------

void HttpRequest::followRedirectOrWait() {
    if (willAskDelegateToConfirmRedirect())
        enterState(TransferState::AwaitingRedirect);
    else
        performRedirect();
}

void HttpRequest::redirectToURL(const net::Url& url) {
    foundation::RecursiveGuard lock(partsLock_);
    transfer_.redirectURL = url;
    postTransferEvent(TransferEvent::RedirectConfirmed);
}

void HttpRequest::performRedirect() {
    if (!transfer_.redirectURL) return;
    net::Url target = *transfer_.redirectURL;
    setURL(target);
    transfer_.redirectURL.reset();
    transfer_.needsRedirect = false;
    ++transfer_.redirectCount;
    if (transfer_.redirectCount > kRedirectLimit) {
        failWithError(tooMuchRedirectionError());
        return;
    }
    if (message_.haveBuiltHeaders && message_.headers) {
        message_.headers->erase("Cookie");
        applyCookieHeader();
    }
    main();
}

void HttpRequest::attemptToApplyCredentialsAndResume() { actOnChallengeAnswer(answerChallenge(auth_.needed == 2)); }

void HttpRequest::actOnChallengeAnswer(const ChallengeAnswer& answer) {
    switch (answer.next) {
        case ChallengeAnswer::Next::NewPass:
            // Credentials kept in the credential store are saved before the
            // pass starts (KeychainAnswered starts it).
            if (!saveAppliedCredentialsOffThread()) startRequest();
            return;
        case ChallengeAnswer::Next::AwaitCredentials:
            auth_.keychain.toSave.reset();
            enterState(TransferState::AwaitingCredentials);
            return;
        case ChallengeAnswer::Next::AwaitKeychain:
            return;  // still Authenticating, until KeychainAnswered
        case ChallengeAnswer::Next::Fail:
            auth_.keychain.toSave.reset();
            failWithError(endOfUnansweredChallenge(answer.error));
            return;
    }
}

void HttpRequest::retryUsingSuppliedCredentials() { postTransferEvent(TransferEvent::CredentialsSupplied); }

void HttpRequest::cancelAuthentication() { postTransferEvent(TransferEvent::AuthenticationCancelled); }

void HttpRequest::failAuthentication() {
    cancelLoad();
    failWithError(endOfUnansweredChallenge(authenticationError()));
}

HttpErrorRef HttpRequest::endOfUnansweredChallenge(HttpErrorRef error) {
    if (!auth_.tunnelRefused) return error;
    // Whatever stopped it (no credentials, nobody to ask, a challenge that
    // cannot be answered), proxy authentication cannot go on.
    closeRefusedTunnel();
    return proxyAuthenticationError(proxyHost().value_or(""), proxyPort());
}

// The proxy's connection kept for another round after it refused the
// tunnel (its page unread) serves no other request: it closes. The pool
// record stays, as for any challenge that ends the request.
void HttpRequest::closeRefusedTunnel() {
    std::shared_ptr<ConnectionRecord> record = stream_.record;
    std::shared_ptr<net::HttpReadStream> kept;
    if (record) HttpSession::shared().withConnectionsLocked([&] { kept = record->stream; });
    if (kept) kept->close();
    if (stream_.stream) stream_.stream->close();
}

// ---- ending ------------------------------------------------------------------

void HttpRequest::cancel() {
    {
        // A request that has not started has no thread of its own yet: it is
        // cancelled here and now, so that a start that follows (on any
        // thread) finds it ended and returns at once instead of sending it.
        foundation::RecursiveGuard lock(partsLock_);
        // One that has not ended will end cancelled: from now on it takes
        // nothing more in (an end of its stream included) until the cancel
        // reaches its thread. One that has ended stays as it ended.
        if (!hasEnded(status_.state)) cancelAsked_ = true;
        // Its failure is still told on a later turn of the main thread, as
        // for any cancel: the caller may be iterating what the listeners change.
        if (status_.state == TransferState::Idle) {
            const foundation::ScopedValue posted(transfer_.postAnnouncements, true);
            cancelOnRequestThread();
            return;
        }
    }
    postTransferEvent(TransferEvent::Cancel);
}

void HttpRequest::cancelOnRequestThread() {
    failWithError(requestCancelledError(), TransferState::Cancelled);
    cancelLoad();
}

// Nobody hears of the request any more, not even of what is already on its
// way to the main thread (announcements read their listeners when they
// arrive), and then it is cancelled.
void HttpRequest::clearDelegatesAndCancel() {
    {
        foundation::RecursiveGuard lock(partsLock_);
        listeners_.delegate = nullptr;
        listeners_.queue.reset();
        progress_.uploadDelegate = nullptr;
        progress_.downloadDelegate = nullptr;
        releaseBlocksOnMainThread();
    }
    cancel();
}

// The blocks are taken from the request and released on the main thread,
// so that what they captured (a screen, a view) dies there.
void HttpRequest::releaseBlocksOnMainThread() {
    auto takeAll = [](auto&... from) {
        return std::make_shared<std::tuple<std::decay_t<decltype(from)>...>>(std::exchange(from, nullptr)...);
    };
    auto blocks = takeAll(listeners_.startedBlock, listeners_.headersReceivedBlock, listeners_.completionBlock,
                          listeners_.failureBlock, listeners_.dataReceivedBlock, listeners_.requestRedirectedBlock,
                          listeners_.authenticationNeededBlock, listeners_.proxyAuthenticationNeededBlock,
                          progress_.bytesReceivedBlock, progress_.bytesSentBlock,
                          progress_.downloadSizeIncrementedBlock, progress_.uploadSizeIncrementedBlock);
    if (!std::apply([](const auto&... block) { return (bool(block) || ...); }, *blocks)) return;
    foundation::postToMain([blocks = std::move(blocks)]() mutable { blocks.reset(); });
}

void HttpRequest::cancelLoad(bool keepUploadFiles) {
    pac_.run.reset();  // stops a script that runs, and its answer is never heard
    pac_.answer.reset();
    if (pac_.fd >= 0) {
        finishPACFileRead(false);  // stops the script read without running anything
    } else if (pac_.request) {
        stopPACFetchDeadline();
        HttpRequestRef pac = std::move(pac_.request);
        pac->setDelegate(nullptr);
        pac->setDidFinishSelector(nullptr);
        pac->setDidFailSelector(nullptr);
        pac->cancel();
        if (pac_.queueLimitRaised) {
            pac_.queueLimitRaised = false;
            HttpSession::shared().changeSharedQueueLimit(-1);
        }
    }
    destroyReadStream();
    if (!passIsOver(status_.state)) {
        response_.rawData.clear();
        response_.haveRawData = false;
        forgetInflatedBody();
    }
    // A download that did not finish leaves no temporary file behind (unless it may resume).
    if (run_.downloadDestinationPath && !response_.bodyComplete)
        removeTemporaryDownloadFiles();
    else
        closeDownloadFiles();
    if (!keepUploadFiles && auth_.needed == 0) removeTemporaryUploadFiles();
}

void HttpRequest::failWithError(HttpErrorRef error, TransferState end) {
    auto self = shared_from_this();
    if (error && error->code != kAuthenticationErrorType && error->code != kTooMuchRedirectionErrorType) {
        // A failed request's connection is never used again.
        if (stream_.stream) stream_.stream->close();
        HttpSession::shared().removeConnection(stream_.record, false);
        destroyReadStream();
    }
    if (stream_.canBeReused && stream_.record)
        HttpSession::shared().extendConnection(*stream_.record, run_.connection.persistentConnectionTimeoutSeconds);
    // A request ends once: a later failure is not reported.
    if (hasEnded(status_.state)) return;
    transfer_.error = error;
    transfer_.failureReportedByMainRequest = failMainRequest(error, end);
    enterState(end);
}

// The main request of a queue's HEAD request waits for it: it fails with
// the HEAD request's error, once, and the queue hears of the failure from
// the request it holds (the HEAD request is not one of the batch). The main
// request then starts only to end at once, so nothing waits for it. A main
// request already running or ended keeps its own outcome.
bool HttpRequest::failMainRequest(const HttpErrorRef& error, TransferState end) {
    HttpRequestRef main = listeners_.mainRequest.lock();
    if (!main) return false;
    foundation::RecursiveGuard theirs(main->partsLock_);
    if (main->status_.state != TransferState::Idle) return false;
    main->snapshotSettings();  // its settings as they are now, should its cache answer the failure
    main->failWithError(error, end);
    return true;
}

void HttpRequest::markAsFinished() {
    auto self = shared_from_this();
    setStatusTimer(nullptr);
    message_.httpMessage.reset();
    auth_.server.handle.reset();
    auth_.proxy.handle.reset();
    status_.inProgress = false;
    status_.finished = true;
    tellRunEnded();
    OperationQueue* queue = transfer_.operationQueue;
    transfer_.operationQueue = nullptr;
    if (transfer_.backgroundTask != foundation::kInvalidBackgroundTask)
        foundation::postToMain([self] { self->endBackgroundTask(); });
    if (queue) queue->operationFinished(this);
}

void HttpRequest::beginBackgroundTask() {
    if (!isMultitaskingSupported() || !run_.shouldContinueWhenAppEntersBackground ||
        transfer_.backgroundTask != foundation::kInvalidBackgroundTask)
        return;
    std::weak_ptr<HttpRequest> weak = weak_from_this();
    transfer_.backgroundTask = foundation::beginBackgroundTask([weak] {
        // The time given ran out before the request ended.
        if (auto self = weak.lock()) {
            self->endBackgroundTask();
            self->cancel();
        }
    });
}

void HttpRequest::endBackgroundTask() {
    foundation::BackgroundTaskId task;
    {
        foundation::RecursiveGuard lock(partsLock_);
        task = std::exchange(transfer_.backgroundTask, foundation::kInvalidBackgroundTask);
    }
    foundation::endBackgroundTask(task);
}

foundation::BackgroundTaskId HttpRequest::backgroundTask() const {
    foundation::RecursiveGuard lock(partsLock_);
    return transfer_.backgroundTask;
}

// ---- announcements on the main thread ---------------------------------------------

void HttpRequest::announce(Announcement what, ResponseHeaders headers, Bytes data) {
    auto self = shared_from_this();
    auto task = [self, what, headers = std::move(headers), data = std::move(data)] {
        self->deliver(what, headers, data);
    };
    bool post;
    {
        foundation::RecursiveGuard lock(partsLock_);
        post = transfer_.postAnnouncements;
    }
    if (post)
        foundation::postToMain(std::move(task));
    else
        tellOnMainThread(std::move(task));
}

void HttpRequest::tellOnMainThread(std::function<void()> fn) {
    auto self = shared_from_this();
    foundation::performOnMainThread([self, fn = std::move(fn)] { self->callWithoutPartsLock(fn); });
}

// The analysis cannot follow a lock given up as often as this thread holds
// it and taken back as often after.
void HttpRequest::callWithoutPartsLock(const std::function<void()>& fn) NO_THREAD_SAFETY_ANALYSIS {
    unsigned held = 0;
    for (; partsLock_.heldByThisThread(); ++held) partsLock_.unlock();
    struct Retake {
        foundation::RecursiveMutex& lock;
        unsigned held;
        ~Retake() NO_THREAD_SAFETY_ANALYSIS {
            for (unsigned i = 0; i < held; ++i) lock.lock();
        }
    } retake{partsLock_, held};
    fn();
}

// The listeners are read when the announcement arrives, so one cleared in
// the meantime hears nothing; the queue is read last, after the block ran.
void HttpRequest::deliver(Announcement what, const ResponseHeaders& headers, const Bytes& data) {
    std::function<void()> toDelegate, toBlock, toQueue;
    {
        foundation::RecursiveGuard lock(partsLock_);
        // A HEAD request measuring another tells nobody of its start, its
        // headers or its redirects: it is not the request its owner made.
        if (measuresAnotherRequest() && (what == Announcement::Started || what == Announcement::ReceivedHeaders ||
                                         what == Announcement::Redirected))
            return;
        // Data read before a cancel that was asked meanwhile is nobody's any more.
        if (what == Announcement::ReceivedData && cancelAsked_) return;
        HttpRequestDelegate* d = listeners_.delegate;
        auto bind = [&](const RequestSelector& selector) -> std::function<void()> {
            if (!d || !selector) return nullptr;
            return [this, d, selector] { selector(*d, *this); };
        };
        switch (what) {
            case Announcement::Started:
                toDelegate = bind(listeners_.didStart);
                toBlock = listeners_.startedBlock;
                toQueue = [this] {
                    if (auto q = queue()) q->requestStarted(*this);
                };
                break;
            case Announcement::ReceivedHeaders:
                if (d && listeners_.didReceiveResponseHeaders)
                    toDelegate = [this, d, s = listeners_.didReceiveResponseHeaders, &headers] {
                        s(*d, *this, headers);
                    };
                if (listeners_.headersReceivedBlock)
                    toBlock = [b = listeners_.headersReceivedBlock, &headers] { b(headers); };
                toQueue = [this, &headers] {
                    if (auto q = queue()) q->request(*this, headers);
                };
                break;
            case Announcement::ReceivedData:
                if (d && listeners_.didReceiveData)
                    toDelegate = [this, d, s = listeners_.didReceiveData, &data] { s(*d, *this, data); };
                if (listeners_.dataReceivedBlock) toBlock = [b = listeners_.dataReceivedBlock, &data] { b(data); };
                break;
            case Announcement::Redirected:
                if (d) toDelegate = [this, d] { d->requestRedirected(*this); };
                toBlock = listeners_.requestRedirectedBlock;
                break;
            case Announcement::Finished:
                toDelegate = bind(listeners_.didFinish);
                toBlock = listeners_.completionBlock;
                toQueue = [this] {
                    if (auto q = queue()) q->requestFinished(*this);
                };
                break;
            case Announcement::Failed:
                toDelegate = bind(listeners_.didFail);
                toBlock = listeners_.failureBlock;
                toQueue = [this] {
                    if (auto q = queue()) q->requestFailed(*this);
                };
                break;
        }
    }
    if (toDelegate) toDelegate();
    if (toBlock) toBlock();
    if (toQueue) toQueue();
}

}  // namespace http
