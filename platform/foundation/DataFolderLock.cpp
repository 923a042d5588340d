#include "platform/foundation/DataFolderLock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/foundation/FileRead.h"
#include "platform/foundation/Paths.h"

namespace foundation {

namespace {

// Takes the lock without waiting: 0, or the errno that kept it.
int lockNow(int fd) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        if (errno != EINTR) return errno;
    return 0;
}

// The holder's process number from quenta.lock, "" when there is none.
std::string holderOf(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return {};
    char buffer[32] = {};
    const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    std::string holder;
    for (ssize_t i = 0; i < n && buffer[i] >= '0' && buffer[i] <= '9'; ++i) holder += buffer[i];
    return holder;
}

}  // namespace

Result<std::unique_ptr<DataFolderLock>> DataFolderLock::acquire(const std::string& folder) {
    auto fail = [](std::string text, int code = kUnavailableError) {
        return Error::make(kFoundationErrorDomain, code, std::move(text));
    };
    const std::string path = joinPath(folder, kFileName);
    auto inUse = [&] {
        const std::string holder = holderOf(path);
        return fail("禾盾已在运行：数据文件夹 " + folder + " 正由另一个禾盾窗口使用" +
                        (holder.empty() ? std::string() : "（进程 " + holder + "）") +
                        "。请先关闭那个窗口，再重新打开。",
                    kInUseError);
    };
    if (!createDirectories(folder)) return fail("无法创建数据文件夹 " + folder + "：" + std::strerror(errno));
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) return fail("无法打开数据文件夹 " + folder + "：" + std::strerror(errno));
    if (const int error = lockNow(folderFd)) {
        ::close(folderFd);
        if (error == EWOULDBLOCK) return inUse();
        return fail("无法锁定数据文件夹 " + folder + "：" + std::strerror(error));
    }
    // The file is locked too, so that a program that locks only the file
    // (an older build) and this one still exclude each other.
    // Only a regular file, not emptied before it is held: the holder's
    // number stays readable for the message of a second program.
    RegularFile lockFile = openRegularFileForWriting(path, WriteMode::Keep, 0600, O_NOFOLLOW);
    if (!lockFile) {
        ::close(folderFd);
        return fail("无法打开 " + path + "：" + lockFile.why);
    }
    const int fileFd = lockFile.release();
    if (const int error = lockNow(fileFd)) {
        ::close(fileFd);
        ::close(folderFd);
        if (error == EWOULDBLOCK) return inUse();
        return fail("无法锁定 " + path + "：" + std::strerror(error));
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fileFd, 0) == 0 && ::pwrite(fileFd, pid.data(), pid.size(), 0) < 0) {
        // The number is only for the message; the lock is what counts.
    }
    return Result<std::unique_ptr<DataFolderLock>>(
        std::unique_ptr<DataFolderLock>(new DataFolderLock(folder, folderFd, fileFd)));
}

DataFolderLock::~DataFolderLock() {
    if (watch_) watch_->cancel();
    if (watchFd_ >= 0) ::close(watchFd_);
    ::close(fileFd_);
    ::close(folderFd_);
}

bool DataFolderLock::isStillAtItsPath() const {
    struct stat held {
    }, atPath{};
    if (::fstat(folderFd_, &held) != 0 || held.st_nlink == 0) return false;  // removed
    return ::stat(folder_.c_str(), &atPath) == 0 && atPath.st_dev == held.st_dev && atPath.st_ino == held.st_ino;
}

bool DataFolderLock::watchForLoss(std::function<void()> changed) {
    if (watchFd_ >= 0) return true;
    watchFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watchFd_ < 0) return false;
    // The folder says when it is renamed; its removal (which the open
    // folder delays for the folder itself) and a folder put in its place
    // show in the folder above.
    const std::string held = "/proc/self/fd/" + std::to_string(folderFd_);
    std::string parent = std::filesystem::path(folder_).lexically_normal().parent_path().string();
    if (parent.empty()) parent = ".";
    if (::inotify_add_watch(watchFd_, held.c_str(), IN_DELETE_SELF | IN_MOVE_SELF) < 0 ||
        ::inotify_add_watch(watchFd_, parent.c_str(),
                            IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE_SELF | IN_MOVE_SELF) < 0) {
        ::close(watchFd_);
        watchFd_ = -1;
        return false;
    }
    watch_ = RunLoop::main().watchFd(
        watchFd_, POLLIN,
        [this, changed = std::move(changed)](int, short) {
            alignas(inotify_event) char events[4096];
            while (::read(watchFd_, events, sizeof events) > 0) {}
            changed();
        },
        kCommonModes);
    return true;
}

}  // namespace foundation
