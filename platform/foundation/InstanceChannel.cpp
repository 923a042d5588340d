#include "platform/foundation/InstanceChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/foundation/DataFolderLock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Text.h"

namespace foundation {

namespace {

constexpr const char* kTaken = "ok\n";
constexpr const char* kRefused = "refused\n";
constexpr const char* kGone = "gone\n";
// How long a second start waits for a door that is not open yet, and for
// the answer once it has spoken.
constexpr auto kDoorPatience = std::chrono::seconds(5);
constexpr auto kAnswerPatience = std::chrono::seconds(30);

bool isSchemeStart(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isSchemeByte(unsigned char c) {
    return isSchemeStart(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

bool isSourceByte(unsigned char c) { return isSchemeByte(c) && c != '+'; }

bool hasControl(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

// The socket's address: its path, or, when the path is longer than an
// address holds, the same file reached through the open folder.
std::optional<sockaddr_un> doorAddress(const std::string& path, int folderFd) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string name = path;
    if (name.size() >= sizeof address.sun_path)
        name = "/proc/self/fd/" + std::to_string(folderFd) + "/" + InstanceChannel::kFileName;
    if (name.size() >= sizeof address.sun_path) return std::nullopt;
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    return address;
}

// Whether the process at the other end of a connected socket runs as this
// user.
bool sameUser(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

// Splits a request as received: the URL and the source, each ended by a
// zero byte, nothing after.
std::optional<InstanceChannel::Request> parseRequest(const std::string& received) {
    const size_t first = received.find('\0');
    if (first == std::string::npos) return std::nullopt;
    const size_t second = received.find('\0', first + 1);
    if (second == std::string::npos || second + 1 != received.size()) return std::nullopt;
    return InstanceChannel::Request{received.substr(0, first), received.substr(first + 1, second - first - 1)};
}

}  // namespace

std::optional<std::string> InstanceChannel::problemWith(const Request& request) {
    const std::string& url = request.url;
    if (url.empty()) return "链接是空的";
    if (url.size() > kMaxURLBytes) return "链接太长（超过 " + std::to_string(kMaxURLBytes) + " 字节）";
    if (!isValidUtf8(url) || hasControl(url)) return "链接含有无效的字符";
    size_t scheme = 0;
    while (scheme < url.size() && isSchemeByte(static_cast<unsigned char>(url[scheme]))) ++scheme;
    if (scheme == 0 || scheme == url.size() || url[scheme] != ':' || !isSchemeStart(static_cast<unsigned char>(url[0])))
        return "链接没有协议名";
    if (request.sourceApplication.size() > kMaxSourceBytes) return "来源应用的标识太长";
    for (unsigned char c : request.sourceApplication)
        if (!isSourceByte(c)) return "来源应用的标识含有无效的字符";
    return std::nullopt;
}

// ---------------------------------------------------------------- the running program's side

Result<std::unique_ptr<InstanceChannel>> InstanceChannel::open(const DataFolderLock& lock,
                                                               std::function<void(const Request&)> deliver) {
    const std::string path = joinPath(lock.folder(), kFileName);
    auto fail = [&](const std::string& what) {
        return Error::make(kFoundationErrorDomain, kUnreachableError, what + " " + path + "：" + std::strerror(errno));
    };
    // Every request taken would be answered "ok" and then lost.
    if (!deliver) {
        log("instance channel: a door with no function to hand its requests to was refused");
        return Error::make(kFoundationErrorDomain, kUnreachableError,
                           "The door at " + path + " was not opened: no function to hand its requests to");
    }
    const auto address = doorAddress(path, lock.folderFd());
    if (!address) {
        errno = ENAMETOOLONG;
        return fail("无法打开");
    }
    // Only the lock's holder gets here: what is at the path was left by a
    // program that has ended.
    struct stat left {};
    if (::lstat(path.c_str(), &left) == 0 && !S_ISDIR(left.st_mode)) ::unlink(path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return fail("无法打开");
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, int(kQueuedCallers)) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return fail("无法打开");
    }
    return Result<std::unique_ptr<InstanceChannel>>(
        std::unique_ptr<InstanceChannel>(new InstanceChannel(lock, path, fd, std::move(deliver))));
}

InstanceChannel::InstanceChannel(const DataFolderLock& lock, std::string path, int fd,
                                 std::function<void(const Request&)> deliver)
    : lock_(lock), path_(std::move(path)), fd_(fd), deliver_(std::move(deliver)) {
    watchDoor();
}

void InstanceChannel::watchDoor() {
    watch_ = RunLoop::main().watchFd(
        fd_, POLLIN, [this](int, short) { acceptCallers(); }, kCommonModes);
}

InstanceChannel::~InstanceChannel() {
    *alive_ = false;
    if (watch_) watch_->cancel();
    while (!callers_.empty()) drop(callers_.begin()->first);
    ::close(fd_);
    // Not in a folder made again at the path: its door is another program's.
    if (mayWriteAt(path_)) ::unlink(path_.c_str());
}

void InstanceChannel::acceptCallers() {
    for (;;) {
        if (callers_.size() >= kMaxCallers) {
            // The rest wait in the queue until drop() frees a place.
            watch_->cancel();
            watch_ = nullptr;
            return;
        }
        const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // none waits (or too many files are open: the next turn tries again)
        }
        if (!sameUser(fd)) {
            log("instance channel: a caller of another user was turned away");
            ::close(fd);
            continue;
        }
        const int id = nextCaller_++;
        Caller& caller = callers_[id];
        caller.fd = fd;
        caller.watch = RunLoop::main().watchFd(
            fd, POLLIN, [this, id](int, short) { readFrom(id); }, kCommonModes);
        caller.limit = RunLoop::main().performAfter(kCallerTimeLimit, [this, id] {
            log("instance channel: a caller said nothing in time");
            drop(id);
        });
    }
}

void InstanceChannel::readFrom(int id) {
    auto it = callers_.find(id);
    if (it == callers_.end()) return;
    Caller& caller = it->second;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(caller.fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            drop(id);
            return;
        }
        if (n == 0) break;  // the whole request is in
        caller.received.append(buffer, size_t(n));
        if (caller.received.size() > kMaxRequestBytes) {
            log("instance channel: a request longer than ", kMaxRequestBytes, " bytes was refused");
            answer(id, kRefused);
            return;
        }
    }
    const auto request = parseRequest(caller.received);
    const auto problem = request ? problemWith(*request) : std::optional<std::string>("not a request");
    if (problem) {
        log("instance channel: a request was refused: ", *problem);
        answer(id, kRefused);
        return;
    }
    // The store and the defaults it would reach live in the folder: once
    // that is gone, "ok" would be a promise nothing keeps.
    if (!lock_.isStillAtItsPath()) {
        log("instance channel: a request was turned away: the data folder is gone");
        answer(id, kGone);
        return;
    }
    answer(id, kTaken);
    postToMain([alive = alive_, deliver = deliver_, request = *request] {
        if (*alive) deliver(request);
    });
}

void InstanceChannel::answer(int id, const char* text) {
    auto it = callers_.find(id);
    if (it == callers_.end()) return;
    // A few bytes into an empty socket buffer: they go at once, or the
    // caller has gone.
    if (::send(it->second.fd, text, std::strlen(text), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
        // Nobody to tell.
    }
    drop(id);
}

void InstanceChannel::drop(int id) {
    auto it = callers_.find(id);
    if (it == callers_.end()) return;
    it->second.watch->cancel();
    if (it->second.limit) it->second.limit->invalidate();
    ::close(it->second.fd);
    callers_.erase(it);
    if (!watch_ && *alive_) watchDoor();
}

// ---------------------------------------------------------------- the second start's side

namespace {

// Connects to the door at `path` in the open folder, waiting a while for a
// door not open yet or a full queue: the socket, or -1 with the errno in
// `error`.
int connectToDoor(const std::string& path, int folderFd, int& error) {
    using Clock = std::chrono::steady_clock;
    const auto address = doorAddress(path, folderFd);
    error = ENAMETOOLONG;
    const auto doorDeadline = Clock::now() + kDoorPatience;
    // A full queue makes connect wait: no longer than for a door not yet open.
    const timeval queuePatience{std::chrono::duration_cast<std::chrono::seconds>(kDoorPatience).count(), 0};
    while (address) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            error = errno;
            return -1;
        }
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &queuePatience, sizeof queuePatience);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) return fd;
        error = errno;
        ::close(fd);
        // Not open yet (the program has just started), or its queue is full.
        const bool later = error == ENOENT || error == ECONNREFUSED || error == EAGAIN || error == EINTR;
        if (!later || Clock::now() >= doorDeadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
}

}  // namespace

bool InstanceChannel::handOver(const std::string& folder, const Request& request, ErrorRef* error) {
    using Clock = std::chrono::steady_clock;
    const std::string path = joinPath(folder, kFileName);
    auto fail = [error](int code, const std::string& why) {
        if (error) *error = Error::make(kFoundationErrorDomain, code, "禾盾正在运行，但无法把链接交给它：" + why);
        return false;
    };
    if (auto problem = problemWith(request)) return fail(kRefusedError, *problem);
    std::string frame = request.url;
    frame += '\0';
    frame += request.sourceApplication;
    frame += '\0';

    const int folderFd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) return fail(kUnreachableError, folder + "：" + std::strerror(errno));
    int connectError = 0;
    const int fd = connectToDoor(path, folderFd, connectError);
    ::close(folderFd);
    if (fd < 0) return fail(kUnreachableError, path + "：" + std::strerror(connectError));
    if (!sameUser(fd)) {
        ::close(fd);
        return fail(kUnreachableError, path + " 属于另一个用户");
    }

