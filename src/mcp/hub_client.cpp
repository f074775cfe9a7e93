#include "mcp/hub_client.h"

namespace mcp {

HubClient build_hub_http_client() { return HubClient {}; }

} // namespace mcp
