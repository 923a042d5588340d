#include "lib/http/HttpDownloadCache.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "platform/crypto/Digest.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileRead.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ParseText.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Resetters.h"
#include "platform/foundation/Text.h"
#include "platform/net/HttpResponseParser.h"
#include "platform/plist/PropertyList.h"

namespace http {
namespace {

const char* kSessionStore = "SessionStore";
const char* kPermanentStore = "PermanentStore";

bool isDir(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool exists(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

std::optional<std::string> header(const ResponseHeaders& h, const char* name) {
    auto it = h.find(name);
    if (it == h.end()) return std::nullopt;
    return it->second;
}

// What is read of an entry, each kind with its bound: a header file holds
// one reply's head (at most kMaxResponseHeadBytes as it came, a few times
// that once its text is escaped in the property list); a body is held in
// memory whole, and none larger than a request takes by default is.
// Anything else at an entry's path (a pipe, a folder, a link to a device, a
// file past its bound) is no entry: not cached.
constexpr size_t kMaxHeaderFileBytes = 16 * net::kMaxResponseHeadBytes;
constexpr size_t kMaxBodyFileBytes = kDefaultMaxResponseBodySize;

size_t boundFor(const std::string& fileName) {
    return foundation::endsWith(fileName, ".cachedheaders") ? kMaxHeaderFileBytes : kMaxBodyFileBytes;
}

bool readFile(const std::string& path, size_t maxBytes, std::string& out) {
    auto read = foundation::readRegularFile(path, maxBytes);
    if (!read) return false;
    out = std::move(read.bytes);
    return true;
}

// Written beside and renamed over the path: whatever stood there (a pipe,
// whose open for writing would wait for a reader, or a link to a device)
// is replaced, not written into.
bool writeFile(const std::string& path, const void* data, size_t n) {
    return foundation::writeFileAtomically(path, std::string(static_cast<const char*>(data), n), 0644,
                                           foundation::Durability::Unsynced);
}

// A downloaded body into the cache, a piece at a time: only a regular file,
// and none larger than the cache would read back. It is written beside and
// renamed over the path once whole, so another program on the cache finds
// the body whole or not at all.
bool copyFile(const std::string& from, const std::string& to) {
    foundation::RegularFile in = foundation::openRegularFile(from);
    if (!in || in.info.st_size > off_t(kMaxBodyFileBytes) || !foundation::mayWriteAt(to)) return false;
    std::string partial = to + ".XXXXXX";
    int fd = ::mkstemp(partial.data());
    if (fd < 0) return false;
    ::fchmod(fd, 0644);
    FILE* out = ::fdopen(fd, "wb");
    if (!out) {
        ::close(fd);
        ::unlink(partial.c_str());
        return false;
    }
    bool ok = true;
    size_t total = 0;
    std::vector<char> chunk(64 * 1024);
    for (;;) {
        ssize_t n = ::read(in.fd(), chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        total += size_t(n);
        if (total > kMaxBodyFileBytes || std::fwrite(chunk.data(), 1, size_t(n), out) != size_t(n)) {
            ok = false;
            break;
        }
    }
    ok = std::fclose(out) == 0 && ok && ::rename(partial.c_str(), to.c_str()) == 0;
    if (!ok) ::unlink(partial.c_str());
    return ok;
}

std::optional<std::string> unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        if (++i >= s.size()) return std::nullopt;
        switch (s[i]) {
            case '\\':
                out += '\\';
                break;
            case 't':
                out += '\t';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            default:
                return std::nullopt;
        }
    }
    return out;
}

// The first line of the header files earlier versions wrote: one
// "name<TAB>value" line a header, with backslash, tab and line breaks
// escaped.
const char* kOldHeaderFileMagic = "HttpRequestCache headers 1";

std::optional<ResponseHeaders> decodeOldHeaders(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kOldHeaderFileMagic) return std::nullopt;
    ResponseHeaders h;
    while (std::getline(in, line)) {
        size_t tab = line.find('\t');
        if (tab == std::string::npos) return std::nullopt;
        auto name = unescape(line.substr(0, tab));
        auto value = unescape(line.substr(tab + 1));
        if (!name || !value) return std::nullopt;
        h[*name] = *value;
    }
    return h;
}

bool isOldHeaderFile(const std::string& text) { return text.rfind(std::string(kOldHeaderFileMagic) + "\n", 0) == 0; }

std::string formatExpiry(double seconds) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", seconds);
    return buf;
}

// The two headers the cache adds are numbers in the file (the expiry a
// real, the status an integer) when their text is the one the cache makes
// of a number; any other text is kept as text, so what is read back is
// what was written.
std::optional<foundation::Value> numberFor(const std::string& name, const std::string& text) {
    if (text.empty()) return std::nullopt;
    if (foundation::equalsIgnoreCase(name, kCachedExpiresHeader)) {
        auto d = foundation::parseReal(text);
        if (d && formatExpiry(*d) == text) return foundation::Value(*d);
    } else if (foundation::equalsIgnoreCase(name, kCachedStatusCodeHeader)) {
        auto n = foundation::parseInteger<long long>(text);
        if (n && std::to_string(*n) == text) return foundation::Value(*n);
    }
    return std::nullopt;
}

// A set-up error of the cache's folders: logged, and handed to the caller
// that asked for it. false.
bool cacheError(foundation::ErrorRef* error, HttpErrorCode code, std::string reason) {
    foundation::log(httpCacheErrorName(code), ": ", reason);
    if (error) *error = makeHttpError(code, std::move(reason));
    return false;
}

}  // namespace

