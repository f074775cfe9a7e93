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
