#pragma once
// What the chart routes need of the bridge to the browser extension and the
// presentation add-in: the chart sessions each peer reported, the extension's
// Slides tabs, and the peer a remote call goes to. The WebSocket bridge fills
// these in; until a peer has connected the look-ups find nothing and a remote
// call fails with that peer's "not ready" text.

#include "common/result.h"
#include "hub/guarded.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hub::bridge {

// One chart session a peer mirrors to the Hub.
struct ChartSession {
    std::string session_id;
    std::optional<int64_t> tab_id;
    std::optional<std::string> presentation_id;
    // The peer reported the chart rendered.
    bool ready = false;
};

struct SessionSnapshot {
    std::string session_id;
    std::string chart_ref; // "ce:" or "pptx:" and the session id
    bool ready = false;
};

struct TabSnapshot {
    std::string presentation_id;
    std::optional<std::string> slide_id;
    int64_t tab_id = 0;
    bool active = false;
    bool stale = false;
    // Larger is more recent.
    uint64_t last_seen = 0;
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

struct BridgeSessions {
    Guarded<std::map<std::string, ChartSession>> ce_sessions;
    Guarded<std::map<std::string, ChartSession>> pptx_sessions;
    Guarded<std::vector<TabSnapshot>> slides_tabs;
    Guarded<std::shared_ptr<BridgePeer>> extension_peer;
    Guarded<std::shared_ptr<BridgePeer>> presentation_peer;
};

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
[[nodiscard]] std::vector<SessionSnapshot> snapshot_pptx_sessions(BridgeSessions& sessions);
// Among the tabs that are not stale: the most recently seen active one, else
// the most recently seen one.
[[nodiscard]] std::optional<TabSnapshot> active_slides_tab(BridgeSessions& sessions);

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
} // namespace text

} // namespace hub::bridge
