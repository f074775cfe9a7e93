#include "mcp/dispatch.h"
#include "mcp/hub_client.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using nlohmann::json;

std::string reply_to(const std::string& message)
{
    test_support::TempDir home;
    test_support::ScopedEnv env_home("HOME", home.path().c_str());
    test_support::ScopedEnv no_launch("QUILLFRAME_MCP_NO_AUTOLAUNCH", "1");
    auto hub = mcp::build_hub_http_client();
    auto reply = mcp::handle_jsonrpc_message(hub, json::parse(message));
    return reply ? reply->dump() : "(none)";
}

TEST(Dispatch, AnswersTheProtocolMethods)
{
    struct Case { const char* name; const char* message; const char* want; };
    const Case cases[] = {
        {"notification ping", R"({"jsonrpc":"2.0","method":"ping"})", "(none)"},
        {"ping without jsonrpc member", R"({"id":1,"method":"ping"})", R"({"id":1,"jsonrpc":"2.0","result":{}})"},
        {"null id is a request", R"({"id":null,"method":"ping"})", R"({"id":null,"jsonrpc":"2.0","result":{}})"},
        {"initialized never answered", R"({"id":"a","method":"initialized"})", "(none)"},
        {"notifications/initialized", R"({"method":"notifications/initialized"})", "(none)"},
        {"string id", R"({"id":"x","method":"ping"})", R"({"id":"x","jsonrpc":"2.0","result":{}})"},
        {"fractional id", R"({"id":1.5,"method":"ping"})", R"({"id":1.5,"jsonrpc":"2.0","result":{}})"},
        {"array id", R"({"id":[1],"method":"ping"})", R"({"id":[1],"jsonrpc":"2.0","result":{}})"},
        {"object id", R"({"id":{"k":2},"method":"ping"})", R"({"id":{"k":2},"jsonrpc":"2.0","result":{}})"},
        {"no method", R"({"id":7})", R"({"error":{"code":-32601,"message":"Method not found: "},"id":7,"jsonrpc":"2.0"})"},
        {"method name is case-sensitive", R"({"id":7,"method":"Ping"})",
            R"({"error":{"code":-32601,"message":"Method not found: Ping"},"id":7,"jsonrpc":"2.0"})"},
        {"trailing blank in method", R"({"id":7,"method":"ping "})",
            R"({"error":{"code":-32601,"message":"Method not found: ping "},"id":7,"jsonrpc":"2.0"})"},
        {"unknown notification", R"({"method":"nope"})", "(none)"},
        {"resources/read without params", R"({"id":3,"method":"resources/read"})",
            R"({"error":{"code":-32602,"message":"Unknown resource: "},"id":3,"jsonrpc":"2.0"})"},
        {"resources/read of an unknown guide", R"({"id":3,"method":"resources/read","params":{"uri":"quillframe://guide/Workflow"}})",
            R"({"error":{"code":-32602,"message":"Unknown resource: quillframe://guide/Workflow"},"id":3,"jsonrpc":"2.0"})"},
        {"tools/call as notification runs nothing", R"({"method":"tools/call","params":{"name":"save_chart"}})", "(none)"},
        {"batch array", R"([{"id":1,"method":"ping"}])", "(none)"},
        {"plain number", "42", "(none)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reply_to(c.message), c.want);
    }
}

TEST(Dispatch, InitializeDescribesTheServerEvenWithoutId)
{
    auto reply = json::parse(reply_to(R"({"method":"initialize","params":{"protocolVersion":"2099-01-01"}})"));
    EXPECT_TRUE(reply["id"].is_null());
    const auto& result = reply["result"];
    EXPECT_EQ(result["protocolVersion"], "2024-11-05");
    EXPECT_EQ(result["serverInfo"].dump(), R"({"name":"quillframe","version":"0.1.0"})");
    EXPECT_EQ(result["capabilities"].dump(), R"({"resources":{},"tools":{}})");
    std::vector<std::string> keys;
    for (auto it = result.begin(); it != result.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string> {"capabilities", "instructions", "protocolVersion", "serverInfo"}));
}

TEST(Dispatch, InstructionsHaveElevenLinesWithFiveNumberedSteps)
{
    std::istringstream text {std::string(mcp::server_instructions())};
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[0], "Quillframe builds presentation charts in a desktop app (Hub). Fastest correct loop:");
    for (int index : {1, 7, 9})
        EXPECT_TRUE(lines[index].empty()) << index;
    for (int step = 1; step <= 5; ++step)
        EXPECT_EQ(lines[1 + step].rfind(std::to_string(step) + ". ", 0), 0u) << lines[1 + step];
    EXPECT_EQ(lines[8].rfind("Notes: ", 0), 0u);
    EXPECT_NE(mcp::server_instructions().back(), '\n');
}

TEST(Dispatch, ToolsCallWithoutNameIsAnUnknownToolResult)
{
    auto reply = json::parse(reply_to(R"({"id":4,"method":"tools/call"})"));
    EXPECT_EQ(reply["result"]["isError"], true);
    EXPECT_EQ(reply["result"]["content"][0]["text"].get<std::string>().rfind("Unknown tool: ", 0), 0u);
}

} // namespace
