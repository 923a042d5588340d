#include "lib/urlconnection/UcURLConnectionOperation.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

#include "lib/http/HttpRedirect.h"
#include "lib/http/HttpRequest.h"
#include "lib/http/RunLoopThread.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/FileRead.h"
#include "platform/foundation/Locked.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NetworkActivityIndicator.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Resetters.h"
#include "platform/foundation/Text.h"
#include "platform/net/CredentialStorage.h"
#include "platform/net/HttpAuthentication.h"

namespace http {
namespace {

const char* keyPathFor(int state) {
    switch (state) {
        case UcURLConnectionOperation::OperationStateReady:
            return "isReady";
        case UcURLConnectionOperation::OperationStateExecuting:
            return "isExecuting";
        case UcURLConnectionOperation::OperationStateFinished:
            return "isFinished";
        default:
            return "state";
    }
}

bool transitionAllowed(int from, int to) {
    switch (from) {
        case UcURLConnectionOperation::OperationStateReady:
            return to == UcURLConnectionOperation::OperationStateExecuting;
        case UcURLConnectionOperation::OperationStateExecuting:
            return to == UcURLConnectionOperation::OperationStateFinished;
        case UcURLConnectionOperation::OperationStateFinished:
            return false;
        default:
            return true;
    }
}

class FileOutputStream : public UcOutputStream {
public:
    FileOutputStream(std::string path, bool append) : path_(std::move(path)), append_(append) {}
    ~FileOutputStream() override { close(); }
    bool open() override {
        // Only a regular file: a pipe nobody reads would hold the operation.
        if (!file_)
            file_ = foundation::createFileStream(
                path_, append_ ? foundation::WriteMode::Append : foundation::WriteMode::Replace, &error_);
        return file_ != nullptr;
    }
    void close() override {
        if (file_) std::fclose(file_);
        file_ = nullptr;
    }
    bool hasSpaceAvailable() override { return file_ != nullptr; }
    long write(const uint8_t* data, size_t length) override {
        if (!file_) {
            error_ = "the stream is not open";
            return -1;
        }
        size_t n = std::fwrite(data, 1, length, file_);
        if (n == 0 && length > 0) {
            error_ = std::strerror(errno ? errno : EIO);
            return -1;
        }
        return long(n);
    }
    std::string streamError() const override { return error_; }

private:
    std::string path_;
    bool append_;
    FILE* file_ = nullptr;
    std::string error_;
};

HttpErrorRef ucError(int code, std::string text) {
    return HttpError::make(kUcNetworkingErrorDomain, code, std::move(text));
}

std::string headerParameter(const std::string& header, const std::string& name) {
    std::string lower = foundation::toLower(header);
    size_t p = lower.find(name + "=");
    if (p == std::string::npos) return "";
    p += name.size() + 1;
    if (p < header.size() && header[p] == '"') {
        size_t end = header.find('"', p + 1);
        return header.substr(p + 1, end == std::string::npos ? std::string::npos : end - p - 1);
    }
    size_t end = header.find_first_of(", ", p);
    return header.substr(p, end == std::string::npos ? std::string::npos : end - p);
}

// A credential as the scheme takes it: NTLM reads "DOMAIN\\user" as the
// user of that domain.
net::Credentials credentialsFor(const UcCredential& credential, const std::string& scheme) {
    net::Credentials c{credential.user, credential.password, std::nullopt};
    size_t slash = credential.user.find('\\');
    if (scheme == net::kHttpAuthenticationSchemeNTLM && slash != std::string::npos) {
        c.accountDomain = credential.user.substr(0, slash);
        c.username = credential.user.substr(slash + 1);
    }
    return c;
}

std::atomic<int> lastConnectionKey{0};

}  // namespace

std::shared_ptr<UcOutputStream> UcOutputStream::toFileAtPath(const std::string& path, bool append) {
    return std::make_shared<FileOutputStream>(path, append);
}

// ---- the operation ---------------------------------------------------------------

// Keys below zero: the HTTP client's connections count up from 1.
UcURLConnectionOperation::UcURLConnectionOperation(UcURLRequest request)
    : request_(std::move(request)), current_(request_), connectionKey_(--lastConnectionKey) {}

UcURLConnectionOperation::~UcURLConnectionOperation() {
    if (statusTimer_) statusTimer_->invalidate();
    if (connection_) connection_->close();
}

std::shared_ptr<UcURLConnectionOperation> UcURLConnectionOperation::operationWithRequest(UcURLRequest request) {
    return std::shared_ptr<UcURLConnectionOperation>(new UcURLConnectionOperation(std::move(request)));
}

foundation::RunLoop& UcURLConnectionOperation::networkRequestThread() {
    static foundation::RunLoop& loop = startRunLoopThread();
    return loop;
}

size_t UcURLConnectionOperation::accumulatorCapacityForExpectedLength(int64_t expected) {
    uint64_t magnitude = expected < 0 ? uint64_t(-(expected + 1)) + 1 : uint64_t(expected);
    return size_t(std::clamp<uint64_t>(magnitude, 1024, 8388608));
}

size_t UcURLConnectionOperation::accumulatorCapacity() const {
    return foundation::lockedRead(lock_, accumulatorCapacity_);
}

void UcURLConnectionOperation::setCompletionBlock(std::function<void()> block) {
    foundation::lockedWrite(lock_, completionBlock_, std::move(block));
}
void UcURLConnectionOperation::setUploadProgressBlock(ProgressBlock b) {
    foundation::lockedWrite(lock_, uploadProgress_, std::move(b));
}
void UcURLConnectionOperation::setDownloadProgressBlock(ProgressBlock b) {
    foundation::lockedWrite(lock_, downloadProgress_, std::move(b));
}
void UcURLConnectionOperation::setAuthenticationChallengeBlock(AuthenticationBlock b) {
    foundation::lockedWrite(lock_, authenticationBlock_, std::move(b));
}
void UcURLConnectionOperation::setStateObserver(StateObserver o) {
    foundation::lockedWrite(lock_, stateObserver_, std::move(o));
}
void UcURLConnectionOperation::setOutputStream(std::shared_ptr<UcOutputStream> s) {
    foundation::lockedWrite(lock_, outputStream_, std::move(s));
}
UcURLRequest UcURLConnectionOperation::request() const { return foundation::lockedRead(lock_, request_); }
std::optional<UcHTTPURLResponse> UcURLConnectionOperation::response() const {
    return foundation::lockedRead(lock_, response_);
}
HttpErrorRef UcURLConnectionOperation::error() const { return foundation::lockedRead(lock_, error_); }
std::optional<Bytes> UcURLConnectionOperation::responseData() const {
    return foundation::lockedRead(lock_, responseData_);
}
int64_t UcURLConnectionOperation::totalBytesRead() const { return foundation::lockedRead(lock_, totalBytesRead_); }
void UcURLConnectionOperation::setInputStream(std::shared_ptr<net::InputStream> stream, uint64_t length) {
    std::lock_guard<Lock> lock(lock_);
    request_.HTTPBodyStream = std::move(stream);
    request_.HTTPBodyStreamLength = length;
    request_.HTTPBody.clear();
}

std::optional<std::string> UcURLConnectionOperation::responseString() const {
    std::lock_guard<Lock> lock(lock_);
    if (responseString_) return responseString_;
    if (!response_ || !responseData_) return std::nullopt;
    StringEncoding encoding = kUTF8StringEncoding;
    if (response_->textEncodingName) {
        if (auto e = encodingForCharsetName(*response_->textEncodingName)) encoding = *e;
    }
    responseString_ = decodeText(*responseData_, encoding);
    return responseString_;
}

namespace {

// The calls out of one step (the state observer's, the notifications'
// observers'). A call that throws does not stop the step: the state still
// changes, the notifications are still posted (an observer that threw is not
// called again in the step), and the first exception is kept for whoever
// made the step, to go on once the operation is whole.
struct StepCallOuts {
    std::exception_ptr thrown;
    bool observerThrew = false;

