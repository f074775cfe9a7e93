#include "mcp/stdio_server.h"

#include "common/debug_log.h"
#include "mcp/dispatch.h"
#include "hub_client/hub_client.h"
#include "mcp/stdio_framing.h"

#include <cstdlib>
#include <unistd.h>

namespace mcp {

namespace {

[[noreturn]] void fail(const std::string& text)
{
    common::write_stderr_line("[mcp-adapter] fatal: " + text);
    std::_Exit(1);
}

} // namespace

void run_stdio_server()
{
    HubClient hub = build_hub_http_client();
    StdioReader reader(STDIN_FILENO);
    // One message at a time: the reply to a request is written before the
    // next one is read, so replies leave in request order.
    for (;;) {
        auto outcome = reader.read_message();
        if (std::holds_alternative<EndOfInput>(outcome))
            return;
        if (auto* fatal = std::get_if<FatalInputError>(&outcome))
            fail(fatal->text);
        auto& message = std::get<StdioMessage>(outcome);

        std::optional<nlohmann::json> reply;
        auto parsed = parse_message_text(message.text);
        if (!parsed) {
            common::mcp_debug_log("parse error: " + parsed.error().message);
            reply = jsonrpc_error(nullptr, -32700, "Parse error");
        } else {
            reply = handle_jsonrpc_message(hub, *parsed);
        }
        if (!reply)
            continue;
        if (auto written = write_stdio_message(STDOUT_FILENO, *reply, message.framing); !written)
            fail(written.error().message);
    }
}

} // namespace mcp
