#pragma once
// Reading a page command's arguments by key, with the refusal texts pages
// see: "invalid args `<key>` for command `<command>`: <reason>".

#include "common/result.h"
#include "hub/platform/windows.h"

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hub {

enum class ArgKind {
    text,
    optional_text,
    boolean,
    optional_boolean,
    number,
    optional_number,
    optional_u32,
    json,          // any value; null passes as null
    optional_json, // any value; null counts as absent
    byte_list,
    open_popover_request,
    context_menu_request,
};

struct ArgSpec {
    std::string_view key;
    ArgKind kind;
};

// The arguments read for one call: every key that is present (optional keys
// given as null are absent, except for ArgKind::json).
class CommandArgs {
public:
    void set(std::string_view key, nlohmann::json value) { m_values[std::string(key)] = std::move(value); }
    [[nodiscard]] bool has(std::string_view key) const { return m_values.contains(std::string(key)); }
    [[nodiscard]] const nlohmann::json* find(std::string_view key) const;

    [[nodiscard]] std::string text(std::string_view key) const;
    [[nodiscard]] std::optional<std::string> optional_text(std::string_view key) const;
    [[nodiscard]] bool boolean(std::string_view key) const;
    [[nodiscard]] std::optional<bool> optional_boolean(std::string_view key) const;
    [[nodiscard]] double number(std::string_view key) const;
    [[nodiscard]] std::optional<double> optional_number(std::string_view key) const;
    [[nodiscard]] std::optional<uint32_t> optional_u32(std::string_view key) const;
    [[nodiscard]] nlohmann::json json(std::string_view key) const;
    [[nodiscard]] std::optional<nlohmann::json> optional_json(std::string_view key) const;
    [[nodiscard]] std::vector<uint8_t> bytes(std::string_view key) const;

private:
    std::map<std::string, nlohmann::json, std::less<>> m_values;
};

// Reads the keys in order and stops at the first that fails.
[[nodiscard]] common::Result<CommandArgs> read_command_args(std::string_view command, std::span<const ArgSpec> specs,
    const platform::PageArguments& arguments);

// serde-style description of a value: "integer `5`", "string \"x\"", "map"...
[[nodiscard]] std::string describe_unexpected(const nlohmann::json& value);

} // namespace hub
