#include "lib/analytics/TrkDataDispatcher.h"

#include <poll.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <exception>

#include "lib/analytics/TrkUtils.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ParseText.h"
#include "platform/foundation/ScopedValue.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/WholeNumber.h"

namespace {

// The hit text as it may stand in a request line: blanks, line ends, other
// control bytes and bytes past ASCII percent-escaped. A hit the builder made
// has none of them and goes out as it is; one that had them (an account id
// with a blank, a damaged store) would otherwise split its request, and the
// answers would no longer match the hits.
std::string requestTarget(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u > 0x20 && u < 0x7f) {
            out += c;
        } else {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 0xf];
        }
    }
    return out;
}

}  // namespace

TrkCollectorAddress trkCollectorAddress() {
    TrkCollectorAddress address;
    const char* env = std::getenv("QUENTA_ANALYTICS_URL");
    if (!env || !*env) return address;
    std::string url = env;
    size_t scheme = url.find("://");
    if (scheme != std::string::npos) url = url.substr(scheme + 3);
    size_t slash = url.find('/');
    std::string authority = url.substr(0, slash);
    std::string path = slash == std::string::npos ? "" : url.substr(slash);
    while (!path.empty() && path.back() == '/') path.pop_back();
    std::string host = authority;
    std::string port;
    if (!authority.empty() && authority.front() == '[') {
        size_t close = authority.find(']');
        if (close != std::string::npos) {
            host = authority.substr(1, close - 1);
            if (close + 1 < authority.size() && authority[close + 1] == ':') port = authority.substr(close + 2);
        }
    } else {
        size_t colon = authority.rfind(':');
        if (colon != std::string::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
        }
    }
    if (host.empty()) return address;
    address.host = host;
    if (!port.empty()) {
        auto p = foundation::parseInteger<int>(port);
        if (p && *p > 0 && *p <= 65535) address.port = *p;
    }
    address.pathPrefix = path;
    return address;
}

std::shared_ptr<TrkDataDispatcher> TrkDataDispatcher::create(TrkDataDispatcherDelegate* delegate,
                                                             const std::string& product, const std::string& version,
                                                             foundation::RunLoop* runLoop, TrkClassLock* lock) {
    return std::shared_ptr<TrkDataDispatcher>(new TrkDataDispatcher(delegate, product, version, runLoop, lock));
}

TrkDataDispatcher::TrkDataDispatcher(TrkDataDispatcherDelegate* delegate, const std::string& product,
                                     const std::string& version, foundation::RunLoop* runLoop, TrkClassLock* lock)
    : delegate_(delegate),
      responseParser_(this),
      runLoop_(runLoop ? runLoop : &foundation::RunLoop::main()),
      lock_(lock ? lock : ownLock_.get()) {
    TrkCollectorAddress address = trkCollectorAddress();
    destinationHost_ = address.host;
    destinationPort_ = address.port;
    destinationPathPrefix_ = address.pathPrefix;
    const foundation::DeviceInfo device = foundation::device();
    userAgent_ = foundation::format("%s/%s (%s; U; CPU %s %s like Mac OS X; %s-%s)", product.c_str(), version.c_str(),
                                    device.model.c_str(), device.systemName.c_str(), device.systemVersion.c_str(),
                                    TrkUtils::systemLanguage().c_str(), TrkUtils::systemCountry().c_str());
    socketClass_ = defaultSocketClass();
}

TrkDataDispatcher::SocketClass TrkDataDispatcher::defaultSocketClass() {
    return [this](TrkTCPSocketDelegate* d) {
        return TrkTCPSocket::create(d, runLoop_, lock_, lock_ == ownLock_.get() ? ownLock_ : nullptr);
    };
}

TrkDataDispatcher::~TrkDataDispatcher() {
    if (backoff_) backoff_->invalidate();
    if (timeLimit_) timeLimit_->invalidate();
    if (socket_) {
        socket_->setDelegate(nullptr);
        socket_->close();
    }
}

void TrkDataDispatcher::injectSocketClass(SocketClass socketClass) {
    socketInjected_ = static_cast<bool>(socketClass);
    if (socketClass) {
        socketClass_ = std::move(socketClass);
    } else {
        socketClass_ = defaultSocketClass();
    }
}

