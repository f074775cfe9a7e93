#include "hub/bridge/socket_roster.h"

#include <algorithm>

namespace hub::bridge {

uint64_t SocketRoster::join(PeerKind endpoint, std::string connection_id, std::function<void()> close,
    const std::optional<std::string>& active_connection_id)
{
    std::function<void()> evicted;
    uint64_t ticket = 0;
    {
        std::scoped_lock lock(m_mutex);
        ticket = m_next_ticket++;
        m_entries.push_back({ ticket, endpoint, std::move(connection_id), std::move(close) });
        auto count = static_cast<std::size_t>(std::count_if(
            m_entries.begin(), m_entries.end(), [endpoint](const Entry& entry) { return entry.endpoint == endpoint; }));
        if (count > m_limit) {
            auto oldest = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& entry) {
                return entry.endpoint == endpoint
                    && (!active_connection_id || entry.connection_id != *active_connection_id);
            });
            if (oldest != m_entries.end()) {
                evicted = std::move(oldest->close);
                m_entries.erase(oldest);
            }
        }
    }
    // Closing posts to the other socket's strand: outside the lock.
    if (evicted)
        evicted();
    return ticket;
}

void SocketRoster::leave(uint64_t ticket)
{
    std::scoped_lock lock(m_mutex);
    m_entries.remove_if([ticket](const Entry& entry) { return entry.ticket == ticket; });
}

std::size_t SocketRoster::size(PeerKind endpoint) const
{
    std::scoped_lock lock(m_mutex);
    return static_cast<std::size_t>(std::count_if(
        m_entries.begin(), m_entries.end(), [endpoint](const Entry& entry) { return entry.endpoint == endpoint; }));
}

} // namespace hub::bridge
