#include "lib/json/DiskDataStorage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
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
// exist yet.
struct PendingStores {
    std::mutex mutex;
    std::unordered_map<std::string, int> count;
};
PendingStores& pending() {
    static PendingStores* const stores = new PendingStores;
    return *stores;
}

// A key is unknown, and answered at once, only when it has no store queued
// and then no file. In that order: a store's mark is cleared after its file
// is written, so a key found without a mark already has its file; looked at
// the other way round, a store landing between the two looks is missed.
bool isPending(const std::string& path) {
    std::lock_guard<std::mutex> lock(pending().mutex);
    return pending().count.count(path) != 0;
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
    {
        std::lock_guard<std::mutex> lock(pending().mutex);
        ++pending().count[path];
    }
    runOnQueue([data = std::move(data), dir, path, block = std::move(block)] {
        // Made on every store, so a folder removed meanwhile comes back.
        if (!foundation::isDirectory(dir)) foundation::createDirectories(dir);
        foundation::writeFileAtomically(path, std::string(data.begin(), data.end()));
        {
            std::lock_guard<std::mutex> lock(pending().mutex);
            if (--pending().count[path] == 0) pending().count.erase(path);
        }
        if (block) block();
    });
}

void DiskDataStorage::dataForKey(const std::string& key, DataBlock block) {
    if (!block) return;
    std::string path = pathForDataFile(key);
    if (!isPending(path) && !foundation::fileExists(path)) {
        block(std::nullopt);
        return;
    }
    runOnQueue([path, block = std::move(block)] { block(readDataFile(path)); });
}

void DiskDataStorage::removeCacheForKey(const std::string& key, Block block) {
    std::string path = pathForDataFile(key);
    if (!isPending(path) && !foundation::fileExists(path)) {
        if (block) block();
        return;
    }
    runOnQueue([path, block = std::move(block)] {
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
