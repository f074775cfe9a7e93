/*
 * Holds the socket logic both peer kinds share. Each connection gets its own uuid, and the active
 * one is whichever id the kind's active_connection_id slot holds. on_text parses each envelope and
 * closes an accepted socket that has been superseded. It sends a hello to on_hello, and other
 * types to on_message only after acceptance. checked_hello holds the common refusal rules, and
 * on_session_message stores session messages through the kind's own upsert and remove functions.
 */
#include "hub/bridge/peer_connection.h"

#include "common/random.h"
#include "common/unicode_trim.h"
#include "hub/bridge/bridge_sessions.h"

namespace hub::bridge {

PeerConnection::PeerConnection(BrowserBridgeState& state, const BridgeToken& token, BridgeLink& link, PeerSlots slots)
    : m_state(state)
    , m_token(token)
    , m_link(link)
    , m_connection_id(common::uuid_v4())
    , m_slots(slots)
{
}

bool PeerConnection::is_active()
{
    // A lock that yields nothing counts as not active.
    auto guard = m_slots.active_connection_id.lock();
    return guard && *guard == m_connection_id;
}

void PeerConnection::close()
{
    // Setting the flag before closing the link makes on_text drop any message still delivered
    // afterwards.
    m_closing = true;
    m_link.close();
}

void PeerConnection::on_text(std::string_view text)
{
    if (m_closing || m_ended)
        return;
    auto envelope = read_ws_envelope(text);
    if (!envelope) {
        bridge_log("dropped an unreadable " + std::string(m_slots.log_name) + " message: " + envelope.error().message);
        return;
    }
    if (m_accepted && !is_active()) {
        // A newer socket holds the bridge now.
        close();
        return;
    }
    // A hello is handled even on an accepted socket; any other type before acceptance is dropped.
    if (envelope->type == "hello")
        on_hello(envelope->payload);
    else if (m_accepted)
        on_message(envelope->type, envelope->payload);
}

std::optional<HelloPayload> PeerConnection::checked_hello(const nlohmann::json& payload)
{
    auto hello = read_hello_payload(payload);
    if (!hello) {
        bridge_log("closing an " + std::string(m_slots.log_name) + " socket whose hello does not read: "
            + hello.error().message);
        close();
        return std::nullopt;
    }
    // A wrong token closes the socket without a protocol_error message, unlike the version and id
    // check below.
    if (!bridge_token_matches(m_token, hello->token)) {
        close();
        return std::nullopt;
    }
    // A protocol older than protocol_version, or a bridge id that is empty or only whitespace, is
    // refused; newer versions pass.
    if (hello->protocol_version < protocol_version || common::trim_unicode_whitespace(hello->bridge_id).empty()) {
        m_link.send(protocol_error_message(m_slots.protocol_required));
        close();
        return std::nullopt;
    }
    return std::move(*hello);
}

bool PeerConnection::on_session_message(const std::string& type, const nlohmann::json& payload)
{
    if (type == "session_register" || type == "session_update") {
        auto session = read_session_payload(payload);
        if (!session) {
            bridge_log("dropped " + type + ": " + session.error().message);
            // True even when the payload is dropped, because the type was still a session message.
            return true;
        }
        bool registering = type == "session_register";
        auto stored = m_slots.upsert_session(m_state.sessions, *session, registering);
        // Only a register that the store accepted is acknowledged; an update never gets an
        // acknowledgement.
        if (stored && registering)
            m_link.send(session_register_ack_message(*stored, m_slots.session_ref_prefix));
        return true;
    }
    if (type == "session_unregister") {
        if (auto session = read_session_id_payload(payload))
            m_slots.remove_session(m_state.sessions, session->session_id);
        return true;
    }
    return false;
}

} // namespace hub::bridge
