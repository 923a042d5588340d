#pragma once
// One program per data folder. Two programs writing the same store and
// defaults would undo each other's work (a binding kept by one while the
// other reported it failed, or no store at all), so the program holds an
// advisory lock (flock) on the data folder itself for as long as it runs
// (deleting the lock file does not free it). The system drops the lock when
// the holder ends, however it ends.
//
// The lock does not keep the folder from being removed (rm -rf) or renamed
// while the program runs; a folder made again at the path is a new one,
// which a new start locks for itself. So the holder watches the folder
// (watchForLoss) and checks it before writing (foundation::guardDataFolder
// with isStillAtItsPath): once it is gone or replaced, the holder writes
// nothing more at the path, and a new start there has the folder to itself.
//
// The holder also locks the file quenta.lock in the folder and writes its
// process number there, for the message a second start shows.

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Result.h"
#include "platform/foundation/RunLoop.h"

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
    // Whether the folder at the path is still the locked one: not removed,
    // not renamed away, not replaced by another.
    bool isStillAtItsPath() const;
    // Calls `changed` on the main thread when the locked folder may have been
    // removed, renamed or replaced: it or an entry of the folder above it
    // changed (ask isStillAtItsPath). Call on the main thread. False when the
    // system cannot watch it (the checks before writing remain).
    bool watchForLoss(std::function<void()> changed);

private:
    DataFolderLock(std::string folder, int folderFd, int fileFd)
        : folder_(std::move(folder)), folderFd_(folderFd), fileFd_(fileFd) {}
    std::string folder_;
    int folderFd_;
    int fileFd_;
    int watchFd_ = -1;
    FdWatchRef watch_;
};

}  // namespace foundation
