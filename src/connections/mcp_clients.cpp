/*
 * Holds the table of the six AI clients and answers questions about them: finding a client by enum
 * value or id, and where each keeps its MCP configuration under a given home folder. It also
 * chooses the executable text for server entries and spots the program's name in a command. The
 * table's order must match McpProvider, because provider_info indexes it by the enum's numeric
 * value. The path choices read APPDATA, USERPROFILE and XDG_CONFIG_HOME from the environment, and
 * for Claude Desktop and OpenCode they also look at the file system.
 */
#include "connections/mcp_clients.h"

#include "common/ascii.h"
#include "common/env.h"
#include "common/running_executable.h"
#include "common/unicode_trim.h"
#include "connections/texts.h"
#include "hub_client/hub_launch.h"

#include <algorithm>

namespace connections {

namespace {

// provider_info relies on row i describing the client whose enum value is i.
constexpr std::array<McpProviderInfo, 6> providers {{
    {McpProvider::claude_desktop, "claude-desktop", "Claude Desktop", ConfigFormat::json_mcp_servers,
        "Quit Claude Desktop fully and reopen it."},
    {McpProvider::claude_code, "claude-code", "Claude Code", ConfigFormat::json_mcp_servers,
        "Restart Claude Code or run /reload-plugins"},
    {McpProvider::codex, "codex", "ChatGPT Desktop / Codex CLI", ConfigFormat::toml_mcp_servers,
        "Restart ChatGPT or Codex, then start a new Codex task."},
    {McpProvider::cursor, "cursor", "Cursor", ConfigFormat::json_mcp_servers, "Restart Cursor (or refresh MCP)."},
    {McpProvider::opencode, "opencode", "OpenCode", ConfigFormat::json_opencode,
        "Restart OpenCode to load Quillframe Hub."},
    {McpProvider::antigravity, "antigravity", "Antigravity", ConfigFormat::json_mcp_servers,
        "Restart Antigravity or start a new conversation."},
}};

// A variable that is set, valid UTF-8 and not blank, trimmed.
std::optional<std::string> trimmed_env(const char* name)
{
    return common::trimmed_unless_blank(common::read_env(name));
}

// canonical fails when the path does not exist, so a missing folder yields nothing and the caller
// falls back to comparing the paths as written.
std::optional<std::filesystem::path> resolved(const std::filesystem::path& path)
{
    std::error_code error;
    auto canonical = std::filesystem::canonical(path, error);
    if (error)
        return std::nullopt;
    return canonical;
}

// Compared by components, so a trailing separator or a doubled one does not
// matter; letter case does.
bool same_components(const std::filesystem::path& a, const std::filesystem::path& b)
{
    // Empty components from a trailing separator are dropped and the root "/" is kept only at the
    // front, so "/home/u/" and "/home/u" compare equal.
    auto components = [](const std::filesystem::path& path) {
        std::vector<std::string> parts;
        for (const auto& part : path) {
            if (!part.empty() && part != "/")
                parts.push_back(part.string());
            else if (part == "/" && parts.empty())
                parts.push_back("/");
        }
        return parts;
    };
    return components(a) == components(b);
}

std::filesystem::path claude_desktop_config(const std::filesystem::path& home)
{
    // The APPDATA location is used only when USERPROFILE names the same folder as home, so a home
    // folder other than the user profile keeps the file under that home; both paths are
    // canonicalised first when they exist.
    if (auto profile = trimmed_env("USERPROFILE")) {
        std::filesystem::path profile_path(*profile);
        auto home_resolved = resolved(home);
        auto profile_resolved = resolved(profile_path);
        bool same = home_resolved && profile_resolved ? same_components(*home_resolved, *profile_resolved)
                                                      : same_components(home, profile_path);
        if (same) {
            if (auto folder = appdata_dir({"Claude"}))
                return *folder / "claude_desktop_config.json";
        }
    }
    // Claude Desktop on Linux keeps its settings in ~/.config/Claude, where
    // the Windows build uses the roaming application-data folder.
    return home / ".config" / "Claude" / "claude_desktop_config.json";
}

std::filesystem::path opencode_config(const std::filesystem::path& home)
{
    auto folder = xdg_config_base(home) / "opencode";
    std::error_code error;
    // An existing opencode.jsonc wins over opencode.json; when neither exists, or the check
    // errors, the .jsonc name is returned.
    if (std::filesystem::exists(folder / "opencode.jsonc", error))
        return folder / "opencode.jsonc";
    if (std::filesystem::exists(folder / "opencode.json", error))
        return folder / "opencode.json";
    return folder / "opencode.jsonc";
}

} // namespace

std::filesystem::path xdg_config_base(const std::filesystem::path& home)
{
    auto configured = common::read_env("XDG_CONFIG_HOME");
    if (configured && !common::trim_unicode_whitespace(*configured).empty())
        return *configured; // used as given, padding and all
    return home / ".config";
}

const std::array<McpProviderInfo, 6>& mcp_providers() { return providers; }

// Only values of McpProvider are valid indexes here.
const McpProviderInfo& provider_info(McpProvider provider) { return providers[static_cast<size_t>(provider)]; }

// A linear scan over the six ids with exact comparison, so "Cursor" is unknown.
common::Result<McpProvider> mcp_provider_index(std::string_view id)
{
    for (const auto& info : providers) {
        if (info.id == id)
            return info.provider;
    }
    return common::Error(std::string(text::unknown_provider) + std::string(id));
}

// Each component becomes one path segment, so {"Claude"} gives APPDATA/Claude.
std::optional<std::filesystem::path> appdata_dir(std::initializer_list<std::string_view> components)
{
    auto value = trimmed_env("APPDATA");
    if (!value)
        return std::nullopt;
    std::filesystem::path path(*value);
    for (auto component : components)
        path /= std::string(component);
    return path;
}

std::filesystem::path mcp_client_config_path(McpProvider provider, const std::filesystem::path& home)
{
    switch (provider) {
    case McpProvider::claude_desktop:
        return claude_desktop_config(home);
    case McpProvider::claude_code:
        return home / ".claude.json";
    case McpProvider::codex:
        return home / ".codex" / "config.toml";
    case McpProvider::cursor:
        return home / ".cursor" / "mcp.json";
    case McpProvider::opencode:
        return opencode_config(home);
    case McpProvider::antigravity:
        return home / ".gemini" / "config" / "mcp_config.json";
    }
    // Reached only for a value outside the enum.
    return home;
}

std::vector<std::filesystem::path> find_installed_app_executable()
{
    // The adapter's launch searches the same places.
    return mcp::installed_app_executable_candidates();
}

std::string installed_app_executable()
{
    // The running executable wins, so entries point at the binary that writes them; after that,
    // candidates are checked for existence in their listed order.
    if (auto self = common::running_executable_path())
        return self->string();
    std::error_code error;
    for (const auto& candidate : find_installed_app_executable()) {
        if (std::filesystem::exists(candidate, error))
            return candidate.string();
    }
    return std::string(text::bare_program_name);
}

bool mentions_app_name(std::string_view text)
{
    constexpr std::string_view name = "quillframe";
    if (text.size() < name.size())
        return false;
    // A plain scan at every offset with A-Z lowered: "/opt/QuillFrame/bin" matches at the 'Q',
    // while non-ASCII look-alikes never match.
    for (size_t start = 0; start + name.size() <= text.size(); ++start) {
        bool match = true;
        for (size_t i = 0; i < name.size() && match; ++i)
            match = common::ascii_lower(text[start + i]) == name[i];
        if (match)
            return true;
    }
    return false;
}

} // namespace connections
