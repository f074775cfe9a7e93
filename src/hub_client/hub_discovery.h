#pragma once
// Finding a Hub that answers right now, and starting one when there is none.

#include "common/result.h"
#include "hub_client/hub_client.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace mcp {

struct HubProbeOutcome {
    enum class Kind { healthy, http_status, unreachable, blocked };
    Kind kind = Kind::unreachable;
    unsigned status = 0; // http_status
    std::string error;   // unreachable, blocked
    // Unreachable or blocked because the connection was accepted and then
    // nothing answered within the limit: a Hub that is running but stuck.
    bool not_answering = false;
};

// GET /mcp/port on 127.0.0.1:port within the client's probe limit, without
// the token; the body is not read.
[[nodiscard]] HubProbeOutcome probe_hub_port(HubClient& hub, uint16_t port);
// probe_hub_port with a debug line for every outcome but healthy.
[[nodiscard]] bool probe_hub_health(HubClient& hub, uint16_t port);

// One of the marks that sandboxed AI clients set is present.
[[nodiscard]] bool sandbox_detected();
[[nodiscard]] bool looks_like_sandbox_block(std::string_view error);

// The port of a Hub that answered its health probe during this call. When
// none answers, starts the Hub (unless QUILLFRAME_MCP_NO_AUTOLAUNCH is 1 or
// true) and waits for it; every error text ends with the diagnostics block.
[[nodiscard]] common::Result<uint16_t> ensure_hub(HubClient& hub);

} // namespace mcp
