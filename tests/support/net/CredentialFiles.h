#pragma once
// What the credential store's tests share: three protection spaces, the
// file's lines for two of them, and the folder the file lives in.

#include <string>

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

}  // namespace credentialfiles
