#pragma once
// The tool definitions that tools/list returns.

#include <nlohmann/json.hpp>

namespace mcp::tools {

// Every tool definition in registry order, without the tools that the
// release gate hides on this build.
[[nodiscard]] nlohmann::json list_tool_definitions();

} // namespace mcp::tools
