#pragma once
// The six AI clients the Hub can register itself with: their ids, display
// names and restart hints, where each keeps its MCP configuration file, and
// the executable text every server entry points at.

#include "common/result.h"

#include <array>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace connections {

// In table order; the order of every list the program produces.
enum class McpProvider { claude_desktop, claude_code, codex, cursor, opencode, antigravity };

enum class ConfigFormat {
    json_mcp_servers, // top-level object "mcpServers"
    toml_mcp_servers, // TOML table [mcp_servers]
    json_opencode,    // object "mcp", inside it object "servers"
};

struct McpProviderInfo {
    McpProvider provider;
    std::string_view id;
    std::string_view display_name;
    ConfigFormat format;
    std::string_view restart_hint;
};

inline constexpr std::string_view server_entry_name = "Quillframe-Hub";
// An older entry name, recognised only when its command mentions the program.
inline constexpr std::string_view legacy_entry_name = "quillframe";
inline constexpr std::string_view adapter_argument = "--mcp";

// The six clients in table order.
[[nodiscard]] const std::array<McpProviderInfo, 6>& mcp_providers();
[[nodiscard]] const McpProviderInfo& provider_info(McpProvider provider);

// The exact id, letter case included; else "Unknown MCP provider: <id>".
[[nodiscard]] common::Result<McpProvider> mcp_provider_index(std::string_view id);

// The client's configuration file under the home folder (common::home_dir).
// Looks at the file system for Claude Desktop and OpenCode; never fails.
[[nodiscard]] std::filesystem::path mcp_client_config_path(McpProvider provider, const std::filesystem::path& home);

// APPDATA (trimmed, not blank) with the components appended; else nothing.
[[nodiscard]] std::optional<std::filesystem::path> appdata_dir(std::initializer_list<std::string_view> components);

// XDG_CONFIG_HOME when set and not blank (used unchanged), else ~/.config.
[[nodiscard]] std::filesystem::path xdg_config_base(const std::filesystem::path& home);

// The executable text that goes into every server entry: the running
// executable, else the first installed candidate that exists, else the bare
// program name.
[[nodiscard]] std::string installed_app_executable();
// The places an installation puts the executable, in order, unchecked.
[[nodiscard]] std::vector<std::filesystem::path> find_installed_app_executable();

// True when the text, with A-Z lower-cased, contains "quillframe".
[[nodiscard]] bool mentions_app_name(std::string_view text);

} // namespace connections
