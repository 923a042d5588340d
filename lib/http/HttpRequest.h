#pragma once
// HttpRequest: one HTTP request and its reply. Made with requestWithURL(),
// configured, then run with startAsynchronous() (the shared queue runs at most
// four at once; their streams live on the one request thread, and the
// delegate hears requestFinished / requestFailed on the main thread) or
// startSynchronous() (the calling thread waits, running its own run loop in
// "HttpRequestRunLoopMode").
//
// Replies may come gzip-compressed; responseData() and responseString() give
// them inflated. Connections to the same scheme, host and port are kept alive
// and reused, over TLS and through proxies too (for the same route and TLS
// settings); a reused connection that the server dropped before answering is
// retried once on a new one. The state all requests share is HttpSession's.
// docs/internals/http.md tells how a request runs inside.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "lib/http/HttpDataDecompressor.h"
#include "lib/http/HttpError.h"
#include "lib/http/HttpRequestSettings.h"
#include "lib/http/HttpSession.h"
#include "lib/http/HttpTransferState.h"
#include "lib/http/OperationQueue.h"
#include "lib/http/PacScript.h"
#include "lib/http/TextEncoding.h"
#include "platform/foundation/App.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadSafety.h"
#include "platform/foundation/Value.h"
#include "platform/foundation/WeakRef.h"
#include "platform/net/CredentialStorage.h"
#include "platform/net/HttpAuthentication.h"
#include "platform/net/HttpCookie.h"
#include "platform/net/HttpMessage.h"
#include "platform/net/HttpReadStream.h"
#include "platform/net/TlsSession.h"
#include "platform/net/Url.h"

namespace http {

class HttpRequestTie;

class HttpRequest;
class HttpDownloadCache;
using HttpRequestRef = std::shared_ptr<HttpRequest>;
using ResponseHeaders = net::HeaderDictionary;

inline const std::string kHttpRequestRunLoopMode = "HttpRequestRunLoopMode";

// Receives a request's callbacks on the main thread. Every method is optional.
class HttpRequestDelegate : public foundation::Referenceable {
public:
    virtual ~HttpRequestDelegate() = default;
    virtual void requestStarted(HttpRequest&) {}
    // request:didReceiveResponseHeaders:
    virtual void request(HttpRequest&, const ResponseHeaders&) {}
    virtual void requestFinished(HttpRequest&) {}
    virtual void requestFailed(HttpRequest&) {}
    virtual void requestRedirected(HttpRequest&) {}

    // Optional methods whose presence changes what the request does: a
    // delegate that implements one also answers true from its responds...().
    // request:willRedirectToURL: the redirect waits until the delegate calls
    // redirectToURL() on the request.
    virtual bool respondsToWillRedirect() const { return false; }
    virtual void requestWillRedirectToURL(HttpRequest&, const net::Url&) {}
    // The request waits for username/password (or the proxy ones) to be set
    // and retryUsingSuppliedCredentials() or cancelAuthentication() called.
    virtual bool respondsToAuthenticationNeeded() const { return false; }
    virtual void authenticationNeededForRequest(HttpRequest&) {}
    virtual bool respondsToProxyAuthenticationNeeded() const { return false; }
    virtual void proxyAuthenticationNeededForRequest(HttpRequest&) {}
};

// Receives upload or download progress on the main thread. Every method is
// optional. Amounts are in bytes, or one unit per direction when the request
// does not show accurate progress.
class HttpProgressDelegate : public foundation::Referenceable {
public:
    virtual ~HttpProgressDelegate() = default;
    virtual void requestDidSendBytes(HttpRequest&, int64_t) {}
    virtual void requestDidReceiveBytes(HttpRequest&, int64_t) {}
    virtual void requestIncrementUploadSizeBy(HttpRequest&, int64_t) {}
    virtual void requestIncrementDownloadSizeBy(HttpRequest&, int64_t) {}
    // The fraction done, 0 to 1.
    virtual void setProgress(float) {}
};

// A selector: what is sent to the delegate. The defaults send the
// delegate's own methods; another member can be chosen, e.g.
//   r->setDidFinishSelector([](HttpRequestDelegate& d, HttpRequest& r) { static_cast<Screen&>(d).done(r); });
using RequestSelector = std::function<void(HttpRequestDelegate&, HttpRequest&)>;
using HeadersSelector = std::function<void(HttpRequestDelegate&, HttpRequest&, const ResponseHeaders&)>;
using DataSelector = std::function<void(HttpRequestDelegate&, HttpRequest&, const Bytes&)>;

class HttpRequest : public std::enable_shared_from_this<HttpRequest> {
public:
    using Block = std::function<void()>;
    using HeadersBlock = std::function<void(const ResponseHeaders&)>;
    using DataBlock = std::function<void(const Bytes&)>;

    // A request for the URL with the defaults; a URL that does not parse
    // gives a request that fails with code 5 when started.
    static HttpRequestRef requestWithURL(const std::optional<net::Url>& url);
    static HttpRequestRef requestWithURL(const std::string& url);
    virtual ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // ---- class-wide defaults and helpers --------------------------------
    static double defaultTimeOutSeconds();
    static void setDefaultTimeOutSeconds(double seconds);
    // "name version (model; system version; locale)", built once from the app
    // and device facts; nullopt when the app has no name.
    static std::optional<std::string> defaultUserAgentString();
    static void setDefaultUserAgentString(std::optional<std::string> agent);
    // The user agent for these facts. The name's UTF-8 bytes go out as they
    // are (read as ISO Latin 1 characters, so every byte stays one byte).
    // When both versions exist and differ: "short rv:bundle".
    static std::optional<std::string> buildUserAgentString(const std::string& name, const std::string& shortVersion,
                                                           const std::string& bundleVersion, const std::string& model,
                                                           const std::string& systemName,
                                                           const std::string& systemVersion, const std::string& locale);
    // nullopt when no file is there; else the MIME type of its extension
    // (from /etc/mime.types), else "application/octet-stream".
    static std::optional<std::string> mimeTypeForFileAtPath(const std::string& path);
    static std::string base64forData(const Bytes& data);
    // Seconds since 1970 of "Sun, 06 Nov 1994 08:49:37 GMT" and of the forms
    // without weekday and/or seconds.
    static std::optional<double> dateFromRFC1123String(const std::string& text);
    // Cache-Control max-age, else Expires, as a date (seconds since 1970).
    static std::optional<double> expiryDateForRequest(const HttpRequest& request, double maxAge);
    struct ContentType {
        std::optional<std::string> mimeType;
        std::optional<StringEncoding> encoding;
    };
    static ContentType parseMimeType(const std::optional<std::string>& contentType);

    // ---- the request thread and the shared queue -------------------------
    // The run loop of the one thread that carries every asynchronous request.
    static foundation::RunLoop& threadForRequest();
    static OperationQueue& sharedQueue();
    // Connection pool, for inspection.
    static std::vector<ConnectionRecord> connectionPoolSnapshot();
    // Drops every idle record whose expiry has passed, closing its stream.
    static void expirePersistentConnections();

    // ---- configuration -------------------------------------------------
    std::optional<net::Url> url() const;
    void setURL(const std::optional<net::Url>& url);
    std::optional<net::Url> originalURL() const;
    std::string requestMethod() const;
    // POST and PUT, and any method while a body is set, turn connection reuse off.
    void setRequestMethod(const std::string& method);
    HttpRequestDelegate* delegate() const;
    void setDelegate(HttpRequestDelegate* delegate) { setListener(&Listeners::delegate, delegate); }
    void addRequestHeader(const std::string& name, const std::string& value);
    std::optional<ResponseHeaders> requestHeaders() const;
    // A body makes the request a POST as setRequestMethod("POST") does: a
    // GET, DELETE or HEAD becomes POST at once, and connection reuse is
    // turned off (a POST is never sent twice on a dropped connection).
    void appendPostData(const Bytes& data);
    void appendPostData(const std::string& data);
    // Replaces the body in memory.
    void setPostBody(Bytes body);
    Bytes postBody() const;
    uint64_t postLength() const;
    // Builds the body before the request starts (a form's parts, a body
    // file's size, compression), so that postLength() is what will be sent;
    // a body that cannot be built fails the request.
    void buildPostBodyNow();

