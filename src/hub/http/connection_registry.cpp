#include "hub/http/connection_registry.h"

#include <vector>

namespace hub::http {

void ConnectionSlot::set_activity(ConnectionActivity activity)
{
    std::scoped_lock lock(m_mutex);
    if (m_activity != activity) {
        m_activity = activity;
        m_since = Clock::now();
    }
}

ConnectionActivity ConnectionSlot::activity() const
{
    std::scoped_lock lock(m_mutex);
    return m_activity;
}

void ConnectionSlot::set_closer(std::function<void()> closer)
{
    std::scoped_lock lock(m_mutex);
    m_closer = std::move(closer);
}

bool ConnectionSlot::closing() const
{
    std::scoped_lock lock(m_mutex);
    return m_closing;
}

void ConnectionSlot::mark_closing()
{
    std::scoped_lock lock(m_mutex);
    m_closing = true;
}

void ConnectionSlot::close()
{
    std::function<void(std::function<void()>)> post;
    {
        std::scoped_lock lock(m_mutex);
        m_closing = true;
        if (m_close_posted)
            return;
        m_close_posted = true;
        post = m_post;
    }
    if (!post)
        return;
    // The closer is taken when the task runs, not now: by then the
    // connection may have ended and cleared it.
    post([self = shared_from_this()] {
        std::function<void()> closer;
        {
            std::scoped_lock lock(self->m_mutex);
            closer = self->m_closer;
        }
        if (closer)
            closer();
    });
}

std::shared_ptr<ConnectionSlot> ConnectionRegistry::admit(std::function<void(std::function<void()>)> post)
{
    std::shared_ptr<ConnectionSlot> victim;
    std::shared_ptr<ConnectionSlot> slot;
    {
        std::scoped_lock lock(m_mutex);
        if (m_stopping)
            return nullptr;
        size_t open = 0;
        for (const auto& [id, entry] : m_slots)
            if (!entry->closing())
                ++open;
        if (open >= m_capacity) {
            // Oldest idle first, then the oldest still sending its head.
            auto rank = [](ConnectionActivity activity) {
                return activity == ConnectionActivity::idle ? 0 : activity == ConnectionActivity::receiving ? 1 : 2;
            };
            int best_rank = 2;
            ConnectionSlot::Clock::time_point best_since {};
            for (const auto& [id, entry] : m_slots) {
                if (entry->closing())
                    continue;
                ConnectionActivity activity;
                ConnectionSlot::Clock::time_point since;
                {
                    std::scoped_lock entry_lock(entry->m_mutex);
                    activity = entry->m_activity;
                    since = entry->m_since;
                }
                int entry_rank = rank(activity);
                if (entry_rank < best_rank || (entry_rank == best_rank && victim && since < best_since)) {
                    best_rank = entry_rank;
                    best_since = since;
                    victim = entry;
                }
            }
            if (!victim)
                return nullptr;
        }
        slot = std::make_shared<ConnectionSlot>();
        slot->m_id = m_next_id++;
        slot->m_post = std::move(post);
        m_slots.emplace(slot->m_id, slot);
    }
    // Closed outside the lock: closing posts to another connection's strand.
    if (victim)
        victim->close();
    return slot;
}

void ConnectionRegistry::remove(const std::shared_ptr<ConnectionSlot>& slot)
{
    std::scoped_lock lock(m_mutex);
    m_slots.erase(slot->m_id);
    if (m_slots.empty())
        m_emptied.notify_all();
}

void ConnectionRegistry::begin_stop()
{
    {
        std::scoped_lock lock(m_mutex);
        m_stopping = true;
    }
    close_matching(false);
}

void ConnectionRegistry::close_all() { close_matching(true); }

void ConnectionRegistry::close_matching(bool include_busy)
{
    std::vector<std::shared_ptr<ConnectionSlot>> targets;
    {
        std::scoped_lock lock(m_mutex);
        for (const auto& [id, entry] : m_slots)
            targets.push_back(entry);
    }
    for (auto& target : targets) {
        if (include_busy || target->activity() != ConnectionActivity::busy)
            target->close();
        else
            target->mark_closing();
    }
}

bool ConnectionRegistry::wait_until_empty(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(m_mutex);
    return m_emptied.wait_until(lock, deadline, [this] { return m_slots.empty(); });
}

size_t ConnectionRegistry::size() const
{
    std::scoped_lock lock(m_mutex);
    return m_slots.size();
}

} // namespace hub::http
