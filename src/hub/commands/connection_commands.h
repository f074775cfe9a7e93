#pragma once
// The connections panel's page commands: the per-client rows, and connecting
// or disconnecting one client by its id.

#include "hub/shell/command_dispatch.h"

namespace hub::commands {

// Their answers keep the members in the order the page is given them.
void mcp_list_connections(CommandCall& call, OrderedCommandAnswer answer);
void mcp_connect(CommandCall& call, OrderedCommandAnswer answer);
void mcp_disconnect(CommandCall& call, OrderedCommandAnswer answer);

} // namespace hub::commands
