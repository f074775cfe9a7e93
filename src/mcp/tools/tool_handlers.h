#pragma once
// The table from tool names to their handlers. Each handler reads its
// arguments once into a typed record and then works on that record only.

#include "common/result.h"
#include "mcp/tools/tool_result.h"

#include <nlohmann/json.hpp>

#include <span>
#include <string_view>

namespace mcp {
struct HubClient;
}

namespace mcp::tools {

using ToolHandlerFunction = ToolOutcome (*)(HubClient& hub, std::string_view tool, const nlohmann::json& arguments);

struct ToolHandler {
    std::string_view name;
    ToolHandlerFunction run;
};

// Every tool that has a handler, render_chart_preview included.
[[nodiscard]] std::span<const ToolHandler> tool_handlers();
// Exact, case-sensitive; nullptr for a name without a handler.
[[nodiscard]] const ToolHandler* find_tool_handler(std::string_view name);

// Parses the arguments into Args, then runs the handler on them; a parse
// error is the tool's error outcome and nothing is sent.
template <class Args, common::Result<Args> (*Parse)(const nlohmann::json&), ToolOutcome (*Run)(HubClient&, const Args&)>
ToolOutcome typed_tool(HubClient& hub, std::string_view, const nlohmann::json& arguments)
{
    auto args = Parse(arguments);
    if (!args)
        return ToolOutcome::failure(args.error().message);
    return Run(hub, *args);
}

} // namespace mcp::tools
