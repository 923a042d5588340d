#pragma once
// Inflates gzip- or zlib-wrapped data (the header kind is detected), in one
// go or block by block as a reply arrives. An output limit stops a stream
// that inflates to more than its owner takes: the inflater never produces
// more than the limit and one byte, whatever the ratio of the input.

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/http/HttpError.h"
#include "platform/foundation/Result.h"

namespace http {

using Bytes = std::vector<uint8_t>;

// Whether the path names the file already open as `open` (by its own name,
// a link or another name of it); false when nothing is at the path.
bool isSameFile(std::FILE* open, const std::string& path);

class HttpDataDecompressor {
public:
    // A decompressor with its stream set up.
    static std::unique_ptr<HttpDataDecompressor> decompressor();
    ~HttpDataDecompressor();
    HttpDataDecompressor(const HttpDataDecompressor&) = delete;
    HttpDataDecompressor& operator=(const HttpDataDecompressor&) = delete;

    // false, with the error when asked for, when zlib refuses (after a
    // failed set-up the stream stays not ready).
    bool setupStream(foundation::ErrorRef* error = nullptr);
    bool closeStream(foundation::ErrorRef* error = nullptr);
    bool streamReady() const { return ready_; }
    // Whether the compressed stream's end was reached (of its last gzip
    // member so far).
    bool streamEnded() const { return ended_; }
    // The most bytes the whole stream may inflate to (0: no limit). Going
    // past it is an error of code 12 (responseTooLargeError).
    void setOutputLimit(uint64_t limit) { outputLimit_ = limit; }
    uint64_t totalOut() const { return totalOut_; }

    // Inflates the next block of one continuous stream: the error on corrupt
    // data; empty for an empty block. `sizeHint`: the expected output size,
    // when known.
    foundation::Result<Bytes> uncompressBytes(const uint8_t* bytes, size_t length, size_t sizeHint = 0);

    // Inflates whole data; empty for empty data. A stream that stops before
    // its end is an error too (a cut reply must not pass for a whole one).
    // `limit` as in setOutputLimit.
    static foundation::Result<Bytes> uncompressData(const Bytes& data, uint64_t limit = 0);
    // Inflates a file into another, 256 KiB at a time; past the limit the
    // destination is removed.
    static bool uncompressDataFromFile(const std::string& source, const std::string& destination,
                                       foundation::ErrorRef* error = nullptr, uint64_t limit = 0);
    // Code 11 "Decompression of data failed with code %i".
    static HttpErrorRef inflateErrorWithCode(int code);

private:
    HttpDataDecompressor() = default;
    bool startsGzipMember() const;
    z_stream stream_{};
    bool ready_ = false;
    bool ended_ = false;
    std::optional<bool> gzip_;  // the stream's kind, known from its first byte
    // A lone 0x1f after a member's end, the last byte of a piece: whether a
    // member follows is known from the next piece's first byte.
    bool heldMagic_ = false;
    // Bytes that begin no member came after an end: the stream is over, and
    // whatever comes later is left, as it is when the body comes whole.
    bool over_ = false;
    uint64_t outputLimit_ = 0;
    uint64_t totalOut_ = 0;
};

}  // namespace http