    void setDidStartSelector(RequestSelector s) { setListener(&Listeners::didStart, std::move(s)); }
    void setDidFinishSelector(RequestSelector s) { setListener(&Listeners::didFinish, std::move(s)); }
    void setDidFailSelector(RequestSelector s) { setListener(&Listeners::didFail, std::move(s)); }
    void setDidReceiveResponseHeadersSelector(HeadersSelector s) {
        setListener(&Listeners::didReceiveResponseHeaders, std::move(s));
    }
    // Unset by default: then no delegate receives the body piece by piece.
    void setDidReceiveDataSelector(DataSelector s) { setListener(&Listeners::didReceiveData, std::move(s)); }
    void setStartedBlock(Block b) { setListener(&Listeners::startedBlock, std::move(b)); }
    void setHeadersReceivedBlock(HeadersBlock b) { setListener(&Listeners::headersReceivedBlock, std::move(b)); }
    void setCompletionBlock(Block b) { setListener(&Listeners::completionBlock, std::move(b)); }
    void setFailedBlock(Block b) { setListener(&Listeners::failureBlock, std::move(b)); }
    // With a data block (or a data selector) the body is handed over as it
    // arrives and not kept: responseData() stays empty.
    void setDataReceivedBlock(DataBlock b) { setListener(&Listeners::dataReceivedBlock, std::move(b)); }

    // Settings: each reads or replaces one member of the settings (see
    // HttpRequestSettings.h). A running request goes on with the values it
    // took at the start of its pass.
    int tag() const { return setting(&HttpRequestSettings::tag); }
    void setTag(int v) { changeSetting(&HttpRequestSettings::tag, std::move(v)); }
    foundation::Value userInfo() const { return setting(&HttpRequestSettings::userInfo); }
    void setUserInfo(foundation::Value v) { changeSetting(&HttpRequestSettings::userInfo, std::move(v)); }
    double timeOutSeconds() const { return setting(&HttpConnectionSettings::timeOutSeconds); }
    void setTimeOutSeconds(double v) { changeSetting(&HttpConnectionSettings::timeOutSeconds, std::move(v)); }
    bool allowCompressedResponse() const { return setting(&HttpConnectionSettings::allowCompressedResponse); }
    void setAllowCompressedResponse(bool v) {
        changeSetting(&HttpConnectionSettings::allowCompressedResponse, std::move(v));
    }
    bool shouldWaitToInflateCompressedResponses() const {
        return setting(&HttpRequestSettings::shouldWaitToInflateCompressedResponses);
    }
    void setShouldWaitToInflateCompressedResponses(bool v) {
        changeSetting(&HttpRequestSettings::shouldWaitToInflateCompressedResponses, std::move(v));
    }
    uint64_t maxResponseBodySize() const { return setting(&HttpRequestSettings::maxResponseBodySize); }
    void setMaxResponseBodySize(uint64_t v) { changeSetting(&HttpRequestSettings::maxResponseBodySize, std::move(v)); }
    bool shouldAttemptPersistentConnection() const {
        return setting(&HttpConnectionSettings::shouldAttemptPersistentConnection);
    }
    void setShouldAttemptPersistentConnection(bool v) {
        changeSetting(&HttpConnectionSettings::shouldAttemptPersistentConnection, std::move(v));
    }
    double persistentConnectionTimeoutSeconds() const {
        return setting(&HttpConnectionSettings::persistentConnectionTimeoutSeconds);
    }
    void setPersistentConnectionTimeoutSeconds(double v) {
        changeSetting(&HttpConnectionSettings::persistentConnectionTimeoutSeconds, std::move(v));
    }
    bool useHTTPVersionOne() const { return setting(&HttpConnectionSettings::useHTTPVersionOne); }
    void setUseHTTPVersionOne(bool v) { changeSetting(&HttpConnectionSettings::useHTTPVersionOne, std::move(v)); }
    StringEncoding defaultResponseEncoding() const { return setting(&HttpRequestSettings::defaultResponseEncoding); }
    void setDefaultResponseEncoding(StringEncoding v) {
        changeSetting(&HttpRequestSettings::defaultResponseEncoding, std::move(v));
    }
    std::optional<std::string> userAgentString() const { return setting(&HttpRequestSettings::userAgentString); }
    void setUserAgentString(std::optional<std::string> v) {
        changeSetting(&HttpRequestSettings::userAgentString, std::move(v));
    }
    std::optional<std::string> username() const { return setting(&HttpConnectionSettings::username); }
    void setUsername(std::optional<std::string> v) { changeSetting(&HttpConnectionSettings::username, std::move(v)); }
    std::optional<std::string> password() const { return setting(&HttpConnectionSettings::password); }
    void setPassword(std::optional<std::string> v) { changeSetting(&HttpConnectionSettings::password, std::move(v)); }
    std::optional<std::string> domain() const { return setting(&HttpConnectionSettings::domain); }
    void setDomain(std::optional<std::string> v) { changeSetting(&HttpConnectionSettings::domain, std::move(v)); }
    std::optional<std::string> proxyUsername() const { return setting(&HttpConnectionSettings::proxyUsername); }
    void setProxyUsername(std::optional<std::string> v) {
        changeSetting(&HttpConnectionSettings::proxyUsername, std::move(v));
    }
    std::optional<std::string> proxyPassword() const { return setting(&HttpConnectionSettings::proxyPassword); }
    void setProxyPassword(std::optional<std::string> v) {
        changeSetting(&HttpConnectionSettings::proxyPassword, std::move(v));
    }
    std::optional<std::string> proxyDomain() const { return setting(&HttpConnectionSettings::proxyDomain); }
    void setProxyDomain(std::optional<std::string> v) {
        changeSetting(&HttpConnectionSettings::proxyDomain, std::move(v));
    }
    std::optional<std::string> proxyHost() const { return setting(&HttpConnectionSettings::proxyHost); }
    void setProxyHost(std::optional<std::string> v) { changeSetting(&HttpConnectionSettings::proxyHost, std::move(v)); }
    int proxyPort() const { return setting(&HttpConnectionSettings::proxyPort); }
    void setProxyPort(int v) { changeSetting(&HttpConnectionSettings::proxyPort, std::move(v)); }
    std::optional<std::string> proxyType() const { return setting(&HttpConnectionSettings::proxyType); }
    void setProxyType(std::optional<std::string> v) { changeSetting(&HttpConnectionSettings::proxyType, std::move(v)); }
    std::optional<net::Url> PACurl() const { return setting(&HttpConnectionSettings::PACurl); }
    void setPACurl(std::optional<net::Url> v) { changeSetting(&HttpConnectionSettings::PACurl, std::move(v)); }
    std::optional<std::string> downloadDestinationPath() const {
        return setting(&HttpRequestSettings::downloadDestinationPath);
    }
    void setDownloadDestinationPath(std::optional<std::string> v) {
        changeSetting(&HttpRequestSettings::downloadDestinationPath, std::move(v));
    }
    std::optional<std::string> temporaryFileDownloadPath() const {
        return setting(&HttpRequestSettings::temporaryFileDownloadPath);
    }
    void setTemporaryFileDownloadPath(std::optional<std::string> v) {
        changeSetting(&HttpRequestSettings::temporaryFileDownloadPath, std::move(v));
    }
    std::optional<std::string> postBodyFilePath() const { return setting(&HttpRequestSettings::postBodyFilePath); }
    void setPostBodyFilePath(std::optional<std::string> v) {
        changeSetting(&HttpRequestSettings::postBodyFilePath, std::move(v));
    }
    bool shouldStreamPostDataFromDisk() const { return setting(&HttpRequestSettings::shouldStreamPostDataFromDisk); }
    void setShouldStreamPostDataFromDisk(bool v) {
        changeSetting(&HttpRequestSettings::shouldStreamPostDataFromDisk, std::move(v));
    }
    bool useCookiePersistence() const { return setting(&HttpConnectionSettings::useCookiePersistence); }
    void setUseCookiePersistence(bool v) { changeSetting(&HttpConnectionSettings::useCookiePersistence, std::move(v)); }
    bool useKeychainPersistence() const { return setting(&HttpConnectionSettings::useKeychainPersistence); }
    void setUseKeychainPersistence(bool v) {
        changeSetting(&HttpConnectionSettings::useKeychainPersistence, std::move(v));
    }
    bool useSessionPersistence() const { return setting(&HttpConnectionSettings::useSessionPersistence); }
    void setUseSessionPersistence(bool v) {
        changeSetting(&HttpConnectionSettings::useSessionPersistence, std::move(v));
    }
    bool shouldPresentAuthenticationDialog() const {
        return setting(&HttpConnectionSettings::shouldPresentAuthenticationDialog);
    }
    void setShouldPresentAuthenticationDialog(bool v) {
        changeSetting(&HttpConnectionSettings::shouldPresentAuthenticationDialog, std::move(v));
    }
    bool shouldPresentProxyAuthenticationDialog() const {
        return setting(&HttpConnectionSettings::shouldPresentProxyAuthenticationDialog);
    }
    void setShouldPresentProxyAuthenticationDialog(bool v) {
        changeSetting(&HttpConnectionSettings::shouldPresentProxyAuthenticationDialog, std::move(v));
    }
    bool shouldPresentCredentialsBeforeChallenge() const {
        return setting(&HttpConnectionSettings::shouldPresentCredentialsBeforeChallenge);
    }
    void setShouldPresentCredentialsBeforeChallenge(bool v) {
        changeSetting(&HttpConnectionSettings::shouldPresentCredentialsBeforeChallenge, std::move(v));
    }
    bool shouldResetDownloadProgress() const { return setting(&HttpRequestSettings::shouldResetDownloadProgress); }
    void setShouldResetDownloadProgress(bool v) {
        changeSetting(&HttpRequestSettings::shouldResetDownloadProgress, std::move(v));
    }
    bool shouldResetUploadProgress() const { return setting(&HttpRequestSettings::shouldResetUploadProgress); }
    void setShouldResetUploadProgress(bool v) {
        changeSetting(&HttpRequestSettings::shouldResetUploadProgress, std::move(v));
    }
    bool showAccurateProgress() const { return setting(&HttpRequestSettings::showAccurateProgress); }
    void setShowAccurateProgress(bool v) { changeSetting(&HttpRequestSettings::showAccurateProgress, std::move(v)); }
    bool allowResumeForFileDownloads() const { return setting(&HttpRequestSettings::allowResumeForFileDownloads); }
    void setAllowResumeForFileDownloads(bool v) {
        changeSetting(&HttpRequestSettings::allowResumeForFileDownloads, std::move(v));
    }
    bool shouldContinueWhenAppEntersBackground() const {
        return setting(&HttpRequestSettings::shouldContinueWhenAppEntersBackground);
    }
    void setShouldContinueWhenAppEntersBackground(bool v) {
        changeSetting(&HttpRequestSettings::shouldContinueWhenAppEntersBackground, std::move(v));
    }
    bool shouldRedirect() const { return setting(&HttpRequestSettings::shouldRedirect); }
    void setShouldRedirect(bool v) { changeSetting(&HttpRequestSettings::shouldRedirect, std::move(v)); }
    bool shouldUseRFC2616RedirectBehaviour() const {
        return setting(&HttpConnectionSettings::shouldUseRFC2616RedirectBehaviour);
    }
    void setShouldUseRFC2616RedirectBehaviour(bool v) {
        changeSetting(&HttpConnectionSettings::shouldUseRFC2616RedirectBehaviour, std::move(v));
    }
    bool validatesSecureCertificate() const { return setting(&HttpConnectionSettings::validatesSecureCertificate); }
    void setValidatesSecureCertificate(bool v) {
        changeSetting(&HttpConnectionSettings::validatesSecureCertificate, std::move(v));
    }
    int numberOfTimesToRetryOnTimeout() const {
        return setting(&HttpConnectionSettings::numberOfTimesToRetryOnTimeout);
    }
    void setNumberOfTimesToRetryOnTimeout(int v) {
        changeSetting(&HttpConnectionSettings::numberOfTimesToRetryOnTimeout, std::move(v));
    }
    // The scheme and realm of the last challenge (the scheme can also be
    // set to present credentials before any challenge).
    std::optional<std::string> authenticationScheme() const;
    void setAuthenticationScheme(std::optional<std::string> scheme);
    std::optional<std::string> authenticationRealm() const;
    void setAuthenticationRealm(std::optional<std::string> realm);
    std::optional<std::string> proxyAuthenticationScheme() const;
    void setProxyAuthenticationScheme(std::optional<std::string> scheme);
    std::optional<std::string> proxyAuthenticationRealm() const;
    void setProxyAuthenticationRealm(std::optional<std::string> realm);
    // Every setting at once: a copy, and a replacement of the lot.
    HttpRequestSettings settings() const;
    void setSettings(HttpRequestSettings settings);

