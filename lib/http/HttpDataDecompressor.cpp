#include "lib/http/HttpDataDecompressor.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/foundation/FileRead.h"

namespace http {
namespace {

constexpr size_t kInflateFileChunk = 262144;
constexpr size_t kMinGrowth = 1024;  // smallest output buffer

HttpErrorRef inflateFileError(std::string text, HttpErrorRef underlying = nullptr) {
    return makeHttpError(kCompressionError, std::move(text), std::move(underlying));
}

// Hands the error to whoever asked for it; false.
bool inflateFailWith(foundation::ErrorRef* out, foundation::ErrorRef error) {
    if (out) *out = std::move(error);
    return false;
}

}  // namespace

bool isSameFile(std::FILE* open, const std::string& path) {
    struct stat opened = {};
    struct stat named = {};
    if (::fstat(::fileno(open), &opened) != 0 || ::stat(path.c_str(), &named) != 0) return false;
    return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

std::unique_ptr<HttpDataDecompressor> HttpDataDecompressor::decompressor() {
    std::unique_ptr<HttpDataDecompressor> d(new HttpDataDecompressor());
    d->setupStream();
    return d;
}

HttpDataDecompressor::~HttpDataDecompressor() { closeStream(); }

bool HttpDataDecompressor::setupStream(foundation::ErrorRef* error) {
    if (ready_) return true;
    stream_ = z_stream{};
    int rc = inflateInit2(&stream_, 47);  // 15 window bits + 32: gzip or zlib header
    if (rc != Z_OK) return inflateFailWith(error, inflateErrorWithCode(rc));
    ready_ = true;
    ended_ = false;
    gzip_ = std::nullopt;
    heldMagic_ = false;
    over_ = false;
    return true;
}

// Whether the input left after a stream's end begins another gzip member.
bool HttpDataDecompressor::startsGzipMember() const {
    return gzip_.value_or(false) && stream_.avail_in >= 2 && stream_.next_in[0] == 0x1f && stream_.next_in[1] == 0x8b;
}

bool HttpDataDecompressor::closeStream(foundation::ErrorRef* error) {
    if (!ready_) return true;
    ready_ = false;
    int rc = inflateEnd(&stream_);
    if (rc != Z_OK) return inflateFailWith(error, inflateErrorWithCode(rc));
    return true;
}

HttpErrorRef HttpDataDecompressor::inflateErrorWithCode(int code) {
    char text[96];
    std::snprintf(text, sizeof text, "Decompression of data failed with code %i", code);
    return makeHttpError(kCompressionError, text);
}

foundation::Result<Bytes> HttpDataDecompressor::uncompressBytes(const uint8_t* bytes, size_t length, size_t sizeHint) {
    if (length == 0) return Bytes();
    foundation::ErrorRef error;
    if (!ready_ && !setupStream(&error)) return error;
    if (over_) return Bytes();
    if (std::exchange(heldMagic_, false)) {
        // The byte held from the last piece goes in front of this one, so
        // a member's magic cut between two pieces reads as it does whole.
        Bytes joined(length + 1);
        joined[0] = 0x1f;
        std::memcpy(joined.data() + 1, bytes, length);
        return uncompressBytes(joined.data(), joined.size(), sizeHint);
    }
    if (!gzip_) gzip_ = bytes[0] == 0x1f;
    // With a limit the buffer never grows past what is left of it and one
    // byte: that byte, filled, says the stream goes on past the limit.
    size_t room = SIZE_MAX;
    if (outputLimit_ > 0)
        room = size_t(std::min<uint64_t>(outputLimit_ - std::min(totalOut_, outputLimit_) + 1, SIZE_MAX));
    Bytes out(std::min(std::max({length + length / 2, kMinGrowth, sizeHint + 1}), room));
    size_t produced = 0;
    stream_.next_in = const_cast<Bytef*>(bytes);
    stream_.avail_in = uInt(length);
    for (;;) {
        // A gzip body may be several members one after another: each that
        // follows the end of one is inflated too. Anything else after the
        // end is not part of the stream and is left.
        if (ended_) {
            if (gzip_.value_or(false) && stream_.avail_in == 1 && stream_.next_in[0] == 0x1f) {
                heldMagic_ = true;
                stream_.avail_in = 0;
                break;
            }
            if (stream_.avail_in > 0 && !startsGzipMember()) over_ = true;
            if (over_ || stream_.avail_in == 0 || inflateReset(&stream_) != Z_OK) break;
            ended_ = false;
        }
        // All input taken with room to spare: nothing is left inside zlib.
        // (With the output full, zlib may still hold output: go round again.)
        if (stream_.avail_in == 0 && produced < out.size()) break;
        if (produced == out.size()) {
            if (out.size() >= room) break;
            out.resize(std::min(out.size() + std::max({length / 2, kMinGrowth, out.size() / 2}), room));
        }
        stream_.next_out = out.data() + produced;
        stream_.avail_out = uInt(std::min<size_t>(out.size() - produced, UINT32_MAX));
        size_t before = stream_.avail_out;
        int rc = inflate(&stream_, Z_NO_FLUSH);
        produced += before - stream_.avail_out;
        if (rc == Z_STREAM_END) {
            ended_ = true;
        } else if (rc == Z_BUF_ERROR && stream_.avail_in == 0) {
            break;  // no progress possible without more input
        } else if (rc != Z_OK) {
            return inflateErrorWithCode(rc);
        }
    }
    totalOut_ += produced;
    if (outputLimit_ > 0 && totalOut_ > outputLimit_) return responseTooLargeError(outputLimit_);
    out.resize(produced);
    return out;
}

foundation::Result<Bytes> HttpDataDecompressor::uncompressData(const Bytes& data, uint64_t limit) {
    if (data.empty()) return Bytes();
    auto d = decompressor();
    d->setOutputLimit(limit);
    // A gzip member ends with the inflated size (mod 2^32): with it the output
    // is allocated once. A wrong hint only costs a resize.
    size_t hint = 0;
    if (data.size() >= 18 && data[0] == 0x1f && data[1] == 0x8b) {
        size_t n = data.size();
        hint = size_t(data[n - 4]) | size_t(data[n - 3]) << 8 | size_t(data[n - 2]) << 16 | size_t(data[n - 1]) << 24;
        hint = std::min(hint, data.size() * 1032);  // deflate cannot expand more than this
    }
    auto out = d->uncompressBytes(data.data(), data.size(), hint);
    if (out && !d->streamEnded()) return inflateErrorWithCode(Z_BUF_ERROR);
    return out;
}

bool HttpDataDecompressor::uncompressDataFromFile(const std::string& source, const std::string& destination,
                                                  foundation::ErrorRef* error, uint64_t limit) {
    // Only a regular file: a pipe at the path would wait for a writer.
    FILE* in = foundation::openRegularFileStream(source);
    const bool missing = !in && errno == ENOENT;
    // Emptying the destination would empty the source with it.
    if (in && isSameFile(in, destination)) {
        std::fclose(in);
        return inflateFailWith(error, inflateFileError("Decompression of " + source +
                                                       " failed because the destination is the source file"));
    }
    FILE* out = foundation::createFileStream(destination);
    if (!out) {
        if (in) std::fclose(in);
        return inflateFailWith(error, inflateFileError("Decompression of " + source +
                                                       " failed because we were to create a file at " + destination));
    }
    if (!in) {
        std::fclose(out);
        return inflateFailWith(
            error, inflateFileError("Decompression of " + source +
                                    (missing ? " failed the file does not exist"
                                             : " failed because we were unable to read from the source data file")));
    }
    const std::string writeFailed = "Decompression of " + source +
                                    " failed because we were unable to write to the destination data file at " +
                                    destination;
    auto d = decompressor();
    d->setOutputLimit(limit);
    Bytes chunk(kInflateFileChunk);
    foundation::ErrorRef failure;
    // Read to the end of the file: another gzip member may follow the end
    // of one.
    while (d->streamReady()) {
        size_t n = std::fread(chunk.data(), 1, chunk.size(), in);
        if (std::ferror(in)) {
            failure = inflateFileError("Decompression of " + source +
                                       " failed because we were unable to read from the source data file");
            break;
        }
        if (n == 0) break;
        auto inflated = d->uncompressBytes(chunk.data(), n);
        if (!inflated) {
            failure = inflated.error();
            break;
        }
        if (!inflated->empty() && std::fwrite(inflated->data(), 1, inflated->size(), out) != inflated->size()) {
            failure = inflateFileError(writeFailed);
            break;
        }
    }
    if (!failure && !d->streamEnded()) failure = inflateErrorWithCode(Z_BUF_ERROR);
    std::fclose(in);
    if (std::fclose(out) != 0 && !failure) failure = inflateFileError(writeFailed);
    foundation::ErrorRef closing;
    if (!d->closeStream(&closing) && !failure) failure = closing;
    if (!failure) return true;
    // Nothing of a stream that went past its limit is left behind.
    if (failure->code == kResponseTooLargeErrorType) std::remove(destination.c_str());
    return inflateFailWith(error, std::move(failure));
}

}  // namespace http
