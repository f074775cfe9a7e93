#include "mcp/tool_call.h"

#include "mcp/hub_client.h"

namespace mcp {

nlohmann::json run_tool_call(HubClient&, const std::string& name, const nlohmann::json&)
{
    // FIXME: registry gates, argument validation and the tool handlers.
    nlohmann::json text_item = {{"type", "text"}, {"text", "Unknown tool: " + name}};
    return {{"content", nlohmann::json::array({text_item})}, {"isError", true}};
}

} // namespace mcp