    // ---- the download cache --------------------------------------------
    static HttpRequestRef requestWithURL(const std::optional<net::Url>& url, std::shared_ptr<HttpDownloadCache> cache,
                                         int cachePolicy = 0);
    // The cache new requests get; none unless set.
    static std::shared_ptr<HttpDownloadCache> defaultCache();
    static void setDefaultCache(std::shared_ptr<HttpDownloadCache> cache);
    std::shared_ptr<HttpDownloadCache> downloadCache() const;
    void setDownloadCache(std::shared_ptr<HttpDownloadCache> cache);
    // Bits of CachePolicy; 0 takes the cache's default policy.
    int cachePolicy() const;
    void setCachePolicy(int policy);
    // 0 keeps a stored reply for the session, anything else for good.
    int cacheStoragePolicy() const;
    void setCacheStoragePolicy(int policy);
    // How long a stored reply stays current; 0 lets the reply's headers say.
    double secondsToCache() const;
    void setSecondsToCache(double seconds);
    bool didUseCachedResponse() const;

    // ---- the queue that hears this request's events too -----------------
    // After the delegate and the block, the queue hears started, headers,
    // finished and failed. Not owned: whoever made the queue keeps it.
    std::shared_ptr<HttpRequestDelegate> queue() const;
    void setQueue(std::shared_ptr<HttpRequestDelegate> queue) { setListener(&Listeners::queue, std::move(queue)); }
    // A HEAD request for the same URL with this request's headers and
    // connection settings; the size it learns is this request's.
    HttpRequestRef HEADRequest() const;
    // For a HEAD request made by HEADRequest(): the request it measures, while
    // that one exists (not owned).
    HttpRequestRef mainRequest() const;

    // ---- bodies from files, downloads to files, TLS and proxies -----------
    // Adds the file's bytes to the body (to the body file when streaming
    // from disk), 256 KiB at a time. A file that cannot be read, or a body
    // file that cannot be written (a full disk), fails the request when it
    // starts, with that error (code 8): no part of the body goes out.
    void appendPostDataFromFile(const std::string& path);
    bool shouldCompressRequestBody() const;
    // Gzip the body before sending (with "Content-Encoding: gzip").
    void setShouldCompressRequestBody(bool on);
    std::optional<std::string> compressedPostBodyFilePath() const;
    std::optional<std::string> temporaryUncompressedDataDownloadPath() const;
    void setTemporaryUncompressedDataDownloadPath(std::optional<std::string> path);
    std::shared_ptr<const net::TlsIdentity> clientCertificateIdentity() const;
    // A client identity for https; it brings full certificate checks back.
    void setClientCertificateIdentity(std::shared_ptr<const net::TlsIdentity> identity);
    std::vector<std::shared_ptr<const net::TlsCertificate>> clientCertificates() const;
    void setClientCertificates(std::vector<std::shared_ptr<const net::TlsCertificate>> certificates);
    // A request that only fetches a PAC script; it never looks for proxies.
    bool isPACFileRequest() const;
    void setIsPACFileRequest(bool on);
    // Removes the file; true when none is there afterwards. On failure the
    // error is code 8 "Failed to delete file at path '%@'".
    static bool removeFileAtPath(const std::string& path, foundation::ErrorRef* error = nullptr);
    // ---- status, time-outs, redirects and progress ----------------------
    // The time-out rule, checked every 0.25 s while the request runs: idle
    // time past timeOutSeconds, with a scheduled stream and activity known;
    // a body still inside the network's first write buffer gets 1.5 times
    // the time.
    struct TimeOutCheck {
        double idleSeconds = 0;
        bool hasScheduledStream = false;
        bool lastActivityKnown = false;
        double timeOutSeconds = 0;
        uint64_t postLength = 0;
        uint64_t uploadBufferSize = 0;
        uint64_t totalBytesSent = 0;
    };
    static bool shouldTimeOut(const TimeOutCheck& check);
    static constexpr double kStatusTimerInterval = 0.25;
    static constexpr int kRedirectLimit = 5;
    // Goes on with a redirect that the delegate was asked to confirm (or
    // sends the request elsewhere), on the thread that owns the request.
    void redirectToURL(const net::Url& url);
    int redirectCount() const;
    std::optional<net::Url> redirectURL() const;
    HttpProgressDelegate* uploadProgressDelegate() const;
    void setUploadProgressDelegate(HttpProgressDelegate* delegate) { setListener(&Progress::uploadDelegate, delegate); }
    HttpProgressDelegate* downloadProgressDelegate() const;
    void setDownloadProgressDelegate(HttpProgressDelegate* delegate) {
        setListener(&Progress::downloadDelegate, delegate);
    }
    using SizeBlock = std::function<void(int64_t amount)>;
    // bytes received: (amount, total); bytes sent: (amount, total).
    void setBytesReceivedBlock(std::function<void(int64_t amount, uint64_t total)> b) {
        setListener(&Progress::bytesReceivedBlock, std::move(b));
    }
    void setBytesSentBlock(std::function<void(int64_t amount, uint64_t total)> b) {
        setListener(&Progress::bytesSentBlock, std::move(b));
    }
    void setDownloadSizeIncrementedBlock(SizeBlock b) {
        setListener(&Progress::downloadSizeIncrementedBlock, std::move(b));
    }
    void setUploadSizeIncrementedBlock(SizeBlock b) {
        setListener(&Progress::uploadSizeIncrementedBlock, std::move(b));
    }
    void setRequestRedirectedBlock(Block b) { setListener(&Listeners::requestRedirectedBlock, std::move(b)); }
    uint64_t partialDownloadSize() const;
    uint64_t uploadBufferSize() const;

