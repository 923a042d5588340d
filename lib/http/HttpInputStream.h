#pragma once
// The body stream of an upload: reads from a file or from data, and keeps
// to the bandwidth limit while throttling is on (the throttle step of all
// instances runs under one lock; the read itself outside it).

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "lib/http/HttpDataDecompressor.h"
#include "platform/foundation/ThreadSafety.h"
#include "platform/net/InputStream.h"

namespace http {

class HttpRequest;

// What the body streams of a request know of it. The request cuts the tie
// as it goes; a stream reaches the request only through withRequest(), under
// the tie's lock, so a stream that outlives its request (the read stream
// holding it is kept elsewhere, or is read on the network thread while the
// request ends on another) never reaches the request that went. The request
// cuts the tie before taking any lock of its own: lock order is the
// throttle lock, then the tie's, then the request's.
class HttpRequestTie {
public:
    explicit HttpRequestTie(HttpRequest* request) : request_(request) {}
    // From the request's destructor: waits for a throttle step in progress.
    void cut();
    // Calls `f` with the request, or with nullptr once it went.
    void withRequest(const std::function<void(HttpRequest*)>& f);

private:
    foundation::Mutex lock_;
    HttpRequest* request_ GUARDED_BY(lock_);
};

class HttpInputStream : public net::InputStream {
public:
    // The bandwidth bookkeeping the stream consults: the request class's
    // unless replaced (tests); empty hooks restore it.
    struct BandwidthHooks {
        std::function<bool()> isBandwidthThrottled;
        std::function<unsigned long()> maxUploadReadLength;
        std::function<void(HttpRequest*)> performThrottling;
        std::function<void(unsigned long)> incrementBandwidthUsedInLastSecond;
    };
    static void setBandwidthHooks(BandwidthHooks hooks);

    // nullptr when the file cannot be opened.
    static std::shared_ptr<HttpInputStream> inputStreamWithFileAtPath(const std::string& path, HttpRequest* request);
    static std::shared_ptr<HttpInputStream> inputStreamWithData(Bytes data, HttpRequest* request);
    ~HttpInputStream() override;

    long read(uint8_t* buffer, size_t maxLength) override;
    void close();
    // The error of the last failed read (errno), 0 when none.
    int streamError() const { return error_; }

private:
    HttpInputStream() = default;
    std::shared_ptr<HttpRequestTie> request_;  // null for a stream of no request
    FILE* file_ = nullptr;
    Bytes data_;
    size_t offset_ = 0;
    int error_ = 0;
};

}  // namespace http
