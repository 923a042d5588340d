#include "lib/json/DiskDataStorage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/crypto/Digest.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileRead.h"
#include "platform/foundation/Paths.h"

using foundation::Bytes;

namespace {

// The queue and the table below are never destroyed: a thread may still
// store, read or remove while the process exits, and would otherwise queue
// into a queue already gone. What was queued before the exit is still
// written: the exit waits for it.
foundation::SerialQueue& queue() {
    static foundation::SerialQueue* const q = [] {
        auto* made = new foundation::SerialQueue("data-disk-cache.io");
        std::atexit([] { queue().sync([] {}); });
        return made;
    }();
    return *q;
}

// Stores and removes queued but not yet run, by path. A read or remove of
// such a key goes through the queue so it sees the change, even though the
// file does not exist yet (or is still there). Every call takes a number in
// the order it was made. Work that runs in its order needs no more; a
// synchronous call made from a completion runs at once, ahead of changes
// queued before it, and must answer as if they had run: a read answers the
// newest of them (a store's data, or nothing after a remove), and a remove
// or a store makes them do nothing (what they would leave is older than
// what the call left).
struct PathState {
    int queued = 0;                           // changes not yet run
    uint64_t newest = 0;                      // the number of the newest of them
    uint64_t supersededTo = 0;                // changes numbered up to this do nothing
    std::shared_ptr<const Bytes> newestData;  // its data; null for a remove
};
struct PendingStores {
    std::mutex mutex;
    uint64_t calls = 0;
    std::unordered_map<std::string, PathState> paths;
};
PendingStores& pending() {
    static PendingStores* const stores = new PendingStores;
    return *stores;
}

uint64_t nextCall() {
    std::lock_guard<std::mutex> lock(pending().mutex);
    return ++pending().calls;
}

// A key is unknown, and answered at once, only when it has no change queued
// and then no file. In that order: a store's mark is cleared after its file
// is written, so a key found without a mark already has its file; looked at
// the other way round, a store landing between the two looks is missed.
bool isPending(const std::string& path) {
    std::lock_guard<std::mutex> lock(pending().mutex);
    return pending().paths.count(path) != 0;
}

// The newest change queued before call `call` that has not run yet (and
// is not superseded), which a read made then must answer: a store (its
// data), a remove (null data); nullopt when there is none, and the file is
// what counts.
std::optional<std::shared_ptr<const Bytes>> changeQueuedBefore(const std::string& path, uint64_t call) {
    std::lock_guard<std::mutex> lock(pending().mutex);
    auto it = pending().paths.find(path);
    if (it == pending().paths.end()) return std::nullopt;
    const PathState& state = it->second;
    if (state.newest < call && state.newest > state.supersededTo) return state.newestData;
    return std::nullopt;
}

// A call that changes the key's file (data: a store's; null: a remove) is
// queued: its number.
uint64_t queueChange(const std::string& path, std::shared_ptr<const Bytes> data) {
    std::lock_guard<std::mutex> lock(pending().mutex);
    const uint64_t call = ++pending().calls;
    PathState& state = pending().paths[path];
    ++state.queued;
    state.newest = call;
    state.newestData = std::move(data);
    return call;
}

// Call `call` runs now: false when a later call already left the file as it
// should be (it does nothing); else the changes queued before it that have
// not run yet are older than what it leaves, and do nothing.
bool takeTurn(const std::string& path, uint64_t call) {
    std::lock_guard<std::mutex> lock(pending().mutex);
    PathState& state = pending().paths[path];
    if (call <= state.supersededTo) return false;
    state.supersededTo = std::max(state.supersededTo, call - 1);
    return true;
}

// A queued change has run.
void noteRun(const std::string& path) {
    std::lock_guard<std::mutex> lock(pending().mutex);
    if (--pending().paths[path].queued == 0) pending().paths.erase(path);
}

// Set while a synchronous form called from inside the queue runs: its work
// then runs at once instead of waiting behind the task that waits for it.
thread_local bool runInline = false;

void runOnQueue(std::function<void()> work) {
    if (runInline)
        work();
    else
        queue().async(std::move(work));
}

void runAndWait(const std::function<void(foundation::Semaphore&)>& start) {
    foundation::Semaphore done(0);
    bool inlineHere = queue().isCurrent();
    runInline = inlineHere;
    start(done);
    runInline = false;
    done.wait();
}

// What one key's file may hold: it is read into memory whole, as the data a
// caller stored in one piece; nothing larger is taken for a stored value.
constexpr size_t kMaxDataFileBytes = size_t(64) << 20;

// The contents of the regular file at path; nullopt for anything else. A
// pipe put at a key's path would stop the queue for good while it waits for
// a writer, and a device such as /dev/zero would never end: neither is read.
std::optional<Bytes> readDataFile(const std::string& path) {
    auto read = foundation::readRegularFile(path, kMaxDataFileBytes);
    if (!read) return std::nullopt;
    return Bytes(read.bytes.begin(), read.bytes.end());
}

// Whether the path holds what a read answers as data: a regular file within
// the bound (a pipe, a folder or a link to a device planted there is not).
bool holdsData(const std::string& path) {
    foundation::RegularFile file = foundation::openRegularFile(path);
    return file && uint64_t(std::max<off_t>(file.info.st_size, 0)) <= kMaxDataFileBytes;
}

}  // namespace