    // ---- response headers and credentials --------------------------------
    // 0 none, 1 the server asked (401), 2 a proxy asked (407).
    int authenticationNeeded() const;
    int authenticationRetryCount() const;
    int proxyAuthenticationRetryCount() const;
    net::CredentialsRef requestCredentials() const;
    net::CredentialsRef proxyCredentials() const;
    std::vector<net::HttpCookie> requestCookies() const;
    void setRequestCookies(std::vector<net::HttpCookie> cookies);
    std::vector<net::HttpCookie> responseCookies() const;
    void addBasicAuthenticationHeader(const std::string& username, const std::string& password);
    // After the delegate set username/password (or the proxy ones): tries them.
    void retryUsingSuppliedCredentials();
    // Ends a request waiting for credentials with code 3.
    void cancelAuthentication();
    void setAuthenticationNeededBlock(Block b) { setListener(&Listeners::authenticationNeededBlock, std::move(b)); }
    void setProxyAuthenticationNeededBlock(Block b) {
        setListener(&Listeners::proxyAuthenticationNeededBlock, std::move(b));
    }
    // The login sheet asked when neither the delegate nor a block answers a
    // challenge (and the request's dialog flag is on). Installed by the UI
    // layer (HttpAuthenticationDialog); without one, no sheet is shown.
    using AuthenticationDialogPresenter = std::function<void(const HttpRequestRef&)>;
    static void setAuthenticationDialogPresenter(AuthenticationDialogPresenter presenter);
    // Credentials found for the request: URL, main request, request, then
    // (with keychain persistence) the credential store. nullptr when none.
    net::CredentialsRef findCredentials();
    net::CredentialsRef findProxyCredentials();
    SessionCredentialsRef findSessionAuthenticationCredentials();
    SessionCredentialsRef findSessionProxyAuthenticationCredentials();

    // ---- session stores, credential store and cookies (class-wide) -----------
    static std::vector<SessionCredentialsRef> sessionCredentialsStore();
    static std::vector<SessionCredentialsRef> sessionProxyCredentialsStore();
    // Replaces an entry holding the very same credentials object.
    static void storeAuthenticationCredentialsInSessionStore(SessionCredentialsRef entry);
    static void storeProxyAuthenticationCredentialsInSessionStore(SessionCredentialsRef entry);
    // Removes the first entry holding that very credentials object.
    static void removeAuthenticationCredentialsFromSessionStore(const net::CredentialsRef& credentials);
    static void removeProxyAuthenticationCredentialsFromSessionStore(const net::CredentialsRef& credentials);
    // The credential store (net::CredentialStorage): permanent credentials go
    // to the desktop's keychain, else to the credential file. Each call waits
    // for the keychain at most `wait` (zero: the requests' default time-out).
    // A save or removal that did not happen returns its error.
    static foundation::ErrorRef saveCredentials(const net::UrlCredential& credential, const std::string& host, int port,
                                                const std::string& protocol, const std::optional<std::string>& realm,
                                                net::CredentialStorage::Wait wait = {});
    static foundation::ErrorRef saveCredentials(const net::UrlCredential& credential, const std::string& proxyHost,
                                                int port, const std::optional<std::string>& realm,
                                                net::CredentialStorage::Wait wait = {});
    static std::optional<net::UrlCredential> savedCredentialsForHost(const std::string& host, int port,
                                                                     const std::string& protocol,
                                                                     const std::optional<std::string>& realm,
                                                                     net::CredentialStorage::Wait wait = {});
    static std::optional<net::UrlCredential> savedCredentialsForProxy(const std::string& proxyHost, int port,
                                                                      const std::string& protocol,
                                                                      const std::optional<std::string>& realm,
                                                                      net::CredentialStorage::Wait wait = {});
    static foundation::ErrorRef removeCredentialsForHost(const std::string& host, int port, const std::string& protocol,
                                                         const std::optional<std::string>& realm,
                                                         net::CredentialStorage::Wait wait = {});
    static foundation::ErrorRef removeCredentialsForProxy(const std::string& proxyHost, int port,
                                                          const std::optional<std::string>& realm,
                                                          net::CredentialStorage::Wait wait = {});
    static std::vector<net::HttpCookie> sessionCookies();
    // Deletes the listed cookies from the shared cookie storage, then keeps the new list.
    static void setSessionCookies(std::vector<net::HttpCookie> cookies);
    static void addSessionCookie(const net::HttpCookie& cookie);
    // Forgets the server credentials, the session cookies and the default
    // cache's replies kept for the session (proxy credentials stay).
    static void clearSession();

    // ---- throttling, reachability and the activity indicator (class-wide) ----
    static bool isBandwidthThrottled();
    static unsigned long maxBandwidthPerSecond();
    static void setMaxBandwidthPerSecond(unsigned long bytes);
    static void incrementBandwidthUsedInLastSecond(unsigned long bytes);
    static unsigned long averageBandwidthUsedPerSecond();
    static void measureBandwidthUsage();
    static unsigned long maxUploadReadLength();
    static constexpr unsigned long kWWANBandwidthLimit = 14800;
    static void setShouldThrottleBandwidthForWWAN(bool on);
    static void throttleBandwidthForWWANUsingLimit(unsigned long limit);
    static bool isNetworkReachableViaWWAN();
    static void reachabilityChanged();
    // Bandwidth state, for inspection: the wake-up time (monotonic seconds)
    // and the usage history.
    static std::optional<double> throttleWakeUpTime();
    static std::vector<unsigned long> bandwidthUsageHistory();
    static bool isNetworkInUse();
    static void setShouldUpdateNetworkActivityIndicator(bool on);
    static void showNetworkActivityIndicator();
    static void hideNetworkActivityIndicator();
    static void hideNetworkActivityIndicatorAfterDelay();
    static void hideNetworkActivityIndicatorIfNeeeded();
    // Whether the app can go on working in the background (never on the
    // desktop, which runs on anyway): only then does a request that should
    // continue there begin a background task when it starts, and end it when
    // it ends; when the task's time runs out first, the request is cancelled.
    static bool isMultitaskingSupported() { return foundation::isMultitaskingSupported(); }
    // The background task the request holds; kInvalidBackgroundTask without.
    foundation::BackgroundTaskId backgroundTask() const;
    // Unschedules or reschedules the stream as throttling wants.
    void performThrottling();

    // ---- running -------------------------------------------------------
    void startAsynchronous();
    // Runs the request on the calling thread and returns when it has ended.
    // A request already running (started on another thread, or by a queue)
    // is not taken over: the call waits for its end.
    void startSynchronous();
    // Called by the queue: hands the work to the request thread.
    void start();
    // Ends the request with code 4 "The request was cancelled" (once; a
    // request that already ended is left alone). Runs on the thread that
    // owns the request: the request thread, or for a synchronous request the
    // thread that started it.
    void cancel();
    void clearDelegatesAndCancel();
    // A copy to run again: the same URL, method, body, headers, cookies,
    // settings, delegate and progress delegates; served by the default
    // download cache with its own policies (not the original's cache choice);
    // no reply, no blocks.
    HttpRequestRef copy() const;

    // ---- state and reply -----------------------------------------------
    bool isCancelled() const { return status_.state.load() == TransferState::Cancelled; }
    bool isFinished() const { return status_.finished.load(); }
    bool isExecuting() const { return status_.inProgress.load(); }
    bool inProgress() const { return status_.inProgress.load(); }
    // The last pass is over: the request ended, or waits for its delegate.
    bool complete() const { return passIsOver(status_.state.load()); }
    bool isSynchronous() const {
        foundation::RecursiveGuard lock(partsLock_);
        return transfer_.isSynchronous;
    }
    std::string runLoopMode() const;
    HttpErrorRef error() const;
    int responseStatusCode() const;
    std::optional<std::string> responseStatusMessage() const;
    std::optional<ResponseHeaders> responseHeaders() const;
    StringEncoding responseEncoding() const;
    uint64_t contentLength() const;
    uint64_t totalBytesRead() const;
    uint64_t totalBytesSent() const;
    // Whether any byte of the request went out on a connection, on any pass.
    // False when the request ended before that (the host was not found, the
    // connection was refused, it timed out while connecting): the server
    // cannot have acted on it. True once sent, whatever came back.
    bool requestWasSent() const;
    bool isResponseCompressed() const;
    // The body; inflated when it came compressed and inflating waits for the
    // end (the default). nullopt before a reply or when inflating fails.
    std::optional<Bytes> responseData() const;
    // The body as text in the response's encoding; nullopt when there is no
    // body or its bytes are not valid in that encoding.
    std::optional<std::string> responseString() const;
    int retryCount() const;
    bool connectionCanBeReused() const;
    // The id of the pooled connection this request used; nullopt without one.
    std::optional<int> connectionID() const;
    std::optional<unsigned> requestID() const;

