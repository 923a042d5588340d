// Requests behind proxy auto-configuration scripts, on the one request
// thread: when requests finish beside a script that runs, several scripts at
// once, answers of 10 MB, and a script whose download trickles.
//
//   beside a script   an endless script (time-out 3 s) and five plain
//                     requests started after it: when each finishes
//   four at once      four requests whose scripts (downloaded) work 1 s each
//                     and name this server as their proxy: when each
//                     finishes, and whether its script's proxy was used
//   10 MB answers     a script answering 10 MB of "PROXY a.example:1; " or
//                     of "DIRECT; ": the request's time and the caller's
//                     peak resident size (the runner is another process);
//                     the baseline is a plain request
//   trickled script   the script's download sent at 1 byte a second,
//                     time-out 3 s: when the request finishes
//   endless file      the script read from file:///dev/zero, time-out 10 s:
//                     the request's time and the caller's peak resident size
//
// The server runs in a process of its own; each scenario runs in a fresh
// child process, which prints its own peak resident size; the one the parent
// reads when it ends holds the script runners' too (the child waits for
// them).
// Times are from the start of the scenario's first request.
//
//   bench_pacscripts
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/Loopback.h"
#include "lib/http/HttpRequest.h"
#include "platform/foundation/RunLoop.h"

namespace {

int gPort = 0;

using benchloopback::writeAll;

std::string reply(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

std::string script(const std::string& body) { return "function FindProxyForURL(u, h) { " + body + " }\n"; }

void serveOne(int fd) {
    std::string head;
    if (!benchloopback::readHead(fd, &head)) return;
    const std::string line = head.substr(0, head.find("\r\n"));
    const std::string self = "PROXY 127.0.0.1:" + std::to_string(gPort);
    const auto is = [&](const char* path) { return line.find(std::string("GET ") + path + " ") == 0; };
    if (line.find("GET http://") == 0) {
        writeAll(fd, reply("proxied"));  // a request sent through this server as its proxy
    } else if (is("/endless.pac")) {
        writeAll(fd, reply(script("for (;;) {}")));
    } else if (is("/busy.pac")) {
        writeAll(fd, reply(script("var t = Date.now(); while (Date.now() - t < 1000) {} return '" + self + "';")));
    } else if (is("/proxy10m.pac")) {
        writeAll(fd, reply(script("return 'PROXY a.example:1; '.repeat(" + std::to_string((10 << 20) / 19) + ");")));
    } else if (is("/direct10m.pac")) {
        writeAll(fd, reply(script("return 'DIRECT; '.repeat(" + std::to_string((10 << 20) / 8) + ");")));
    } else if (is("/trickle.pac")) {
        const std::string body = script("return 'DIRECT';");
        std::string h = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
        bool ok = writeAll(fd, h);
        for (size_t i = 0; ok && i < body.size(); ++i) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            ok = writeAll(fd, body.substr(i, 1));
        }
    } else {
        writeAll(fd, reply("plain"));
    }
    ::close(fd);
}

[[noreturn]] void runServer(int listenFd) {
    while (true) {
        int fd = ::accept(listenFd, nullptr, nullptr);
        if (fd < 0) continue;
        std::thread([fd] { serveOne(fd); }).detach();
    }
}

using Clock = std::chrono::steady_clock;

struct Started {
    http::HttpRequestRef request;
    std::string name;
    bool ended = false;
    double at = 0;
};

// Starts the requests asynchronously, each noting when it ended.
void startAll(std::vector<Started>& list, Clock::time_point t0) {
    for (auto& s : list) {
        Started* one = &s;
        auto done = [one, t0] {
            one->ended = true;
            one->at = std::chrono::duration<double>(Clock::now() - t0).count();
        };
        s.request->setCompletionBlock(done);
        s.request->setFailedBlock(done);
        s.request->startAsynchronous();
    }
}

// Waits for all of them; prints when each ended and how.
void waitAndPrint(std::vector<Started>& list) {
    foundation::RunLoop::main().runUntil(
        [&] {
            for (auto& s : list)
                if (!s.ended) return false;
            return true;
        },
        300);
    for (auto& s : list) {
        std::string outcome = !s.ended             ? "not ended"
                              : s.request->error() ? "failed: " + s.request->error()->message
                                                   : "finished: " + s.request->responseString().value_or("");
        std::printf("  %-30s %7.2f s  %s\n", s.name.c_str(), s.at, outcome.c_str());
    }
}

http::HttpRequestRef request(const std::string& url, const std::string& pac, double timeOut) {
    auto r = http::HttpRequest::requestWithURL(url);
    if (!pac.empty()) r->setPACurl(net::Url::parse("http://127.0.0.1:" + std::to_string(gPort) + pac));
    r->setTimeOutSeconds(timeOut);
    return r;
}

std::string local(const std::string& path) { return "http://127.0.0.1:" + std::to_string(gPort) + path; }

// The plain requests start 0.3 s after the script's request: its script then
// runs (its download takes milliseconds).
void besideAScript() {
    std::vector<Started> scripted, plain;
    scripted.push_back({request(local("/plain"), "/endless.pac", 3), "endless script, time-out 3 s"});
    for (int i = 0; i < 5; ++i) plain.push_back({request(local("/plain"), "", 3), "plain " + std::to_string(i + 1)});
    const auto t0 = Clock::now();
    startAll(scripted, t0);
    foundation::RunLoop::main().runUntil([] { return false; }, 0.3);
    startAll(plain, t0);
    waitAndPrint(plain);
    waitAndPrint(scripted);
}

void fourAtOnce() {
    std::vector<Started> list;
    for (int i = 0; i < 4; ++i) {
        const std::string host = "http://scripted" + std::to_string(i + 1) + ".test/";
        list.push_back({request(host, "/busy.pac", 3), "scripted " + std::to_string(i + 1)});
    }
    startAll(list, Clock::now());
    waitAndPrint(list);
}

void answer(const char* pac) {
    std::vector<Started> list;
    list.push_back({request(local("/plain"), pac ? pac : "", 30), pac ? pac : "no script"});
    startAll(list, Clock::now());
    waitAndPrint(list);
}

void endlessFile() {
    std::vector<Started> list;
    auto r = request(local("/plain"), "", 10);
    r->setPACurl(net::Url::parse("file:///dev/zero"));
    list.push_back({r, "file:///dev/zero, time-out 10 s"});
    startAll(list, Clock::now());
    waitAndPrint(list);
}

void trickled() {
    std::vector<Started> list;
    list.push_back({request(local("/plain"), "/trickle.pac", 3), "script at 1 byte/s"});
    startAll(list, Clock::now());
    waitAndPrint(list);
}

}  // namespace

