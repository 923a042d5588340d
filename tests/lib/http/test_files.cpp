// Compression, bodies from files, downloads to files and resuming them,
// through redirects and time-out retries and onto their destination, and
// bodies and downloads on a disk that fills.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>

#include "lib/http/HttpDataCompressor.h"
#include "lib/http/HttpFormDataRequest.h"
#include "lib/http/HttpInputStream.h"
#include "lib/http/HttpRequest.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileRead.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestSupport.h"
#include "tests/support/http/ClientTestSupport.h"
#include "tests/support/net/LoopbackHttpServer.h"

using namespace http;

namespace {

using clienttest::readFile;

void writeFile(const std::string& path, const std::string& data) {
    std::ofstream f(path, std::ios::binary);
    f << data;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string pattern(size_t n, unsigned seed = 7) {
    std::string s(n, '\0');
    uint32_t x = seed;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 16);
    }
    return s;
}

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

struct SizeRecorder : HttpProgressDelegate {
    int64_t announced = 0, received = 0;
    void requestIncrementDownloadSizeBy(HttpRequest&, int64_t n) override { announced += n; }
    void requestDidReceiveBytes(HttpRequest&, int64_t n) override { received += n; }
};

}  // namespace

TEST(Compressor, GzipOfBlocksAndData) {
    auto c = HttpDataCompressor::compressor();
    // An empty block that finishes nothing, and empty data, make nothing.
    auto none = c->compressBytes(nullptr, 0, false);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    auto empty = HttpDataCompressor::compressData({});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    auto abc = HttpDataCompressor::compressData(bytes("abc"));
    ASSERT_TRUE(abc);
    ASSERT_GE(abc->size(), 3u);
    EXPECT_EQ((*abc)[0], 0x1F);
    EXPECT_EQ((*abc)[1], 0x8B);
    EXPECT_EQ((*abc)[2], 0x08);
    EXPECT_EQ(text(*HttpDataDecompressor::uncompressData(*abc)), "abc");

    // One byte at a time (output space is never zero), as one stream.
    std::string data = pattern(5000);
    Bytes all;
    for (size_t i = 0; i < data.size(); ++i) {
        auto part = c->compressBytes(reinterpret_cast<const uint8_t*>(&data[i]), 1, false);
        ASSERT_TRUE(part);
        all.insert(all.end(), part->begin(), part->end());
    }
    auto tail = c->compressBytes(nullptr, 0, true);
    ASSERT_TRUE(tail);
    all.insert(all.end(), tail->begin(), tail->end());
    EXPECT_EQ(text(*HttpDataDecompressor::uncompressData(all)), data);
    // A finished stream takes no more data: more of it is an error, at
    // once, and the stream's end may still be asked for.
    auto late = c->compressBytes(reinterpret_cast<const uint8_t*>("more"), 4, true);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error()->code, kCompressionError);
    EXPECT_TRUE(c->compressBytes(nullptr, 0, true));

    Bytes corrupt = *abc;
    corrupt[10] ^= 0xFF;
    corrupt[11] ^= 0xFF;
    auto refused = HttpDataDecompressor::uncompressData(corrupt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error()->message, "Decompression of data failed with code -3");
    EXPECT_EQ(refused.error()->code, kCompressionError);
}

// A body of several gzip members (parts compressed one after another and
// joined) inflates to all of its parts, in one go, block by block across a
// member's end, and from a file; a member cut short is still an error.
TEST(Compressor, ConcatenatedGzipMembersInflateWhole) {
    std::string first = pattern(3000, 1), second = pattern(300000, 2);
    Bytes joined = *HttpDataCompressor::compressData(bytes(first));
    const size_t firstEnd = joined.size();
    Bytes more = *HttpDataCompressor::compressData(bytes(second));
    joined.insert(joined.end(), more.begin(), more.end());

    auto whole = HttpDataDecompressor::uncompressData(joined);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size(), first.size() + second.size());
    EXPECT_TRUE(text(*whole) == first + second);

    for (size_t cut : {firstEnd, firstEnd + 1, firstEnd - 1}) {
        auto d = HttpDataDecompressor::decompressor();
        std::string got;
        for (auto [from, to] : {std::pair{size_t(0), cut}, std::pair{cut, joined.size()}}) {
            auto piece = d->uncompressBytes(joined.data() + from, to - from);
            ASSERT_TRUE(piece) << cut;
            got += text(*piece);
        }
        EXPECT_TRUE(d->streamEnded()) << cut;
        EXPECT_EQ(got.size(), first.size() + second.size()) << cut;
        EXPECT_TRUE(got == first + second) << cut;
    }

    std::string dir = testsupport::tempDir("zcat");
    writeFile(dir + "/joined.gz", text(joined));
    ASSERT_TRUE(HttpDataDecompressor::uncompressDataFromFile(dir + "/joined.gz", dir + "/back"));
    EXPECT_TRUE(readFile(dir + "/back") == first + second);

    Bytes cutShort(joined.begin(), joined.end() - 100);
    EXPECT_FALSE(HttpDataDecompressor::uncompressData(cutShort));
    writeFile(dir + "/cut.gz", text(cutShort));
    EXPECT_FALSE(HttpDataDecompressor::uncompressDataFromFile(dir + "/cut.gz", dir + "/back"));
}

