#pragma once
// The running program's door for a second start on the same data folder.
// Only one program runs on a folder (DataFolderLock); another app opening
// one of our URLs starts a second one (quenta --open-url URL --source-app
// ID), which hands the URL and its source to the program that runs, as the
// phone hands a URL to the app in front, and ends.
//
// The door is a Unix socket, quenta.socket, in the data folder, made only
// by the holder of the folder's lock and open to the same user only (mode
// 0600, and each side checks the other's user id). One request per
// connection: the URL and the source, each ended by a zero byte, at most
// kMaxRequestBytes together; the answer is "ok\n", "refused\n", or
// "gone\n" once the locked folder has been removed or replaced (the program
// can keep nothing at the path then, so it takes nothing). Both sides check
// the request the same way (problemWith).

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/RunLoop.h"

namespace foundation {

class DataFolderLock;

class InstanceChannel {
public:
    static constexpr const char* kFileName = "quenta.socket";
    static constexpr size_t kMaxURLBytes = 16 * 1024;
    static constexpr size_t kMaxSourceBytes = 255;
    static constexpr size_t kMaxRequestBytes = kMaxURLBytes + kMaxSourceBytes + 2;
    // Callers served at once, each with its own time limit, so that a few
    // that say nothing hold up nobody else. While that many are served the
    // door takes no more: later callers wait in the socket's queue (up to
    // kQueuedCallers) until a place frees, and a second start waits for a
    // place in that queue as long as for a door not yet open.
    static constexpr size_t kMaxCallers = 64;
    static constexpr size_t kQueuedCallers = 128;
    // Seconds a caller has to say its piece before it is dropped.
    static constexpr double kCallerTimeLimit = 10;

    // Codes of kFoundationErrorDomain for handOver.
    static constexpr int kUnreachableError = 10;  // no program answers at the door
    static constexpr int kRefusedError = 11;      // the request was refused
    static constexpr int kFolderGoneError = 12;   // the program's data folder is gone

    struct Request {
        std::string url;
        std::string sourceApplication;
    };

    // Why a request cannot be handed over (in words for the user), or
    // nullopt: a URL of 1 to kMaxURLBytes bytes of UTF-8 text without
    // control characters that starts with a scheme, and a source of at most
    // kMaxSourceBytes letters, digits, '.', '-' and '_' (or none).
    static std::optional<std::string> problemWith(const Request& request);

    // Opens the door in the locked folder (a door left by a program that
    // ended is replaced). Requests that pass problemWith reach `deliver` on
    // the main thread, each on a turn of its own, while the folder is still
    // the locked one at its path (DataFolderLock::isStillAtItsPath); after
    // that every request is answered "gone". The socket is served on the
    // main run loop. Call on the main thread; `lock` outlives the door. An
    // empty `deliver` is refused. What `deliver` throws goes to the runner
    // of the main loop (the request was answered); it may close the door.
    static Result<std::unique_ptr<InstanceChannel>> open(const DataFolderLock& lock,
                                                         std::function<void(const Request&)> deliver);
    // Closes the door and removes it.
    ~InstanceChannel();
    InstanceChannel(const InstanceChannel&) = delete;
    InstanceChannel& operator=(const InstanceChannel&) = delete;

    // The second start's side: hands the request to the program holding
    // `folder` and waits for its answer. True when it was taken; else false,
    // with why not (in words for the user) in `error`. A program that has
    // just taken the lock and not yet opened its door is given a few seconds
    // to open it.
    static bool handOver(const std::string& folder, const Request& request, ErrorRef* error = nullptr);

private:
    struct Caller {
        int fd = -1;
        std::string received;
        FdWatchRef watch;
        TimerRef limit;
    };
    InstanceChannel(const DataFolderLock& lock, std::string path, int fd, std::function<void(const Request&)> deliver);
    void acceptCallers();
    // Serves the door's queue while places are free.
    void watchDoor();
    void readFrom(int id);
    void answer(int id, const char* text);
    void drop(int id);

    const DataFolderLock& lock_;
    std::string path_;
    int fd_;
    std::function<void(const Request&)> deliver_;
    FdWatchRef watch_;
    std::map<int, Caller> callers_;
    int nextCaller_ = 0;
    // Lets callbacks queued on the main thread tell that the door has closed.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace foundation
