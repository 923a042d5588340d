#include "lib/http/PacScript.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "lib/http/pac/PacWire.h"
#include "platform/foundation/Resetters.h"
#include "platform/foundation/ThreadSafety.h"

namespace http {
namespace {

using PacClock = std::chrono::steady_clock;

foundation::Mutex& hooksMutex() {
    static auto* m = new foundation::Mutex();
    return *m;
}
PacScript::Resolver& resolverHook() REQUIRES(hooksMutex()) {
    static auto* r = new PacScript::Resolver();
    return *r;
}
std::function<std::string()>& myIpHook() REQUIRES(hooksMutex()) {
    static auto* f = new std::function<std::string()>();
    return *f;
}
[[maybe_unused]] const bool gPacScriptRegistered =
    (foundation::registerResetter("http.pacHooks", foundation::ResetPhase::Service,
                                  [] {
                                      PacScript::setResolver(nullptr);
                                      PacScript::setMyIpAddress(nullptr);
                                  }),
     true);

std::optional<std::string> systemResolve(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) return std::nullopt;
    char buf[INET_ADDRSTRLEN] = {0};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr, buf, sizeof buf);
    freeaddrinfo(res);
    return std::string(buf);
}

std::string systemMyIp() {
    ifaddrs* list = nullptr;
    std::string found = "127.0.0.1";
    if (getifaddrs(&list) != 0) return found;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        if ((i->ifa_flags & IFF_LOOPBACK) || !(i->ifa_flags & IFF_UP)) continue;
        char buf[INET_ADDRSTRLEN] = {0};
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, buf, sizeof buf);
        found = buf;
        break;
    }
    freeifaddrs(list);
    return found;
}

std::optional<std::string> resolve(const std::string& host) {
    PacScript::Resolver r;
    {
        foundation::MutexGuard lock(hooksMutex());
        r = resolverHook();
    }
    return r ? r(host) : systemResolve(host);
}

// A name looked up on a thread of its own, so that the script waits for it no
// longer than its time allows: a name server that does not answer cannot hold
// the script past its limit. A lookup given up on finishes by itself.
// Its lock stays a std::mutex: the wait below needs std::unique_lock, which
// the thread-safety analysis does not follow.
struct PendingLookup {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::optional<std::string> address;
};

// False when the time ran out before the answer came.
bool resolveBefore(const std::string& host, std::chrono::steady_clock::time_point deadline,
                   std::optional<std::string>* address) {
    auto lookup = std::make_shared<PendingLookup>();
    try {
        std::thread([lookup, host] {
            auto found = resolve(host);
            std::lock_guard<std::mutex> lock(lookup->mutex);
            lookup->address = std::move(found);
            lookup->finished = true;
            lookup->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        *address = resolve(host);  // no thread to spare: looked up here
        return true;
    }
    std::unique_lock<std::mutex> lock(lookup->mutex);
    if (!lookup->done.wait_until(lock, deadline, [&] { return lookup->finished; })) return false;
    *address = std::move(lookup->address);
    return true;
}

std::string myIpAddress() {
    std::function<std::string()> f;
    {
        foundation::MutexGuard lock(hooksMutex());
        f = myIpHook();
    }
    return f ? f() : systemMyIp();
}

// The runner program: beside the program that runs (the app's folder), else
// where this build put it (a test program lives elsewhere).
std::string runnerPath() {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        std::string beside = (self.parent_path() / "quenta-pac").string();
        if (::access(beside.c_str(), X_OK) == 0) return beside;
    }
#ifdef QUENTA_PAC_RUNNER_BUILT
    if (::access(QUENTA_PAC_RUNNER_BUILT, X_OK) == 0) return QUENTA_PAC_RUNNER_BUILT;
#endif
    return {};
}

// One run of the runner: the process, the socket to it, and what it said.
class RunnerProcess {
public:
    RunnerProcess() = default;
    RunnerProcess(const RunnerProcess&) = delete;
    RunnerProcess& operator=(const RunnerProcess&) = delete;
    // The runner is stopped, if it still runs, and waited for.
    ~RunnerProcess() {
        if (fd_ >= 0) ::close(fd_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            reap();
        }
    }

    // Starts the runner with the time it may take; false when it cannot.
    bool start(const std::string& path, double seconds) {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        std::string limit = std::to_string(seconds);
        char* argv[] = {const_cast<char*>(path.c_str()), limit.data(), nullptr};
        char* envp[] = {nullptr};
        int rc = ::posix_spawn(&pid_, path.c_str(), &actions, &attributes, argv, envp);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
        fd_ = ends[0];
        if (rc != 0) {
            pid_ = -1;
            return false;
        }
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
        return true;
    }

    void send(char type, const std::string& body) { outbox_ += pacwire::frame(type, body); }

    // Waits for the runner's next message until the deadline, sending what
    // is queued meanwhile. False when the time is up or the runner is gone
    // or broken.
    bool receive(PacClock::time_point deadline, char* type, std::string* body) {
        for (;;) {
            if (inbox_.size() >= pacwire::kHeaderBytes) {
                const uint32_t n = pacwire::bodyLength(inbox_.data());
                if (n > pacwire::kMaxBody) return false;
                if (inbox_.size() >= pacwire::kHeaderBytes + n) {
                    *type = inbox_[0];
                    *body = inbox_.substr(pacwire::kHeaderBytes, n);
                    inbox_.erase(0, pacwire::kHeaderBytes + n);
                    return true;
                }
            }
            if (!exchange(deadline)) return false;
        }
    }

    // True when the runner ended by its own processor limit.
    bool endedOnProcessorLimit() {
        if (pid_ <= 0) return false;
        ::kill(pid_, SIGKILL);
        return reap() == SIGXCPU;
    }

private:
    // One wait on the socket: sends, reads. False at the deadline, at the
    // end of the runner's output, or on an error.
    bool exchange(PacClock::time_point deadline) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - PacClock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd_, short(POLLIN | (outbox_.empty() ? 0 : POLLOUT)), 0};
        int ready = ::poll(&p, 1, int(std::min<int64_t>(left, 1000)));
        if (ready < 0 && errno != EINTR) return false;
        if (ready <= 0) return true;
        if ((p.revents & POLLOUT) && !outbox_.empty()) {
            ssize_t put = ::send(fd_, outbox_.data(), outbox_.size(), MSG_NOSIGNAL);
            if (put < 0 && errno != EAGAIN && errno != EINTR) return false;
            if (put > 0) outbox_.erase(0, size_t(put));
        }
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[16384];
            ssize_t got = ::recv(fd_, buf, sizeof buf, 0);
            if (got == 0) return false;
            if (got < 0 && errno != EAGAIN && errno != EINTR) return false;
            if (got > 0) inbox_.append(buf, size_t(got));
        }
        return true;
    }
    // Waits for the runner's end: the signal that ended it, or 0.
    int reap() {
        int status = 0;
        pid_t done;
        do {
            done = ::waitpid(pid_, &status, 0);
        } while (done < 0 && errno == EINTR);
        pid_ = -1;
        return done > 0 && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    std::string outbox_, inbox_;
};