TEST(Compressor, FilesOfEveryChunkShapeFinishTheirStream) {
    std::string dir = testsupport::tempDir("z");
    for (size_t size : {size_t(0), size_t(1), size_t(262144), size_t(2 * 262144), size_t(262144 + 17)}) {
        std::string src = dir + "/src", gz = dir + "/src.gz", back = dir + "/back";
        std::string data = pattern(size, unsigned(size));
        writeFile(src, data);
        ASSERT_TRUE(HttpDataCompressor::compressDataFromFile(src, gz)) << size;
        ASSERT_TRUE(HttpDataDecompressor::uncompressDataFromFile(gz, back)) << size;
        EXPECT_EQ(readFile(back), data) << size;
    }
    HttpErrorRef error;
    std::string missing = dir + "/missing";
    EXPECT_FALSE(HttpDataCompressor::compressDataFromFile(missing, dir + "/out.gz", &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "Compression of " + missing + " failed the file does not exist");
    EXPECT_TRUE(exists(dir + "/out.gz"));
    EXPECT_EQ(readFile(dir + "/out.gz"), "");

    // A destination that is the source itself (by its own name or another)
    // fails and leaves the file as it was: emptying it first would lose it.
    const std::string plain = pattern(1000, 3);
    const Bytes packed = *HttpDataCompressor::compressData(bytes(plain));
    ASSERT_EQ(::symlink((dir + "/same").c_str(), (dir + "/alias").c_str()), 0);
    for (const std::string& destination : {dir + "/same", dir + "/alias"}) {
        writeFile(dir + "/same", plain);
        error = nullptr;
        EXPECT_FALSE(HttpDataCompressor::compressDataFromFile(dir + "/same", destination, &error)) << destination;
        ASSERT_TRUE(error) << destination;
        EXPECT_EQ(error->code, kCompressionError);
        EXPECT_TRUE(readFile(dir + "/same") == plain) << destination;
        writeFile(dir + "/same", text(packed));
        error = nullptr;
        EXPECT_FALSE(HttpDataDecompressor::uncompressDataFromFile(dir + "/same", destination, &error)) << destination;
        ASSERT_TRUE(error) << destination;
        EXPECT_TRUE(readFile(dir + "/same") == text(packed)) << destination;
    }
}

TEST(InputStream, ThrottledReadsAskForOneByteWhenNoneIsAllowed) {
    std::vector<size_t> used;
    HttpInputStream::setBandwidthHooks(
        {[] { return true; }, [] { return 0ul; }, [](HttpRequest*) {}, [&](unsigned long n) { used.push_back(n); }});
    auto s = HttpInputStream::inputStreamWithData(bytes("hello"), nullptr);
    uint8_t buf[100];
    EXPECT_EQ(s->read(buf, sizeof buf), 1);
    EXPECT_EQ(buf[0], 'h');
    HttpInputStream::setBandwidthHooks(
        {[] { return true; }, [] { return 3ul; }, [](HttpRequest*) {}, [&](unsigned long n) { used.push_back(n); }});
    EXPECT_EQ(s->read(buf, sizeof buf), 3);
    HttpInputStream::setBandwidthHooks({});
    EXPECT_EQ(s->read(buf, sizeof buf), 1);
    EXPECT_EQ(s->read(buf, sizeof buf), 0);
    EXPECT_EQ(used, (std::vector<size_t>{1, 3}));
    EXPECT_EQ(HttpInputStream::inputStreamWithFileAtPath("/nonexistent/file", nullptr), nullptr);
}

// A body stream may outlive its request (whoever holds the read stream holds
// the body): the throttle step then reaches no request rather than the one
// that went.
TEST(InputStream, ThrottlingAfterTheRequestWentReachesNoRequest) {
    std::vector<std::string> throttled;
    HttpInputStream::setBandwidthHooks(
        {[] { return true; }, [] { return 2ul; },
         [&](HttpRequest* r) { throttled.push_back(r && r->url() ? r->url()->absoluteString() : "none"); },
         [](unsigned long) {}});
    auto request = HttpRequest::requestWithURL("http://upload.test/up");
    auto s = HttpInputStream::inputStreamWithData(bytes("hello"), request.get());
    uint8_t buf[8];
    EXPECT_EQ(s->read(buf, sizeof buf), 2);
    request.reset();
    EXPECT_EQ(s->read(buf, sizeof buf), 2);
    HttpInputStream::setBandwidthHooks({});
    EXPECT_EQ(throttled, (std::vector<std::string>{"http://upload.test/up", "none"}));
}

class FileRequestTest : public ::testing::Test {
protected:
    testnet::LoopbackHttpServer server;
    std::string dir = testsupport::tempDir("files");
};

TEST_F(FileRequestTest, BodyFromAFileArrivesIntact) {
    std::string data = pattern(1 << 20);
    writeFile(dir + "/body", data);
    server.on("/up", [&](const testnet::ServerRequest& q) {
        return std::vector<testnet::Action>{
            testnet::send(testnet::response(200, {}, q.body == data ? "same" : "differs"))};
    });
    // Copied into a temporary body file, then streamed from it.
    auto r = HttpRequest::requestWithURL(server.url("/up"));
    r->setShouldStreamPostDataFromDisk(true);
    r->appendPostDataFromFile(dir + "/body");
    auto temporary = r->postBodyFilePath();
    ASSERT_TRUE(temporary);
    r->startSynchronous();
    ASSERT_FALSE(r->error()) << r->error()->message;
    EXPECT_EQ(r->responseString(), "same");
    EXPECT_EQ(r->requestMethod(), "POST");
    EXPECT_EQ(r->postLength(), data.size());
    EXPECT_EQ(r->totalBytesSent(), data.size());
    EXPECT_FALSE(exists(*temporary));  // the request's own temporary file is gone
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(*server.requests()[0].headers.get("Content-Length"), std::to_string(data.size()));

    // A caller's body file is used as it is and left in place.
    auto direct = HttpRequest::requestWithURL(server.url("/up"));
    direct->setShouldStreamPostDataFromDisk(true);
    direct->setPostBodyFilePath(dir + "/body");
    direct->setRequestMethod("PUT");
    direct->startSynchronous();
    EXPECT_EQ(direct->responseString(), "same");
    EXPECT_EQ(server.requests()[1].method, "PUT");
    EXPECT_TRUE(exists(dir + "/body"));

    auto missing = HttpRequest::requestWithURL(server.url("/up"));
    missing->setShouldStreamPostDataFromDisk(true);
    missing->setPostBodyFilePath(dir + "/nothing-here");
    missing->startSynchronous();
    ASSERT_TRUE(missing->error());
    EXPECT_EQ(missing->error()->code, kFileManagementError);
    EXPECT_EQ(missing->error()->message, "Failed to get attributes for file at path '" + dir + "/nothing-here'");
}

TEST_F(FileRequestTest, CompressedBodiesGoOutAsGzip) {
    std::string data = pattern(70000) + std::string(70000, 'x');
    server.on("/gz", [&](const testnet::ServerRequest& q) {
        auto inflated = HttpDataDecompressor::uncompressData(bytes(q.body));
        bool ok = inflated && text(*inflated) == data && q.headers.get("Content-Encoding") &&
                  *q.headers.get("Content-Encoding") == "gzip";
        return std::vector<testnet::Action>{testnet::send(testnet::response(200, {}, ok ? "inflated" : "bad"))};
    });
    auto memory = HttpRequest::requestWithURL(server.url("/gz"));
    memory->appendPostData(data);
    memory->setShouldCompressRequestBody(true);
    memory->startSynchronous();
    EXPECT_EQ(memory->responseString(), "inflated");
    EXPECT_LT(memory->postLength(), data.size());

    writeFile(dir + "/plain", data);
    auto file = HttpRequest::requestWithURL(server.url("/gz"));
    file->setShouldStreamPostDataFromDisk(true);
    file->setPostBodyFilePath(dir + "/plain");
    file->setShouldCompressRequestBody(true);
    file->startSynchronous();
    EXPECT_EQ(file->responseString(), "inflated");
    EXPECT_FALSE(file->compressedPostBodyFilePath());  // the compressed copy was removed
}

TEST_F(FileRequestTest, DownloadsGoToTheDestinationFile) {
    std::string data = pattern(300000);
    server.on("/file", [&](const testnet::ServerRequest&) {
        return std::vector<testnet::Action>{testnet::send(testnet::response(200, {}, data))};
    });
    server.on("/gzfile", [&](const testnet::ServerRequest&) {
        return std::vector<testnet::Action>{
            testnet::send(testnet::response(200, {{"Content-Encoding", "gzip"}}, testnet::gzip(data)))};
    });
    writeFile(dir + "/out", "old contents");
    auto r = HttpRequest::requestWithURL(server.url("/file"));
    r->setDownloadDestinationPath(dir + "/out");
    r->startSynchronous();
    ASSERT_FALSE(r->error()) << r->error()->message;
    EXPECT_EQ(readFile(dir + "/out"), data);
    EXPECT_FALSE(r->responseData());
    EXPECT_FALSE(r->temporaryFileDownloadPath());

    for (bool waitToInflate : {true, false}) {
        auto g = HttpRequest::requestWithURL(server.url("/gzfile"));
        g->setDownloadDestinationPath(dir + "/inflated");
        g->setShouldWaitToInflateCompressedResponses(waitToInflate);
        g->startSynchronous();
        ASSERT_FALSE(g->error()) << g->error()->message;
        EXPECT_EQ(readFile(dir + "/inflated"), data) << waitToInflate;
        EXPECT_FALSE(g->temporaryUncompressedDataDownloadPath());
        std::remove((dir + "/inflated").c_str());
    }
}

// A resumed download appends a range that starts where its partial file
// ends; the whole file, as a 200 or as a range from the first byte, is
// written over it; a range from anywhere else would make a file that is not
// the resource: the request fails and keeps its partial file as it was.
TEST_F(FileRequestTest, ResumedDownloadSendsRangeAndAppendsOrRewrites) {
    std::string data = pattern(50000);
    size_t rangeFrom = 0, rangeTo = 0;  // the bytes a 206 holds; from npos: a 200
    server.on("/big", [&](const testnet::ServerRequest& q) {
        const std::string* range = q.headers.get("Range");
        if (!range || rangeFrom == std::string::npos)
            return std::vector<testnet::Action>{testnet::send(testnet::response(200, {}, data))};
        return std::vector<testnet::Action>{testnet::send(
            testnet::response(206,
                              {{"Content-Range", "bytes " + std::to_string(rangeFrom) + "-" + std::to_string(rangeTo) +
                                                     "/" + std::to_string(data.size())}},
                              data.substr(rangeFrom, rangeTo + 1 - rangeFrom)))};
    });
    struct Row {
        const char* name;
        size_t rangeFrom, rangeTo;
        uint64_t partialKept;  // partialDownloadSize() at the end; npos: the request fails
    };
    const Row rows[] = {
        {"the rest", 12345, 49999, 12345},
        {"the whole file", std::string::npos, 0, 0},
        {"a range from the first byte", 0, 49999, 0},
        {"a range from elsewhere", 100, 49999, std::string::npos},
        {"a range that stops short of the end", 12345, 20000, std::string::npos},
        {"the first bytes only", 0, 20000, std::string::npos},
    };
    std::string partial = dir + "/partial";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        rangeFrom = row.rangeFrom;
        rangeTo = row.rangeTo;
        writeFile(partial, data.substr(0, 12345));
        std::remove((dir + "/whole").c_str());
        SizeRecorder sizes;
        auto r = HttpRequest::requestWithURL(server.url("/big"));
        r->setDownloadDestinationPath(dir + "/whole");
        r->setTemporaryFileDownloadPath(partial);
        r->setAllowResumeForFileDownloads(true);
        r->setDownloadProgressDelegate(&sizes);
        r->startSynchronous();
        EXPECT_EQ(*server.requests().back().headers.get("Range"), "bytes=12345-");
        if (row.partialKept == std::string::npos) {
            ASSERT_TRUE(r->error());
            EXPECT_EQ(r->error()->code, kFileManagementError);
            EXPECT_FALSE(exists(dir + "/whole"));
            EXPECT_TRUE(readFile(partial) == data.substr(0, 12345));
            continue;
        }
        ASSERT_FALSE(r->error()) << r->error()->message;
        EXPECT_TRUE(readFile(dir + "/whole") == data);
        EXPECT_EQ(r->partialDownloadSize(), row.partialKept);
        EXPECT_FALSE(exists(partial));
        // A refused resume takes the partial file back from the size announced.
        foundation::RunLoop::main().drain();
        EXPECT_EQ(sizes.announced, int64_t(data.size()));
        EXPECT_EQ(sizes.received, int64_t(data.size()));
    }
}

