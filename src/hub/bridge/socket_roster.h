#pragma once
// Every open bridge socket of each endpoint, oldest first. A peer that holds
// the bridge token can open sockets faster than supersession closes them (an
// old socket closes only when it next speaks), and an accepted socket is
// never shed by the server's connection cap. Past a per-endpoint limit the
// oldest socket that is not the endpoint's active one is closed, so the
// sockets of one endpoint can never crowd out the Hub's other clients.

#include "hub/bridge/bridge_sessions.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>

namespace hub::bridge {

class SocketRoster {
public:
    explicit SocketRoster(std::size_t limit_per_endpoint = 16) : m_limit(limit_per_endpoint) {}

    // Adds a socket identified by its connection id. `close` must be safe to
    // call from any thread and after the socket has ended. When the endpoint
    // then holds more sockets than the limit, the oldest one whose id is not
    // `active_connection_id` is removed and closed. Returns a ticket for
    // leave().
    [[nodiscard]] uint64_t join(PeerKind endpoint, std::string connection_id, std::function<void()> close,
        const std::optional<std::string>& active_connection_id);
    void leave(uint64_t ticket);

    [[nodiscard]] std::size_t size(PeerKind endpoint) const;

private:
    struct Entry {
        uint64_t ticket = 0;
        PeerKind endpoint = PeerKind::extension;
        std::string connection_id;
        std::function<void()> close;
    };

    const std::size_t m_limit;
    mutable std::mutex m_mutex;
    std::list<Entry> m_entries;
    uint64_t m_next_ticket = 1;
};

} // namespace hub::bridge
