#pragma once
// Remote calls to the bridge peers: a request goes into the peer's outbound
// queue and the caller waits, with a limit, for the one answer carrying its
// requestId. The answer comes from a result message on the peer's socket,
// from an uploaded export image, or from the disconnect of that peer. The
// pending entry lives exactly as long as the waiting call: a guard removes
// it on every way out (answer, limit, failed send, a dropped waiter).

#include "hub/bridge/bridge_sessions.h"

#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace hub::bridge {

// The write side of one connection's queue of messages. push() never waits;
// it fails once the connection has ended.
class OutboundQueue {
public:
    virtual ~OutboundQueue() = default;
    [[nodiscard]] virtual bool push(nlohmann::json message) = 0;
};

// The peer a route calls for one connection: each call registers its pending
// entry, pushes the message into the connection's queue and completes with
// the answer, or with the peer's send-failure, time-out or "cancelled" text.
// The message must carry payload.requestId.
[[nodiscard]] std::shared_ptr<BridgePeer> make_rpc_peer(BridgeSessions& sessions, PeerKind kind,
    std::weak_ptr<OutboundQueue> queue, boost::asio::any_io_executor executor);

// Registers a pending call and removes it again when destroyed, unless a
// later registration under the same request id replaced it.
class PendingRpcRegistration {
public:
    PendingRpcRegistration(BridgeSessions& sessions, std::string request_id, PeerKind peer, std::string request_type,
        ReplySender<BridgeRpcResult> sender);
    ~PendingRpcRegistration();
    PendingRpcRegistration(const PendingRpcRegistration&) = delete;
    PendingRpcRegistration& operator=(const PendingRpcRegistration&) = delete;

    // False when the pending map's lock was unusable: nothing is registered.
    [[nodiscard]] bool registered() const { return m_serial != 0; }

private:
    BridgeSessions& m_sessions;
    std::string m_request_id;
    uint64_t m_serial = 0;
};

// Hands the answer to the call waiting under the id and removes its entry;
// an id nobody waits for drops the answer.
void complete_bridge_rpc(BridgeSessions& sessions, const std::string& request_id, BridgeRpcResult result);
// Removes the entry; its waiter ends with "bridge rpc cancelled".
void forget_bridge_rpc(BridgeSessions& sessions, const std::string& request_id);
// Completes every call waiting for that peer with ok false and the error.
void fail_peer_rpcs(BridgeSessions& sessions, PeerKind peer, std::string_view error);
// True when an export call waits under the id: an upload completes nothing else.
[[nodiscard]] bool find_pending_export(BridgeSessions& sessions, const std::string& request_id);

// Writes ~/.quillframe/mcp-exports/ce-export-<id>.png and completes the
// waiting export with its path and the given size. Errors: the home folder's
// text, "failed to create mcp-exports dir: ...", "failed to write png: ...".
[[nodiscard]] common::Result<std::string> store_export_upload(BridgeSessions& sessions, const std::string& request_id,
    std::string_view png, std::optional<uint32_t> width, std::optional<uint32_t> height);

// The numbers `width` and `height` of a result's `resize` object: none when
// there is no resize, a pair of nones when it is not an object.
[[nodiscard]] std::optional<std::pair<std::optional<double>, std::optional<double>>> read_width_height(
    const std::optional<nlohmann::json>& resize);

namespace text {
inline constexpr std::string_view pending_lock_failed = "failed to lock pending bridge rpc";
inline constexpr std::string_view extension_send_failed = "failed to send bridge message to extension";
inline constexpr std::string_view pptx_send_failed = "failed to send bridge message to PowerPoint";
inline constexpr std::string_view extension_timed_out = "bridge rpc timed out waiting for the extension";
inline constexpr std::string_view pptx_timed_out = "bridge rpc timed out waiting for PowerPoint";
inline constexpr std::string_view extension_disconnected = "extension disconnected";
inline constexpr std::string_view export_failed = "export failed";
inline constexpr std::string_view exports_dir_failed = "failed to create mcp-exports dir: ";
inline constexpr std::string_view png_write_failed = "failed to write png: ";
} // namespace text

} // namespace hub::bridge