int main() {
    int port = 0;
    int listenFd = benchloopback::listenOnLoopback(64, &port);
    if (listenFd < 0) return 1;
    gPort = port;
    pid_t server = ::fork();
    if (server == 0) runServer(listenFd);
    ::close(listenFd);

    struct Scenario {
        const char* name;
        std::function<void()> run;
    };
    const Scenario scenarios[] = {
        {"five plain requests beside a running script", besideAScript},
        {"four script-governed requests at once", fourAtOnce},
        {"baseline: a plain request", [] { answer(nullptr); }},
        {"an answer of 10 MB of \"PROXY a.example:1; \"", [] { answer("/proxy10m.pac"); }},
        {"an answer of 10 MB of \"DIRECT; \"", [] { answer("/direct10m.pac"); }},
        {"a script downloaded at 1 byte/s, time-out 3 s", trickled},
        {"a script file that never ends, time-out 10 s", endlessFile},
    };
    for (const Scenario& s : scenarios) {
        std::printf("%s\n", s.name);
        std::fflush(stdout);  // the child must not print what the parent still holds
        auto start = Clock::now();
        pid_t child = ::fork();
        if (child == 0) {
            s.run();
            rusage self{};
            ::getrusage(RUSAGE_SELF, &self);
            std::printf("  (the caller's own peak RSS %.1f MB)\n", double(self.ru_maxrss) / 1024.0);
            std::fflush(stdout);
            std::_Exit(0);
        }
        int status = 0;
        rusage usage{};
        ::wait4(child, &status, 0, &usage);
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::printf("  (process %.2f s, peak RSS %.1f MB with the script runners%s)\n", seconds,
                    double(usage.ru_maxrss) / 1024.0, WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : ", died");
        std::fflush(stdout);
    }
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    return 0;
}
