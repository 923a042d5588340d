// Downloads to files through redirects and time-out retries and onto their
// destination, and bodies and downloads on a disk that fills.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "lib/http/HttpRequest.h"
#include "platform/foundation/Clock.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestSupport.h"
#include "tests/support/http/ClientTestSupport.h"
#include "tests/support/net/LoopbackHttpServer.h"

using namespace http;
using clienttest::readFile;
using clienttest::Recorder;
using clienttest::runMainUntil;
using clienttest::syncRequestThread;

namespace {

void writeFile(const std::string& path, const std::string& data) {
    std::ofstream f(path, std::ios::binary);
    f << data;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string pattern(size_t n, unsigned seed = 11) {
    std::string s(n, '\0');
    uint32_t x = seed;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 16);
    }
    return s;
}

std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

struct SizeRecorder : HttpProgressDelegate {
    int64_t announced = 0;
    void requestIncrementDownloadSizeBy(HttpRequest&, int64_t n) override { announced += n; }
};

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

class DownloadTest : public ::testing::Test {
protected:
    testnet::LoopbackHttpServer server;
    std::string dir = testsupport::tempDir("downloads");
};

}  // namespace

// The body of a redirect is no part of the file: a resumed download goes on
// at the new place from its partial file, and the destination gets the
// final reply only. A refused resume announces the file's own size.
TEST_F(DownloadTest, RedirectedDownloadKeepsOnlyTheFinalReply) {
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
TEST_F(DownloadTest, RetryAfterATimeOutMidBodyKeepsTheBodyWhole) {
    foundation::ManualClockScope clock;
    const std::string data = pattern(40000);
    const std::string gz = testnet::gzip(data);
    struct Row {
        const char* name;
        bool toFile, resume, compressed;
        const char* rangeOnRetry;
    };
    const Row rows[] = {
        {"file, not resumable", true, false, false, ""},
        {"file, resumable", true, true, false, "bytes=10000-"},
        {"file inflated as it comes, resumable", true, true, true, ""},
        {"memory inflated as it comes", false, false, true, ""},
    };
    for (const Row& row : rows) {
        const std::string& sent = row.compressed ? gz : data;
        std::vector<std::pair<std::string, std::string>> encoding;
        if (row.compressed) encoding = {{"Content-Encoding", "gzip"}};
        int attempts = 0;
        server.on("/stall", [&](const testnet::ServerRequest& q) {
            if (++attempts == 1) {
                std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(sent.size()) + "\r\n";
                for (const auto& [name, value] : encoding) head += name + ": " + value + "\r\n";
                return std::vector{testnet::send(head + "\r\n" + sent.substr(0, 10000)), testnet::silence()};
            }
            if (row.compressed) return clienttest::ok(sent, encoding);
            return fileReply(q, sent, true);
        });
        Recorder rec;
        const std::string whole = dir + "/whole";
        std::remove(whole.c_str());
        auto r = HttpRequest::requestWithURL(server.url("/stall"));
        if (row.toFile) r->setDownloadDestinationPath(whole);
        r->setAllowResumeForFileDownloads(row.resume);
        r->setShouldWaitToInflateCompressedResponses(false);
        r->setTimeOutSeconds(0.5);
        r->setNumberOfTimesToRetryOnTimeout(1);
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
    }
}

// A body that cannot be read or written in full fails the request with the
// file's error before anything is sent.
TEST_F(DownloadTest, BodyThatCannotBeWrittenOrReadFailsTheRequest) {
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
TEST_F(DownloadTest, DownloadOnAFullDiskFails) {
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

// The finished download replaces the destination whole: moved from another
// file system (the temporary folder often is one), or inflated beside it,
// and a body that cannot be inflated leaves the destination as it was.
TEST_F(DownloadTest, FinishedDownloadReplacesTheDestinationWhole) {
    const std::string data = pattern(70000);
    server.on("/plain", [&](const testnet::ServerRequest&) { return clienttest::ok(data); });
    server.on("/gz", [&](const testnet::ServerRequest&) {
        return clienttest::ok(testnet::gzip(data), {{"Content-Encoding", "gzip"}});
    });
    server.on("/corrupt", [&](const testnet::ServerRequest&) {
        return clienttest::ok(testnet::gzip(data).substr(0, 20) + pattern(500), {{"Content-Encoding", "gzip"}});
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
TEST_F(DownloadTest, CancelledResumableDownloadKeepsAPrefixOfTheFile) {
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
