#include "lib/http/HttpRequest.h"

#include <limits>

#include "lib/http/HttpInputStream.h"
#include "lib/http/RunLoopThread.h"
#include "platform/foundation/ParseText.h"
#include "platform/foundation/Text.h"

namespace http {
namespace {

// Leading decimal digits of a text, 0 when none; the largest value when
// they go past it. A length is read in base 10 whatever its prefix: HTTP
// lengths are decimal, and "010" is ten bytes (read as octal it would be
// eight, and a "0x" length would stand for a size the body never has).
uint64_t leadingDecimal(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    uint64_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        const uint64_t digit = uint64_t(s[i] - '0');
        if (v > (UINT64_MAX - digit) / 10) return UINT64_MAX;
        v = v * 10 + digit;
    }
    return v;
}

// An integer the way a scanner reads one: white space, a sign, digits.
std::optional<long> scanInt(std::string_view s, size_t& pos) {
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
    size_t start = pos;
    if (pos < s.size() && (s[pos] == '-' || s[pos] == '+')) ++pos;
    size_t digits = pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    if (pos == digits) {
        pos = start;
        return std::nullopt;
    }
    return foundation::parseInteger<long>(s.substr(start, pos - start)).value();
}

// Digits at the front of the text, taken off it; nullopt when there are
// none or they go past the largest value.
std::optional<uint64_t> takeDecimal(std::string_view& s) {
    uint64_t v = 0;
    size_t i = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        const uint64_t digit = uint64_t(s[i] - '0');
        if (v > (UINT64_MAX - digit) / 10) return std::nullopt;
        v = v * 10 + digit;
    }
    if (i == 0) return std::nullopt;
    s.remove_prefix(i);
    return v;
}

// The first byte of a Content-Range that runs to the end of the resource
// ("bytes 100-199/200", or "bytes 100-199/*" when its length is not
// known), and in `last` its last byte; nullopt for a range that stops short
// of the end, or that cannot be read.
std::optional<uint64_t> rangeToTheEnd(const std::optional<std::string>& contentRange, uint64_t* last = nullptr) {
    if (!contentRange) return std::nullopt;
    std::string_view s = *contentRange;
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    if (s.size() < 5 || !foundation::equalsIgnoreCase(s.substr(0, 5), "bytes")) return std::nullopt;
    s.remove_prefix(5);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    const std::optional<uint64_t> first = takeDecimal(s);
    if (!first || s.empty() || s.front() != '-') return std::nullopt;
    s.remove_prefix(1);
    const std::optional<uint64_t> end = takeDecimal(s);
    if (!end || *end < *first || s.empty() || s.front() != '/') return std::nullopt;
    s.remove_prefix(1);
    if (last) *last = *end;
    if (s == "*") return first;
    const std::optional<uint64_t> length = takeDecimal(s);
    if (!length || !s.empty() || *end >= *length || *end + 1 != *length) return std::nullopt;
    return first;
}

const std::optional<std::string> headerValue(const std::optional<ResponseHeaders>& headers, const char* name) {
    if (!headers) return std::nullopt;
    auto it = headers->find(name);
    if (it == headers->end()) return std::nullopt;
    return it->second;
}

}  // namespace

// ---- construction --------------------------------------------------------

HttpRequest::HttpRequest(const std::optional<net::Url>& url) : bodyStreamTie_(std::make_shared<HttpRequestTie>(this)) {
    message_.url = url;
    settings_.connection.timeOutSeconds = defaultTimeOutSeconds();
    listeners_.didStart = &HttpRequestDelegate::requestStarted;
    listeners_.didFinish = &HttpRequestDelegate::requestFinished;
    listeners_.didFail = &HttpRequestDelegate::requestFailed;
    listeners_.didReceiveResponseHeaders = [](HttpRequestDelegate& d, HttpRequest& r, const ResponseHeaders& h) {
        d.request(r, h);
    };
    settings_.downloadCache = defaultCache();
    run_ = settings_;
}

HttpRequestRef HttpRequest::requestWithURL(const std::optional<net::Url>& url) {
    return HttpRequestRef(new HttpRequest(url));
}

HttpRequestRef HttpRequest::requestWithURL(const std::string& url) { return requestWithURL(net::Url::parse(url)); }

