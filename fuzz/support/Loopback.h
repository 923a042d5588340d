#pragma once
// A listening socket on 127.0.0.1 at a free port, and a server on it, for the
// fuzz programs that run requests against a server of their own.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>

namespace fuzzsupport {

// The listener's descriptor, and its port in `port`; -1 when none can be made.
inline int listenOnLoopback(int& port) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener);
        return -1;
    }
    port = ntohs(address.sin_port);
    return listener;
}

inline void writeAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += size_t(n);
    }
}

// Serves the listener for as long as the process runs: reads each request's
// head (to its blank line, or for a second at most), writes what `reply`
// makes of it and closes.
inline void serveForever(int listener, const std::function<std::string(const std::string& head)>& reply) {
    for (;;) {
        int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0) continue;
        timeval wait{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            head.append(buffer, size_t(n));
        }
        writeAll(fd, reply(head));
        ::shutdown(fd, SHUT_WR);
        ::close(fd);
    }
}

// A server of serveForever() on a loopback listener, on a thread of its own;
// false when no listener can be made. Its port goes to `port`.
inline bool startLoopbackServer(int& port, std::function<std::string(const std::string& head)> reply) {
    const int listener = listenOnLoopback(port);
    if (listener < 0) return false;
    std::thread([listener, reply = std::move(reply)] { serveForever(listener, reply); }).detach();
    return true;
}

}  // namespace fuzzsupport
