#pragma once
// Finding the chart to work on: list_charts, get_active_chart,
// list_open_presentations and wait_for_chart_ready.

#include "common/result.h"
#include "mcp/tools/tool_result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace mcp {
struct HubClient;
}

namespace mcp::tools {

struct ListChartsArgs {
    uint64_t limit = 20;
};
struct NoArgs {};
struct WaitReadyArgs {
    std::string chart_ref;
    uint64_t timeout_ms = 20000;
};

[[nodiscard]] common::Result<ListChartsArgs> parse_list_charts_args(const nlohmann::json& arguments);
[[nodiscard]] common::Result<NoArgs> parse_no_args(const nlohmann::json& arguments);
[[nodiscard]] common::Result<WaitReadyArgs> parse_wait_ready_args(const nlohmann::json& arguments);

[[nodiscard]] ToolOutcome list_charts(HubClient& hub, const ListChartsArgs& args);
[[nodiscard]] ToolOutcome get_active_chart(HubClient& hub, const NoArgs& args);
[[nodiscard]] ToolOutcome list_open_presentations(HubClient& hub, const NoArgs& args);
[[nodiscard]] ToolOutcome wait_for_chart_ready(HubClient& hub, const WaitReadyArgs& args);

// Which bridge a session list came from; a session without a chart
// reference is addressed through its own bridge's prefix.
enum class SessionSource { browser_extension, presentation_add_in };

// The lines of one Hub window entry and of one session entry, joined by "\n".
[[nodiscard]] std::string hub_window_summary(const nlohmann::json& entry);
[[nodiscard]] std::string session_summary(const nlohmann::json& entry, SessionSource source);

// Entries whose window_label is a non-empty string not starting with
// "popover-", chart windows first (stable).
[[nodiscard]] std::vector<nlohmann::json> ordered_hub_windows(const nlohmann::json& windows);
// Stable: entries whose label starts with "chart-" before all others.
void sort_windows_chart_first(std::vector<nlohmann::json>& entries);

namespace text {
inline constexpr std::string_view no_charts_open = "No charts open. Create a Hub chart (create_chart) or open a CE edit "
                                                   "session on Slides, then call list_charts again.";
inline constexpr std::string_view no_chart_found = "No chart found. Open a Hub chart window or a CE edit session on "
                                                   "Slides, then call list_charts or get_active_chart.";
inline constexpr std::string_view no_extension_bridge = "No Chrome extension bridge connected.";
} // namespace text

} // namespace mcp::tools
