#pragma once
// The one way files are read from places another program can write to.

#include <sys/stat.h>

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

namespace foundation {

// Reading a file that another program, or a damaged install, may have put
// in place of the one expected: a pipe (whose open or read waits for a
// writer that never comes), a folder, a link to a device (/dev/zero never
// ends), a huge sparse file (it costs no disk). Every file read from the
// data folder, its caches and its stores goes through these: the path is
// looked at first and only a regular file is opened, without blocking (and
// not inherited by programs started meanwhile); the opened descriptor is
// checked again (the path may have changed in between); and no more than the caller's bound
// is read, so a file that grows while it is read cannot run away either.
// What is not there and what cannot be read are told apart, so each caller
// keeps its own answer for each.
enum class FileState {
    Read,        // opened (and, by readRegularFile, read whole)
    NotFound,    // nothing at the path, or a folder on the way is missing
    Unreadable,  // something is there, but not a regular file this reads
};

// A regular file opened for reading (or, by openRegularFileForWriting, for
// writing); closes its descriptor when it goes.
class RegularFile {
public:
    RegularFile() = default;
    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    FileState state = FileState::NotFound;
    // The refusal: errno (EISDIR for a folder, EINVAL for a pipe, a device
    // or a socket, else the system's) and a reason for a log line.
    int error = 0;
    std::string why;
    struct stat info {};  // Read: the opened file's status

    int fd() const { return fd_; }
    // Gives the descriptor up to the caller, who closes it.
    int release() { return std::exchange(fd_, -1); }
    explicit operator bool() const { return state == FileState::Read; }

private:
    friend RegularFile openRegularFile(const std::string& path, int extraFlags);
    friend RegularFile adoptRegularFile(int fd);
    int fd_ = -1;
};

// Opens the regular file at `path` without blocking (O_RDONLY, O_NONBLOCK,
// O_CLOEXEC, O_NOCTTY, plus `extraFlags`, e.g. O_NOFOLLOW). Anything else at
// the path is never opened: Unreadable.
RegularFile openRegularFile(const std::string& path, int extraFlags = 0);
// Takes an already opened descriptor (closed in any case) and keeps it only
// when it is a regular file.
RegularFile adoptRegularFile(int fd);

// What readRegularFile read.
struct FileContents {
    FileState state = FileState::NotFound;
    int error = 0;  // as RegularFile's; EFBIG for a file longer than the bound
    std::string why;
    std::string bytes;    // Read: the whole file
    struct stat info {};  // Read: the file's status when opened
    explicit operator bool() const { return state == FileState::Read; }
};

// The whole of the regular file at `path`, at most `maxBytes` of it: a longer
// one (by its size, or by what a read finds) is Unreadable with EFBIG.
FileContents readRegularFile(const std::string& path, size_t maxBytes);
// The same for a file already opened by openRegularFile / adoptRegularFile,
// read from where its offset stands.
FileContents readRegularFile(RegularFile& file, size_t maxBytes);

// For a file read as a stream, piece by piece, where its reader bounds what
// it takes (an upload body, a download being unpacked): the regular file at
// `path` as a stdio stream for reading, or nullptr with errno set (ENOENT
// for nothing there, EISDIR for a folder, EINVAL for a pipe or a device).
std::FILE* openRegularFileStream(const std::string& path);

// Writing into a file whose path a caller or another program names (a
// download's file, a body kept on disk, an outbox, a lock file) goes
// through these, with the same care as reading: what is at the path is
// looked at first and only a regular file (or nothing, which is then made)
// is opened, without blocking (a pipe nobody reads would hold the caller
// until a reader comes); the descriptor is looked at again once opened;
// anything else is refused, Unreadable with EISDIR for a folder and EINVAL
// for a pipe, a device or a socket, and `why` says what it is.
enum class WriteMode {
    Replace,  // emptied once opened
    Append,   // every write goes to the end
    Keep,     // neither (a lock file the caller rewrites once it holds it)
};
// `extraFlags` e.g. O_NOFOLLOW; `createMode` is the mode of a new file.
RegularFile openRegularFileForWriting(const std::string& path, WriteMode mode, unsigned createMode = 0644,
                                      int extraFlags = 0);
// The same as a stdio stream, or nullptr with errno set (and `why`, when
// given, says why).
std::FILE* createFileStream(const std::string& path, WriteMode mode = WriteMode::Replace, std::string* why = nullptr);

// Whether the path holds something other than a regular file (a link is
// followed): for files opened by another library (a database), which must
// not be handed a pipe or a device. `why` says what it is.
bool holdsOtherThanAFile(const std::string& path, std::string* why = nullptr);

// A file's contents, or nullopt when it is missing, not a regular file or
// longer than `maxBytes` (see readRegularFile). readFile(path) (Paths.h)
// reads up to kReadFileDefaultBytes: for tools and tests; the app's readers
// give the bound of their kind of file.
inline constexpr size_t kReadFileDefaultBytes = size_t(64) << 20;
std::optional<std::string> readFile(const std::string& path, size_t maxBytes);

}  // namespace foundation