std::shared_ptr<TrkTCPSocket> TrkDataDispatcher::makeSocket() { return socketClass_(this); }

void TrkDataDispatcher::shutdown() {
    delegate_ = nullptr;
    run_.reset();
    if (backoff_) backoff_->invalidate();
    backoff_.reset();
    if (timeLimit_) timeLimit_->invalidate();
    timeLimit_.reset();
    closeConnection();
    pendingHits_.clear();
    responseParser_.reset();
}

void TrkDataDispatcher::dispatchHits(const std::vector<TrkHit>& hits) {
    // A dispatch waiting for its back-off runs too: its hits are pending,
    // and taking the same hits again would send them twice.
    if (isDispatching()) return;
    beginRun();
    sendingSynchronously_ = false;
    pendingHits_.insert(pendingHits_.end(), hits.begin(), hits.end());
    if (pendingHits_.empty()) {
        finishDispatch();
        return;
    }
    sequentialRequests_ = 0;
    hitsDispatched_ = 0;
    // A server error (500 or 503) delays the next dispatch by a random part
    // of an interval that doubles up to 256 s. A collector that could not be
    // reached only ends its dispatch: the next one connects at once.
    bool backOff = !socketInjected_ && (lastStatusCode_ == 500 || lastStatusCode_ == 503);
    if (backOff) {
        double fraction = TrkUtils::random32() / 4294967295.0;
        double delay = retryInterval_ * fraction;
        if (retryInterval_ < kTrkMaxRetryInterval) retryInterval_ *= 2;
        std::weak_ptr<TrkDataDispatcher> weak = weak_from_this();
        backoff_ = runLoop_->performAfter(
            delay,
            [weak] {
                auto self = weak.lock();
                if (!self) return;
                std::lock_guard<TrkClassLock> guard(*self->lock_);
                if (!self->backoff_) return;
                self->backoff_.reset();
                self->dispatchPendingHits();
            },
            foundation::kDefaultMode);
        return;
    }
    retryInterval_ = kTrkInitialRetryInterval;
    dispatchPendingHits();
}

void TrkDataDispatcher::constructRequest() {
    pendingRequest_.clear();
    written_ = 0;
    size_t limit = pipelineMode_ ? kTrkMaxHitsPerBatch : 1;
    size_t n = std::min(limit, pendingHits_.size());
    for (size_t i = 0; i < n; ++i) pendingRequest_ += constructRequestFromHit(pendingHits_[i]);
}

