#include "platform/net/Ntlm.h"

#include <locale.h>
#include <openssl/rand.h>

#include <chrono>
#include <cstring>
#include <cwctype>
#include <mutex>
#include <random>

#include "platform/crypto/Digest.h"
#include "platform/foundation/Text.h"

namespace net::ntlm {
namespace {

const char kSignature[8] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', '\0'};
constexpr uint16_t kAvEol = 0;
constexpr uint16_t kAvTimestamp = 7;
// Seconds from 1601-01-01 (where the blob's time counts from) to 1970-01-01.
constexpr uint64_t kEpochDifference = 11644473600ULL;

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t le64(const uint8_t* p) { return uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32; }

void put16(Bytes& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void put64(Bytes& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void append(Bytes& out, const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); }

}  // namespace

Bytes unicode(std::string_view utf8) {
    std::u16string units = foundation::toUtf16(utf8);
    Bytes out;
    out.reserve(units.size() * 2);
    for (char16_t u : units) put16(out, uint16_t(u));
    return out;
}

std::string upperUserName(std::string_view utf8) {
    static locale_t unicodeLocale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    std::u16string units = foundation::toUtf16(utf8);
    for (char16_t& u : units) {
        if (u >= 0xD800 && u <= 0xDFFF) continue;  // a surrogate half stays as it is
        wint_t upper = unicodeLocale ? towupper_l(wint_t(u), unicodeLocale) : wint_t(u);
        if (!unicodeLocale && u >= 'a' && u <= 'z') upper = wint_t(u - 'a' + 'A');
        if (upper <= 0xFFFF && !(upper >= 0xD800 && upper <= 0xDFFF)) u = char16_t(upper);
    }
    return foundation::fromUtf16(units);
}

Hash ntowfv1(std::string_view password) {
    Bytes p = unicode(password);
    return crypto::md4(p.data(), p.size());
}

Hash ntowfv2(std::string_view password, std::string_view user, std::string_view domain) {
    Hash key = ntowfv1(password);
    Bytes identity = unicode(upperUserName(user) + std::string(domain));
    return crypto::hmacMd5(key.data(), key.size(), identity.data(), identity.size());
}

std::optional<Challenge> parseChallenge(const Bytes& m) {
    if (m.size() < 32 || std::memcmp(m.data(), kSignature, 8) != 0 || le32(m.data() + 8) != 2) return std::nullopt;
    Challenge c;
    c.flags = le32(m.data() + 20);
    std::memcpy(c.serverChallenge.data(), m.data() + 24, 8);
    // The target name is not used, so its field is not checked: some servers
    // send an offset that points nowhere.
    // The target info is there only when the server says so: an older, shorter
    // message has other bytes where its fields would be.
    if ((c.flags & kNegotiateTargetInfo) && m.size() >= 48) {
        uint16_t infoLength = le16(m.data() + 40);
        uint32_t infoOffset = le32(m.data() + 44);
        if (infoLength) {
            if (uint64_t(infoOffset) + infoLength > m.size()) return std::nullopt;
            c.targetInfo.assign(m.begin() + infoOffset, m.begin() + infoOffset + infoLength);
        }
    }
    // The AV pairs: each an id and a length; the list ends with MsvAvEOL.
    size_t i = 0;
    while (i + 4 <= c.targetInfo.size()) {
        uint16_t id = le16(c.targetInfo.data() + i);
        uint16_t length = le16(c.targetInfo.data() + i + 2);
        if (i + 4 + length > c.targetInfo.size()) return std::nullopt;
        if (id == kAvEol) break;
        if (id == kAvTimestamp && length == 8) c.timestamp = le64(c.targetInfo.data() + i + 4);
        i += 4 + length;
    }
    return c;
}

Bytes negotiateMessage() {
    Bytes out(kSignature, kSignature + 8);
    put32(out, 1);
    put32(out, kNegotiateUnicode | kNegotiateOem | kRequestTarget | kNegotiateNtlm | kNegotiateAlwaysSign |
                   kNegotiateExtendedSessionSecurity | kNegotiate128 | kNegotiate56);
    // No domain and no workstation: both fields empty, pointing at the end.
    for (int i = 0; i < 2; ++i) {
        put16(out, 0);
        put16(out, 0);
        put32(out, 32);
    }
    return out;
}

Responses ntlmv2Responses(const Hash& key, const std::array<uint8_t, 8>& serverChallenge,
                          const std::array<uint8_t, 8>& clientChallenge, uint64_t time, const Bytes& targetInfo) {
    Bytes blob = {1, 1, 0, 0, 0, 0, 0, 0};
    put64(blob, time);
    append(blob, clientChallenge.data(), 8);
    put32(blob, 0);
    append(blob, targetInfo.data(), targetInfo.size());
    put32(blob, 0);

    Bytes proved(serverChallenge.begin(), serverChallenge.end());
    append(proved, blob.data(), blob.size());
    Hash proof = crypto::hmacMd5(key.data(), key.size(), proved.data(), proved.size());

    Responses r;
    r.nt.assign(proof.begin(), proof.end());
    append(r.nt, blob.data(), blob.size());
    Bytes both(serverChallenge.begin(), serverChallenge.end());
    append(both, clientChallenge.data(), 8);
    Hash lm = crypto::hmacMd5(key.data(), key.size(), both.data(), both.size());
    r.lm.assign(lm.begin(), lm.end());
    append(r.lm, clientChallenge.data(), 8);
    r.sessionBaseKey = crypto::hmacMd5(key.data(), key.size(), proof.data(), proof.size());
    return r;
}

Bytes authenticateMessage(const Challenge& challenge, std::string_view user, std::string_view domain,
                          std::string_view password, const std::array<uint8_t, 8>& clientChallenge, uint64_t time) {
    Hash key = ntowfv2(password, user, domain);
    Responses r = ntlmv2Responses(key, challenge.serverChallenge, clientChallenge, challenge.timestamp.value_or(time),
                                  challenge.targetInfo);
    // With the server's time in the target info, the LMv2 response is left
    // out (zeros): the NTLMv2 one carries the proof.
    if (challenge.timestamp) r.lm.assign(24, 0);

    // Names go in UTF-16LE unless the server speaks only the OEM set.
    bool wide = (challenge.flags & kNegotiateUnicode) || !(challenge.flags & kNegotiateOem);
    auto encode = [wide](std::string_view s) { return wide ? unicode(s) : Bytes(s.begin(), s.end()); };
    const Bytes domainBytes = encode(domain), userBytes = encode(user), workstation;
    const Bytes sessionKey;
    uint32_t flags = (wide ? kNegotiateUnicode : kNegotiateOem) | kRequestTarget | kNegotiateNtlm |
                     kNegotiateAlwaysSign | kNegotiateExtendedSessionSecurity |
                     (challenge.flags & kNegotiateTargetInfo) | kNegotiate128 | kNegotiate56;

    constexpr uint32_t kHeaderLength = 64;
    // Each field's length is 16 bits: a name that long cannot be sent.
    if (domainBytes.size() > 0xFFFF || userBytes.size() > 0xFFFF || r.nt.size() > 0xFFFF) return {};
    const Bytes* parts[] = {&r.lm, &r.nt, &domainBytes, &userBytes, &workstation, &sessionKey};
    Bytes out(kSignature, kSignature + 8);
    put32(out, 3);
    // The payload follows the header in the order domain, user, workstation,
    // LM, NT, session key; the fields come in the header's own order.
    const Bytes* payloadOrder[] = {&domainBytes, &userBytes, &workstation, &r.lm, &r.nt, &sessionKey};
    uint32_t offsets[6] = {};
    uint32_t at = kHeaderLength;
    for (const Bytes* p : payloadOrder) {
        for (size_t i = 0; i < 6; ++i)
            if (parts[i] == p) offsets[i] = at;
        at += uint32_t(p->size());
    }
    for (size_t i = 0; i < 6; ++i) {
        put16(out, uint16_t(parts[i]->size()));
        put16(out, uint16_t(parts[i]->size()));
        put32(out, offsets[i]);
    }
    put32(out, flags);
    for (const Bytes* p : payloadOrder) append(out, p->data(), p->size());
    return out;
}

uint64_t fileTimeNow() {
    auto since1970 =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return (uint64_t(since1970) + kEpochDifference * 1000000ULL) * 10;
}

std::array<uint8_t, 8> randomClientChallenge() {
    std::array<uint8_t, 8> out{};
    if (RAND_bytes(out.data(), int(out.size())) == 1) return out;
    static std::mutex m;
    static std::random_device device;
    std::lock_guard<std::mutex> lock(m);
    for (auto& b : out) b = uint8_t(device());
    return out;
}

}  // namespace net::ntlm
