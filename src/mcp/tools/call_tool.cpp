#include "mcp/tools/call_tool.h"

#include "mcp/release_gate.h"
#include "mcp/tool_registry.h"
#include "mcp/tools/describe_chart_types.h"

namespace mcp::tools {

ToolOutcome call_tool(HubClient& hub, const std::string& name, nlohmann::json arguments)
{
    if (!passes_maturity_gate(name))
        return ToolOutcome::failure(std::string(text::unknown_tool_prefix) + name);

    if (name == "describe_chart_types")
        return ToolOutcome::ok(describe_chart_types_text());

    // render_chart_preview is answered by the tools/call pipeline itself and
    // has no handler here.
    if (name != "render_chart_preview" && find_tool_entry(name)) {
        // FIXME: the handlers of the chart tools (discovery, export and window,
        // creation, operations, batched edits) are not built yet.
        return ToolOutcome::failure(name + " is not available in this build yet.");
    }
    return ToolOutcome::failure(std::string(text::unknown_tool_prefix) + name);
}

} // namespace mcp::tools
