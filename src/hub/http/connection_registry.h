#pragma once
// Every live connection of the server, with what it is doing, so that the
// server can keep their number under a cap and close them all when it stops.
// A flood of idle connections must not lock a legitimate client out: when the
// cap is reached, a new connection takes the place of an idle one (oldest
// first), then of one still sending its request head; connections whose
// request is being answered are never shed.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace hub::http {

enum class ConnectionActivity {
    // Waiting for the first byte of a request (or HTTP/2 with no stream).
    idle,
    // A request is arriving (TLS handshake, head or body).
    receiving,
    // A route is working on a request, or its answer is being written.
    busy,
};

class ConnectionRegistry;

// One connection's entry. Shared by the connection's coroutine and the
// registry; the coroutine removes it when it ends.
class ConnectionSlot : public std::enable_shared_from_this<ConnectionSlot> {
public:
    void set_activity(ConnectionActivity activity);
    [[nodiscard]] ConnectionActivity activity() const;

    // How to close the connection. It is run through the poster given at
    // admission, so it runs where the connection's socket lives; set it to
    // empty before the socket goes away.
    void set_closer(std::function<void()> closer);

    // True once the server stops or shed this connection: finish the current
    // answer, then close instead of waiting for another request.
    [[nodiscard]] bool closing() const;

private:
    friend class ConnectionRegistry;
    using Clock = std::chrono::steady_clock;

    void close();
    void mark_closing();

    mutable std::mutex m_mutex;
    ConnectionActivity m_activity = ConnectionActivity::receiving;
    Clock::time_point m_since = Clock::now();
    std::function<void()> m_closer;
    std::function<void(std::function<void()>)> m_post;
    bool m_closing = false;
    bool m_close_posted = false;
    uint64_t m_id = 0;
};

class ConnectionRegistry {
public:
    explicit ConnectionRegistry(size_t capacity) : m_capacity(capacity) {}

    // Admits a new connection. When the cap is reached, an idle connection
    // (then one still sending its head) is closed to make room; when every
    // connection is busy, or the server is stopping, there is no room and
    // the result is empty: close the new socket. `post` runs a task where
    // the connection's socket lives.
    [[nodiscard]] std::shared_ptr<ConnectionSlot> admit(std::function<void(std::function<void()>)> post);
    // Called when a connection's coroutine ends.
    void remove(const std::shared_ptr<ConnectionSlot>& slot);

    // Stops admitting; closes every connection that is not busy.
    void begin_stop();
    // Closes every connection, busy or not.
    void close_all();
    // Waits until no connection is left; false at the deadline.
    [[nodiscard]] bool wait_until_empty(std::chrono::steady_clock::time_point deadline);

    [[nodiscard]] size_t size() const;

private:
    void close_matching(bool include_busy);

    const size_t m_capacity;
    mutable std::mutex m_mutex;
    std::condition_variable m_emptied;
    std::map<uint64_t, std::shared_ptr<ConnectionSlot>> m_slots;
    uint64_t m_next_id = 1;
    bool m_stopping = false;
};

// Removes the slot from the registry when the connection's coroutine ends,
// however it ends.
class ConnectionLease {
public:
    ConnectionLease(ConnectionRegistry& registry, std::shared_ptr<ConnectionSlot> slot)
        : m_registry(registry)
        , m_slot(std::move(slot))
    {
    }
    ~ConnectionLease()
    {
        m_slot->set_closer({});
        m_registry.remove(m_slot);
    }
    ConnectionLease(const ConnectionLease&) = delete;
    ConnectionLease& operator=(const ConnectionLease&) = delete;

    [[nodiscard]] const std::shared_ptr<ConnectionSlot>& slot() const { return m_slot; }

private:
    ConnectionRegistry& m_registry;
    std::shared_ptr<ConnectionSlot> m_slot;
};

} // namespace hub::http
