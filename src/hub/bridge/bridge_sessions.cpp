/*
 * Keeps the hub's view of what the bridge peers show: the extension's browser tabs and chart
 * sessions, and the presentation add-in's chart sessions. Each lives in its own lock-guarded map
 * keyed by id, with rows stamped by the sessions clock. Socket handlers feed the maps through the
 * upsert, mark, remove and snapshot-replace calls. Routes read them through snapshots, which first
 * prune rows unseen for too long and return nothing while the peer is disconnected or reconciling.
 * A lock that cannot be taken makes a writer do nothing and a reader find nothing.
 */
#include "hub/bridge/bridge_sessions.h"

#include "common/random.h"

#include <algorithm>

namespace hub::bridge {

namespace {

using SessionMap = std::map<std::string, ChartSession>;

// Clamped at zero, so a row stamped later than now reads as fresh instead of wrapping to a huge
// age.
uint64_t age_of(uint64_t now, uint64_t last_seen) { return now > last_seen ? now - last_seen : 0; }

template <class Map>
void prune(Guarded<Map>& map, uint64_t now)
{
    auto guard = map.lock();
    if (!guard)
        return;
    // A row aged exactly row_pruned_after_ms survives; only a strictly greater age removes it.
    std::erase_if(*guard, [now](const auto& entry) { return age_of(now, entry.second.last_seen_ms) > row_pruned_after_ms; });
}

SessionSnapshot session_row(const ChartSession& session, std::string_view prefix)
{
    SessionSnapshot row;
    row.session_id = session.session_id;
    // The prefix names the map: session "abc" of the extension becomes "ce:abc".
    row.chart_ref = std::string(prefix) + session.session_id;
    row.ready = session.ready;
    row.title = session.title;
    row.chart_type = session.chart_type;
    row.presentation_id = session.presentation_id;
    row.slide_id = session.slide_id;
    row.tab_id = session.tab_id;
    row.is_active = session.is_active;
    row.revision = session.revision;
    row.last_seen_ms = session.last_seen_ms;
    return row;
}

std::vector<SessionSnapshot> snapshot(BridgeSessions& sessions, Guarded<SessionMap>& map, std::string_view prefix)
{
    prune(map, sessions.clock());
    std::vector<SessionSnapshot> rows;
    auto guard = map.lock();
    if (!guard)
        return rows;
    // Rows come out in the map's key order, that is, by session id.
    for (const auto& [id, session] : *guard)
        rows.push_back(session_row(session, prefix));
    return rows;
}

std::optional<std::string> upsert_session(BridgeSessions& sessions, Guarded<SessionMap>& map, const SessionPayload& payload,
    bool register_session, PeerKind peer)
{
    auto guard = map.lock();
    if (!guard)
        return std::nullopt;
    uint64_t now = sessions.clock();
    // A missing or empty id gets a fresh UUID. A register without an id therefore creates a new
    // session, and an update without one finds nothing and is refused below.
    std::string session_id = payload.session_id && !payload.session_id->empty() ? *payload.session_id : common::uuid_v4();
    std::optional<ChartSession> existing;
    // Copied out so the merge below can read the old values after the slot is overwritten.
    if (auto found = guard->find(session_id); found != guard->end())
        existing = found->second;
    if (!existing && !register_session)
        return std::nullopt;
    // A stale revision is dropped whole. With stored revision 5, a payload of 4 changes nothing
    // and returns none, while 5 itself is accepted.
    if (existing && payload.revision < existing->revision)
        return std::nullopt;
    // One extension session per browser tab: a new register for a tab
    // replaces what that tab showed before.
    if (peer == PeerKind::extension && register_session && payload.tab_id) {
        // The payload's tab id is engaged here, so sessions without a tab never match and are
        // kept.
        std::erase_if(*guard, [&](const auto& entry) {
            return entry.first != session_id && entry.second.tab_id == payload.tab_id;
        });
    }
    // Each field takes the payload's value when given, else the stored one, else a default; an
    // empty title counts as not given.
    ChartSession session;
    session.session_id = session_id;
    if (payload.title && !payload.title->empty())
        session.title = *payload.title;
    else if (existing)
        session.title = existing->title;
    else
        session.title = std::string(peer == PeerKind::extension ? text::default_ce_title : text::default_pptx_title);
    session.chart_type = payload.chart_type ? payload.chart_type : existing ? existing->chart_type : std::nullopt;
    session.presentation_id
        = payload.presentation_id ? payload.presentation_id : existing ? existing->presentation_id : std::nullopt;
    session.slide_id = payload.slide_id ? payload.slide_id : existing ? existing->slide_id : std::nullopt;
    session.tab_id = payload.tab_id ? payload.tab_id : existing ? existing->tab_id : std::nullopt;
    // A brand-new session is active and not ready unless the payload says otherwise.
    session.is_active = payload.is_active.value_or(existing ? existing->is_active : true);
    session.ready = payload.ready.value_or(existing ? existing->ready : false);
    // Never lowers the stored revision.
    session.revision = std::max(payload.revision, existing ? existing->revision : 0);
    session.last_seen_ms = now;
    (*guard)[session_id] = std::move(session);
    // Only an explicit true moves the active mark, clearing it on every other session of the same
    // map; a payload that omits the flag leaves the others alone.
    if (payload.is_active.value_or(false)) {
        for (auto& [id, other] : *guard)
            if (id != session_id)
                other.is_active = false;
    }
    // This is the generated id when the payload gave none.
    return session_id;
}

void mark_ready(BridgeSessions& sessions, Guarded<SessionMap>& map, const std::string& session_id, bool ready)
{
    auto guard = map.lock();
    if (!guard)
        return;
    // An unknown id is ignored. Marking also refreshes last_seen, which keeps the row from being
    // pruned.
    if (auto found = guard->find(session_id); found != guard->end()) {
        found->second.ready = ready;
        found->second.last_seen_ms = sessions.clock();
    }
}

void sort_most_recent_first(std::vector<TabSnapshot>& rows)
{
    // The sort is stable, so tabs seen in the same millisecond keep the map's tab-id order.
    std::stable_sort(rows.begin(), rows.end(), [](const TabSnapshot& a, const TabSnapshot& b) { return a.last_seen > b.last_seen; });
}

std::optional<TabSnapshot> pick_active_tab(BridgeSessions& sessions, const BridgeFlags& flags)
{
    auto rows = snapshot_bridge_tabs(sessions, flags).rows;
    // Stale tabs never qualify. Among the rest, the most recently seen active tab wins, else the
    // most recently seen tab of any kind: tabs seen at 900 (inactive) and 800 (active) give the
    // one at 800.
    std::erase_if(rows, [](const TabSnapshot& tab) { return tab.stale; });
    sort_most_recent_first(rows);
    for (const auto& tab : rows)
        if (tab.active)
            return tab;
    if (!rows.empty())
        return rows.front();
    return std::nullopt;
}

} // namespace

uint64_t unix_now_ms()
{
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    // A clock before the epoch reads as 0 instead of wrapping.
    return milliseconds > 0 ? static_cast<uint64_t>(milliseconds) : 0;
}

common::Result<CeSessionTarget> require_bridge_ready(BridgeSessions& sessions, const BridgeFlags& flags,
    const std::string& session_id)
{
    // While the extension reconciles, every lookup fails, even for a known session; the connected
    // flag is not consulted.
    if (flags.syncing.load())
        return common::Error(std::string(text::extension_reconciling));
    auto guard = sessions.ce_sessions.lock();
    if (guard) {
        if (auto found = guard->find(session_id); found != guard->end())
            return CeSessionTarget { found->second.tab_id, found->second.presentation_id };
    }
    // An unknown id and an unusable lock give the same not-found error, with the id appended.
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
    // Prunes before the connection check, so old rows go even while the extension is away.
    prune(sessions.ce_sessions, sessions.clock());
    if (!flags.extension_connected.load() || flags.syncing.load())
        return {};
    return snapshot(sessions, sessions.ce_sessions, "ce:");
}

std::vector<SessionSnapshot> snapshot_pptx_sessions(BridgeSessions& sessions)
{
    // Unlike the overload with flags, this returns rows whether or not the add-in is connected.
    return snapshot(sessions, sessions.pptx_sessions, "pptx:");
}

std::vector<SessionSnapshot> snapshot_pptx_sessions(BridgeSessions& sessions, const BridgeFlags& flags)
{
    prune(sessions.pptx_sessions, sessions.clock());
    if (!flags.pptx_connected.load())
        return {};
    return snapshot(sessions, sessions.pptx_sessions, "pptx:");
}

TabRows snapshot_bridge_tabs(BridgeSessions& sessions, const BridgeFlags& flags)
{
    prune(sessions.tabs, sessions.clock());
    TabRows result;
    // ready reports only the connection state; the rows are listed even when it is false.
    result.ready = flags.extension_connected.load() && !flags.syncing.load();
    uint64_t now = sessions.clock();
    auto guard = sessions.tabs.lock();
    if (!guard)
        return result;
    for (const auto& [id, tab] : *guard) {
        TabSnapshot row;
        row.presentation_id = tab.presentation_id;
        row.slide_id = tab.slide_id;
        row.tab_id = tab.tab_id;
        row.active = tab.is_active;
        // Stale tabs are still listed, only flagged; prune removes a tab once it passes
        // row_pruned_after_ms.
        row.stale = age_of(now, tab.last_seen_ms) > tab_stale_after_ms;
        row.last_seen = tab.last_seen_ms;
        row.title = tab.title;
        row.url = tab.url;
        result.rows.push_back(std::move(row));
    }
    return result;
}

std::optional<TabSnapshot> active_slides_tab(BridgeSessions& sessions, const BridgeFlags& flags)
{
    if (!flags.extension_connected.load() || flags.syncing.load())
        return std::nullopt;
    return pick_active_tab(sessions, flags);
}

std::optional<TabSnapshot> active_slides_tab(BridgeSessions& sessions)
{
    // Flags that claim a connected, non-syncing extension, so the pick depends only on the tab
    // map; pick_active_tab reads them before this call returns.
    std::atomic<bool> connected { true };
    std::atomic<bool> syncing { false };
    std::atomic<bool> pptx { false };
    return pick_active_tab(sessions, BridgeFlags { connected, syncing, pptx });
}

nlohmann::json serialize_tab_snapshot(const TabSnapshot& tab)
{
    nlohmann::json row = nlohmann::json::object();
    row["tabId"] = tab.tab_id;
    row["presentationId"] = tab.presentation_id;
    // Left out when unknown rather than written as null; the session form below does the same for
    // each optional field.
    if (tab.slide_id)
        row["slideId"] = *tab.slide_id;
    row["title"] = tab.title;
    row["url"] = tab.url;
    row["isActive"] = tab.active;
    row["lastSeenMs"] = tab.last_seen;
    row["stale"] = tab.stale;
    return row;
}

nlohmann::json serialize_session_snapshot(const SessionSnapshot& session)
{
    nlohmann::json row = nlohmann::json::object();
    row["sessionId"] = session.session_id;
    row["chartRef"] = session.chart_ref;
    row["title"] = session.title;
    if (session.chart_type)
        row["chartType"] = *session.chart_type;
    if (session.presentation_id)
        row["presentationId"] = *session.presentation_id;
    if (session.slide_id)
        row["slideId"] = *session.slide_id;
    if (session.tab_id)
        row["tabId"] = *session.tab_id;
    row["isActive"] = session.is_active;
    row["ready"] = session.ready;
    row["revision"] = session.revision;
    row["lastSeenMs"] = session.last_seen_ms;
    return row;
}

void upsert_bridge_tab(BridgeSessions& sessions, const TabPayload& payload, bool register_tab)
{
    auto guard = sessions.tabs.lock();
    if (!guard)
        return;
    uint64_t now = sessions.clock();
    auto found = guard->find(payload.tab_id);
    const BridgeTab* existing = found == guard->end() ? nullptr : &found->second;
    if (!existing && !register_tab)
        return;
    BridgeTab tab;
    tab.presentation_id = payload.presentation_id;
    // An empty title or url keeps the stored text, while presentation_id always takes the
    // payload's value.
    tab.title = payload.title && !payload.title->empty() ? *payload.title : existing ? existing->title : std::string();
    tab.url = payload.url && !payload.url->empty() ? *payload.url : existing ? existing->url : std::string();
    tab.slide_id = payload.slide_id ? payload.slide_id : existing ? existing->slide_id : std::nullopt;
    tab.tab_id = payload.tab_id;
    tab.last_seen_ms = now;
    // An update that does not mention the active flag keeps the one stored:
    // the extension sends updates for background tabs too, and they must not
    // all claim to be the active one.
    tab.is_active = payload.is_active.value_or(existing ? existing->is_active : true);
    (*guard)[payload.tab_id] = std::move(tab);
}

void remove_bridge_tab(BridgeSessions& sessions, int64_t tab_id)
{
    if (auto guard = sessions.tabs.lock())
        guard->erase(tab_id);
}

std::optional<std::string> upsert_ce_session(BridgeSessions& sessions, const SessionPayload& payload, bool register_session)
{
    return upsert_session(sessions, sessions.ce_sessions, payload, register_session, PeerKind::extension);
}

std::optional<std::string> upsert_pptx_session(BridgeSessions& sessions, const SessionPayload& payload,
    bool register_session)
{
    return upsert_session(sessions, sessions.pptx_sessions, payload, register_session, PeerKind::presentation);
}

void mark_ce_session_ready(BridgeSessions& sessions, const std::string& session_id, bool ready)
{
    mark_ready(sessions, sessions.ce_sessions, session_id, ready);
}

void mark_pptx_session_ready(BridgeSessions& sessions, const std::string& session_id, bool ready)
{
    mark_ready(sessions, sessions.pptx_sessions, session_id, ready);
}

void replace_from_snapshot(BridgeSessions& sessions, const ReconcileSnapshotPayload& snapshot)
{
    uint64_t now = sessions.clock();
    // Both maps are built outside the locks and swapped in while both locks are held, tabs lock
    // first. The old contents are freed when these locals go out of scope, after the guards are
    // released.
    std::map<int64_t, BridgeTab> tabs;
    for (const auto& payload : snapshot.tabs) {
        BridgeTab tab;
        tab.presentation_id = payload.presentation_id;
        tab.slide_id = payload.slide_id;
        tab.title = payload.title.value_or("");
        tab.url = payload.url.value_or("");
        tab.tab_id = payload.tab_id;
        tab.last_seen_ms = now;
        // Unlike an upsert, a snapshot entry without the active flag is inactive, and every row is
        // stamped as seen now.
        tab.is_active = payload.is_active.value_or(false);
        tabs[payload.tab_id] = std::move(tab);
    }
    SessionMap ce_sessions;
    for (const auto& payload : snapshot.sessions) {
        // Sessions without an id are skipped rather than given a fresh one.
        if (!payload.session_id || payload.session_id->empty())
            continue;
        // A later session of the same tab replaces an earlier one, as a register does: sessions A
        // then B on tab 7 leave only B.
        if (payload.tab_id)
            std::erase_if(ce_sessions, [&](const auto& entry) { return entry.second.tab_id == payload.tab_id; });
        ChartSession session;
        session.session_id = *payload.session_id;
        session.title = payload.title.value_or(std::string(text::default_ce_title));
        session.chart_type = payload.chart_type;
        session.presentation_id = payload.presentation_id;
        session.slide_id = payload.slide_id;
        session.tab_id = payload.tab_id;
        session.revision = payload.revision;
        session.last_seen_ms = now;
        session.is_active = payload.is_active.value_or(false);
        session.ready = payload.ready.value_or(false);
        ce_sessions[session.session_id] = std::move(session);
    }
    auto tabs_guard = sessions.tabs.lock();
    // If either lock fails, the snapshot is discarded and both maps keep their old contents.
    if (!tabs_guard)
        return;
    auto sessions_guard = sessions.ce_sessions.lock();
    if (!sessions_guard)
        return;
    tabs_guard->swap(tabs);
    sessions_guard->swap(ce_sessions);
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
    // Every kind other than the extension reads the presentation slot.
    auto& slot = kind == PeerKind::extension ? sessions.extension_peer : sessions.presentation_peer;
    std::shared_ptr<BridgePeer> peer;
    if (auto guard = slot.lock())
        peer = *guard;
    // An empty slot and an unusable lock both give that peer's not-ready text.
    if (!peer) {
        return common::Error(std::string(
            kind == PeerKind::extension ? text::extension_socket_not_ready : text::pptx_socket_not_ready));
    }
    return peer;
}

} // namespace hub::bridge
