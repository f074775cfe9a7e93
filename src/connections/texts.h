#pragma once
// The exact texts of the AI client connections, in one place.

#include <string_view>

namespace connections::text {

inline constexpr std::string_view unknown_provider = "Unknown MCP provider: ";
inline constexpr std::string_view could_not_read = "Could not read ";
inline constexpr std::string_view could_not_write = "Could not write ";
inline constexpr std::string_view could_not_create = "Could not create ";
inline constexpr std::string_view existing = "Existing ";
inline constexpr std::string_view not_valid_json = " is not valid JSON/JSONC: ";
inline constexpr std::string_view not_valid_toml = " is not valid TOML: ";
inline constexpr std::string_view root_must_be_object = " root must be an object.";
inline constexpr std::string_view not_utf8 = "stream did not contain valid UTF-8";

inline constexpr std::string_view server_type_stdio = "Quillframe server type must be stdio.";
inline constexpr std::string_view arguments_mcp = "Quillframe arguments must be --mcp.";
inline constexpr std::string_view opencode_type_local = "OpenCode server type must be local.";
inline constexpr std::string_view opencode_command_shape = "OpenCode command must contain the Quillframe binary and --mcp.";
inline constexpr std::string_view opencode_command_end = "OpenCode command must end with --mcp.";
inline constexpr std::string_view command_missing = "Quillframe command is missing.";
inline constexpr std::string_view binary_not_found_prefix = "Quillframe binary was not found at ";

inline constexpr std::string_view mcp_servers_object = "mcpServers must be an object.";
inline constexpr std::string_view mcp_servers_table = "mcp_servers must be a table.";
inline constexpr std::string_view entry_table = "Quillframe-Hub must be a table.";
inline constexpr std::string_view opencode_mcp_object = "OpenCode mcp must be an object.";
inline constexpr std::string_view opencode_servers_object = "OpenCode mcp.servers must be an object.";

inline constexpr std::string_view connected_prefix = "Connected ";
inline constexpr std::string_view removed_prefix = "Removed Quillframe Hub from ";
inline constexpr std::string_view not_connected_middle = " was not connected (";
inline constexpr std::string_view not_connected_suffix = " missing).";

// The executable text when neither the running executable nor an installed
// copy can be found.
inline constexpr std::string_view bare_program_name = "quillframe";

} // namespace connections::text
