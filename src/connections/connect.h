#pragma once
// Registering the program as an MCP server in one client's configuration
// file, and removing it again. Only the program's own entries are touched:
// "Quillframe-Hub", and an older "quillframe" entry whose command starts this
// program. Every check happens before anything is written.

#include "common/result.h"
#include "connections/mcp_clients.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace connections {

struct McpConnectOutcome {
    std::string id;
    bool connected = false;
    std::string message;
    std::string restart_hint; // empty after a disconnect
};

// The page's object: id, connected, message, restartHint, in this order.
[[nodiscard]] nlohmann::ordered_json outcome_json(const McpConnectOutcome& outcome);

// The bodies of `mcp_connect` and `mcp_disconnect`: the home folder and the
// running executable are looked up, then the calls below do the work.
[[nodiscard]] common::Result<McpConnectOutcome> connect_mcp_client(std::string_view provider_id);
[[nodiscard]] common::Result<McpConnectOutcome> disconnect_mcp_client(std::string_view provider_id);

// The same with the home folder and the executable text given.
[[nodiscard]] common::Result<McpConnectOutcome> connect_mcp_client_at(const std::filesystem::path& home,
    const std::string& executable, std::string_view provider_id);
[[nodiscard]] common::Result<McpConnectOutcome> disconnect_mcp_client_at(const std::filesystem::path& home,
    std::string_view provider_id);

// The document's "mcpServers", created empty when missing; "mcpServers must
// be an object." when it is something else.
[[nodiscard]] common::Result<nlohmann::json*> mcp_servers_object(nlohmann::json& document);

} // namespace connections
