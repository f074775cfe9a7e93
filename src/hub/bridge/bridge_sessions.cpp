#include "hub/bridge/bridge_sessions.h"

#include <algorithm>

namespace hub::bridge {

namespace {

std::vector<SessionSnapshot> snapshot(Guarded<std::map<std::string, ChartSession>>& map, std::string_view prefix)
{
    std::vector<SessionSnapshot> rows;
    auto guard = map.lock();
    if (!guard)
        return rows;
    for (const auto& [id, session] : *guard)
        rows.push_back({ id, std::string(prefix) + id, session.ready });
    return rows;
}

} // namespace

common::Result<CeSessionTarget> require_bridge_ready(BridgeSessions& sessions, const BridgeFlags& flags,
    const std::string& session_id)
{
    if (flags.syncing.load())
        return common::Error(std::string(text::extension_reconciling));
    auto guard = sessions.ce_sessions.lock();
    if (guard) {
        if (auto found = guard->find(session_id); found != guard->end())
            return CeSessionTarget { found->second.tab_id, found->second.presentation_id };
    }
    return common::Error(std::string(text::ce_head_not_found) + session_id);
}

common::Result<ChartSession> find_pptx_session(BridgeSessions& sessions, const std::string& session_id)
{
    auto guard = sessions.pptx_sessions.lock();
    if (guard) {
        if (auto found = guard->find(session_id); found != guard->end())
            return found->second;
    }
    return common::Error(std::string(text::pptx_head_not_found) + session_id);
}

std::vector<SessionSnapshot> snapshot_ce_sessions(BridgeSessions& sessions, const BridgeFlags& flags)
{
    if (!flags.extension_connected.load() || flags.syncing.load())
        return {};
    return snapshot(sessions.ce_sessions, "ce:");
}

std::vector<SessionSnapshot> snapshot_pptx_sessions(BridgeSessions& sessions)
{
    return snapshot(sessions.pptx_sessions, "pptx:");
}

std::optional<TabSnapshot> active_slides_tab(BridgeSessions& sessions)
{
    auto guard = sessions.slides_tabs.lock();
    if (!guard)
        return std::nullopt;
    const TabSnapshot* newest_active = nullptr;
    const TabSnapshot* newest = nullptr;
    for (const auto& tab : *guard) {
        if (tab.stale)
            continue;
        if (!newest || tab.last_seen > newest->last_seen)
            newest = &tab;
        if (tab.active && (!newest_active || tab.last_seen > newest_active->last_seen))
            newest_active = &tab;
    }
    if (newest_active)
        return *newest_active;
    if (newest)
        return *newest;
    return std::nullopt;
}

void remove_ce_session(BridgeSessions& sessions, const std::string& session_id)
{
    if (auto guard = sessions.ce_sessions.lock())
        guard->erase(session_id);
}

void remove_pptx_session(BridgeSessions& sessions, const std::string& session_id)
{
    if (auto guard = sessions.pptx_sessions.lock())
        guard->erase(session_id);
}

common::Result<std::shared_ptr<BridgePeer>> connected_peer(BridgeSessions& sessions, PeerKind kind)
{
    auto& slot = kind == PeerKind::extension ? sessions.extension_peer : sessions.presentation_peer;
    std::shared_ptr<BridgePeer> peer;
    if (auto guard = slot.lock())
        peer = *guard;
    if (!peer) {
        return common::Error(std::string(
            kind == PeerKind::extension ? text::extension_socket_not_ready : text::pptx_socket_not_ready));
    }
    return peer;
}

} // namespace hub::bridge
