#include "platform/crypto/Digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <climits>
#include <cstring>

#include "platform/foundation/Assert.h"

// With an algorithm the library has and a buffer that holds its length, the
// digests cannot fail: a failure is a broken library or a caller's mistake,
// so it is an assertion (a release build goes on with a digest of zeros),
// not an error value every caller would have to carry.

namespace crypto {
namespace {

// libcrypto is kept whole until the process is gone. By default it frees its
// fetched digests, its random generator and its locks in an exit handler,
// while a worker thread (a request's, a timer's) may still be in a digest or
// in deciphering a reply: that thread would then crash the exit. Asked
// before main, ahead of any other user in the process, the library leaves
// its memory to the end of the process instead.
[[maybe_unused]] const bool libraryKeptUntilExit = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

enum class Algorithm { Md4, Md5, Sha1 };

// Each algorithm's method, fetched once (an implicit fetch on every call
// costs a lookup). MD4 comes from the legacy provider, loaded into a library
// context of its own: loading it into the default context would change what
// every other user of libcrypto in the process gets. Null when the library
// lacks the algorithm.
const EVP_MD* method(Algorithm algorithm) {
    static const EVP_MD* md4 = []() -> const EVP_MD* {
        OSSL_LIB_CTX* context = OSSL_LIB_CTX_new();
        if (!context || !OSSL_PROVIDER_load(context, "legacy")) return nullptr;
        return EVP_MD_fetch(context, "MD4", nullptr);
    }();
    static const EVP_MD* md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    static const EVP_MD* sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    switch (algorithm) {
        case Algorithm::Md4:
            return md4;
        case Algorithm::Md5:
            return md5;
        case Algorithm::Sha1:
            return sha1;
    }
    return nullptr;
}

const uint8_t kNothing = 0;
// libcrypto reads no byte of an empty input, but wants a pointer all the same.
const uint8_t* orNothing(const uint8_t* data) { return data ? data : &kNothing; }

template <size_t N>
std::array<uint8_t, N> digest(Algorithm algorithm, const uint8_t* data, size_t n) {
    std::array<uint8_t, N> out{};
    unsigned len = 0;
    const EVP_MD* md = method(algorithm);
    bool ok = md && EVP_Digest(orNothing(data), n, out.data(), &len, md, nullptr) == 1 && len == N;
    QUENTA_ASSERT(ok, "the digest failed");
    if (!ok) out.fill(0);
    return out;
}

const uint8_t* bytesOf(std::string_view text) { return reinterpret_cast<const uint8_t*>(text.data()); }

constexpr size_t kBlockSize = 64;  // MD5's and SHA-1's
constexpr size_t kMaxDigestSize = 20;

}  // namespace

// HMAC under one key: the digest states after the inner and the outer key
// blocks, copied for each message.
class HmacState {
public:
    HmacState(Algorithm algorithm, const uint8_t* key, size_t keyLen)
        : md_(method(algorithm)), inner_(EVP_MD_CTX_new()), outer_(EVP_MD_CTX_new()), work_(EVP_MD_CTX_new()) {
        // Keys were always limited to what libcrypto's one-shot HMAC takes
        // (an int); a longer one is not read.
        if (keyLen > size_t(INT_MAX)) {
            QUENTA_ASSERT(keyLen <= size_t(INT_MAX), "the HMAC key is longer than the library takes");
            return;
        }
        key_.assign(orNothing(key), orNothing(key) + keyLen);
        ready_ = setKey();
        QUENTA_ASSERT(ready_, "HMAC failed");
    }
    ~HmacState() {
        if (!key_.empty()) OPENSSL_cleanse(key_.data(), key_.size());
        EVP_MD_CTX_free(inner_);
        EVP_MD_CTX_free(outer_);
        EVP_MD_CTX_free(work_);
    }
    HmacState(const HmacState&) = delete;
    HmacState& operator=(const HmacState&) = delete;

    bool hasKey(const uint8_t* key, size_t keyLen) const {
        return ready_ && keyLen == key_.size() && (keyLen == 0 || std::memcmp(key, key_.data(), keyLen) == 0);
    }

