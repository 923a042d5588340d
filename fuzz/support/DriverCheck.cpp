// A target for checking the driver itself: an input that begins with "spin"
// never ends; any other input returns at once.
#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || std::memcmp(data, "spin", 4) != 0) return 0;
    volatile unsigned long turns = 0;
    for (;;) turns = turns + 1;
}
