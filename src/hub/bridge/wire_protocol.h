#pragma once
// The bridge's message format (protocol version 4), shared by the browser
// extension's socket and the presentation add-in's: one JSON envelope
// {"type", "payload"} per text message, the payload records the Hub reads,
// and the messages it writes. Readers are lenient about members they do not
// know and strict about kinds: an integer field takes only a number written
// as an integer. A read failure is a value; the connection decides what to do
// with it and never sends its text to the peer.

#include "common/result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hub::bridge {

inline constexpr uint32_t protocol_version = 4;
inline constexpr uint64_t heartbeat_interval_ms = 25'000;
inline constexpr std::string_view server_version = "0.1.0";
// Nesting depth of a message, the envelope counting as one level.
inline constexpr int max_message_depth = 127;

struct WsEnvelope {
    std::string type;
    nlohmann::json payload; // null when absent
};

struct HelloPayload {
    std::optional<std::string> extension_version;
    std::string token;
    std::string bridge_id;
    uint32_t protocol_version = 0;
    std::optional<std::string> client_kind;
};

struct TabPayload {
    int64_t tab_id = 0;
    std::string presentation_id;
    std::optional<std::string> slide_id;
    std::optional<std::string> title;
    std::optional<std::string> url;
    std::optional<bool> is_active;
};

struct TabIdPayload {
    int64_t tab_id = 0;
};

struct SessionPayload {
    std::optional<std::string> session_id;
    std::optional<std::string> title;
    std::optional<std::string> chart_type;
    std::optional<std::string> presentation_id;
    std::optional<std::string> slide_id;
    std::optional<int64_t> tab_id;
    std::optional<bool> is_active;
    std::optional<bool> ready;
    uint64_t revision = 0;
};

struct SessionIdPayload {
    std::string session_id;
};

struct ReconcileSnapshotPayload {
    std::string hub_epoch;
    std::string nonce;
    std::vector<TabPayload> tabs;
    std::vector<SessionPayload> sessions;
    bool complete = false;
};

struct InsertChartResultPayload {
    std::string request_id;
    bool ok = false;
    std::optional<std::string> error;
    std::optional<std::string> object_id;
    std::optional<nlohmann::json> placement;
    std::optional<std::string> presentation_id;
    std::optional<std::string> slide_id;
    std::optional<std::string> session_id;
};

struct OpResultPayload {
    std::string request_id;
    bool ok = false;
    std::optional<std::string> error;
    std::optional<nlohmann::json> details;
    std::optional<nlohmann::json> resize;
    std::optional<bool> ready;
    std::optional<std::string> session_id;
};

// The text of one text message as an envelope. Fails on anything but exactly
// one JSON object or array (whitespace around it allowed), a repeated `type`
// or `payload`, a `type` that is not a string, and nesting deeper than
// max_message_depth.
[[nodiscard]] common::Result<WsEnvelope> read_ws_envelope(std::string_view text);

[[nodiscard]] common::Result<HelloPayload> read_hello_payload(const nlohmann::json& payload);
[[nodiscard]] common::Result<ReconcileSnapshotPayload> read_reconcile_snapshot_payload(const nlohmann::json& payload);
[[nodiscard]] common::Result<TabPayload> read_tab_payload_record(const nlohmann::json& payload);
[[nodiscard]] common::Result<TabIdPayload> read_tab_id_payload_record(const nlohmann::json& payload);
[[nodiscard]] common::Result<SessionPayload> read_session_payload(const nlohmann::json& payload);
[[nodiscard]] common::Result<SessionIdPayload> read_session_id_payload(const nlohmann::json& payload);
[[nodiscard]] common::Result<InsertChartResultPayload> read_insert_chart_result_payload(const nlohmann::json& payload);
[[nodiscard]] common::Result<OpResultPayload> read_op_result_payload(const nlohmann::json& payload);

// The envelope {"payload", "type"} of one message.
[[nodiscard]] nlohmann::json bridge_message(std::string_view type, nlohmann::json payload);
// A message as it goes on the wire: compact, object members in ascending
// byte order at every level, invalid UTF-8 replaced.
[[nodiscard]] std::string serialize_bridge_message(const nlohmann::json& message);

// The messages both endpoints write.
[[nodiscard]] nlohmann::json hello_ok_message(const std::string& hub_epoch, const std::string& connection_id);
[[nodiscard]] nlohmann::json protocol_error_message(std::string_view error);
[[nodiscard]] nlohmann::json session_register_ack_message(const std::string& session_id, std::string_view ref_prefix);

namespace text {
inline constexpr std::string_view extension_protocol_required = "Quillframe browser bridge protocol v4 is required";
inline constexpr std::string_view another_profile_owns_bridge = "another extension profile owns this Hub bridge";
inline constexpr std::string_view pptx_protocol_required = "Quillframe pptx bridge protocol v4 is required";
inline constexpr std::string_view reconcile_rejected = "stale or incomplete reconciliation snapshot";
} // namespace text

} // namespace hub::bridge