    void observe(const UcURLConnectionOperation::StateObserver& observer, const char* keyPath, bool willChange) {
        if (!observer || observerThrew) return;
        try {
            observer(keyPath, willChange);
        } catch (...) {
            observerThrew = true;
            keep();
        }
    }
    void post(const std::string& name, const void* object) {
        try {
            foundation::NotificationCenter::defaultCenter().post(name, object);
        } catch (...) {
            keep();
        }
    }
    void keep() {
        if (!thrown) thrown = std::current_exception();
    }
};

std::string describe(const std::exception_ptr& thrown) {
    try {
        std::rethrow_exception(thrown);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an exception of an unknown type";
    }
}

}  // namespace

// A change of state and its observer's calls are one step among changes,
// taken with nothing of the operation held (even when the caller holds it: a
// finish on the network thread): the observer and the notifications'
// observers may read the operation, or wait for a thread that does. What
// they throw is left in `thrown`, the step done.
bool UcURLConnectionOperation::setState(State next, std::exception_ptr& thrown) {
    return lock_.callUnlocked([&] {
        StepCallOuts calls;
        {
            std::lock_guard<std::recursive_mutex> step(transitionMutex_);
            const int old = state_.load();
            if (!transitionAllowed(old, next)) return false;
            const StateObserver observer = foundation::lockedRead(lock_, stateObserver_);
            calls.observe(observer, keyPathFor(next), true);
            calls.observe(observer, keyPathFor(old), true);
            state_ = next;
            calls.observe(observer, keyPathFor(old), false);
            calls.observe(observer, keyPathFor(next), false);
        }
        if (next == OperationStateExecuting) calls.post(kUcOperationStartNotification, this);
        if (next == OperationStateFinished) calls.post(kUcOperationFinishNotification, this);
        thrown = calls.thrown;
        return true;
    });
}

// An observer that throws as the operation starts has it started all the
// same: the exception goes on to the caller once it runs.
void UcURLConnectionOperation::start() {
    std::exception_ptr thrown;
    if (!setState(OperationStateExecuting, thrown)) return;
    auto self = shared_from_this();
    foundation::RunLoop& loop = networkRequestThread();
    if (loop.isCurrent()) {
        operationDidStart();
    } else {
        foundation::Semaphore done;
        loop.post([self, &done] {
            self->operationDidStart();
            done.signal();
        });
        done.wait();
    }
    if (thrown) std::rethrow_exception(thrown);
}

void UcURLConnectionOperation::operationDidStart() {
    std::lock_guard<Lock> lock(lock_);
    if (isCancelled()) {
        finish();
        return;
    }
    keepAlive_ = shared_from_this();
    current_ = request_;
    openConnection();
}

void UcURLConnectionOperation::openConnection() {
    auto message = net::HttpMessage::createRequest(current_.HTTPMethod, current_.url);
    bool ok = bool(message);
    for (const auto& [name, value] : current_.headers)
        if (ok) ok = message->setHeaderField(name, value);
    // A credential that cannot go into a header (a line break in it) makes
    // no request rather than one without it.
    if (ok && authentication_ && authenticationCredential_)
        ok = authentication_->applyCredentials(*message,
                                               credentialsFor(*authenticationCredential_, authentication_->method()));
    if (!ok) {
        didFailWithError(ucError(-1000, "The request cannot be made: " + current_.url.absoluteString()));
        return;
    }
    if (current_.HTTPBodyStream)
        connection_ =
            net::HttpReadStream::createStreamed(*message, current_.HTTPBodyStream, current_.HTTPBodyStreamLength);
    else
        connection_ =
            net::HttpReadStream::create(*message, std::string(current_.HTTPBody.begin(), current_.HTTPBody.end()));
    if (!connection_) {
        didFailWithError(ucError(-1000, "The request cannot be made: " + current_.url.absoluteString()));
        return;
    }
    // Its own key: the socket of a challenge's reply is taken over by the
    // answer on it (NTLM speaks on one connection) and by nothing else.
    connection_->setAttemptPersistentConnection(true);
    connection_->setConnectionKey(connectionKey_);
    headSeen_ = false;
    drainingChallenge_ = false;
    challengeBytesRead_ = 0;
    lastBodyBytesWritten_ = 0;
    std::weak_ptr<UcURLConnectionOperation> weak = weak_from_this();
    auto stream = connection_;
    connection_->setClient(net::HttpReadStream::kEventHasBytesAvailable | net::HttpReadStream::kEventErrorOccurred |
                               net::HttpReadStream::kEventEndEncountered,
                           [weak, stream](unsigned event) {
                               auto self = weak.lock();
                               if (self && self->connection_ == stream) self->handleEvent(event);
                           });
    connection_->scheduleWithRunLoop(networkRequestThread(), foundation::kDefaultMode);
    connection_->open();
    lastActivity_ = foundation::clock().monotonic();
    if (!statusTimer_) {
        statusTimer_ = networkRequestThread().addTimer(
            kStatusTimerInterval, kStatusTimerInterval,
            [weak](foundation::Timer& timer) {
                if (auto self = weak.lock())
                    self->statusTick();
                else
                    timer.invalidate();
            },
            foundation::kDefaultMode);
    }
}

bool UcURLConnectionOperation::reportUploadProgress() {
    uint64_t written = connection_->requestBytesWrittenCount();
    if (written <= lastBodyBytesWritten_) return false;
    const uint64_t told = lastBodyBytesWritten_;
    lastBodyBytesWritten_ = written;
    if (ProgressBlock progress = uploadProgress_) {
        int64_t expected = int64_t(current_.HTTPBodyStream ? current_.HTTPBodyStreamLength : current_.HTTPBody.size());
        lock_.callUnlocked([&] { progress(written - told, int64_t(written), expected); });
    }
    return true;
}

// On the network thread, every kStatusTimerInterval while the operation runs:
// the body's progress is told as it goes out, and a connection that has sent
// and received nothing for longer than the request's time-out fails.
void UcURLConnectionOperation::statusTick() {
    std::lock_guard<Lock> lock(lock_);
    if (isFinished() || isCancelled() || !connection_) return;
    auto self = shared_from_this();
    const double now = foundation::clock().monotonic();
    if (reportUploadProgress()) lastActivity_ = now;
    if (isFinished()) return;  // the progress block may have cancelled it
    const double limit = request_.timeoutInterval;
    if (limit > 0 && now - lastActivity_ > limit) didFailWithError(requestTimedOutError());
}

void UcURLConnectionOperation::handleEvent(unsigned event) {
    std::lock_guard<Lock> lock(lock_);
    if (isFinished() || isCancelled() || !connection_) return;
    auto self = shared_from_this();
    lastActivity_ = foundation::clock().monotonic();
    reportUploadProgress();
    if (isFinished() || !connection_) return;
    if (event == net::HttpReadStream::kEventErrorOccurred) {
        didFailWithError(httpErrorFromStream(connection_->error()));
        return;
    }
    if (!headSeen_) {
        const net::HttpResponseHead* head = connection_->responseHead();
        if (!head) return;
        headSeen_ = true;
        if (followRedirect(*head)) return;
        if (handleChallenge(*head)) {
            if (!drainingChallenge_) return;
        } else {
            didReceiveResponse(*head);
        }
    }
    uint8_t buf[16384];
    long n;
    if (drainingChallenge_) {
        // The challenge's own body is read and dropped, so that its socket
        // is free for the answer; it is bounded as any reply body is.
        const uint64_t limit = maxResponseBodySize_.load();
        while ((n = connection_->read(buf, sizeof buf)) > 0) {
            challengeBytesRead_ += uint64_t(n);
            if (limit > 0 && challengeBytesRead_ > limit) {
                didFailWithError(responseTooLargeError(limit));
                return;
            }
        }
        if (event == net::HttpReadStream::kEventEndEncountered) reopenConnection();
        return;
    }
    while (connection_ && (n = connection_->read(buf, sizeof buf)) > 0) {
        didReceiveData(buf, size_t(n));
        if (isFinished() || isCancelled()) return;  // a progress block may have cancelled it
    }
    if (event == net::HttpReadStream::kEventEndEncountered) didFinishLoading();
}

// A redirect is followed as the platform's connection follows it, by the
// rules of the HTTP client (HttpRedirect): the request goes on to the
// target, its body and method kept or turned into a GET, and its reply is
// the operation's. Its own body is not read: its connection is dropped.
bool UcURLConnectionOperation::followRedirect(const net::HttpResponseHead& head) {
    auto redirect = HttpRedirect::forReply(head.statusCode, head.headers.get("Location"), current_.url, false);
    if (!redirect) return false;
    if (++redirectCount_ > HttpRequest::kRedirectLimit) {
        didFailWithError(tooMuchRedirectionError());
        return true;
    }
    // A body read from a stream has gone: it cannot be sent again (the
    // platform's connection fails alike, with this code).
    if (redirect->keepsMethodAndBody && current_.HTTPBodyStream) {
        didFailWithError(ucError(-1021, "The request body stream cannot be sent again to " +
                                            redirect->target.absoluteString() + " after a redirect"));
        return true;
    }
    std::erase_if(current_.headers, [&](const auto& header) { return !redirect->keepsHeader(header.first); });
    if (!redirect->keepsMethodAndBody) {
        current_.HTTPMethod = redirect->methodAfter(current_.HTTPMethod);
        current_.HTTPBody.clear();
        current_.HTTPBodyStream.reset();
        current_.HTTPBodyStreamLength = 0;
    }
    current_.url = redirect->target;
    // Credentials meant for one origin never follow a redirect to another.
    if (redirect->crossesOrigin) {
        authentication_.reset();
        authenticationCredential_.reset();
        answerContinued_ = false;
        previousFailureCount_ = 0;
    }
    reopenConnection();
    return true;
}

// A 401 is answered with a credential (from the block, the URL or the
// credential store) in the scheme the server asks for; without one it is the
// reply. A refused answer counts as a failure and asks again; NTLM's second
// round (the server's token answered on the same connection) and a stale
// Digest nonce do not.
bool UcURLConnectionOperation::handleChallenge(const net::HttpResponseHead& head) {
    if (head.statusCode != 401) return false;
    if (authentication_ && authenticationCredential_) {
        // The same answer goes on once: NTLM's second round (the server's
        // token), or a Digest nonce gone stale; otherwise it was refused.
        authentication_->updateFromResponse(head);
        if (authentication_->isValid() && !answerContinued_) {
            answerContinued_ = true;
            return answerChallenge();
        }
        ++previousFailureCount_;
    }
    authentication_ = net::HttpAuthentication::createFromResponse(head);
    authenticationCredential_.reset();
    answerContinued_ = false;
    UcAuthenticationChallenge challenge;
    challenge.previousFailureCount = previousFailureCount_;
    challenge.host = current_.url.host();
    challenge.port = current_.url.effectivePort();
    if (authentication_) {
        challenge.authenticationMethod = authentication_->method();
        challenge.realm = authentication_->realm().value_or("");
    } else if (const std::string* www = head.headers.get("WWW-Authenticate")) {
        challenge.authenticationMethod = www->substr(0, www->find(' '));
        challenge.realm = headerParameter(*www, "realm");
    }
    std::optional<UcCredential> credential = credentialForChallenge(challenge);
    if (isFinished() || isCancelled()) return true;  // ended while the credential was sought
    if (!credential || !authentication_ || !authentication_->isValid()) {
        authentication_.reset();
        return false;
    }
    authenticationCredential_ = std::move(credential);
    return answerChallenge();
}

std::optional<UcCredential> UcURLConnectionOperation::credentialForChallenge(
    const UcAuthenticationChallenge& challenge) {
    // The block and the store are asked with nothing held: either may wait.
    if (AuthenticationBlock block = authenticationBlock_) return lock_.callUnlocked([&] { return block(challenge); });
    if (challenge.previousFailureCount > 0) return std::nullopt;
    const net::Url url = current_.url;
    const double timeout = request_.timeoutInterval;
    return lock_.callUnlocked([&] { return storedCredential(url, timeout, challenge.realm); });
}

std::optional<UcCredential> UcURLConnectionOperation::storedCredential(const net::Url& url, double timeout,
                                                                       const std::string& realm) {
    std::string user, password;
    if (url.hasUserInfo()) {
        user = foundation::percentUnescape(url.user()).value_or(url.user());
        password = foundation::percentUnescape(url.password()).value_or(url.password());
    }
    // Credentials written in the URL serve this request only.
    if (!user.empty() && !password.empty()) return UcCredential{user, password};
    // Otherwise the store is asked, here on the network thread: it waits for
    // the keyring no longer than the request would wait for its server.
    net::ProtectionSpace space;
    space.host = url.host();
    space.port = url.port().value_or(0);
    space.protocol = url.scheme();
    space.realm = realm;
    // Counted in double: a time-out of any size (infinite too) is compared,
    // never converted past what a count of milliseconds holds, and one
    // shorter than a millisecond waits one (no wait at all would be the
    // store's default).
    auto wait = net::CredentialStorage::kDefaultWait;
    const double milliseconds = timeout * 1000;
    if (milliseconds > 0 && milliseconds < double(wait.count()))
        wait = net::CredentialStorage::Wait(std::max<int64_t>(1, int64_t(std::ceil(milliseconds))));
    const net::CredentialStorage& store = net::CredentialStorage::shared();
    if (!user.empty()) {
        for (const net::UrlCredential& c : store.credentialsForProtectionSpace(space, wait))
            if (c.user == user) return UcCredential{c.user, c.password};
        return std::nullopt;
    }
    if (auto c = store.defaultCredentialForProtectionSpace(space, wait)) return UcCredential{c->user, c->password};
    return std::nullopt;
}

bool UcURLConnectionOperation::answerChallenge() {
    // NTLM answers on the challenge's connection, once its reply is read.
    if (authentication_->method() == net::kHttpAuthenticationSchemeNTLM)
        drainingChallenge_ = true;
    else
        reopenConnection();
    return true;
}

void UcURLConnectionOperation::reopenConnection() {
    // The new stream takes over the old one's parked socket when it opens;
    // only then is the old one closed.
    auto old = std::move(connection_);
    openConnection();
    if (old) old->close();
}

void UcURLConnectionOperation::didReceiveResponse(const net::HttpResponseHead& head) {
    UcHTTPURLResponse r;
    r.url = current_.url;
    r.statusCode = head.statusCode;
    r.allHeaderFields = head.headers.dictionary();
    auto type = HttpRequest::parseMimeType(head.headers.get("Content-Type")
                                               ? std::optional<std::string>(*head.headers.get("Content-Type"))
                                               : std::nullopt);
    r.MIMEType = type.mimeType.value_or("");
    if (const std::string* ct = head.headers.get("Content-Type")) {
        std::string charset = headerParameter(*ct, "charset");
        if (!charset.empty()) r.textEncodingName = charset;
    }
    if (const std::string* length = head.headers.get("Content-Length")) {
        if (auto v = net::parseContentLength(*length)) r.expectedContentLength = int64_t(*v);
    }
    response_ = r;
    if (outputStream_) {
        if (!outputStream_->open()) {
            didFailWithError(ucError(-3000, "The output stream cannot be opened: " + outputStream_->streamError()));
            return;
        }
    } else {
        accumulatorCapacity_ = accumulatorCapacityForExpectedLength(r.expectedContentLength);
        dataAccumulator_.emplace();
        dataAccumulator_->reserve(accumulatorCapacity_);
    }
}

void UcURLConnectionOperation::didReceiveData(const uint8_t* data, size_t length) {
    // Measured before any of it is kept: an endless or oversized body ends here.
    const uint64_t limit = maxResponseBodySize_.load();
    if (limit > 0 && uint64_t(totalBytesRead_) + length > limit) {
        didFailWithError(responseTooLargeError(limit));
        return;
    }
    totalBytesRead_ += int64_t(length);
    if (outputStream_) {
        // Every byte goes to the stream, or the operation fails: nothing is
        // dropped silently.
        size_t done = 0;
        while (done < length) {
            long n = outputStream_->hasSpaceAvailable() ? outputStream_->write(data + done, length - done) : -1;
            if (n <= 0) {
                didFailWithError(
                    ucError(-3001, "The output stream did not take the data: " + outputStream_->streamError()));
                return;
            }
            done += size_t(n);
        }
    } else if (dataAccumulator_) {
        dataAccumulator_->insert(dataAccumulator_->end(), data, data + length);
    }
    if (ProgressBlock progress = downloadProgress_) {
        const int64_t total = totalBytesRead_, expected = response_ ? response_->expectedContentLength : -1;
        lock_.callUnlocked([&] { progress(length, total, expected); });
    }
}

void UcURLConnectionOperation::didFinishLoading() {
    if (outputStream_) {
        outputStream_->close();
    } else {
        responseData_ = dataAccumulator_ ? std::move(*dataAccumulator_) : Bytes();
        dataAccumulator_.reset();
    }
    finish();
}

void UcURLConnectionOperation::didFailWithError(HttpErrorRef error) {
    error_ = std::move(error);
    if (outputStream_)
        outputStream_->close();
    else
        dataAccumulator_.reset();
    finish();
}

void UcURLConnectionOperation::finish() {
    if (statusTimer_) {
        statusTimer_->invalidate();
        statusTimer_.reset();
    }
    if (connection_) {
        connection_->close();
        connection_.reset();
    }
    std::exception_ptr thrown;
    if (!setState(OperationStateFinished, thrown)) return;
    // Nobody waits on the network thread to hear of it.
    if (thrown)
        foundation::log("UcURLConnectionOperation: an observer threw as the operation finished: ", describe(thrown));
    operationDidFinish();
    std::function<void()> completion;
    {
        std::lock_guard<Lock> lock(lock_);
        completion = std::move(completionBlock_);
        completionBlock_ = nullptr;  // the block no longer holds the operation
    }
    // Run on the next turn of the network thread, when nothing of this
    // operation is held: finish() runs under the operation's lock, and a
    // completion that waits for a thread reading the operation would
    // otherwise wait for ever.
    if (completion) networkRequestThread().post([self = shared_from_this(), completion] { completion(); });
    auto keep = std::move(keepAlive_);
}

void UcURLConnectionOperation::cancel() {
    if (isFinished()) return;
    auto self = shared_from_this();
    // An observer that throws has the operation cancelled all the same: the
    // exception goes on to the caller once the finish is on its way.
    StepCallOuts calls;
    lock_.callUnlocked([&] {
        std::lock_guard<std::recursive_mutex> step(transitionMutex_);
        const StateObserver observer = foundation::lockedRead(lock_, stateObserver_);
        calls.observe(observer, "isCancelled", true);
        cancelled_ = true;
        calls.observe(observer, "isCancelled", false);
    });
    // A ready operation finishes when it is started.
    if (isExecuting()) {
        networkRequestThread().post([self] {
            std::lock_guard<Lock> lock(self->lock_);
            self->finish();
        });
    }
    if (calls.thrown) std::rethrow_exception(calls.thrown);
}

// ---- HTTP rules --------------------------------------------------------------------

UcHTTPRequestOperation::UcHTTPRequestOperation(UcURLRequest request) : UcURLConnectionOperation(std::move(request)) {}

std::shared_ptr<UcHTTPRequestOperation> UcHTTPRequestOperation::operationWithRequest(UcURLRequest request) {
    return std::shared_ptr<UcHTTPRequestOperation>(new UcHTTPRequestOperation(std::move(request)));
}

std::vector<std::pair<int, int>> UcHTTPRequestOperation::acceptableStatusCodes() const {
    std::lock_guard<std::mutex> lock(httpMutex_);
    return acceptableStatusCodes_;
}
void UcHTTPRequestOperation::setAcceptableStatusCodes(std::vector<std::pair<int, int>> ranges) {
    std::lock_guard<std::mutex> lock(httpMutex_);
    acceptableStatusCodes_ = std::move(ranges);
}
std::optional<std::set<std::string>> UcHTTPRequestOperation::acceptableContentTypes() const {
    std::lock_guard<std::mutex> lock(httpMutex_);
    return acceptableContentTypes_;
}
void UcHTTPRequestOperation::setAcceptableContentTypes(std::optional<std::set<std::string>> types) {
    std::lock_guard<std::mutex> lock(httpMutex_);
    acceptableContentTypes_ = std::move(types);
}

bool UcHTTPRequestOperation::hasAcceptableStatusCode() const {
    auto r = response();
    if (!r) return false;
    for (const auto& [lo, hi] : acceptableStatusCodes())
        if (r->statusCode >= lo && r->statusCode <= hi) return true;
    return false;
}

bool UcHTTPRequestOperation::hasAcceptableContentType() const {
    auto types = acceptableContentTypes();
    auto r = response();
    return !types || (r && types->count(r->MIMEType) > 0);
}

bool UcHTTPRequestOperation::hasContent() const {
    auto d = responseData();
    return d && !d->empty();
}

std::string UcHTTPRequestOperation::describeRanges(const std::vector<std::pair<int, int>>& ranges) {
    std::string out = "(";
    for (size_t i = 0; i < ranges.size(); ++i) {
        if (i) out += ", ";
        out += std::to_string(ranges[i].first);
        if (ranges[i].second != ranges[i].first) out += "-" + std::to_string(ranges[i].second);
    }
    return out + ")";
}

std::string UcHTTPRequestOperation::describeTypes(const std::set<std::string>& types) {
    std::string out = "(";
    for (const auto& t : types) out += (out.size() > 1 ? ", " : "") + t;
    return out + ")";
}

HttpErrorRef UcHTTPRequestOperation::error() const {
    std::lock_guard<std::mutex> lock(httpMutex_);
    auto r = response();
    if (r && !HTTPError_) {
        bool statusOk = false;
        for (const auto& [lo, hi] : acceptableStatusCodes_)
            if (r->statusCode >= lo && r->statusCode <= hi) statusOk = true;
        auto data = responseData();
        if (!statusOk) {
            HTTPError_ =
                ucError(kUcErrorBadStatusCode, "Expected status code " + describeRanges(acceptableStatusCodes_) +
                                                   ", got " + std::to_string(r->statusCode));
        } else if (data && !data->empty() && acceptableContentTypes_ && !acceptableContentTypes_->count(r->MIMEType)) {
            HTTPError_ =
                ucError(kUcErrorBadContentType,
                        "Expected content type " + describeTypes(*acceptableContentTypes_) + ", got " + r->MIMEType);
        }
    }
    if (HTTPError_) return HTTPError_;
    return UcURLConnectionOperation::error();
}

void UcHTTPRequestOperation::setCompletionBlockWithSuccess(SuccessBlock success, FailureBlock failure) {
    std::weak_ptr<UcURLConnectionOperation> weak = weak_from_this();
    setCompletionBlock([weak, success, failure] {
        auto base = weak.lock();
        if (!base || base->isCancelled()) return;
        auto self = std::static_pointer_cast<UcHTTPRequestOperation>(base);
        if (auto e = self->error()) {
            if (failure) foundation::performOnMainThread([self, failure, e] { failure(*self, e); });
        } else if (success) {
            Bytes data = self->responseData().value_or(Bytes());
            foundation::performOnMainThread([self, success, data] { success(*self, data); });
        }
    });
}

// ---- the activity indicator ------------------------------------------------------------

UcNetworkActivityIndicatorManager& UcNetworkActivityIndicatorManager::sharedManager() {
    static auto* m = [] {
        auto* made = new UcNetworkActivityIndicatorManager();
        // Nothing in flight, nothing shown, and observing again: the
        // notification centre forgot every observer before this runs.
        foundation::registerResetter("urlconnection.activityIndicator", foundation::ResetPhase::SharedObject, [made] {
            std::lock_guard<std::recursive_mutex> lock(made->mutex_);
            if (made->timer_) made->timer_->invalidate();
            made->timer_.reset();
            made->activityCount_ = 0;
            made->shown_ = false;
            made->handler_ = nullptr;
            made->observe();
        });
        return made;
    }();
    return *m;
}

UcNetworkActivityIndicatorManager::UcNetworkActivityIndicatorManager() { observe(); }

void UcNetworkActivityIndicatorManager::observe() {
    auto& center = foundation::NotificationCenter::defaultCenter();
    center.removeObserver(this);
    center.addObserver(this, kUcOperationStartNotification,
                       [this](const foundation::Notification&) { incrementActivityCount(); });
    center.addObserver(this, kUcOperationFinishNotification,
                       [this](const foundation::Notification&) { decrementActivityCount(); });
}

UcNetworkActivityIndicatorManager::~UcNetworkActivityIndicatorManager() {
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
    if (timer_) timer_->invalidate();
}

bool UcNetworkActivityIndicatorManager::isEnabled() const { return foundation::lockedRead(mutex_, enabled_); }
void UcNetworkActivityIndicatorManager::setEnabled(bool on) { foundation::lockedWrite(mutex_, enabled_, on); }
int UcNetworkActivityIndicatorManager::activityCount() const { return foundation::lockedRead(mutex_, activityCount_); }
bool UcNetworkActivityIndicatorManager::isNetworkActivityIndicatorVisible() const { return activityCount() > 0; }
bool UcNetworkActivityIndicatorManager::indicatorShown() const { return foundation::lockedRead(mutex_, shown_); }
void UcNetworkActivityIndicatorManager::setIndicatorHandler(std::function<void(bool)> handler) {
    foundation::lockedWrite(mutex_, handler_, std::move(handler));
}

// The count changes under the lock; what follows (the handler) runs without it.
void UcNetworkActivityIndicatorManager::setActivityCount(int count) {
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        activityCount_ = std::max(0, count);
    }
    countChanged();
}
void UcNetworkActivityIndicatorManager::incrementActivityCount() {
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        ++activityCount_;
    }
    countChanged();
}
void UcNetworkActivityIndicatorManager::decrementActivityCount() {
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        activityCount_ = std::max(0, activityCount_ - 1);
    }
    countChanged();
}

