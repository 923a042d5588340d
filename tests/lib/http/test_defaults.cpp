// Defaults, small helpers and the decompressor.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "lib/http/HttpDataDecompressor.h"
#include "lib/http/HttpRequest.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "tests/support/TestSupport.h"
#include "tests/support/net/LoopbackHttpServer.h"

using namespace http;

TEST(HttpDefaults, NewRequestHasTheDocumentedDefaults) {
    auto r = HttpRequest::requestWithURL("http://127.0.0.1/");
    EXPECT_EQ(HttpRequest::defaultTimeOutSeconds(), 10.0);
    EXPECT_EQ(r->timeOutSeconds(), 10.0);
    EXPECT_EQ(r->requestMethod(), "GET");
    EXPECT_EQ(r->defaultResponseEncoding(), kISOLatin1StringEncoding);
    EXPECT_EQ(r->persistentConnectionTimeoutSeconds(), 60.0);
    EXPECT_TRUE(r->allowCompressedResponse());
    EXPECT_TRUE(r->shouldWaitToInflateCompressedResponses());
    EXPECT_TRUE(r->shouldAttemptPersistentConnection());
    EXPECT_TRUE(r->validatesSecureCertificate());
    EXPECT_FALSE(r->useHTTPVersionOne());
    EXPECT_EQ(r->runLoopMode(), foundation::kDefaultMode);
    HttpRequest::setDefaultTimeOutSeconds(3.5);
    EXPECT_EQ(HttpRequest::requestWithURL("http://h/")->timeOutSeconds(), 3.5);
    HttpRequest::setDefaultTimeOutSeconds(10.0);

    // POST (or a body) turns connection reuse off.
    auto post = HttpRequest::requestWithURL("http://h/");
    post->setRequestMethod("POST");
    EXPECT_FALSE(post->shouldAttemptPersistentConnection());
}

TEST(HttpDefaults, UserAgentIsBuiltFromTheAppAndDeviceFacts) {
    EXPECT_EQ(HttpRequest::buildUserAgentString("Quenta", "3.0.0", "3.0.0", "iPhone", "iPhone OS", "6.1", "zh_CN"),
              "Quenta 3.0.0 (iPhone; iPhone OS 6.1; zh_CN)");
    EXPECT_EQ(HttpRequest::buildUserAgentString("Quenta", "3.0.0", "12", "m", "s", "v", "l"),
              "Quenta 3.0.0 rv:12 (m; s v; l)");
    EXPECT_EQ(HttpRequest::buildUserAgentString("Quenta", "", "12", "m", "s", "v", "l"), "Quenta 12 (m; s v; l)");
    EXPECT_FALSE(HttpRequest::buildUserAgentString("", "1", "1", "m", "s", "v", "l"));
    // A Chinese name goes out as its UTF-8 bytes, one byte per character.
    auto ua = HttpRequest::buildUserAgentString("禾盾", "3.0.0", "3.0.0", "m", "s", "v", "l");
    ASSERT_TRUE(ua);
    EXPECT_EQ(ua->substr(0, 6), "\xE7\xA6\xBE\xE7\x9B\xBE");

    // The default comes from the device facts, once.
    const auto& d = foundation::device();
    EXPECT_EQ(HttpRequest::defaultUserAgentString(), d.appName + " " + d.appVersion + " (" + d.model + "; " +
                                                         d.systemName + " " + d.systemVersion + "; " + d.locale + ")");

    // A request with its own agent sends that one.
    testnet::LoopbackHttpServer server;
    server.on("/ua", [](auto&) { return std::vector{testnet::send(testnet::response(200, {}, ""))}; });
    auto r = HttpRequest::requestWithURL(server.url("/ua"));
    r->setUserAgentString(std::string("Mine/1"));
    r->startSynchronous();
    EXPECT_EQ(*server.requests().back().headers.get("User-Agent"), "Mine/1");
}

