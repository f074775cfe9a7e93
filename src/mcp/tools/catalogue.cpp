#include "mcp/tools/catalogue.h"

namespace mcp::tools {

nlohmann::json list_tool_definitions()
{
    // FIXME: the tool catalogue.
    return nlohmann::json::array();
}

} // namespace mcp::tools
