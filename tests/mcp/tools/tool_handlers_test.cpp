#include "tool_table/tool_registry.h"
#include "mcp/tools/tool_handlers.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>

TEST(ToolHandlers, EveryRegisteredToolHasExactlyOneHandler)
{
    std::set<std::string_view> handled;
    for (const auto& handler : mcp::tools::tool_handlers()) {
        EXPECT_TRUE(handled.insert(handler.name).second) << handler.name;
        EXPECT_NE(mcp::find_tool_entry(handler.name), nullptr) << handler.name;
    }
    for (const auto& row : mcp::tool_registry())
        EXPECT_EQ(handled.count(row.name), 1u) << row.name;
    EXPECT_EQ(mcp::tools::find_tool_handler("List_Charts"), nullptr);
    EXPECT_EQ(mcp::tools::find_tool_handler("list_charts "), nullptr);
    ASSERT_NE(mcp::tools::find_tool_handler("list_charts"), nullptr);
}
