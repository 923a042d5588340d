#include "tests/support/net/NtlmServer.h"

#include <cstring>

#include "platform/crypto/Digest.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/Text.h"
#include "platform/net/Ntlm.h"

namespace testnet {
namespace {

using net::ntlm::Bytes;

uint16_t rd16(const Bytes& m, size_t at) { return uint16_t(m[at] | m[at + 1] << 8); }
uint32_t rd32(const Bytes& m, size_t at) { return uint32_t(rd16(m, at)) | uint32_t(rd16(m, at + 2)) << 16; }
void wr16(Bytes& m, uint16_t v) {
    m.push_back(uint8_t(v));
    m.push_back(uint8_t(v >> 8));
}
void wr32(Bytes& m, uint32_t v) {
    wr16(m, uint16_t(v));
    wr16(m, uint16_t(v >> 16));
}

// The bytes a field (length, room, offset) of the message at `at` points to;
// false when they lie outside it.
bool field(const Bytes& m, size_t at, Bytes& out) {
    if (m.size() < at + 8) return false;
    size_t length = rd16(m, at), offset = rd32(m, at + 4);
    if (offset + length > m.size()) return false;
    out.assign(m.begin() + long(offset), m.begin() + long(offset + length));
    return true;
}

std::string fromUnicode(const Bytes& b) {
    std::u16string units;
    for (size_t i = 0; i + 1 < b.size(); i += 2) units.push_back(char16_t(b[i] | b[i + 1] << 8));
    return foundation::fromUtf16(units);
}

void avPair(Bytes& info, uint16_t id, const Bytes& value) {
    wr16(info, id);
    wr16(info, uint16_t(value.size()));
    info.insert(info.end(), value.begin(), value.end());
}

// A challenge message: target "SERVER", target info with the domain and
// computer names and the server's time.
Bytes challengeMessage(const std::array<uint8_t, 8>& serverChallenge) {
    Bytes name = net::ntlm::unicode("SERVER");
    Bytes info;
    avPair(info, 2, net::ntlm::unicode("DOMAIN"));
    avPair(info, 1, net::ntlm::unicode("SERVER"));
    Bytes time;
    uint64_t now = net::ntlm::fileTimeNow();
    for (int i = 0; i < 8; ++i) time.push_back(uint8_t(now >> (8 * i)));
    avPair(info, 7, time);
    avPair(info, 0, {});
    Bytes m = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0};
    wr32(m, 2);
    wr16(m, uint16_t(name.size()));
    wr16(m, uint16_t(name.size()));
    wr32(m, 56);
    wr32(m, net::ntlm::kNegotiateUnicode | net::ntlm::kRequestTarget | net::ntlm::kNegotiateNtlm |
                net::ntlm::kNegotiateExtendedSessionSecurity | net::ntlm::kNegotiateTargetInfo);
    m.insert(m.end(), serverChallenge.begin(), serverChallenge.end());
    m.insert(m.end(), 8, 0);
    wr16(m, uint16_t(info.size()));
    wr16(m, uint16_t(info.size()));
    wr32(m, uint32_t(56 + name.size()));
    m.insert(m.end(), {6, 1, 0, 0, 0, 0, 0, 15});  // version
    m.insert(m.end(), name.begin(), name.end());
    m.insert(m.end(), info.begin(), info.end());
    return m;
}

}  // namespace

NtlmGate::NtlmGate(LoopbackHttpServer& server, const std::string& path, NtlmAccount account, bool proxy,
                   std::string body)
    : account_(std::move(account)), proxy_(proxy), body_(std::move(body)) {
    server.on(path, [this](const ServerRequest& q) { return answer(q); });
}

std::vector<NtlmGate::Seen> NtlmGate::seen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
}

std::vector<Action> NtlmGate::answer(const ServerRequest& q) {
    const int status = proxy_ ? 407 : 401;
    const char* challengeField = proxy_ ? "Proxy-Authenticate" : "WWW-Authenticate";
    auto challenge = [&](const std::string& value) {
        return std::vector<Action>{send(response(status, {{challengeField, value}}, "who are you"))};
    };
    Seen seen;
    seen.connection = q.connection;
    Bytes message;
    const std::string* header = q.headers.get(proxy_ ? "Proxy-Authorization" : "Authorization");
    if (header && foundation::startsWith(*header, "NTLM "))
        if (auto decoded = foundation::base64Decode(header->substr(5))) message = *decoded;
    if (message.size() >= 12 && std::memcmp(message.data(), "NTLMSSP", 8) == 0)
        seen.messageType = int(rd32(message, 8));

    std::lock_guard<std::mutex> lock(mutex_);
    if (seen.messageType == 1) {
        std::array<uint8_t, 8> serverChallenge = net::ntlm::randomClientChallenge();
        Bytes sent = challengeMessage(serverChallenge);
        std::erase_if(open_, [&](const auto& e) { return e.first == q.connection; });
        open_.emplace_back(q.connection, sent);
        seen_.push_back(seen);
        return challenge("NTLM " + foundation::base64Encode(sent));
    }
    if (seen.messageType == 3) {
        // Only on the connection whose challenge it answers, and only once.
        Bytes sent;
        for (auto it = open_.begin(); it != open_.end(); ++it)
            if (it->first == q.connection) {
                sent = it->second;
                open_.erase(it);
                break;
            }
        Bytes lm, nt, domain, user;
        if (!sent.empty() && field(message, 12, lm) && field(message, 20, nt) && field(message, 28, domain) &&
            field(message, 36, user) && nt.size() >= 16 + 32) {
            seen.user = fromUnicode(user);
            seen.domain = fromUnicode(domain);
            auto sentChallenge = net::ntlm::parseChallenge(sent);
            Bytes blob(nt.begin() + 16, nt.end());
            // The blob: 1, 1, six zeros, the time, the client challenge, four
            // zeros, the target info as sent, four zeros.
            Bytes info(blob.begin() + 28, blob.end() - 4);
            Bytes proved(sentChallenge->serverChallenge.begin(), sentChallenge->serverChallenge.end());
            proved.insert(proved.end(), blob.begin(), blob.end());
            auto key = net::ntlm::ntowfv2(account_.password, seen.user, seen.domain);
            auto proof = crypto::hmacMd5(key.data(), key.size(), proved.data(), proved.size());
            seen.accepted = foundation::equalsIgnoreCase(seen.user, account_.user) && seen.domain == account_.domain &&
                            blob[0] == 1 && blob[1] == 1 && info == sentChallenge->targetInfo &&
                            std::equal(proof.begin(), proof.end(), nt.begin());
        }
        seen_.push_back(seen);
        if (seen.accepted) return {send(response(200, {}, body_))};
        return challenge("NTLM");
    }
    seen_.push_back(seen);
    return challenge("NTLM");
}

}  // namespace testnet
