#include "platform/foundation/ValueBlocks.h"

#include <atomic>
#include <cstdint>
#include <new>

#include "platform/foundation/Assert.h"
#include "platform/foundation/ThreadSafety.h"

namespace foundation::detail {

namespace {

// Blocks of up to kLargestPooled bytes, in classes kGrain bytes apart, are
// carved from chunks and kept on the thread's lists when freed; chunks are
// never given back. A thread keeps at most kKeptBytes of freed blocks of
// each size: a list that grows past that goes whole, as one batch, to a
// shared depot, which the threads draw on (a batch at a time) before they
// carve a new chunk. So blocks that one thread makes and another frees (a
// reply read on the network's thread and dropped on the main one) come back
// to the maker, and the chunks carved stay within what is alive at once plus
// each thread's keep. Batches move in one step, whatever their length. What
// a thread holds when it ends goes to the depot too. With a sanitizer every
// block is the heap's own, so each is checked.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPooled = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kPooled = false;
#else
constexpr bool kPooled = true;
#endif
#else
constexpr bool kPooled = true;
#endif

constexpr size_t kGrain = 16, kLargestPooled = 512, kClasses = kLargestPooled / kGrain, kChunk = 64 * 1024;
constexpr size_t kKeptBytes = 64 * 1024;
// How many blocks of each class that is, from a table: a free takes no
// division.
struct KeptBlocks {
    uint32_t count[kClasses];
    constexpr KeptBlocks() : count() {
        for (size_t c = 0; c < kClasses; ++c) count[c] = uint32_t(kKeptBytes / ((c + 1) * kGrain));
    }
};
constexpr KeptBlocks kKeptBlocks;
inline uint32_t keptBlocks(size_t c) { return kKeptBlocks.count[c]; }

static_assert(kLargestPooled % kGrain == 0 && kChunk % kLargestPooled == 0 && kKeptBytes >= kLargestPooled);

// Whether a block of `size` bytes comes from the lists: 1 to kLargestPooled
// (an empty block, which nothing asks for, is the heap's too).
inline bool pooled(size_t size) { return kPooled && size - 1 < kLargestPooled; }

// The class of a pooled block of `size` bytes.
inline size_t classOf(size_t size) {
    const size_t c = (size - 1) / kGrain;
    QUENTA_DEBUG_ASSERT(c < kClasses && (c + 1) * kGrain >= size, "a pooled size has a class that holds it");
    return c;
}

// Chunks are the heap's, aligned for any type; blocks are carved from them
// kGrain bytes apart.
inline bool onGrain(const void* block) { return reinterpret_cast<uintptr_t>(block) % kGrain == 0; }

std::atomic<size_t> chunks{0};
char* newChunk() {
    chunks.fetch_add(1, std::memory_order_relaxed);
    return static_cast<char*>(::operator new(kChunk));
}

struct FreeBlock {
    FreeBlock* next;
};

// A list of free blocks of one size and its length.
struct Batch {
    FreeBlock* first = nullptr;
    uint32_t count = 0;
};

// Whether a list holds `count` blocks, each on the grain.
bool listHolds(const FreeBlock* first, uint32_t count) {
    uint32_t n = 0;
    for (const FreeBlock* b = first; b; b = b->next, ++n)
        if (n == count || !onGrain(b)) return false;
    return n == count;
}

// Plain data, so it stays usable while the thread's other objects are
// destroyed; retired once its contents went to the depot.
struct ThreadBlocks {
    FreeBlock* free[kClasses];
    uint32_t count[kClasses];
    char* next;
    char* end;
    bool enrolled;
    bool retired;
};
thread_local ThreadBlocks threadBlocks;

inline void push(ThreadBlocks& t, size_t c, FreeBlock* b) {
    QUENTA_DEBUG_ASSERT(onGrain(b) && b != t.free[c], "a block freed twice, or not one of ours");
    b->next = t.free[c];
    t.free[c] = b;
    ++t.count[c];
}

struct Depot {
    static constexpr size_t kBatches = 64;
    Mutex mutex;
    // Whole batches, taken and given in one step; loose blocks (a thread's
    // rest of a chunk when it ended, a batch that found no room) beside them.
    Batch batches[kClasses][kBatches] GUARDED_BY(mutex);
    size_t batchCount[kClasses] GUARDED_BY(mutex) = {};
    FreeBlock* loose[kClasses] GUARDED_BY(mutex) = {};
    // Where threads that have ended carve blocks from.
    char* next GUARDED_BY(mutex) = nullptr;
    char* end GUARDED_BY(mutex) = nullptr;

