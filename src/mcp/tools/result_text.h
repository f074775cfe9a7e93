#pragma once
// Building the plain-text results of the tool handlers: "key: value" lines,
// blocks of lines, and the number and text renderings they use.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace mcp::tools {

// A value for a line-oriented result: line feed, carriage return, tab and NUL
// as \n \r \t \0, every other control character (C0, DEL, C1) and the
// Unicode line and paragraph separators as \u{hex}. A title or path from a
// reply can then never start a line of its own and pass for another field.
[[nodiscard]] std::string line_value(std::string_view value);

// "key: value" with the value escaped as above.
[[nodiscard]] std::string key_line(std::string_view key, std::string_view value);

// The text between double quotes, with \" and \\ as well as the escapes of
// line_value.
[[nodiscard]] std::string quoted_text(std::string_view text);

// Shortest text that reads back as the same double, never with an exponent
// (1280 -> "1280", 1280.5 -> "1280.5").
[[nodiscard]] std::string shortest_decimal(double value);
// Exactly three digits after the point (12.5 -> "12.500").
[[nodiscard]] std::string three_decimals(double value);

// Compact JSON, invalid UTF-8 replaced.
[[nodiscard]] std::string compact_json(const nlohmann::json& value);
// Two-space indented JSON, invalid UTF-8 replaced.
[[nodiscard]] std::string pretty_json(const nlohmann::json& value);

[[nodiscard]] std::string join(const std::vector<std::string>& parts, std::string_view separator);

} // namespace mcp::tools