std::string TrkDataDispatcher::constructRequestFromHit(TrkHit& hit) {
    // A hit sent again (after a fall-back to one request per connection)
    // keeps the queue time it got the first time.
    if (hit.hitString().find("&utmqt=") == std::string::npos) {
        hit.setHitString(TrkUtils::addQueueTimeParameter(hit.hitString(), TrkUtils::currentTimeMillis()));
    }
    const std::string& text = hit.hitString();
    std::string request;
    if (text.size() <= kTrkMaxGetLength) {
        request = "GET " + destinationPathPrefix_ + requestTarget(text) + " HTTP/1.1\r\nHost: " + destinationHost_ +
                  "\r\nUser-Agent: " + userAgent_ + "\r\n\r\n";
    } else {
        size_t q = text.find('?');
        std::string path = text.substr(0, q);
        std::string body;
        if (q != std::string::npos) {
            size_t second = text.find('?', q + 1);
            body = text.substr(q + 1, second == std::string::npos ? std::string::npos : second - q - 1);
        }
        request = "POST " + destinationPathPrefix_ + "/p" + requestTarget(path) +
                  " HTTP/1.1\r\nHost: " + destinationHost_ + "\r\nUser-Agent: " + userAgent_ +
                  "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    if (debug_) foundation::log(request);
    return request;
}

void TrkDataDispatcher::armTimeLimit() {
    if (timeLimit_) timeLimit_->invalidate();
    std::weak_ptr<TrkDataDispatcher> weak = weak_from_this();
    timeLimit_ = runLoop_->performAfter(
        kTrkDispatchTimeLimit,
        [weak] {
            auto self = weak.lock();
            if (!self) return;
            std::lock_guard<TrkClassLock> guard(*self->lock_);
            if (!self->timeLimit_) return;
            self->timeLimit_.reset();
            if (self->debug_) foundation::log("dispatch timed out");
            self->finishDispatch();
        },
        foundation::kDefaultMode);
}

void TrkDataDispatcher::dispatchPendingHits() {
    constructRequest();
    responseParser_.reset();
    ++sequentialRequests_;
    armTimeLimit();
    if (socket_) {
        sendData();
        return;
    }
    socket_ = makeSocket();
    if (!socket_) {
        finishDispatch();
        return;
    }
    socket_->connect(destinationHost_, destinationPort_, false);
}

void TrkDataDispatcher::sendData() {
    if (dryRun_) {
        unsigned limit = pipelineMode_ ? kTrkMaxHitsPerBatch : 1;
        for (unsigned i = 0; i < limit && !pendingHits_.empty(); ++i) {
            if (!reportHitDispatched()) return;
        }
        if (!pendingHits_.empty() && sequentialRequests_ < kTrkMaxBatchesPerDispatch) {
            dispatchPendingHits();
        } else {
            finishDispatch();
        }
        return;
    }
    written_ = 0;
    writeOutput();
}

void TrkDataDispatcher::writeOutput() {
    auto keepAlive = shared_from_this();
    while (socket_ && written_ < pendingRequest_.size()) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(pendingRequest_.data()) + written_;
        size_t left = pendingRequest_.size() - written_;
        int n = socket_->send(bytes, static_cast<int>(std::min<size_t>(left, 1u << 30)));
        if (n < 0) {
            finishDispatch();
            return;
        }
        if (n == 0) {
            // The socket is full: go on when it has room.
            socket_->setWantsWritable(true);
            return;
        }
        written_ += static_cast<size_t>(n);
    }
}

std::shared_ptr<TrkDataDispatcher::Run> TrkDataDispatcher::beginRun() {
    run_ = std::make_shared<Run>();
    return run_;
}

bool TrkDataDispatcher::reportHitDispatched() {
    if (pendingHits_.empty()) return true;
    const std::shared_ptr<Run> run = run_;
    lastStatusCode_ = 200;
    ++hitsDispatched_;
    if (run) ++run->confirmed;
    TrkHit hit = std::move(pendingHits_.front());
    pendingHits_.pop_front();
    if (delegate_) delegate_->dataDispatcherDispatched(*this, hit);
    return run_ == run;
}

void TrkDataDispatcher::closeConnection() {
    pendingRequest_.clear();
    written_ = 0;
    if (socket_) {
        auto s = std::move(socket_);
        socket_.reset();
        s->setDelegate(nullptr);
        s->close();
    }
}

void TrkDataDispatcher::finishDispatch() {
    auto keepAlive = shared_from_this();
    if (timeLimit_) timeLimit_->invalidate();
    timeLimit_.reset();
    closeConnection();
    pendingHits_.clear();
    // Bytes still in the parser belong to a connection that is gone.
    responseParser_.reset();
    if (!run_) return;
    run_.reset();
    if (delegate_) delegate_->dataDispatcherDidComplete(*this);
}

// Closing the connection alone would leave the hits of the cancelled
// dispatch pending, to be sent again beside the same hits the next dispatch
// brings from the store, and the delegate waiting for an end. The dispatch
// ends here instead: a waiting back-off is dropped and the unconfirmed hits
// stay stored for a later dispatch.
void TrkDataDispatcher::cancelDispatch() {
    if (backoff_) backoff_->invalidate();
    backoff_.reset();
    if (!socket_ && pendingHits_.empty()) return;
    finishDispatch();
}

void TrkDataDispatcher::socketConnectDidSucceed(TrkTCPSocket& socket) {
    auto keepAlive = shared_from_this();
    std::lock_guard<TrkClassLock> guard(*lock_);
    if (&socket != socket_.get()) return;
    sendData();
}

