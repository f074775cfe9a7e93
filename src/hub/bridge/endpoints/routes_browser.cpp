// GET /mcp/browser/windows, /mcp/browser/chart and /mcp/browser/export_png:
// the browser extension lists the Hub's chart windows and pulls one window's
// chart document or a PNG of it. The router has already read the query and
// checked the bridge token.

#include "common/random.h"
#include "hub/charts/chart_windows.h"
#include "hub/bridge/endpoints/bridge_routes.h"
#include "hub/charts/chart_routes.h"
#include "hub/charts/round_trips.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace hub::http {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t default_export_scale = 4;
constexpr uint32_t max_export_scale = 8;

// The two window-reading routes name Hub chart windows only; anything else is
// refused before a window is looked up.
common::Result<std::string> chart_window_label(const DecodedRecord& record)
{
    auto label = record.text("window_label").value_or("");
    if (!is_chart_label(label))
        return common::Error(400, std::string(text::not_a_chart_window));
    return label;
}

// A fresh file in the system's temporary folder for the page to write into.
common::Result<fs::path> temporary_export_path()
{
    std::error_code error;
    auto folder = fs::temp_directory_path(error);
    if (error)
        return common::Error(500, std::string(text::read_exported_png_failed) + error.message());
    return folder / ("quillframe-bridge-" + common::uuid_v4() + ".png");
}

struct ExportedPng {
    std::string bytes;
};

// Reads the page's PNG whole and removes the temporary file. A PNG the page
// reports at some other path is read but left alone: this route removes only
// the file it made up the name of.
common::Result<ExportedPng> take_exported_png(const fs::path& reported, const fs::path& requested)
{
    std::ifstream in(reported, std::ios::binary);
    if (!in)
        return common::Error(500, std::string(text::read_exported_png_failed) + std::strerror(errno));
    ExportedPng png;
    png.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad())
        return common::Error(500, std::string(text::read_exported_png_failed) + std::strerror(errno));
    in.close();
    std::error_code ignored;
    fs::remove(requested, ignored);
    return png;
}

void set_size_header(HttpResponse& response, std::string_view name, std::optional<uint32_t> value)
{
    if (value)
        response.set_header(name, std::to_string(*value));
}

} // namespace

uint32_t effective_export_scale(std::optional<uint32_t> requested)
{
    uint32_t scale = requested.value_or(default_export_scale);
    if (scale == 0)
        return 1;
    return std::min(scale, max_export_scale);
}

asio::awaitable<HttpResponse> browser_windows_route(RouteContext& context, HubContext& hub)
{
    auto windows = co_await list_chart_windows(hub, context.server.host);
    co_return HttpResponse::json(windows);
}

asio::awaitable<HttpResponse> browser_chart_route(RouteContext& context, HubContext& hub)
{
    auto label = chart_window_label(context.record);
    if (!label)
        co_return error_response(label.error());
    auto trip = run_chart_op_in_window(hub, *label, "get_chart_data", nlohmann::json::object());
    auto result = co_await std::move(trip);
    if (!result)
        co_return error_response(result.error());
    if (!result->ok)
        co_return HttpResponse::text(500, result->error.value_or(std::string(text::read_chart_data_failed)));
    const auto& details = result->details;
    if (!details || !details->is_object() || !details->contains("chart_data") || details->at("chart_data").is_null())
        co_return HttpResponse::text(500, std::string(text::chart_data_missing));
    nlohmann::json reply = { { "ok", true }, { "window_label", *label }, { "chart_data", details->at("chart_data") } };
    co_return HttpResponse::json(reply);
}

asio::awaitable<HttpResponse> browser_export_png_route(RouteContext& context, HubContext& hub)
{
    auto label = chart_window_label(context.record);
    if (!label)
        co_return error_response(label.error());
    // The temporary folder is looked up on the disk: file work.
    auto naming = on_blocking_pool<fs::path>(context.server, [] { return temporary_export_path(); });
    auto requested = co_await std::move(naming);
    if (!requested)
        co_return error_response(requested.error());

    PngExportRequest request;
    request.file_path = requested->string();
    request.scale_factor = effective_export_scale(context.record.u32("scale_factor"));
    auto trip = export_png_from_window(hub, *label, std::move(request));
    auto report = co_await std::move(trip);
    if (!report)
        co_return error_response(report.error());
    if (!report->png_path)
        co_return HttpResponse::text(500, std::string(text::png_export_failed));

    auto work = [reported = fs::path(*report->png_path), requested = *requested] {
        return take_exported_png(reported, requested);
    };
    auto png = co_await on_blocking_pool<ExportedPng>(context.server, std::move(work));
    if (!png)
        co_return error_response(png.error());

    HttpResponse response;
    response.status = 200;
    response.body = std::move(png->bytes);
    response.set_header("content-type", "image/png");
    set_size_header(response, "x-quillframe-width", report->width);
    set_size_header(response, "x-quillframe-height", report->height);
    set_size_header(response, "x-quillframe-canvas-width", report->canvas_width);
    set_size_header(response, "x-quillframe-canvas-height", report->canvas_height);
    co_return response;
}

} // namespace hub::http
