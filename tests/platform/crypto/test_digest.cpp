#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/crypto/Digest.h"
#include "platform/foundation/Assert.h"

namespace {

std::string repeat(const std::string& s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

// MD4 comes from the legacy provider: these fail if it cannot be loaded.
TEST(Digest, Md4VectorsOfItsRfc) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "31d6cfe0d16ae931b73c59d7e0c089c0"},
        {"a", "bde52cb31de33e46245e05fbdbd6fb24"},
        {"abc", "a448017aaf21d8525fc10ae87aa6729d"},
        {"message digest", "d9130a8164549fe818874806e1c7014b"},
        {"abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "043f8582f241db351ce627e153e7f0e4"},
        {repeat("1234567890", 8), "e33b4ddc9c38f2199c3e7b164fcc0536"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(crypto::hex(crypto::md4(in)), want) << in;
}

TEST(Digest, Md5VectorsOfItsRfc) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {repeat("1234567890", 8), "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(crypto::hex(crypto::md5(in)), want) << in;
}

TEST(Digest, Sha1VectorsOfItsRfc) {
    const std::pair<std::string, std::string> cases[] = {
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {repeat("a", 1000000), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {repeat("0123456701234567012345670123456701234567012345670123456701234567", 10),
         "dea356a2cddd90c7a7ecedc5ebb563934f460452"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(crypto::hex(crypto::sha1(in)), want) << in.substr(0, 20);
}

TEST(Digest, HmacSha1VectorsOfItsRfc) {
    struct Case {
        std::string key, data, want;
    };
    const Case cases[] = {
        {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {std::string(20, '\xaa'), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17"
                     "\x18\x19",
                     25),
         std::string(50, '\xcd'), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {std::string(20, '\x0c'), "Test With Truncation", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
    };
    for (const auto& c : cases) EXPECT_EQ(crypto::hex(crypto::hmacSha1(c.key, c.data)), c.want) << c.data;
}

TEST(Digest, HmacMd5VectorsOfItsRfc) {
    struct Case {
        std::string key, data, want;
    };
    const Case cases[] = {
        {std::string(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
        {"Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
        {std::string(16, '\xaa'), std::string(50, '\xdd'), "56be34521d144c88dbb8c733f0e8b3f6"},
        {std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17"
                     "\x18\x19",
                     25),
         std::string(50, '\xcd'), "697eaf0aca3a3aea3a75164746ffaa79"},
        {std::string(16, '\x0c'), "Test With Truncation", "56461ef2342edc00f9bab995690efd4c"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "6f630fad67cda0ee1fb1f562db3aa53e"},
    };
    for (const auto& c : cases) {
        auto key = reinterpret_cast<const uint8_t*>(c.key.data());
        auto data = reinterpret_cast<const uint8_t*>(c.data.data());
        EXPECT_EQ(crypto::hex(crypto::hmacMd5(key, c.key.size(), data, c.data.size())), c.want) << c.data;
    }
}

// The HMAC is put together here from the digests; libcrypto's own one-shot
// HMAC is the reference, for every key length around the block's edges
// (and a keyed object kept over messages of every length around them).
TEST(Digest, HmacAgreesWithTheLibrarysOwnForEveryKeyAndMessageLength) {
    std::vector<uint8_t> bytes(200);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 31 + 7);
    auto reference = [&](const EVP_MD* md, size_t keyLength, size_t n) {
        uint8_t out[EVP_MAX_MD_SIZE];
        unsigned length = 0;
        HMAC(md, bytes.data() + 100, int(keyLength), bytes.data(), n, out, &length);
        return foundation::toHex(out, length);
    };
    for (size_t keyLength = 0; keyLength <= 100; ++keyLength) {
        const uint8_t* key = bytes.data() + 100;
        EXPECT_EQ(crypto::hex(crypto::hmacSha1(key, keyLength, bytes.data(), 50)), reference(EVP_sha1(), keyLength, 50))
            << keyLength;
        EXPECT_EQ(crypto::hex(crypto::hmacMd5(key, keyLength, bytes.data(), 50)), reference(EVP_md5(), keyLength, 50))
            << keyLength;
    }
    const crypto::HmacSha1 keyed(bytes.data() + 100, 20);
    EXPECT_TRUE(keyed.hasKey(bytes.data() + 100, 20));
    EXPECT_FALSE(keyed.hasKey(bytes.data() + 100, 19));
    EXPECT_FALSE(keyed.hasKey(bytes.data() + 101, 20));
    for (size_t n = 0; n <= 130; ++n)
        EXPECT_EQ(crypto::hex(keyed.sign(bytes.data(), n)), reference(EVP_sha1(), 20, n)) << n;
}

TEST(Digest, BytesAndTextFormsAgree) {
    std::vector<uint8_t> bytes{'a', 'b', 'c'};
    EXPECT_EQ(crypto::md5(bytes), crypto::md5("abc"));
    EXPECT_EQ(crypto::sha1(bytes), crypto::sha1("abc"));
    EXPECT_EQ(crypto::hmacSha1(bytes, bytes), crypto::hmacSha1("abc", "abc"));
    EXPECT_EQ(crypto::hex(crypto::hmacSha1("", "")), "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d");
}

// A key longer than libcrypto takes is a caller's mistake: an assertion,
// not an exception nobody catches, and the key is not read.
TEST(Digest, KeyTooLongForTheLibraryIsAnAssertion) {
    std::vector<std::string> failures;
    auto old =
        foundation::setAssertionHandler([&](const foundation::AssertionFailure& f) { failures.push_back(f.message); });
    const uint8_t key[4] = {1, 2, 3, 4};
    auto out = crypto::hmacSha1(key, size_t(INT_MAX) + 1, key, sizeof key);
    foundation::setAssertionHandler(old);
    EXPECT_EQ(failures, std::vector<std::string>{"the HMAC key is longer than the library takes"});
    EXPECT_EQ(out, crypto::Sha1Digest{});
}

}  // namespace