void TrkDataDispatcher::socketConnectDidFail(TrkTCPSocket& socket, const void*) {
    auto keepAlive = shared_from_this();
    std::lock_guard<TrkClassLock> guard(*lock_);
    if (&socket != socket_.get()) return;
    if (sendingSynchronously_) return;
    finishDispatch();
}

void TrkDataDispatcher::socketBecameWritable(TrkTCPSocket& socket) {
    auto keepAlive = shared_from_this();
    std::lock_guard<TrkClassLock> guard(*lock_);
    if (&socket != socket_.get()) return;
    writeOutput();
}

void TrkDataDispatcher::socketBecameReadable(TrkTCPSocket& socket) {
    auto keepAlive = shared_from_this();
    std::lock_guard<TrkClassLock> guard(*lock_);
    if (&socket != socket_.get()) return;
    uint8_t buffer[1024];
    int n = socket_->read(buffer, sizeof buffer);
    if (n <= 0) {
        finishDispatch();
        return;
    }
    responseParser_.parseResponse(buffer, n);
}

void TrkDataDispatcher::responseParsed(TrkHTTPResponseParser&, bool persistentConnection) {
    if (pendingHits_.empty()) return;
    // Known before the delegate hears of the hit: a dispatch it starts
    // already sends one request per connection.
    if (!persistentConnection && pipelineMode_) pipelineMode_ = false;
    if (!reportHitDispatched()) return;
    if (sendingSynchronously_) return;
    if (pendingHits_.empty()) {
        finishDispatch();
        return;
    }
    if (!pipelineMode_) {
        closeConnection();
    } else if (hitsDispatched_ % kTrkMaxHitsPerBatch != 0) {
        // More responses of this batch to come: a collector that still
        // answers gets the whole limit for the next one, rather than being
        // cut off (and sent again the hits it already has).
        armTimeLimit();
        return;
    }
    if (sequentialRequests_ < kTrkMaxBatchesPerDispatch) {
        dispatchPendingHits();
    } else {
        finishDispatch();
    }
}

void TrkDataDispatcher::parseError(TrkHTTPResponseParser&, int statusCode) {
    lastStatusCode_ = statusCode;
    syncStatusError_ = true;
    if (!sendingSynchronously_) finishDispatch();
}

// Now, in milliseconds of the injectable clock's monotonic time: a
// synchronous dispatch's deadline is time that passes, whatever the wall
// clock is set to meanwhile.
int64_t TrkDataDispatcher::monotonicMillis() {
    return foundation::wholeNumber<int64_t>(foundation::clock().monotonic() * 1000.0).value_or(0);
}

// Milliseconds left before the deadline, never below 0.
int TrkDataDispatcher::millisecondsLeft(int64_t deadline) {
    return static_cast<int>(std::clamp<int64_t>(deadline - monotonicMillis(), 0, INT32_MAX));
}

// A collector that takes no bytes does not hold the caller past the deadline.
bool TrkDataDispatcher::writeAllInLine(int64_t deadline) {
    size_t done = 0;
    while (socket_ && done < pendingRequest_.size()) {
        int n = socket_->send(reinterpret_cast<const uint8_t*>(pendingRequest_.data()) + done,
                              static_cast<int>(std::min<size_t>(pendingRequest_.size() - done, 1u << 30)));
        if (n < 0) return false;
        if (n == 0) {
            // No room: wait for it at most 0.1 s at a time, as the reads do.
            if (millisecondsLeft(deadline) == 0) return false;
            socket_->waitWritable(std::min(millisecondsLeft(deadline), 100));
            continue;
        }
        done += static_cast<size_t>(n);
    }
    return socket_ != nullptr;
}

// An in-line connect whose look-up and connect end by the deadline.
bool TrkDataDispatcher::connectInLine(int64_t deadline) {
    socket_ = makeSocket();
    if (!socket_) return false;
    socket_->setInLineTimeout(millisecondsLeft(deadline));
    return socket_->connect(destinationHost_, destinationPort_, true);
}