    // Used by OperationQueue: takes the queue as the request's own, unless
    // the request is in a queue already or has ended (it would never be
    // heard to finish there). false when refused.
    bool claimOperationQueue(OperationQueue* queue);
    // Whether the request may still join a queue (claimOperationQueue).
    bool mayJoinOperationQueue() const;
    // Forgets the queue, if it is still this request's queue.
    void detachFromOperationQueue(const OperationQueue* queue);

protected:
    explicit HttpRequest(const std::optional<net::Url>& url);
    // Builds the body once: its length, "Content-Length", and the method
    // (GET, DELETE and HEAD with a body become POST). Subclasses that make
    // a body of their own call it after adding their bytes.
    virtual void buildPostBody() REQUIRES(partsLock_);
    // The request's lock, for a subclass's annotations.
    foundation::RecursiveMutex& partsLock() const RETURN_CAPABILITY(partsLock_) { return partsLock_; }
    bool haveBuiltPostBody() const REQUIRES(partsLock_) { return message_.haveBuiltPostBody; }
    // Fails the request with the error (reported once); a request not yet
    // started fails with it when it starts.
    void failRequest(HttpErrorRef error);
    // A new request of the same class for the URL, which copy() fills.
    virtual HttpRequestRef makeEmptyCopy() const REQUIRES(partsLock_) { return requestWithURL(message_.url); }

private:
    // ---- the transfer (HttpRequestTransfer.cpp) ----------------------------
    // Where the transfer stands: HttpTransferState.h has the states and the
    // table of the moves between them; docs/internals/http.md draws it.
    // What moves the transfer. Every event is handled in handleTransferEvent(),
    // on the thread that owns the request, which also drops an event the
    // state does not take (a stream event after the pass, a late proxy).
    enum class TransferEvent : uint8_t {
        Start,              // the queue or startSynchronous() starts the request
        ProxyKnown,         // the proxy is settled (a PAC script was read or given up)
        PacScriptAnswered,  // the PAC script's run ended: its answer, its failure or its time
        StreamHasBytes,     // the stream's events
        StreamEnded,
        StreamFailed,
        StatusTick,               // the status timer
        RedirectConfirmed,        // redirectToURL()
        CredentialsSupplied,      // retryUsingSuppliedCredentials()
        AuthenticationCancelled,  // cancelAuthentication()
        Cancel,                   // cancel()
        KeychainAnswered,         // the credential store's call made for a challenge returned
    };
    void handleTransferEvent(TransferEvent event);
    // Hands the event to the thread that owns the request.
    void postTransferEvent(TransferEvent event);
    // The one way the state changes: refuses a move the table does not allow
    // (an assertion, and no change), logs "from => to" under QUENTA_LOG=1,
    // then runs the new state's entry action.
    void enterState(TransferState next) REQUIRES(partsLock_);

    // The steps the events take.
    void main() REQUIRES(partsLock_);
    // Runs a step that builds the request (main, startRequest): an exception
    // from it, from a caller's code it calls (the proxy settings source and
    // lister, the cookie and credential stores) or from memory running out,
    // fails the request with code 10. One thrown once the request had ended
    // (by a listener told of the end on this thread) goes on to the caller.
    void buildingStep(void (HttpRequest::*step)()) REQUIRES(partsLock_);
    // false when the request failed (a partial download it cannot measure).
    bool buildRequestHeaders() REQUIRES(partsLock_);
    void startRequest() REQUIRES(partsLock_);
    // A new pass's beginnings: the response, progress and stream of the last
    // one are forgotten (entering Transferring).
    void beginPass() REQUIRES(partsLock_);
    void scheduleReadStream() REQUIRES(partsLock_);
    void unscheduleReadStream() REQUIRES(partsLock_);
    void destroyReadStream() REQUIRES(partsLock_);
    void handleBytesAvailable() REQUIRES(partsLock_);
    void handleStreamComplete() REQUIRES(partsLock_);
    void handleStreamError() REQUIRES(partsLock_);
    // Inflates a compressed body kept in memory at the end of the pass; false,
    // with the error, when it goes past the limit.
    bool inflateKeptBody(foundation::ErrorRef* error) REQUIRES(partsLock_);
    void forgetInflatedBody() REQUIRES(partsLock_);
    void followRedirectOrWait() REQUIRES(partsLock_);
    bool retryUsingNewConnection() REQUIRES(partsLock_);
    // Reads the reply's head; false when the download cache answered instead
    // (the transfer then finishes the request).
    bool readResponseHeaders() REQUIRES(partsLock_);
    // The pass's reply head, read once; false when the cache answered and
    // the request finished, or when the reply cannot be taken and the
    // request failed.
    bool takeResponseHead() REQUIRES(partsLock_);
    // Whether the reply is a 206 whose range runs from the offset (not 0) to
    // the end of the file.
    bool replyContinuesAt(uint64_t offset) const REQUIRES(partsLock_);
    // A resumed download's reply: whether it goes on after the partial file
    // or is written over it; false when it can be neither (the request failed:
    // a range from elsewhere, a body whose length is not the range's, a 416).
    bool takeResumedReply() REQUIRES(partsLock_);
    // For a reply that goes on after the partial file: the length of its
    // range, which its body must have.
    std::optional<uint64_t> resumedBodyLength() const REQUIRES(partsLock_);
    HttpErrorRef resumedBodyError(uint64_t received, bool atLeast) const REQUIRES(partsLock_);
    // The body of a resumed reply is not its range: the partial file is cut
    // back to what it was before the reply, and the request fails.
    void failResumedBody(HttpErrorRef error) REQUIRES(partsLock_);
    // Closes the download files and cuts the partial file back to its size
    // before this pass.
    void cutBackPartialFile() REQUIRES(partsLock_);
    void parseStringEncodingFromHeaders() REQUIRES(partsLock_);
    // The reply's size from its "Content-Length", for this request or, for
    // a HEAD request made for another, for that one (its main request).
    void readDownloadSize(const std::optional<std::string>& lengthHeader) REQUIRES(partsLock_);
    void setDownloadSize(HttpRequest& target, const std::optional<std::string>& lengthHeader)
        REQUIRES(partsLock_, target.partsLock_);
    // The size cannot be known: one unit, counted when the body is done.
    void downloadSizeIsUnknown() REQUIRES(partsLock_);
    // A HEAD request made for a main request that still exists: it reports
    // no progress of its own.
    bool measuresAnotherRequest() const REQUIRES(partsLock_) { return !listeners_.mainRequest.expired(); }
    // For a HEAD request: its main request, while this one goes to the main
    // request's origin (its headers and cookies are sent there only).
    HttpRequestRef mainRequestForHeaders() REQUIRES(partsLock_);
    bool copyMainRequestHeaders(HttpRequest& main) REQUIRES(partsLock_);
    static bool sameOrigin(const net::Url& a, const net::Url& b);
    // For a HEAD request whose main request has not started: the main
    // request ends with the same error (and reports it). False when there
    // is none to tell.
    bool failMainRequest(const HttpErrorRef& error, TransferState end) REQUIRES(partsLock_);
    void cancelOnRequestThread() REQUIRES(partsLock_);
    // Ends the pass's work: the PAC read, the stream, an unfinished body and
    // the temporary files (the upload files stay for another pass).
    void cancelLoad(bool keepUploadFiles = false) REQUIRES(partsLock_);
    // Ends the request with the error, in `end` (Failed or Cancelled); a
    // request that has ended already is left as it is.
    void failWithError(HttpErrorRef error, TransferState end = TransferState::Failed) REQUIRES(partsLock_);
    void markAsFinished() REQUIRES(partsLock_);
    // The background task: begun in main() when the request should go on
    // in the background, ended (on the main thread) when it ends; running
    // out of time cancels the request.
    void beginBackgroundTask() REQUIRES(partsLock_);
    void endBackgroundTask();