    // Says its piece and waits for the answer, both within a limit.
    const auto answerDeadline = Clock::now() + kAnswerPatience;
    auto waitFor = [&](short events) {
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(answerDeadline - Clock::now()).count();
            if (left <= 0) return false;
            pollfd p{fd, events, 0};
            const int n = ::poll(&p, 1, int(left));
            if (n > 0) return true;
            if (n < 0 && errno != EINTR) return false;
        }
    };
    size_t sent = 0;
    while (sent < frame.size()) {
        if (!waitFor(POLLOUT)) break;
        const ssize_t n = ::send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EINTR) break;
        if (n > 0) sent += size_t(n);
    }
    ::shutdown(fd, SHUT_WR);
    std::string answer;
    while (answer.size() < 64 && waitFor(POLLIN)) {
        char buffer[64];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) break;
        answer.append(buffer, size_t(n));
    }
    ::close(fd);
    if (answer == kTaken) return true;
    if (answer == kRefused) return fail(kRefusedError, "它拒绝了这个链接");
    if (answer == kGone)
        return fail(kFolderGoneError,
                    "它的数据文件夹 " + folder +
                        " 已在运行中被删除或替换，链接无处保存。请关闭那个禾盾窗口后重新打开禾盾，再试一次。");
    return fail(kUnreachableError, "它没有应答");
}

}  // namespace foundation
