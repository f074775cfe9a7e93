#pragma once
// The bytes of request bodies the whole server holds at once. Each body is
// capped at 2 MiB, but many connections (and many HTTP/2 streams on each)
// could still fill memory together; past the budget a body is refused
// instead of buffered.

#include <atomic>
#include <cstddef>

namespace hub::http {

class BodyBudget {
public:
    explicit BodyBudget(size_t capacity) : m_capacity(capacity) {}

    [[nodiscard]] bool try_take(size_t bytes)
    {
        size_t used = m_used.load(std::memory_order_relaxed);
        for (;;) {
            if (bytes > m_capacity || used > m_capacity - bytes)
                return false;
            if (m_used.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed))
                return true;
        }
    }
    void give_back(size_t bytes) { m_used.fetch_sub(bytes, std::memory_order_relaxed); }
    [[nodiscard]] size_t used() const { return m_used.load(std::memory_order_relaxed); }

private:
    const size_t m_capacity;
    std::atomic<size_t> m_used { 0 };
};

// The share of the budget one body holds; given back when it goes away.
class BodyReservation {
public:
    explicit BodyReservation(BodyBudget& budget) : m_budget(&budget) {}
    ~BodyReservation() { release(); }
    BodyReservation(BodyReservation&& other) noexcept
        : m_budget(other.m_budget)
        , m_bytes(other.m_bytes)
    {
        other.m_bytes = 0;
    }
    BodyReservation& operator=(BodyReservation&& other) noexcept
    {
        if (this != &other) {
            release();
            m_budget = other.m_budget;
            m_bytes = other.m_bytes;
            other.m_bytes = 0;
        }
        return *this;
    }
    BodyReservation(const BodyReservation&) = delete;
    BodyReservation& operator=(const BodyReservation&) = delete;

    // Grows the share to `total` bytes; false (and unchanged) when the
    // server's budget has no room.
    [[nodiscard]] bool grow_to(size_t total)
    {
        if (total <= m_bytes)
            return true;
        if (!m_budget->try_take(total - m_bytes))
            return false;
        m_bytes = total;
        return true;
    }
    void release()
    {
        if (m_bytes > 0)
            m_budget->give_back(m_bytes);
        m_bytes = 0;
    }

private:
    BodyBudget* m_budget;
    size_t m_bytes = 0;
};

} // namespace hub::http
