#pragma once
// Tools that act on an open chart with one request: export_chart_png,
// export_chart_svg, save_chart, save_chart_as, place_chart and close_chart.

#include "common/result.h"
#include "mcp/tools/tool_result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace mcp {
struct HubClient;
}

namespace mcp::tools {

struct ExportPngArgs {
    std::string chart_ref;
    std::optional<std::string> file_path;
    // Resolved from the preset and the explicit arguments.
    std::optional<uint64_t> scale_factor;
    std::optional<std::string> background_color;
    std::optional<nlohmann::json> dimensions; // sent unchanged
};
struct ExportSvgArgs {
    std::string chart_ref;
    std::optional<std::string> file_path;
    bool inline_text = false;
};
struct SaveArgs {
    std::string chart_ref;
    std::optional<std::string> file_path;
};
struct ChartRefArgs {
    std::string chart_ref;
};

// `preset` (fpa, board, investor, slide-dark, slide-light) gives a scale and
// a colour; a whole-number `scale_factor` (3 or 3.0, sent on as 3) and a string
// `background_color` replace them.
[[nodiscard]] common::Result<ExportPngArgs> parse_export_png_args(const nlohmann::json& arguments);
[[nodiscard]] common::Result<ExportSvgArgs> parse_export_svg_args(const nlohmann::json& arguments);
[[nodiscard]] common::Result<SaveArgs> parse_save_args(const nlohmann::json& arguments);
[[nodiscard]] common::Result<ChartRefArgs> parse_chart_ref_args(const nlohmann::json& arguments);

// Also the export step of create_and_export_chart_png.
[[nodiscard]] ToolOutcome export_chart_png_via_hub(HubClient& hub, const ExportPngArgs& args);
[[nodiscard]] ToolOutcome export_chart_svg(HubClient& hub, const ExportSvgArgs& args);
[[nodiscard]] ToolOutcome save_chart(HubClient& hub, const SaveArgs& args);
[[nodiscard]] ToolOutcome save_chart_as(HubClient& hub, const ChartRefArgs& args);
[[nodiscard]] ToolOutcome place_chart(HubClient& hub, const ChartRefArgs& args);
[[nodiscard]] ToolOutcome close_chart(HubClient& hub, const ChartRefArgs& args);

inline constexpr size_t svg_inline_cap = 200000;

namespace text {
// A 2xx answer that names no file would read as a success with nothing written.
inline constexpr std::string_view export_png_without_path = "export_png did not return a png_path.";
inline constexpr std::string_view export_svg_without_path = "export_svg did not return an svg_path.";
inline constexpr std::string_view save_without_path = "save did not return a png_path.";
} // namespace text

} // namespace mcp::tools
