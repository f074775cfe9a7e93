#pragma once
// How far each tool is released on this build, and whether a tool works on
// the kind of chart its chart_ref names. Both read the registry table.

#include "tool_table/tool_registry.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace mcp {

enum class BuildEnvironment { production, acceptance, unknown };

// Trimmed, ASCII lower-cased "production" or "acceptance"; anything else
// (and no value) is unknown.
[[nodiscard]] BuildEnvironment classify_build_env(std::optional<std::string_view> value);

// A name passes when it has no row, its row is public, or the build is an
// acceptance build. A name that fails is treated as a name that does not exist.
[[nodiscard]] bool passes_maturity_gate(std::string_view tool_name);

// The compact {"error":{"capability":…,"code":"quillframe.capability_unavailable","head":…,"tool":…}}.
[[nodiscard]] std::string capability_error_payload(std::string_view tool_name, ChartHead head,
    ToolCapability capability);

// None when the call may go on; else the whole error text for the tool result.
[[nodiscard]] std::optional<std::string> check_head_capability(std::string_view tool_name,
    const nlohmann::json& arguments);

} // namespace mcp