void UcNetworkActivityIndicatorManager::countChanged() {
    if (!isEnabled()) return;
    if (isNetworkActivityIndicatorVisible()) {
        updateNetworkActivityIndicatorVisibility();
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (timer_) timer_->invalidate();
    timer_ = foundation::RunLoop::current().addTimer(
        0.25, false, [this](foundation::Timer&) { updateNetworkActivityIndicatorVisibility(); },
        foundation::kCommonModes);
}

void UcNetworkActivityIndicatorManager::updateNetworkActivityIndicatorVisibility() {
    std::function<void(bool)> handler;
    bool visible;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        visible = activityCount_ > 0;
        if (visible == shown_) return;
        shown_ = visible;
        handler = handler_;
    }
    foundation::setNetworkActivityIndicatorVisible(visible);
    if (handler) handler(visible);
}

// ---- the loader ------------------------------------------------------------------------------

namespace {
std::mutex& queueMutex() {
    static std::mutex* m = new std::mutex();
    return *m;
}
std::vector<std::shared_ptr<UcHTTPRequestOperation>>& sharedOperations() {
    static auto* ops = [] {
        UcNetworkActivityIndicatorManager::sharedManager().setEnabled(true);
        auto* made = new std::vector<std::shared_ptr<UcHTTPRequestOperation>>();
        // Loads a case left running are cancelled without answering it.
        foundation::registerResetter("urlconnection.loads", foundation::ResetPhase::SharedObject, [made] {
            std::vector<std::shared_ptr<UcHTTPRequestOperation>> running;
            {
                std::lock_guard<std::mutex> lock(queueMutex());
                running.swap(*made);
            }
            for (auto& op : running) {
                op->setCompletionBlockWithSuccess(nullptr, nullptr);  // the case that waited is over
                op->cancel();
            }
        });
        return made;
    }();
    return *ops;
}
void forget(UcHTTPRequestOperation* op) {
    std::lock_guard<std::mutex> lock(queueMutex());
    std::erase_if(sharedOperations(), [op](const auto& o) { return o.get() == op; });
}
}  // namespace

