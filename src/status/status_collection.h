#pragma once
// Gathers the status report: the installation, whether the running Hub's
// loopback bridge answers, its open chart windows and how each AI client is
// configured. It only reads; every failure becomes text in the report.

#include "status/status_report.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace connections {

struct StatusSources {
    // A macOS install's bundle, tested on every platform: the report's
    // "/Applications binary" line and its install verdict both name it.
    std::filesystem::path applications_binary = "/Applications/Quillframe.app/Contents/MacOS/quillframe";
    // Each of the (at most two) loopback requests; a hung Hub must not hang
    // the report.
    std::chrono::milliseconds request_limit {800};
};

[[nodiscard]] McpStatusReport collect_status_report(const StatusSources& sources = {});

// Collects, prints the text form (or the JSON form) and answers whether the
// Hub answered its port probe.
[[nodiscard]] bool collect_mcp_status(bool json, bool setup);

// The "window_label" texts of the rows that are not popovers, in row order;
// rows without a text label are skipped.
[[nodiscard]] std::vector<std::string> open_chart_labels(const nlohmann::json& rows);

} // namespace connections
