#pragma once
// For test servers that check a Digest answer themselves: the parameters of
// an "Authorization: Digest ..." value, and MD5 as lowercase hex.

#include <map>
#include <string>

#include "platform/crypto/Digest.h"
#include "platform/foundation/Text.h"

namespace clienttest {

// name -> value, quotes taken off.
inline std::map<std::string, std::string> digestParams(const std::string& header) {
    std::map<std::string, std::string> out;
    std::string rest = header.substr(header.find(' ') + 1);
    for (const std::string& piece : foundation::split(rest, ", ")) {
        size_t eq = piece.find('=');
        if (eq == std::string::npos) continue;
        std::string v = piece.substr(eq + 1);
        if (v.size() >= 2 && v.front() == '"') v = v.substr(1, v.size() - 2);
        out[piece.substr(0, eq)] = v;
    }
    return out;
}

inline std::string md5hex(const std::string& s) { return crypto::hex(crypto::md5(s)); }

}  // namespace clienttest
