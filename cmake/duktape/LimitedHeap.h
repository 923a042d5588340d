#pragma once
// The heap every script engine of the program runs in (the PAC runner's, the
// web view's page scripts): it holds at most its limit of bytes, an
// allocation past it failing (the engine throws) and saying so, and it is the
// engine's guard, so a run is stopped once its deadline has passed (the engine
// asks now and then while it runs, cmake/Duktape.cmake says when). Header
// only: the PAC runner is built without the sanitizers and links the engine
// alone.

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <duktape.h>

namespace duk {

struct LimitedHeap : quenta_duk_guard {
    explicit LimitedHeap(size_t limitBytes) : limit(limitBytes) {
        expired = &LimitedHeap::check;
        polls = 0;
    }
    LimitedHeap(const LimitedHeap&) = delete;
    LimitedHeap& operator=(const LimitedHeap&) = delete;

    // A new engine on this heap; `fatal` is called on an error the engine
    // cannot throw (nullptr: the engine's own, which aborts).
    duk_context* createEngine(duk_fatal_function fatal = nullptr) {
        return duk_create_heap(&LimitedHeap::alloc, &LimitedHeap::realloc, &LimitedHeap::free,
                               static_cast<quenta_duk_guard*>(this), fatal);
    }

    const size_t limit;
    std::chrono::steady_clock::time_point deadline;
    // Scripts that share their thread with other work (the web view's, on the
    // main thread) are timed by the processor time that thread spends: a run
    // is stopped for what it takes, not for the time a busy machine keeps it
    // waiting. threadDeadline is then on threadSeconds()'s clock.
    bool onThreadTime = false;
    double threadDeadline = 0;
    bool running = false;  // the deadline counts only while a run is on
    bool timedOut = false;
    bool outOfMemory = false;
    size_t used = 0;

private:
public:
    // The processor time the calling thread has spent, in seconds.
    static double threadSeconds() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
    }

private:
    static int check(quenta_duk_guard* g) {
        auto* heap = static_cast<LimitedHeap*>(g);
        if (heap->running && (heap->onThreadTime ? threadSeconds() >= heap->threadDeadline
                                                 : std::chrono::steady_clock::now() >= heap->deadline))
            heap->timedOut = true;
        return heap->timedOut ? 1 : 0;
    }

    // Every block carries its size in front of it.
    static constexpr size_t kHeader = alignof(std::max_align_t);
    static LimitedHeap* of(void* udata) { return static_cast<LimitedHeap*>(static_cast<quenta_duk_guard*>(udata)); }
    static size_t sizeOf(const char* block) {
        size_t size;
        std::memcpy(&size, block, sizeof size);
        return size;
    }
    static void* alloc(void* udata, duk_size_t size) {
        LimitedHeap* heap = of(udata);
        if (size > heap->limit - heap->used) {
            heap->outOfMemory = true;
            return nullptr;
        }
        auto* block = static_cast<char*>(std::malloc(kHeader + size));
        if (!block) return nullptr;
        std::memcpy(block, &size, sizeof(size_t));
        heap->used += size;
        return block + kHeader;
    }
    static void* realloc(void* udata, void* ptr, duk_size_t size) {
        if (!ptr) return alloc(udata, size);
        LimitedHeap* heap = of(udata);
        char* block = static_cast<char*>(ptr) - kHeader;
        const size_t old = sizeOf(block);
        if (size > old && size - old > heap->limit - heap->used) {
            heap->outOfMemory = true;
            return nullptr;
        }
        auto* grown = static_cast<char*>(std::realloc(block, kHeader + size));
        if (!grown) return nullptr;
        std::memcpy(grown, &size, sizeof(size_t));
        heap->used = heap->used - old + size;
        return grown + kHeader;
    }
    static void free(void* udata, void* ptr) {
        if (!ptr) return;
        char* block = static_cast<char*>(ptr) - kHeader;
        of(udata)->used -= sizeOf(block);
        std::free(block);
    }
};

}  // namespace duk