HttpRequest::~HttpRequest() {
    // A body stream throttling on the request's behalf right now finishes
    // first; later ones find no request.
    bodyStreamTie_->cut();
    foundation::RecursiveGuard lock(partsLock_);
    if (stream_.stream) stream_.stream->close();
    closeDownloadFiles();
    // A request released before it ended (never started) leaves no body
    // file of its own behind.
    removeTemporaryUploadFiles();
    releaseBlocksOnMainThread();
}

HttpRequestRef HttpRequest::copy() const {
    foundation::RecursiveGuard lock(partsLock_);
    foundation::MutexGuard props(propertyMutex_);
    auto r = makeEmptyCopy();
    // Nobody else has the new request yet; its locks are taken all the same.
    foundation::RecursiveGuard theirs(r->partsLock_);
    foundation::MutexGuard theirProps(r->propertyMutex_);
    // Every setting goes along, the user agent and the body's compression
    // among them: a copy is made to send the same request again, and a server
    // that needs the caller's agent string or a compressed body would answer
    // a copy without them differently from the original.
    r->settings_ = settings_;
    // The copy is served by the cache new requests get, with that cache's
    // own policies and expiry: which cache answered the original, and how,
    // is not handed on.
    r->settings_.downloadCache = defaultCache();
    r->settings_.cachePolicy = 0;
    r->settings_.cacheStoragePolicy = 0;
    r->settings_.secondsToCache = 0;
    // The scheme chosen for credentials sent before a challenge goes along.
    r->serverChallenge_.scheme = serverChallenge_.scheme;
    r->listeners_.delegate = listeners_.delegate;
    r->message_.method = message_.method;
    r->message_.postBody = message_.postBody;
    r->message_.headers = message_.headers;
    r->message_.cookies = message_.cookies;
    // A body built compressed is built again by the copy: the compressed
    // bytes (or file) stay with this request, and the length counted them,
    // so the copy would send its plain body under the compressed length.
    const bool builtCompressed = message_.haveBuiltPostBody && settings_.shouldCompressRequestBody;
    r->message_.postLength = builtCompressed ? 0 : message_.postLength;
    r->message_.haveBuiltPostBody = message_.haveBuiltPostBody && !builtCompressed;
    r->listeners_.didStart = listeners_.didStart;
    r->listeners_.didFinish = listeners_.didFinish;
    r->listeners_.didFail = listeners_.didFail;
    r->progress_.uploadDelegate = progress_.uploadDelegate;
    r->progress_.downloadDelegate = progress_.downloadDelegate;
    giveOwnBodyFile(*r);
    return r;
}

HttpRequestSettings HttpRequest::settings() const {
    foundation::RecursiveGuard lock(partsLock_);
    foundation::MutexGuard props(propertyMutex_);
    return settings_;
}

void HttpRequest::setSettings(HttpRequestSettings settings) {
    foundation::RecursiveGuard lock(partsLock_);
    foundation::MutexGuard props(propertyMutex_);
    settings_ = std::move(settings);
}

void HttpRequest::snapshotSettings() {
    foundation::RecursiveGuard lock(partsLock_);
    foundation::MutexGuard props(propertyMutex_);
    run_ = settings_;
}

std::optional<std::string> HttpRequest::challengeName(bool proxy, ChallengeName name) const {
    foundation::MutexGuard l(propertyMutex_);
    return (proxy ? proxyChallenge_ : serverChallenge_).*name;
}
void HttpRequest::setChallengeName(bool proxy, ChallengeName name, std::optional<std::string> value) {
    foundation::MutexGuard l(propertyMutex_);
    challengeNames(proxy).*name = std::move(value);
}
std::optional<std::string> HttpRequest::authenticationScheme() const {
    return challengeName(false, &ChallengeNames::scheme);
}
void HttpRequest::setAuthenticationScheme(std::optional<std::string> scheme) {
    setChallengeName(false, &ChallengeNames::scheme, std::move(scheme));
}
std::optional<std::string> HttpRequest::authenticationRealm() const {
    return challengeName(false, &ChallengeNames::realm);
}
void HttpRequest::setAuthenticationRealm(std::optional<std::string> realm) {
    setChallengeName(false, &ChallengeNames::realm, std::move(realm));
}
std::optional<std::string> HttpRequest::proxyAuthenticationScheme() const {
    return challengeName(true, &ChallengeNames::scheme);
}
void HttpRequest::setProxyAuthenticationScheme(std::optional<std::string> scheme) {
    setChallengeName(true, &ChallengeNames::scheme, std::move(scheme));
}
std::optional<std::string> HttpRequest::proxyAuthenticationRealm() const {
    return challengeName(true, &ChallengeNames::realm);
}
void HttpRequest::setProxyAuthenticationRealm(std::optional<std::string> realm) {
    setChallengeName(true, &ChallengeNames::realm, std::move(realm));
}

