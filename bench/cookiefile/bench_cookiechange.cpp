// What one cookie change costs the thread that makes it (the request thread
// stores a reply's cookies this way) in a full store: 3,000 persistent
// cookies of 4 KB each, a file of about 12 MB. Each round stores one new
// value of a cookie, so the persistent cookies change and the file is saved;
// the figure is the call's time on the calling thread, and then how long the
// save itself took to reach the file (flush()).
//
//   bench_cookiechange [rounds]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/net/HttpCookie.h"

namespace {

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 1000.0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    char folder[] = "/tmp/bench-cookiechange-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    const std::string path = std::string(folder) + "/cookies";
    {
        net::HttpCookieStorage storage([&] { return path; });
        const std::string value(net::kMaxCookieBytes - 64, 'v');
        for (size_t i = 0; i < net::kMaxCookies; ++i)
            storage.setCookie(net::HttpCookie{"c" + std::to_string(i), value,
                                              "site" + std::to_string(i / net::kMaxCookiesPerDomain) + ".example", "/",
                                              true, false, false, 4000000000.0});
    }
    net::HttpCookieStorage storage([&] { return path; });
    std::printf("cookies %zu\n", storage.cookies().size());
    std::vector<double> call, saved;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        storage.setCookie(
            net::HttpCookie{"c0", "round" + std::to_string(r), "site0.example", "/", true, false, false, 4000000000.0});
        call.push_back(since(start));
        storage.flush();
        saved.push_back(since(start));
    }
    std::printf("%-40s %10.2f ms\n", "the change on the calling thread", median(call));
    std::printf("%-40s %10.2f ms\n", "until the file holds it", median(saved));
    std::remove(path.c_str());
    rmdir(folder);
    return 0;
}