TEST(HttpDefaults, Base64DatesContentTypesAndMimeTypes) {
    const std::pair<std::string, std::string> b64[] = {
        {"", ""}, {"a", "YQ=="}, {"ab", "YWI="}, {"abc", "YWJj"}, {"\xff\xfe\xfd\xfc", "//79/A=="}};
    for (const auto& [in, out] : b64) EXPECT_EQ(HttpRequest::base64forData(Bytes(in.begin(), in.end())), out);

    const std::pair<const char*, std::optional<double>> dates[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
        {"06 Nov 1994 08:49 GMT", 784111740},
        {"Sun, 06 Nov 1994 08:49 GMT", 784111740},
        {"06 Nov 1994 08:49:37 +0100", 784108177},
        {"Sunday, 06-Nov-94 08:49:37 GMT", std::nullopt},
        {"Sun Nov  6 08:49:37 1994", std::nullopt},
        {"", std::nullopt},
        {"06 Foo 1994 08:49 GMT", std::nullopt},
        // A zone that is not four digits is no date (and throws nothing).
        {"06 Nov 1994 08:49:37 +1abc", std::nullopt},
        {"06 Nov 1994 08:49:37 -01x0", std::nullopt},
        {"06 Nov 1994 08:49:37 +-100", std::nullopt},
        {"06 Nov 1994 08:49:37 + 100", std::nullopt},
    };
    for (const auto& [text, expected] : dates) EXPECT_EQ(HttpRequest::dateFromRFC1123String(text), expected) << text;

    auto html = HttpRequest::parseMimeType(std::string("text/html; charset=utf-8"));
    EXPECT_EQ(html.mimeType, "text/html");
    EXPECT_EQ(html.encoding, kUTF8StringEncoding);
    auto plain = HttpRequest::parseMimeType(std::string(" text/plain "));
    EXPECT_EQ(plain.mimeType, "text/plain");
    EXPECT_FALSE(plain.encoding);
    // A parameter list that ends at once still ends the MIME type.
    auto cut = HttpRequest::parseMimeType(std::string("text/html;"));
    EXPECT_EQ(cut.mimeType, "text/html");
    EXPECT_FALSE(cut.encoding);
    EXPECT_FALSE(HttpRequest::parseMimeType(std::string("text/plain; charset=klingon")).encoding);
    EXPECT_EQ(HttpRequest::parseMimeType(std::string("text/plain; charset=\"GB2312\"; x=y")).encoding,
              kEUCCNStringEncoding);
    EXPECT_FALSE(HttpRequest::parseMimeType(std::nullopt).mimeType);
    // The parameter's name is read in any case, as servers write it.
    for (const char* text : {"text/html; Charset=UTF-8", "text/html;CHARSET=utf-8", "text/html; a=b; charSet=utf-8"})
        EXPECT_EQ(HttpRequest::parseMimeType(std::string(text)).encoding, kUTF8StringEncoding) << text;

    std::string dir = testsupport::tempDir("mime");
    for (const char* name : {"a.png", "b.HTML", "c.unknownext", "noext"}) std::ofstream(dir + "/" + name) << "x";
    EXPECT_EQ(HttpRequest::mimeTypeForFileAtPath(dir + "/a.png"), "image/png");
    EXPECT_EQ(HttpRequest::mimeTypeForFileAtPath(dir + "/b.HTML"), "text/html");
    EXPECT_EQ(HttpRequest::mimeTypeForFileAtPath(dir + "/c.unknownext"), "application/octet-stream");
    EXPECT_EQ(HttpRequest::mimeTypeForFileAtPath(dir + "/noext"), "application/octet-stream");
    EXPECT_FALSE(HttpRequest::mimeTypeForFileAtPath(dir + "/missing.png"));
}

