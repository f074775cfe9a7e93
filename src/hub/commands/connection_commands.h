#pragma once
// The connections panel's page commands: the per-client rows, and connecting
// or disconnecting one client by its id.

#include "hub/shell/command_dispatch.h"

namespace hub::commands {

common::Result<nlohmann::json> mcp_list_connections(CommandCall& call);
common::Result<nlohmann::json> mcp_connect(CommandCall& call);
common::Result<nlohmann::json> mcp_disconnect(CommandCall& call);

} // namespace hub::commands
