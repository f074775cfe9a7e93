#include "mcp/dispatch.h"
#include "hub_client/hub_client.h"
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

TEST(Dispatch, InstructionsAreElevenLinesWithFiveNumberedSteps)
{
    const std::vector<std::string> lines {
        "Quillframe builds presentation charts in a desktop app (Hub). Fastest correct loop:",
        "",
        "1. Decide the whole exhibit first: chart type, data, colors, labels, callouts. Do not discover it one mutation at a time.",
        "2. Build it in ONE call: create_chart takes the data and the styling (sections house_style, style_series, axes, furniture, number_formats, annotations, text_boxes, layout, setup); use create_and_export_chart_png when only a PNG is needed.",
        "3. Verify with check_chart (a small report of clipping, collisions and illegible text); escalate to get_chart_layout for geometry, and to render_chart_preview only when pixels must be seen: it costs hundreds of KB of image tokens.",
        "4. Revise with apply_chart_ops, which runs several mutations in one call in order. Mutations on one chart_ref must be serialised; batching them there does so without one request per mutation.",
        "5. Persist with save_chart, or export_chart_png for a flat file.",
        "",
        "Notes: chart_ref comes back from create_chart (a Hub window chart-*, or ce:* for the Chrome extension). Mutation results carry ready=true once the render has settled; call wait_for_chart_ready only when they say ready=false. Every result carries duration_ms. Read quillframe://guide/workflow before a complex chart and quillframe://guide/chart-types when unsure which type fits.",
        "",
        "When the Hub is not running, the adapter starts it on the first call that needs it, and that call takes a few seconds. Never shell out to launch Quillframe, search the file system for it, or call an auth or login tool of your own host: those handle the host's own OAuth and can neither start the Hub nor sign in. When a call still fails, read the diagnostics block in the error, report what it says, and see quillframe://guide/troubleshooting.",
    };
    std::string want;
    for (size_t index = 0; index < lines.size(); ++index)
        want += (index == 0 ? "" : "\n") + lines[index];
    EXPECT_EQ(mcp::server_instructions(), want);
}

TEST(Dispatch, ToolsCallWithoutNameIsAnUnknownToolResult)
{
    auto reply = json::parse(reply_to(R"({"id":4,"method":"tools/call"})"));
    EXPECT_EQ(reply["result"]["isError"], true);
    EXPECT_EQ(reply["result"]["content"][0]["text"].get<std::string>().rfind("Unknown tool: ", 0), 0u);
}

} // namespace