std::string httpCacheErrorName(int code) {
    switch (code) {
        case kFileExistsAtCachePath:
            return "FileExistsAtCachePath";
        case kFailedToCreateCacheDirectory:
            return "FailedToCreateCacheDirectory";
        case kFailedToTraverseCacheDirectory:
            return "FailedToTraverseCacheDirectory";
        case kFailedToRemoveCacheFile:
            return "FailedToRemoveCacheFile";
    }
    return "HttpCacheError " + std::to_string(code);
}

HttpDownloadCache::HttpDownloadCache() = default;

std::shared_ptr<HttpDownloadCache> HttpDownloadCache::sharedCache() {
    // Never destroyed: the request thread may still store a reply while the
    // process ends.
    struct Shared {
        foundation::Mutex m;
        std::shared_ptr<HttpDownloadCache> cache GUARDED_BY(m);
    };
    static auto* s = new Shared();
    foundation::MutexGuard lock(s->m);
    if (!s->cache) {
        s->cache = std::make_shared<HttpDownloadCache>();
        foundation::createDirectories(foundation::cachesDir());
        s->cache->setStoragePath(foundation::cachesDir() + "/HttpRequestCache");
        // The next use stores under the caches folder of the home set by then.
        foundation::registerResetter("http.sharedDownloadCache", foundation::ResetPhase::Cache, [] {
            foundation::MutexGuard lock(s->m);
            s->cache.reset();
        });
    }
    return s->cache;
}

std::optional<std::string> HttpDownloadCache::storagePath() const {
    foundation::RecursiveGuard lock(accessLock_);
    return storagePath_;
}

bool HttpDownloadCache::setStoragePath(const std::string& path, foundation::ErrorRef* error) {
    foundation::RecursiveGuard lock(accessLock_);
    if (!clearCachedResponsesForStoragePolicy(StorageForSession, error)) return false;
    storagePath_ = path;
    for (const std::string& dir : {path, path + "/" + kSessionStore, path + "/" + kPermanentStore}) {
        if (exists(dir) && !isDir(dir))
            return cacheError(
                error, kFileExistsAtCachePath,
                "Cannot create a directory for the cache at '" + dir + "', because a file already exists");
        if (!exists(dir)) {
            ::mkdir(dir.c_str(), 0700);
            if (!isDir(dir))
                return cacheError(error, kFailedToCreateCacheDirectory,
                                  "Failed to create a directory for the cache at '" + dir + "'");
        }
    }
    return clearCachedResponsesForStoragePolicy(StorageForSession, error);
}

int HttpDownloadCache::defaultCachePolicy() const {
    foundation::RecursiveGuard lock(accessLock_);
    return defaultCachePolicy_;
}

void HttpDownloadCache::setDefaultCachePolicy(int policy) {
    foundation::RecursiveGuard lock(accessLock_);
    defaultCachePolicy_ = policy == 0 ? CachePolicyRevalidateWhenStale : policy;
}

bool HttpDownloadCache::shouldRespectCacheControlHeaders() const {
    foundation::RecursiveGuard lock(accessLock_);
    return shouldRespectCacheControlHeaders_;
}

