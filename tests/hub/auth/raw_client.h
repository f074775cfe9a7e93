#pragma once
// A plain TCP client on 127.0.0.1 for the loopback callback tests: sends
// bytes as given (split where the test says) and reads until the server
// closes, each wait with a deadline.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace auth_test {

class RawClient {
public:
    explicit RawClient(unsigned short port)
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = m_socket >= 0 && ::connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient()
    {
        if (m_socket >= 0)
            ::close(m_socket);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    [[nodiscard]] bool connected() const { return m_connected; }

    void send(std::string_view bytes)
    {
        while (!bytes.empty()) {
            ssize_t sent = ::send(m_socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0)
                return;
            bytes.remove_prefix(static_cast<size_t>(sent));
        }
    }

    // Everything until the server closes; nothing when it has not closed
    // by the deadline.
    std::optional<std::string> read_all(std::chrono::milliseconds deadline = std::chrono::seconds(5))
    {
        std::string received;
        auto until = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            pollfd readable {m_socket, POLLIN, 0};
            if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0)
                return std::nullopt;
            char buffer[4096];
            ssize_t got = ::recv(m_socket, buffer, sizeof buffer, 0);
            if (got <= 0)
                return received;
            received.append(buffer, static_cast<size_t>(got));
        }
    }

private:
    int m_socket = -1;
    bool m_connected = false;
};

// True when nothing listens on the port any more.
inline bool connection_refused(unsigned short port)
{
    RawClient client(port);
    return !client.connected();
}

} // namespace auth_test