    // What the request tells its listeners, on the main thread. Each
    // announcement goes to the delegate (through its selector), then the
    // block, then the queue: announce() is the one way they are told.
    enum class Announcement : uint8_t { Started, ReceivedHeaders, ReceivedData, Redirected, Finished, Failed };
    void announce(Announcement what, ResponseHeaders headers = {}, Bytes data = {});
    void deliver(Announcement what, const ResponseHeaders& headers, const Bytes& data);
    // Runs fn on the main thread with none of the calling thread's holds of
    // partsLock_: inline when this is the main thread (a synchronous request
    // run there), where the caller may hold the lock; fn may then wait for a
    // thread that reads the request. The caller reads again what it needs.
    void tellOnMainThread(std::function<void()> fn);
    void callWithoutPartsLock(const std::function<void()>& fn);
    // A body was added: the method and reuse change as for a POST
    // (partsLock_ held).
    void noteBodyAdded() REQUIRES(partsLock_);
    // Runs fn on the thread that owns the request's work.
    void performOnOwningThread(std::function<void()> fn);
    void removeConnectionRecord() REQUIRES(partsLock_);

    // Bodies from files, downloads to files (HttpRequestFiles.cpp).
    void setupPostBody() REQUIRES(partsLock_);
    void writeToBodyFile(const uint8_t* data, size_t length) REQUIRES(partsLock_);
    void noteBodyFileError(const std::string& message, const std::string& path, int err) REQUIRES(partsLock_);
    // Builds a body kept in a file or compressed; false when the body is a
    // plain one in memory (left to buildPostBody).
    bool buildSpecialPostBody() REQUIRES(partsLock_);
    // Once postLength is known: a body turns GET, DELETE and HEAD into POST
    // and is announced by its Content-Length; the body counts as built.
    void finishBuiltPostBody() REQUIRES(partsLock_);
    bool addBodyAndRangeHeaders() REQUIRES(partsLock_);
    std::shared_ptr<net::HttpReadStream> makeReadStream() REQUIRES(partsLock_);
    // Stores body bytes in the download file(s); false after a failure.
    bool dropsBodyOfThisPass() const REQUIRES(partsLock_);
    bool writeDownloadBytes(const uint8_t* bytes, size_t length, const Bytes* inflated) REQUIRES(partsLock_);
    // Moves the finished download into place; false, with the file error,
    // when that fails.
    bool finishDownloadFile(foundation::ErrorRef* error) REQUIRES(partsLock_);
    int closeDownloadFiles() REQUIRES(partsLock_);
    HttpErrorRef downloadWriteError(int err) const REQUIRES(partsLock_);
    void failDownload(HttpErrorRef error) REQUIRES(partsLock_);
    void releaseBlocksOnMainThread() REQUIRES(partsLock_);
    void removeTemporaryDownloadFiles() REQUIRES(partsLock_);
    void removeTemporaryUploadFiles() REQUIRES(partsLock_);
    // For copy(): a body file of its own when this request made its body file.
    void giveOwnBodyFile(HttpRequest& copy) const REQUIRES(partsLock_, copy.partsLock_);

    // Proxies and PAC (HttpRequestProxies.cpp).
    bool configureProxies() REQUIRES(partsLock_);
    void fetchPACFile() REQUIRES(partsLock_);
    void readPACFileFrom(const std::string& path) REQUIRES(partsLock_);
    void downloadPACFile(const net::Url& pac) REQUIRES(partsLock_);
    // Runs the script fetched, if any, without waiting for it (its end is
    // PacScriptAnswered); without one the proxy is settled at once.
    void goOnWithPACScript(const std::optional<std::string>& script) REQUIRES(partsLock_);
    // Applies the script's answer that came: the first usable entry.
    void takePACAnswer() REQUIRES(partsLock_);
    void finishedDownloadingPACFile(HttpRequest& pacRequest) REQUIRES(partsLock_);
    // The fetch's own deadline (the time-out counted from its start,
    // whatever the pace): the file read or the download is given up then.
    void startPACFetchDeadline() REQUIRES(partsLock_);
    void stopPACFetchDeadline() REQUIRES(partsLock_);
    // What the fetch and the run of a script may take: the time-out, or the
    // class default when the request has none.
    double pacTimeLimit() const;
    void readPACFile();
    // Stops the file read; the script read to its end, decoded, if it ended.
    std::optional<std::string> finishPACFileRead(bool ended) REQUIRES(partsLock_);
    void applyStreamSettings(net::HttpReadStream& stream) REQUIRES(partsLock_);
    // status, time-outs, redirects, progress
    void setStatusTimer(foundation::TimerRef timer);
    void checkRequestStatus();
    // Starts the pass again after a time-out, with a Range for what came.
    void retryAfterTimeOut() REQUIRES(partsLock_);
    bool shouldTimeOutNow() const REQUIRES(partsLock_);
    bool willRedirect(const net::HttpResponseHead& head) REQUIRES(partsLock_);
    void performRedirect() REQUIRES(partsLock_);
    bool willAskDelegateToConfirmRedirect() REQUIRES(partsLock_);
    // false when the request failed (the partial file cannot be measured).
    bool updatePartialDownloadSize() REQUIRES(partsLock_);
    void updateProgressIndicators() REQUIRES(partsLock_);
    void updateUploadProgress() REQUIRES(partsLock_);
    void updateDownloadProgress() REQUIRES(partsLock_);
    void incrementUploadSizeBy(int64_t amount) REQUIRES(partsLock_);
    void incrementDownloadSizeBy(int64_t amount) REQUIRES(partsLock_);
    void removeUploadProgressSoFar() REQUIRES(partsLock_);
    void removeDownloadProgressSoFar() REQUIRES(partsLock_);
    // For a HEAD request's main request: the size the HEAD request announced for it.
    void removeSizeAnnouncedForIt() EXCLUDES(partsLock_);
    void announceSizesForNewPass() REQUIRES(partsLock_);
    enum class ProgressTarget { Upload, Download };
    void deliverProgress(ProgressTarget target, std::function<void(HttpProgressDelegate&)> call) REQUIRES(partsLock_);
    void updateProgressIndicator(ProgressTarget target, uint64_t progress, uint64_t total) REQUIRES(partsLock_);
    void noteStreamScheduled(bool scheduled) REQUIRES(partsLock_);
    size_t throttledReadLength(size_t bufferSize) REQUIRES(partsLock_);

