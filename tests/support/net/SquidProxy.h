#pragma once
// Debian's squid as an HTTP proxy on a free port of 127.0.0.1 for one test,
// asking every client for NTLM through its ntlm_fake_auth helper (which
// takes any user and password, and logs the user). Its configuration, cache
// and logs live in a folder of its own, removed afterwards. Run as root,
// squid drops to its own user: the folder is open to it.

#include <sys/types.h>

#include <string>

namespace testnet {

class SquidProxy {
public:
    // Starts squid and waits until it listens. Throws std::runtime_error when
    // squid is missing or does not start (its log is in the message).
    SquidProxy();
    ~SquidProxy();
    SquidProxy(const SquidProxy&) = delete;
    SquidProxy& operator=(const SquidProxy&) = delete;

    int port() const { return port_; }
    // The access log's text so far (one line per request squid handled).
    std::string accessLog() const;

private:
    bool start(std::string& problem);
    void stop();

    std::string dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace testnet
