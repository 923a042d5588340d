// NTLM: the hashes and messages against the protocol's published test
// vectors (NTLMv2 with user "User", domain "Domain", password "Password"),
// malformed challenges, and the authentication handle's two rounds.
#include <gtest/gtest.h>

#include "platform/crypto/Digest.h"
#include "platform/foundation/Encoding.h"
#include "platform/net/HttpAuthentication.h"
#include "platform/net/HttpResponseParser.h"
#include "platform/net/Ntlm.h"

using namespace net;
using ntlm::Bytes;

namespace {

Bytes fromHex(const std::string& hex) { return *foundation::fromHex(hex); }
template <size_t N>
std::string hexOf(const std::array<uint8_t, N>& a) {
    return foundation::toHex(a.data(), N);
}
std::string hexOf(const Bytes& b) { return foundation::toHex(b); }
Bytes sub(const Bytes& b, size_t at, size_t n) { return Bytes(b.begin() + long(at), b.begin() + long(at + n)); }

// The challenge message of the published NTLMv2 example: target "Server",
// target info with domain "Domain" and computer "Server".
const std::string kChallengeHex =
    "4e544c4d53535000020000000c000c003800000033828ae20123456789abcdef"
    "00000000000000002400240044000000060070170000000f5300650072007600"
    "6500720002000c0044006f006d00610069006e0001000c005300650072007600"
    "6500720000000000";
const std::array<uint8_t, 8> kClientChallenge = {0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa};

// A field (length, room, offset) of a message.
Bytes fieldOf(const Bytes& m, size_t at) {
    size_t length = m[at] | m[at + 1] << 8;
    size_t offset = m[at + 4] | m[at + 5] << 8 | m[at + 6] << 16 | size_t(m[at + 7]) << 24;
    EXPECT_LE(offset + length, m.size());
    return sub(m, offset, length);
}

HttpResponseHead head(const std::string& text) { return parseResponseHead(text).head; }

}  // namespace

TEST(Ntlm, Ntlmv2ResponsesMatchThePublishedVectors) {
    EXPECT_EQ(hexOf(ntlm::ntowfv1("Password")), "a4f49c406510bdcab6824ee7c30fd852");
    auto key = ntlm::ntowfv2("Password", "User", "Domain");
    EXPECT_EQ(hexOf(key), "0c868a403bfd7a93a3001ef22ef02e3f");
    // The user name is upper-cased, the domain is not.
    EXPECT_EQ(hexOf(ntlm::ntowfv2("Password", "user", "Domain")), hexOf(key));
    EXPECT_NE(hexOf(ntlm::ntowfv2("Password", "User", "DOMAIN")), hexOf(key));
    // Beyond ASCII too, as the server upper-cases the name it looks up.
    EXPECT_EQ(ntlm::upperUserName("\xC3\xBClrich \xD0\xB8\xD0\xB2\xD0\xB0\xD0\xBD"),
              "\xC3\x9CLRICH \xD0\x98\xD0\x92\xD0\x90\xD0\x9D");

    auto challenge = ntlm::parseChallenge(fromHex(kChallengeHex));
    ASSERT_TRUE(challenge);
    EXPECT_EQ(challenge->flags, 0xe28a8233u);
    EXPECT_EQ(hexOf(challenge->serverChallenge), "0123456789abcdef");
    EXPECT_EQ(hexOf(challenge->targetInfo),
              "02000c0044006f006d00610069006e0001000c005300650072007600650072000000"
              "0000");
    EXPECT_FALSE(challenge->timestamp);

    auto r = ntlm::ntlmv2Responses(key, challenge->serverChallenge, kClientChallenge, 0, challenge->targetInfo);
    EXPECT_EQ(hexOf(r.lm), "86c35097ac9cec102554764a57cccc19aaaaaaaaaaaaaaaa");
    EXPECT_EQ(hexOf(sub(r.nt, 0, 16)), "68cd0ab851e51c96aabc927bebef6a1c");
    EXPECT_EQ(hexOf(sub(r.nt, 16, 28)),
              "0101000000000000"
              "0000000000000000"
              "aaaaaaaaaaaaaaaa"
              "00000000");
    EXPECT_EQ(hexOf(r.sessionBaseKey), "8de40ccadbc14a82f15cb0ad0de95ca3");

    // The authenticate message carries those responses and the names in UTF-16LE.
    Bytes m = ntlm::authenticateMessage(*challenge, "User", "Domain", "Password", kClientChallenge, 0);
    ASSERT_GE(m.size(), 64u);
    EXPECT_EQ(hexOf(sub(m, 0, 12)), "4e544c4d5353500003000000");
    EXPECT_EQ(fieldOf(m, 12), r.lm);
    EXPECT_EQ(fieldOf(m, 20), r.nt);
    EXPECT_EQ(fieldOf(m, 28), ntlm::unicode("Domain"));
    EXPECT_EQ(fieldOf(m, 36), ntlm::unicode("User"));
    EXPECT_TRUE(fieldOf(m, 44).empty());  // no workstation
    uint32_t flags = m[60] | m[61] << 8 | m[62] << 16 | uint32_t(m[63]) << 24;
    EXPECT_TRUE(flags & ntlm::kNegotiateUnicode);
    EXPECT_TRUE(flags & ntlm::kNegotiateNtlm);

    Bytes negotiate = ntlm::negotiateMessage();
    EXPECT_EQ(hexOf(sub(negotiate, 0, 12)), "4e544c4d5353500001000000");
}

