// Time and peak memory of the cookie store's first use on hostile cookie
// files as large as the store reads (kMaxCookieFileBytes), and on a full
// store's own file: many tiny cookies of distinct domains, only newlines,
// only tabs. Each load runs in a fresh child process, whose peak resident
// size the parent reads when it ends; the time is the child's, from before
// the store is made until its cookies are in.
//
//   bench_cookiefile
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/net/HttpCookie.h"

namespace {

struct Scenario {
    const char* name;
    void (*write)(std::ofstream& out);
};

void tinyCookies(std::ofstream& out) {
    size_t written = 0;
    for (size_t i = 0; written < net::kMaxCookieFileBytes - 64; ++i) {
        const std::string line = "n\tv\td" + std::to_string(i) + ".example\t/\t1\t0\t0\t4000000000.000\n";
        out << line;
        written += line.size();
    }
}

void fill(std::ofstream& out, char c) {
    const std::string chunk(1 << 20, c);
    for (size_t left = net::kMaxCookieFileBytes; left > 0;) {
        const size_t n = std::min(left, chunk.size());
        out.write(chunk.data(), std::streamsize(n));
        left -= n;
    }
}

void fullStore(std::ofstream& out) {
    for (size_t i = 0; i < net::kMaxCookies; ++i)
        out << "session" << i << "\t" << std::string(200, 'v') << "\tsite" << i / net::kMaxCookiesPerDomain
            << ".example\t/\t1\t1\t1\t4000000000.000\n";
}

const Scenario kScenarios[] = {
    {"a full store's own file", fullStore},
    {"tiny cookies of distinct domains", tinyCookies},
    {"newlines", [](std::ofstream& out) { fill(out, '\n'); }},
    {"tabs", [](std::ofstream& out) { fill(out, '\t'); }},
};

}  // namespace

int main() {
    char folder[] = "/tmp/bench-cookiefile-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    std::printf("%-34s %10s %10s %8s %12s\n", "cookie file", "MB", "seconds", "kept", "peak MiB");
    for (const Scenario& s : kScenarios) {
        const std::string path = std::string(folder) + "/cookies";
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            s.write(out);
        }
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        const double megabytes = double(in.tellg()) / 1e6;
        int pipeFds[2];
        if (pipe(pipeFds) != 0) return 1;
        const pid_t child = fork();
        if (child == 0) {
            close(pipeFds[0]);
            const auto start = std::chrono::steady_clock::now();
            net::HttpCookieStorage storage([&] { return path; });
            const size_t kept = storage.cookies().size();
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            char line[64];
            const int n = std::snprintf(line, sizeof line, "%.3f %zu", seconds, kept);
            if (write(pipeFds[1], line, size_t(n)) != n) _exit(2);
            _exit(0);
        }
        close(pipeFds[1]);
        char answer[64] = {};
        const ssize_t got = read(pipeFds[0], answer, sizeof answer - 1);
        close(pipeFds[0]);
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        double seconds = 0;
        size_t kept = 0;
        if (got <= 0 || std::sscanf(answer, "%lf %zu", &seconds, &kept) != 2) {
            std::printf("%-34s %10.1f %10s\n", s.name, megabytes, "failed");
            continue;
        }
        std::printf("%-34s %10.1f %10.3f %8zu %12.1f\n", s.name, megabytes, seconds, kept,
                    double(usage.ru_maxrss) / 1024.0);
        std::remove(path.c_str());
        std::remove((path + ".damaged").c_str());
    }
    std::remove((std::string(folder) + "/cookies").c_str());
    rmdir(folder);
    return 0;
}
