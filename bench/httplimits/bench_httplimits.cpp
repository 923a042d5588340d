// Peak memory and time of one request against hostile replies, with and
// without a bound on the reply body: a gzip bomb (1 MB that inflates to
// 1 GiB, 4 MB that inflates to 4 GiB) and a chunked reply that goes on and on
// (stopped by this server after 1 GiB so that the unbounded run ends).
//
// The server runs in a process of its own; each request runs in a fresh
// child process, whose peak resident size the parent reads when it ends.
// Limit 0 is the client without a bound. The 4 GiB bomb is run only with a
// bound: without one it takes more memory than most machines have.
// Last, interim heads without end: "HTTP/1.1 100 Continue" heads sent back to
// back until the client goes, and beside them (started 0.3 s later, on the
// same request thread) a plain request to another port, both with a
// time-out of 10 s: when each ends and how.
//
//   bench_httplimits            every scenario
//   bench_httplimits interim    the interim heads only
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "bench/Loopback.h"
#include "lib/http/HttpRequest.h"
#include "platform/foundation/RunLoop.h"

namespace {

// gzip of `size` zero bytes, made a piece at a time.
std::string gzipOfZeros(uint64_t size) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
    std::vector<unsigned char> zeros(1 << 20, '0'), out(1 << 16);
    std::string result;
    uint64_t left = size;
    int flush = Z_NO_FLUSH;
    do {
        size_t n = size_t(std::min<uint64_t>(left, zeros.size()));
        left -= n;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = zeros.data();
        z.avail_in = uInt(n);
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            deflate(&z, flush);
            result.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&z);
    return result;
}

using benchloopback::writeAll;

void serveOne(int fd, const std::string& bomb1g, const std::string& bomb4g) {
    std::string head;
    if (!benchloopback::readHead(fd, &head)) return;
    auto gz = [&](const std::string& body) {
        std::string h = "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\nConnection: close\r\n\r\n";
        if (writeAll(fd, h.data(), h.size())) writeAll(fd, body.data(), body.size());
    };
    if (head.find("GET /interim ") == 0) {
        std::string heads;
        while (heads.size() < (256 << 10)) heads += "HTTP/1.1 100 Continue\r\n\r\n";
        while (writeAll(fd, heads.data(), heads.size())) {}
    } else if (head.find("GET /plain ") == 0) {
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nplain";
        writeAll(fd, reply.data(), reply.size());
    } else if (head.find("GET /bomb1g ") == 0) {
        gz(bomb1g);
    } else if (head.find("GET /bomb4g ") == 0) {
        gz(bomb4g);
    } else {
        std::string h = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
        std::string piece = "10000\r\n" + std::string(0x10000, 'e') + "\r\n";
        bool ok = writeAll(fd, h.data(), h.size());
        for (int i = 0; ok && i < (1 << 30) / 0x10000; ++i) ok = writeAll(fd, piece.data(), piece.size());
        if (ok) writeAll(fd, "0\r\n\r\n", 5);
    }
    ::close(fd);
}

[[noreturn]] void runServer(int listenFd, bool makeBombs) {
    const std::string bomb1g = makeBombs ? gzipOfZeros(1ull << 30) : "";
    const std::string bomb4g = makeBombs ? gzipOfZeros(4ull << 30) : "";
    std::fprintf(stderr, "server: 1 GiB bomb %zu bytes, 4 GiB bomb %zu bytes\n", bomb1g.size(), bomb4g.size());
    ::close(STDOUT_FILENO);  // tells the parent the bombs are made
    while (true) {
        int fd = ::accept(listenFd, nullptr, nullptr);
        if (fd < 0) continue;
        std::thread([fd, &bomb1g, &bomb4g] { serveOne(fd, bomb1g, bomb4g); }).detach();
    }
}

struct Scenario {
    const char* name;
    const char* path;
    uint64_t limit;
    bool waitToInflate;
};

void runClient(int port, const Scenario& s) {
    auto r = http::HttpRequest::requestWithURL("http://127.0.0.1:" + std::to_string(port) + s.path);
    r->setMaxResponseBodySize(s.limit);
    r->setShouldWaitToInflateCompressedResponses(s.waitToInflate);
    r->setTimeOutSeconds(60);
    r->startSynchronous();
    size_t body = 0;
    std::string outcome;
    if (r->error()) {
        outcome = "failed, code " + std::to_string(r->error()->code);
    } else {
        auto data = r->responseData();  // what a caller does next
        body = data ? data->size() : 0;
        outcome = "finished";
    }
    std::printf("%s|%zu\n", outcome.c_str(), body);
    std::fflush(stdout);
    std::_Exit(0);
}

