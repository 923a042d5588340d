#pragma once
// One program per data folder. Two programs writing the same store and
// defaults would undo each other's work (a binding kept by one while the
// other reported it failed, or no store at all), so the program holds an
// advisory lock (flock) on the data folder itself for as long as it runs:
// the folder cannot be removed or replaced from under the running program
// as a file in it could (deleting the lock file does not free it). The
// system drops the lock when the holder ends, however it ends.
//
// The holder also locks the file quenta.lock in the folder and writes its
// process number there, for the message a second start shows.

#include <memory>
#include <string>

#include "platform/foundation/Result.h"

namespace foundation {

class DataFolderLock {
public:
    // The file with the holder's process number, in the data folder.
    static constexpr const char* kFileName = "quenta.lock";

    // Codes of kFoundationErrorDomain.
    static constexpr int kUnavailableError = 1;  // the folder or the lock file cannot be made
    static constexpr int kInUseError = 2;        // another process holds the lock

    // Locks the folder (making it when needed). An error when another
    // process holds it, or it cannot be made; its message says which, in
    // words for the user.
    static Result<std::unique_ptr<DataFolderLock>> acquire(const std::string& folder);
    ~DataFolderLock();
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;

    const std::string& folder() const { return folder_; }
    // The locked folder, open for as long as the lock is held.
    int folderFd() const { return folderFd_; }

private:
    DataFolderLock(std::string folder, int folderFd, int fileFd)
        : folder_(std::move(folder)), folderFd_(folderFd), fileFd_(fileFd) {}
    std::string folder_;
    int folderFd_;
    int fileFd_;
};

}  // namespace foundation
