#pragma once
// Environment switches. Each switch has its own accepted values, and every
// reader looks at the environment anew on each call so a switch can change
// while the process runs.

#include <optional>
#include <string>
#include <string_view>

namespace common {

// The raw value, or nothing when unset or not valid UTF-8.
[[nodiscard]] std::optional<std::string> read_env(const char* name);

// Exactly "1", "yes", "YES", "true" or "TRUE"; no trimming.
[[nodiscard]] bool is_exact_true_switch(std::string_view value);
// "1" or "true" in any ASCII letter case; no trimming.
[[nodiscard]] bool is_one_or_true_any_case(std::string_view value);

[[nodiscard]] bool mcp_mode_env_on();          // QUILLFRAME_MCP_MODE
[[nodiscard]] bool mcp_debug_env_on();         // QUILLFRAME_MCP_DEBUG
[[nodiscard]] bool dev_tools_env_on();         // QUILLFRAME_DEV_TOOLS
[[nodiscard]] bool silent_boot_env_on();       // QUILLFRAME_SILENT_BOOT: trimmed, 1/yes/true any case
[[nodiscard]] bool no_autolaunch_env_on();     // QUILLFRAME_MCP_NO_AUTOLAUNCH: exactly 1 or true
// QUILLFRAME_MCP_REQUIRE_AUTH: the raw switch value. Whether the token is
// enforced is the HTTP layer's decision.
[[nodiscard]] bool require_auth_env_on();
// QUILLFRAME_ENV, else QUILLFRAME_HUB_ENV, trimmed and lower-cased, is "acceptance".
[[nodiscard]] bool is_acceptance_build();

} // namespace common
