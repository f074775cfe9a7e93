/*
 * Builds the tray's summary of the bridge from one AppState. The MCP state comes from the port,
 * the tab rows and readiness from a snapshot of the bridge sessions, and, only while the add-in is
 * connected, a count of distinct presentation ids.
 */
#include "hub/shell/app_state.h"

#include "common/unicode_trim.h"

#include <algorithm>
#include <set>

namespace hub {

BridgeTraySummary bridge_tray_summary(AppState& state)
{
    auto& bridge = state.bridge;
    BridgeTraySummary summary;
    summary.mcp_live = bridge.mcp_port.load() != 0;
    auto tabs = bridge::snapshot_bridge_tabs(bridge.sessions, bridge.flags());
    summary.slides_tabs = tabs.rows.size();
    summary.slides_connected = tabs.ready;
    summary.pptx_connected = bridge.pptx_connected.load();
    if (summary.pptx_connected) {
        // The transparent comparator lets ids be compared by text. Two sessions whose trimmed ids
        // are equal count once, and a session with no id, or one that trims to empty, adds
        // nothing.
        std::set<std::string, std::less<>> presentations;
        for (const auto& session : bridge::snapshot_pptx_sessions(bridge.sessions, bridge.flags())) {
            if (!session.presentation_id)
                continue;
            auto trimmed = common::trim_unicode_whitespace(*session.presentation_id);
            if (!trimmed.empty())
                presentations.emplace(trimmed);
        }
        // A connected add-in always has at least the presentation it runs in.
        summary.pptx_presentations = std::max<uint64_t>(1, presentations.size());
    }
    return summary;
}

} // namespace hub
