// HttpDownloadCache: keys and file names, what is stored, answers from the
// cache without the network, revalidation with If-None-Match and a 304, and
// the fallback on failure.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "lib/http/HttpDownloadCache.h"
#include "lib/http/HttpRequest.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/plist/PropertyList.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestSupport.h"
#include "tests/support/net/LoopbackHttpServer.h"

using namespace http;

namespace {

class CacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        cache = std::make_shared<HttpDownloadCache>();
        ASSERT_TRUE(cache->setStoragePath(testsupport::tempDir("cache") + "/store"));
    }
    HttpRequestRef get(const std::string& path, int policy = 0) {
        auto r = HttpRequest::requestWithURL(net::Url::parse(server.url(path)), cache, policy);
        r->startSynchronous();
        return r;
    }
    void serve(const std::string& path, std::vector<std::pair<std::string, std::string>> headers, std::string body,
               int status = 200) {
        server.on(path, [=](const testnet::ServerRequest&) {
            return std::vector<testnet::Action>{testnet::send(testnet::response(status, headers, body))};
        });
    }
    std::shared_ptr<HttpDownloadCache> cache;
    testnet::LoopbackHttpServer server;
};

}  // namespace

TEST(CacheKeys, KeysAndBodyExtensions) {
    EXPECT_EQ(HttpDownloadCache::keyForURL(*net::Url::parse("http://127.0.0.1/dir/")),
              "795A13FF3DAD0DD77F4DE297D6DBB85C");
    EXPECT_EQ(HttpDownloadCache::keyForURL(*net::Url::parse("http://127.0.0.1/dir")),
              "795A13FF3DAD0DD77F4DE297D6DBB85C");
    EXPECT_EQ(HttpDownloadCache::keyForURL(*net::Url::parse("http://127.0.0.1/a.png")),
              "8D7BE944AEC2C03B8B0616FECFB90AC4");
    struct Case {
        const char* url;
        const char* extension;
    } cases[] = {{"http://h/", "html"},
                 {"http://h/page", "html"},
                 {"http://h/index.PHP", "html"},
                 {"http://h/x.aspx?q=1", "html"},
                 {"http://h/photo.JPG", "JPG"},
                 {"http://h/a.b/c.tar.gz", "gz"},
                 // the same key as without the slash, so the same body file
                 {"http://h/a.png/", "png"},
                 {"http://h/dir.php//", "html"}};
    for (const auto& c : cases)
        EXPECT_EQ(HttpDownloadCache::bodyExtensionForURL(*net::Url::parse(c.url)), c.extension) << c.url;
}

namespace {

// The request thread may still be storing a reply while the process ends
// (nothing is torn down first): what it uses of the cache is still there
// once every static object is gone.
bool storeOnceEverythingIsGone = false;
__attribute__((destructor)) void useTheCacheAfterStaticDestruction() {
    if (!storeOnceEverythingIsGone) return;
    auto shared = HttpDownloadCache::sharedCache();
    const auto url = *net::Url::parse("http://h/page.php");
    if (!shared->storagePath() || HttpDownloadCache::bodyExtensionForURL(url) != "html") std::_Exit(4);
    shared->cachedResponseDataForURL(url);
}

}  // namespace

