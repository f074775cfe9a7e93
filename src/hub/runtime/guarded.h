#pragma once
// A value behind its own mutex. A holder that leaves by an exception marks
// the value poisoned: later users see a null guard and report "failed to
// lock <what>" instead of working on a map left half-changed.

#include <exception>
#include <mutex>
#include <utility>

namespace hub {

template <class T>
class Guarded {
public:
    class Guard {
    public:
        Guard() = default;
        Guard(std::unique_lock<std::mutex> lock, Guarded* owner)
            : m_lock(std::move(lock))
            , m_owner(owner)
            , m_exceptions_at_entry(std::uncaught_exceptions())
        {
        }
        Guard(Guard&& other) noexcept
            : m_lock(std::move(other.m_lock))
            , m_owner(std::exchange(other.m_owner, nullptr))
            , m_exceptions_at_entry(other.m_exceptions_at_entry)
        {
        }
        Guard& operator=(Guard&&) = delete;
        ~Guard()
        {
            if (m_owner && std::uncaught_exceptions() > m_exceptions_at_entry)
                m_owner->m_poisoned = true;
        }

        explicit operator bool() const { return m_owner != nullptr; }
        T& operator*() const { return m_owner->m_value; }
        T* operator->() const { return &m_owner->m_value; }

    private:
        std::unique_lock<std::mutex> m_lock;
        Guarded* m_owner = nullptr;
        int m_exceptions_at_entry = 0;
    };

    Guarded() = default;

    // Null when a previous holder failed while holding the lock.
    [[nodiscard]] Guard lock()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_poisoned)
            return {};
        return Guard(std::move(lock), this);
    }

    // For tests of the callers' failure paths.
    void poison_for_testing()
    {
        std::scoped_lock lock(m_mutex);
        m_poisoned = true;
    }

private:
    std::mutex m_mutex;
    T m_value {};
    bool m_poisoned = false;
};

} // namespace hub