// The expiry of a reply: from the caller's age, else the header's max-age,
// else its Expires; a header that cannot be read gives no expiry.
TEST(HttpDefaults, ExpiryComesFromReadableHeadersOnly) {
    foundation::ManualClockScope clock(1700000000.0);
    testnet::LoopbackHttpServer server;
    const struct {
        const char* cacheControl;
        const char* expires;
        std::optional<double> expiry;
    } cases[] = {
        {"max-age=60", nullptr, 1700000060.0},
        {"public, max-age = 60, must-revalidate", nullptr, 1700000060.0},
        {"max-age=1.5", nullptr, 1700000001.5},
        {"max-age=nan", nullptr, std::nullopt},
        {"max-age=inf", nullptr, std::nullopt},
        {"max-age=-inf", nullptr, std::nullopt},
        {"max-age=0x10", nullptr, std::nullopt},
        {"max-age=60abc", nullptr, std::nullopt},
        {"max-age=1e999", nullptr, std::nullopt},
        {"max-age=", nullptr, std::nullopt},
        {"max-age=nan", "Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
        {nullptr, "Sun, 06 Nov 1994 08:49:37 +01ab", std::nullopt},
        {nullptr, "Sun, 06 Nov 1994 08:49:37 +0100", 784108177},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::vector<std::pair<std::string, std::string>> headers;
        if (c.cacheControl) headers.emplace_back("Cache-Control", c.cacheControl);
        if (c.expires) headers.emplace_back("Expires", c.expires);
        const std::string path = "/e" + std::to_string(n++);
        server.on(path, [headers](auto&) { return std::vector{testnet::send(testnet::response(200, headers, ""))}; });
        auto r = HttpRequest::requestWithURL(server.url(path));
        r->startSynchronous();
        ASSERT_FALSE(r->error()) << path;
        EXPECT_EQ(HttpRequest::expiryDateForRequest(*r, 0), c.expiry)
            << (c.cacheControl ? c.cacheControl : "") << " | " << (c.expires ? c.expires : "");
    }

    // The caller's age comes first; NaN is none, an endless one the furthest
    // date (a number the cache writes and reads back).
    auto r = HttpRequest::requestWithURL(server.url("/e0"));  // max-age=60
    r->startSynchronous();
    EXPECT_EQ(HttpRequest::expiryDateForRequest(*r, 10), 1700000010.0);
    EXPECT_EQ(HttpRequest::expiryDateForRequest(*r, std::nan("")), 1700000060.0);
    auto endless = HttpRequest::expiryDateForRequest(*r, HUGE_VAL);
    ASSERT_TRUE(endless);
    EXPECT_TRUE(std::isfinite(*endless));
    EXPECT_GT(*endless, 1e300);
}

TEST(HttpDataDecompressor, InflatesGzipAndZlibAndRefusesCorruptOrCutData) {
    const std::string text(100000, 'q');
    std::string gz = testnet::gzip(text);
    auto out = HttpDataDecompressor::uncompressData(Bytes(gz.begin(), gz.end()));
    ASSERT_TRUE(out);
    EXPECT_EQ(out.error(), nullptr);
    EXPECT_EQ(std::string(out->begin(), out->end()), text);

    // zlib-wrapped: 78 9C header ("abc").
    const Bytes zlibAbc = {0x78, 0x9c, 0x4b, 0x4c, 0x4a, 0x06, 0x00, 0x02, 0x4d, 0x01, 0x27};
    out = HttpDataDecompressor::uncompressData(zlibAbc);
    ASSERT_TRUE(out) << out.error()->message;
    EXPECT_EQ(std::string(out->begin(), out->end()), "abc");

    const Bytes corrupt = {0x1f, 0x8b, 0x08, 0x00, 0xff, 0xff, 0xff, 0xff, 0x00, 0x03, 0xff, 0xff, 0xff};
    out = HttpDataDecompressor::uncompressData(corrupt);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error()->code, kCompressionError);
    EXPECT_EQ(out.error()->message, "Decompression of data failed with code -3");

    // Cut short: not passed off as the whole text.
    out = HttpDataDecompressor::uncompressData(Bytes(gz.begin(), gz.begin() + long(gz.size() / 2)));
    EXPECT_FALSE(out);
    EXPECT_TRUE(out.error());

    // Block by block: the pieces join into the text.
    auto d = HttpDataDecompressor::decompressor();
    std::string joined;
    for (size_t i = 0; i < gz.size(); i += 7) {
        auto piece =
            d->uncompressBytes(reinterpret_cast<const uint8_t*>(gz.data()) + i, std::min<size_t>(7, gz.size() - i));
        ASSERT_TRUE(piece) << piece.error()->message;
        joined.append(piece->begin(), piece->end());
    }
    EXPECT_TRUE(d->streamEnded());
    EXPECT_EQ(joined, text);

    // Files.
    std::string dir = testsupport::tempDir("inflate");
    std::ofstream(dir + "/in.gz", std::ios::binary) << gz;
    HttpErrorRef error;
    EXPECT_TRUE(HttpDataDecompressor::uncompressDataFromFile(dir + "/in.gz", dir + "/out", &error));
    EXPECT_EQ(error, nullptr);
    std::ifstream result(dir + "/out", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(result), {}), text);
    EXPECT_FALSE(HttpDataDecompressor::uncompressDataFromFile(dir + "/missing.gz", dir + "/out2", &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "Decompression of " + dir + "/missing.gz failed the file does not exist");
}