void HttpDownloadCache::setShouldRespectCacheControlHeaders(bool on) {
    foundation::RecursiveGuard lock(accessLock_);
    shouldRespectCacheControlHeaders_ = on;
}

const std::vector<std::string>& HttpDownloadCache::fileExtensionsToHandleAsHTML() {
    // Never destroyed, as the shared cache.
    static const auto* list = new std::vector<std::string>{"asp", "aspx", "jsp", "php", "rb", "py", "pl", "cgi"};
    return *list;
}

std::optional<std::string> HttpDownloadCache::keyForURL(const net::Url& url) {
    std::string text = url.absoluteString();
    if (text.empty()) return std::nullopt;
    if (text.back() == '/') text.pop_back();
    auto digest = crypto::md5(text);
    return foundation::toHex(digest.data(), digest.size(), true);
}

std::string HttpDownloadCache::bodyExtensionForURL(const net::Url& url) {
    // The last component of the path without its trailing slashes: "/a.png/"
    // has the key of "/a.png", so its body must have the same file name.
    std::string path = url.path();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::string last = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    size_t dot = last.rfind('.');
    std::string ext = dot == std::string::npos || dot == 0 ? "" : last.substr(dot + 1);
    if (ext.empty()) return "html";
    const auto& html = fileExtensionsToHandleAsHTML();
    if (std::find(html.begin(), html.end(), foundation::toLower(ext)) != html.end()) return "html";
    return ext;
}

std::optional<std::string> HttpDownloadCache::encodeHeaders(const ResponseHeaders& headers) {
    foundation::Dictionary d;
    for (const auto& [name, value] : headers) {
        if (auto number = numberFor(name, value))
            d.set(name, std::move(*number));
        else if (plist::isWritableText(value))
            d.set(name, foundation::Value(value));
        else
            d.set(name, foundation::Value(foundation::Bytes(value.begin(), value.end())));
    }
    return plist::write(foundation::Value(std::move(d)));
}

std::optional<ResponseHeaders> HttpDownloadCache::decodeHeaders(const std::string& text) {
    if (isOldHeaderFile(text)) return decodeOldHeaders(text);
    auto root = plist::parse(text);
    const foundation::Dictionary* d = root ? root->asDictionary() : nullptr;
    if (!d) return std::nullopt;
    ResponseHeaders h;
    for (const auto& [name, value] : *d) {
        using Type = foundation::Value::Type;
        switch (value.type()) {
            case Type::String:
                h[name.str()] = value.asString()->str();
                break;
            case Type::Bytes:
                h[name.str()] = std::string(value.asBytes()->begin(), value.asBytes()->end());
                break;
            case Type::Int:
                h[name.str()] = std::to_string(value.longLongValue());
                break;
            case Type::Double:
                h[name.str()] = formatExpiry(value.doubleValue());
                break;
            default:
                return std::nullopt;  // not a header file of this cache
        }
    }
    return h;
}

std::optional<ResponseHeaders> HttpDownloadCache::readHeaders(const std::string& path) {
    std::string text;
    if (!readFile(path, kMaxHeaderFileBytes, text)) return std::nullopt;
    auto headers = decodeHeaders(text);
    // A header file an earlier version wrote is read this once and written
    // again as a property list, so its body stays usable.
    if (headers && isOldHeaderFile(text)) writeHeaders(path, *headers);
    return headers;
}

bool HttpDownloadCache::writeHeaders(const std::string& path, const ResponseHeaders& headers) {
    auto text = encodeHeaders(headers);
    return text && writeFile(path, text->data(), text->size());
}

std::optional<std::string> HttpDownloadCache::pathToFile(const std::string& fileName) {
    foundation::RecursiveGuard lock(accessLock_);
    // Without a storage path nothing is stored: not cached.
    if (!storagePath_) return std::nullopt;
    for (const char* store : {kSessionStore, kPermanentStore}) {
        std::string p = *storagePath_ + "/" + store + "/" + fileName;
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) <= boundFor(fileName)) return p;
    }
    return std::nullopt;
}

std::optional<std::string> HttpDownloadCache::pathForURL(const net::Url& url, const std::string& extension) {
    auto key = keyForURL(url);
    if (!key) return std::nullopt;
    return pathToFile(*key + "." + extension);
}

