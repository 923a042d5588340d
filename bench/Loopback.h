#pragma once
// A listening socket on 127.0.0.1 at a port the kernel picks, for the
// benches whose server is a child process of their own.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace benchloopback {

// The listening descriptor, with its port in *port; -1 (after saying why on
// standard error) when none could be made.
inline int listenOnLoopback(int backlog, int* port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        std::perror("socket");
        return -1;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, backlog) != 0) {
        std::perror("listen");
        ::close(fd);
        return -1;
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    *port = ntohs(addr.sin_port);
    return fd;
}

// Sends all of the bytes; false when the peer went away first.
inline bool writeAll(int fd, const char* data, size_t n) {
    while (n > 0) {
        ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
        if (w <= 0) return false;
        data += w;
        n -= size_t(w);
    }
    return true;
}

inline bool writeAll(int fd, const std::string& data) { return writeAll(fd, data.data(), data.size()); }

// Reads a request's head (up to its blank line) into *head; false, with the
// descriptor closed, when the peer ends before it.
inline bool readHead(int fd, std::string* head) {
    char buf[4096];
    while (head->find("\r\n\r\n") == std::string::npos) {
        ssize_t r = ::recv(fd, buf, sizeof buf, 0);
        if (r <= 0) {
            ::close(fd);
            return false;
        }
        head->append(buf, size_t(r));
    }
    return true;
}

}  // namespace benchloopback