// ---- accessors -------------------------------------------------------------

std::optional<net::Url> HttpRequest::url() const {
    foundation::RecursiveGuard lock(partsLock_);
    return message_.url;
}

void HttpRequest::setURL(const std::optional<net::Url>& url) {
    foundation::RecursiveGuard lock(partsLock_);
    if (url == message_.url) return;
    message_.url = url;
    message_.httpMessage.reset();
    auth_.server.handle.reset();
    auth_.proxy.handle.reset();
    transfer_.redirectURL.reset();
}

std::optional<net::Url> HttpRequest::originalURL() const {
    foundation::RecursiveGuard lock(partsLock_);
    return message_.originalURL;
}

std::string HttpRequest::requestMethod() const {
    foundation::RecursiveGuard lock(partsLock_);
    return message_.method;
}

void HttpRequest::setRequestMethod(const std::string& method) {
    foundation::RecursiveGuard lock(partsLock_);
    if (method == message_.method) return;
    message_.method = method;
    foundation::MutexGuard props(propertyMutex_);
    if (method == "POST" || method == "PUT" || !message_.postBody.empty() || settings_.postBodyFilePath)
        settings_.connection.shouldAttemptPersistentConnection = false;
}

HttpRequestDelegate* HttpRequest::delegate() const {
    foundation::RecursiveGuard lock(partsLock_);
    return listeners_.delegate;
}

void HttpRequest::addRequestHeader(const std::string& name, const std::string& value) {
    foundation::RecursiveGuard lock(partsLock_);
    if (!message_.headers) message_.headers.emplace();
    (*message_.headers)[name] = value;
}

std::optional<ResponseHeaders> HttpRequest::requestHeaders() const {
    foundation::RecursiveGuard lock(partsLock_);
    return message_.headers;
}

void HttpRequest::noteBodyAdded() {
    if (message_.method == "GET" || message_.method == "DELETE" || message_.method == "HEAD") message_.method = "POST";
    foundation::MutexGuard props(propertyMutex_);
    settings_.connection.shouldAttemptPersistentConnection = false;
}

void HttpRequest::setPostBody(Bytes body) {
    foundation::RecursiveGuard lock(partsLock_);
    message_.postBody = std::move(body);
    if (!message_.postBody.empty()) noteBodyAdded();
}

void HttpRequest::appendPostData(const Bytes& data) {
    foundation::RecursiveGuard lock(partsLock_);
    if (!data.empty()) noteBodyAdded();
    if (shouldStreamPostDataFromDisk()) {
        setupPostBody();
        writeToBodyFile(data.data(), data.size());
        return;
    }
    message_.postBody.insert(message_.postBody.end(), data.begin(), data.end());
}

void HttpRequest::appendPostData(const std::string& data) { appendPostData(Bytes(data.begin(), data.end())); }

Bytes HttpRequest::postBody() const {
    foundation::RecursiveGuard lock(partsLock_);
    return message_.postBody;
}

uint64_t HttpRequest::postLength() const {
    foundation::RecursiveGuard lock(partsLock_);
    return message_.postLength;
}

void HttpRequest::buildPostBodyNow() {
    foundation::RecursiveGuard lock(partsLock_);
    buildPostBody();
}

std::string HttpRequest::runLoopMode() const {
    foundation::RecursiveGuard lock(partsLock_);
    return transfer_.runLoopMode;
}

HttpErrorRef HttpRequest::error() const {
    foundation::RecursiveGuard lock(partsLock_);
    return transfer_.error;
}

int HttpRequest::responseStatusCode() const {
    foundation::RecursiveGuard lock(partsLock_);
    return response_.statusCode;
}

std::optional<std::string> HttpRequest::responseStatusMessage() const {
    foundation::RecursiveGuard lock(partsLock_);
    return response_.statusMessage;
}

