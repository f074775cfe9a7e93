#pragma once
// What the chart routes need of the bridge to the browser extension and the
// presentation add-in: the chart sessions each peer reported, the extension's
// Slides tabs, and the peer a remote call goes to. The WebSocket bridge fills
// these in; until a peer has connected the look-ups find nothing and a remote
// call fails with that peer's "not ready" text.

#include "common/result.h"
#include "hub/bridge/wire_protocol.h"
#include "hub/runtime/guarded.h"
#include "hub/runtime/reply_sender.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace hub::bridge {

// One chart session a peer mirrors to the Hub.
struct ChartSession {
    std::string session_id;
    std::optional<int64_t> tab_id;
    std::optional<std::string> presentation_id;
    // The peer reported the chart rendered.
    bool ready = false;
    // Never empty once stored: "CE chart" or "PowerPoint chart" by default.
    std::string title;
    std::optional<std::string> chart_type;
    std::optional<std::string> slide_id;
    uint64_t revision = 0;
    // Milliseconds since the Unix epoch of the last register, update or
    // ready mark.
    uint64_t last_seen_ms = 0;
    bool is_active = false;
};

// One Google Slides tab the extension reports.
struct BridgeTab {
    std::string presentation_id;
    std::string title;
    std::string url;
    std::optional<std::string> slide_id;
    int64_t tab_id = 0;
    uint64_t last_seen_ms = 0;
    bool is_active = false;
};

struct SessionSnapshot {
    std::string session_id;
    std::string chart_ref; // "ce:" or "pptx:" and the session id
    bool ready = false;
    std::string title;
    std::optional<std::string> chart_type;
    std::optional<std::string> presentation_id;
    std::optional<std::string> slide_id;
    std::optional<int64_t> tab_id;
    bool is_active = false;
    uint64_t revision = 0;
    uint64_t last_seen_ms = 0;
};

struct TabSnapshot {
    std::string presentation_id;
    std::optional<std::string> slide_id;
    int64_t tab_id = 0;
    bool active = false;
    bool stale = false;
    // Milliseconds since the Unix epoch; larger is more recent.
    uint64_t last_seen = 0;
    std::string title;
    std::string url;
};

// The tab rows and whether the mirror can be trusted (the extension is
// connected and reconciled).
struct TabRows {
    bool ready = false;
    std::vector<TabSnapshot> rows;
};

// What a peer answered to one remote call.
struct BridgeRpcResult {
    bool ok = false;
    std::optional<std::string> error;
    std::optional<nlohmann::json> details;
    std::optional<double> resize_width;
    std::optional<double> resize_height;
    std::optional<std::string> png_path;
    std::optional<uint32_t> width;
    std::optional<uint32_t> height;
    std::optional<std::string> session_id;
    std::optional<std::string> object_id;
    std::optional<std::string> presentation_id;
    std::optional<std::string> slide_id;
    std::optional<nlohmann::json> placement;
};

using RpcDone = std::function<void(common::Result<BridgeRpcResult>)>;

// The connected end of one peer. call() sends {"type", "payload"} and calls
// done exactly once, from any thread: with the answer for the payload's
// requestId, or with the bridge's failure text (send failure, time-out,
// disconnect). The implementation keeps and removes its own pending entry.
class BridgePeer {
public:
    virtual ~BridgePeer() = default;
    virtual void call(nlohmann::json message, std::chrono::milliseconds timeout, RpcDone done) = 0;
};

enum class PeerKind { extension, presentation };

// One remote call waiting for its answer: the peer it went to (a peer's
// disconnect fails only its own calls), the request's type (only an export
// may be completed by an upload) and the sending end of its one-shot channel.
struct PendingRpc {
    PeerKind peer = PeerKind::extension;
    std::string request_type;
    // Tells a registration from a later one under the same request id.
    uint64_t serial = 0;
    ReplySender<BridgeRpcResult> sender;
};

[[nodiscard]] uint64_t unix_now_ms();

struct BridgeSessions {
    Guarded<std::map<std::string, ChartSession>> ce_sessions;
    Guarded<std::map<std::string, ChartSession>> pptx_sessions;
    Guarded<std::map<int64_t, BridgeTab>> tabs;
    Guarded<std::shared_ptr<BridgePeer>> extension_peer;
    Guarded<std::shared_ptr<BridgePeer>> presentation_peer;
    // Who holds each bridge: the browser profile that owns the extension
    // bridge, the socket that is active on each, the reconcile nonce the next
    // snapshot must carry.
    Guarded<std::optional<std::string>> owner_bridge_id;
    Guarded<std::optional<std::string>> active_connection_id;
    Guarded<std::optional<std::string>> reconcile_nonce;
    Guarded<std::optional<std::string>> pptx_bridge_id;
    Guarded<std::optional<std::string>> pptx_connection_id;
    Guarded<std::unordered_map<std::string, PendingRpc>> pending_rpcs;
    std::atomic<uint64_t> next_rpc_serial {1};
    // The bridge's clock; tests replace it to reach the age limits exactly.
    std::function<uint64_t()> clock = unix_now_ms;
};