TEST(CacheDeathTest, TheSharedCacheIsStillThereAsTheProcessEnds) {
    // A sanitizer build stops the child with another status when anything
    // the cache uses was already destroyed.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            HttpDownloadCache::sharedCache();
            HttpDownloadCache::bodyExtensionForURL(*net::Url::parse("http://h/a.png"));
            storeOnceEverythingIsGone = true;
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// A cache whose storage path was never set (or could not be) has nothing
// stored: every question about a URL or a request answers "not cached".
TEST(CacheWithoutStoragePath, NothingIsCached) {
    HttpDownloadCache cache;
    auto url = *net::Url::parse("http://127.0.0.1/a.png");
    EXPECT_EQ(cache.storagePath(), std::nullopt);
    EXPECT_EQ(cache.pathToFile("8D7BE944AEC2C03B8B0616FECFB90AC4.png"), std::nullopt);
    EXPECT_EQ(cache.pathToCachedResponseDataForURL(url), std::nullopt);
    EXPECT_EQ(cache.pathToCachedResponseHeadersForURL(url), std::nullopt);
    EXPECT_EQ(cache.cachedResponseHeadersForURL(url), std::nullopt);
    EXPECT_EQ(cache.cachedResponseDataForURL(url), std::nullopt);
    cache.removeCachedDataForURL(url);
    EXPECT_TRUE(cache.clearCachedResponsesForStoragePolicy(StoragePermanent));
    for (int policy : {CachePolicyRevalidateWhenStale, CachePolicyPreferCache, CachePolicyFallbackOnFailure}) {
        auto request = HttpRequest::requestWithURL(url, nullptr, policy);
        EXPECT_EQ(cache.pathToStoreCachedResponseDataForRequest(*request), std::nullopt);
        EXPECT_FALSE(cache.isCachedDataCurrentForRequest(*request)) << policy;
        EXPECT_FALSE(cache.canUseCachedDataForRequest(*request)) << policy;
    }
}

// The header file is a property list that gives back every header as it
// was: texts XML holds as they are, line breaks, markup characters, bytes
// XML cannot hold (kept as data), and the cache's two numbers.
TEST(CacheHeaders, HeaderFileRoundTripsAnyText) {
    const std::string values[] = {
        "\"v1\"",
        "tab\there\\and\nline",
        "cr\r and crlf\r\n kept",
        "<b>&amp;</b> ]]> & <",
        "\xE4\xB8\xAD\xE6\x96\x87",  // UTF-8 text
        "\x01\x1f control",
        "\xC3\x28 not UTF-8 \xFF",
        "\xEF\xBF\xBF",  // U+FFFF
        "  spaces around  ",
        "",
    };
    for (const auto& v : values) {
        ResponseHeaders h{{"X-Value", v}, {kCachedStatusCodeHeader, "200"}, {kCachedExpiresHeader, "1700000000.5"}};
        auto text = HttpDownloadCache::encodeHeaders(h);
        ASSERT_TRUE(text) << v;
        EXPECT_EQ(HttpDownloadCache::decodeHeaders(*text), h) << *text;
    }
    // The cache's own numbers are numbers in the file; any other text under
    // their names stays that text.
    ResponseHeaders numbers{{kCachedStatusCodeHeader, "304"}, {kCachedExpiresHeader, "1700000000.25"}};
    auto root = plist::parse(*HttpDownloadCache::encodeHeaders(numbers));
    ASSERT_TRUE(root && root->isDictionary());
    EXPECT_EQ(root->get(kCachedStatusCodeHeader)->type(), foundation::Value::Type::Int);
    EXPECT_EQ(root->get(kCachedStatusCodeHeader)->intValue(), 304);
    EXPECT_EQ(root->get(kCachedExpiresHeader)->type(), foundation::Value::Type::Double);
    EXPECT_EQ(root->get(kCachedExpiresHeader)->doubleValue(), 1700000000.25);
    for (const char* odd : {"1e9", " 5", "soon", "0200"}) {
        ResponseHeaders h{{kCachedStatusCodeHeader, odd}, {kCachedExpiresHeader, odd}};
        EXPECT_EQ(HttpDownloadCache::decodeHeaders(*HttpDownloadCache::encodeHeaders(h)), h) << odd;
    }
    // A name XML cannot hold gives no file at all.
    EXPECT_FALSE(HttpDownloadCache::encodeHeaders(ResponseHeaders{{"X-\x01", "v"}}));
    EXPECT_FALSE(HttpDownloadCache::decodeHeaders("not a header file\n"));
    EXPECT_FALSE(HttpDownloadCache::decodeHeaders("<plist><array><string>a</string></array></plist>"));
}

// What a stored reply leaves on disk: its headers as a property list the
// project's reader reads, with the status an integer and the expiry a real.
TEST_F(CacheTest, StoredHeadersAreAPropertyList) {
    foundation::ManualClockScope clock(1700000000.0);
    serve("/doc", {{"Etag", "\"v1\""}, {"Cache-Control", "max-age=60"}, {"X-Note", "a<b & c"}}, "body");
    auto r = get("/doc");
    ASSERT_FALSE(r->error());
    auto path = cache->pathToCachedResponseHeadersForURL(*r->url());
    ASSERT_TRUE(path);
    auto stored = plist::readDictionary(*path);
    ASSERT_TRUE(stored);
    ASSERT_TRUE(stored->find("Etag") && stored->find("Etag")->isString());
    EXPECT_EQ(stored->find("Etag")->asString()->str(), "\"v1\"");
    EXPECT_EQ(stored->find("X-Note")->asString()->str(), "a<b & c");
    ASSERT_TRUE(stored->find(kCachedStatusCodeHeader));
    EXPECT_EQ(stored->find(kCachedStatusCodeHeader)->type(), foundation::Value::Type::Int);
    EXPECT_EQ(stored->find(kCachedStatusCodeHeader)->intValue(), 200);
    ASSERT_TRUE(stored->find(kCachedExpiresHeader));
    EXPECT_EQ(stored->find(kCachedExpiresHeader)->type(), foundation::Value::Type::Double);
    EXPECT_EQ(stored->find(kCachedExpiresHeader)->doubleValue(), 1700000060.0);

    auto again = get("/doc", CachePolicyCacheOnly);
    EXPECT_TRUE(again->didUseCachedResponse());
    EXPECT_EQ(again->responseStatusCode(), 200);
    EXPECT_EQ(again->responseString(), "body");
    EXPECT_EQ(again->responseHeaders()->at("X-Note"), "a<b & c");
    EXPECT_EQ(server.requestCount(), 1);
}

// A cache folder left by an earlier version holds "name<TAB>value" header
// files: such an entry still answers (its body is not lost) and its header
// file is written again as a property list. A header file that is neither
// is not an entry: the request goes to the server and stores anew.
TEST_F(CacheTest, OlderTextHeaderFilesAreReadOnceMoreAndRewritten) {
    serve("/old.png", {}, "from the server");
    serve("/damaged.png", {}, "from the server");
    auto url = *net::Url::parse(server.url("/old.png"));
    auto damagedUrl = *net::Url::parse(server.url("/damaged.png"));
    std::string store = *cache->storagePath() + "/PermanentStore/";
    std::ofstream(store + *HttpDownloadCache::keyForURL(url) + ".cachedheaders", std::ios::binary)
        << "HttpRequestCache headers 1\nContent-Type\timage/png\nX-Odd\ttab\\there\n"
        << kCachedStatusCodeHeader << "\t200\n";
    std::ofstream(store + *HttpDownloadCache::keyForURL(url) + ".png", std::ios::binary) << "kept picture";
    std::ofstream(store + *HttpDownloadCache::keyForURL(damagedUrl) + ".cachedheaders", std::ios::binary)
        << "HttpRequestCache headers 1\ncut off";
    std::ofstream(store + *HttpDownloadCache::keyForURL(damagedUrl) + ".png", std::ios::binary) << "old picture";

    auto old = get("/old.png", CachePolicyPreferCache);
    ASSERT_FALSE(old->error());
    EXPECT_TRUE(old->didUseCachedResponse());
    EXPECT_EQ(old->responseString(), "kept picture");
    EXPECT_EQ(old->responseStatusCode(), 200);
    EXPECT_EQ(old->responseHeaders()->at("X-Odd"), "tab\there");
    auto rewritten = plist::readDictionary(store + *HttpDownloadCache::keyForURL(url) + ".cachedheaders");
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(rewritten->find("Content-Type")->asString()->str(), "image/png");
    EXPECT_EQ(rewritten->find(kCachedStatusCodeHeader)->intValue(), 200);
    EXPECT_EQ(get("/old.png", CachePolicyPreferCache)->responseString(), "kept picture");
    EXPECT_EQ(server.requestCount(), 0);

    auto damaged = get("/damaged.png", CachePolicyPreferCache);
    ASSERT_FALSE(damaged->error());
    EXPECT_FALSE(damaged->didUseCachedResponse());
    EXPECT_EQ(damaged->responseString(), "from the server");
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_TRUE(cache->cachedResponseHeadersForURL(damagedUrl));
}

TEST_F(CacheTest, DefaultPolicyIsNeverZeroAndThePathMustBeAFolder) {
    cache->setDefaultCachePolicy(0);
    EXPECT_EQ(cache->defaultCachePolicy(), CachePolicyRevalidateWhenStale);
    std::string file = testsupport::tempDir("blocked") + "/file";
    std::ofstream(file) << "x";
    auto old = foundation::setLogSink([](const std::string&) {});
    foundation::ErrorRef error;
    EXPECT_FALSE(cache->setStoragePath(file, &error));
    foundation::setLogSink(old);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->is(kHttpRequestErrorDomain, kFileExistsAtCachePath));
    EXPECT_EQ(httpCacheErrorName(error->code), "FileExistsAtCachePath");
    EXPECT_EQ(error->message,
              "Cannot create a directory for the cache at '" + file + "', because a file already exists");
}

