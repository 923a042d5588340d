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
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "lib/http/pac/PacWire.h"
#include "platform/foundation/Resetters.h"
#include "platform/foundation/RunLoop.h"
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

// The runner's process: started with the socket it talks over, stopped
// (killed, if it still runs, and waited for) when done with.
class RunnerProcess {
public:
    RunnerProcess() = default;
    RunnerProcess(const RunnerProcess&) = delete;
    RunnerProcess& operator=(const RunnerProcess&) = delete;
    ~RunnerProcess() { stop(); }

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

    // The caller's end of the socket (non-blocking); -1 once stopped.
    int fd() const { return fd_; }

    // Closes the socket, kills the runner if it still runs and waits for it;
    // true when it had ended by its own processor limit.
    bool stop() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (pid_ <= 0) return false;
        ::kill(pid_, SIGKILL);
        return reap() == SIGXCPU;
    }

private:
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
};

HttpErrorRef timedOutError() { return makeHttpError(kPacTimedOut, "the script ran too long"); }

// Writes a whole message to a socket that is non-blocking (waiting while it
// is full); false when the other end is gone.
bool sendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t put = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (put > 0) {
            sent += size_t(put);
        } else if (put < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 1000) < 0 && errno != EINTR) return false;
        } else if (!(put < 0 && errno == EINTR)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The conversation with one runner, on the run loop of the thread that
// started it: what is queued for the runner goes out when its socket takes
// it, what it says is read when it comes, and the deadline is a timer of the
// same loop. Every entry keeps the run alive until it returns, so `done` may
// drop it.
class PacScript::Run : public std::enable_shared_from_this<PacScript::Run> {
public:
    Run(std::string mode, std::function<void(Answer)> done)
        : loop_(&foundation::RunLoop::current()), mode_(std::move(mode)), done_(std::move(done)) {}
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;
    ~Run() {
        if (watch_) watch_->cancel();
        if (deadlineTimer_) deadlineTimer_->invalidate();
    }

    void begin(const std::string& script, const std::string& url, const std::string& host, double seconds) {
        std::weak_ptr<Run> weak = weak_from_this();
        if (!(seconds > 0)) return finishLater(timedOutError());  // none, or no number
        deadline_ = PacClock::now() + std::chrono::microseconds(int64_t(seconds * 1e6));
        if (script.size() > pacwire::kMaxBody || url.size() > pacwire::kMaxBody || host.size() > pacwire::kMaxBody)
            return finishLater(makeHttpError(kPacScriptFailed, "the script is larger than the engine takes"));
        const std::string path = runnerPath();
        if (path.empty() || !runner_.start(path, seconds))
            return finishLater(makeHttpError(kPacEngineUnavailable, "the script engine could not start"));
        outbox_ = pacwire::frame('S', script) + pacwire::frame('U', url) + pacwire::frame('H', host);
        watch_ = loop_->watchFd(
            runner_.fd(), POLLIN | POLLOUT,
            [weak](int, short revents) {
                if (auto self = weak.lock()) self->onSocket(revents);
            },
            mode_);
        deadlineTimer_ = loop_->performAfter(
            seconds,
            [weak] {
                if (auto self = weak.lock()) self->finish(timedOutError());
            },
            mode_);
    }

private:
    void finishLater(HttpErrorRef error) {
        std::weak_ptr<Run> weak = weak_from_this();
        loop_->post(
            [weak, error] {
                if (auto self = weak.lock()) self->finish(error);
            },
            mode_);
    }

    void onSocket(short revents) {
        auto keep = shared_from_this();
        if (finished_) return;
        bool over = false;
        if ((revents & POLLOUT) && !outbox_.empty()) over = !flush();
        if (!over && (revents & (POLLIN | POLLHUP | POLLERR))) over = !readAvailable();
        takeMessages();
        if (finished_) return;
        if (over) return finishWithoutAnswer();
        watch_->setEvents(short(POLLIN | (outbox_.empty() ? 0 : POLLOUT)));
    }

    // False when the runner's end is closed or broken.
    bool flush() {
        ssize_t put = ::send(runner_.fd(), outbox_.data(), outbox_.size(), MSG_NOSIGNAL);
        if (put > 0) outbox_.erase(0, size_t(put));
        return put >= 0 || errno == EAGAIN || errno == EINTR;
    }

    // Reads what the runner sent, but no more than a message's bound at a
    // time; false at the end of its output or on an error.
    bool readAvailable() {
        char buf[16384];
        for (size_t got = 0; got < pacwire::kMaxRunnerMessage;) {
            ssize_t n = ::recv(runner_.fd(), buf, sizeof buf, 0);
            if (n == 0) return false;
            if (n < 0) return errno == EAGAIN || errno == EINTR;
            inbox_.append(buf, size_t(n));
            got += size_t(n);
        }
        return true;
    }

    // Acts on each whole message received; the first over the bound ends the
    // run before its body is read.
    void takeMessages() {
        while (!finished_ && inbox_.size() >= pacwire::kHeaderBytes) {
            const uint32_t n = pacwire::bodyLength(inbox_.data());
            if (n > pacwire::kMaxRunnerMessage)
                return finish(makeHttpError(
                    kPacScriptFailed,
                    "the script's answer is longer than " + std::to_string(pacwire::kMaxRunnerMessage) + " bytes"));
            if (inbox_.size() < pacwire::kHeaderBytes + n) return;
            const char type = inbox_[0];
            std::string body = inbox_.substr(pacwire::kHeaderBytes, n);
            inbox_.erase(0, pacwire::kHeaderBytes + n);
            takeMessage(type, body);
        }
    }

    void takeMessage(char type, const std::string& body) {
        if (type == 'R') return finish(body);
        if (type == 'E' && !body.empty()) {
            const int code = uint8_t(body[0]);
            if (code >= kPacEngineUnavailable && code <= kPacTimedOut)
                return finish(makeHttpError(code, body.substr(1)));
        } else if (type == 'M') {
            outbox_ += pacwire::frame('A', myIpAddress());
            return;
        } else if (type == 'D') {
            return lookUp(body);
        }
        finish(makeHttpError(kPacScriptFailed, "the script engine gave no answer it should"));
    }

    // The runner waits for the answer and says nothing meanwhile, so the
    // lookup's thread writes the answer to it itself, on a socket of its own
    // (a duplicate of the run's, whose queue is empty while the runner
    // asks). A lookup still on its way when the run ends finishes by itself:
    // its write then fails, harmlessly.
    void lookUp(const std::string& host) {
        const int fd = ::fcntl(runner_.fd(), F_DUPFD_CLOEXEC, 0);
        if (fd >= 0) {
            try {
                std::thread([fd, host] {
                    auto address = resolve(host);
                    sendAll(fd, pacwire::frame(address ? 'A' : 'N', address.value_or("")));
                    ::close(fd);
                }).detach();
                return;
            } catch (const std::system_error&) {
                ::close(fd);
            }
        }
        auto address = resolve(host);  // no thread to spare: looked up here
        outbox_ += pacwire::frame(address ? 'A' : 'N', address.value_or(""));
    }

    void finishWithoutAnswer() {
        const bool processorLimit = runner_.stop();
        if (processorLimit || PacClock::now() >= deadline_) return finish(timedOutError());
        finish(makeHttpError(kPacScriptFailed, "the script engine stopped without an answer"));
    }

    void finish(Answer answer) {
        auto keep = shared_from_this();
        if (finished_) return;
        finished_ = true;
        if (watch_) watch_->cancel();
        if (deadlineTimer_) deadlineTimer_->invalidate();
        runner_.stop();
        auto done = std::move(done_);
        if (done) done(std::move(answer));
    }

    foundation::RunLoop* loop_;
    std::string mode_;
    std::function<void(Answer)> done_;
    RunnerProcess runner_;
    foundation::FdWatchRef watch_;
    foundation::TimerRef deadlineTimer_;
    PacClock::time_point deadline_;
    std::string outbox_, inbox_;
    bool finished_ = false;
};

void PacScript::setResolver(Resolver r) {
    foundation::MutexGuard lock(hooksMutex());
    resolverHook() = std::move(r);
}

void PacScript::setMyIpAddress(std::function<std::string()> provider) {
    foundation::MutexGuard lock(hooksMutex());
    myIpHook() = std::move(provider);
}

PacScript::RunRef PacScript::start(const std::string& script, const std::string& url, const std::string& host,
                                   double timeLimitSeconds, const std::string& mode, std::function<void(Answer)> done) {
    auto run = std::make_shared<Run>(mode, std::move(done));
    run->begin(script, url, host, std::clamp(timeLimitSeconds, 0.0, 86400.0));
    return run;
}

PacScript::Answer PacScript::findProxyForURL(const std::string& script, const std::string& url, const std::string& host,
                                             double timeLimitSeconds) {
    static const std::string kMode = "PacScriptRunLoopMode";
    std::optional<Answer> answer;
    auto run = start(script, url, host, timeLimitSeconds, kMode, [&answer](Answer a) { answer = std::move(a); });
    foundation::RunLoop& loop = foundation::RunLoop::current();
    while (!answer) loop.runOnce(kMode, 1e10);
    return std::move(*answer);
}

}  // namespace http
