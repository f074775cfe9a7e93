#include "mcp/tools/call_tool.h"

#include "tool_table/release_gate.h"
#include "mcp/tools/tool_handlers.h"

namespace mcp::tools {

ToolOutcome call_tool(HubClient& hub, const std::string& name, nlohmann::json arguments)
{
    if (!passes_maturity_gate(name))
        return ToolOutcome::failure(std::string(text::unknown_tool_prefix) + name);
    const ToolHandler* handler = find_tool_handler(name);
    if (!handler)
        return ToolOutcome::failure(std::string(text::unknown_tool_prefix) + name);
    return handler->run(hub, name, arguments);
}

} // namespace mcp::tools
