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

// Stores queued but not yet written, by path. A read or remove of such a key
// goes through the queue so it sees the store, even though the file does not
// exist yet. Every call takes a number in the order it was made. Work that
// runs in its order needs no more; a synchronous call made from a completion
// runs at once, ahead of stores queued before it, and must answer as if they
// had run: a read answers the newest of them, and a remove or a store makes
// them write nothing (their data was older than what the call left).
struct PathState {
    int queued = 0;             // stores not yet run
    uint64_t newest = 0;        // the number of the newest of them
    uint64_t supersededTo = 0;  // stores numbered up to this write nothing
    std::shared_ptr<const Bytes> newestData;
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

// A key is unknown, and answered at once, only when it has no store queued
// and then no file. In that order: a store's mark is cleared after its file
// is written, so a key found without a mark already has its file; looked at
// the other way round, a store landing between the two looks is missed.
bool isPending(const std::string& path) {
    std::lock_guard<std::mutex> lock(pending().mutex);
    return pending().paths.count(path) != 0;
}

// The data of the newest store queued before call `call` that has not run
// yet (and is not superseded): what a read made then must answer.
std::shared_ptr<const Bytes> storeQueuedBefore(const std::string& path, uint64_t call) {
    std::lock_guard<std::mutex> lock(pending().mutex);
    auto it = pending().paths.find(path);
    if (it == pending().paths.end()) return nullptr;
    const PathState& state = it->second;
    return state.newest < call && state.newest > state.supersededTo ? state.newestData : nullptr;
}

// Call `call` changes the key's file: the stores queued before it that have
// not run yet are older than what it leaves, and write nothing.
void supersedeStoresBefore(const std::string& path, uint64_t call) {
    std::lock_guard<std::mutex> lock(pending().mutex);
    auto it = pending().paths.find(path);
    if (it != pending().paths.end()) it->second.supersededTo = std::max(it->second.supersededTo, call - 1);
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
    uint64_t call;
    {
        std::lock_guard<std::mutex> lock(pending().mutex);
        call = ++pending().calls;
        PathState& state = pending().paths[path];
        ++state.queued;
        state.newest = call;
        state.newestData = shared;
    }
    runOnQueue([shared, dir, path, call, block = std::move(block)] {
        bool write;
        {
            std::lock_guard<std::mutex> lock(pending().mutex);
            write = call > pending().paths[path].supersededTo;
        }
        if (write) {
            supersedeStoresBefore(path, call);
            // Made on every store, so a folder removed meanwhile comes back.
            if (!foundation::isDirectory(dir)) foundation::createDirectories(dir);
            foundation::writeFileAtomically(path, std::string(shared->begin(), shared->end()));
        }
        {
            std::lock_guard<std::mutex> lock(pending().mutex);
            if (--pending().paths[path].queued == 0) pending().paths.erase(path);
        }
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
        if (auto queued = storeQueuedBefore(path, call)) return block(*queued);
        block(readDataFile(path));
    });
}

void DiskDataStorage::removeCacheForKey(const std::string& key, Block block) {
    std::string path = pathForDataFile(key);
    if (!isPending(path) && !foundation::fileExists(path)) {
        if (block) block();
        return;
    }
    const uint64_t call = nextCall();
    runOnQueue([path, call, block = std::move(block)] {
        supersedeStoresBefore(path, call);
        foundation::removeItem(path);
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
