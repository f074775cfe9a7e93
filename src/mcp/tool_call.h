#pragma once
// The tools/call pipeline: gates, argument checks, then the tool's handler.

#include <nlohmann/json.hpp>

#include <string>

namespace mcp {

struct HubClient;

// The tool result object ({"content": [...], "isError": ...}); never throws.
[[nodiscard]] nlohmann::json run_tool_call(HubClient& hub, const std::string& name, const nlohmann::json& arguments);

} // namespace mcp
