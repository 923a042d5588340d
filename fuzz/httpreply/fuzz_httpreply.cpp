// A whole reply, as a server would send it, taken by a real request: its
// status line and every header the request reads (Date, Expires,
// Cache-Control, Content-Length, Content-Encoding, Location, Set-Cookie,
// WWW-Authenticate, Proxy-Authenticate, Connection) go through the request,
// its defaults, the session's cookie store and a download cache, which a
// second request then answers from; a third takes it as the rest of a
// download resumed from a partial file (its Content-Range). The reply comes from a socket server of
// this program's own, which is also the proxy of every request, so that no
// Location sends a request anywhere else. Checks: the request ends; a reply
// it took has a status in 100..999; no body goes past its limit; a date the
// headers give is a finite number.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "fuzz/support/Loopback.h"
#include "fuzz/support/TempFolder.h"
#include "lib/http/HttpDownloadCache.h"
#include "lib/http/HttpRequest.h"

static void check(bool ok) {
    if (!ok) std::abort();
}

namespace {

constexpr uint64_t kBodyLimit = 1 << 20;

std::mutex gReplyMutex;
std::string gReply;  // what the server answers to every request
int gPort = 0;
std::shared_ptr<http::HttpDownloadCache> gCache;
std::string gFolder;

bool startServer() {
    // Every request is answered with the reply of the input under way.
    return fuzzsupport::startLoopbackServer(gPort, [](const std::string&) {
        std::lock_guard<std::mutex> lock(gReplyMutex);
        return gReply;
    });
}

void checkDate(const std::optional<http::ResponseHeaders>& headers, const char* name) {
    if (!headers) return;
    auto it = headers->find(name);
    if (it == headers->end()) return;
    if (auto date = http::HttpRequest::dateFromRFC1123String(it->second)) check(std::isfinite(*date));
}

http::HttpRequestRef makeRequest(std::shared_ptr<http::HttpDownloadCache> cache, int cachePolicy, int storagePolicy) {
    auto r = http::HttpRequest::requestWithURL(net::Url::parse("http://fuzz.invalid/reply"), cache, cachePolicy);
    r->setProxyHost(std::string("127.0.0.1"));
    r->setProxyPort(gPort);
    r->setShouldAttemptPersistentConnection(false);
    r->setUseKeychainPersistence(false);
    r->setUsername(std::string("user"));
    r->setPassword(std::string("secret"));
    r->setProxyUsername(std::string("proxy-user"));
    r->setProxyPassword(std::string("proxy-secret"));
    r->setMaxResponseBodySize(kBodyLimit);
    r->setTimeOutSeconds(5);
    r->setCacheStoragePolicy(storagePolicy);
    return r;
}

void checkEnded(const http::HttpRequest& r) {
    check(r.complete());
    if (r.responseHeaders()) check(r.responseStatusCode() >= 100 && r.responseStatusCode() <= 999);
    if (auto body = r.responseData()) check(body->size() <= kBodyLimit);
    checkDate(r.responseHeaders(), "Date");
    checkDate(r.responseHeaders(), "Expires");
    checkDate(r.responseHeaders(), "Last-Modified");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static const fuzzsupport::TempFolder folder("quenta-fuzz-httpreply");
    check(folder.path() != "/tmp");
    gFolder = folder.path();
    gCache = std::make_shared<http::HttpDownloadCache>();
    check(gCache->setStoragePath(gFolder + "/cache"));
    check(startServer());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        std::lock_guard<std::mutex> lock(gReplyMutex);
        gReply.assign(reinterpret_cast<const char*>(data), size);
    }
    // The length picks how the body is taken and where the cache keeps it.
    const int storage = int(size % 2);
    auto first = makeRequest(gCache, 0, storage);
    first->setShouldWaitToInflateCompressedResponses(size % 4 < 2);
    first->startSynchronous();
    checkEnded(*first);
    // A second request answered by the cache alone, from what the first
    // stored (its headers read back from the cache's file).
    auto cached = makeRequest(gCache, http::CachePolicyPreferCache | http::CachePolicyCacheOnly, storage);
    cached->startSynchronous();
    checkEnded(*cached);
    // The reply as the rest of a partial download.
    const std::string partial = gFolder + "/partial", whole = gFolder + "/whole";
    if (FILE* f = std::fopen(partial.c_str(), "wb")) {
        std::fputs("the first bytes of the file", f);
        std::fclose(f);
    }
    auto resumed = makeRequest(nullptr, 0, storage);
    resumed->setDownloadDestinationPath(whole);
    resumed->setTemporaryFileDownloadPath(partial);
    resumed->setAllowResumeForFileDownloads(true);
    resumed->startSynchronous();
    checkEnded(*resumed);
    std::remove(partial.c_str());
    std::remove(whole.c_str());
    // Cookies and session replies do not pile up from one input to the next.
    http::HttpRequest::clearSession();
    gCache->clearCachedResponsesForStoragePolicy(http::StoragePermanent);
    gCache->clearCachedResponsesForStoragePolicy(http::StorageForSession);
    return 0;
}