std::function<void()> NetworkQueue::loadWithURLRequest(const UcURLRequest& request, Completion completion) {
    auto op = UcHTTPRequestOperation::operationWithRequest(request);
    op->setCompletionBlockWithSuccess(
        [completion](UcHTTPRequestOperation& o, const Bytes& data) {
            forget(&o);
            if (completion) completion(o.request(), o.response(), data, nullptr);
        },
        [completion](UcHTTPRequestOperation& o, HttpErrorRef error) {
            forget(&o);
            if (completion) completion(o.request(), o.response(), std::nullopt, error);
        });
    {
        std::lock_guard<std::mutex> lock(queueMutex());
        sharedOperations().push_back(op);
    }
    op->start();
    std::weak_ptr<UcHTTPRequestOperation> weak = op;
    return [weak] {
        if (auto o = weak.lock()) {
            o->cancel();
            forget(o.get());
        }
    };
}

void NetworkQueue::cancelAll() {
    std::vector<std::shared_ptr<UcHTTPRequestOperation>> all;
    {
        std::lock_guard<std::mutex> lock(queueMutex());
        all.swap(sharedOperations());
    }
    for (auto& o : all) o->cancel();
}

size_t NetworkQueue::operationCount() {
    std::lock_guard<std::mutex> lock(queueMutex());
    return sharedOperations().size();
}

}  // namespace http