// Reads the answers to the request written in line until every hit of the
// run is confirmed, the deadline passed, the collector stopped answering or
// the run ended (its delegate may end it from a callback). False when a
// new connection for the next request could not be made.
bool TrkDataDispatcher::readAnswersInLine(const std::shared_ptr<Run>& run, size_t total, int64_t deadline) {
    while (run_ == run && run->confirmed < total && monotonicMillis() < deadline && socket_) {
        if (!socket_->readyToRead()) {
            // Waits for bytes at most 0.1 s at a time.
            socket_->waitReadable(std::min(millisecondsLeft(deadline), 100));
            continue;
        }
        uint8_t buffer[1024];
        int n = socket_->read(buffer, sizeof buffer);
        if (n <= 0) break;  // the collector closed the connection: nothing more comes
        unsigned before = hitsDispatched_;
        syncStatusError_ = false;
        responseParser_.parseResponse(buffer, n);
        // After a failing status later answers can no longer be matched
        // to their hits.
        if (run_ != run || syncStatusError_) break;
        // One request per connection: the next goes out once this read
        // completed the answer to the last one (closing on a part of an
        // answer would lose its hit's confirmation).
        if (!pipelineMode_ && !pendingHits_.empty() && hitsDispatched_ > before) {
            closeConnection();
            if (!connectInLine(deadline)) {
                foundation::log("connect failed in loop");
                return false;
            }
            constructRequest();
            responseParser_.reset();
            if (!writeAllInLine(deadline)) foundation::log("error on send in loop");
        }
    }
    return true;
}

bool TrkDataDispatcher::dispatchHitsSynchronously(const std::vector<TrkHit>& hits, double timeoutSeconds) {
    // An endless time-out waits as long as it takes; one that is not a
    // number is refused.
    const auto timeout = foundation::durationFromSeconds<std::chrono::milliseconds>(timeoutSeconds);
    if (!timeout || isDispatching()) return false;
    auto keepAlive = shared_from_this();
    const std::shared_ptr<Run> run = beginRun();
    sendingSynchronously_ = true;
    // Ended by hand below on every return, the delegate told as the dispatch
    // finishes. A delegate that throws from inside ends the sending too: the
    // dispatch this call still owns finishes there without telling the
    // delegate (it is the one raising, and nothing may raise again while the
    // exception goes on), and later dispatches start.
    const foundation::OnScopeExit failed([this, run, unwinding = std::uncaught_exceptions()] {
        if (std::uncaught_exceptions() == unwinding || (run_ && run_ != run)) return;
        sendingSynchronously_ = false;  // by hand: only when a throw ends the sending
        const foundation::ScopedValue<TrkDataDispatcherDelegate*> untold(delegate_, nullptr);
        finishDispatch();
    });
    const int64_t deadline = foundation::addClamped<int64_t>(monotonicMillis(), std::max<int64_t>(timeout->count(), 0));
    if (!connectInLine(deadline)) {
        sendingSynchronously_ = false;  // by hand: cleared before finishDispatch tells the delegate
        foundation::log("connect failed");
        // A dispatch that could not reach the collector has ended as well.
        finishDispatch();
        return false;
    }
    sequentialRequests_ = 0;
    hitsDispatched_ = 0;
    pendingHits_.insert(pendingHits_.end(), hits.begin(), hits.end());
    const size_t total = pendingHits_.size();
    if (total == 0) {
        sendingSynchronously_ = false;  // by hand: cleared before finishDispatch tells the delegate
        finishDispatch();
        return true;
    }
    constructRequest();
    responseParser_.reset();
    bool connected = true;
    if (dryRun_) {
        while (!pendingHits_.empty() && hitsDispatched_ < kTrkMaxHitsPerBatch && reportHitDispatched()) {}
    } else if (writeAllInLine(deadline)) {
        connected = readAnswersInLine(run, total, deadline);
    }
    const bool allConfirmed = connected && run->confirmed == total;
    // A dispatch the delegate ended (and one it started) is left alone.
    if (run_ != run) {
        if (!run_) sendingSynchronously_ = false;  // by hand: the dispatch the delegate ended
        return allConfirmed;
    }
    sendingSynchronously_ = false;  // by hand: cleared before finishDispatch tells the delegate
    finishDispatch();
    return allConfirmed;
}