// A resumed reply whose Content-Range is the rest of the file but whose body
// is longer or shorter than that range (however the body is framed: by its
// length, by chunks, or by the connection's end), and a 416 to the resumed
// GET: neither is the rest of the file. The request fails, nothing moves to
// the destination, and the partial file stays as it was for a later try.
TEST_F(FileRequestTest, AResumedBodyThatIsNotItsRangeOrA416FailsAndKeepsThePartialFile) {
    const std::string data = pattern(50000);
    const std::string rangeHead = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 32000-49999/50000\r\n";
    const std::string longer = data.substr(32000) + pattern(12345, 3);  // 30,345 bytes
    const std::string shorter = data.substr(32000, 345);
    struct Row {
        const char* name;
        std::vector<testnet::Action> reply;
        const char* said;  // in the error's message
    };
    const Row rows[] = {
        {"longer, by its length",
         {testnet::send(rangeHead + "Content-Length: 30345\r\n\r\n" + longer)},
         "sent 30345 bytes for a range of 18000 bytes"},
        {"shorter, by its length",
         {testnet::send(rangeHead + "Content-Length: 345\r\n\r\n" + shorter)},
         "sent 345 bytes for a range of 18000 bytes"},
        {"longer, chunked",
         {testnet::send(rangeHead + "Transfer-Encoding: chunked\r\n\r\n" + testnet::chunked(longer, 4096))},
         "sent at least"},
        {"shorter, chunked",
         {testnet::send(rangeHead + "Transfer-Encoding: chunked\r\n\r\n" + testnet::chunked(shorter, 100))},
         "sent 345 bytes for a range of 18000 bytes"},
        {"longer, to the connection's end",
         {testnet::send(rangeHead + "Connection: close\r\n\r\n" + longer), testnet::closeConnection()},
         "sent at least"},
        {"shorter, to the connection's end",
         {testnet::send(rangeHead + "Connection: close\r\n\r\n" + shorter), testnet::closeConnection()},
         "sent 345 bytes for a range of 18000 bytes"},
        {"416",
         {testnet::send(testnet::response(416, {{"Content-Range", "bytes */50000"}}, "<html>no such range</html>"))},
         "answered 416"},
    };
    const std::string partial = dir + "/partial";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        server.on("/big", [&](const testnet::ServerRequest&) { return row.reply; });
        writeFile(partial, data.substr(0, 32000));
        SizeRecorder sizes;
        auto r = HttpRequest::requestWithURL(server.url("/big"));
        r->setDownloadDestinationPath(dir + "/whole");
        r->setTemporaryFileDownloadPath(partial);
        r->setAllowResumeForFileDownloads(true);
        r->setDownloadProgressDelegate(&sizes);
        r->startSynchronous();
        EXPECT_EQ(*server.requests().back().headers.get("Range"), "bytes=32000-");
        if (!r->error()) {
            ADD_FAILURE() << "told finished: status " << r->responseStatusCode() << ", "
                          << readFile(dir + "/whole").size() << " bytes at the destination";
            continue;
        }
        EXPECT_EQ(r->error()->code, kFileManagementError);
        EXPECT_NE(r->error()->message.find(row.said), std::string::npos) << r->error()->message;
        EXPECT_FALSE(exists(dir + "/whole"));
        EXPECT_EQ(readFile(partial).size(), 32000u);
        EXPECT_TRUE(readFile(partial) == data.substr(0, 32000));
    }
}

