#pragma once
// The digests the system uses, all over libcrypto: MD4 (NTLM's password
// hash), MD5, SHA-1, and HMAC (RFC 2104) over MD5 and SHA-1. No other file
// computes one of these itself.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Encoding.h"

namespace crypto {

using Md4Digest = std::array<uint8_t, 16>;
using Md5Digest = std::array<uint8_t, 16>;
using Sha1Digest = std::array<uint8_t, 20>;

// MD4 (RFC 1320). OpenSSL 3 keeps it in its legacy provider, which is
// loaded for it into a library context of its own, so the rest of the
// process still gets only the default algorithms.
Md4Digest md4(const uint8_t* data, size_t n);
Md4Digest md4(std::string_view text);

Md5Digest md5(const uint8_t* data, size_t n);
Md5Digest md5(std::string_view text);
Md5Digest md5(const std::vector<uint8_t>& bytes);

Sha1Digest sha1(const uint8_t* data, size_t n);
Sha1Digest sha1(std::string_view text);
Sha1Digest sha1(const std::vector<uint8_t>& bytes);

Md5Digest hmacMd5(const uint8_t* key, size_t keyLen, const uint8_t* data, size_t n);

Sha1Digest hmacSha1(const uint8_t* key, size_t keyLen, const uint8_t* data, size_t n);
Sha1Digest hmacSha1(std::string_view key, std::string_view data);
Sha1Digest hmacSha1(const std::vector<uint8_t>& key, const std::vector<uint8_t>& data);

class HmacState;

// HMAC-SHA-1 under one key, for many messages: the digest states after the
// key's inner and outer blocks are kept, so each message costs its own
// blocks and two finals. The key's bytes are kept (to tell whether a key is
// this one) and wiped when it goes. One object is for one thread at a time.
class HmacSha1 {
public:
    HmacSha1(const uint8_t* key, size_t keyLen);
    ~HmacSha1();
    HmacSha1(const HmacSha1&) = delete;
    HmacSha1& operator=(const HmacSha1&) = delete;

    bool hasKey(const uint8_t* key, size_t keyLen) const;
    Sha1Digest sign(const uint8_t* data, size_t n) const;

private:
    std::unique_ptr<HmacState> state_;
};

// Lowercase hex of a digest.
template <size_t N>
std::string hex(const std::array<uint8_t, N>& d) {
    return foundation::toHex(d.data(), N);
}

}  // namespace crypto
