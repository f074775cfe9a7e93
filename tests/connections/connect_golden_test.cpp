// Connecting and disconnecting each client against golden files: the input
// a user may have, the file after connect, and the file after disconnect.

#include "common/atomic_file.h"
#include "connections/connect.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace connections;
using test_support::ScopedEnv;
using test_support::TempDir;

namespace {

constexpr const char* executable = "/opt/quillframe/bin/quillframe";

const std::filesystem::path golden_root = std::filesystem::path(QUILLFRAME_TEST_DATA_DIR) / "connections" / "golden";

std::optional<std::string> golden(const std::string& folder, const std::string& stem)
{
    for (const char* extension : {".json", ".toml", ".error"}) {
        auto path = golden_root / folder / (stem + extension);
        if (std::filesystem::exists(path))
            return common::read_whole_file(path);
    }
    return std::nullopt;
}

std::optional<std::string> read(const std::filesystem::path& path) { return common::read_whole_file(path); }

void place(const std::filesystem::path& path, const std::string& content)
{
    std::filesystem::create_directories(path.parent_path());
    ASSERT_TRUE(common::write_file_atomically(path, content));
}

// Paths follow the home folder alone.
struct CleanEnvironment {
    ScopedEnv appdata {"APPDATA", nullptr};
    ScopedEnv profile {"USERPROFILE", nullptr};
    ScopedEnv xdg {"XDG_CONFIG_HOME", nullptr};
};

struct GoldenCase {
    const char* folder;
    const char* client;
    bool backup;     // the rewrite changes text beyond the entry (comments, JSON5, layout)
    bool round_trip; // disconnecting the connected file gives the input back
};

const GoldenCase golden_cases[] = {
    {"claude-desktop-missing", "claude-desktop", false, false},
    {"claude-desktop-empty", "claude-desktop", false, false},
    {"claude-desktop-comments", "claude-desktop", true, false},
    {"claude-desktop-crlf", "claude-desktop", true, false},
    {"claude-code-legacy", "claude-code", true, false},
    {"cursor-missing", "cursor", false, false},
    {"cursor-foreign", "cursor", true, false},
    {"antigravity-json5", "antigravity", true, false},
    {"opencode-legacy", "opencode", true, false},
    {"codex-missing", "codex", false, false},
    {"codex-empty", "codex", false, false},
    {"codex-tables", "codex", false, true},
    {"codex-existing", "codex", false, false},
    {"codex-inline-table", "codex", false, false},
    {"codex-inline-entry", "codex", false, false},
    {"codex-crlf", "codex", false, true},
    {"codex-dotted", "codex", false, false},
    {"codex-implicit-entry", "codex", false, false},
    {"codex-unicode", "codex", false, false},
};

std::filesystem::path backup_of(const std::filesystem::path& path)
{
    auto backup = path;
    backup += ".bak";
    return backup;
}

} // namespace

TEST(ConnectGolden, ConnectGivesTheGoldenFileAndConnectingAgainChangesNoByte)
{
    CleanEnvironment environment;
    for (const auto& c : golden_cases) {
        SCOPED_TRACE(c.folder);
        TempDir home;
        auto provider = mcp_provider_index(c.client);
        ASSERT_TRUE(provider);
        auto config = mcp_client_config_path(*provider, home.path());
        auto input = golden(c.folder, "input");
        if (input)
            place(config, *input);
        auto want = golden(c.folder, "connect");
        ASSERT_TRUE(want);

        auto outcome = connect_mcp_client_at(home.path(), executable, c.client);
        if (std::filesystem::path(c.folder).string().find("inline") != std::string::npos) {
            ASSERT_FALSE(outcome);
            EXPECT_EQ(outcome.error().message, *want);
            EXPECT_EQ(read(config), input) << "a refused connect leaves the file as it was";
            continue;
        }
        ASSERT_TRUE(outcome) << outcome.error().message;
        EXPECT_EQ(outcome->id, c.client);
        EXPECT_TRUE(outcome->connected);
        EXPECT_EQ(outcome->message,
            "Connected " + std::string(provider_info(*provider).display_name) + " to " + config.string());
        EXPECT_EQ(outcome->restart_hint, provider_info(*provider).restart_hint);
        EXPECT_EQ(read(config), want);
        EXPECT_EQ(read(backup_of(config)), c.backup ? input : std::nullopt);

        struct stat before {};
        ASSERT_EQ(::stat(config.c_str(), &before), 0);
        ASSERT_TRUE(connect_mcp_client_at(home.path(), executable, c.client));
        struct stat after {};
        ASSERT_EQ(::stat(config.c_str(), &after), 0);
        EXPECT_EQ(read(config), want);
        EXPECT_EQ(before.st_ino, after.st_ino) << "an unchanged file is not rewritten";

        if (c.round_trip) {
            ASSERT_TRUE(disconnect_mcp_client_at(home.path(), c.client));
            EXPECT_EQ(read(config), input);
        }
    }
}

TEST(ConnectGolden, DisconnectGivesTheGoldenFile)
{
    CleanEnvironment environment;
    for (const auto& c : golden_cases) {
        SCOPED_TRACE(c.folder);
        TempDir home;
        auto provider = mcp_provider_index(c.client);
        ASSERT_TRUE(provider);
        auto config = mcp_client_config_path(*provider, home.path());
        auto input = golden(c.folder, "input");
        if (input)
            place(config, *input);

        auto outcome = disconnect_mcp_client_at(home.path(), c.client);
        ASSERT_TRUE(outcome) << outcome.error().message;
        EXPECT_FALSE(outcome->connected);
        EXPECT_EQ(outcome->restart_hint, "");
        if (!input) {
            EXPECT_EQ(outcome->message, std::string(provider_info(*provider).display_name) + " was not connected ("
                    + config.string() + " missing).");
            EXPECT_FALSE(std::filesystem::exists(config.parent_path())) << "nothing is created";
            continue;
        }
        EXPECT_EQ(outcome->message, "Removed Quillframe Hub from " + config.string());
        EXPECT_EQ(read(config), golden(c.folder, "disconnect"));
        EXPECT_EQ(read(backup_of(config)), c.backup ? input : std::nullopt);
    }
}
