#include "mcp/tools/preview_tool.h"

#include "hub_client/hub_client.h"
#include "hub_client/hub_discovery.h"
#include "tool_table/chart_ref.h"
#include "mcp/tools/json_readers.h"
#include "mcp/tools/result_text.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace mcp::tools {

namespace {

using json = nlohmann::json;

constexpr uint64_t least_max_edge = 128;
constexpr uint64_t greatest_max_edge = 2048;
constexpr double fallback_canvas_width = 1280;
constexpr double fallback_canvas_height = 720;

uint64_t export_extent(double canvas_extent, double scale)
{
    double rounded = std::round(canvas_extent * scale);
    auto extent = rounded >= 1 ? static_cast<uint64_t>(rounded) : uint64_t {0};
    return std::max<uint64_t>(extent, 1);
}

struct Canvas {
    double width = fallback_canvas_width;
    double height = fallback_canvas_height;
};

Canvas canvas_of(const json& state)
{
    const json* chart_data = member(state, "chart_data");
    const json* canvas = chart_data ? member(*chart_data, "canvas") : nullptr;
    const json* width = canvas ? member(*canvas, "width") : nullptr;
    const json* height = canvas ? member(*canvas, "height") : nullptr;
    if (width && height && width->is_number() && height->is_number() && width->get<double>() > 0
        && height->get<double>() > 0)
        return {width->get<double>(), height->get<double>()};
    return {};
}

} // namespace

std::string base64_encode(std::string_view bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    encoded.reserve((bytes.size() + 2) / 3 * 4);
    size_t index = 0;
    for (; index + 2 < bytes.size(); index += 3) {
        uint32_t group = (static_cast<unsigned char>(bytes[index]) << 16)
            | (static_cast<unsigned char>(bytes[index + 1]) << 8) | static_cast<unsigned char>(bytes[index + 2]);
        encoded.push_back(alphabet[(group >> 18) & 0x3F]);
        encoded.push_back(alphabet[(group >> 12) & 0x3F]);
        encoded.push_back(alphabet[(group >> 6) & 0x3F]);
        encoded.push_back(alphabet[group & 0x3F]);
    }
    size_t rest = bytes.size() - index;
    if (rest > 0) {
        uint32_t group = static_cast<unsigned char>(bytes[index]) << 16;
        if (rest == 2)
            group |= static_cast<unsigned char>(bytes[index + 1]) << 8;
        encoded.push_back(alphabet[(group >> 18) & 0x3F]);
        encoded.push_back(alphabet[(group >> 12) & 0x3F]);
        encoded.push_back(rest == 2 ? alphabet[(group >> 6) & 0x3F] : '=');
        encoded.push_back('=');
    }
    return encoded;
}

common::Result<PreviewArgs> parse_preview_args(const json& arguments)
{
    auto chart_ref = require_chart_ref(arguments);
    if (!chart_ref)
        return chart_ref.error();
    PreviewArgs args;
    args.chart_ref = *chart_ref;
    // The argument check lets 256.0 through as an integer, so honour it
    // rather than silently falling back to the default size.
    if (const auto* max_edge = member(arguments, "max_edge")) {
        if (auto value = whole_number(*max_edge))
            args.max_edge = std::clamp(*value, least_max_edge, greatest_max_edge);
    }
    args.background_color = optional_text(arguments, "background_color");
    const auto* inline_member = member(arguments, "inline");
    args.inline_image = !(inline_member && inline_member->is_boolean() && !inline_member->get<bool>());
    return args;
}

ToolOutcome render_chart_preview(HubClient& hub, const PreviewArgs& args)
{
    auto port = ensure_hub(hub);
    if (!port)
        return ToolOutcome::failure(port.error().message);

    // The canvas size only picks the export size; without it the preview
    // goes on at the usual slide size. A Hub that let this read run out of
    // time will not do the export either, so that one failure ends the call.
    Canvas canvas;
    auto state = hub_get(hub, *port, "/mcp/get?window_label=" + percent_encode(args.chart_ref));
    if (!state && state.error().code == hub_request_timed_out)
        return ToolOutcome::failure(state.error().message);
    if (state)
        canvas = canvas_of(*state);

    double scale = std::min(static_cast<double>(args.max_edge) / std::max(canvas.width, canvas.height), 1.0);
    uint64_t export_width = export_extent(canvas.width, scale);
    uint64_t export_height = export_extent(canvas.height, scale);
    json body = {
        {"window_label", args.chart_ref},
        {"scale_factor", 1},
        {"dimensions", {{"width", export_width}, {"height", export_height}}},
    };
    if (args.background_color)
        body["background_color"] = *args.background_color;
    auto exported = hub_post(hub, *port, "/mcp/export_png", body);
    if (!exported)
        return ToolOutcome::failure(exported.error().message);
    auto png_path = optional_text(*exported, "png_path");
    if (!png_path)
        return ToolOutcome::failure(std::string(text::preview_without_path));
    const json* width = member(*exported, "width");
    const json* height = member(*exported, "height");
    uint64_t reported_width = (width ? non_negative_integer(*width) : std::nullopt).value_or(export_width);
    uint64_t reported_height = (height ? non_negative_integer(*height) : std::nullopt).value_or(export_height);
    std::string size = std::to_string(reported_width) + "x" + std::to_string(reported_height)
        + "px (max_edge=" + std::to_string(args.max_edge);
    std::string chart_line = key_line("chart_ref", args.chart_ref);
    std::string path_line = key_line("png_path", *png_path);

    if (!args.inline_image)
        return ToolOutcome::preview(std::nullopt, chart_line + "\npreview: " + size + "; inline=false)\n" + path_line);

    errno = 0;
    std::ifstream file(*png_path, std::ios::binary);
    std::ostringstream bytes;
    if (file)
        bytes << file.rdbuf();
    if (!file || file.bad())
        return ToolOutcome::failure("failed to read preview png: " + std::string(std::strerror(errno ? errno : EIO)));
    return ToolOutcome::preview(base64_encode(bytes.str()),
        chart_line + "\npreview: " + size + "; inline image above)\n" + path_line
            + "\nnote: check_chart reports clipping/collisions for a fraction of these tokens.");
}

} // namespace mcp::tools
