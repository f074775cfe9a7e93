#pragma once
// The single entry through which a tools/call reaches a tool's handler.

#include "mcp/tools/tool_result.h"

#include <nlohmann/json.hpp>

#include <string>

namespace mcp {
struct HubClient;
}

namespace mcp::tools {

namespace text {
inline constexpr std::string_view unknown_tool_prefix = "Unknown tool: ";
}

// Applies the release gate, picks the handler by its exact name and returns
// its outcome; a gated or unknown name is "Unknown tool: <name>".
[[nodiscard]] ToolOutcome call_tool(HubClient& hub, const std::string& name, nlohmann::json arguments);

} // namespace mcp::tools
