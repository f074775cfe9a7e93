// POST /mcp/export_png, /mcp/export_svg, /mcp/save, /mcp/save_as and
// /mcp/close: files made from a chart, and the end of its editing.

#include "common/atomic_file.h"
#include "common/paths.h"
#include "common/unicode_trim.h"
#include "hub/charts/chart_windows.h"
#include "hub/charts/chart_routes.h"
#include "hub/charts/round_trips.h"
#include "hub/charts/route_bodies.h"
#include "tool_table/chart_ref.h"


#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

namespace hub::http {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

nlohmann::json text_or_null(const std::optional<std::string>& value)
{
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

nlohmann::json size_or_null(std::optional<uint32_t> value)
{
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// A path from a request body is used as given, but its folder must exist: a
// mistyped folder is reported, never created.
common::Result<void> require_existing_folder(const fs::path& file)
{
    auto folder = file.parent_path();
    if (folder.empty())
        return {};
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return common::Error(400, std::string(text::folder_missing) + folder.string());
    return {};
}

// A relative path would be taken against the Hub's working folder, which the
// caller neither sees nor chose, and the reply would name it relative. It is
// made absolute here, so the file lands where the reply says it is.
std::optional<std::string> absolute_request_path(const std::optional<std::string>& file_path)
{
    if (!file_path)
        return file_path;
    auto trimmed = common::trim_unicode_whitespace(*file_path);
    if (trimmed.empty())
        return file_path;
    fs::path path { std::string(trimmed) };
    if (path.is_absolute())
        return file_path;
    std::error_code error;
    auto absolute = fs::absolute(path, error);
    if (error)
        return file_path;
    return absolute.lexically_normal().string();
}

// Copies a finished file over `target` through a temporary file in the
// target's folder, so a reader never sees half a PNG.
common::Result<void> copy_replacing(const fs::path& source, const fs::path& target)
{
    std::ifstream in(source, std::ios::binary);
    if (!in)
        return common::Error(std::string(std::strerror(errno)));
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return common::Error(std::string(std::strerror(errno)));
    // A link at the target keeps pointing at the file, which keeps its mode.
    auto written = common::replace_file_contents(target, bytes);
    if (!written)
        return written.error();
    return {};
}

// Sends `type` to the peer that shows a bridge chart, once that peer is
// connected and knows the session; the extension's message also names the tab
// and presentation it must act on. Every failure on the way is a 502.
// g++ 12 inlines Asio's coroutine frame allocator down to aligned_alloc and
// then takes the frame's own operator delete for a mismatch: a false
// positive on coroutine frames, GCC bug 109224. The pragmas can go once the
// build's compiler no longer warns here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
asio::awaitable<common::Result<bridge::BridgeRpcResult>> call_bridge_chart(HubContext& hub, bool extension,
    const std::string& session_id, const char* type, nlohmann::json payload)
{
    auto& bridge_state = hub.state.bridge;
    if (extension) {
        if (!bridge_state.extension_connected.load())
            co_return common::Error(502, std::string(text::extension_not_connected));
        auto target = bridge::require_bridge_ready(bridge_state.sessions, bridge_state.flags(), session_id);
        if (!target)
            co_return common::Error(502, target.error().message);
        payload["tabId"] = target->tab_id ? nlohmann::json(*target->tab_id) : nlohmann::json(nullptr);
        payload["presentationId"] = text_or_null(target->presentation_id);
    } else {
        if (!bridge_state.pptx_connected.load())
            co_return common::Error(502, std::string(text::pptx_not_connected));
        if (auto session = bridge::find_pptx_session(bridge_state.sessions, session_id); !session)
            co_return common::Error(502, session.error().message);
    }
    auto peer = bridge::connected_peer(bridge_state.sessions,
        extension ? bridge::PeerKind::extension : bridge::PeerKind::presentation);
    if (!peer)
        co_return common::Error(502, peer.error().message);
    nlohmann::json message = { { "type", type }, { "payload", std::move(payload) } };
    auto answer = co_await call_bridge_peer(*peer, std::move(message), bridge_call_timeout);
    if (!answer)
        co_return common::Error(502, answer.error().message);
    co_return std::move(*answer);
}
#pragma GCC diagnostic pop

asio::awaitable<RouteOutcome> export_through_bridge(RouteContext& context, HubContext& hub, mcp::ChartHead head,
    const std::string& session_id, const ExportBody& body)
{
    bool extension = head == mcp::ChartHead::ce;
    nlohmann::json payload = { { "requestId", new_request_id() }, { "sessionId", session_id },
        { "scaleFactor", body.scale_factor ? nlohmann::json(*body.scale_factor) : nlohmann::json(nullptr) },
        { "backgroundColor", text_or_null(body.background_color) } };
    auto answer = co_await call_bridge_chart(hub, extension, session_id, "export_png", std::move(payload));
    if (!answer)
        co_return answer.error();
    if (!answer->ok)
        co_return common::Error(500, answer->error.value_or(std::string(text::png_export_failed)));
    if (!answer->png_path)
        co_return common::Error(500, std::string(text::png_export_failed));

    std::string png_path = *answer->png_path;
    if (body.file_path && !body.file_path->empty()) {
        fs::path target(*body.file_path);
        auto copied_work = [source = fs::path(png_path), target]() -> common::Result<void> {
            if (auto folder = require_existing_folder(target); !folder)
                return folder.error();
            return copy_replacing(source, target);
        };
        auto copied = co_await on_blocking_pool<void>(context.server, std::move(copied_work));
        if (!copied)
            co_return common::Error(500, std::string(text::copy_png_failed) + copied.error().message);
        png_path = *body.file_path;
    }
    nlohmann::json reply = { { "ok", true }, { "png_path", png_path }, { "width", size_or_null(answer->width) },
        { "height", size_or_null(answer->height) }, { "canvas_width", size_or_null(answer->width) },
        { "canvas_height", size_or_null(answer->height) }, { "surface", extension ? "ce" : "pptx" },
        { "note", extension ? text::ce_export_note : text::pptx_export_note } };
    co_return reply;
}

// The folder a page is asked to write into: a path given in a body must name
// an existing folder (the page trims the path the same way).
common::Result<void> check_requested_folder(const std::optional<std::string>& file_path)
{
    if (!file_path)
        return {};
    auto trimmed = common::trim_unicode_whitespace(*file_path);
    if (trimmed.empty())
        return {};
    return require_existing_folder(fs::path(std::string(trimmed)));
}

// The same on the file pool: a folder check stats the disk, and a stalled
// folder must hold a thread that routes' file work owns (the route answering
// at its limit), never an I/O thread.
asio::awaitable<common::Result<void>> check_requested_folder(ServerContext& server, std::optional<std::string> file_path)
{
    auto work = [file_path = std::move(file_path)] { return check_requested_folder(file_path); };
    auto checking = on_blocking_pool<void>(server, std::move(work));
    co_return co_await std::move(checking);
}

asio::awaitable<RouteOutcome> export_from_hub_window(
    ServerContext& server, HubContext& hub, const std::string& label, const ExportBody& body)
{
    if (auto folder = co_await check_requested_folder(server, body.file_path); !folder)
        co_return folder.error();
    PngExportRequest request;
    request.file_path = body.file_path;
    request.background_color = body.background_color;
    request.scale_factor = body.scale_factor;
    if (body.dimensions)
        request.dimensions = ExportDimensions { body.dimensions->width, body.dimensions->height };
    auto trip = export_png_from_window(hub, label, std::move(request));
    auto report = co_await std::move(trip);
    if (!report)
        co_return report.error();
    nlohmann::json reply = { { "ok", true }, { "png_path", text_or_null(report->png_path) },
        { "width", size_or_null(report->width) }, { "height", size_or_null(report->height) },
        { "canvas_width", size_or_null(report->canvas_width) }, { "canvas_height", size_or_null(report->canvas_height) },
        { "surface", "desktop" } };
    if (!report->notes.empty())
        reply["notes"] = report->notes;
    co_return reply;
}

// Names handed out for default saves and not yet seen on disk, so two saves
// in the same millisecond get their own files.
std::mutex g_reserved_mutex;
std::set<std::string> g_reserved_names;

// ~/.quillframe/exports/chart-save-<local time>.png, "-2", "-3"... when that
// name is taken; the folder is created.
common::Result<std::string> default_save_path()
{
    auto home = common::home_dir();
    if (!home)
        return common::Error(500, home.error().message);
    fs::path folder = *home / ".quillframe" / "exports";
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return common::Error(500, std::string(text::create_export_dir_failed) + error.message());

    auto now = std::chrono::system_clock::now();
    auto seconds = std::chrono::system_clock::to_time_t(now);
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local {};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    char base[48];
    std::snprintf(base, sizeof base, "chart-save-%s-%03d", stamp, static_cast<int>(millis));

    std::scoped_lock lock(g_reserved_mutex);
    if (g_reserved_names.size() > 1000)
        g_reserved_names.clear();
    for (int number = 1;; ++number) {
        std::string name = std::string(base) + (number == 1 ? "" : "-" + std::to_string(number)) + ".png";
        auto candidate = (folder / name).string();
        if (g_reserved_names.contains(candidate) || fs::exists(candidate, error))
            continue;
        g_reserved_names.insert(candidate);
        return candidate;
    }
}

asio::awaitable<RouteOutcome> route_export_png(RouteContext& context, HubContext& hub, const ExportBody& body)
{
    auto ref = mcp::tools::parse_chart_ref(body.window_label);
    if (ref.head != mcp::ChartHead::hub)
        co_return co_await export_through_bridge(context, hub, ref.head, ref.id, body);
    co_return co_await export_from_hub_window(context.server, hub, ref.id, body);
}

asio::awaitable<RouteOutcome> close_bridge_chart(HubContext& hub, mcp::ChartHead head, const std::string& session_id)
{
    bool extension = head == mcp::ChartHead::ce;
    auto& bridge_state = hub.state.bridge;
    nlohmann::json payload = { { "requestId", new_request_id() }, { "sessionId", session_id } };
    auto answer = co_await call_bridge_chart(hub, extension, session_id, "close_chart", std::move(payload));
    if (!answer)
        co_return answer.error();
    // The peer has answered: whatever it says, its session is over for the Hub.
    if (extension)
        bridge::remove_ce_session(bridge_state.sessions, session_id);
    else
        bridge::remove_pptx_session(bridge_state.sessions, session_id);
    if (!answer->ok) {
        co_return common::Error(500,
            answer->error.value_or(std::string(extension ? text::close_ce_failed : text::close_pptx_failed)));
    }
    nlohmann::json reply = { { "ok", true }, { "surface", extension ? "ce" : "pptx" } };
    co_return reply;
}

// On the UI thread: closes a Hub window without the unsaved-changes prompt,
// unless the user's own unsaved work is in it.
common::Result<void> close_hub_window(HubContext& hub, const std::string& label)
{
    if (hub.desktop.windows.window_exists(label)) {
        bool created_for_mcp = false;
        if (auto created = hub.state.mcp_created_windows.lock())
            created_for_mcp = created->contains(label);
        bool dirty = false;
        if (auto states = hub.state.window_states.lock()) {
            auto entry = states->find(label);
            dirty = entry != states->end() && entry->second;
        }
        if (dirty && !created_for_mcp)
            return common::Error(409, std::string(text::unsaved_changes));
    }
    return force_close_window(hub, label);
}

} // namespace

asio::awaitable<HttpResponse> export_png_route(RouteContext& context, HubContext& hub)
{
    auto body = export_body_from(context.record);
    body.file_path = absolute_request_path(body.file_path);
    auto outcome = co_await route_export_png(context, hub, body);
    co_return outcome_response(outcome);
}

asio::awaitable<HttpResponse> export_svg_route(RouteContext& context, HubContext& hub)
{
    auto body = window_path_body_from(context.record);
    body.file_path = absolute_request_path(body.file_path);
    if (auto folder = co_await check_requested_folder(context.server, body.file_path); !folder)
        co_return error_response(folder.error());
    // The path goes to the page as given; the page trims it.
    auto trip = export_svg_from_window(hub, body.window_label, body.file_path);
    auto written = co_await std::move(trip);
    if (!written)
        co_return error_response(written.error());
    nlohmann::json reply = { { "ok", true }, { "svg_path", written->svg_path } };
    // As a PNG export's: only when the chart left something out.
    if (!written->notes.empty())
        reply["notes"] = written->notes;
    co_return HttpResponse::json(reply);
}

asio::awaitable<HttpResponse> save_route(RouteContext& context, HubContext& hub)
{
    auto body = window_path_body_from(context.record);
    auto lookup = window_exists(hub, body.window_label);
    if (!co_await std::move(lookup))
        co_return HttpResponse::text(404, std::string(text::window_not_found));
    std::string path;
    std::string given = body.file_path.value_or("");
    auto trimmed = common::trim_unicode_whitespace(given);
    if (!trimmed.empty()) {
        path = *absolute_request_path(std::string(trimmed));
        if (auto folder = co_await check_requested_folder(context.server, path); !folder)
            co_return error_response(folder.error());
    } else {
        // It makes the exports folder and looks for a free name: file work.
        auto choosing = on_blocking_pool<std::string>(context.server, [] { return default_save_path(); });
        auto chosen = co_await std::move(choosing);
        if (!chosen)
            co_return error_response(chosen.error());
        path = *chosen;
    }
    auto trip = save_png_from_window(hub, body.window_label, path);
    auto written = co_await std::move(trip);
    if (!written)
        co_return error_response(written.error());
    nlohmann::json reply = { { "ok", true }, { "png_path", *written }, { "status", "saved" } };
    co_return HttpResponse::json(reply);
}

asio::awaitable<HttpResponse> save_as_route(RouteContext& context, HubContext& hub)
{
    auto body = window_path_body_from(context.record);
    auto handed_work = [&]() -> common::Result<bool> {
        if (!hub.desktop.windows.window_exists(body.window_label))
            return false;
        // The page runs its own Save As, with the native dialog; the route
        // does not wait for the user.
        hub.desktop.windows.call_page_function(body.window_label, "__quillframeMenuAction",
            nlohmann::json::array({ "menu:save-as" }), {}, nullptr);
        return true;
    };
    auto handed = co_await on_ui<bool>(hub, std::function<common::Result<bool>()>(std::move(handed_work)));
    if (!handed)
        co_return error_response(handed.error());
    if (!*handed)
        co_return HttpResponse::text(404, std::string(text::window_not_found));
    nlohmann::json reply = { { "ok", true } };
    co_return HttpResponse::json(reply);
}

asio::awaitable<HttpResponse> close_route(RouteContext& context, HubContext& hub)
{
    auto body = window_path_body_from(context.record);
    auto ref = mcp::tools::parse_chart_ref(body.window_label);
    if (ref.head != mcp::ChartHead::hub) {
        auto outcome = co_await close_bridge_chart(hub, ref.head, ref.id);
        co_return outcome_response(outcome);
    }
    auto closed_work = [&]() -> common::Result<bool> {
        auto result = close_hub_window(hub, ref.id);
        if (!result)
            return result.error();
        return true;
    };
    auto closed = co_await on_ui<bool>(hub, std::function<common::Result<bool>()>(std::move(closed_work)));
    if (!closed)
        co_return error_response(closed.error());
    nlohmann::json reply = { { "ok", true }, { "surface", "desktop" } };
    co_return HttpResponse::json(reply);
}

} // namespace hub::http