// A tab is stale from this age on, and a tab or session is pruned from the
// other.
inline constexpr uint64_t tab_stale_after_ms = 45'000;
inline constexpr uint64_t row_pruned_after_ms = 90'000;

// The bridge's own connection flags live beside these in the bridge block;
// the functions below take them as arguments so this header stays free of
// the shell's state.
struct BridgeFlags {
    const std::atomic<bool>& extension_connected;
    const std::atomic<bool>& syncing;
    const std::atomic<bool>& pptx_connected;
};

struct CeSessionTarget {
    std::optional<int64_t> tab_id;
    std::optional<std::string> presentation_id;
};

// Fails while the bridge is still reconciling, or when no extension session
// has this id.
[[nodiscard]] common::Result<CeSessionTarget> require_bridge_ready(BridgeSessions& sessions, const BridgeFlags& flags,
    const std::string& session_id);
[[nodiscard]] common::Result<ChartSession> find_pptx_session(BridgeSessions& sessions, const std::string& session_id);

// Empty while the extension is not connected or still reconciling.
[[nodiscard]] std::vector<SessionSnapshot> snapshot_ce_sessions(BridgeSessions& sessions, const BridgeFlags& flags);
// Every stored add-in session, whatever the connection flag says.
[[nodiscard]] std::vector<SessionSnapshot> snapshot_pptx_sessions(BridgeSessions& sessions);
// Empty while the add-in is not connected.
[[nodiscard]] std::vector<SessionSnapshot> snapshot_pptx_sessions(BridgeSessions& sessions, const BridgeFlags& flags);
// Every tab younger than the prune age, stale ones marked; ready while the
// extension is connected and reconciled.
[[nodiscard]] TabRows snapshot_bridge_tabs(BridgeSessions& sessions, const BridgeFlags& flags);
// None unless the mirror is ready. Among the tabs that are not stale: the
// most recently seen active one, else the most recently seen one.
[[nodiscard]] std::optional<TabSnapshot> active_slides_tab(BridgeSessions& sessions, const BridgeFlags& flags);
// The same, for callers that checked the flags themselves.
[[nodiscard]] std::optional<TabSnapshot> active_slides_tab(BridgeSessions& sessions);

[[nodiscard]] nlohmann::json serialize_tab_snapshot(const TabSnapshot& tab);
[[nodiscard]] nlohmann::json serialize_session_snapshot(const SessionSnapshot& session);

// Writers fed by the connections. A tab update for an unknown tab and a
// session update for an unknown session change nothing; a session message
// with a lower revision than the stored one is ignored.
void upsert_bridge_tab(BridgeSessions& sessions, const TabPayload& payload, bool register_tab);
void remove_bridge_tab(BridgeSessions& sessions, int64_t tab_id);
// The id the session is stored under, or none when the message was ignored.
[[nodiscard]] std::optional<std::string> upsert_ce_session(BridgeSessions& sessions, const SessionPayload& payload,
    bool register_session);
[[nodiscard]] std::optional<std::string> upsert_pptx_session(BridgeSessions& sessions, const SessionPayload& payload,
    bool register_session);
void mark_ce_session_ready(BridgeSessions& sessions, const std::string& session_id, bool ready);
void mark_pptx_session_ready(BridgeSessions& sessions, const std::string& session_id, bool ready);
// Replaces the whole tab and extension session mirror from a reconcile
// snapshot (tabs, then sessions, both locks held for the swap).
void replace_from_snapshot(BridgeSessions& sessions, const ReconcileSnapshotPayload& snapshot);

void remove_ce_session(BridgeSessions& sessions, const std::string& session_id);
void remove_pptx_session(BridgeSessions& sessions, const std::string& session_id);

// The peer to send to, or the "not ready" failure when none is connected.
[[nodiscard]] common::Result<std::shared_ptr<BridgePeer>> connected_peer(BridgeSessions& sessions, PeerKind kind);

namespace text {
inline constexpr std::string_view extension_reconciling = "Chrome extension bridge is reconciling; retry shortly";
inline constexpr std::string_view ce_head_not_found = "CE head not found: ce:";
inline constexpr std::string_view pptx_head_not_found = "PowerPoint head not found: pptx:";
inline constexpr std::string_view extension_socket_not_ready = "Chrome extension WebSocket is not ready";
inline constexpr std::string_view pptx_socket_not_ready = "PowerPoint WebSocket is not ready";
inline constexpr std::string_view rpc_cancelled = "bridge rpc cancelled";
inline constexpr std::string_view default_ce_title = "CE chart";
inline constexpr std::string_view default_pptx_title = "PowerPoint chart";
} // namespace text

} // namespace hub::bridge
