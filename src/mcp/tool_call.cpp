#include "mcp/tool_call.h"

#include "common/elapsed.h"

#include "mcp/arg_validation.h"
#include "mcp/hub_client.h"
#include "mcp/hub_discovery.h"
#include "mcp/release_gate.h"
#include "mcp/tools/call_tool.h"
#include "mcp/tools/catalogue.h"
#include "mcp/tools/chart_ref.h"
#include "mcp/tools/tool_result.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <variant>

namespace mcp {

namespace {

using Clock = std::chrono::steady_clock;
using tools::ToolOutcome;

constexpr uint64_t default_max_edge = 640;
constexpr uint64_t least_max_edge = 128;
constexpr uint64_t greatest_max_edge = 2048;
constexpr double fallback_canvas_width = 1280;
constexpr double fallback_canvas_height = 720;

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

// A JSON integer of 0 or more, as a 64-bit count.
std::optional<uint64_t> non_negative_integer(const nlohmann::json& value)
{
    if (value.is_number_unsigned())
        return value.get<uint64_t>();
    if (value.is_number_integer() && value.get<int64_t>() >= 0)
        return static_cast<uint64_t>(value.get<int64_t>());
    return std::nullopt;
}

std::optional<uint64_t> integer_member(const nlohmann::json& object, const char* key)
{
    if (!object.is_object())
        return std::nullopt;
    auto member = object.find(key);
    if (member == object.end())
        return std::nullopt;
    return non_negative_integer(*member);
}

uint64_t export_extent(double canvas_extent, double scale)
{
    double rounded = std::round(canvas_extent * scale);
    auto extent = rounded >= 1 ? static_cast<uint64_t>(rounded) : uint64_t {0};
    return std::max<uint64_t>(extent, 1);
}

// A finished tool result, or the failure text for run_tool_call to report.
std::variant<nlohmann::json, std::string> render_chart_preview_via_hub(HubClient& hub,
    const nlohmann::json& arguments)
{
    auto chart_ref = tools::require_chart_ref(arguments);
    if (!chart_ref)
        return chart_ref.error().message;
    auto port = ensure_hub(hub);
    if (!port)
        return port.error().message;

    uint64_t max_edge = default_max_edge;
    auto requested = integer_member(arguments, "max_edge");
    if (!requested && arguments.is_object()) {
        // The argument check lets 256.0 through as an integer, so honour it
        // rather than silently falling back to the default size.
        auto member = arguments.find("max_edge");
        if (member != arguments.end() && member->is_number_float()) {
            double value = member->get<double>();
            if (value >= 0 && value <= 1e9 && std::trunc(value) == value)
                requested = static_cast<uint64_t>(value);
        }
    }
    if (requested)
        max_edge = std::clamp(*requested, least_max_edge, greatest_max_edge);

    double canvas_width = fallback_canvas_width;
    double canvas_height = fallback_canvas_height;
    // The canvas size only picks the export size; without it the preview
    // goes on at the usual slide size.
    auto state = hub_get(hub, *port, "/mcp/get?window_label=" + tools::percent_encode(*chart_ref));
    // A Hub that let this read run out of time will not do the export either.
    if (!state && state.error().code == hub_request_timed_out)
        return state.error().message;
    if (state && state->is_object()) {
        const auto& reply = *state;
        auto chart_data = reply.find("chart_data");
        if (chart_data != reply.end() && chart_data->is_object()) {
            auto canvas = chart_data->find("canvas");
            if (canvas != chart_data->end() && canvas->is_object()) {
                auto width = canvas->find("width");
                auto height = canvas->find("height");
                if (width != canvas->end() && height != canvas->end() && width->is_number() && height->is_number()
                    && width->get<double>() > 0 && height->get<double>() > 0) {
                    canvas_width = width->get<double>();
                    canvas_height = height->get<double>();
                }
            }
        }
    }

    double scale = std::min(static_cast<double>(max_edge) / std::max(canvas_width, canvas_height), 1.0);
    uint64_t export_width = export_extent(canvas_width, scale);
    uint64_t export_height = export_extent(canvas_height, scale);

    nlohmann::json body = {
        {"window_label", *chart_ref},
        {"scale_factor", 1},
        {"dimensions", {{"width", export_width}, {"height", export_height}}},
    };
    if (auto background = tools::json_str_field(arguments, "background_color"))
        body["background_color"] = std::string(*background);
    auto exported = hub_post(hub, *port, "/mcp/export_png", body);
    if (!exported)
        return exported.error().message;
    auto png_path = tools::json_str_field(*exported, "png_path");
    if (!png_path)
        return std::string("preview export did not return a png_path.");
    uint64_t width = integer_member(*exported, "width").value_or(export_width);
    uint64_t height = integer_member(*exported, "height").value_or(export_height);
    std::string size = std::to_string(width) + "x" + std::to_string(height) + "px (max_edge=" + std::to_string(max_edge);

    auto inline_member = arguments.is_object() ? arguments.find("inline") : arguments.end();
    bool inline_off = arguments.is_object() && inline_member != arguments.end() && inline_member->is_boolean()
        && !inline_member->get<bool>();
    if (inline_off) {
        return tools::text_tool_result("chart_ref: " + *chart_ref + "\npreview: " + size
                + "; inline=false)\npng_path: " + std::string(*png_path),
            false);
    }

    errno = 0;
    std::ifstream file(std::string(*png_path), std::ios::binary);
    std::ostringstream bytes;
    if (file)
        bytes << file.rdbuf();
    if (!file || file.bad())
        return "failed to read preview png: " + std::string(std::strerror(errno ? errno : EIO));
    return tools::image_tool_result(base64_encode(bytes.str()),
        "chart_ref: " + *chart_ref + "\npreview: " + size + "; inline image above)\npng_path: "
            + std::string(*png_path)
            + "\nnote: check_chart reports clipping/collisions for a fraction of these tokens.");
}

nlohmann::json error_with_duration(std::string text, Clock::time_point started)
{
    return tools::text_tool_result(tools::append_duration(std::move(text), common::elapsed_ms(started)), true);
}

} // namespace

nlohmann::json run_tool_call(HubClient& hub, const std::string& name, const nlohmann::json& arguments_in)
{
    auto started = Clock::now();
    try {
        nlohmann::json arguments = arguments_in;
        tools::normalize_chart_type_arg(arguments);

        if (passes_maturity_gate(name)) {
            auto schema = tools::tool_input_schema(name);
            if (auto violation = validate_tool_arguments(name, schema ? &*schema : nullptr, arguments))
                return error_with_duration(std::move(*violation), started);
            if (auto refusal = check_head_capability(name, arguments))
                return error_with_duration(std::move(*refusal), started);
        }

        if (name == "render_chart_preview") {
            if (!passes_maturity_gate(name))
                return tools::text_tool_result(std::string(tools::text::unknown_tool_prefix) + name, true);
            auto preview = render_chart_preview_via_hub(hub, arguments);
            if (auto* result = std::get_if<nlohmann::json>(&preview))
                return std::move(*result);
            return error_with_duration(std::move(std::get<std::string>(preview)), started);
        }

        ToolOutcome outcome = tools::call_tool(hub, name, std::move(arguments));
        bool is_error = outcome.is_error();
        return tools::text_tool_result(tools::append_duration(std::move(outcome.text), common::elapsed_ms(started)), is_error);
    } catch (const std::exception& error) {
        // Nothing here should throw; should a library still do so, the client
        // gets an error result instead of a broken session.
        return error_with_duration(std::string("internal error: ") + error.what(), started);
    }
}

} // namespace mcp