std::optional<ResponseHeaders> HttpRequest::responseHeaders() const {
    foundation::RecursiveGuard lock(partsLock_);
    return response_.headers;
}

StringEncoding HttpRequest::responseEncoding() const {
    foundation::RecursiveGuard lock(partsLock_);
    return response_.encoding;
}

uint64_t HttpRequest::contentLength() const {
    foundation::RecursiveGuard lock(partsLock_);
    return response_.contentLength;
}

uint64_t HttpRequest::totalBytesRead() const {
    foundation::RecursiveGuard lock(partsLock_);
    return response_.totalBytesRead;
}

uint64_t HttpRequest::totalBytesSent() const {
    foundation::RecursiveGuard lock(partsLock_);
    return progress_.totalBytesSent;
}

bool HttpRequest::requestWasSent() const { return status_.requestSent.load(); }

void HttpRequest::noteRequestBytesSent() {
    if (stream_.stream && stream_.stream->bytesWrittenCount() > 0) status_.requestSent.store(true);
}

int HttpRequest::retryCount() const {
    foundation::RecursiveGuard lock(partsLock_);
    return transfer_.retryCount;
}

bool HttpRequest::connectionCanBeReused() const {
    foundation::RecursiveGuard lock(partsLock_);
    return stream_.canBeReused;
}

std::optional<int> HttpRequest::connectionID() const {
    foundation::RecursiveGuard lock(partsLock_);
    if (!stream_.record) return std::nullopt;
    return stream_.record->id;
}

std::optional<unsigned> HttpRequest::requestID() const {
    foundation::RecursiveGuard lock(partsLock_);
    return stream_.requestID;
}

bool HttpRequest::claimOperationQueue(OperationQueue* queue) {
    foundation::RecursiveGuard lock(partsLock_);
    if (!mayJoinOperationQueue()) return false;
    transfer_.operationQueue = queue;
    return true;
}

bool HttpRequest::mayJoinOperationQueue() const {
    foundation::RecursiveGuard lock(partsLock_);
    return !transfer_.operationQueue && !status_.finished && !hasEnded(status_.state);
}

void HttpRequest::detachFromOperationQueue(const OperationQueue* queue) {
    foundation::RecursiveGuard lock(partsLock_);
    if (transfer_.operationQueue == queue) transfer_.operationQueue = nullptr;
}

bool HttpRequest::isResponseCompressed() const {
    auto encoding = headerValue(responseHeaders(), "Content-Encoding");
    return encoding && encoding->find("gzip") != std::string::npos;
}

std::optional<Bytes> HttpRequest::responseData() const {
    bool compressed = isResponseCompressed();
    foundation::RecursiveGuard lock(partsLock_);
    if (!response_.haveRawData) return std::nullopt;
    bool inflate;
    uint64_t limit;
    {
        foundation::MutexGuard props(propertyMutex_);
        inflate = settings_.shouldWaitToInflateCompressedResponses;
        limit = settings_.maxResponseBodySize;
    }
    if (inflate && compressed) {
        if (response_.keptBodyInflated && !response_.inflatedDataTaken) {
            response_.inflatedDataTaken = true;
            return std::move(response_.inflatedData);
        }
        // An empty compressed body, like a corrupt one, gives no body.
        if (response_.rawData.empty()) return std::nullopt;
        return HttpDataDecompressor::uncompressData(response_.rawData, limit).value();
    }
    return response_.rawData;
}

std::optional<std::string> HttpRequest::responseString() const {
    auto data = responseData();
    if (!data) return std::nullopt;
    return decodeText(*data, responseEncoding());
}

// ---- the request thread and the shared queue --------------------------------

foundation::RunLoop& HttpRequest::threadForRequest() {
    static foundation::RunLoop& loop = startRunLoopThread();
    return loop;
}

OperationQueue& HttpRequest::sharedQueue() {
    static OperationQueue* queue = new OperationQueue(4);
    return *queue;
}

std::vector<ConnectionRecord> HttpRequest::connectionPoolSnapshot() {
    return HttpSession::shared().connectionPoolSnapshot();
}

void HttpRequest::expirePersistentConnections() { HttpSession::shared().expirePersistentConnections(); }

