#pragma once
// JSON-RPC method dispatch of the MCP server.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

namespace mcp {

struct HubClient;

namespace protocol {
inline constexpr std::string_view version = "2024-11-05";
inline constexpr std::string_view server_name = "quillframe";
inline constexpr std::string_view server_version = "0.1.0";
} // namespace protocol

[[nodiscard]] nlohmann::json jsonrpc_result(nlohmann::json id, nlohmann::json result);
[[nodiscard]] nlohmann::json jsonrpc_error(nlohmann::json id, int64_t code, std::string_view message);

// The reply to one message, or nothing for notifications.
[[nodiscard]] std::optional<nlohmann::json> handle_jsonrpc_message(HubClient& hub, const nlohmann::json& message);

[[nodiscard]] std::string_view server_instructions();

} // namespace mcp
