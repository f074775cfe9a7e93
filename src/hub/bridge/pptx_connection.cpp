#include "hub/bridge/pptx_connection.h"

#include "common/random.h"
#include "common/unicode_trim.h"
#include "hub/bridge/bridge_results.h"

#include <utility>

namespace hub::bridge {

using nlohmann::json;

PptxConnection::PptxConnection(BrowserBridgeState& state, const BridgeToken& token, BridgeLink& link)
    : m_state(state)
    , m_token(token)
    , m_link(link)
    , m_connection_id(common::uuid_v4())
{
}

bool PptxConnection::is_active()
{
    auto guard = m_state.sessions.pptx_connection_id.lock();
    return guard && *guard == m_connection_id;
}

void PptxConnection::close()
{
    m_closing = true;
    m_link.close();
}

void PptxConnection::clear_sessions()
{
    if (auto guard = m_state.sessions.pptx_sessions.lock())
        guard->clear();
}

void PptxConnection::on_text(std::string_view text)
{
    if (m_closing || m_ended)
        return;
    auto envelope = read_ws_envelope(text);
    if (!envelope) {
        bridge_log("dropped an unreadable add-in message: " + envelope.error().message);
        return;
    }
    if (m_accepted && !is_active()) {
        close();
        return;
    }
    const auto& type = envelope->type;
    const auto& payload = envelope->payload;
    if (type == "hello") {
        on_hello(payload);
        return;
    }
    if (!m_accepted)
        return;
    auto& sessions = m_state.sessions;
    if (type == "session_register" || type == "session_update") {
        auto session = read_session_payload(payload);
        if (!session) {
            bridge_log("dropped " + type + ": " + session.error().message);
            return;
        }
        auto stored = upsert_pptx_session(sessions, *session, type == "session_register");
        if (stored && type == "session_register")
            m_link.send(session_register_ack_message(*stored, "pptx:"));
    } else if (type == "session_unregister") {
        if (auto session = read_session_id_payload(payload))
            remove_pptx_session(sessions, session->session_id);
    } else if (type == "place_chart_result" || type == "insert_chart_result") {
        handle_placement_result(sessions, PeerKind::presentation, payload);
    } else if (type == "op_result" || type == "export_png_result" || type == "close_chart_result") {
        handle_operation_result(sessions, PeerKind::presentation, type, payload);
    }
}

void PptxConnection::on_hello(const json& payload)
{
    auto hello = read_hello_payload(payload);
    if (!hello) {
        bridge_log("closing an add-in socket whose hello does not read: " + hello.error().message);
        close();
        return;
    }
    if (!bridge_token_matches(m_token, hello->token)) {
        close();
        return;
    }
    if (hello->protocol_version < protocol_version || common::trim_unicode_whitespace(hello->bridge_id).empty()) {
        m_link.send(protocol_error_message(text::pptx_protocol_required));
        close();
        return;
    }
    if (auto guard = m_state.sessions.pptx_bridge_id.lock())
        *guard = hello->bridge_id;
    m_accepted = true;
    {
        // Taking over happens under the active connection's lock, the lock
        // an ending socket holds while it decides whether it may clear the
        // bridge: an old socket's close then never wipes this registration.
        auto active = m_state.sessions.pptx_connection_id.lock();
        m_state.pptx_connected.exchange(true);
        clear_sessions();
        if (auto guard = m_state.sessions.presentation_peer.lock()) {
            *guard = m_link.peer();
            m_sender_installed = true;
        }
        if (active)
            *active = m_connection_id;
    }
    m_link.send(hello_ok_message(m_state.hub_epoch, m_connection_id));
}

void PptxConnection::on_end()
{
    if (m_ended)
        return;
    m_ended = true;
    std::shared_ptr<BridgePeer> released;
    {
        // Checked and cleared under one lock: a newer socket cannot take
        // over between the check and the clearing.
        auto active = m_state.sessions.pptx_connection_id.lock();
        if (!active || *active != m_connection_id)
            return;
        if (m_sender_installed) {
            if (auto guard = m_state.sessions.presentation_peer.lock())
                released = std::exchange(*guard, nullptr);
        }
        m_state.pptx_connected.exchange(false);
        clear_sessions();
    }
    released.reset();
    // Calls waiting for the add-in are left to their own time-out.
}

} // namespace hub::bridge
