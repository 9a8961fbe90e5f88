// A connected pair of blocking TCP sockets on 127.0.0.1, for the reference loops that the
// transport benchmarks compare with.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bench {

// Sets *client and *server to the two ends; false (and both -1) when the pair could not be
// made.
inline bool LoopbackPair(int *client, int *server) {
    *client = *server = -1;
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        listen(listener, 1) == 0 &&
        getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) == 0) {
        *client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (*client >= 0 && connect(*client, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
            *server = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
    close(listener);
    if (*server >= 0) return true;
    if (*client >= 0) close(*client);
    *client = -1;
    return false;
}

}  // namespace bench
