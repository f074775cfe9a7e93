#include "hub/bridge/pptx_connection.h"

#include "hub/bridge/bridge_results.h"

#include <utility>

namespace hub::bridge {

using nlohmann::json;

PptxConnection::PptxConnection(BrowserBridgeState& state, const BridgeToken& token, BridgeLink& link)
    : PeerConnection(state, token, link,
          {"add-in", text::pptx_protocol_required, state.sessions.pptx_connection_id, state.sessions.presentation_peer,
              upsert_pptx_session, remove_pptx_session, "pptx:"})
{
}

void PptxConnection::clear_sessions()
{
    if (auto guard = m_state.sessions.pptx_sessions.lock())
        guard->clear();
}

void PptxConnection::on_message(const std::string& type, const json& payload)
{
    if (on_session_message(type, payload))
        return;
    auto& sessions = m_state.sessions;
    if (type == "place_chart_result" || type == "insert_chart_result") {
        handle_placement_result(sessions, PeerKind::presentation, payload);
    } else if (type == "op_result" || type == "export_png_result" || type == "close_chart_result") {
        handle_operation_result(sessions, PeerKind::presentation, type, payload);
    }
}

void PptxConnection::on_hello(const json& payload)
{
    auto hello = checked_hello(payload);
    if (!hello)
        return;
    if (auto guard = m_state.sessions.pptx_bridge_id.lock())
        *guard = hello->bridge_id;
    take_over([this] {
        m_state.pptx_connected.exchange(true);
        clear_sessions();
    });
    m_link.send(hello_ok_message(m_state.hub_epoch, m_connection_id));
}

void PptxConnection::on_end()
{
    give_up([this] {
        m_state.pptx_connected.exchange(false);
        clear_sessions();
    });
    // Calls waiting for the add-in are left to their own time-out.
}

} // namespace hub::bridge
