#pragma once
// A path of the loopback server behind NTLM, as a server (401) or a proxy
// (407) asks for it: a request without credentials gets a bare "NTLM"
// challenge, a negotiate message a challenge message with a fresh server
// challenge (remembered for its connection), and an authenticate message on
// that same connection is let through only when its NTLMv2 proof was made
// from the account's password for the server challenge and target info sent.

#include <mutex>
#include <string>
#include <vector>

#include "tests/support/net/LoopbackHttpServer.h"

namespace testnet {

struct NtlmAccount {
    std::string user;
    std::string domain;
    std::string password;
};

class NtlmGate {
public:
    // What one request brought: 0 no NTLM message, 1 negotiate, 3 authenticate.
    struct Seen {
        int connection = 0;
        int messageType = 0;
        std::string user, domain;  // of an authenticate message
        bool accepted = false;
    };

    NtlmGate(LoopbackHttpServer& server, const std::string& path, NtlmAccount account, bool proxy = false,
             std::string body = "welcome");
    std::vector<Seen> seen() const;

private:
    std::vector<Action> answer(const ServerRequest& request);

    NtlmAccount account_;
    bool proxy_;
    std::string body_;
    mutable std::mutex mutex_;
    std::vector<Seen> seen_;
    // connection -> the challenge message sent on it, not yet answered
    std::vector<std::pair<int, std::vector<uint8_t>>> open_;
};

}  // namespace testnet
