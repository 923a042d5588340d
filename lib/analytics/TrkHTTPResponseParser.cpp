#include "lib/analytics/TrkHTTPResponseParser.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr size_t kInitialBufferSize = 4096;
// The longest status or header line taken, with its line end.
constexpr size_t kMaxLineLength = 8192;
constexpr size_t kMaxWord = 15;        // version and header values
constexpr size_t kMaxHeaderName = 31;  // header names

// Leading blanks, an optional sign, then decimal digits; clamped to int.
int parseDecimal(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > INT_MAX) value = INT_MAX;
    }
    return static_cast<int>(negative ? -value : value);
}

}  // namespace

TrkHTTPResponseParser::TrkHTTPResponseParser(TrkHTTPResponseParserDelegate* delegate) : delegate_(delegate) {
    buffer_.reserve(kInitialBufferSize);
}

void TrkHTTPResponseParser::reset() {
    contentLength_ = 0;
    bodyLeft_ = 0;
    skippingLine_ = false;
    buffer_.clear();
    // A line that came near the bound leaves no large block behind.
    if (buffer_.capacity() > kInitialBufferSize) {
        buffer_.shrink_to_fit();
        buffer_.reserve(kInitialBufferSize);
    }
    state_ = 0;
    ++generation_;
}

// Only the line being read is kept: a status or header line is copied into
// the buffer until its line end, and dropped once it was parsed; body bytes
// are counted and never copied. So a collector that streams a long body, or
// keeps answering on one connection, costs no memory beyond one line.
void TrkHTTPResponseParser::parseResponse(const uint8_t* bytes, int length) {
    if (!bytes || length <= 0) return;
    const size_t n = static_cast<size_t>(length);
    const uint64_t generation = generation_;
    size_t i = 0;
    while (i < n) {
        if (state_ == 2) {
            // Body: complete at its contentLength-th byte.
            size_t take = std::min(bodyLeft_, n - i);
            bodyLeft_ -= take;
            i += take;
            if (bodyLeft_ != 0) continue;
            state_ = 0;
            if (delegate_) delegate_->responseParsed(*this, persistentConnection_);
            if (generation != generation_) return;
            continue;
        }
        buffer_.push_back(bytes[i++]);
        const size_t size = buffer_.size();
        const bool lineEnd = buffer_.back() == '\n' && size >= 2 && buffer_[size - 2] == '\r';
        if (skippingLine_) {
            // The rest of a line too long to read: only its last byte is kept,
            // to find its end.
            buffer_.erase(buffer_.begin(), buffer_.end() - 1);
            if (lineEnd) {
                skippingLine_ = false;
                buffer_.clear();
            }
            continue;
        }
        if (!lineEnd) {
            if (size < kMaxLineLength) continue;
            // No status or header line of a collector comes near this; one
            // that never ends would otherwise be kept whole. It is reported
            // once, and skipped up to its end.
            skippingLine_ = true;
            state_ = 0;  // the response is malformed: what follows the line starts anew
            buffer_.erase(buffer_.begin(), buffer_.end() - 1);
            if (delegate_) delegate_->parseError(*this, 500);
            return;
        }
        if (!lineEnded()) return;
        if (generation != generation_) return;
    }
}

// A line (with its CRLF) is in the buffer. False when the delegate was told
// of a failing status: the rest of the chunk is not examined.
bool TrkHTTPResponseParser::lineEnded() {
    const int size = static_cast<int>(buffer_.size());
    if (state_ == 0) {
        int status = parseStatusLine(buffer_.data(), size);
        buffer_.clear();
        if (status != 200) {
            if (delegate_) delegate_->parseError(*this, status);
            return false;
        }
        state_ = 1;
        // Every response states its own length; one without the header ends
        // at its empty line.
        contentLength_ = 0;
        return true;
    }
    if (size != 2) {
        parseHeader(buffer_.data(), size);
        buffer_.clear();
        return true;
    }
    buffer_.clear();
    if (contentLength_ > 0) {
        state_ = 2;
        bodyLeft_ = static_cast<size_t>(contentLength_);
        return true;
    }
    state_ = 0;
    if (delegate_) delegate_->responseParsed(*this, persistentConnection_);
    return true;
}

int TrkHTTPResponseParser::parseStatusLine(const uint8_t* line, int length) {
    if (!line || length <= 0) return 500;
    std::string_view text(reinterpret_cast<const char*>(line), static_cast<size_t>(length));
    // Drop the line end.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    size_t firstBlank = text.find(' ');
    if (firstBlank == std::string_view::npos) return 500;
    size_t secondBlank = text.find(' ', firstBlank + 1);
    if (secondBlank == std::string_view::npos) return 500;
    std::string_view version = text.substr(0, firstBlank);
    if (version.size() > kMaxWord) version = version.substr(0, kMaxWord);
    if (version == "HTTP/1.0") persistentConnection_ = false;
    std::string_view code = text.substr(firstBlank + 1, secondBlank - firstBlank - 1);
    if (code.size() > 3) code = code.substr(0, 3);
    return parseDecimal(code);
}

void TrkHTTPResponseParser::parseHeader(const uint8_t* line, int length) {
    if (!line || length <= 0) return;
    std::string_view text(reinterpret_cast<const char*>(line), static_cast<size_t>(length));
    enum { None, ContentLength, Connection } kind = None;
    size_t segmentStart = 0;
    size_t valueStart = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == ':') {
            std::string_view name = text.substr(segmentStart, i - segmentStart);
            if (name.size() > kMaxHeaderName) name = name.substr(0, kMaxHeaderName);
            if (name == "Content-Length") {
                kind = ContentLength;
                valueStart = i + 1;
            } else if (name == "Connection") {
                kind = Connection;
                valueStart = i + 1;
            }
            segmentStart = i + 1;
        } else if (c == '\r') {
            if (kind == None) return;
            std::string_view value = text.substr(valueStart, i - valueStart);
            if (value.size() > kMaxWord) value = value.substr(0, kMaxWord);
            if (kind == ContentLength) {
                int n = parseDecimal(value);
                // A negative length means no body.
                contentLength_ = n < 0 ? 0 : n;
            } else {
                size_t b = 0;
                while (b < value.size() && (value[b] == ' ' || value[b] == '\t')) ++b;
                if (value.substr(b) == "close") persistentConnection_ = false;
            }
            return;
        }
    }
}
