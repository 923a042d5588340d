#include "lib/http/HttpDataCompressor.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "platform/foundation/FileRead.h"

namespace http {
namespace {

constexpr size_t kFileChunk = 262144;
// Output space is never smaller than this, whatever the input length.
constexpr size_t kMinBuffer = 16384;

HttpErrorRef fileError(std::string text, HttpErrorRef underlying = nullptr) {
    return makeHttpError(kCompressionError, std::move(text), std::move(underlying));
}

// Hands the error to whoever asked for it; false.
bool failWith(foundation::ErrorRef* out, foundation::ErrorRef error) {
    if (out) *out = std::move(error);
    return false;
}

}  // namespace

std::unique_ptr<HttpDataCompressor> HttpDataCompressor::compressor() {
    std::unique_ptr<HttpDataCompressor> c(new HttpDataCompressor());
    c->setupStream();
    return c;
}

HttpDataCompressor::~HttpDataCompressor() { closeStream(); }

bool HttpDataCompressor::setupStream(foundation::ErrorRef* error) {
    if (ready_) return true;
    stream_ = z_stream{};
    // Default level, deflate, 15 window bits + 16 for the gzip wrapper, memory level 8.
    int rc = deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) return failWith(error, deflateErrorWithCode(rc));
    ready_ = true;
    return true;
}

bool HttpDataCompressor::closeStream(foundation::ErrorRef* error) {
    if (!ready_) return true;
    ready_ = false;
    int rc = deflateEnd(&stream_);
    // Ending a stream that was never finished is no error of the caller's data.
    if (rc != Z_OK && rc != Z_DATA_ERROR) return failWith(error, deflateErrorWithCode(rc));
    return true;
}

HttpErrorRef HttpDataCompressor::deflateErrorWithCode(int code) {
    char text[96];
    std::snprintf(text, sizeof text, "Compression of data failed with code %i", code);
    return makeHttpError(kCompressionError, text);
}

foundation::Result<Bytes> HttpDataCompressor::compressBytes(const uint8_t* bytes, size_t length, bool shouldFinish) {
    if (length == 0 && !shouldFinish) return Bytes();
    foundation::ErrorRef error;
    if (!ready_ && !setupStream(&error)) return error;
    size_t growth = std::max(length / 2, kMinBuffer);
    Bytes out(std::max(length / 2, kMinBuffer));
    size_t produced = 0;
    stream_.next_in = const_cast<Bytef*>(bytes);
    stream_.avail_in = uInt(length);
    while (true) {
        if (produced == out.size()) out.resize(out.size() + growth);
        stream_.next_out = out.data() + produced;
        stream_.avail_out = uInt(out.size() - produced);
        int rc = deflate(&stream_, shouldFinish ? Z_FINISH : Z_NO_FLUSH);
        produced = out.size() - stream_.avail_out;
        if (rc == Z_STREAM_END) break;
        // Without finishing, a buffer error with output space free only says
        // that all input was taken. Finishing, it says deflate can make no
        // progress (data after the stream was finished): going round again
        // would never end.
        if (rc != Z_OK && !(rc == Z_BUF_ERROR && !shouldFinish && stream_.avail_out > 0))
            return deflateErrorWithCode(rc);
        // Without finishing, deflate is done once it leaves output space free.
        if (!shouldFinish && stream_.avail_out > 0 && stream_.avail_in == 0) break;
    }
    out.resize(produced);
    return out;
}

foundation::Result<Bytes> HttpDataCompressor::compressData(const Bytes& data) {
    if (data.empty()) return Bytes();
    return compressor()->compressBytes(data.data(), data.size(), true);
}

bool HttpDataCompressor::compressDataFromFile(const std::string& source, const std::string& destination,
                                              foundation::ErrorRef* error) {
    // Only a regular file: a pipe at the path would wait for a writer.
    FILE* in = foundation::openRegularFileStream(source);
    const bool missing = !in && errno == ENOENT;
    // Emptying the destination would empty the source with it.
    if (in && isSameFile(in, destination)) {
        std::fclose(in);
        return failWith(error,
                        fileError("Compression of " + source + " failed because the destination is the source file"));
    }
    FILE* out = foundation::createFileStream(destination);
    if (!out) {
        if (in) std::fclose(in);
        return failWith(error, fileError("Compression of " + source + " failed because we were to create a file at " +
                                         destination));
    }
    if (!in) {
        std::fclose(out);
        return failWith(error,
                        fileError("Compression of " + source +
                                  (missing ? " failed the file does not exist"
                                           : " failed because we were unable to read from the source data file")));
    }
    const std::string writeFailed = "Compression of " + source +
                                    " failed because we were unable to write to the destination data file at " +
                                    destination;
    auto c = compressor();
    Bytes chunk(kFileChunk);
    foundation::ErrorRef failure;
    bool finished = false;
    while (c->streamReady() && !finished) {
        size_t n = std::fread(chunk.data(), 1, chunk.size(), in);
        if (std::ferror(in)) {
            failure = fileError("Compression of " + source +
                                " failed because we were unable to read from the source data file");
            break;
        }
        // A short read is the last chunk; a 0-byte read after full chunks
        // finishes the stream with nothing more.
        finished = n < kFileChunk;
        auto compressed = c->compressBytes(chunk.data(), n, finished);
        if (!compressed) {
            failure = compressed.error();
            break;
        }
        if (!compressed->empty() && std::fwrite(compressed->data(), 1, compressed->size(), out) != compressed->size()) {
            failure = fileError(writeFailed);
            break;
        }
    }
    std::fclose(in);
    if (std::fclose(out) != 0 && !failure) failure = fileError(writeFailed);
    foundation::ErrorRef closing;
    if (!c->closeStream(&closing) && !failure) failure = closing;
    if (failure) return failWith(error, std::move(failure));
    return true;
}

}  // namespace http
