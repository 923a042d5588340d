#include "tests/support/TestSupport.h"

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "platform/foundation/Paths.h"

namespace testsupport {

std::string home() {
    const char* h = std::getenv("QUENTA_HOME");
    if (!h) throw std::runtime_error("QUENTA_HOME is not set");
    return h;
}

std::string scratchRoot() {
    const char* t = std::getenv("TMPDIR");
    return t && *t ? t : "/tmp";
}

std::string tempDir(const std::string& name) {
    std::string dir = foundation::joinPath(home(), "tmp-" + name);
    foundation::removeItem(dir);
    foundation::createDirectories(dir);
    return dir;
}

HomeOnDisk::HomeOnDisk() : previous_(home()) {
    std::string pattern = "/var/tmp/quenta-disk-home-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("no folder can be made in /var/tmp");
    folder_ = pattern;
    ::chmod(folder_.c_str(), 0755);
    ::setenv("QUENTA_HOME", folder_.c_str(), 1);
}

HomeOnDisk::~HomeOnDisk() {
    ::setenv("QUENTA_HOME", previous_.c_str(), 1);
    foundation::removeItem(folder_);
}

std::string sourcePath(const std::string& relative) { return std::string(QUENTA_SOURCE_DIR) + "/" + relative; }

namespace {

// A TCP socket bound to a port the kernel picks on 127.0.0.1; returns its
// descriptor and sets `port`.
int boundLoopbackSocket(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        throw std::runtime_error("bind failed");
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

}  // namespace

int freePort() {
    int port = 0;
    ::close(boundLoopbackSocket(port));
    return port;
}

RefusingPort::RefusingPort() : fd_(boundLoopbackSocket(port_)) {}

RefusingPort::~RefusingPort() { ::close(fd_); }

std::string RefusingPort::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace testsupport

namespace testsupport {

double timeScale() {
    if (const char* set = std::getenv("QUENTA_TEST_TIME_SCALE"); set && *set) {
        const double scale = std::atof(set);
        if (scale > 0) return scale;
    }
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return 3;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return 3;
#else
    return 1;
#endif
#else
    return 1;
#endif
}

double patience(double seconds) { return seconds * timeScale(); }

bool waitFor(const std::function<bool()>& done, double seconds) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(patience(seconds));
    while (!done()) {
        if (std::chrono::steady_clock::now() >= limit) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

unsigned unprivilegedUid() { return ::geteuid() == 0 ? 65534 : ::geteuid(); }
unsigned unprivilegedGid() { return ::geteuid() == 0 ? 65534 : ::getegid(); }

bool openFoldersDownTo(const std::string& folder) {
    for (std::string p = folder; p.size() >= home().size(); p = p.substr(0, p.rfind('/')))
        if (::chmod(p.c_str(), 0755) != 0) return false;
    return true;
}

int runAsUnprivilegedUser(const std::function<int()>& body, unsigned alarmSeconds) {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        const uid_t user = unprivilegedUid();
        const gid_t group = unprivilegedGid();
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(group, group, group) != 0 ||
                                 ::setresuid(user, user, user) != 0))
            ::_exit(2);
        ::alarm(alarmSeconds);
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

bool ChildRun::exitedCleanly() const { return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

ChildRun runDisabledCasesInAChild(const std::string& filter) {
    ChildRun run;
    char self[4096] = {0};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return run;
    const std::string command =
        std::string("'") + self + "' --gtest_also_run_disabled_tests --gtest_filter='" + filter + "' 2>&1";
    FILE* child = popen(command.c_str(), "r");
    if (!child) return run;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, child)) run.output.append(buffer, n);
    run.status = pclose(child);
    return run;
}

}  // namespace testsupport
