// HttpRequest: answering from the download cache, revalidating with it and
// storing replies in it.
#include <cstdlib>

#include "lib/http/HttpDownloadCache.h"
#include "lib/http/HttpRequest.h"
#include "platform/foundation/ParseText.h"
#include "platform/foundation/Resetters.h"

namespace http {
namespace {

foundation::Mutex& defaultCacheMutex() {
    static auto* m = new foundation::Mutex();
    return *m;
}
std::shared_ptr<HttpDownloadCache>& defaultCacheSlot() REQUIRES(defaultCacheMutex()) {
    static auto* c = new std::shared_ptr<HttpDownloadCache>();
    return *c;
}
[[maybe_unused]] const bool gHttpRequestCacheRegistered =
    (foundation::registerResetter("http.defaultCache", foundation::ResetPhase::Service,
                                  [] { HttpRequest::setDefaultCache(nullptr); }),
     true);

}  // namespace

HttpRequestRef HttpRequest::requestWithURL(const std::optional<net::Url>& url, std::shared_ptr<HttpDownloadCache> cache,
                                           int cachePolicy) {
    auto r = requestWithURL(url);
    r->setDownloadCache(std::move(cache));
    r->setCachePolicy(cachePolicy);
    return r;
}

std::shared_ptr<HttpDownloadCache> HttpRequest::defaultCache() {
    foundation::MutexGuard lock(defaultCacheMutex());
    return defaultCacheSlot();
}

void HttpRequest::setDefaultCache(std::shared_ptr<HttpDownloadCache> cache) {
    foundation::MutexGuard lock(defaultCacheMutex());
    defaultCacheSlot() = std::move(cache);
}

std::shared_ptr<HttpDownloadCache> HttpRequest::downloadCache() const {
    foundation::RecursiveGuard lock(partsLock_);
    return settings_.downloadCache;
}
void HttpRequest::setDownloadCache(std::shared_ptr<HttpDownloadCache> cache) {
    foundation::RecursiveGuard lock(partsLock_);
    settings_.downloadCache = std::move(cache);
}
int HttpRequest::cachePolicy() const {
    foundation::RecursiveGuard lock(partsLock_);
    return settings_.cachePolicy;
}
void HttpRequest::setCachePolicy(int policy) {
    foundation::RecursiveGuard lock(partsLock_);
    settings_.cachePolicy = policy;
}
int HttpRequest::cacheStoragePolicy() const {
    foundation::RecursiveGuard lock(partsLock_);
    return settings_.cacheStoragePolicy;
}
void HttpRequest::setCacheStoragePolicy(int policy) {
    foundation::RecursiveGuard lock(partsLock_);
    settings_.cacheStoragePolicy = policy;
}
double HttpRequest::secondsToCache() const {
    foundation::RecursiveGuard lock(partsLock_);
    return settings_.secondsToCache;
}
void HttpRequest::setSecondsToCache(double seconds) {
    foundation::RecursiveGuard lock(partsLock_);
    settings_.secondsToCache = seconds;
}
bool HttpRequest::didUseCachedResponse() const {
    foundation::RecursiveGuard lock(partsLock_);
    return transfer_.didUseCachedResponse;
}

bool HttpRequest::useCacheBeforeStart() {
    if (!settings_.downloadCache) return false;
    if (settings_.cachePolicy == 0) settings_.cachePolicy = settings_.downloadCache->defaultCachePolicy();
    if (settings_.downloadCache->canUseCachedDataForRequest(*this)) {
        useDataFromCache(true);
        return true;
    }
    if (settings_.cachePolicy & (CachePolicyRevalidateWhenStale | CachePolicyRevalidateAlways)) {
        if (auto cached = settings_.downloadCache->cachedResponseHeadersForURL(*message_.url)) {
            if (!message_.headers) message_.headers.emplace();
            if (auto it = cached->find("Etag"); it != cached->end()) (*message_.headers)["If-None-Match"] = it->second;
            if (auto it = cached->find("Last-Modified"); it != cached->end())
                (*message_.headers)["If-Modified-Since"] = it->second;
        }
    }
    return false;
}

bool HttpRequest::answerFromCacheAfterHeaders() {
    if (!settings_.downloadCache || !settings_.downloadCache->canUseCachedDataForRequest(*this)) return false;
    settings_.downloadCache->updateExpiryForRequest(*this, settings_.secondsToCache);
    useDataFromCache(true);
    return true;
}

bool HttpRequest::fallBackToCache() {
    if (!settings_.downloadCache || !(settings_.cachePolicy & CachePolicyFallbackOnFailure)) return false;
    if (!settings_.downloadCache->canUseCachedDataForRequest(*this)) return false;
    // The request has ended: a redirect the cache kept is its answer as it
    // stands, not followed.
    useDataFromCache(false);
    return true;
}

void HttpRequest::storeInCache() {
    if (settings_.downloadCache && !transfer_.didUseCachedResponse)
        settings_.downloadCache->storeResponseForRequest(*this, settings_.secondsToCache);
}

bool HttpRequest::useDataFromCache(bool mayRedirect) {
    auto self = shared_from_this();
    // The stream (a 304 reply, or none yet) is not needed any more, nor is
    // its connection reused.
    if (stream_.stream) {
        stream_.canBeReused = false;
        stream_.stream->close();
        removeConnectionRecord();
        destroyReadStream();
    }
    auto headers = settings_.downloadCache->cachedResponseHeadersForURL(*message_.url);
    auto dataPath = settings_.downloadCache->pathToCachedResponseDataForURL(*message_.url);
    if (headers && dataPath) {
        auto status = headers->find(kCachedStatusCodeHeader);
        response_.statusCode = status == headers->end() ? 0 : foundation::parseInteger<int>(status->second).valueOr(0);
        transfer_.didUseCachedResponse = true;
        response_.headers = *headers;
        parseStringEncodingFromHeaders();
        response_.cookies.clear();
        if (auto cookies = headers->find("Set-Cookie"); cookies != headers->end())
            response_.cookies = net::HttpCookie::cookiesWithResponseHeaderFields({cookies->second}, *message_.url);
        // A redirect kept in the cache is followed as the server's would be;
        // its body is not the answer (nor is the cache's file a destination).
        if (mayRedirect && willRedirect(cachedHead(*headers))) return true;
        if (run_.downloadDestinationPath) {
            adjustSetting(&HttpRequestSettings::downloadDestinationPath, *dataPath);
        } else {
            auto data = settings_.downloadCache->cachedResponseDataForURL(*message_.url);
            response_.rawData = data ? std::move(*data) : Bytes();
            response_.haveRawData = true;
            forgetInflatedBody();
        }
        auto length = headers->find("Content-Length");
        response_.contentLength =
            length == headers->end()
                ? response_.rawData.size()
                : foundation::parseInteger<uint64_t>(length->second).valueOr(response_.rawData.size());
        response_.totalBytesRead = response_.contentLength;
    }
    response_.bodyComplete = true;
    if (transfer_.redirectCount == 0) message_.originalURL = message_.url;
    updateProgressIndicators();
    // A reply from the cache stands in for a failure it answers; the
    // transfer finishes the request with it.
    transfer_.error.reset();
    return false;
}

// The head a cached reply came with: its status and its headers.
net::HttpResponseHead HttpRequest::cachedHead(const ResponseHeaders& headers) const {
    net::HttpResponseHead head;
    head.statusCode = response_.statusCode;
    for (const auto& [name, value] : headers) head.headers.add(name, value);
    return head;
}

}  // namespace http