TEST_F(CacheTest, RevalidationSendsTheEtagAndA304IsAnsweredFromTheCache) {
    server.on("/doc", [](const testnet::ServerRequest& q) {
        const std::string* tag = q.headers.get("If-None-Match");
        if (tag && *tag == "\"v1\"")
            return std::vector<testnet::Action>{testnet::send(testnet::response(304, {{"Etag", "\"v1\""}}, ""))};
        return std::vector<testnet::Action>{
            testnet::send(testnet::response(200, {{"Etag", "\"v1\""}, {"Content-Type", "text/plain"}}, "cached body"))};
    });
    auto first = get("/doc");
    ASSERT_FALSE(first->error());
    EXPECT_FALSE(first->didUseCachedResponse());
    ASSERT_TRUE(cache->pathToCachedResponseDataForURL(*first->url()));

    auto second = get("/doc");
    ASSERT_FALSE(second->error()) << second->error()->message;
    ASSERT_EQ(server.requestCount(), 2);
    EXPECT_EQ(*server.requests()[1].headers.get("If-None-Match"), "\"v1\"");
    EXPECT_TRUE(second->didUseCachedResponse());
    EXPECT_EQ(second->responseStatusCode(), 200);
    EXPECT_EQ(second->responseString(), "cached body");
}

