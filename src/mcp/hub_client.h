#pragma once
// The adapter's one client of the Hub for the life of the process.

namespace mcp {

struct HubClient {
    // FIXME: HTTP client to the Hub, discovery and the launch lock.
};

[[nodiscard]] HubClient build_hub_http_client();

} // namespace mcp