void HttpRequest::performOnOwningThread(std::function<void()> fn) {
    {
        // The loop of a synchronous request's thread lives as long as that
        // thread: the post is made under the lock its startSynchronous()
        // takes to let go of the loop before it returns.
        foundation::RecursiveGuard lock(partsLock_);
        if (foundation::RunLoop* owner = transfer_.isSynchronous ? transfer_.ownerLoop : nullptr) {
            owner->post(std::move(fn), transfer_.runLoopMode);
            return;
        }
    }
    threadForRequest().post(std::move(fn), foundation::kDefaultMode);
}

// ---- the message and the reply -----------------------------------------------

void HttpRequest::buildPostBody() {
    if (message_.haveBuiltPostBody) return;
    if (message_.bodyError) {
        failWithError(message_.bodyError);
        return;
    }
    if (buildSpecialPostBody()) return;
    message_.postLength = message_.postBody.size();
    finishBuiltPostBody();
}

void HttpRequest::finishBuiltPostBody() {
    if (message_.postLength > 0) {
        if (message_.method == "GET" || message_.method == "DELETE" || message_.method == "HEAD")
            message_.method = "POST";
        if (!message_.headers) message_.headers.emplace();
        (*message_.headers)["Content-Length"] = std::to_string(message_.postLength);
    }
    message_.haveBuiltPostBody = true;
}

bool HttpRequest::buildRequestHeaders() {
    if (message_.haveBuiltHeaders) return true;
    if (HttpRequestRef main = mainRequestForHeaders()) return copyMainRequestHeaders(*main);
    message_.haveBuiltHeaders = true;
    if (!message_.headers) message_.headers.emplace();
    applyCookieHeader();
    auto& headers = *message_.headers;
    if (headers.find("User-Agent") == headers.end()) {
        std::optional<std::string> agent = run_.userAgentString;
        if (!agent) agent = defaultUserAgentString();
        if (agent) headers["User-Agent"] = *agent;
    }
    if (run_.connection.allowCompressedResponse) headers["Accept-Encoding"] = "gzip";
    return addBodyAndRangeHeaders();
}

// A HEAD request asks for what its main request will fetch, so it sends
// the headers that request will send: the main request builds them first
// (it has not started: it waits for this one), then every one of them is
// copied here, and nothing else is added.
bool HttpRequest::copyMainRequestHeaders(HttpRequest& main) {
    message_.haveBuiltHeaders = true;
    bool built = true;
    HttpErrorRef mainError;
    {
        foundation::RecursiveGuard theirs(main.partsLock_);
        if (main.status_.state == TransferState::Idle && !main.message_.haveBuiltHeaders) {
            main.snapshotSettings();
            built = main.buildRequestHeaders();
            mainError = main.transfer_.error;
        }
        if (built && main.message_.headers) {
            if (!message_.headers) message_.headers.emplace();
            for (const auto& [name, value] : *main.message_.headers) (*message_.headers)[name] = value;
        }
    }
    if (built) return true;
    // The main request could not build its headers (a partial download
    // whose size cannot be read) and has ended: there is nothing to measure.
    if (mainError)
        failWithError(mainError);
    else
        failWithError(requestCancelledError(), TransferState::Cancelled);
    return false;
}

HttpRequestRef HttpRequest::mainRequestForHeaders() {
    HttpRequestRef main = listeners_.mainRequest.lock();
    if (!main || !message_.url) return nullptr;
    // After a redirect to another origin the HEAD request is on its own:
    // the main request's cookies and headers (credentials among them) were
    // meant for the main request's server, and go to no other.
    std::optional<net::Url> mainURL = main->url();
    if (!mainURL || !sameOrigin(*mainURL, *message_.url)) return nullptr;
    return main;
}