TEST(Ntlm, TheServersTimeReplacesTheClientsAndDropsTheLmResponse) {
    Bytes m = fromHex(kChallengeHex);
    // Target info: the timestamp pair before the end pair.
    Bytes info = {7, 0, 8, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0};
    m.resize(m.size() - 4);  // drop the end pair
    m.insert(m.end(), info.begin(), info.end());
    m[40] = m[42] = uint8_t(0x24 - 4 + info.size());
    auto challenge = ntlm::parseChallenge(m);
    ASSERT_TRUE(challenge);
    ASSERT_TRUE(challenge->timestamp);
    EXPECT_EQ(*challenge->timestamp, 0x0807060504030201ull);
    Bytes a = ntlm::authenticateMessage(*challenge, "User", "Domain", "Password", kClientChallenge, 99);
    EXPECT_EQ(fieldOf(a, 12), Bytes(24, 0));
    EXPECT_EQ(hexOf(sub(fieldOf(a, 20), 16 + 8, 8)), "0102030405060708");
}

TEST(Ntlm, MalformedChallengesAreRefused) {
    const Bytes good = fromHex(kChallengeHex);
    struct Row {
        const char* name;
        std::function<void(Bytes&)> spoil;
    };
    const Row rows[] = {
        {"too short", [](Bytes& m) { m.resize(31); }},
        {"wrong signature", [](Bytes& m) { m[0] = 'X'; }},
        {"a negotiate message", [](Bytes& m) { m[8] = 1; }},
        {"target info past the end", [](Bytes& m) { m[44] = 0x50; }},
        {"target info offset wraps", [](Bytes& m) { m[47] = 0xFF; }},
        {"an AV pair longer than the info", [](Bytes& m) { m[0x44 + 2] = 0x40; }},
    };
    ASSERT_TRUE(ntlm::parseChallenge(good));
    // A target name pointing nowhere is no reason to refuse: the name is not used.
    Bytes strayName = good;
    strayName[16] = 0xF0;
    strayName[19] = 0xAA;
    EXPECT_TRUE(ntlm::parseChallenge(strayName));
    // Without the target-info flag the bytes where its fields would be are
    // not read (a short message from an older server has its payload there).
    Bytes noInfo = good;
    noInfo[22] &= uint8_t(~(ntlm::kNegotiateTargetInfo >> 16));
    noInfo[44] = 0x50;
    auto older = ntlm::parseChallenge(noInfo);
    ASSERT_TRUE(older);
    EXPECT_TRUE(older->targetInfo.empty());
    for (const Row& row : rows) {
        Bytes m = good;
        row.spoil(m);
        EXPECT_FALSE(ntlm::parseChallenge(m)) << row.name;
    }
}