    void give(size_t c, const Batch& batch) REQUIRES(mutex) {
        QUENTA_ASSERT_HELD(mutex);
        QUENTA_DEBUG_ASSERT(listHolds(batch.first, batch.count), "a batch holds as many blocks as it counts");
        if (!batch.first) return;
        if (batchCount[c] < kBatches) {
            batches[c][batchCount[c]++] = batch;
            return;
        }
        // Rare: more batches of one size than the depot holds are free at
        // once (megabytes of them); these join the loose ones.
        FreeBlock* last = batch.first;
        while (last->next) last = last->next;
        last->next = loose[c];
        loose[c] = batch.first;
    }
};
Depot& depot() {
    static Depot* d = new Depot;  // outlives every thread
    return *d;
}

// Puts the rest of the thread's chunk on its lists, as blocks of the
// largest classes that fit.
void carveRest(ThreadBlocks& t) {
    for (size_t c = kClasses; c-- > 0;) {
        const size_t size = (c + 1) * kGrain;
        while (size_t(t.end - t.next) >= size) {
            push(t, c, reinterpret_cast<FreeBlock*>(t.next));
            t.next += size;
        }
    }
}

// The thread's list of one size, taken off it.
Batch takeList(ThreadBlocks& t, size_t c) {
    Batch batch{t.free[c], t.count[c]};
    t.free[c] = nullptr;
    t.count[c] = 0;
    return batch;
}

// Hands the thread's blocks to the depot when the thread ends.
struct Retirement {
    ~Retirement() {
        ThreadBlocks& t = threadBlocks;
        carveRest(t);
        Depot& d = depot();
        MutexGuard lock(d.mutex);
        for (size_t c = 0; c < kClasses; ++c) d.give(c, takeList(t, c));
        t.retired = true;
    }
};

void enroll(ThreadBlocks& t) {
    thread_local Retirement retirement;
    (void)retirement;
    t.enrolled = true;
}

__attribute__((noinline)) void* allocateSlowly(size_t c) {
    ThreadBlocks& t = threadBlocks;
    const size_t size = (c + 1) * kGrain;
    Depot& d = depot();
    if (t.retired) {
        MutexGuard lock(d.mutex);
        if (d.batchCount[c]) {
            Batch& batch = d.batches[c][d.batchCount[c] - 1];
            FreeBlock* b = batch.first;
            batch.first = b->next;
            if (--batch.count == 0) --d.batchCount[c];
            return b;
        }
        if (FreeBlock* b = d.loose[c]) {
            d.loose[c] = b->next;
            return b;
        }
        if (size_t(d.end - d.next) < size) {
            d.next = newChunk();
            d.end = d.next + kChunk;
        }
        void* b = d.next;
        d.next += size;
        return b;
    }
    if (!t.enrolled) enroll(t);
    {
        // A batch of this size from the depot first, or some loose blocks.
        MutexGuard lock(d.mutex);
        if (d.batchCount[c]) {
            const Batch& batch = d.batches[c][--d.batchCount[c]];
            QUENTA_DEBUG_ASSERT(t.count[c] == 0 && listHolds(batch.first, batch.count),
                                "a batch from the depot holds as many blocks as it counts");
            t.free[c] = batch.first;
            t.count[c] = batch.count;
        } else {
            for (uint32_t k = 0; k < keptBlocks(c) / 2 && d.loose[c]; ++k) {
                FreeBlock* b = d.loose[c];
                d.loose[c] = b->next;
                push(t, c, b);
            }
        }
    }
    if (FreeBlock* b = t.free[c]) {
        QUENTA_DEBUG_ASSERT(t.count[c] > 0, "a list with blocks counts them");
        t.free[c] = b->next;
        --t.count[c];
        return b;
    }
    if (size_t(t.end - t.next) < size) {
        carveRest(t);
        t.next = newChunk();
        t.end = t.next + kChunk;
    }
    void* b = t.next;
    t.next += size;
    return b;
}

__attribute__((noinline)) void freeSlowly(FreeBlock* b, size_t c) noexcept {
    ThreadBlocks& t = threadBlocks;
    Depot& d = depot();
    if (t.retired) {
        MutexGuard lock(d.mutex);
        b->next = nullptr;
        d.give(c, Batch{b, 1});
        return;
    }
    if (!t.enrolled) enroll(t);
    if (t.count[c] >= keptBlocks(c)) {
        // The thread's keep is full: the list goes to the depot whole.
        const Batch full = takeList(t, c);
        MutexGuard lock(d.mutex);
        d.give(c, full);
    }
    push(t, c, b);
}

}  // namespace

void* allocateBlock(size_t size) {
    if (!pooled(size)) return ::operator new(size);
    const size_t c = classOf(size);
    ThreadBlocks& t = threadBlocks;
    if (FreeBlock* b = t.free[c]) {
        QUENTA_DEBUG_ASSERT(t.count[c] > 0, "a list with blocks counts them");
        t.free[c] = b->next;
        --t.count[c];
        return b;
    }
    if (size_t(t.end - t.next) >= (c + 1) * kGrain) {
        void* b = t.next;
        t.next += (c + 1) * kGrain;
        return b;
    }
    return allocateSlowly(c);
}

void freeBlock(void* block, size_t size) noexcept {
    if (!pooled(size)) return ::operator delete(block);
    const size_t c = classOf(size);
    ThreadBlocks& t = threadBlocks;
    auto* b = static_cast<FreeBlock*>(block);
    if (!t.enrolled || t.retired || t.count[c] >= keptBlocks(c)) return freeSlowly(b, c);
    push(t, c, b);
}

bool blocksArePooled() { return kPooled; }
size_t chunksCarved() { return chunks.load(std::memory_order_relaxed); }

bool blockListsAreSound() {
    if (!kPooled) return true;
    const ThreadBlocks& t = threadBlocks;
    for (size_t c = 0; c < kClasses; ++c)
        if (!listHolds(t.free[c], t.count[c])) return false;
    Depot& d = depot();
    MutexGuard lock(d.mutex);
    for (size_t c = 0; c < kClasses; ++c) {
        if (d.batchCount[c] > Depot::kBatches) return false;
        for (size_t k = 0; k < d.batchCount[c]; ++k)
            if (!d.batches[c][k].first || !listHolds(d.batches[c][k].first, d.batches[c][k].count)) return false;
        for (const FreeBlock* b = d.loose[c]; b; b = b->next)
            if (!onGrain(b)) return false;
    }
    return true;
}

}  // namespace foundation::detail