std::string DiskDataStorage::directory() { return foundation::joinPath(foundation::cachesDir(), "DataStorage"); }

std::string DiskDataStorage::internalKey(const std::string& key) { return crypto::hex(crypto::md5(key)); }

std::string DiskDataStorage::pathForDataFile(const std::string& key) {
    return foundation::joinPath(directory(), internalKey(key));
}

bool DiskDataStorage::isCached(const std::string& key) { return holdsData(pathForDataFile(key)); }

void DiskDataStorage::storeData(Bytes data, const std::string& key, Block block) {
    std::string dir = directory();
    std::string path = foundation::joinPath(dir, internalKey(key));
    auto shared = std::make_shared<const Bytes>(std::move(data));
    const uint64_t call = queueChange(path, shared);
    runOnQueue([shared, dir, path, call, block = std::move(block)] {
        if (takeTurn(path, call)) {
            // Made on every store, so a folder removed meanwhile comes back.
            if (!foundation::isDirectory(dir)) foundation::createDirectories(dir);
            foundation::writeFileAtomically(path, std::string(shared->begin(), shared->end()));
        }
        noteRun(path);
        if (block) block();
    });
}

void DiskDataStorage::dataForKey(const std::string& key, DataBlock block) {
    if (!block) return;
    std::string path = pathForDataFile(key);
    if (!isPending(path) && !holdsData(path)) {
        block(std::nullopt);
        return;
    }
    const uint64_t call = nextCall();
    runOnQueue([path, call, block = std::move(block)] {
        if (auto queued = changeQueuedBefore(path, call)) {
            if (!*queued) return block(std::nullopt);
            return block(**queued);
        }
        block(readDataFile(path));
    });
}

void DiskDataStorage::removeCacheForKey(const std::string& key, Block block) {
    std::string path = pathForDataFile(key);
    if (!isPending(path) && !foundation::fileExists(path)) {
        if (block) block();
        return;
    }
    const uint64_t call = queueChange(path, nullptr);
    runOnQueue([path, call, block = std::move(block)] {
        if (takeTurn(path, call)) foundation::removeItem(path);
        noteRun(path);
        if (block) block();
    });
}

void DiskDataStorage::storeData(Bytes data, const std::string& key) {
    runAndWait([&](foundation::Semaphore& done) { storeData(std::move(data), key, [&done] { done.signal(); }); });
}

std::optional<Bytes> DiskDataStorage::dataForKey(const std::string& key) {
    std::optional<Bytes> result;
    runAndWait([&](foundation::Semaphore& done) {
        dataForKey(key, [&](std::optional<Bytes> data) {
            result = std::move(data);
            done.signal();
        });
    });
    return result;
}

void DiskDataStorage::removeCacheForKey(const std::string& key) {
    runAndWait([&](foundation::Semaphore& done) { removeCacheForKey(key, [&done] { done.signal(); }); });
}
