#pragma once
// create_chart and create_and_export_chart_png: a finished chart in one call
// (create, data, the styling sections as batched steps, and the export).

#include "common/result.h"
#include "mcp/tools/edit_steps.h"
#include "mcp/tools/export_tools.h"
#include "mcp/tools/tool_result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mcp {
struct HubClient;
}

namespace mcp::tools {

enum class CreationSurface { hub_window, slides_extension };

struct CreateChartArgs {
    CreationSurface surface = CreationSurface::hub_window;
    nlohmann::json create_args; // the chart content: no surface, export or section members
    std::vector<EditStep> steps;
    // Read by create_and_export_chart_png only; chart_ref is filled in once
    // the chart exists.
    ExportPngArgs export_args;
};

// Works on a copy whose chart type is normalised.
[[nodiscard]] common::Result<CreateChartArgs> parse_create_chart_args(const nlohmann::json& arguments);

[[nodiscard]] ToolOutcome create_chart(HubClient& hub, const CreateChartArgs& args);
[[nodiscard]] ToolOutcome create_and_export_chart_png(HubClient& hub, const CreateChartArgs& args);

// The styling steps of the nine sections, in their fixed order.
[[nodiscard]] std::vector<EditStep> group_edit_sections(const nlohmann::json& arguments);
// A copy without the surface, export and section members.
[[nodiscard]] nlohmann::json strip_export_args(const nlohmann::json& arguments);

namespace text {
inline constexpr std::string_view create_without_label = "create_async did not return a window_label.";
inline constexpr std::string_view ce_create_without_ref = "CE create_async did not return a chart_ref.";
inline constexpr std::string_view ce_session_note
    = "note: edit session on active Slides tab; Save from the extension to place on the slide";
inline constexpr std::string_view not_exported_note = "note: the chart exists but was not exported.";
} // namespace text

} // namespace mcp::tools
