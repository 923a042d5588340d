#pragma once
// The messages between PacScript and its runner program (quenta-pac), which
// runs one proxy auto-configuration script in a process of its own. Each
// message is a type byte, the length of its body (4 bytes, most significant
// first) and the body.
//
//   to the runner:   'S' script, 'U' url, 'H' host (once each, in this order);
//                    'A' address / 'N' (no address): the answer to 'D' or 'M'
//   from the runner: 'D' host: resolve it; 'M': the address myIpAddress gives;
//                    'R' text: FindProxyForURL's answer, the last message;
//                    'E' code byte + text: why there is no answer, the last

#include <cstddef>
#include <cstdint>
#include <string>

namespace http::pacwire {

inline constexpr size_t kHeaderBytes = 5;
// No message is longer (a script longer than this is refused before it runs).
inline constexpr uint32_t kMaxBody = uint32_t(32) << 20;
// No message from the runner is longer: an answer, a reason, a name to look
// up. A script whose answer would be longer counts as one that failed.
inline constexpr uint32_t kMaxRunnerMessage = uint32_t(64) << 10;

// The limits the runner sets on itself, besides the time its caller allows:
// its address space and its script engine's heap.
inline constexpr uint64_t kAddressSpaceBytes = uint64_t(256) << 20;
inline constexpr uint64_t kHeapBytes = uint64_t(64) << 20;

inline std::string frame(char type, const std::string& body) {
    std::string out(kHeaderBytes, '\0');
    out[0] = type;
    const auto n = uint32_t(body.size());
    for (int i = 0; i < 4; ++i) out[size_t(1 + i)] = char((n >> (24 - 8 * i)) & 0xff);
    return out + body;
}

// The body's length of a header (kHeaderBytes long).
inline uint32_t bodyLength(const char* header) {
    uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n = (n << 8) | uint8_t(header[1 + i]);
    return n;
}

}  // namespace http::pacwire