TEST_F(FileRequestTest, CancelledDownloadLeavesNoTemporaryFileUnlessItMayResume) {
    server.on("/slow", [](const testnet::ServerRequest&) {
        return std::vector<testnet::Action>{
            testnet::send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(5000, 'a')),
            testnet::silence()};
    });
    for (bool resume : {false, true}) {
        struct Rec : HttpRequestDelegate {
            std::atomic<int> failed{0};
            void requestFailed(HttpRequest&) override { ++failed; }
        } rec;
        auto r = HttpRequest::requestWithURL(server.url("/slow"));
        r->setDownloadDestinationPath(dir + "/never");
        r->setAllowResumeForFileDownloads(resume);
        r->setDelegate(&rec);
        r->startAsynchronous();
        ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return r->totalBytesRead() >= 5000; }));
        auto temporary = r->temporaryFileDownloadPath();
        ASSERT_TRUE(temporary);
        r->cancel();
        ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return rec.failed == 1; }));
        EXPECT_EQ(exists(*temporary), resume) << resume;
        EXPECT_FALSE(exists(dir + "/never"));
        std::remove(temporary->c_str());
    }
}

TEST_F(FileRequestTest, UploadedBodyBytesCountAsBandwidthWhileThrottling) {
    foundation::ManualClockScope clock;
    HttpRequest::setMaxBandwidthPerSecond(1000000000);  // throttling on, nothing held back
    std::string data = pattern(100000);
    writeFile(dir + "/up", data);
    server.on("/up", [&](const testnet::ServerRequest& q) {
        return std::vector<testnet::Action>{testnet::send(testnet::response(200, {}, q.body == data ? "ok" : "bad"))};
    });
    HttpRequest::measureBandwidthUsage();  // opens a measuring period
    auto r = HttpRequest::requestWithURL(server.url("/up"));
    r->setShouldStreamPostDataFromDisk(true);
    r->setPostBodyFilePath(dir + "/up");
    r->startSynchronous();
    EXPECT_EQ(r->responseString(), "ok");
    clock->advance(1.5);
    HttpRequest::measureBandwidthUsage();
    HttpRequest::setMaxBandwidthPerSecond(0);
    auto history = HttpRequest::bandwidthUsageHistory();
    ASSERT_FALSE(history.empty());
    EXPECT_GE(history.back(), data.size());
}

namespace {

using clienttest::Recorder;
using clienttest::runMainUntil;
using clienttest::syncRequestThread;

std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A 206 with the bytes from the asked offset when `resumes`, else the whole file.
std::vector<testnet::Action> fileReply(const testnet::ServerRequest& q, const std::string& data, bool resumes) {
    const std::string* range = q.headers.get("Range");
    if (!range || !resumes) return clienttest::ok(data);
    size_t from = std::stoul(range->substr(6));
    std::string contentRange =
        "bytes " + std::to_string(from) + "-" + std::to_string(data.size() - 1) + "/" + std::to_string(data.size());
    return {testnet::send(testnet::response(206, {{"Content-Range", contentRange}}, data.substr(from)))};
}

// Advances the manual clock in status-timer steps, letting the request
// thread handle each one.
void tick(foundation::ManualClock& clock, int steps) {
    for (int i = 0; i < steps; ++i) {
        clock.advance(HttpRequest::kStatusTimerInterval);
        syncRequestThread();
    }
}

}  // namespace

