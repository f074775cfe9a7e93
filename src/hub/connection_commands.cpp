#include "hub/connection_commands.h"

#include "connections/connect.h"
#include "connections/connection_status.h"

namespace hub::commands {

common::Result<nlohmann::json> mcp_list_connections(CommandCall&)
{
    auto rows = connections::list_mcp_connections();
    if (!rows)
        return rows.error();
    return nlohmann::json(*rows);
}

common::Result<nlohmann::json> mcp_connect(CommandCall& call)
{
    auto outcome = connections::connect_mcp_client(call.args.text("providerId"));
    if (!outcome)
        return outcome.error();
    return nlohmann::json(connections::outcome_json(*outcome));
}

common::Result<nlohmann::json> mcp_disconnect(CommandCall& call)
{
    auto outcome = connections::disconnect_mcp_client(call.args.text("providerId"));
    if (!outcome)
        return outcome.error();
    return nlohmann::json(connections::outcome_json(*outcome));
}

} // namespace hub::commands
