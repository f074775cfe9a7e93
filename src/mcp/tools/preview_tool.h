#pragma once
// render_chart_preview: a small PNG of the chart, returned inline as an image
// (or only its path), sized from the chart's canvas within max_edge.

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

struct PreviewArgs {
    std::string chart_ref;
    uint64_t max_edge = 640; // clamped to 128..2048
    std::optional<std::string> background_color;
    bool inline_image = true; // only the boolean false turns it off
};

[[nodiscard]] common::Result<PreviewArgs> parse_preview_args(const nlohmann::json& arguments);
// Success goes out without the elapsed time; failures get it like any tool's.
[[nodiscard]] ToolOutcome render_chart_preview(HubClient& hub, const PreviewArgs& args);

[[nodiscard]] std::string base64_encode(std::string_view bytes);

namespace text {
inline constexpr std::string_view preview_without_path = "preview export did not return a png_path.";
}

} // namespace mcp::tools
