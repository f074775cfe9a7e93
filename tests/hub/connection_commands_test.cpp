// The connections panel's commands through the real dispatch.

#include "hub/shell_fixture.h"

#include "common/atomic_file.h"

namespace {

using nlohmann::json;

class ConnectionCommands : public test_support::ShellTest {
protected:
    ConnectionCommands() : appdata("APPDATA", nullptr), xdg("XDG_CONFIG_HOME", nullptr) { make_app(); }

    test_support::ScopedEnv appdata;
    test_support::ScopedEnv xdg;
    const std::string panel = "popover-connections-1";
};

TEST_F(ConnectionCommands, PanelListsConnectsAndDisconnectsAClient)
{
    auto rows = call(panel, "mcp_list_connections");
    ASSERT_TRUE(rows->ok());
    ASSERT_EQ(rows->value().size(), 6u);
    EXPECT_EQ(rows->value()[3]["id"], "cursor");
    EXPECT_EQ(rows->value()[3]["connected"], false);

    auto connected = call(panel, "mcp_connect", {{"providerId", "cursor"}});
    ASSERT_TRUE(connected->ok()) << connected->value();
    auto config = home() / ".cursor" / "mcp.json";
    EXPECT_EQ(connected->value(), json({{"id", "cursor"}, {"connected", true},
                                      {"message", "Connected Cursor to " + config.string()},
                                      {"restartHint", "Restart Cursor (or refresh MCP)."}}));
    auto written = json::parse(*common::read_whole_file(config));
    EXPECT_EQ(written["mcpServers"]["Quillframe-Hub"]["command"],
        std::filesystem::read_symlink("/proc/self/exe").string());

    auto disconnected = call(panel, "mcp_disconnect", {{"providerId", "cursor"}});
    ASSERT_TRUE(disconnected->ok());
    EXPECT_EQ(disconnected->value(), json({{"id", "cursor"}, {"connected", false},
                                         {"message", "Removed Quillframe Hub from " + config.string()},
                                         {"restartHint", ""}}));
}

TEST_F(ConnectionCommands, UnknownClientIsRefusedWithItsId)
{
    auto reply = call(panel, "mcp_connect", {{"providerId", "Cursor"}});
    EXPECT_FALSE(reply->ok());
    EXPECT_EQ(reply->value(), json("Unknown MCP provider: Cursor"));
    EXPECT_FALSE(std::filesystem::exists(home() / ".cursor"));
}

} // namespace
