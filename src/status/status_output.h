#pragma once
// The two forms of the status report: a fixed-layout text for people and one
// JSON object for agents, with the verdict that tells an agent what to do
// next; and the client configuration snippet "--setup" adds to both.

#include "status/status_report.h"

#include <string>
#include <string_view>

namespace connections {

// The text form, every line ending in a newline.
[[nodiscard]] std::string mcp_status_text(const McpStatusReport& report, bool setup);
// The JSON form, keys in ascending byte order, two-space indentation, with a
// final newline.
[[nodiscard]] std::string mcp_status_json(const McpStatusReport& report, bool setup);

// "ok", "install_app", "open_hub" or "approve_sandbox".
[[nodiscard]] std::string_view suggested_next_step(const McpStatusReport& report);

// The "mcpServers" entry that starts this executable as an MCP server, as
// pretty JSON with a final newline.
[[nodiscard]] std::string mcp_config_snippet(std::string_view command);

} // namespace connections
