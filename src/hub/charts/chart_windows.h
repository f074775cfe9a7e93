#pragma once
// Chart windows: creation and registration in the shared state, the window
// handed to MCP requests, closing without questions, resizing within the
// display, and the small window-list helpers.

#include "common/result.h"
#include "hub/shell/hub_context.h"

#include <nlohmann/json.hpp>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hub {

struct DisplayRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

[[nodiscard]] bool is_chart_label(std::string_view label);
[[nodiscard]] bool is_popover_label(std::string_view label);
[[nodiscard]] std::string new_chart_label();

// Opens a chart window on index.html with the boot payload; its label, or
// the error of a creation that left no trace in the shared state. The work
// runs on the UI thread: the first form posts it and calls `done` there
// later (any thread may call it, none waits); the second waits up to
// HubLimits::ui_call and is for background tasks and tests only (an
// abandoned creation never happens later). For coroutines:
// async_call_on_ui (hub/runtime/ui_call.h) around open_chart_window_on_ui.
void open_chart_window(HubContext& hub, nlohmann::json boot_payload,
    std::function<void(common::Result<std::string>)> done);
[[nodiscard]] common::Result<std::string> open_chart_window(HubContext& hub, nlohmann::json boot_payload);
// A pristine chart window (opened empty, never changed, no file) that no MCP
// request has used yet, else a new one. Same three forms as above.
void open_mcp_chart_window(HubContext& hub, std::function<void(common::Result<std::string>)> done);
[[nodiscard]] common::Result<std::string> open_mcp_chart_window(HubContext& hub);
// The bodies of the two, for a caller already on the UI thread.
[[nodiscard]] common::Result<std::string> open_chart_window_on_ui(HubContext& hub, nlohmann::json boot_payload);
[[nodiscard]] common::Result<std::string> open_mcp_chart_window_on_ui(HubContext& hub);
void mark_mcp_window(HubContext& hub, const std::string& label);
// A chart window was destroyed: drops its entries, wakes its waiters
// (an MCP wait gets a cancelled outcome, round trips a closed channel) and
// keeps its cancelled outcome among the latest few.
void forget_chart_window(HubContext& hub, const std::string& label);
// The process that ran a chart window's page has ended (killed, crashed, out
// of memory): what waited on that page ends at once, as for a closed window
// (round trips with the answers of a lost page, a save before closing, the
// page's raster turns), and the page is loaded again with the chart's last
// document, its file and its unsaved flag. A page that ends each time it is
// loaded, before it reports ready, is loaded a few times in a row and then
// no more: requests to the window then end at once as a lost page's, the
// chart stays in the Hub, and the user is told and may have it loaded
// again. UI thread.
void restart_lost_chart_page(HubContext& hub, const std::string& label);
// Closes the window without asking; the error carries its HTTP status (404
// when no such window is open).
[[nodiscard]] common::Result<void> force_close_window(HubContext& hub, const std::string& label);
[[nodiscard]] common::Result<void> resize_window_by_label(HubContext& hub, const std::string& label, double width,
    double height);
[[nodiscard]] common::Result<void> resize_window_clamped(platform::Windows& windows, const std::string& label,
    double width, double height);
// The work area of the window's monitor (else the primary one) in logical pixels.
[[nodiscard]] std::optional<DisplayRect> display_size_for_window(platform::Windows& windows, const std::string& label);

[[nodiscard]] std::vector<std::string> non_popover_labels(platform::Windows& windows);
[[nodiscard]] std::vector<std::string> popover_labels(platform::Windows& windows);
// Sorted labels of chart windows whose page reported unsaved changes, or
// whose state is unknown.
[[nodiscard]] std::vector<std::string> dirty_chart_windows(HubContext& hub);
// Stable: entries whose "window_label" begins with "chart-" first.
void sort_windows_chart_first(std::vector<nlohmann::json>& windows);

// "1180", "1180.5": the shortest decimal text that reads back the same.
[[nodiscard]] std::string shortest_decimal(double value);

} // namespace hub
