#include "hub/bridge/extension_connection.h"

#include "common/random.h"
#include "hub/bridge/bridge_results.h"
#include "hub/bridge/bridge_rpc.h"

#include "common/unicode_trim.h"

#include <utility>

namespace hub::bridge {

using nlohmann::json;

namespace {

bool blank(std::string_view text) { return common::trim_unicode_whitespace(text).empty(); }

json reconcile_message(std::string_view type, const std::string& hub_epoch, const std::string& nonce)
{
    json payload = json::object();
    payload["hubEpoch"] = hub_epoch;
    payload["nonce"] = nonce;
    return bridge_message(type, std::move(payload));
}

} // namespace

bool payload_epoch_matches(const BrowserBridgeState& state, const json& payload)
{
    if (state.syncing.load())
        return false;
    if (!payload.is_object())
        return false;
    auto epoch = payload.find("hubEpoch");
    return epoch != payload.end() && epoch->is_string() && epoch->get<std::string>() == state.hub_epoch;
}

ExtensionConnection::ExtensionConnection(BrowserBridgeState& state, const BridgeToken& token, BridgeLink& link)
    : m_state(state)
    , m_token(token)
    , m_link(link)
    , m_connection_id(common::uuid_v4())
{
}

bool ExtensionConnection::is_active()
{
    auto guard = m_state.sessions.active_connection_id.lock();
    return guard && *guard == m_connection_id;
}

void ExtensionConnection::close()
{
    m_closing = true;
    m_link.close();
}

void ExtensionConnection::on_text(std::string_view text)
{
    if (m_closing || m_ended)
        return;
    auto envelope = read_ws_envelope(text);
    if (!envelope) {
        bridge_log("dropped an unreadable extension message: " + envelope.error().message);
        return;
    }
    if (m_accepted && !is_active()) {
        // A newer socket of the same profile holds the bridge now.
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
    if (type == "reconcile_snapshot") {
        on_snapshot(payload);
    } else if (type == "tab_register" || type == "tab_update" || type == "tab_unregister" || type == "session_register"
        || type == "session_update" || type == "session_unregister") {
        if (payload_epoch_matches(m_state, payload))
            on_mirror_message(type, payload);
    } else if (type == "open_chart_result" || type == "insert_chart_result" || type == "place_chart_result") {
        handle_placement_result(m_state.sessions, PeerKind::extension, payload);
    } else if (type == "op_result" || type == "export_png_result" || type == "create_chart_result"
        || type == "close_chart_result") {
        handle_operation_result(m_state.sessions, PeerKind::extension, type, payload);
    }
}

void ExtensionConnection::on_hello(const json& payload)
{
    auto hello = read_hello_payload(payload);
    if (!hello) {
        bridge_log("closing an extension socket whose hello does not read: " + hello.error().message);
        close();
        return;
    }
    if (!bridge_token_matches(m_token, hello->token)) {
        close();
        return;
    }
    if (hello->protocol_version < protocol_version || blank(hello->bridge_id)) {
        m_link.send(protocol_error_message(text::extension_protocol_required));
        close();
        return;
    }
    if (hello->client_kind == "probe") {
        json probe = json::object();
        probe["protocolVersion"] = protocol_version;
        probe["hubEpoch"] = m_state.hub_epoch;
        m_link.send(bridge_message("bridge_probe_ok", std::move(probe)));
        close();
        return;
    }
    m_integration = hello->client_kind == "integration";
    bool owner = false;
    if (auto guard = m_state.sessions.owner_bridge_id.lock()) {
        if (!*guard || guard->value().empty() || **guard == hello->bridge_id) {
            *guard = hello->bridge_id;
            owner = true;
        }
    }
    if (!owner) {
        m_link.send(protocol_error_message(text::another_profile_owns_bridge));
        close();
        return;
    }

    m_accepted = true;
    {
        // Taking over happens under the active connection's lock, the lock
        // an ending socket holds while it decides whether it may clear the
        // bridge: an old socket's close then never wipes this registration.
        auto active = m_state.sessions.active_connection_id.lock();
        m_state.syncing.exchange(true);
        m_state.extension_connected.exchange(true);
        if (auto guard = m_state.sessions.extension_peer.lock()) {
            *guard = m_link.peer();
            m_sender_installed = true;
        }
        if (active)
            *active = m_connection_id;
    }
    std::string nonce = common::uuid_v4();
    if (auto guard = m_state.sessions.reconcile_nonce.lock())
        *guard = nonce;
    m_link.send(hello_ok_message(m_state.hub_epoch, m_connection_id));
    json request = json::object();
    request["reason"] = "hello";
    request["hubEpoch"] = m_state.hub_epoch;
    request["nonce"] = nonce;
    m_link.send(bridge_message("reconcile_request", std::move(request)));
}

void ExtensionConnection::on_snapshot(const json& payload)
{
    auto snapshot = read_reconcile_snapshot_payload(payload);
    if (!snapshot) {
        bridge_log("dropped an unreadable reconcile snapshot: " + snapshot.error().message);
        return;
    }
    std::optional<std::string> expected;
    if (auto guard = m_state.sessions.reconcile_nonce.lock())
        expected = *guard;
    if (!snapshot->complete || snapshot->hub_epoch != m_state.hub_epoch || !expected || snapshot->nonce != *expected) {
        json rejected = reconcile_message("reconcile_rejected", m_state.hub_epoch, snapshot->nonce);
        rejected["payload"]["error"] = text::reconcile_rejected;
        m_link.send(rejected);
        return;
    }
    replace_from_snapshot(m_state.sessions, *snapshot);
    m_state.syncing.exchange(false);
    if (auto guard = m_state.sessions.reconcile_nonce.lock())
        guard->reset();
    m_link.send(reconcile_message("reconcile_ack", m_state.hub_epoch, snapshot->nonce));
}

void ExtensionConnection::on_mirror_message(const std::string& type, const json& payload)
{
    auto& sessions = m_state.sessions;
    if (type == "tab_register" || type == "tab_update") {
        auto tab = read_tab_payload_record(payload);
        if (!tab) {
            bridge_log("invalid tab payload: " + tab.error().message);
            return;
        }
        upsert_bridge_tab(sessions, *tab, type == "tab_register");
    } else if (type == "tab_unregister") {
        auto tab = read_tab_id_payload_record(payload);
        if (tab)
            remove_bridge_tab(sessions, tab->tab_id);
    } else if (type == "session_register" || type == "session_update") {
        auto session = read_session_payload(payload);
        if (!session) {
            bridge_log("dropped " + type + ": " + session.error().message);
            return;
        }
        auto stored = upsert_ce_session(sessions, *session, type == "session_register");
        if (stored && type == "session_register")
            m_link.send(session_register_ack_message(*stored, "ce:"));
    } else if (type == "session_unregister") {
        auto session = read_session_id_payload(payload);
        if (session)
            remove_ce_session(sessions, session->session_id);
    }
}

void ExtensionConnection::on_end()
{
    if (m_ended)
        return;
    m_ended = true;
    std::shared_ptr<BridgePeer> released;
    {
        // Checked and cleared under one lock: a newer socket cannot take
        // over between the check and the clearing.
        auto active = m_state.sessions.active_connection_id.lock();
        if (!active || *active != m_connection_id)
            return;
        if (m_sender_installed) {
            if (auto guard = m_state.sessions.extension_peer.lock())
                released = std::exchange(*guard, nullptr);
        }
        m_state.extension_connected.exchange(false);
        m_state.syncing.exchange(true);
        if (m_integration) {
            if (auto guard = m_state.sessions.owner_bridge_id.lock())
                guard->reset();
        }
    }
    released.reset();
    fail_peer_rpcs(m_state.sessions, PeerKind::extension, text::extension_disconnected);
}

} // namespace hub::bridge