// Runs the script in a started runner until it answers, fails or its time is up.
foundation::Result<std::string> converse(RunnerProcess& runner, PacClock::time_point deadline) {
    const auto timedOut = [] { return makeHttpError(kPacTimedOut, "the script ran too long"); };
    for (;;) {
        char type = 0;
        std::string body;
        if (!runner.receive(deadline, &type, &body)) {
            if (PacClock::now() >= deadline) return timedOut();
            if (runner.endedOnProcessorLimit()) return timedOut();
            return makeHttpError(kPacScriptFailed, "the script engine stopped without an answer");
        }
        if (type == 'R') return body;
        if (type == 'E' && !body.empty()) {
            const int code = uint8_t(body[0]);
            if (code < kPacEngineUnavailable || code > kPacTimedOut) break;
            return makeHttpError(code, body.substr(1));
        }
        if (type == 'M') {
            runner.send('A', myIpAddress());
        } else if (type == 'D') {
            std::optional<std::string> address;
            if (!resolveBefore(body, deadline, &address)) return timedOut();
            runner.send(address ? 'A' : 'N', address.value_or(""));
        } else {
            break;
        }
    }
    return makeHttpError(kPacScriptFailed, "the script engine gave no answer it should");
}

}  // namespace

void PacScript::setResolver(Resolver r) {
    foundation::MutexGuard lock(hooksMutex());
    resolverHook() = std::move(r);
}

void PacScript::setMyIpAddress(std::function<std::string()> provider) {
    foundation::MutexGuard lock(hooksMutex());
    myIpHook() = std::move(provider);
}

foundation::Result<std::string> PacScript::findProxyForURL(const std::string& script, const std::string& url,
                                                           const std::string& host, double timeLimitSeconds) {
    const auto started = PacClock::now();
    const double seconds = std::clamp(timeLimitSeconds, 0.0, 86400.0);
    const auto deadline = started + std::chrono::microseconds(int64_t(seconds * 1e6));
    if (seconds <= 0) return makeHttpError(kPacTimedOut, "the script ran too long");
    if (script.size() > pacwire::kMaxBody || url.size() > pacwire::kMaxBody || host.size() > pacwire::kMaxBody)
        return makeHttpError(kPacScriptFailed, "the script is larger than the engine takes");
    const std::string path = runnerPath();
    RunnerProcess runner;
    if (path.empty() || !runner.start(path, seconds))
        return makeHttpError(kPacEngineUnavailable, "the script engine could not start");
    runner.send('S', script);
    runner.send('U', url);
    runner.send('H', host);
    return converse(runner, deadline);  // the runner is stopped, if it still runs, as it goes
}

}  // namespace http
