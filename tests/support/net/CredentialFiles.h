#pragma once
// What the credential store's tests share: three protection spaces, the
// file's lines for two of them, the folder the file lives in, and the
// store's warnings caught as they are given.

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/net/CredentialStorage.h"

namespace credentialfiles {

inline const net::ProtectionSpace kFirstHost{"one.example", 443, "https", "r", false, ""};
inline const net::ProtectionSpace kSecondHost{"two.example", 443, "https", "r", false, ""};
inline const net::ProtectionSpace kThirdHost{"three.example", 443, "https", "r", false, ""};

// Two hosts' credentials as the store writes them (host, port, protocol,
// realm, proxy, proxy type, user, password, default), with `between` as
// lines of their own between them.
inline std::string credentialText(const std::string& between = "") {
    return "one.example\t443\thttps\tr\t0\t\tann\tann-pw\t1\n" + between +
           "two.example\t443\thttps\tr\t0\t\tben\tben-pw\t1\n";
}

inline std::string credentialFolder() {
    const std::string path = net::CredentialStorage::storeFilePath();
    return path.substr(0, path.rfind('/'));
}

// The warnings given while it lives, from any thread.
struct Warnings {
    Warnings() {
        foundation::setLogSink([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(mutex);
            lines.push_back(line);
        });
    }
    ~Warnings() { foundation::setLogSink(nullptr); }
    long saying(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex);
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

}  // namespace credentialfiles
