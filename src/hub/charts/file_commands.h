#pragma once
// The page commands that store and open chart files: save, save as, PNG and
// SVG export, open into this or a new window, dropped files and bytes. The
// page renders; these decide where files go, check and store them, and hand
// opened documents to windows.

#include "common/result.h"
#include "hub/shell/command_dispatch.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace hub::charts {

// The save's target: the trimmed proposed path when one is given and asking
// is not forced, else the user's answer to the save dialog (nothing when
// cancelled). `done` runs at once without a dialog, else on the UI thread.
void choose_png_save_path(platform::Desktop& desktop, bool always_ask, const std::optional<std::string>& proposed,
    std::function<void(std::optional<std::filesystem::path>)> done);

// Records a window's save in the MCP results and hands it to the MCP request
// waiting on that window, if one is.
[[nodiscard]] common::Result<void> complete_mcp_save_request(AppState& state, const std::string& label,
    const std::string& saved_path);

namespace commands {
void save_chart(CommandCall& call, CommandAnswer answer);
void save_chart_as(CommandCall& call, CommandAnswer answer);
common::Result<nlohmann::json> export_chart_png(CommandCall& call);
common::Result<nlohmann::json> export_chart_svg(CommandCall& call);
void open_chart_file(CommandCall& call, CommandAnswer answer);
void open_chart_in_new_window(CommandCall& call, CommandAnswer answer);
void open_chart_dropped_path(CommandCall& call, CommandAnswer answer);
void open_chart_from_bytes(CommandCall& call, CommandAnswer answer);
} // namespace commands

} // namespace hub::charts
