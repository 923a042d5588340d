#pragma once
// NTLM: the three messages of the handshake (negotiate, challenge,
// authenticate) with an NTLMv2 response, and the hashes under them (over
// the digests of platform/crypto). The
// client sends a negotiate message, the server answers with a challenge on
// the same connection, and the client proves it knows the password with an
// authenticate message. No signing or sealing follows: HTTP needs only the
// proof.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace net::ntlm {

using Bytes = std::vector<uint8_t>;
using Hash = std::array<uint8_t, 16>;

// Flags of the messages.
constexpr uint32_t kNegotiateUnicode = 0x00000001;
constexpr uint32_t kNegotiateOem = 0x00000002;
constexpr uint32_t kRequestTarget = 0x00000004;
constexpr uint32_t kNegotiateNtlm = 0x00000200;
constexpr uint32_t kNegotiateAlwaysSign = 0x00008000;
constexpr uint32_t kNegotiateExtendedSessionSecurity = 0x00080000;
constexpr uint32_t kNegotiateTargetInfo = 0x00800000;
constexpr uint32_t kNegotiate128 = 0x20000000;
constexpr uint32_t kNegotiate56 = 0x80000000;

// UTF-16LE of UTF-8 text, as the messages carry names and passwords.
Bytes unicode(std::string_view utf8);
// The user name in upper case, as NTOWFv2 takes it (ASCII and the letters
// the C library's Unicode locale knows).
std::string upperUserName(std::string_view utf8);

// MD4 of the password's UTF-16LE: the NT one-way function.
Hash ntowfv1(std::string_view password);
// HMAC-MD5 keyed by ntowfv1 of the upper-case user name and the domain.
Hash ntowfv2(std::string_view password, std::string_view user, std::string_view domain);

// What a challenge message tells the client.
struct Challenge {
    uint32_t flags = 0;
    std::array<uint8_t, 8> serverChallenge{};
    Bytes targetInfo;  // the AV pairs, as sent
    // The server's time from the target info (MsvAvTimestamp), when it sent one.
    std::optional<uint64_t> timestamp;
};
// nullopt unless the bytes are a challenge message whose target info (read
// only when its flag is set) lies within it and holds well-formed AV pairs.
std::optional<Challenge> parseChallenge(const Bytes& message);

// The negotiate message: no domain or workstation, Unicode, NTLM with
// extended session security.
Bytes negotiateMessage();

// The NTLMv2 responses of a challenge.
struct Responses {
    Bytes lm;  // LMv2: HMAC over both challenges, then the client challenge
    Bytes nt;  // NTProofStr, then the blob it proves
    Hash sessionBaseKey{};
};
Responses ntlmv2Responses(const Hash& responseKey, const std::array<uint8_t, 8>& serverChallenge,
                          const std::array<uint8_t, 8>& clientChallenge, uint64_t time, const Bytes& targetInfo);

// The authenticate message answering `challenge` (names in UTF-16LE, the
// workstation left empty); empty when a name or the target info is too long
// for the message's 16-bit lengths. `time` is the blob's time in tenths of a
// microsecond since 1601, used when the server sent none.
Bytes authenticateMessage(const Challenge& challenge, std::string_view user, std::string_view domain,
                          std::string_view password, const std::array<uint8_t, 8>& clientChallenge, uint64_t time);

// The current time as the blob takes it.
uint64_t fileTimeNow();
// Eight random bytes for the client challenge.
std::array<uint8_t, 8> randomClientChallenge();

}  // namespace net::ntlm
