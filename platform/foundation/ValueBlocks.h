#pragma once
// The heap blocks of texts, arrays and dictionaries (Value.h). Small blocks
// come from lists the thread keeps of freed blocks of their size, so the many
// small containers of a parsed document cost no trip to the allocator; a
// block may be freed on any thread. Freeing takes the size it was allocated
// with.

#include <cstddef>

namespace foundation::detail {

void* allocateBlock(size_t size);
void freeBlock(void* block, size_t size) noexcept;
// Whether small blocks come from the lists (not in sanitizer builds, where
// each block is the heap's), and how many chunks were carved for them so far.
bool blocksArePooled();
size_t chunksCarved();
// Walks the calling thread's lists and the shared depot: true when every
// list holds as many blocks as its count says, each block lies on its size
// class's grain and the depot holds no more batches than it has room for.
// Debug builds check the same as the lists change hands.
bool blockListsAreSound();

}  // namespace foundation::detail