    // headers, cookies and credentials
    void readCookiesAndChallenge(const net::HttpResponseHead& head) REQUIRES(partsLock_);
    void applyCookieHeader() REQUIRES(partsLock_);
    void applyAuthorizationHeader() REQUIRES(partsLock_);
    // Each takes `proxy`: the proxy's (407) side, else the server's (401).
    bool applyCredentials(bool proxy, const net::CredentialsRef& credentials) REQUIRES(partsLock_);
    // What answering a challenge came to; the transfer acts on it: a new
    // pass with the credentials applied, a wait for the delegate or the
    // login sheet, a wait for the credential store asked off the owning
    // thread (KeychainAnswered goes on), or the end with `error`.
    struct ChallengeAnswer {
        enum class Next : uint8_t { NewPass, AwaitCredentials, AwaitKeychain, Fail };
        Next next = Next::Fail;
        HttpErrorRef error;
        static ChallengeAnswer newPass() { return {Next::NewPass, nullptr}; }
        static ChallengeAnswer awaitCredentials() { return {Next::AwaitCredentials, nullptr}; }
        static ChallengeAnswer awaitKeychain() { return {Next::AwaitKeychain, nullptr}; }
        static ChallengeAnswer fail(HttpErrorRef error) { return {Next::Fail, std::move(error)}; }
    };
    // Answers the challenge of the pass that ended (in Authenticating) and
    // acts on the answer (HttpRequestTransfer.cpp).
    void attemptToApplyCredentialsAndResume() REQUIRES(partsLock_);
    void actOnChallengeAnswer(const ChallengeAnswer& answer) REQUIRES(partsLock_);
    ChallengeAnswer answerChallenge(bool proxy);
    // The credential store's call for the challenge returned (KeychainAnswered):
    // the answer that follows from it.
    ChallengeAnswer answerAfterKeychain() REQUIRES(partsLock_);
    // Starts the save of the credentials just applied when the request keeps
    // them in the credential store; false when there is none to make.
    bool saveAppliedCredentialsOffThread() REQUIRES(partsLock_);
    // The steps of answerChallenge: the challenge's handle made or updated
    // (an error: it cannot be answered), credentials that were refused, the
    // ones in use applied again, and new ones looked for or asked for.
    HttpErrorRef takeChallenge(bool proxy) REQUIRES(partsLock_);
    std::optional<ChallengeAnswer> answerRefusedCredentials(bool proxy) REQUIRES(partsLock_);
    ChallengeAnswer retryCredentialsInUse(bool proxy) REQUIRES(partsLock_);
    bool answeredTwice(bool proxy) REQUIRES(partsLock_);
    bool challengeIsNtlm(bool proxy) EXCLUDES(propertyMutex_);
    std::optional<ChallengeAnswer> answerWithNewCredentials(bool proxy) REQUIRES(partsLock_);
    // The user name and password the request has of its own: from the URL
    // or its fields (a proxy's: its proxy fields, then for NTLM the server's).
    std::pair<std::optional<std::string>, std::optional<std::string>> ownCredentials(bool proxy) REQUIRES(partsLock_);
    // The proxy's or the server's protection space, as far as it is known.
    std::optional<net::ProtectionSpace> protectionSpace(bool proxy) REQUIRES(partsLock_);
    // Where in the credential store to look when the request has none of its
    // own; nullopt when the store is not asked.
    std::optional<net::ProtectionSpace> keychainSpace(bool proxy) REQUIRES(partsLock_);
    // The store's default credential for keychainSpace(): the answer of the
    // call made off the thread for this challenge when there is one, else
    // asked here (waiting for it).
    std::optional<net::UrlCredential> keychainCredentials(bool proxy) REQUIRES(partsLock_);
    // Runs `call` (a call of the credential store, which may wait up to the
    // request's time-out) on a background thread; its answer comes back as
    // KeychainAnswered while the request still waits for it.
    void callKeychainOffThread(bool isSave, std::function<std::optional<net::UrlCredential>()> call)
        REQUIRES(partsLock_);
    bool applyFromSessionStore(bool proxy) REQUIRES(partsLock_);
    bool askForCredentials(bool proxy) REQUIRES(partsLock_);
    bool willAskDelegateForCredentials(bool proxy) REQUIRES(partsLock_);
    // Whether the delegate or queue asks for the server's (or the proxy's) credentials.
    static bool answersCredentials(bool proxy, const HttpRequestDelegate* receiver);
    bool showAuthenticationDialog(bool proxy) REQUIRES(partsLock_);
    static void removeFromSessionCredentials(bool proxy, const net::CredentialsRef& credentials);
    void failAuthentication() REQUIRES(partsLock_);
    // The error a failed challenge ends the request with: a refused tunnel's
    // names the proxy, and the proxy's connection (its page unread) closes.
    HttpErrorRef endOfUnansweredChallenge(HttpErrorRef error) REQUIRES(partsLock_);
    void closeRefusedTunnel() REQUIRES(partsLock_);
    bool applySessionEntry(const SessionCredentialsRef& entry, bool proxy) REQUIRES(partsLock_);

    // The download cache (HttpRequestCache.cpp). Each answers whether the
    // cache's reply was taken (useDataFromCache); the transfer then finishes,
    // or follows the redirect the cache kept (needsRedirect is then set).
    bool useCacheBeforeStart() REQUIRES(partsLock_);
    bool answerFromCacheAfterHeaders() REQUIRES(partsLock_);
    bool fallBackToCache() REQUIRES(partsLock_);
    void storeInCache() REQUIRES(partsLock_);
    // Whether the cached reply is a redirect to follow (only when `mayRedirect`).
    bool useDataFromCache(bool mayRedirect) REQUIRES(partsLock_);
    net::HttpResponseHead cachedHead(const ResponseHeaders& headers) const REQUIRES(partsLock_);

    // The request's two locks.
    //
    // partsLock_ guards the request's parts: message_, listeners_,
    // transfer_, stream_, response_, auth_, progress_ and pac_, each
    // annotated GUARDED_BY, and of settings_ the download cache's members
    // and the TLS identity and certificates. The owning thread holds it through all of the
    // transfer's work (handleTransferEvent() takes it), so the functions
    // that work on the parts say REQUIRES(partsLock_); the accessors take it
    // themselves. It is recursive: an accessor may be called from work that
    // holds it. scripts/thread-safety checks all of this with clang.
    //
    // propertyMutex_ guards the rest of settings_ and the scheme and realm
    // of each challenge (serverChallenge_, proxyChallenge_: GUARDED_BY).
    // settings_ is the one member the analysis does not check, as its
    // members are split between the two locks. run_ (the snapshot) and
    // status_ (atomics) need no lock.
    //
    // Lock order: partsLock_, then propertyMutex_; partsLock_ before
    // HttpDownloadCache's lock (the cache never calls a request under it).
    mutable foundation::RecursiveMutex partsLock_;
    mutable foundation::Mutex propertyMutex_;
    // Handed to the body streams the request makes (makeReadStream()); cut
    // first thing in the destructor, with none of the request's locks held.
    friend class HttpInputStream;
    const std::shared_ptr<HttpRequestTie> bodyStreamTie_;

    // ---- the settings --------------------------------------------------------
    // What the owner set (guarded by propertyMutex_; the cache and TLS
    // members by partsLock_), and the snapshot the running request reads
    // on its own thread without a lock.
    HttpRequestSettings settings_;
    HttpRequestSettings run_;
    template <class T>
    T setting(T HttpRequestSettings::*member) const {
        foundation::MutexGuard l(propertyMutex_);
        return settings_.*member;
    }
    template <class T>
    T setting(T HttpConnectionSettings::*member) const {
        foundation::MutexGuard l(propertyMutex_);
        return settings_.connection.*member;
    }
    template <class T>
    void changeSetting(T HttpRequestSettings::*member, std::type_identity_t<T> value) {
        foundation::MutexGuard l(propertyMutex_);
        settings_.*member = std::move(value);
    }
    template <class T>
    void changeSetting(T HttpConnectionSettings::*member, std::type_identity_t<T> value) {
        foundation::MutexGuard l(propertyMutex_);
        settings_.connection.*member = std::move(value);
    }
    // The request changes one of its own settings while it runs: the
    // snapshot and the owner's value both.
    template <class T>
    void adjustSetting(T HttpRequestSettings::*member, std::type_identity_t<T> value) {
        run_.*member = value;
        changeSetting(member, std::move(value));
    }
    template <class T>
    void adjustSetting(T HttpConnectionSettings::*member, std::type_identity_t<T> value) {
        run_.connection.*member = value;
        changeSetting(member, std::move(value));
    }
    // Takes the snapshot; on the owning thread, at the start of each pass.
    void snapshotSettings();

    // The parts below are guarded by partsLock_ (GUARDED_BY) unless they say otherwise.

    // ---- what is sent: the URL, method, headers and body ---------------------
    struct Message {
        std::optional<net::Url> url;
        std::optional<net::Url> originalURL;  // the URL before any redirect
        std::string method = "GET";
        Bytes postBody;
        uint64_t postLength = 0;
        std::optional<ResponseHeaders> headers;
        bool haveBuiltHeaders = false;
        bool haveBuiltPostBody = false;
        std::vector<net::HttpCookie> cookies;
        // The message the stream sends, built in Preparing.
        std::optional<net::HttpMessage> httpMessage;
        // A body kept in a file, or compressed.
        FILE* bodyWriteStream = nullptr;
        // The first file error met while the body was added; the request
        // fails with it when it builds the body.
        HttpErrorRef bodyError;
        bool madeTemporaryBodyFile = false;
        std::optional<std::string> compressedBodyFilePath;
        Bytes compressedBody;
    };
    Message message_ GUARDED_BY(partsLock_);

    // ---- who hears about the request (on the main thread) --------------------
    struct Listeners {
        foundation::WeakRef<HttpRequestDelegate> delegate;
        RequestSelector didStart, didFinish, didFail;
        HeadersSelector didReceiveResponseHeaders;
        DataSelector didReceiveData;
        Block startedBlock, completionBlock, failureBlock;
        HeadersBlock headersReceivedBlock;
        DataBlock dataReceivedBlock;
        Block requestRedirectedBlock, authenticationNeededBlock, proxyAuthenticationNeededBlock;
        std::weak_ptr<HttpRequestDelegate> queue;
        // A HEAD request's main request: the one whose size it announces.
        std::weak_ptr<HttpRequest> mainRequest;
    };
    Listeners listeners_ GUARDED_BY(partsLock_);

