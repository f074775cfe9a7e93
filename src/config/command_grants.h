#pragma once
// Which page may call which command. Framework operations ("plugin:group|cmd")
// need a grant of the table; the application's own commands are covered too:
// they are accepted only from our own pages in our own windows, and commands
// that act on a chart or report from one only from chart windows.

#include "common/result.h"

#include <span>
#include <string_view>
#include <vector>

namespace config {

namespace text {
inline constexpr std::string_view command_not_allowed_prefix = "Command ";
inline constexpr std::string_view command_not_allowed_suffix = " not allowed by ACL";
} // namespace text

// The scheme our embedded pages are served from; any other page is remote.
inline constexpr std::string_view app_scheme = "quillframe";
inline constexpr std::string_view app_host = "app";

struct CommandGrant {
    std::vector<std::string_view> window_patterns; // whole-label globs, "*" = any run
};

// "chart-*", "main", "popover-*": the window labels a grant covers.
[[nodiscard]] std::span<const std::string_view> granted_window_patterns();
// The sorted table of framework operations the pages may call.
[[nodiscard]] std::span<const std::string_view> granted_framework_commands();

[[nodiscard]] bool label_matches_pattern(std::string_view label, std::string_view pattern);
[[nodiscard]] bool is_local_page(std::string_view page_uri);

// Passes or refuses one call with "Command <name> not allowed by ACL".
[[nodiscard]] common::Result<void> check_command_grant(std::string_view command, std::string_view window_label,
    std::string_view page_uri);

} // namespace config