// The handle answers a bare challenge with the negotiate message, the
// server's challenge with the authenticate message, and then starts over.
TEST(Ntlm, TheHandleSpeaksTheTwoRoundsForAServerAndAProxy) {
    for (bool proxy : {false, true}) {
        const std::string status = proxy ? "407 Proxy" : "401 No";
        const std::string challengeField = proxy ? "Proxy-Authenticate" : "WWW-Authenticate";
        const std::string answerField = proxy ? "Proxy-Authorization" : "Authorization";
        auto bare = head("HTTP/1.1 " + status + "\r\n" + challengeField + ": Negotiate\r\n" + challengeField +
                         ": NTLM\r\n" + challengeField + ": Basic realm=\"r\"\r\n\r\n");
        auto handle = HttpAuthentication::createFromResponse(bare);
        ASSERT_TRUE(handle);
        EXPECT_EQ(handle->method(), kHttpAuthenticationSchemeNTLM);
        EXPECT_TRUE(handle->isValid());
        EXPECT_TRUE(handle->requiresAccountDomain());
        EXPECT_EQ(handle->isProxy(), proxy);

        auto message = HttpMessage::createRequest("GET", *Url::parse("http://example.com/p"));
        ASSERT_TRUE(message);
        Credentials c{"User", "Password", "Domain"};
        auto sent = [&] {
            const std::string* v = message->headerField(answerField);
            EXPECT_TRUE(v && v->rfind("NTLM ", 0) == 0);
            return v ? *foundation::base64Decode(v->substr(5)) : Bytes{};
        };
        ASSERT_TRUE(handle->applyCredentials(*message, c));
        EXPECT_EQ(sent(), ntlm::negotiateMessage());

        handle->updateFromResponse(head("HTTP/1.1 " + status + "\r\n" + challengeField + ": NTLM " +
                                        foundation::base64Encode(fromHex(kChallengeHex)) + "\r\n\r\n"));
        EXPECT_TRUE(handle->isValid());
        ASSERT_TRUE(handle->applyCredentials(*message, c));
        Bytes authenticate = sent();
        ASSERT_GE(authenticate.size(), 64u);
        EXPECT_EQ(authenticate[8], 3);
        EXPECT_EQ(fieldOf(authenticate, 28), ntlm::unicode("Domain"));
        // NTProofStr over the server challenge and the blob sent, from the password.
        Bytes nt = fieldOf(authenticate, 20);
        Bytes proved = fromHex("0123456789abcdef");
        proved.insert(proved.end(), nt.begin() + 16, nt.end());
        auto key = ntlm::ntowfv2("Password", "User", "Domain");
        EXPECT_EQ(hexOf(sub(nt, 0, 16)), hexOf(crypto::hmacMd5(key.data(), 16, proved.data(), proved.size())));

        // A refused handshake leaves the handle valid (the request counts the
        // rounds); the next application starts over.
        handle->updateFromResponse(bare);
        EXPECT_TRUE(handle->isValid());
        ASSERT_TRUE(handle->applyCredentials(*message, c));
        EXPECT_EQ(sent(), ntlm::negotiateMessage());

        // A handle made from a response that brings the server's token answers it at once.
        auto second =
            HttpAuthentication::createFromResponse(head("HTTP/1.1 " + status + "\r\n" + challengeField + ": NTLM " +
                                                        foundation::base64Encode(fromHex(kChallengeHex)) + "\r\n\r\n"));
        ASSERT_TRUE(second);
        ASSERT_TRUE(second->applyCredentials(*message, c));
        EXPECT_EQ(sent()[8], 3);

        // A token that is no challenge message cannot be answered.
        auto broken =
            HttpAuthentication::createFromResponse(head("HTTP/1.1 " + status + "\r\n" + challengeField + ": NTLM " +
                                                        foundation::base64Encode("junk") + "\r\n\r\n"));
        ASSERT_TRUE(broken);
        EXPECT_FALSE(broken->applyCredentials(*message, c));
    }
}
