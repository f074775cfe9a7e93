#pragma once
// Small readers shared by the tool handlers, the tools/call pipeline and the
// head check: chart references, the chart type argument, reply members and
// query encoding.

#include "common/result.h"
#include "tool_table/tool_registry.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace mcp::tools {

struct ChartRef {
    ChartHead head = ChartHead::hub;
    std::string id;
};

// "ce:<id>" and "pptx:<id>" name slide sessions (case-sensitive prefixes);
// anything else, trimmed, is a Hub window label.
[[nodiscard]] ChartRef parse_chart_ref(std::string_view text);

// The "chart_ref" argument exactly as sent (not trimmed, empty allowed), or
// "chart_ref is required.".
[[nodiscard]] common::Result<std::string> require_chart_ref(const nlohmann::json& arguments);

// Rewrites a string "type" naming one of the 14 chart types in any letter
// case (surrounding white space allowed) to its canonical spelling.
void normalize_chart_type_arg(nlohmann::json& arguments);

// The member's text when value is an object whose member key is a string.
[[nodiscard]] std::optional<std::string_view> json_str_field(const nlohmann::json& value, std::string_view key);
// A string's characters; any other value as compact JSON.
[[nodiscard]] std::string json_value_text(const nlohmann::json& value);

// Every byte outside A-Z a-z 0-9 - . _ ~ as %XX (upper-case hex).
[[nodiscard]] std::string percent_encode(std::string_view text);

namespace text {
inline constexpr std::string_view chart_ref_required = "chart_ref is required.";
}

} // namespace mcp::tools
