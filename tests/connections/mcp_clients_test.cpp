#include "connections/connection_status.h"
#include "connections/mcp_clients.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

using namespace connections;
using test_support::ScopedEnv;
using test_support::TempDir;

TEST(McpProviderTable, LooksUpExactIdsOnly)
{
    auto cursor = mcp_provider_index("cursor");
    ASSERT_TRUE(cursor);
    EXPECT_EQ(*cursor, McpProvider::cursor);
    EXPECT_EQ(static_cast<int>(*cursor), 3);
    for (std::string_view id : {"Cursor", " cursor", "", "claude"}) {
        auto unknown = mcp_provider_index(id);
        ASSERT_FALSE(unknown);
        EXPECT_EQ(unknown.error().message, "Unknown MCP provider: " + std::string(id));
    }
}

TEST(ConnectionStatus, ClientWithNothingOnDiskIsNeitherDetectedNorConnected)
{
    TempDir home;
    ScopedEnv appdata("APPDATA", nullptr);
    ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    auto rows = list_mcp_connections_at(home.path());
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[3].dump(), nlohmann::ordered_json::parse(R"({"id":"cursor","displayName":"Cursor","detected":false,
        "connected":false,"needsRepair":false,"configPath":")" + (home.path() / ".cursor/mcp.json").string()
                                  + R"(","restartHint":"Restart Cursor (or refresh MCP).","error":null})")
                                  .dump());
}

namespace {

struct CleanEnvironment {
    ScopedEnv appdata {"APPDATA", nullptr};
    ScopedEnv profile {"USERPROFILE", nullptr};
    ScopedEnv xdg {"XDG_CONFIG_HOME", nullptr};
};

void place(const std::filesystem::path& path, const std::string& content)
{
    std::filesystem::create_directories(path.parent_path());
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
}

} // namespace

TEST(McpClientPaths, ClaudeDesktopUsesAppDataOnlyForTheUsersOwnProfile)
{
    TempDir root;
    auto home = root.path() / "home";
    std::filesystem::create_directories(home);
    auto linux_path = home / ".config" / "Claude" / "claude_desktop_config.json";
    {
        CleanEnvironment environment;
        EXPECT_EQ(mcp_client_config_path(McpProvider::claude_desktop, home), linux_path);
    }
    {
        ScopedEnv profile("USERPROFILE", (home.string() + "/").c_str());
        ScopedEnv appdata("APPDATA", "  /roaming  ");
        EXPECT_EQ(mcp_client_config_path(McpProvider::claude_desktop, home),
            std::filesystem::path("/roaming/Claude/claude_desktop_config.json"));
    }
    {
        ScopedEnv profile("USERPROFILE", (root.path() / "someone-else").c_str());
        ScopedEnv appdata("APPDATA", "/roaming");
        EXPECT_EQ(mcp_client_config_path(McpProvider::claude_desktop, home), linux_path);
    }
    {
        ScopedEnv profile("USERPROFILE", home.c_str());
        ScopedEnv appdata("APPDATA", " ");
        EXPECT_EQ(mcp_client_config_path(McpProvider::claude_desktop, home), linux_path);
    }
}

TEST(McpClientPaths, OpenCodePrefersJsoncThenJsonUnderTheXdgBase)
{
    TempDir home;
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "   ");
        EXPECT_EQ(mcp_client_config_path(McpProvider::opencode, home.path()),
            home.path() / ".config" / "opencode" / "opencode.jsonc");
    }
    ScopedEnv xdg("XDG_CONFIG_HOME", (" " + (home.path() / "xdg").string()).c_str());
    auto folder = std::filesystem::path(" " + (home.path() / "xdg").string()) / "opencode";
    EXPECT_EQ(mcp_client_config_path(McpProvider::opencode, home.path()), folder / "opencode.jsonc");
    place(folder / "opencode.json", "{}");
    EXPECT_EQ(mcp_client_config_path(McpProvider::opencode, home.path()), folder / "opencode.json");
    place(folder / "opencode.jsonc", "{}");
    EXPECT_EQ(mcp_client_config_path(McpProvider::opencode, home.path()), folder / "opencode.jsonc");
    std::filesystem::remove_all(" " + (home.path() / "xdg").string());
}

TEST(McpClientPaths, EntryNamesTheRunningExecutable)
{
    EXPECT_EQ(installed_app_executable(), std::filesystem::read_symlink("/proc/self/exe").string());
    EXPECT_EQ(find_installed_app_executable().size(), 2u);
    EXPECT_TRUE(mentions_app_name("/opt/QUILLFRAME/bin/run"));
    EXPECT_TRUE(mentions_app_name("C:\\Apps\\QuillFrame.EXE"));
    EXPECT_FALSE(mentions_app_name("/usr/bin/other-tool"));
    EXPECT_FALSE(mentions_app_name("quill frame"));
}