// The body of a redirect is no part of the file: a resumed download goes on
// at the new place from its partial file, and the destination gets the
// final reply only. A refused resume announces the file's own size.
TEST_F(FileRequestTest, RedirectedDownloadKeepsOnlyTheFinalReply) {
    const std::string data = pattern(50000);
    const std::string page = "<html>moved here</html>";
    bool serverResumes = true;
    server.on("/moved", [&](const testnet::ServerRequest&) {
        return std::vector{testnet::send(testnet::response(302, {{"Location", "/big"}}, page))};
    });
    server.on("/big", [&](const testnet::ServerRequest& q) { return fileReply(q, data, serverResumes); });
    struct Row {
        const char* name;
        bool resume, serverResumes;
    };
    const Row rows[] = {{"resumed", true, true}, {"resume refused", true, false}, {"not resumable", false, false}};
    for (const Row& row : rows) {
        serverResumes = row.serverResumes;
        const std::string partial = dir + "/partial", whole = dir + "/whole";
        if (row.resume) writeFile(partial, data.substr(0, 12345));
        writeFile(whole, "old contents");
        SizeRecorder sizes;
        auto r = HttpRequest::requestWithURL(server.url("/moved"));
        r->setDownloadDestinationPath(whole);
        if (row.resume) r->setTemporaryFileDownloadPath(partial);
        r->setAllowResumeForFileDownloads(row.resume);
        r->setDownloadProgressDelegate(&sizes);
        r->startSynchronous();
        ASSERT_FALSE(r->error()) << row.name << ": " << r->error()->message;
        std::string got = readFile(whole);
        EXPECT_EQ(got.size(), data.size()) << row.name;
        EXPECT_TRUE(got == data) << row.name;
        const testnet::ServerRequest last = server.requests().back();
        const std::string* range = last.headers.get("Range");
        EXPECT_EQ(range ? *range : "", row.resume ? "bytes=12345-" : "") << row.name;
        foundation::RunLoop::main().drain();
        EXPECT_EQ(sizes.announced, int64_t(data.size())) << row.name;
        EXPECT_FALSE(exists(partial)) << row.name;
    }
}

// A pass that stalls mid-body is retried: the file starts again (or goes on
// from what was written, when the download may resume), and a reply
// inflated as it comes starts again with a new inflater.
TEST_F(FileRequestTest, RetryAfterATimeOutMidBodyKeepsTheBodyWhole) {
    foundation::ManualClockScope clock;
    const std::string data = pattern(40000);
    const std::string gz = testnet::gzip(data);
    struct Row {
        const char* name;
        bool toFile, resume, compressed;
        const char* rangeOnRetry;
        bool chunked = false;  // no length: the request is one unit
    };
    const Row rows[] = {
        {"file, not resumable", true, false, false, ""},
        {"file, resumable", true, true, false, "bytes=10000-"},
        {"file inflated as it comes, resumable", true, true, true, ""},
        {"memory inflated as it comes", false, false, true, ""},
        {"memory, chunked", false, false, false, "", true},
    };
    for (const Row& row : rows) {
        const std::string& sent = row.compressed ? gz : data;
        std::vector<std::pair<std::string, std::string>> encoding;
        if (row.compressed) encoding = {{"Content-Encoding", "gzip"}};
        int attempts = 0;
        server.on("/stall", [&](const testnet::ServerRequest& q) {
            if (row.chunked) {
                const std::string whole = testnet::chunked(sent, 10000);
                const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
                const size_t firstChunk = std::string("2710\r\n").size() + 10000 + 2;  // 10000 bytes
                if (++attempts == 1)
                    return std::vector{testnet::send(head + whole.substr(0, firstChunk)), testnet::silence()};
                return std::vector{testnet::send(head + whole)};
            }
            if (++attempts == 1) {
                std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(sent.size()) + "\r\n";
                for (const auto& [name, value] : encoding) head += name + ": " + value + "\r\n";
                return std::vector{testnet::send(head + "\r\n" + sent.substr(0, 10000)), testnet::silence()};
            }
            if (row.compressed) return clienttest::ok(sent, encoding);
            return fileReply(q, sent, true);
        });
        Recorder rec;
        SizeRecorder progress;
        const std::string whole = dir + "/whole";
        std::remove(whole.c_str());
        auto r = HttpRequest::requestWithURL(server.url("/stall"));
        if (row.toFile) r->setDownloadDestinationPath(whole);
        r->setAllowResumeForFileDownloads(row.resume);
        r->setShouldWaitToInflateCompressedResponses(false);
        r->setTimeOutSeconds(0.5);
        r->setNumberOfTimesToRetryOnTimeout(1);
        r->setDownloadProgressDelegate(&progress);
        r->setDelegate(&rec);
        r->startAsynchronous();
        ASSERT_TRUE(runMainUntil([&] { return r->totalBytesRead() >= 10000; })) << row.name;
        tick(*clock, 3);
        ASSERT_TRUE(runMainUntil([&] { return rec.ended(); })) << row.name;
        ASSERT_FALSE(r->error()) << row.name << ": " << r->error()->message;
        EXPECT_EQ(attempts, 2) << row.name;
        Bytes body = r->responseData().value_or(Bytes());
        std::string got = row.toFile ? readFile(whole) : std::string(body.begin(), body.end());
        EXPECT_EQ(got.size(), data.size()) << row.name;
        EXPECT_TRUE(got == data) << row.name;
        const testnet::ServerRequest last = server.requests().back();
        const std::string* range = last.headers.get("Range");
        EXPECT_EQ(range ? *range : "", row.rangeOnRetry) << row.name;
        // The stalled pass's size and bytes were taken back: the reply counts
        // once (a reply of unknown size: its one unit, announced once).
        foundation::RunLoop::main().drain();
        const int64_t total = row.chunked ? 1 : int64_t(sent.size());
        EXPECT_EQ(progress.announced, total) << row.name;
        EXPECT_EQ(progress.received, total) << row.name;
    }
}