    // Writes the digest's size of bytes to `out`; zeros when the key was
    // refused.
    void sign(const uint8_t* data, size_t n, uint8_t* out, size_t outSize) {
        std::memset(out, 0, outSize);
        if (!ready_) return;
        uint8_t innerDigest[kMaxDigestSize];
        unsigned innerLen = 0, len = 0;
        bool ok = EVP_MD_CTX_copy_ex(work_, inner_) && EVP_DigestUpdate(work_, orNothing(data), n) &&
                  EVP_DigestFinal_ex(work_, innerDigest, &innerLen) && EVP_MD_CTX_copy_ex(work_, outer_) &&
                  EVP_DigestUpdate(work_, innerDigest, innerLen) && EVP_DigestFinal_ex(work_, out, &len) &&
                  len == outSize;
        QUENTA_ASSERT(ok, "HMAC failed");
        if (!ok) std::memset(out, 0, outSize);
    }

private:
    bool setKey() {
        if (!md_ || !inner_ || !outer_ || !work_) return false;
        uint8_t block[kBlockSize] = {};
        if (key_.size() > kBlockSize) {
            unsigned len = 0;
            if (!EVP_Digest(key_.data(), key_.size(), block, &len, md_, nullptr)) return false;
        } else if (!key_.empty()) {
            std::memcpy(block, key_.data(), key_.size());
        }
        uint8_t ipad[kBlockSize], opad[kBlockSize];
        for (size_t i = 0; i < kBlockSize; ++i) {
            ipad[i] = block[i] ^ 0x36;
            opad[i] = block[i] ^ 0x5c;
        }
        bool ok = EVP_DigestInit_ex(inner_, md_, nullptr) && EVP_DigestUpdate(inner_, ipad, kBlockSize) &&
                  EVP_DigestInit_ex(outer_, md_, nullptr) && EVP_DigestUpdate(outer_, opad, kBlockSize);
        OPENSSL_cleanse(block, sizeof block);
        OPENSSL_cleanse(ipad, sizeof ipad);
        OPENSSL_cleanse(opad, sizeof opad);
        return ok;
    }

    const EVP_MD* md_;
    EVP_MD_CTX* inner_;
    EVP_MD_CTX* outer_;
    EVP_MD_CTX* work_;
    std::vector<uint8_t> key_;
    bool ready_ = false;
};

Md4Digest md4(const uint8_t* data, size_t n) { return digest<16>(Algorithm::Md4, data, n); }
Md4Digest md4(std::string_view t) { return md4(bytesOf(t), t.size()); }

Md5Digest md5(const uint8_t* data, size_t n) { return digest<16>(Algorithm::Md5, data, n); }
Md5Digest md5(std::string_view t) { return md5(bytesOf(t), t.size()); }
Md5Digest md5(const std::vector<uint8_t>& b) { return md5(b.data(), b.size()); }

Sha1Digest sha1(const uint8_t* data, size_t n) { return digest<20>(Algorithm::Sha1, data, n); }
Sha1Digest sha1(std::string_view t) { return sha1(bytesOf(t), t.size()); }
Sha1Digest sha1(const std::vector<uint8_t>& b) { return sha1(b.data(), b.size()); }

Md5Digest hmacMd5(const uint8_t* key, size_t keyLen, const uint8_t* data, size_t n) {
    Md5Digest out{};
    HmacState(Algorithm::Md5, key, keyLen).sign(data, n, out.data(), out.size());
    return out;
}

Sha1Digest hmacSha1(const uint8_t* key, size_t keyLen, const uint8_t* data, size_t n) {
    return HmacSha1(key, keyLen).sign(data, n);
}
Sha1Digest hmacSha1(std::string_view key, std::string_view data) {
    return hmacSha1(bytesOf(key), key.size(), bytesOf(data), data.size());
}
Sha1Digest hmacSha1(const std::vector<uint8_t>& key, const std::vector<uint8_t>& data) {
    return hmacSha1(key.data(), key.size(), data.data(), data.size());
}

HmacSha1::HmacSha1(const uint8_t* key, size_t keyLen)
    : state_(std::make_unique<HmacState>(Algorithm::Sha1, key, keyLen)) {}
HmacSha1::~HmacSha1() = default;
bool HmacSha1::hasKey(const uint8_t* key, size_t keyLen) const { return state_->hasKey(key, keyLen); }
Sha1Digest HmacSha1::sign(const uint8_t* data, size_t n) const {
    Sha1Digest out{};
    state_->sign(data, n, out.data(), out.size());
    return out;
}

}  // namespace crypto