bool HttpRequest::readResponseHeaders() {
    auth_.needed = 0;
    auth_.tunnelRefused = false;
    const net::HttpResponseHead* head = stream_.stream ? stream_.stream->responseHead() : nullptr;
    if (!head) return true;
    if (stream_.stream->isProxyAnswer()) {
        // The proxy refused the tunnel with its challenge: only the challenge
        // is taken. Its status, fields, cookies and page are not the origin's
        // reply; nobody hears of them. The stream may keep its connection
        // for the next round (a proxy's NTLM handshake needs it).
        response_.lastHead = *head;
        auth_.needed = 2;
        auth_.tunnelRefused = true;
        stream_.canBeReused = run_.connection.shouldAttemptPersistentConnection;
        return true;
    }
    response_.headers = head->headers.dictionary();
    response_.statusCode = head->statusCode;
    response_.statusMessage = head->statusLine;
    response_.lastHead = *head;
    if (answerFromCacheAfterHeaders()) return false;

    readCookiesAndChallenge(*head);
    parseStringEncodingFromHeaders();

    const bool redirects = willRedirect(*head);
    if (!redirects && !auth_.needed && !takeResumedReply()) return true;
    if (!redirects) readDownloadSize(headerValue(response_.headers, "Content-Length"));

    stream_.canBeReused = false;
    if (run_.connection.shouldAttemptPersistentConnection) {
        auto connection = headerValue(response_.headers, "Connection");
        std::string lower = connection ? foundation::toLower(*connection) : std::string();
        // A reply framed both by Transfer-Encoding and Content-Length leaves
        // its connection unusable: the stream closes it after the reply.
        bool framedTwice = head->headers.get("Transfer-Encoding") && head->headers.get("Content-Length");
        bool reusable = !((head->isHttp10() && lower != "keep-alive") || lower == "close" || framedTwice);
        if (reusable) {
            if (auto keepAlive = headerValue(response_.headers, "Keep-Alive")) {
                // "timeout=15, max=100": reusable only when more than 5 requests remain.
                std::string_view s = *keepAlive;
                size_t pos = 0;
                long timeout = 0, max = 0;
                while (pos < s.size() && s[pos] == ' ') ++pos;
                if (s.substr(pos, 8) == "timeout=") {
                    pos += 8;
                    timeout = scanInt(s, pos).value_or(0);
                }
                size_t m = s.find("max=", pos);
                if (m != std::string_view::npos) {
                    pos = m + 4;
                    max = scanInt(s, pos).value_or(0);
                }
                if (max > 5) {
                    stream_.canBeReused = true;
                    adjustSetting(&HttpConnectionSettings::persistentConnectionTimeoutSeconds, double(timeout));
                }
            } else {
                stream_.canBeReused = true;
            }
        }
    }
    announce(Announcement::ReceivedHeaders, *response_.headers);
    return true;
}

bool HttpRequest::replyContinuesAt(uint64_t offset) const {
    return offset > 0 && response_.statusCode == 206 &&
           rangeToTheEnd(headerValue(response_.headers, "Content-Range")) == offset;
}

std::optional<uint64_t> HttpRequest::resumedBodyLength() const {
    const uint64_t partial = progress_.partialDownloadSize;
    if (measuresAnotherRequest() || !replyContinuesAt(partial)) return std::nullopt;
    uint64_t last = 0;
    rangeToTheEnd(headerValue(response_.headers, "Content-Range"), &last);
    return last - partial + 1;
}

HttpErrorRef HttpRequest::resumedBodyError(uint64_t received, bool atLeast) const {
    const uint64_t expected = resumedBodyLength().value_or(0);
    return makeHttpError(kFileManagementError, "The server sent " + std::string(atLeast ? "at least " : "") +
                                                   std::to_string(received) + " bytes for a range of " +
                                                   std::to_string(expected) + " bytes after the partial download (" +
                                                   std::to_string(progress_.partialDownloadSize) + " bytes)");
}

// A 206 from where the partial file ends to the end of the resource goes on
// after it; the whole file (a 200, or a 206 of every byte) is written over
// it, which then counts for nothing. Any other 206 (from elsewhere, or
// stopping short of the end) would make a file that is not the resource:
// the request fails, and its partial file stays as it was.
bool HttpRequest::takeResumedReply() {
    const uint64_t partial = progress_.partialDownloadSize;
    if (partial == 0 || measuresAnotherRequest()) return true;
    if (replyContinuesAt(partial)) {
        // A body whose length says it is not the range (more or fewer bytes)
        // is not the rest of the file; one of no given length is counted
        // as it comes (handleBytesAvailable, handleStreamComplete).
        std::optional<std::string> length = headerValue(response_.headers, "Content-Length");
        std::string_view digits = length ? std::string_view(*length) : std::string_view();
        const std::optional<uint64_t> given = length ? takeDecimal(digits) : std::nullopt;
        if (!given || !digits.empty() || headerValue(response_.headers, "Transfer-Encoding") ||
            *given == *resumedBodyLength())
            return true;
        failDownload(resumedBodyError(*given, false));
        return false;
    }
    // The server cannot send the rest: the partial file stays for a later try.
    if (response_.statusCode == 416) {
        const std::string what = "The server cannot send the rest of the download after its partial file (" +
                                 std::to_string(partial) + " bytes): it answered 416 (range not satisfiable)";
        failDownload(makeHttpError(kFileManagementError, what));
        return false;
    }
    if (response_.statusCode == 206 && rangeToTheEnd(headerValue(response_.headers, "Content-Range")) != 0) {
        failDownload(makeHttpError(kFileManagementError,
                                   "The server sent a range that does not run from the end of the partial download (" +
                                       std::to_string(partial) + " bytes) to the end of the file"));
        return false;
    }
    // Nothing of this request's own announced the partial file yet; what its
    // HEAD request announced gives way to this reply's size (setDownloadSize).
    progress_.partialSizeAnnounced = 0;
    progress_.partialDownloadSize = 0;
    return true;
}

