#pragma once
// What the logic of the extension's and the add-in's sockets shares: the
// connection id, which socket is the active one, the checks every hello
// passes, and taking over and giving up the bridge under the active
// connection's lock. Each kind adds its own messages on top.

#include "hub/bridge/bridge_link.h"
#include "hub/bridge/bridge_state.h"
#include "hub/bridge/wire_protocol.h"
#include "hub/tokens/bridge_token.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace hub::bridge {

// The per-kind parts: the name in log lines, the refusal of an old protocol,
// the two slots of the sessions that belong to this kind of socket, and the
// store of the kind's own sessions with the prefix of the references its
// register acknowledgements carry.
struct PeerSlots {
    std::string_view log_name;
    std::string_view protocol_required;
    Guarded<std::optional<std::string>>& active_connection_id;
    Guarded<std::shared_ptr<BridgePeer>>& peer;
    std::optional<std::string> (*upsert_session)(BridgeSessions&, const SessionPayload&, bool register_session);
    void (*remove_session)(BridgeSessions&, const std::string& session_id);
    std::string_view session_ref_prefix;
};

class PeerConnection {
public:
    virtual ~PeerConnection() = default;

    // One text message: a hello, or (once a hello was accepted) one of the
    // kind's own messages.
    void on_text(std::string_view text);

    [[nodiscard]] bool accepted() const { return m_accepted; }
    [[nodiscard]] const std::string& connection_id() const { return m_connection_id; }

protected:
    PeerConnection(BrowserBridgeState& state, const BridgeToken& token, BridgeLink& link, PeerSlots slots);

    virtual void on_hello(const nlohmann::json& payload) = 0;
    virtual void on_message(const std::string& type, const nlohmann::json& payload) = 0;

    [[nodiscard]] bool is_active();
    void close();
    // The hello when it reads, carries the bridge token, a current protocol
    // and a bridge id; otherwise the socket is refused and closed.
    [[nodiscard]] std::optional<HelloPayload> checked_hello(const nlohmann::json& payload);
    // The session messages both kinds send (register, update, unregister),
    // kept in the kind's own store. False: `type` is not one of them.
    bool on_session_message(const std::string& type, const nlohmann::json& payload);

    // Makes this socket the active one: `setup` runs under the active
    // connection's lock, the lock an ending socket holds while it decides
    // whether it may clear the bridge, so an old socket's close never wipes
    // this registration.
    template <class Setup>
    void take_over(Setup setup)
    {
        m_accepted = true;
        auto active = m_slots.active_connection_id.lock();
        setup();
        if (auto guard = m_slots.peer.lock()) {
            *guard = m_link.peer();
            m_sender_installed = true;
        }
        if (active)
            *active = m_connection_id;
    }

    // Once, when the socket has ended: when this socket was the active one,
    // releases its peer and runs `clear`, both under the active connection's
    // lock, so a newer socket cannot take over between the check and the
    // clearing. False when there was nothing to give up.
    template <class Clear>
    bool give_up(Clear clear)
    {
        if (m_ended)
            return false;
        m_ended = true;
        std::shared_ptr<BridgePeer> released;
        {
            auto active = m_slots.active_connection_id.lock();
            if (!active || *active != m_connection_id)
                return false;
            if (m_sender_installed) {
                if (auto guard = m_slots.peer.lock())
                    released = std::exchange(*guard, nullptr);
            }
            clear();
        }
        released.reset();
        return true;
    }

    BrowserBridgeState& m_state;
    const BridgeToken& m_token;
    BridgeLink& m_link;
    const std::string m_connection_id;

private:
    PeerSlots m_slots;
    bool m_accepted = false;
    bool m_sender_installed = false;
    // A Close frame is queued: nothing more is read from this socket.
    bool m_closing = false;
    bool m_ended = false;
};

} // namespace hub::bridge
