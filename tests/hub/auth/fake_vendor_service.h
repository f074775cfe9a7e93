/*
 * Runs a one-thread HTTP server on a loopback port that takes connections one at a time, stores
 * each request's head (and the body it announces) under m_mutex, then answers, drops or holds the
 * connection according to m_behaviour. Status and behaviour are atomics and the body is copied
 * under the lock, so the test thread may change them while serve() runs; a change applies from the
 * next accepted connection. The destructor sets m_stopping and joins the thread before it closes
 * the listener and every held connection.
 */
#pragma once
// A stand-in for the vendor's web service on 127.0.0.1: records each request
// head and answers with the status the test chose, or misbehaves on purpose.

#include "test_support/loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace auth_test {

class FakeVendorService {
public:
    enum class Behaviour { answer, close_without_answer, never_answer };

    FakeVendorService()
    {
        auto listener = test_support::listen_on_loopback();
        m_listener = listener.socket;
        m_port = listener.port;
        // The thread starts only after the listener socket and port are stored, so serve() never
        // polls an unset socket.
        m_thread = std::thread([this] { serve(); });
    }
    ~FakeVendorService()
    {
        // serve() polls the listener every 20 ms, so it sees m_stopping within about that long
        // unless read_head is still waiting on a client for up to 2 s per read.
        m_stopping = true;
        m_thread.join();
        ::close(m_listener);
        // Held connections are closed only here, so a client of a never_answer server sees no
        // reply until the fake is destroyed.
        for (int held : m_held)
            ::close(held);
    }

    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    void set_status(int status) { m_status = status; }
    // The reply body (a JSON object by default).
    void set_body(std::string body)
    {
        std::scoped_lock lock(m_mutex);
        m_body = std::move(body);
    }
    void set_behaviour(Behaviour behaviour) { m_behaviour = behaviour; }
    std::vector<std::string> requests()
    {
        std::scoped_lock lock(m_mutex);
        return m_requests;
    }
    size_t request_count() { return requests().size(); }

private:
    void serve()
    {
        while (!m_stopping) {
            pollfd waiting { m_listener, POLLIN, 0 };
            // The short poll time-out is what lets the loop notice m_stopping instead of blocking
            // in accept.
            if (::poll(&waiting, 1, 20) <= 0)
                continue;
            int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            // The head is read before the lock is taken, so a slow client does not block set_body
            // or requests() on the test thread.
            std::string head = read_head(connection);
            std::string body;
            {
                std::scoped_lock lock(m_mutex);
                m_requests.push_back(head);
                // Copying the body under the same lock as the record ties the reply to the body in
                // effect when this request arrived.
                body = m_body;
            }
            switch (m_behaviour.load()) {
            case Behaviour::answer: {
                // The reason phrase is always the word Status, so reason texts such as
                // Unauthorized in the exchanger's errors come from the client, not from this
                // reply; Connection: close plus the close below mark the body's end.
                std::string reply = "HTTP/1.1 " + std::to_string(m_status.load())
                    + " Status\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size())
                    + "\r\nConnection: close\r\n\r\n" + body;
                (void)!::write(connection, reply.data(), reply.size());
                ::close(connection);
                break;
            }
            case Behaviour::close_without_answer:
                ::close(connection);
                break;
            case Behaviour::never_answer:
                // The connection stays open and unread, so the client waits until its own time-out
                // or abort.
                m_held.push_back(connection);
                break;
            }
        }
    }

    // The head and, when it announces one, the body.
    static std::string read_head(int connection)
    {
        std::string head;
        char buffer[1024];
        // Complete once the blank line has arrived and, if a Content-Length header starts before
        // it, that many bytes follow it; with the blank line at offset 100 and a length of 30, 134
        // bytes are needed. The header name is matched case-sensitively.
        auto complete = [&head] {
            auto end = head.find("\r\n\r\n");
            if (end == std::string::npos)
                return false;
            auto length_at = head.find("Content-Length: ");
            if (length_at == std::string::npos || length_at > end)
                return true;
            // 16 is the length of "Content-Length: ", so strtoul starts at the first digit.
            return head.size() >= end + 4 + std::strtoul(head.c_str() + length_at + 16, nullptr, 10);
        };
        // Reading stops at 64 KiB, after 2 s with nothing to read, or when the peer closes, and
        // whatever arrived is returned as the head.
        while (!complete() && head.size() < 65536) {
            pollfd readable { connection, POLLIN, 0 };
            if (::poll(&readable, 1, 2000) <= 0)
                break;
            ssize_t got = ::read(connection, buffer, sizeof buffer);
            if (got <= 0)
                break;
            head.append(buffer, static_cast<size_t>(got));
        }
        return head;
    }

    int m_listener = -1;
    unsigned short m_port = 0;
    std::atomic<bool> m_stopping { false };
    std::atomic<int> m_status { 200 };
    std::atomic<Behaviour> m_behaviour { Behaviour::answer };
    std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::string m_body = "{}";
    std::vector<int> m_held;
    std::thread m_thread;
};

} // namespace auth_test
