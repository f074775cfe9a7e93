#pragma once
// The tool catalogue: the definition (name, title, description, input
// schema, annotations) of every MCP tool, in tool registry order. tools/list
// answers with it and the argument check takes each tool's input schema
// from it. Nothing is cached: every call builds the list afresh from
// constants, so callers own and may change what they get.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mcp::tools {

// Every tool definition in registry order, without the tools that the
// release gate hides on this build.
[[nodiscard]] nlohmann::json list_tool_definitions();

// All definitions in registry order, whatever the build releases.
[[nodiscard]] nlohmann::json build_tool_definitions();

// The definition record of one tool: title and hints follow from the name
// alone (a name outside the catalogue gets all hints false).
[[nodiscard]] nlohmann::json tool_definition(
    std::string_view name, std::string_view description, nlohmann::json input_schema);

// A copy of the inputSchema of the first definition named exactly `name`
// (release gate not applied), or nothing when the catalogue has no such tool.
[[nodiscard]] std::optional<nlohmann::json> tool_input_schema(std::string_view name);

// Drops, in place and keeping order, the definitions without a string
// "name" and those whose registry row is not public on a build that is not
// an acceptance build. A name without a registry row stays. A value that is
// not an array is left alone.
void filter_tools_by_maturity(nlohmann::json& definitions);

// "export_chart_png" -> "Export Chart PNG": split at every "_" (empty words
// kept), title-case each word, join with one space.
[[nodiscard]] std::string tool_title(std::string_view name);
// "cagr"/"png"/"svg" -> "CAGR"/"PNG"/"SVG"; otherwise the first character
// gets its full Unicode upper-case form and the rest stays as it is.
[[nodiscard]] std::string title_case_tool_word(std::string_view word);

// The tools that an apply_chart_ops step may name, in registry order: the
// registry rows from edit_chart through set_layout.
[[nodiscard]] std::vector<std::string_view> batchable_tool_names();

} // namespace mcp::tools
