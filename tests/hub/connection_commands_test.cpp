// The connections panel's commands through the real dispatch.

#include "hub/shell_fixture.h"

#include "common/atomic_file.h"

namespace {

using nlohmann::json;

class ConnectionCommands : public test_support::ShellTest {
protected:
    // appdata and xdg are constructed before the constructor body, so make_app runs with APPDATA
    // and XDG_CONFIG_HOME unset, and the expected config paths below are built from home() alone.
    ConnectionCommands() : appdata("APPDATA", nullptr), xdg("XDG_CONFIG_HOME", nullptr) { make_app(); }

    test_support::ScopedEnv appdata;
    test_support::ScopedEnv xdg;
    // The connection commands are sent as this popover label, the connections panel.
    const std::string panel = "popover-connections-1";
};

TEST_F(ConnectionCommands, PanelListsConnectsAndDisconnectsAClient)
{
    auto rows = call(panel, "mcp_list_connections");
    ASSERT_TRUE(rows->ok());
    // Six clients are listed; the row at index 3 is the one connected in this test, and it starts
    // unconnected.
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
    // The written server entry must launch the test's own executable, read here from the
    // /proc/self/exe link.
    EXPECT_EQ(written["mcpServers"]["Quillframe-Hub"]["command"],
        std::filesystem::read_symlink("/proc/self/exe").string());

    auto disconnected = call(panel, "mcp_disconnect", {{"providerId", "cursor"}});
    ASSERT_TRUE(disconnected->ok());
    EXPECT_EQ(disconnected->value(), json({{"id", "cursor"}, {"connected", false},
                                         {"message", "Removed Quillframe Hub from " + config.string()},
                                         {"restartHint", ""}}));
}

// The page is given each object's members in a fixed order, which a sorted
// value would lose: the text sent is compared whole.
TEST_F(ConnectionCommands, AnswersKeepTheirMembersInThePagesOrder)
{
    auto config = (home() / ".cursor" / "mcp.json").string();
    auto connected = call(panel, "mcp_connect", {{"providerId", "cursor"}});
    ASSERT_TRUE(connected->ok()) << connected->value();
    EXPECT_EQ(connected->text(), R"({"id":"cursor","connected":true,"message":"Connected Cursor to )" + config
            + R"(","restartHint":"Restart Cursor (or refresh MCP)."})");

    auto rows = call(panel, "mcp_list_connections");
    ASSERT_TRUE(rows->ok());
    auto cursor_row = rows->value()[3];
    // The row is found by its opening text and cut at the first '}', which works because a row
    // holds no nested object. The detected, connected and needsRepair values come from the parsed
    // row, so only member order and the fixed values are checked.
    auto row_start = rows->text().find(R"({"id":"cursor")");
    ASSERT_NE(row_start, std::string::npos) << rows->text();
    EXPECT_EQ(rows->text().substr(row_start, rows->text().find('}', row_start) + 1 - row_start),
        R"({"id":"cursor","displayName":"Cursor","detected":)" + cursor_row["detected"].dump()
            + R"(,"connected":)" + cursor_row["connected"].dump() + R"(,"needsRepair":)"
            + cursor_row["needsRepair"].dump() + R"(,"configPath":")" + config
            + R"(","restartHint":"Restart Cursor (or refresh MCP).","error":null})");

    auto disconnected = call(panel, "mcp_disconnect", {{"providerId", "cursor"}});
    ASSERT_TRUE(disconnected->ok());
    EXPECT_EQ(disconnected->text(),
        R"({"id":"cursor","connected":false,"message":"Removed Quillframe Hub from )" + config + R"(","restartHint":""})");
}

TEST_F(ConnectionCommands, UnknownClientIsRefusedWithItsId)
{
    // Ids match exactly: a capitalised id is unknown, the refusal echoes it back, and nothing is
    // created under home().
    auto reply = call(panel, "mcp_connect", {{"providerId", "Cursor"}});
    EXPECT_FALSE(reply->ok());
    EXPECT_EQ(reply->value(), json("Unknown MCP provider: Cursor"));
    EXPECT_FALSE(std::filesystem::exists(home() / ".cursor"));
}

} // namespace