    // ---- the transfer's run: its state, the operation and its passes ---------
    struct Transfer {
        bool isSynchronous = false;
        std::string runLoopMode = foundation::kDefaultMode;
        foundation::RunLoop* ownerLoop = nullptr;  // where a synchronous request runs
        OperationQueue* operationQueue = nullptr;
        // What the request failed with (in Failed and Cancelled).
        HttpErrorRef error;
        // A failure found before the request started (a form's file that is
        // not there): the request fails with it when it runs, when its
        // delegate and its queue are those that should hear it.
        HttpErrorRef failureBeforeStart;
        foundation::TimerRef statusTimer;
        double lastActivityTime = 0;  // monotonic seconds; 0 while unknown
        int redirectCount = 0;
        int retryCount = 0;
        bool needsRedirect = false;  // the last reply asks for a redirect
        std::optional<net::Url> redirectURL;
        bool didUseCachedResponse = false;
        // A HEAD request's failure went to its main request, which reports it.
        bool failureReportedByMainRequest = false;
        // Announcements go to a later turn of the main thread even when made
        // there (a cancel before the start, made on the caller's thread).
        bool postAnnouncements = false;
        foundation::BackgroundTaskId backgroundTask = foundation::kInvalidBackgroundTask;
    };
    Transfer transfer_ GUARDED_BY(partsLock_);
    // Notes whether the pass's stream sent anything, before it is dropped.
    void noteRequestBytesSent() REQUIRES(partsLock_);

    // ---- what any thread reads without the lock --------------------------------
    // The transfer's state, and the operation's side as the queue sees it
    // (running, then finished). Written on the owning thread, the state by
    // the one state change of the transfer (enterState) alone. requestSent:
    // some byte of the request was handed to a connection's socket, on any pass.
    struct Status {
        std::atomic<TransferState> state{TransferState::Idle};
        std::atomic<bool> finished{false};
        std::atomic<bool> inProgress{false};
        std::atomic<bool> requestSent{false};
    };
    Status status_;
    // Wakes the threads that wait for the end of a run they did not start
    // (startSynchronous of a request already running): told when the
    // operation finishes, or when a synchronous run stops.
    foundation::Mutex runEndMutex_;
    std::condition_variable_any runEnded_;
    std::atomic<int> mainWaitsForRunEnd_{0};
    // Set by cancel() at once, on whichever thread: the cancel itself reaches
    // the request's thread later, and nothing that comes in between (a
    // stream event, data on its way to the listeners) is taken any more.
    std::atomic<bool> cancelAsked_{false};
    void tellRunEnded();
    void failRunLeftByException();
    void waitForRunEnd();

    // ---- the stream of the pass and its pooled connection -----------------------
    struct Stream {
        std::shared_ptr<net::HttpReadStream> stream;
        foundation::RunLoop* loop = nullptr;
        bool isScheduled = false;
        std::unique_ptr<uint8_t[]> buffer;
        size_t bufferSize = 0;
        bool canBeReused = false;
        std::shared_ptr<ConnectionRecord> record;
        std::optional<unsigned> requestID;
    };
    Stream stream_ GUARDED_BY(partsLock_);

    // ---- the reply -------------------------------------------------------------
    struct Response {
        std::optional<ResponseHeaders> headers;
        int statusCode = 0;
        std::optional<std::string> statusMessage;
        StringEncoding encoding = 0;
        uint64_t contentLength = 0;
        uint64_t totalBytesRead = 0;
        Bytes rawData;
        bool haveRawData = false;
        // A compressed body kept in memory, inflated (within the limit) when
        // the pass ended; nullopt when that failed or has not happened. The
        // first read of the body takes it as it is (no copy); a later read
        // inflates the kept body again.
        mutable std::optional<Bytes> inflatedData;
        mutable bool inflatedDataTaken = false;
        bool keptBodyInflated = false;
        // Body bytes of this pass after decoding (inflated when inflating as
        // they come), measured against maxResponseBodySize.
        uint64_t decodedBytesRead = 0;
        std::unique_ptr<HttpDataDecompressor> decompressor;
        bool bodyComplete = false;  // this pass read its body to the end
        std::optional<net::HttpResponseHead> lastHead;
        std::vector<net::HttpCookie> cookies;
        // A download to a file: the open files, and where the inflated copy goes.
        FILE* downloadFile = nullptr;
        FILE* inflatedDownloadFile = nullptr;
        std::optional<std::string> temporaryUncompressedDataDownloadPath;
    };
    Response response_ GUARDED_BY(partsLock_);

    // ---- credentials: where a challenge stands -----------------------------------
    // One for the server (401) and one for the proxy (407); both are answered
    // by the same steps.
    struct AuthenticationState {
        std::shared_ptr<net::HttpAuthentication> handle;
        net::CredentialsRef credentials;  // the ones last applied
        int retryCount = 0;
        bool continued = false;  // the credentials in use answered a second challenge
    };
    // A call of the credential store made for the challenge off the owning
    // thread (a slow keyring holds neither the thread nor the lock a cancel
    // takes): a look-up for credentials, or the save of the applied ones.
    struct KeychainCall {
        uint64_t number = 0;  // of the call last made: an answer of another is dropped
        bool pending = false;
        bool isSave = false;
        bool answered = false;  // `found` answers the challenge now being answered
        std::optional<net::UrlCredential> found;
        // The credentials applied that the request keeps in the store, and for which side.
        net::CredentialsRef toSave;
        bool saveForProxy = false;
        // The credentials about to be applied are the store's own answer:
        // they are kept there already, and are not saved again.
        bool fromStore = false;
    };
    struct Authentication {
        int needed = 0;  // 0 none, 1 the server asked (401), 2 a proxy asked (407)
        // The proxy's 407 came in answer to CONNECT: it is no reply of the
        // origin's, and the request keeps nothing of it but the challenge.
        bool tunnelRefused = false;
        AuthenticationState server, proxy;
        KeychainCall keychain;
    };
    Authentication auth_ GUARDED_BY(partsLock_);
    // The scheme and the realm of one side's last challenge: the owner reads
    // and sets them while the request runs, so they are guarded by
    // propertyMutex_ alone.
    struct ChallengeNames {
        std::optional<std::string> scheme;
        std::optional<std::string> realm;
    };
    ChallengeNames serverChallenge_ GUARDED_BY(propertyMutex_);
    ChallengeNames proxyChallenge_ GUARDED_BY(propertyMutex_);
    ChallengeNames& challengeNames(bool proxy) REQUIRES(propertyMutex_) {
        return proxy ? proxyChallenge_ : serverChallenge_;
    }
    using ChallengeName = std::optional<std::string> ChallengeNames::*;
    std::optional<std::string> challengeName(bool proxy, ChallengeName name) const EXCLUDES(propertyMutex_);
    void setChallengeName(bool proxy, ChallengeName name, std::optional<std::string> value) EXCLUDES(propertyMutex_);
    AuthenticationState& authState(bool proxy) REQUIRES(partsLock_) { return proxy ? auth_.proxy : auth_.server; }

    // ---- progress and who hears it ----------------------------------------------
    struct Progress {
        uint64_t totalBytesSent = 0;
        uint64_t lastBytesSent = 0;
        uint64_t lastBytesRead = 0;
        int64_t downloadSizeAnnounced = 0;  // in this pass (or for it, by a HEAD request)
        int64_t downloadBytesReported = 0;  // to the listeners, in this pass
        int64_t uploadBytesReported = 0;    // to the listeners, in this pass
        uint64_t uploadBufferSize = 0;
        uint64_t partialDownloadSize = 0;
        uint64_t partialSizeAnnounced = 0;  // of the partial file, in downloadSizeAnnounced
        // The size a HEAD request announced for this request before it ran;
        // each pass's reply announces only its difference from it.
        bool sizeMeasuredAhead = false;
        int64_t sizeAnnouncedAhead = 0;
        bool updated = false;
        foundation::WeakRef<HttpProgressDelegate> uploadDelegate;
        foundation::WeakRef<HttpProgressDelegate> downloadDelegate;
        std::function<void(int64_t, uint64_t)> bytesReceivedBlock, bytesSentBlock;
        SizeBlock downloadSizeIncrementedBlock, uploadSizeIncrementedBlock;
    };
    Progress progress_ GUARDED_BY(partsLock_);

    // The listener setters: each replaces one member of listeners_ or of
    // progress_ under the lock.
    template <class T>
    void setListener(T Listeners::*member, std::type_identity_t<T> value) {
        foundation::RecursiveGuard lock(partsLock_);
        listeners_.*member = std::move(value);
    }
    template <class T>
    void setListener(T Progress::*member, std::type_identity_t<T> value) {
        foundation::RecursiveGuard lock(partsLock_);
        progress_.*member = std::move(value);
    }

    // ---- finding the proxy: the PAC script's download or file read, and its run ----
    struct ProxyLookup {
        bool isFileRequest = false;  // this request only fetches a PAC script
        HttpRequestRef request;
        bool queueLimitRaised = false;
        int fd = -1;
        foundation::FdWatchRef watch;
        foundation::TimerRef deadline;  // of the file read or the download
        Bytes data;
        PacScript::RunRef run;                    // the script's run while it runs
        std::optional<PacScript::Answer> answer;  // its answer, until taken
    };
    ProxyLookup pac_ GUARDED_BY(partsLock_);
};

}  // namespace http
