#pragma once
// Reading members of tool arguments and Hub replies without ever failing on
// their shape: a member that is missing or of another type counts as absent.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mcp::tools {

// A JSON integer of 0 or more.
[[nodiscard]] std::optional<uint64_t> non_negative_integer(const nlohmann::json& value);
// As non_negative_integer, and also a fraction-typed number with no
// fraction part (the argument check accepts 256.0 where an integer is asked).
[[nodiscard]] std::optional<uint64_t> whole_number(const nlohmann::json& value);
// The member of an object, or nullptr when value is not an object or has no such member.
[[nodiscard]] const nlohmann::json* member(const nlohmann::json& value, std::string_view key);
// The camelCase member when present (whatever its type), else the snake_case one.
[[nodiscard]] const nlohmann::json* member_either(const nlohmann::json& value, std::string_view camel_key,
    std::string_view snake_key);
// A copy of the member's text when it is a string.
[[nodiscard]] std::optional<std::string> optional_text(const nlohmann::json& value, std::string_view key);

} // namespace mcp::tools
