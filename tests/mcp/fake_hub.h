#pragma once
// A stand-in for the Hub's loopback HTTP API: answers every request with what
// the test's handler returns and records what it received.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

struct FakeRequest {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers; // names lower-cased
    std::string body;
};

struct FakeAnswer {
    unsigned status = 200;
    std::string body = "{}";
    std::string content_type = "application/json";
    // Keep the connection open and never answer, like a stuck Hub.
    bool never_answer = false;
    // Answer "Connection: keep-alive" and read the next request on the same
    // connection; with closed_when_idle the connection is closed right after
    // anyway, as a Hub closing an idle connection does.
    bool keep_alive = false;
    bool closed_when_idle = false;
};

class FakeHub {
public:
    using Handler = std::function<FakeAnswer(const FakeRequest&)>;

    explicit FakeHub(Handler handler) : m_handler(std::move(handler))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 16);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~FakeHub()
    {
        m_stopping = true;
        ::shutdown(m_active.load(), SHUT_RDWR);
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
        for (int connection : m_silent)
            ::close(connection);
    }
    FakeHub(const FakeHub&) = delete;
    FakeHub& operator=(const FakeHub&) = delete;

    uint16_t port() const { return m_port; }
    std::vector<FakeRequest> requests()
    {
        std::scoped_lock lock(m_mutex);
        return m_requests;
    }
    // How many connections were accepted.
    int connections() const { return m_connections.load(); }
    void clear_requests()
    {
        std::scoped_lock lock(m_mutex);
        m_requests.clear();
    }

private:
    void serve()
    {
        while (!m_stopping) {
            int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) {
                if (m_stopping)
                    return;
                continue;
            }
            ++m_connections;
            m_active = connection;
            Next next = Next::keep;
            while (next == Next::keep && !m_stopping)
                next = answer(connection);
            m_active = -1;
            if (next == Next::close || m_stopping)
                ::close(connection);
            else
                m_silent.push_back(connection);
        }
    }

    enum class Next { close, keep, hold_silent };

    Next answer(int connection)
    {
        std::string data;
        char buffer[4096];
        size_t header_end = std::string::npos;
        while ((header_end = data.find("\r\n\r\n")) == std::string::npos) {
            ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0)
                return Next::close;
            data.append(buffer, static_cast<size_t>(got));
        }
        FakeRequest request;
        std::string head = data.substr(0, header_end);
        size_t line_end = head.find("\r\n");
        std::string request_line = head.substr(0, line_end);
        request.method = request_line.substr(0, request_line.find(' '));
        size_t target_start = request.method.size() + 1;
        request.target = request_line.substr(target_start, request_line.rfind(' ') - target_start);
        size_t position = line_end == std::string::npos ? head.size() : line_end + 2;
        while (position < head.size()) {
            size_t end = head.find("\r\n", position);
            if (end == std::string::npos)
                end = head.size();
            std::string line = head.substr(position, end - position);
            auto colon = line.find(':');
            if (colon != std::string::npos) {
                std::string name = line.substr(0, colon);
                for (char& c : name)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                std::string value = line.substr(colon + 1);
                while (!value.empty() && value.front() == ' ')
                    value.erase(0, 1);
                request.headers[name] = value;
            }
            position = end + 2;
        }
        size_t content_length = 0;
        if (auto it = request.headers.find("content-length"); it != request.headers.end())
            content_length = std::stoul(it->second);
        request.body = data.substr(header_end + 4);
        while (request.body.size() < content_length) {
            ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            request.body.append(buffer, static_cast<size_t>(got));
        }
        {
            std::scoped_lock lock(m_mutex);
            m_requests.push_back(request);
        }
        FakeAnswer reply = m_handler(request);
        if (reply.never_answer)
            return Next::hold_silent;
        std::string response = "HTTP/1.1 " + std::to_string(reply.status) + " Whatever\r\nContent-Type: "
            + reply.content_type + "\r\nContent-Length: " + std::to_string(reply.body.size())
            + "\r\nConnection: " + (reply.keep_alive ? "keep-alive" : "close") + "\r\n\r\n" + reply.body;
        std::string_view rest = response;
        while (!rest.empty()) {
            ssize_t sent = ::send(connection, rest.data(), rest.size(), MSG_NOSIGNAL);
            if (sent <= 0)
                return Next::close;
            rest.remove_prefix(static_cast<size_t>(sent));
        }
        return reply.keep_alive && !reply.closed_when_idle ? Next::keep : Next::close;
    }

    Handler m_handler;
    int m_listener = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stopping {false};
    std::atomic<int> m_active {-1}; // the connection being served
    std::atomic<int> m_connections {0};
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<FakeRequest> m_requests;
    std::vector<int> m_silent; // serve thread only, until the destructor
};

} // namespace test_support
