#pragma once
// What the connections page and the status report show for each AI client:
// whether it seems installed, whether the program is registered in its
// configuration, and whether that registration is broken. Only reads.

#include "common/result.h"
#include "connections/mcp_clients.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace connections {

struct McpConnectionStatus {
    McpProvider provider = McpProvider::claude_desktop;
    std::string config_path;          // the configuration file's path as text
    bool detected = false;            // the client seems to be installed
    bool connected = false;           // an entry starts this program
    bool needs_repair = false;        // exactly when error is set
    std::optional<std::string> error; // why the file or the entry is not usable
};

// Never fails: every problem ends up in error.
[[nodiscard]] McpConnectionStatus mcp_connection_status(const std::filesystem::path& home, McpProvider provider);

// Nothing when the command names an existing regular file (links followed),
// else "Quillframe command is missing." or "Quillframe binary was not found at <command>.".
[[nodiscard]] std::optional<std::string> check_app_binary(const std::optional<std::string>& command);

// The page's row: id, displayName, detected, connected, needsRepair,
// configPath, restartHint, error (null when none), in this order.
[[nodiscard]] nlohmann::ordered_json connection_row(const McpConnectionStatus& status);

// The rows of the six clients in table order, for the home folder.
[[nodiscard]] nlohmann::ordered_json list_mcp_connections_at(const std::filesystem::path& home);
// The body of `mcp_list_connections`: fails only when there is no home folder.
[[nodiscard]] common::Result<nlohmann::ordered_json> list_mcp_connections();

} // namespace connections