std::optional<std::string> HttpDownloadCache::pathToCachedResponseDataForURL(const net::Url& url) {
    return pathForURL(url, bodyExtensionForURL(url));
}

std::optional<std::string> HttpDownloadCache::pathToCachedResponseHeadersForURL(const net::Url& url) {
    return pathForURL(url, "cachedheaders");
}

HttpDownloadCache::RequestFacts HttpDownloadCache::factsOf(HttpRequest& request) {
    RequestFacts f;
    f.url = request.url();
    f.cachePolicy = request.cachePolicy();
    f.storagePolicy = request.cacheStoragePolicy();
    f.status = request.responseStatusCode();
    f.headers = request.responseHeaders();
    f.complete = request.complete();
    return f;
}

std::optional<std::string> HttpDownloadCache::storePath(const std::optional<net::Url>& url, int storagePolicy,
                                                        const std::string& extension) {
    foundation::RecursiveGuard lock(accessLock_);
    if (!storagePath_ || !url) return std::nullopt;
    auto key = keyForURL(*url);
    if (!key) return std::nullopt;
    const char* store = storagePolicy == StorageForSession ? kSessionStore : kPermanentStore;
    return *storagePath_ + "/" + store + "/" + *key + "." + extension;
}

std::optional<std::string> HttpDownloadCache::pathToStoreCachedResponseDataForRequest(HttpRequest& request) {
    auto url = request.url();
    if (!url) return std::nullopt;
    return storePath(url, request.cacheStoragePolicy(), bodyExtensionForURL(*url));
}

std::optional<std::string> HttpDownloadCache::pathToStoreCachedResponseHeadersForRequest(HttpRequest& request) {
    return storePath(request.url(), request.cacheStoragePolicy(), "cachedheaders");
}

std::optional<ResponseHeaders> HttpDownloadCache::cachedResponseHeadersForURL(const net::Url& url) {
    foundation::RecursiveGuard lock(accessLock_);
    auto path = pathToCachedResponseHeadersForURL(url);
    if (!path) return std::nullopt;
    return readHeaders(*path);
}

std::optional<Bytes> HttpDownloadCache::cachedResponseDataForURL(const net::Url& url) {
    foundation::RecursiveGuard lock(accessLock_);
    auto path = pathToCachedResponseDataForURL(url);
    std::string data;
    if (!path || !readFile(*path, kMaxBodyFileBytes, data)) return std::nullopt;
    return Bytes(data.begin(), data.end());
}

bool HttpDownloadCache::serverAllowsResponseCachingForRequest(HttpRequest& request) {
    auto headers = request.responseHeaders();
    if (!headers) return true;
    if (auto cc = header(*headers, "Cache-Control")) {
        std::string v = foundation::toLower(*cc);
        if (v == "no-cache" || v == "no-store") return false;
    }
    if (auto pragma = header(*headers, "Pragma")) {
        if (foundation::toLower(*pragma) == "no-cache") return false;
    }
    return true;
}

std::optional<double> HttpDownloadCache::expiryDateForRequest(HttpRequest& request, double maxAge) {
    return HttpRequest::expiryDateForRequest(request, maxAge);
}

void HttpDownloadCache::storeResponseForRequest(HttpRequest& request, double maxAge) {
    // Everything is read from the request first (see accessLock_).
    auto headers = request.responseHeaders();
    if (request.error() || !headers || (request.cachePolicy() & CachePolicySkipWrite)) return;
    int status = request.responseStatusCode();
    if (status != 200 && status != 301 && status != 302 && status != 303 && status != 307) return;
    if (shouldRespectCacheControlHeaders() && !serverAllowsResponseCachingForRequest(request)) return;
    auto headerPath = pathToStoreCachedResponseHeadersForRequest(request);
    auto dataPath = pathToStoreCachedResponseDataForRequest(request);
    if (!headerPath || !dataPath) return;
    ResponseHeaders stored = *headers;
    if (request.isResponseCompressed()) stored.erase("Content-Encoding");
    if (auto expires = expiryDateForRequest(request, maxAge)) stored[kCachedExpiresHeader] = formatExpiry(*expires);
    stored[kCachedStatusCodeHeader] = std::to_string(status);
    auto data = request.responseData();
    auto downloaded = data ? std::nullopt : request.downloadDestinationPath();
    foundation::RecursiveGuard lock(accessLock_);
    // A body without its headers is never used: without them, none is written.
    if (!writeHeaders(*headerPath, stored)) return;
    bool bodyWritten = true;
    if (data) {
        bodyWritten = writeFile(*dataPath, data->data(), data->size());
    } else if (downloaded && *downloaded != *dataPath) {
        ::unlink(dataPath->c_str());
        bodyWritten = copyFile(*downloaded, *dataPath);
    }
    // Headers beside a body cut short (a full disk) would answer later
    // requests with part of the reply: the entry goes whole.
    if (!bodyWritten) {
        ::unlink(dataPath->c_str());
        ::unlink(headerPath->c_str());
    }
}

