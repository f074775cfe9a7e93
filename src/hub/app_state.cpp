#include "hub/app_state.h"

#include <algorithm>

namespace hub {

BridgeTraySummary bridge_tray_summary(const AppState& state)
{
    const auto& bridge = state.bridge;
    BridgeTraySummary summary;
    summary.slides_tabs = bridge.slides_tab_count.load();
    summary.pptx_connected = bridge.pptx_connected.load();
    // A connected add-in always has at least the presentation it runs in.
    summary.pptx_presentations = summary.pptx_connected ? std::max<uint64_t>(1, bridge.pptx_presentation_count.load()) : 0;
    summary.mcp_live = bridge.mcp_port.load() != 0;
    summary.slides_connected = bridge.extension_connected.load() && !bridge.syncing.load();
    return summary;
}

} // namespace hub
