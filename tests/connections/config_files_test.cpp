// The configuration files around connect and disconnect: files that cannot
// be used are left untouched with the reason, and a rewrite keeps the
// file's mode and writes through a link.

#include "common/atomic_file.h"
#include "connections/config_files.h"
#include "connections/connect.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace connections;
using test_support::ScopedEnv;
using test_support::TempDir;

namespace {

constexpr const char* executable = "/opt/quillframe/bin/quillframe";

struct CleanEnvironment {
    ScopedEnv appdata {"APPDATA", nullptr};
    ScopedEnv profile {"USERPROFILE", nullptr};
    ScopedEnv xdg {"XDG_CONFIG_HOME", nullptr};
};

void place(const std::filesystem::path& path, const std::string& content)
{
    std::filesystem::create_directories(path.parent_path());
    ASSERT_TRUE(common::write_file_atomically(path, content));
}

mode_t mode_of(const std::filesystem::path& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

} // namespace

TEST(ConfigFiles, FileThatCannotBeUsedIsLeftUntouchedWithTheReason)
{
    CleanEnvironment environment;
    struct Case {
        const char* client;
        std::string content;
        std::string error; // {} stands for the path
        bool disconnect_fails = true;
    };
    const Case cases[] = {
        {"claude-desktop", R"({"mcpServers": {)",
            "Existing {} is not valid JSON/JSONC: unterminated object at line 1 column 17"},
        {"cursor", "{\"a\": 1} // fine\n{", "Existing {} is not valid JSON/JSONC: trailing characters at line 2 column 1"},
        {"cursor", "[]", "{} root must be an object."},
        {"antigravity", "\"text\"", "{} root must be an object."},
        {"claude-code", "{\"name\": \"\xff\"}", "Could not read {}: stream did not contain valid UTF-8"},
        {"claude-code", R"({"mcpServers": []})", "mcpServers must be an object."},
        {"opencode", R"({"mcp": 3})", "OpenCode mcp must be an object.", false},
        {"opencode", R"({"mcp": {"servers": []}})", "OpenCode mcp.servers must be an object.", false},
        {"codex", "[mcp_servers\ncommand = 1\n", "Existing {} is not valid TOML: "},
        {"codex", "[[mcp_servers]]\nname = \"x\"\n", "mcp_servers must be a table.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.client + std::string(": ") + c.content);
        TempDir home;
        auto config = mcp_client_config_path(*mcp_provider_index(c.client), home.path());
        place(config, c.content);
        auto want = c.error;
        if (auto slot = want.find("{}"); slot != std::string::npos)
            want.replace(slot, 2, config.string());

        auto connected = connect_mcp_client_at(home.path(), executable, c.client);
        ASSERT_FALSE(connected);
        if (want.ends_with(": "))
            EXPECT_TRUE(connected.error().message.starts_with(want)) << connected.error().message;
        else
            EXPECT_EQ(connected.error().message, want);
        EXPECT_EQ(common::read_whole_file(config), c.content);
        // Disconnecting reads the same file; only the reader's and the
        // mcpServers refusals stop it.
        auto disconnected = disconnect_mcp_client_at(home.path(), c.client);
        EXPECT_EQ(!disconnected, c.disconnect_fails);
        if (!disconnected) {
            EXPECT_EQ(disconnected.error().message, connected.error().message);
            EXPECT_EQ(common::read_whole_file(config), c.content);
        }
        // A disconnect that went through rewrote a JSON file in the plain
        // layout, keeping the text it replaced (the TOML editor keeps the
        // text as it was).
        auto backup = config;
        backup += ".bak";
        if (disconnected && std::string_view(c.client) != "codex")
            EXPECT_EQ(common::read_whole_file(backup), c.content);
        else
            EXPECT_FALSE(std::filesystem::exists(backup));
    }
}

TEST(ConfigFiles, RewriteKeepsTheModeAndBackupIsAsPrivate)
{
    CleanEnvironment environment;
    TempDir home;
    auto config = home.path() / ".cursor" / "mcp.json";
    place(config, "{\"mcpServers\": {}, // API keys live here\n}");
    ASSERT_EQ(::chmod(config.c_str(), 0600), 0);
    ASSERT_TRUE(connect_mcp_client_at(home.path(), executable, "cursor"));
    EXPECT_EQ(mode_of(config), 0600u);
    auto backup = config;
    backup += ".bak";
    EXPECT_EQ(mode_of(backup), 0600u);
}

TEST(ConfigFiles, LinkedFileIsWrittenThroughTheLink)
{
    CleanEnvironment environment;
    TempDir home;
    auto target = home.path() / "dotfiles" / "claude.json";
    place(target, "{}");
    auto config = home.path() / ".claude.json";
    std::filesystem::create_symlink(target, config);
    ASSERT_TRUE(connect_mcp_client_at(home.path(), executable, "claude-code"));
    EXPECT_TRUE(std::filesystem::is_symlink(config));
    EXPECT_NE(common::read_whole_file(target)->find("Quillframe-Hub"), std::string::npos);
}

TEST(ConfigFiles, RewriteThatChangesMoreThanOurEntryKeepsABackupUnderAFreeName)
{
    CleanEnvironment environment;
    struct Case {
        const char* name;
        std::string content;
        std::optional<std::string> users_backup; // a ".bak" the user made before
        std::string backup_name;                 // empty: no backup is made
    };
    const std::string canonical = render_json_config(nlohmann::json {{"mcpServers", nlohmann::json::object()}});
    const Case cases[] = {
        // Strict JSON, yet the parsed value cannot hold what the file says.
        {"integer beyond a double", "{\"mcpServers\": {}, \"limit\": 123456789012345678901234567890}", {}, ".bak"},
        {"member given twice", "{\"mcpServers\": {}, \"theme\": \"dark\", \"theme\": \"light\"}", {}, ".bak"},
        {"another layout", "{\"mcpServers\":{}}", {}, ".bak"},
        {"comments, beside the user's own backup", "{\"mcpServers\": {}} // mine\n", "the user's own backup\n",
            ".bak.1"},
        {"the file as we write it", canonical, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        auto config = home.path() / ".cursor" / "mcp.json";
        place(config, c.content);
        auto users_backup = config;
        users_backup += ".bak";
        if (c.users_backup)
            place(users_backup, *c.users_backup);

        auto connected = connect_mcp_client_at(home.path(), executable, "cursor");
        ASSERT_TRUE(connected) << connected.error().message;
        EXPECT_NE(common::read_whole_file(config)->find("Quillframe-Hub"), std::string::npos);
        if (c.users_backup)
            EXPECT_EQ(common::read_whole_file(users_backup), *c.users_backup);
        if (c.backup_name.empty()) {
            EXPECT_FALSE(std::filesystem::exists(users_backup));
            continue;
        }
        auto backup = config;
        backup += c.backup_name;
        EXPECT_EQ(common::read_whole_file(backup), c.content);

        // A second rewrite with something else to lose takes the next free name.
        place(config, c.content);
        ASSERT_TRUE(connect_mcp_client_at(home.path(), executable, "cursor"));
        auto next = config;
        next += c.backup_name == ".bak" ? ".bak.1" : ".bak.2";
        EXPECT_EQ(common::read_whole_file(backup), c.content);
        EXPECT_EQ(common::read_whole_file(next), c.content);
    }
}

TEST(ConfigFiles, DanglingLinkIsWrittenThroughToItsTarget)
{
    CleanEnvironment environment;
    TempDir home;
    std::filesystem::create_directories(home.path() / "dotfiles");
    auto config = home.path() / ".claude.json";
    std::filesystem::create_symlink("dotfiles/claude.json", config);
    ASSERT_TRUE(connect_mcp_client_at(home.path(), executable, "claude-code"));
    EXPECT_TRUE(std::filesystem::is_symlink(config));
    EXPECT_NE(common::read_whole_file(home.path() / "dotfiles" / "claude.json")->find("Quillframe-Hub"),
        std::string::npos);
}

TEST(ConfigFiles, FileOfAnotherUserIsRefusedAndLeftAlone)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    CleanEnvironment environment;
    TempDir home;
    auto config = home.path() / ".cursor" / "mcp.json";
    const std::string content = "{\"mcpServers\": {}} // theirs\n";
    place(config, content);
    ASSERT_EQ(::chown(config.c_str(), 65534, 65534), 0);
    auto connected = connect_mcp_client_at(home.path(), executable, "cursor");
    ASSERT_FALSE(connected);
    EXPECT_EQ(connected.error().message, "Could not write " + config.string() + ": it is owned by another user");
    EXPECT_EQ(common::read_whole_file(config), content);
    auto backup = config;
    backup += ".bak";
    EXPECT_FALSE(std::filesystem::exists(backup));
    struct stat info {};
    ASSERT_EQ(::stat(config.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
}

TEST(ConfigFiles, PathWithAControlCharacterIsRefused)
{
    TempDir home;
    auto path = home.path() / "bad\nname.json";
    auto written = write_json_config(path, nlohmann::json::object());
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message,
        "Could not write " + path.string() + ": the path contains a control character (U+000A)");
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(ConfigFiles, FolderThatCannotBeCreatedIsNamed)
{
    CleanEnvironment environment;
    TempDir home;
    place(home.path() / ".cursor", "a file where the folder belongs");
    auto connected = connect_mcp_client_at(home.path(), executable, "cursor");
    ASSERT_FALSE(connected);
    EXPECT_TRUE(connected.error().message.starts_with("Could not create " + (home.path() / ".cursor").string() + ": "))
        << connected.error().message;
}

TEST(ConfigFiles, ReadersTreatMissingAndBlankFilesAsEmpty)
{
    TempDir folder;
    auto json = folder.path() / "c.json";
    EXPECT_EQ(read_json_config(json)->dump(), "{}");
    place(json, " \n\t");
    EXPECT_EQ(read_json_config(json)->dump(), "{}");
    auto toml = folder.path() / "c.toml";
    EXPECT_EQ(read_toml_config(toml)->text(), "");
    auto directory = folder.path() / "d.json";
    std::filesystem::create_directories(directory);
    auto refused = read_json_config(directory);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Could not read " + directory.string() + ": Is a directory");
}