// The plain request goes to a port of its own, so that it waits on nothing
// of the flood's connection.
void besideInterimHeads(int port, int otherPort) {
    using Clock = std::chrono::steady_clock;
    auto flood = http::HttpRequest::requestWithURL("http://127.0.0.1:" + std::to_string(port) + "/interim");
    auto plain = http::HttpRequest::requestWithURL("http://127.0.0.1:" + std::to_string(otherPort) + "/plain");
    struct Ended {
        bool ended = false;
        double at = 0;
    } floodEnd, plainEnd;
    const auto t0 = Clock::now();
    for (const auto& one : {std::pair{flood, &floodEnd}, std::pair{plain, &plainEnd}}) {
        Ended* end = one.second;
        auto done = [end, t0] { *end = {true, std::chrono::duration<double>(Clock::now() - t0).count()}; };
        one.first->setTimeOutSeconds(10);
        one.first->setCompletionBlock(done);
        one.first->setFailedBlock(done);
    }
    flood->startAsynchronous();
    foundation::RunLoop::main().runUntil([] { return false; }, 0.3);
    plain->startAsynchronous();
    foundation::RunLoop::main().runUntil([&] { return floodEnd.ended && plainEnd.ended; }, 120);
    for (auto [name, r, end] : {std::tuple{"interim heads without end", flood, &floodEnd},
                                std::tuple{"plain request beside them", plain, &plainEnd}}) {
        std::string outcome = !end->ended  ? "not ended within 120 s"
                              : r->error() ? "failed: " + r->error()->message
                                           : "finished: " + r->responseString().value_or("");
        std::printf("  %-28s %7.2f s  %s\n", name, end->at, outcome.c_str());
    }
    std::fflush(stdout);
    std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    const bool interimOnly = argc > 1 && std::strcmp(argv[1], "interim") == 0;
    int port = 0;
    const int listenFd = benchloopback::listenOnLoopback(16, &port);
    if (listenFd < 0) return 1;
    int otherPort = 0;
    const int otherFd = benchloopback::listenOnLoopback(16, &otherPort);
    if (otherFd < 0) return 1;

    int ready[2];
    if (::pipe(ready) != 0) return 1;
    pid_t server = ::fork();
    if (server == 0) {
        ::dup2(ready[1], STDOUT_FILENO);
        ::close(ready[1]);
        ::close(ready[0]);
        std::thread([otherFd] {
            while (true) {
                int fd = ::accept(otherFd, nullptr, nullptr);
                if (fd >= 0) std::thread([fd] { serveOne(fd, {}, {}); }).detach();
            }
        }).detach();
        runServer(listenFd, !interimOnly);
    }
    ::close(ready[1]);
    ::close(listenFd);
    ::close(otherFd);
    char byte;
    while (::read(ready[0], &byte, 1) > 0) {}  // the server closes its end once the bombs are made
    ::close(ready[0]);

    const Scenario scenarios[] = {
        {"gzip bomb 1 MB -> 1 GiB, inflated at the end", "/bomb1g", 0, true},
        {"gzip bomb 1 MB -> 1 GiB, inflated at the end", "/bomb1g", http::kDefaultMaxResponseBodySize, true},
        {"gzip bomb 1 MB -> 1 GiB, inflated at the end", "/bomb1g", 256 << 10, true},
        {"gzip bomb 1 MB -> 1 GiB, inflated as it comes", "/bomb1g", 0, false},
        {"gzip bomb 1 MB -> 1 GiB, inflated as it comes", "/bomb1g", 256 << 10, false},
        {"gzip bomb 4 MB -> 4 GiB, inflated at the end", "/bomb4g", http::kDefaultMaxResponseBodySize, true},
        {"gzip bomb 4 MB -> 4 GiB, inflated at the end", "/bomb4g", 256 << 10, true},
        {"endless chunked reply (1 GiB sent)", "/endless", 0, true},
        {"endless chunked reply (1 GiB sent)", "/endless", http::kDefaultMaxResponseBodySize, true},
        {"endless chunked reply (1 GiB sent)", "/endless", 256 << 10, true},
    };
    if (!interimOnly)
        std::printf("%-48s %12s  %-18s %12s %9s %12s\n", "reply", "limit", "outcome", "body bytes", "seconds",
                    "peak RSS MB");
    for (const Scenario& s : scenarios) {
        if (interimOnly) break;
        int out[2];
        if (::pipe(out) != 0) return 1;
        std::fflush(stdout);  // the child must not print what the parent still holds
        auto start = std::chrono::steady_clock::now();
        pid_t child = ::fork();
        if (child == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            runClient(port, s);
        }
        ::close(out[1]);
        std::string line;
        char buf[256];
        ssize_t r;
        while ((r = ::read(out[0], buf, sizeof buf)) > 0) line.append(buf, size_t(r));
        ::close(out[0]);
        int status = 0;
        rusage usage{};
        ::wait4(child, &status, 0, &usage);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::string outcome = line.substr(0, line.find('|'));
        std::string body = line.find('|') == std::string::npos ? "-" : line.substr(line.find('|') + 1);
        if (!body.empty() && body.back() == '\n') body.pop_back();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) outcome = "process died";
        std::string limit = s.limit ? std::to_string(s.limit) : "none";
        std::printf("%-48s %12s  %-18s %12s %9.2f %12.1f\n", s.name, limit.c_str(), outcome.c_str(), body.c_str(),
                    seconds, double(usage.ru_maxrss) / 1024.0);
        std::fflush(stdout);
    }
    std::printf("interim heads without end beside a plain request, time-out 10 s\n");
    std::fflush(stdout);
    auto start = std::chrono::steady_clock::now();
    pid_t child = ::fork();
    if (child == 0) besideInterimHeads(port, otherPort);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    std::printf("  (process %.2f s, peak RSS %.1f MB)\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                double(usage.ru_maxrss) / 1024.0);
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    return 0;
}