// A 307 sends the body again, to the new place: a body streamed from a file
// of the request's own (a form with a file or a data block among them) is
// still there for the second pass, and goes when the request ends.
TEST_F(FileRequestTest, ABodyFromDiskIsSentAgainAfterA307) {
    const std::string data = pattern(100000);
    writeFile(dir + "/photo.png", data);
    server.on("/start", [](const testnet::ServerRequest&) {
        return std::vector{testnet::send(testnet::response(307, {{"Location", "/target"}}, ""))};
    });
    server.on("/target", [](const testnet::ServerRequest& q) { return clienttest::ok(std::to_string(q.body.size())); });
    struct Row {
        const char* name;
        std::function<HttpRequestRef(const std::string& url)> make;
    };
    const Row rows[] = {
        {"bytes streamed from disk",
         [&](const std::string& url) {
             auto r = HttpRequest::requestWithURL(url);
             r->setShouldStreamPostDataFromDisk(true);
             r->appendPostData(data);
             return r;
         }},
        {"bytes streamed from disk, compressed",
         [&](const std::string& url) {
             auto r = HttpRequest::requestWithURL(url);
             r->setShouldStreamPostDataFromDisk(true);
             r->setShouldCompressRequestBody(true);
             r->appendPostData(data);
             return r;
         }},
        {"form with a file",
         [&](const std::string& url) -> HttpRequestRef {
             auto r = HttpFormDataRequest::requestWithURL(url);
             r->addFile(dir + "/photo.png", "f");
             return r;
         }},
        {"form with a data block",
         [&](const std::string& url) -> HttpRequestRef {
             auto r = HttpFormDataRequest::requestWithURL(url);
             r->addData(bytes(data), "d");
             return r;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const size_t before = server.requests().size();
        auto r = row.make(server.url("/start"));
        r->startSynchronous();
        ASSERT_FALSE(r->error()) << r->error()->message;
        const auto asked = server.requests();
        ASSERT_EQ(asked.size(), before + 2);
        EXPECT_EQ(asked[before].path, "/start");
        EXPECT_EQ(asked[before + 1].path, "/target");
        EXPECT_GE(asked[before].body.size(), data.size() / 2);  // even compressed, this pattern hardly shrinks
        EXPECT_TRUE(asked[before + 1].body == asked[before].body);
        EXPECT_EQ(r->responseString(), std::to_string(asked[before].body.size()));
        // The request's own body files went when it ended.
        EXPECT_FALSE(r->postBodyFilePath());
        EXPECT_FALSE(r->compressedPostBodyFilePath());
    }
}

// A body that cannot be read or written in full fails the request with the
// file's error before anything is sent.
TEST_F(FileRequestTest, BodyThatCannotBeWrittenOrReadFailsTheRequest) {
    const std::string data = pattern(300000);
    writeFile(dir + "/source", data);
    server.on("/up", [](const testnet::ServerRequest& q) { return clienttest::ok(std::to_string(q.body.size())); });
    struct Row {
        const char* name;
        bool fromDisk;
        std::string source;  // appended from this file; else the bytes are appended
        const char* message;
    };
    const Row rows[] = {
        {"file copied to a full disk", true, dir + "/source", "Failed to write the request body to file at path"},
        {"bytes written to a full disk", true, "", "Failed to write the request body to file at path"},
        {"missing source, streamed", true, dir + "/missing", "Failed to read file at path"},
        {"missing source, in memory", false, dir + "/missing", "Failed to read file at path"},
    };
    for (const Row& row : rows) {
        Recorder rec;
        auto r = HttpRequest::requestWithURL(server.url("/up"));
        r->setShouldStreamPostDataFromDisk(row.fromDisk);
        {
            testsupport::FileSizeLimit limit(64 * 1024);
            if (!row.source.empty())
                r->appendPostDataFromFile(row.source);
            else
                r->appendPostData(data);
        }
        auto bodyFile = r->postBodyFilePath();
        r->setDelegate(&rec);
        r->startAsynchronous();
        ASSERT_TRUE(runMainUntil([&] { return rec.ended(); })) << row.name;
        EXPECT_EQ(rec.failed, 1) << row.name;
        ASSERT_TRUE(r->error()) << row.name;
        EXPECT_EQ(r->error()->code, kFileManagementError) << row.name;
        EXPECT_EQ(r->error()->message.rfind(row.message, 0), 0u) << row.name << ": " << r->error()->message;
        EXPECT_TRUE(r->error()->underlying) << row.name;
        if (bodyFile) EXPECT_FALSE(exists(*bodyFile)) << row.name;  // the request's own body file went with it
    }
    EXPECT_EQ(server.requestCount(), 0);
}

// A download the disk cannot hold fails with the file error; nothing is
// left at the destination or in the temporary folder.
TEST_F(FileRequestTest, DownloadOnAFullDiskFails) {
    const std::string data = pattern(300000);
    server.on("/file", [&](const testnet::ServerRequest&) { return clienttest::ok(data); });
    const std::string whole = dir + "/whole", partial = dir + "/partial";
    writeFile(whole, "kept until a whole reply replaces it");
    auto r = HttpRequest::requestWithURL(server.url("/file"));
    r->setDownloadDestinationPath(whole);
    r->setTemporaryFileDownloadPath(partial);
    {
        testsupport::FileSizeLimit limit(64 * 1024 + 100);
        r->startSynchronous();
    }
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->code, kFileManagementError);
    EXPECT_EQ(readFile(whole), "kept until a whole reply replaces it");
    EXPECT_FALSE(exists(partial));
}

// A download that fails once its bytes are in the temporary files (its move,
// or its inflation midway) leaves neither file behind.
TEST_F(FileRequestTest, ADownloadThatFailsLateLeavesNoTemporaryFile) {
    const std::string data = pattern(400000);
    std::string broken = testnet::gzip(data);
    for (size_t i = 300000; i < 300064; ++i) broken[i] = char(~broken[i]);
    server.on("/plain", [&](const testnet::ServerRequest&) { return clienttest::ok(data); });
    server.on("/broken", [&](const testnet::ServerRequest&) {
        return clienttest::ok(broken, {{"Content-Encoding", "gzip"}});
    });
    struct Row {
        const char* name;
        const char* path;
        std::string destination;
    };
    const Row rows[] = {
        {"the move fails", "/plain", dir + "/no-such-folder/whole"},
        {"inflation fails midway", "/broken", dir + "/whole"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string partial = dir + "/partial", inflating = dir + "/inflating";
        auto r = HttpRequest::requestWithURL(server.url(row.path));
        r->setDownloadDestinationPath(row.destination);
        r->setTemporaryFileDownloadPath(partial);
        r->setTemporaryUncompressedDataDownloadPath(inflating);
        r->setShouldWaitToInflateCompressedResponses(false);
        r->startSynchronous();
        ASSERT_TRUE(r->error());
        EXPECT_GT(r->totalBytesRead(), 100000u);  // the failure came once bytes were written
        EXPECT_FALSE(exists(partial));
        EXPECT_FALSE(exists(inflating));
        EXPECT_FALSE(exists(row.destination));
    }
}

// The finished download replaces the destination whole: moved from another
// file system (the temporary folder often is one), or inflated beside it,
// and a body that cannot be inflated leaves the destination as it was.
TEST_F(FileRequestTest, FinishedDownloadReplacesTheDestinationWhole) {
    const std::string data = pattern(70000);
    server.on("/plain", [&](const testnet::ServerRequest&) { return clienttest::ok(data); });
    server.on("/gz", [&](const testnet::ServerRequest&) {
        return clienttest::ok(testnet::gzip(data), {{"Content-Encoding", "gzip"}});
    });
    server.on("/corrupt", [&](const testnet::ServerRequest&) {
        return clienttest::ok(testnet::gzip(data).substr(0, 20) + pattern(500), {{"Content-Encoding", "gzip"}});
    });
    // A body whose gzip stream stops before its end (a cut reply), and one of
    // two members.
    server.on("/cut", [&](const testnet::ServerRequest&) {
        const std::string gz = testnet::gzip(data);
        return clienttest::ok(gz.substr(0, gz.size() - 30), {{"Content-Encoding", "gzip"}});
    });
    server.on("/joined", [&](const testnet::ServerRequest&) {
        return clienttest::ok(testnet::gzip(data.substr(0, 1000)) + testnet::gzip(data.substr(1000)),
                              {{"Content-Encoding", "gzip"}});
    });
    // A folder on another file system than the destination's: the build
    // folder or the memory-backed one, whichever differs.
    std::string other;
    struct stat here {
    }, there{};
    ::stat(dir.c_str(), &here);
    for (const char* candidate : {QUENTA_BINARY_DIR, "/dev/shm"})
        if (other.empty() && ::stat(candidate, &there) == 0 && there.st_dev != here.st_dev) other = candidate;
    const bool otherFileSystem = !other.empty();
    const std::string elsewhere = other + "/quenta-download-" + std::to_string(::getpid());
    struct Row {
        const char* name;
        const char* path;
        bool waitToInflate, fromElsewhere, arrives;
    };
    const Row rows[] = {
        {"from another file system", "/plain", true, true, true},
        {"inflated as it came, from another file system", "/gz", false, true, true},
        {"inflated at the end", "/gz", true, false, true},
        {"corrupt, inflated at the end", "/corrupt", true, false, false},
        {"cut short, inflated at the end", "/cut", true, false, false},
        {"cut short, inflated as it came", "/cut", false, false, false},
        {"two members, inflated at the end", "/joined", true, false, true},
        {"two members, inflated as it came", "/joined", false, false, true},
    };
    for (const Row& row : rows) {
        if (row.fromElsewhere && !otherFileSystem) {
            std::cout << "no other file system to move from: " << row.name << " not run\n";
            continue;
        }
        const std::string whole = dir + "/whole";
        writeFile(whole, "old contents");
        auto r = HttpRequest::requestWithURL(server.url(row.path));
        r->setDownloadDestinationPath(whole);
        r->setShouldWaitToInflateCompressedResponses(row.waitToInflate);
        if (row.fromElsewhere) {
            r->setTemporaryFileDownloadPath(elsewhere);
            r->setTemporaryUncompressedDataDownloadPath(elsewhere + "-inflated");
        }
        r->startSynchronous();
        if (row.arrives) {
            ASSERT_FALSE(r->error()) << row.name << ": " << r->error()->message;
            EXPECT_TRUE(readFile(whole) == data) << row.name;
        } else {
            EXPECT_TRUE(r->error()) << row.name;
            EXPECT_EQ(readFile(whole), "old contents") << row.name;
        }
        EXPECT_FALSE(exists(elsewhere)) << row.name;
        EXPECT_FALSE(exists(elsewhere + "-inflated")) << row.name;
        EXPECT_EQ(namesIn(dir), std::vector<std::string>{"whole"}) << row.name;  // nothing half-made beside it
    }
}

// A resumable download cancelled at any step keeps its partial file as a
// prefix of the file (what was written, written out), and the destination
// as it was.
TEST_F(FileRequestTest, CancelledResumableDownloadKeepsAPrefixOfTheFile) {
    const std::string data = pattern(200000);
    server.on("/moved", [&](const testnet::ServerRequest&) {
        return std::vector{testnet::send(testnet::response(302, {{"Location", "/big"}}, "moved"))};
    });
    server.on("/big", [&](const testnet::ServerRequest& q) {
        const std::string* range = q.headers.get("Range");
        size_t from = range ? std::stoul(range->substr(6)) : 0;
        std::string head = "HTTP/1.1 " + std::string(range ? "206 Partial Content" : "200 OK") +
                           "\r\nContent-Length: " + std::to_string(data.size() - from) + "\r\n";
        if (range)
            head += "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(data.size() - 1) + "/" +
                    std::to_string(data.size()) + "\r\n";
        return std::vector{testnet::send(head + "\r\n" + data.substr(from, 30000)), testnet::silence()};
    });
    struct Confirmer : Recorder {
        int asked = 0;
        bool respondsToWillRedirect() const override { return true; }
        void requestWillRedirectToURL(HttpRequest&, const net::Url&) override { ++asked; }
    };
    for (bool atRedirect : {true, false}) {
        const std::string partial = dir + "/partial", whole = dir + "/whole";
        writeFile(partial, data.substr(0, 12345));
        writeFile(whole, "old contents");
        Confirmer rec;
        auto r = HttpRequest::requestWithURL(server.url(atRedirect ? "/moved" : "/big"));
        r->setDownloadDestinationPath(whole);
        r->setTemporaryFileDownloadPath(partial);
        r->setAllowResumeForFileDownloads(true);
        r->setDelegate(&rec);
        r->startAsynchronous();
        if (atRedirect)
            ASSERT_TRUE(runMainUntil([&] { return rec.asked == 1; }));
        else
            ASSERT_TRUE(runMainUntil([&] { return r->totalBytesRead() >= 30000; }));
        r->cancel();
        ASSERT_TRUE(runMainUntil([&] { return rec.failed == 1; })) << atRedirect;
        EXPECT_TRUE(r->isCancelled());
        const std::string kept = readFile(partial);
        EXPECT_EQ(kept.size(), atRedirect ? 12345u : 42345u) << atRedirect;
        EXPECT_TRUE(kept == data.substr(0, kept.size())) << atRedirect;
        EXPECT_EQ(readFile(whole), "old contents") << atRedirect;
    }
}

// The files a caller names for the body and for a resumed download's part
// must be regular files: a pipe nobody writes (or reads) there fails the
// request at once, where opening it would hold the request's thread.
TEST_F(FileRequestTest, APipeForTheBodyFileOrThePartialDownloadFailsTheRequestAtOnce) {
    server.on("/f", [](const testnet::ServerRequest&) { return clienttest::ok("whole"); });
    const std::string fifo = dir + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Row {
        const char* name;
        std::function<void(HttpRequest&)> set;
    };
    const Row rows[] = {
        {"body file",
         [&](HttpRequest& r) {
             r.setShouldStreamPostDataFromDisk(true);
             r.setPostBodyFilePath(fifo);
         }},
        {"compressed body file",
         [&](HttpRequest& r) {
             r.setShouldStreamPostDataFromDisk(true);
             r.setShouldCompressRequestBody(true);
             r.setPostBodyFilePath(fifo);
         }},
        {"partial download",
         [&](HttpRequest& r) {
             r.setDownloadDestinationPath(dir + "/destination");
             r.setTemporaryFileDownloadPath(fifo);
             r.setAllowResumeForFileDownloads(true);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Recorder rec;
        auto r = HttpRequest::requestWithURL(server.url("/f"));
        row.set(*r);
        r->setDelegate(&rec);
        r->startAsynchronous();
        ASSERT_TRUE(runMainUntil([&] { return rec.ended(); }));
        ASSERT_TRUE(r->error());
        EXPECT_EQ(r->error()->code, kFileManagementError) << r->error()->message;
        EXPECT_EQ(r->error()->message, "Failed to get attributes for file at path '" + fifo + "'");
    }
    EXPECT_EQ(server.requestCount(), 0);
}

// A file read piece by piece (a body to compress or to send, a download to
// unpack), or written where a caller names it (a download, a body kept on
// disk, a compressed or unpacked copy), that is a pipe nobody opens, a
// folder or a link to a device: each call fails at once with its own error,
// and none holds its thread. A call that hangs stops the program (the
// thread cannot be freed) so that it fails the run instead of holding it.
TEST_F(FileRequestTest, AnythingButARegularFileFailsAtOnceReadOrWritten) {
    server.on("/f", [](const testnet::ServerRequest&) { return clienttest::ok(std::string(5000, 'x')); });
    const std::string source = dir + "/source";
    const std::string file = dir + "/file";
    writeFile(file, "some text");
    const struct {
        const char* what;
        std::function<bool()> plant;
        std::string why;  // what a writer says of it
    } kinds[] = {
        {"a pipe", [&] { return ::mkfifo(source.c_str(), 0600) == 0; }, "it is a pipe, not a file"},
        {"a folder", [&] { return ::mkdir(source.c_str(), 0700) == 0; }, "it is a folder"},
        {"a link to /dev/zero", [&] { return ::symlink("/dev/zero", source.c_str()) == 0; },
         "it is a device, not a file"},
    };
    // Whether what was planted at the source is still there.
    auto plantedStays = [&] {
        struct stat st {};
        return ::lstat(source.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
    };
    // Whether the error (and what it rests on) is the file's refusal.
    auto refusedWith = [&](const HttpErrorRef& e, const std::string& message, const std::string& why) {
        return e && e->code == kFileManagementError && e->message == message && e->underlying &&
               e->underlying->message == why + ": " + source;
    };
    const struct {
        const char* what;
        std::function<bool(const std::string& why)> failsAsItShould;
    } calls[] = {
        {"compressing a file",
         [&](const std::string&) {
             HttpErrorRef error;
             return !HttpDataCompressor::compressDataFromFile(source, dir + "/out.gz", &error) && error &&
                    error->message ==
                        "Compression of " + source + " failed because we were unable to read from the source data file";
         }},
        {"unpacking a file",
         [&](const std::string&) {
             HttpErrorRef error;
             return !HttpDataDecompressor::uncompressDataFromFile(source, dir + "/out", &error) && error &&
                    error->message == "Decompression of " + source +
                                          " failed because we were unable to read from the source data file";
         }},
        {"a body stream on a file",
         [&](const std::string&) { return HttpInputStream::inputStreamWithFileAtPath(source, nullptr) == nullptr; }},
        {"a request body from a file",
         [&](const std::string&) {
             auto r = HttpRequest::requestWithURL(net::Url::parse("http://127.0.0.1/"));
             r->appendPostDataFromFile(source);
             return r->postBody().empty();
         }},
        {"writing a file",
         [&](const std::string& why) {
             std::string said;
             errno = 0;
             const bool refused = !foundation::createFileStream(source, foundation::WriteMode::Append, &said);
             return refused && said == why && (errno == EINVAL || errno == EISDIR);
         }},
        {"compressing into a file",
         [&](const std::string&) {
             HttpErrorRef error;
             return !HttpDataCompressor::compressDataFromFile(file, source, &error) && error &&
                    error->message ==
                        "Compression of " + file + " failed because we were to create a file at " + source;
         }},
        {"unpacking into a file",
         [&](const std::string&) {
             HttpErrorRef error;
             return !HttpDataDecompressor::uncompressDataFromFile(file, source, &error) && error &&
                    error->message ==
                        "Decompression of " + file + " failed because we were to create a file at " + source;
         }},
        {"a body written to disk",
         [&](const std::string& why) {
             auto r = HttpRequest::requestWithURL(server.url("/f"));
             r->setShouldStreamPostDataFromDisk(true);
             r->setPostBodyFilePath(source);
             r->appendPostData(bytes("body"));
             r->startSynchronous();
             return refusedWith(r->error(), "Failed to write the request body to file at path '" + source + "'", why);
         }},
        // The request did not make what it refused there: it stays.
        {"a download into a named file",
         [&](const std::string& why) {
             auto r = HttpRequest::requestWithURL(server.url("/f"));
             r->setDownloadDestinationPath(dir + "/destination");
             r->setTemporaryFileDownloadPath(source);
             r->startSynchronous();
             return refusedWith(r->error(), "Failed to write the download file", why) && plantedStays();
         }},
        {"a download resumed from a named file",
         [&](const std::string& why) {
             auto r = HttpRequest::requestWithURL(server.url("/f"));
             r->setDownloadDestinationPath(dir + "/destination");
             r->setTemporaryFileDownloadPath(source);
             r->setAllowResumeForFileDownloads(true);
             r->startSynchronous();
             return refusedWith(r->error(), "Failed to get attributes for file at path '" + source + "'", why) &&
                    plantedStays();
         }},
    };
    for (const auto& call : calls) {
        for (const auto& kind : kinds) {
            const std::string what = std::string(call.what) + " at " + kind.what;
            SCOPED_TRACE(what);
            foundation::removeItem(source);
            ASSERT_TRUE(kind.plant());
            auto done = std::make_shared<std::atomic<int>>(-1);
            std::thread([done, &call, &kind] { *done = call.failsAsItShould(kind.why) ? 1 : 0; }).detach();
            if (!testsupport::waitFor([&] { return *done >= 0; }, 10)) {
                std::cerr << what << " did not end: the file is waited on for ever\n";
                std::_Exit(3);
            }
            EXPECT_EQ(*done, 1) << "not its own failure";
        }
    }
}
