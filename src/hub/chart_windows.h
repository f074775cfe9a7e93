#pragma once
// Chart windows: creation and registration in the shared state, the window
// handed to MCP requests, closing without questions, resizing within the
// display, and the small window-list helpers.

#include "common/result.h"
#include "hub/hub_context.h"

#include <nlohmann/json.hpp>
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

// Opens a chart window on index.html with the boot payload; returns its label.
[[nodiscard]] common::Result<std::string> open_chart_window(HubContext& hub, nlohmann::json boot_payload);
// A clean, idle chart window no MCP request has used yet, else a new one.
[[nodiscard]] common::Result<std::string> open_mcp_chart_window(HubContext& hub);
void mark_mcp_window(HubContext& hub, const std::string& label);
[[nodiscard]] common::Result<void> force_close_window(HubContext& hub, const std::string& label);
[[nodiscard]] common::Result<void> resize_window_by_label(HubContext& hub, const std::string& label, double width,
    double height);
[[nodiscard]] common::Result<void> resize_window_clamped(platform::Desktop& desktop, const std::string& label,
    double width, double height);
// The work area of the window's monitor (else the primary one) in logical pixels.
[[nodiscard]] std::optional<DisplayRect> display_size_for_window(platform::Desktop& desktop, const std::string& label);

[[nodiscard]] std::vector<std::string> non_popover_labels(platform::Desktop& desktop);
[[nodiscard]] std::vector<std::string> popover_labels(platform::Desktop& desktop);
// Sorted labels of chart windows whose page reported unsaved changes.
[[nodiscard]] std::vector<std::string> dirty_chart_windows(HubContext& hub);
// Stable: entries whose "window_label" begins with "chart-" first.
void sort_windows_chart_first(std::vector<nlohmann::json>& windows);

// "1180", "1180.5": the shortest decimal text that reads back the same.
[[nodiscard]] std::string shortest_decimal(double value);

} // namespace hub
