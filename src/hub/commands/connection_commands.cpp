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

// Adds or removes the Hub in the client the command names. The page gets
// the outcome's members in the order they are written, so the answer stays
// an ordered value all the way to the page.
void change_client_configuration(CommandCall& call, const OrderedCommandAnswer& answer,
    common::Result<connections::McpConnectOutcome> (*change)(std::string_view provider_id))
{
    auto outcome = [&] {
        std::scoped_lock lock(connection_files_mutex);
        return change(call.args.text("providerId"));
    }();
    if (!outcome) {
        answer(outcome.error());
        return;
    }
    answer(connections::outcome_json(*outcome));
}

} // namespace

// Each body answers once the lock is released: the answer calls out.
void mcp_list_connections(CommandCall&, OrderedCommandAnswer answer)
{
    auto rows = [] {
        std::scoped_lock lock(connection_files_mutex);
        return connections::list_mcp_connections();
    }();
    answer(std::move(rows));
}

void mcp_connect(CommandCall& call, OrderedCommandAnswer answer)
{
    change_client_configuration(call, answer, connections::connect_mcp_client);
}

void mcp_disconnect(CommandCall& call, OrderedCommandAnswer answer)
{
    change_client_configuration(call, answer, connections::disconnect_mcp_client);
}

} // namespace hub::commands
