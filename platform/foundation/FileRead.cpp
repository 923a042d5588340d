#include "platform/foundation/FileRead.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

namespace foundation {

RegularFile::RegularFile(RegularFile&& other) noexcept { *this = std::move(other); }

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        state = other.state, error = other.error, why = std::move(other.why), info = other.info;
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

RegularFile::~RegularFile() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {

// Why the status `st` is none of a regular file's; empty when it is one.
const char* notAFile(const struct stat& st, int& error) {
    if (S_ISREG(st.st_mode)) return "";
    error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    if (S_ISDIR(st.st_mode)) return "it is a folder";
    if (S_ISFIFO(st.st_mode)) return "it is a pipe, not a file";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "it is a device, not a file";
    return "it is not a regular file";
}

template <typename Answer>
Answer refused(int error, std::string why) {
    Answer a;
    a.state = FileState::Unreadable;
    a.error = error;
    a.why = std::move(why);
    return a;
}

std::string sizeText(size_t bytes) {
    if (bytes >= (size_t(1) << 20) && bytes % (size_t(1) << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

RegularFile adoptRegularFile(int fd) {
    RegularFile file;
    if (fd < 0) return refused<RegularFile>(EBADF, std::strerror(EBADF));
    struct stat st {};
    int error = 0;
    if (::fstat(fd, &st) != 0) {
        error = errno;
        ::close(fd);
        return refused<RegularFile>(error, std::strerror(error));
    }
    if (const char* why = notAFile(st, error); *why) {
        ::close(fd);
        return refused<RegularFile>(error, why);
    }
    file.state = FileState::Read;
    file.info = st;
    file.fd_ = fd;
    return file;
}

RegularFile openRegularFile(const std::string& path, int extraFlags) {
    // Looked at before it is opened: a device is not even opened (opening
    // one may do something), nor is a pipe.
    struct stat st {};
    const bool noFollow = (extraFlags & O_NOFOLLOW) != 0;
    if ((noFollow ? ::lstat(path.c_str(), &st) : ::stat(path.c_str(), &st)) != 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) return RegularFile{};
        return refused<RegularFile>(error, std::strerror(error));
    }
    int error = 0;
    if (noFollow && S_ISLNK(st.st_mode)) return refused<RegularFile>(ELOOP, std::strerror(ELOOP));
    if (const char* why = notAFile(st, error); *why) return refused<RegularFile>(error, why);
    int fd;
    do fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | extraFlags);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = errno;
        if (error == ENOENT) return RegularFile{};  // removed in between
        return refused<RegularFile>(error, std::strerror(error));
    }
    return adoptRegularFile(fd);  // and what was opened is looked at again
}

FileContents readRegularFile(RegularFile& file, size_t maxBytes) {
    FileContents out;
    out.state = file.state, out.error = file.error, out.why = file.why;
    if (!file) return out;
    const std::string tooLarge = "it is larger than " + sizeText(maxBytes);
    if (file.info.st_size > 0 && uint64_t(file.info.st_size) > maxBytes) return refused<FileContents>(EFBIG, tooLarge);
    std::string bytes;
    // The size is a guess (a file in /proc tells 0, a file may grow): the
    // reads go on to the end, and one byte past the bound says it is longer.
    bytes.reserve(std::min(size_t(std::max<off_t>(file.info.st_size, 0)), maxBytes));
    char chunk[64 * 1024];
    for (;;) {
        const size_t want = std::min(sizeof chunk, maxBytes - std::min(maxBytes, bytes.size()) + 1);
        const ssize_t n = ::read(file.fd(), chunk, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            return refused<FileContents>(error, std::strerror(error));
        }
        if (n == 0) break;
        bytes.append(chunk, size_t(n));
        if (bytes.size() > maxBytes) return refused<FileContents>(EFBIG, tooLarge);
    }
    out.bytes = std::move(bytes);
    out.info = file.info;
    return out;
}

FileContents readRegularFile(const std::string& path, size_t maxBytes) {
    RegularFile file = openRegularFile(path);
    return readRegularFile(file, maxBytes);
}

std::FILE* openRegularFileStream(const std::string& path) {
    RegularFile file = openRegularFile(path);
    if (!file) {
        errno = file.state == FileState::NotFound ? ENOENT : file.error ? file.error : EIO;
        return nullptr;
    }
    std::FILE* stream = ::fdopen(file.fd(), "rb");
    if (stream) file.release();
    return stream;
}

RegularFile openRegularFileForWriting(const std::string& path, WriteMode mode, unsigned createMode, int extraFlags) {
    struct stat st {};
    const bool noFollow = (extraFlags & O_NOFOLLOW) != 0;
    int error = 0;
    if ((noFollow ? ::lstat(path.c_str(), &st) : ::stat(path.c_str(), &st)) == 0) {
        if (noFollow && S_ISLNK(st.st_mode)) return refused<RegularFile>(ELOOP, std::strerror(ELOOP));
        if (const char* why = notAFile(st, error); *why) return refused<RegularFile>(error, why);
    } else if (errno != ENOENT) {
        error = errno;
        return refused<RegularFile>(error, std::strerror(error));
    }
    // Not emptied by the open: only once it is known to be a regular file.
    const int flags = O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY |
                      (mode == WriteMode::Append ? O_APPEND : 0) | extraFlags;
    int fd;
    do fd = ::open(path.c_str(), flags, createMode);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = errno;
        // A pipe put there in between, that nothing reads.
        if (error == ENXIO) return refused<RegularFile>(EINVAL, "it is a pipe, not a file");
        return refused<RegularFile>(error, std::strerror(error));
    }
    RegularFile file = adoptRegularFile(fd);
    if (!file) return file;
    // Opened: what is written waits as writes to a file do.
    ::fcntl(file.fd(), F_SETFL, ::fcntl(file.fd(), F_GETFL) & ~O_NONBLOCK);
    if (mode == WriteMode::Replace && file.info.st_size != 0 && ::ftruncate(file.fd(), 0) != 0) {
        error = errno;
        return refused<RegularFile>(error, std::strerror(error));
    }
    return file;
}

std::FILE* createFileStream(const std::string& path, WriteMode mode, std::string* why) {
    RegularFile file = openRegularFileForWriting(path, mode);
    if (!file) {
        if (why) *why = file.why;
        errno = file.error ? file.error : EIO;
        return nullptr;
    }
    std::FILE* stream = ::fdopen(file.fd(), mode == WriteMode::Append ? "ab" : "wb");
    if (!stream) {
        const int error = errno;
        if (why) *why = std::strerror(error);
        errno = error;
        return nullptr;
    }
    file.release();
    return stream;
}

bool holdsOtherThanAFile(const std::string& path, std::string* why) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    int error = 0;
    const char* reason = notAFile(st, error);
    if (why) *why = reason;
    return *reason != 0;
}

std::optional<std::string> readFile(const std::string& path, size_t maxBytes) {
    FileContents read = readRegularFile(path, maxBytes);
    if (!read) return std::nullopt;
    return std::move(read.bytes);
}

}  // namespace foundation
