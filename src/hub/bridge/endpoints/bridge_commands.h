#pragma once
// The chart page's two commands of the bridge: the bridge's status, and
// sending the window's chart to the active Google Slides tab.

#include "hub/shell/command_dispatch.h"

namespace hub::bridge {

// {activePresentation (the active tab's row, or null), extensionConnected,
// hubEpoch, syncing}.
[[nodiscard]] nlohmann::json build_bridge_status(BrowserBridgeState& state);

namespace commands {
common::Result<nlohmann::json> hub_bridge_status(CommandCall& call);
// Answers {ok, error?, objectId?} once the extension placed the chart, or
// fails with the bridge's text.
void hub_send_chart_to_slides(CommandCall& call, OrderedCommandAnswer answer);
} // namespace commands

} // namespace hub::bridge
