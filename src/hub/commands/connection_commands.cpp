#include "hub/commands/connection_commands.h"

#include "connections/connect.h"
#include "connections/connection_status.h"

#include <mutex>

namespace hub::commands {

namespace {

// The commands run as background tasks, so two clicks can run at once; each
// reads a client's file, changes it and writes it back, and one at a time
// keeps a second change from overwriting the first.
std::mutex connection_files_mutex;

} // namespace

common::Result<nlohmann::json> mcp_list_connections(CommandCall&)
{
    std::scoped_lock lock(connection_files_mutex);
    auto rows = connections::list_mcp_connections();
    if (!rows)
        return rows.error();
    return nlohmann::json(*rows);
}

namespace {

// Adds or removes the Hub in the client the command names: one change to
// the clients' configuration files at a time.
common::Result<nlohmann::json> change_client_configuration(CommandCall& call,
    common::Result<connections::McpConnectOutcome> (*change)(std::string_view provider_id))
{
    std::scoped_lock lock(connection_files_mutex);
    auto outcome = change(call.args.text("providerId"));
    if (!outcome)
        return outcome.error();
    return nlohmann::json(connections::outcome_json(*outcome));
}

} // namespace

common::Result<nlohmann::json> mcp_connect(CommandCall& call)
{
    return change_client_configuration(call, connections::connect_mcp_client);
}

common::Result<nlohmann::json> mcp_disconnect(CommandCall& call)
{
    return change_client_configuration(call, connections::disconnect_mcp_client);
}

} // namespace hub::commands
