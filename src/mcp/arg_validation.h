#pragma once
// The first-level check of a tool call's arguments against the tool's input
// schema, with one readable sentence per violation so an AI client can fix
// its call (misspelt names get a "Did you mean" suggestion). Nested shapes
// are left to the chart page, which refuses them with its own texts.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mcp {

// None when the arguments fit (or there is no schema); else the message.
[[nodiscard]] std::optional<std::string> validate_tool_arguments(std::string_view tool_name,
    const nlohmann::json* schema, const nlohmann::json& arguments);

[[nodiscard]] bool value_matches_type(std::string_view type_name, const nlohmann::json& value);
[[nodiscard]] std::string describe_expected_type(const nlohmann::json& type);
// Levenshtein distance in Unicode scalar values.
[[nodiscard]] size_t edit_distance(std::string_view a, std::string_view b);
// The letters and digits of text, lower-cased; everything else dropped.
[[nodiscard]] std::string match_key(std::string_view text);
[[nodiscard]] std::optional<std::string> closest_candidate(std::string_view input,
    std::span<const std::string> candidates);

} // namespace mcp
