/*
 * Handles one browser-extension socket on top of PeerConnection. It checks the hello, lets one
 * browser profile claim the bridge, and runs a reconcile handshake before it mirrors tabs and
 * sessions. After an accepted hello the Hub marks itself syncing, stores a fresh nonce and sends
 * reconcile_request. Only a complete snapshot with the Hub's epoch and that nonce replaces the
 * mirror and clears syncing. Until then payload_epoch_matches drops tab and session messages,
 * while placement and operation results go to the shared result handlers at any time. When the
 * socket ends, the active one clears the flags and fails the extension's pending calls.
 */
#include "hub/bridge/extension_connection.h"

#include "common/random.h"
#include "hub/bridge/bridge_results.h"
#include "hub/bridge/bridge_rpc.h"

#include <utility>

namespace hub::bridge {

using nlohmann::json;

namespace {

// Both reconcile answers carry the Hub's epoch and the nonce the snapshot itself carried, whether
// or not it matched.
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
    // While syncing, every mirror message is refused even with the right epoch, so nothing is
    // mirrored before the snapshot replaces the rows.
    if (state.syncing.load())
        return false;
    if (!payload.is_object())
        return false;
    auto epoch = payload.find("hubEpoch");
    // A missing epoch, a non-string one or another run's uuid all give false, so a message stamped
    // by an earlier run of the Hub is dropped.
    return epoch != payload.end() && epoch->is_string() && epoch->get<std::string>() == state.hub_epoch;
}

ExtensionConnection::ExtensionConnection(BrowserBridgeState& state, const BridgeToken& token, BridgeLink& link)
    : PeerConnection(state, token, link,
          {"extension", text::extension_protocol_required, state.sessions.active_connection_id,
              state.sessions.extension_peer, upsert_ce_session, remove_ce_session, "ce:"})
{
}

// Message types not listed here are ignored without a log line.
void ExtensionConnection::on_message(const std::string& type, const json& payload)
{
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
    auto hello = checked_hello(payload);
    if (!hello)
        return;
    // A probe gets the protocol version and epoch, then its socket closes; it never takes over the
    // bridge or touches the owner slot.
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
    // The owner slot goes to the first bridge id seen, or stays with the same id when that profile
    // reconnects. A different id is refused while the slot holds a non-empty one, and so is any id
    // when the lock yields nothing.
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

    // Marks the mirror unreconciled as this socket becomes active, so mirror messages are dropped
    // until a snapshot is accepted.
    take_over([this] {
        m_state.syncing.exchange(true);
        m_state.extension_connected.exchange(true);
    });
    // The nonce is stored before reconcile_request goes out, so the snapshot that answers it finds
    // the expected value.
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
    // An incomplete snapshot, another epoch, no pending nonce or a different nonce refuses the
    // snapshot and leaves the mirror and syncing as they were.
    if (!snapshot->complete || snapshot->hub_epoch != m_state.hub_epoch || !expected || snapshot->nonce != *expected) {
        json rejected = reconcile_message("reconcile_rejected", m_state.hub_epoch, snapshot->nonce);
        rejected["payload"]["error"] = text::reconcile_rejected;
        m_link.send(rejected);
        return;
    }
    // The rows are replaced before syncing is cleared, so mirror messages start only on top of the
    // snapshot. Resetting the nonce afterwards makes a replay of the same snapshot fail the check
    // above.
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
        // An unreadable unregister is dropped silently, while a bad register or update is logged.
        if (tab)
            remove_bridge_tab(sessions, tab->tab_id);
    } else {
        on_session_message(type, payload);
    }
}

void ExtensionConnection::on_end()
{
    // Only the active socket clears the flags and fails pending calls. An older socket that lost
    // the bridge gets false and leaves the newer one's state alone.
    bool was_active = give_up([this] {
        m_state.extension_connected.exchange(false);
        m_state.syncing.exchange(true);
        // Only an integration client releases the owner slot; any other kind keeps its bridge id
        // claimed, so a different profile stays refused.
        if (m_integration) {
            if (auto guard = m_state.sessions.owner_bridge_id.lock())
                guard->reset();
        }
    });
    if (was_active)
        fail_peer_rpcs(m_state.sessions, PeerKind::extension, text::extension_disconnected);
}

} // namespace hub::bridge
