#pragma once
// A listening TCP socket on 127.0.0.1 at a port the system picks, for the
// stand-in services the tests run.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstdlib>

namespace test_support {

struct LoopbackListener {
    int socket = -1;
    std::uint16_t port = 0;
};

// Aborts when the system gives no socket: no test could run without it.
inline LoopbackListener listen_on_loopback()
{
    LoopbackListener listener;
    listener.socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener.socket < 0 || ::bind(listener.socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(listener.socket, 16) != 0
        || ::getsockname(listener.socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        std::abort();
    listener.port = ntohs(address.sin_port);
    return listener;
}

} // namespace test_support