void HttpRequest::readDownloadSize(const std::optional<std::string>& lengthHeader) {
    HttpRequestRef main = listeners_.mainRequest.lock();
    if (!main) {
        setDownloadSize(*this, lengthHeader);
        return;
    }
    // The main request waits for this one and has not started: its lock is
    // free but for a moment's reading by its owner.
    HttpRequest& target = *main;
    foundation::RecursiveGuard theirs(target.partsLock_);
    setDownloadSize(target, lengthHeader);
}

void HttpRequest::setDownloadSize(HttpRequest& target, const std::optional<std::string>& lengthHeader) {
    // A request whose HEAD request announced its size announces what its
    // own reply says beyond that: the HEAD request's answer to the range may
    // differ from its own (a server may ignore the range of a HEAD).
    const bool measuredAhead = &target == this && progress_.sizeMeasuredAhead;
    const bool announce = run_.showAccurateProgress && (run_.shouldResetDownloadProgress || measuredAhead);
    if (!lengthHeader) {
        if (announce && measuredAhead) incrementDownloadSizeBy(-progress_.sizeAnnouncedAhead);
        if (announce) target.downloadSizeIsUnknown();
        return;
    }
    uint64_t length = leadingDecimal(*lengthHeader);
    // A server that compresses what it would send gives a HEAD request the
    // length of an empty body compressed (20 bytes): that says nothing of
    // the size of the body the main request will fetch.
    constexpr uint64_t kCompressedEmptyBodyLength = 20;
    if (&target != this && queue() && run_.connection.allowCompressedResponse && length == kCompressedEmptyBodyLength &&
        announce) {
        target.downloadSizeIsUnknown();
        return;
    }
    target.response_.contentLength = length;
    if (!announce) return;
    // The partial file counts only under a reply that goes on from it.
    const uint64_t partial =
        replyContinuesAt(target.progress_.partialDownloadSize) ? target.progress_.partialDownloadSize : 0;
    // Sizes are counted as signed 64-bit numbers: a length past them says
    // nothing a progress can show, and is announced as a size not known.
    constexpr uint64_t kCountable = uint64_t(std::numeric_limits<int64_t>::max());
    if (length > kCountable || partial > kCountable - length) {
        if (measuredAhead) incrementDownloadSizeBy(-progress_.sizeAnnouncedAhead);
        target.downloadSizeIsUnknown();
        return;
    }
    const int64_t total = int64_t(length + partial);
    if (&target != this) {
        target.progress_.sizeMeasuredAhead = true;
        target.progress_.sizeAnnouncedAhead += total;
    }
    target.incrementDownloadSizeBy(measuredAhead ? total - progress_.sizeAnnouncedAhead : total);
    target.progress_.partialSizeAnnounced = partial;
}

void HttpRequest::downloadSizeIsUnknown() {
    adjustSetting(&HttpRequestSettings::showAccurateProgress, false);
    incrementDownloadSizeBy(1);
    // The unit stands for the whole request, reported once when a body is
    // complete: it is not taken back with the pass that announced it.
    progress_.downloadSizeAnnounced -= 1;
}

void HttpRequest::parseStringEncodingFromHeaders() {
    ContentType type = parseMimeType(headerValue(response_.headers, "Content-Type"));
    response_.encoding = type.encoding ? *type.encoding : run_.defaultResponseEncoding;
}

}  // namespace http