TEST(ConnectionStatus, RowsTellTheStateOfEachEntry)
{
    CleanEnvironment environment;
    TempDir home;
    auto binary = home.path() / "bin" / "quillframe";
    place(binary, "#!/bin/sh\n");
    // Test folders carry the program's name, so the other program lives elsewhere.
    std::filesystem::path other_binary = "/bin/sh";
    std::string exe = binary.string();
    struct Case {
        const char* name;
        McpProvider provider;
        std::string content;
        bool connected;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {"healthy desktop entry", McpProvider::claude_desktop,
            R"({"mcpServers": {"Quillframe-Hub": {"command": ")" + exe + R"(", "args": ["--mcp"]}}})", true, {}},
        {"extra argument", McpProvider::claude_desktop,
            R"({"mcpServers": {"Quillframe-Hub": {"command": ")" + exe + R"(", "args": ["--mcp", "-v"]}}})", false,
            "Quillframe arguments must be --mcp."},
        {"cursor sse", McpProvider::cursor,
            R"({"mcpServers": {"Quillframe-Hub": {"type": "sse", "command": ")" + exe + R"(", "args": ["--mcp"]}}})",
            false, "Quillframe server type must be stdio."},
        {"cursor without type", McpProvider::cursor,
            R"({"mcpServers": {"Quillframe-Hub": {"command": ")" + exe + R"(", "args": ["--mcp"]}}})", false,
            "Quillframe server type must be stdio."},
        {"missing binary", McpProvider::claude_code,
            R"({"mcpServers": {"Quillframe-Hub": {"type": "stdio", "command": "/nowhere/quillframe", "args": ["--mcp"]}}})",
            false, "Quillframe binary was not found at /nowhere/quillframe."},
        {"binary is a folder", McpProvider::claude_code,
            R"({"mcpServers": {"Quillframe-Hub": {"type": "stdio", "command": ")" + home.path().string()
                + R"(", "args": ["--mcp"]}}})",
            false, "Quillframe binary was not found at " + home.path().string() + "."},
        {"blank command", McpProvider::antigravity,
            R"({"mcpServers": {"Quillframe-Hub": {"command": "  ", "args": ["--mcp"]}}})", false,
            "Quillframe command is missing."},
        {"healthy but another program", McpProvider::antigravity,
            R"({"mcpServers": {"Quillframe-Hub": {"command": ")" + other_binary.string() + R"(", "args": ["--mcp"]}}})",
            false, {}},
        {"older entry counts on its command", McpProvider::cursor,
            R"({"mcpServers": {"quillframe": {"command": "/gone/Quillframe", "args": 7}}})", true, {}},
        {"servers as an array", McpProvider::cursor, R"({"mcpServers": []})", false, {}},
        {"invalid JSON", McpProvider::cursor, "{", false,
            "Existing " + (home.path() / ".cursor" / "mcp.json").string()
                + " is not valid JSON/JSONC: unterminated object at line 1 column 2"},
        {"opencode directly under mcp", McpProvider::opencode,
            R"({"mcp": {"Quillframe-Hub": {"type": "local", "command": [")" + exe + R"(", "--mcp"]}}})", true, {}},
        {"opencode command as text", McpProvider::opencode,
            R"({"mcp": {"servers": {"Quillframe-Hub": {"type": "local", "command": ")" + exe + R"("}}}})", false,
            "OpenCode command must contain the Quillframe binary and --mcp."},
        {"opencode one-element command", McpProvider::opencode,
            R"({"mcp": {"servers": {"Quillframe-Hub": {"type": "local", "command": [")" + exe + R"("]}}}})", false,
            "OpenCode command must end with --mcp."},
        {"opencode remote type", McpProvider::opencode,
            R"({"mcp": {"servers": {"Quillframe-Hub": {"type": "remote"}}}})", false,
            "OpenCode server type must be local."},
        {"codex inline table is not checked", McpProvider::codex,
            "mcp_servers = { Quillframe-Hub = { command = \"/gone/quillframe\" } }\n", true, {}},
        {"codex table", McpProvider::codex,
            "[mcp_servers.Quillframe-Hub]\ncommand = \"" + exe + "\"\nargs = [\"--mcp\"]\n", true, {}},
        {"codex arguments", McpProvider::codex,
            "[mcp_servers.Quillframe-Hub]\ncommand = \"" + exe + "\"\nargs = \"--mcp\"\n", false,
            "Quillframe arguments must be --mcp."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto config = mcp_client_config_path(c.provider, home.path());
        place(config, c.content);
        auto status = mcp_connection_status(home.path(), c.provider);
        EXPECT_EQ(status.config_path, config.string());
        EXPECT_TRUE(status.detected);
        EXPECT_EQ(status.connected, c.connected);
        EXPECT_EQ(status.error, c.error);
        EXPECT_EQ(status.needs_repair, c.error.has_value());
        std::filesystem::remove(config);
    }
}

TEST(ConnectionStatus, DetectionFollowsEachClientsFolders)
{
    CleanEnvironment environment;
    TempDir home;
    std::filesystem::create_directories(home.path() / ".claude");
    std::filesystem::create_directories(home.path() / ".config" / "Antigravity");
    auto rows = list_mcp_connections_at(home.path());
    std::vector<bool> detected;
    for (const auto& row : rows)
        detected.push_back(row["detected"].get<bool>());
    EXPECT_EQ(detected, (std::vector<bool> {false, true, false, false, false, true}));
    EXPECT_FALSE(std::filesystem::exists(home.path() / ".claude.json")) << "the status only reads";
    EXPECT_EQ(rows[1]["error"], nullptr);
    EXPECT_EQ(rows[1]["connected"], false);
}

TEST(ConnectionStatus, NoHomeFolderGivesTheHomeError)
{
    ScopedEnv home("HOME", nullptr);
    ScopedEnv profile("USERPROFILE", nullptr);
    auto rows = list_mcp_connections();
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error().message, "neither HOME nor USERPROFILE is set");
}