TEST_F(CacheTest, OnlyFromCacheAsksNoServerAndACurrentEntryIsUsedAsItIs) {
    serve("/fresh", {{"Cache-Control", "max-age=3600"}}, "fresh body");
    auto first = get("/fresh");
    ASSERT_FALSE(first->error());
    auto fromCache = get("/fresh", CachePolicyCacheOnly);
    EXPECT_EQ(fromCache->responseString(), "fresh body");
    EXPECT_TRUE(fromCache->didUseCachedResponse());
    auto current = get("/fresh");  // default policy: current, so no request either
    EXPECT_EQ(current->responseString(), "fresh body");
    EXPECT_EQ(server.requestCount(), 1);

    auto nothing = get("/never-stored", CachePolicyCacheOnly);
    EXPECT_FALSE(nothing->error());
    EXPECT_FALSE(nothing->didUseCachedResponse());
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(CacheTest, WhatIsStored) {
    struct Case {
        const char* path;
        int status;
        std::vector<std::pair<std::string, std::string>> headers;
        bool respect;
        bool stored;
    } cases[] = {
        {"/plain", 200, {}, true, true},
        {"/moved", 301, {{"Location", "/elsewhere"}}, true, true},
        {"/notmod", 304, {}, true, false},
        {"/missing", 404, {}, true, false},
        {"/nocache", 200, {{"Cache-Control", "no-cache"}}, true, false},
        {"/nostore", 200, {{"Cache-Control", "No-Store"}}, true, false},
        {"/pragma", 200, {{"Pragma", "no-cache"}}, true, false},
        {"/nocache-private", 200, {{"Cache-Control", "no-cache, private"}}, true, true},
        {"/nocache-ignored", 200, {{"Cache-Control", "no-cache"}}, false, true},
    };
    for (const auto& c : cases) {
        serve(c.path, c.headers, "body", c.status);
        cache->setShouldRespectCacheControlHeaders(c.respect);
        auto r = HttpRequest::requestWithURL(net::Url::parse(server.url(c.path)), cache, CachePolicySkipRead);
        r->setShouldRedirect(false);
        r->startSynchronous();
        EXPECT_EQ(bool(cache->cachedResponseHeadersForURL(*r->url())), c.stored) << c.path;
    }
    // The skip-write policy stores nothing.
    serve("/skip", {}, "body");
    get("/skip", CachePolicySkipWrite);
    EXPECT_FALSE(cache->cachedResponseHeadersForURL(*net::Url::parse(server.url("/skip"))));
}

TEST_F(CacheTest, FreshHeadersWithoutEtagMakeStoredDataNotCurrent) {
    bool withTag = true;
    server.on("/e", [&](const testnet::ServerRequest&) {
        std::vector<std::pair<std::string, std::string>> h = {{"Cache-Control", "max-age=3600"},
                                                              {"Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT"}};
        if (withTag) h.push_back({"ETag", "\"a\""});
        return std::vector<testnet::Action>{testnet::send(testnet::response(200, h, "e"))};
    });
    auto first = get("/e", CachePolicySkipRead);
    EXPECT_TRUE(cache->isCachedDataCurrentForRequest(*first));
    withTag = false;
    auto second = HttpRequest::requestWithURL(net::Url::parse(server.url("/e")), cache,
                                              CachePolicySkipRead | CachePolicySkipWrite);
    second->startSynchronous();
    EXPECT_FALSE(cache->isCachedDataCurrentForRequest(*second));
}

TEST_F(CacheTest, FailureFallsBackToTheStoredReply) {
    serve("/f", {}, "kept");
    get("/f");
    server.stop();
    auto r = HttpRequest::requestWithURL(net::Url::parse(server.url("/f")), cache,
                                         CachePolicyFallbackOnFailure | CachePolicyRevalidateAlways);
    r->startSynchronous();
    EXPECT_FALSE(r->error());
    EXPECT_TRUE(r->didUseCachedResponse());
    EXPECT_EQ(r->responseString(), "kept");
}

TEST_F(CacheTest, SettingThePathEmptiesTheSessionStoreOnly) {
    serve("/s", {}, "s");
    serve("/p", {}, "p");
    get("/s");
    auto p = HttpRequest::requestWithURL(net::Url::parse(server.url("/p")), cache);
    p->setCacheStoragePolicy(StoragePermanent);
    p->startSynchronous();
    std::string path = *cache->storagePath();
    cache->setStoragePath(path);
    EXPECT_FALSE(cache->cachedResponseDataForURL(*net::Url::parse(server.url("/s"))));
    auto kept = cache->cachedResponseDataForURL(*net::Url::parse(server.url("/p")));
    ASSERT_TRUE(kept);
    EXPECT_EQ(std::string(kept->begin(), kept->end()), "p");
    cache->removeCachedDataForURL(*net::Url::parse(server.url("/p")));
    EXPECT_FALSE(cache->cachedResponseHeadersForURL(*net::Url::parse(server.url("/p"))));
}

TEST_F(CacheTest, ACacheQueryFromAnotherThreadWhileTheRequestRunsDoesNotDeadlock) {
    // A running request asks the cache while it holds its own lock; another
    // thread asks the cache about that same request meanwhile.
    server.on("/doc", [](const testnet::ServerRequest& q) {
        if (q.headers.get("If-None-Match"))
            return std::vector<testnet::Action>{testnet::send(testnet::response(304, {{"Etag", "\"v1\""}}, ""))};
        return std::vector<testnet::Action>{testnet::send(testnet::response(200, {{"Etag", "\"v1\""}}, "body"))};
    });
    ASSERT_FALSE(get("/doc")->error());
    auto run = std::async(std::launch::async, [&] {
        for (int i = 0; i < 20; ++i) {
            auto r = HttpRequest::requestWithURL(net::Url::parse(server.url("/doc")), cache);
            std::atomic<bool> stop{false};
            std::atomic<int> asked{0};
            std::thread asker([&] {
                while (!stop) {
                    cache->isCachedDataCurrentForRequest(*r);
                    cache->canUseCachedDataForRequest(*r);
                    ++asked;
                }
            });
            while (asked == 0) std::this_thread::yield();
            r->startSynchronous();
            stop = true;
            asker.join();
            if (r->error() || r->responseString() != "body") return false;
        }
        return true;
    });
    if (run.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "the request and the cache wait for each other";
        std::_Exit(1);  // the threads cannot be freed
    }
    EXPECT_TRUE(run.get());
}

// Forgetting the session forgets the default cache's replies kept for the
// session, beside the server credentials and the session cookies; without a
// default cache it still does those two.
TEST_F(CacheTest, ClearSessionForgetsTheDefaultCachesSessionReplies) {
    serve("/session", {{"Cache-Control", "max-age=3600"}}, "for the session");
    serve("/permanent", {{"Cache-Control", "max-age=3600"}}, "for good");
    auto fetch = [&](const std::string& path, int cachePolicy, int storagePolicy) {
        auto r = HttpRequest::requestWithURL(net::Url::parse(server.url(path)));
        r->setCachePolicy(cachePolicy);
        r->setCacheStoragePolicy(storagePolicy);
        r->startSynchronous();
        EXPECT_FALSE(r->error()) << path;
        return r;
    };
    for (bool withCache : {true, false}) {
        SCOPED_TRACE(withCache ? "a default cache" : "no default cache");
        HttpRequest::setDefaultCache(withCache ? cache : nullptr);
        auto session = fetch("/session", 0, StorageForSession);
        auto permanent = fetch("/permanent", 0, StoragePermanent);
        if (withCache) {
            ASSERT_EQ(session->downloadCache(), cache);
            ASSERT_TRUE(cache->cachedResponseDataForURL(*session->url()));
            ASSERT_TRUE(cache->cachedResponseDataForURL(*permanent->url()));
        }
        auto entry = std::make_shared<SessionCredentials>();
        entry->credentials = std::make_shared<net::Credentials>(net::Credentials{"u", "p", std::nullopt});
        entry->url = session->url();
        entry->authenticationScheme = "Basic";
        HttpRequest::storeAuthenticationCredentialsInSessionStore(entry);
        HttpRequest::addSessionCookie(net::HttpCookie{"sid", "v", "127.0.0.1", "/", true, false, false, {}});
        const int asked = server.requestCount();

        HttpRequest::clearSession();
        EXPECT_TRUE(HttpRequest::sessionCredentialsStore().empty());
        EXPECT_TRUE(HttpRequest::sessionCookies().empty());
        if (!withCache) continue;
        EXPECT_FALSE(cache->cachedResponseDataForURL(*session->url()));
        auto gone = fetch("/session", CachePolicyCacheOnly, StorageForSession);
        EXPECT_FALSE(gone->didUseCachedResponse());
        EXPECT_FALSE(gone->responseData() && !gone->responseData()->empty());
        auto kept = fetch("/permanent", CachePolicyCacheOnly, StoragePermanent);
        EXPECT_TRUE(kept->didUseCachedResponse());
        EXPECT_EQ(kept->responseString(), "for good");
        EXPECT_EQ(server.requestCount(), asked) << "only the cache answered";
    }
}

// An answer from the cache is the reply the server gave: a redirect it kept
// is followed, the cookies it set are the response's, and progress is told.
TEST_F(CacheTest, CachedRedirectIsFollowedAndCachedRepliesSetCookiesAndProgress) {
    serve("/old", {{"Location", "/new"}, {"Cache-Control", "max-age=3600"}}, "moved page", 301);
    serve("/new", {{"Cache-Control", "no-store"}}, "new body");
    serve("/kept", {{"Set-Cookie", "flavour=plain; Path=/"}, {"Cache-Control", "max-age=3600"}}, "kept body");
    auto first = HttpRequest::requestWithURL(net::Url::parse(server.url("/old")), cache, CachePolicySkipRead);
    first->setShouldRedirect(false);
    first->startSynchronous();
    ASSERT_TRUE(cache->cachedResponseHeadersForURL(*first->url()));
    get("/kept");
    const int asked = server.requestCount();

    auto redirected = get("/old");
    ASSERT_FALSE(redirected->error()) << redirected->error()->message;
    EXPECT_EQ(redirected->responseString(), "new body");
    EXPECT_EQ(redirected->redirectCount(), 1);
    EXPECT_EQ(redirected->url()->path(), "/new");
    EXPECT_EQ(server.requestCount(), asked + 1);  // only /new went to the server

    struct Progress : HttpProgressDelegate {
        int64_t received = 0;
        float last = 0;
        void requestDidReceiveBytes(HttpRequest&, int64_t n) override { received += n; }
        void setProgress(float f) override { last = f; }
    } progress;
    auto kept = HttpRequest::requestWithURL(net::Url::parse(server.url("/kept")), cache, 0);
    kept->setDownloadProgressDelegate(&progress);
    kept->startSynchronous();
    foundation::RunLoop::main().drain();
    EXPECT_TRUE(kept->didUseCachedResponse());
    EXPECT_EQ(kept->responseString(), "kept body");
    const auto cookies = kept->responseCookies();
    EXPECT_TRUE(cookies.size() == 1 && cookies[0].name == "flavour" && cookies[0].value == "plain");
    EXPECT_EQ(progress.received, int64_t(std::string("kept body").size()));
    EXPECT_EQ(progress.last, 1.0f);
    EXPECT_EQ(server.requestCount(), asked + 1);
}

// A reply whose body the disk cannot hold is not stored at all: headers
// beside a cut body would answer later requests with part of the reply.
TEST_F(CacheTest, AReplyTheDiskCannotHoldIsNotStored) {
    const std::string body(300000, 'b');
    serve("/big", {{"Cache-Control", "max-age=3600"}}, body);
    HttpRequestRef first;
    {
        testsupport::FileSizeLimit limit(64 * 1024);
        first = get("/big");
    }
    ASSERT_FALSE(first->error());
    EXPECT_EQ(first->responseData()->size(), body.size());  // the request itself has it all
    EXPECT_FALSE(cache->cachedResponseHeadersForURL(*first->url()));
    EXPECT_FALSE(cache->pathToCachedResponseDataForURL(*first->url()));
    auto later = get("/big", CachePolicyCacheOnly);
    EXPECT_FALSE(later->didUseCachedResponse());
}

// An entry's file that is not a file (a pipe no writer opens, a folder, a
// link to /dev/zero, a huge sparse file) is no entry: a request with a short
// time-out ends as if nothing were cached, with the server's reply, and
// that reply is stored whole in place of whatever stood there (a folder
// stays, and then nothing is stored). A request that hangs stops the
// program, so that it fails the run instead of holding it.
TEST_F(CacheTest, AnEntryThatIsNotAFileIsNotCachedAndHoldsNoRequest) {
    serve("/entry.png", {{"Cache-Control", "max-age=3600"}}, "the body");
    const net::Url url = *net::Url::parse(server.url("/entry.png"));
    const struct {
        const char* what;
        std::function<bool(const std::string&)> plant;
        bool replaced;
    } kinds[] = {
        {"a pipe", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; }, true},
        {"a folder", [](const std::string& p) { return foundation::createDirectories(p); }, false},
        {"a link to /dev/zero", [](const std::string& p) { return ::symlink("/dev/zero", p.c_str()) == 0; }, true},
        {"a huge sparse file", [](const std::string& p) { return ::truncate(p.c_str(), off_t(1) << 30) == 0; }, true},
    };
    for (const char* extension : {".cachedheaders", ".png"}) {
        for (const auto& kind : kinds) {
            const std::string what = std::string(kind.what) + " at " + extension;
            SCOPED_TRACE(what);
            // A whole entry first, then one of its files replaced.
            ASSERT_TRUE(cache->clearCachedResponsesForStoragePolicy(StorageForSession));
            ASSERT_TRUE(cache->clearCachedResponsesForStoragePolicy(StoragePermanent));
            get("/entry.png");
            const auto headers = cache->pathToCachedResponseHeadersForURL(url);
            ASSERT_TRUE(headers);
            const std::string entry = headers->substr(0, headers->rfind('.'));
            ASSERT_TRUE(foundation::removeItem(entry + extension));
            if (std::string(kind.what) == "a huge sparse file") std::ofstream(entry + extension);
            ASSERT_TRUE(kind.plant(entry + extension));
            const int asked = server.requestCount();
            auto request = HttpRequest::requestWithURL(url, cache);
            request->setTimeOutSeconds(2);
            auto ended = std::make_shared<std::atomic<bool>>(false);
            std::thread([request, ended] {
                request->startSynchronous();
                *ended = true;
            }).detach();
            if (!testsupport::waitFor([&] { return ended->load(); }, 10)) {
                std::cerr << what << ": the request did not end\n";
                std::_Exit(3);
            }
            EXPECT_FALSE(request->error());
            EXPECT_FALSE(request->didUseCachedResponse());
            EXPECT_EQ(request->responseString(), "the body");
            EXPECT_EQ(server.requestCount(), asked + 1);
            const bool cached = cache->cachedResponseHeadersForURL(url) &&
                                cache->cachedResponseDataForURL(url) == Bytes{'t', 'h', 'e', ' ', 'b', 'o', 'd', 'y'};
            EXPECT_EQ(cached, kind.replaced) << "what the reply left in the cache";
            struct stat st {};
            if (kind.replaced && ::lstat((entry + extension).c_str(), &st) == 0)
                EXPECT_EQ(st.st_mode & 07777, 0644u) << "the mode of what stood there was taken";
            foundation::removeItem(entry + extension);
        }
    }
}

// A program that dies while it stores a downloaded reply (killed here by
// the file size limit part-way through the body) leaves no entry whose body
// is cut short: a later request is not answered with part of the reply.
TEST_F(CacheTest, AProgramThatDiesWhileStoringADownloadLeavesNoBodyCutShort) {
    const std::string body(4u << 20, 'x');
    serve("/big.bin", {{"Cache-Control", "max-age=3600"}}, body);
    const net::Url url = *net::Url::parse(server.url("/big.bin"));
    auto r = HttpRequest::requestWithURL(url);  // downloaded without the cache
    r->setDownloadDestinationPath(testsupport::tempDir("cache-download") + "/big.bin");
    r->startSynchronous();
    ASSERT_FALSE(r->error());
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_DFL);
        rlimit limit{1u << 20, 1u << 20};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        cache->storeResponseForRequest(*r, 0);
        std::_Exit(0);  // not reached: the body is larger than the limit
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "the store did not die part-way";
    auto data = cache->cachedResponseDataForURL(url);
    EXPECT_TRUE(!data || data->size() == body.size()) << "a body of " << data->size() << " bytes";
    auto later = get("/big.bin");
    ASSERT_FALSE(later->error());
    EXPECT_EQ(later->responseData()->size(), body.size());
}