void HttpDownloadCache::updateExpiryForRequest(HttpRequest& request, double maxAge) {
    auto path = pathToStoreCachedResponseHeadersForRequest(request);
    if (!path) return;
    auto expires = expiryDateForRequest(request, maxAge);
    foundation::RecursiveGuard lock(accessLock_);
    auto stored = readHeaders(*path);
    if (!stored) return;
    if (!expires) return;
    (*stored)[kCachedExpiresHeader] = formatExpiry(*expires);
    writeHeaders(*path, *stored);
}

bool HttpDownloadCache::isCachedDataCurrentForRequest(HttpRequest& request) {
    return isCachedDataCurrent(factsOf(request));
}

bool HttpDownloadCache::isCachedDataCurrent(const RequestFacts& request) {
    foundation::RecursiveGuard lock(accessLock_);
    const auto& url = request.url;
    if (!storagePath_ || !url) return false;
    auto stored = cachedResponseHeadersForURL(*url);
    if (!stored || !pathToCachedResponseDataForURL(*url)) return false;
    if (request.status == 304) return true;
    const auto& fresh = request.headers;
    if (fresh && request.complete) {
        for (const char* name : {"Etag", "Last-Modified"}) {
            auto a = header(*fresh, name);
            auto b = header(*stored, name);
            if (!a || !b || *a != *b) return false;
        }
    }
    if (shouldRespectCacheControlHeaders_) {
        auto expires = header(*stored, kCachedExpiresHeader.c_str());
        if (!expires) return false;
        auto at = foundation::parseReal(*expires);
        return at && *at >= foundation::clock().now();
    }
    return true;
}

bool HttpDownloadCache::canUseCachedDataForRequest(HttpRequest& request) {
    RequestFacts facts = factsOf(request);
    foundation::RecursiveGuard lock(accessLock_);
    int policy = facts.cachePolicy;
    if (policy & CachePolicySkipRead) return false;
    if (policy & CachePolicyCacheOnly) return true;
    const auto& url = facts.url;
    if (!url || !cachedResponseHeadersForURL(*url) || !pathToCachedResponseDataForURL(*url)) return false;
    if ((policy & CachePolicyPreferCache) || (facts.complete && (policy & CachePolicyFallbackOnFailure))) return true;
    if ((policy & CachePolicyRevalidateWhenStale) || ((policy & CachePolicyRevalidateAlways) && facts.headers))
        return isCachedDataCurrent(facts);
    return false;
}

bool HttpDownloadCache::clearCachedResponsesForStoragePolicy(int storagePolicy, foundation::ErrorRef* error) {
    foundation::RecursiveGuard lock(accessLock_);
    if (!storagePath_) return true;
    std::string dir = *storagePath_ + "/" + (storagePolicy == StorageForSession ? kSessionStore : kPermanentStore);
    if (!isDir(dir)) return true;
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return cacheError(error, kFailedToTraverseCacheDirectory,
                          "Listing cache directory failed at path '" + dir + "'");
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
    for (const auto& n : names) {
        std::string p = dir + "/" + n;
        if (!foundation::removeItem(p))
            return cacheError(error, kFailedToRemoveCacheFile, "Failed to remove cached data at path '" + p + "'");
    }
    return true;
}

void HttpDownloadCache::removeCachedDataForURL(const net::Url& url) {
    foundation::RecursiveGuard lock(accessLock_);
    if (!storagePath_) return;
    if (auto p = pathToCachedResponseHeadersForURL(url)) ::unlink(p->c_str());
    if (auto p = pathToCachedResponseDataForURL(url)) ::unlink(p->c_str());
}

void HttpDownloadCache::removeCachedDataForRequest(HttpRequest& request) {
    if (auto url = request.url()) removeCachedDataForURL(*url);
}

}  // namespace http
