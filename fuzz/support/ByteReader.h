#pragma once
// A fuzz input read as a run of choices: each byte picks one, and a spent
// input goes on answering 0, so every input plays to the end of its calls.

#include <cstddef>
#include <cstdint>

namespace fuzzsupport {

class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool more() const { return at_ < size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    // One of `values`, chosen by the next byte.
    template <class T, size_t N>
    T pick(const T (&values)[N]) {
        return values[byte() % N];
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

}  // namespace fuzzsupport
