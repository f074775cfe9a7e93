// GET /mcp/wait_ready, GET /mcp/get and GET /mcp/windows: where a chart
// stands. None of them changes anything.

#include "hub/charts/chart_png.h"
#include "hub/charts/chart_routes.h"
#include "hub/charts/round_trips.h"
#include "hub/charts/route_bodies.h"
#include "hub/charts/unanswered_applies.h"
#include "hub/charts/chart_windows.h"
#include "tool_table/chart_ref.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

namespace hub::http {

namespace asio = boost::asio;

namespace {

nlohmann::json text_or_null(const std::optional<std::string>& value)
{
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// Adapts the shell's callback-based window listing to an awaitable. The completion is built with a
// shell_stopped error alongside the handler and is shared, so the copy captured by the listing
// callback owns it until the windows arrive.
asio::awaitable<common::Result<std::vector<HostWindow>>> host_windows(HubHost& host)
{
    return asio::async_initiate<decltype(asio::use_awaitable), void(common::Result<std::vector<HostWindow>>)>(
        [&host](auto handler) {
            using Answer = common::Result<std::vector<HostWindow>>;
            auto pending = common::share(
                asio_completion<Answer>(std::move(handler), Answer(common::Error(std::string(text::shell_stopped)))));
            // The completion's return value is discarded; the callback only delivers the listed
            // windows.
            host.list_windows([pending](std::vector<HostWindow> windows) { (void)(*pending)(std::move(windows)); });
        },
        asio::use_awaitable);
}

// Per-surface messages and the surface name used in the reply, so one polling loop serves both
// peers.
struct SessionWaitTexts {
    std::string_view offline;
    std::string_view not_found;
    std::string_view timed_out;
    std::string_view surface;
};

// Polls the peer's session rows until the session reports its chart rendered.
asio::awaitable<RouteOutcome> wait_for_session(HubContext& hub, mcp::ChartHead head, const std::string& session_id,
    const WaitReadyQuery& query)
{
    // Every head other than ce is treated as pptx here; wait_ready_route never passes the hub
    // head.
    bool extension = head == mcp::ChartHead::ce;
    SessionWaitTexts texts = extension
        ? SessionWaitTexts { text::extension_offline, text::ce_session_not_found, text::ce_not_ready_in_time, "ce" }
        : SessionWaitTexts { text::pptx_offline, text::pptx_session_not_found, text::pptx_not_ready_in_time, "pptx" };
    auto& bridge_state = hub.state.bridge;
    // An absent timeout uses default_ready_wait_ms, and zero is raised to 1 ms. With timeout_ms 0,
    // a session not yet ready gets one snapshot, one poll sleep, and then 408 on the next pass.
    auto limit = std::chrono::milliseconds(query.timeout_ms ? std::max<uint64_t>(1, *query.timeout_ms) : default_ready_wait_ms);
    auto started = std::chrono::steady_clock::now();
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (;;) {
        const auto& connected = extension ? bridge_state.extension_connected : bridge_state.pptx_connected;
        // Connectivity is rechecked on every pass, so a peer that drops mid-wait ends the wait
        // with 502 rather than a timeout.
        if (!connected.load())
            co_return common::Error(502, std::string(texts.offline));
        // A fresh snapshot is taken each pass, so readiness and removals reported between polls
        // are seen.
        auto rows = extension ? bridge::snapshot_ce_sessions(bridge_state.sessions, bridge_state.flags())
                              : bridge::snapshot_pptx_sessions(bridge_state.sessions);
        auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.session_id == session_id; });
        if (row != rows.end() && row->ready) {
            // chart_ref and window_label both echo the caller's full label.
            nlohmann::json reply = { { "chart_ref", query.window_label }, { "ok", true }, { "status", "ready" },
                { "surface", texts.surface }, { "window_label", query.window_label } };
            co_return reply;
        }
        // While the extension is still reconciling its first snapshot, a
        // session it has not reported yet may still come.
        if (row == rows.end() && (!extension || !bridge_state.syncing.load()))
            co_return common::Error(404, std::string(texts.not_found) + query.window_label);
        // The deadline is tested after readiness, so a session that turns ready on the last poll
        // still succeeds. A row that is present but not ready keeps polling until then.
        if (std::chrono::steady_clock::now() - started >= limit)
            co_return common::Error(408, std::string(texts.timed_out));
        timer.expires_after(session_ready_poll);
        co_await timer.async_wait(asio::use_awaitable);
    }
}

asio::awaitable<RouteOutcome> wait_for_hub_window(HubContext& hub, const std::string& label,
    std::optional<uint64_t> timeout_ms)
{
    // Delegates the whole wait, including its timeout and error codes, to
    // await_chart_window_ready. The reply names the surface "desktop".
    auto wait = await_chart_window_ready(hub, label, timeout_ms);
    auto ready = co_await std::move(wait);
    if (!ready)
        co_return ready.error();
    nlohmann::json reply = { { "ok", true }, { "status", "ready" }, { "surface", "desktop" }, { "window_label", label } };
    co_return reply;
}

// McpChartResult keeps its declared member order.
HttpResponse chart_result_response(std::string_view status, const std::optional<std::string>& window_label,
    const std::optional<std::string>& json_path, const std::optional<std::string>& png_path, const nlohmann::json& chart_data)
{
    nlohmann::ordered_json reply = nlohmann::ordered_json::object();
    reply["status"] = status;
    reply["window_label"] = text_or_null(window_label);
    reply["json_path"] = text_or_null(json_path);
    reply["png_path"] = text_or_null(png_path);
    reply["chart_data"] = chart_data;
    // Invalid UTF-8 in chart text is replaced during the dump instead of throwing. The body is
    // built as text, so the JSON content type is set by hand.
    auto response = HttpResponse::text(200, reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    response.set_header("content-type", "application/json");
    return response;
}

// Reads a chart file off the I/O threads: files can be large and disks slow.
asio::awaitable<common::Result<std::optional<nlohmann::json>>> read_chart_file(RouteContext& context, std::string path)
{
    // The lambda owns its copy of the path, so the blocking read does not depend on the
    // coroutine's arguments. A file without chart data yields an empty optional rather than an
    // error.
    return on_blocking_pool<std::optional<nlohmann::json>>(context.server, [path = std::move(path)] {
        return charts::read_chart_data_from_png_file(std::filesystem::path(path));
    });
}

asio::awaitable<HttpResponse> get_window(RouteContext& context, HubContext& hub, const std::string& label)
{
    // The Hub holds a whole document as soon as it is applied, but a patch
    // only once the page has merged it and reported the chart: until then
    // the copy is older than what was answered applied, so wait for the page
    // to answer the patches sent so far (not for it to be ready, which a
    // stream of patches it keeps up with can put off for as long as it lasts).
    if (auto newest = newest_unanswered_patch(hub.state, label)) {
        // Waits for a drawn chart covering the newest unanswered patch, with no timeout override.
        // A failed wait is returned as the response, so stale data is never served.
        auto ready = co_await await_chart_window_ready(hub, label, std::nullopt, ReadyFor::drawn_chart, std::nullopt, newest);
        if (!ready)
            co_return error_response(ready.error());
    }
    // Each of the three maps is locked in its own scope, so only one lock is held at a time. Any
    // failure to lock gives 500.
    std::optional<McpSaveOutcome> outcome;
    {
        auto results = hub.state.mcp_results.lock();
        if (!results)
            co_return HttpResponse::text(500, std::string(text::lock_mcp_results));
        if (auto entry = results->find(label); entry != results->end())
            outcome = entry->second;
    }
    // Copied under the lock (an applied document is shared text), read after.
    HeldChart held;
    {
        auto data = hub.state.mcp_chart_data.lock();
        if (!data)
            co_return HttpResponse::text(500, std::string(text::lock_mcp_chart_data));
        if (auto entry = data->find(label); entry != data->end())
            held = entry->second;
    }
    bool dirty = false;
    {
        auto states = hub.state.window_states.lock();
        if (!states)
            co_return HttpResponse::text(500, std::string(text::lock_window_states));
        if (auto entry = states->find(label); entry != states->end())
            dirty = entry->second;
    }
    auto chart_data = held.take_document();
    // Status selection: no outcome, or one neither cancelled nor saved as PNG, is "unsaved" and
    // keeps any json_path. Otherwise a cancelled outcome is "cancelled". A saved outcome reads its
    // PNG, and a window with unsaved edits still reports "unsaved". For example, png_path set and
    // dirty true gives "unsaved" together with that png_path.
    if (!outcome || (!outcome->cancelled && !outcome->png_path))
        co_return chart_result_response("unsaved", label, outcome ? outcome->json_path : std::nullopt, std::nullopt, chart_data);
    if (outcome->cancelled)
        co_return chart_result_response("cancelled", label, outcome->json_path, std::nullopt, chart_data);
    std::string saved_path = *outcome->png_path;
    auto stored = co_await read_chart_file(context, std::move(saved_path));
    if (!stored)
        co_return HttpResponse::text(500, stored.error().message);
    // Data embedded in the saved PNG wins over the held copy. The held document is used only when
    // the PNG carries no chart data.
    co_return chart_result_response(dirty ? "unsaved" : "saved", label, outcome->json_path, outcome->png_path,
        *stored ? **stored : chart_data);
}

} // namespace

asio::awaitable<nlohmann::json> list_chart_windows(HubContext& hub, HubHost& host)
{
    std::unordered_map<std::string, std::optional<std::string>> saved_paths;
    // If the results lock fails, the listing proceeds with no saved paths, so every file_path is
    // null.
    if (auto results = hub.state.mcp_results.lock()) {
        for (const auto& [label, outcome] : *results)
            saved_paths[label] = outcome.png_path;
    }
    // A shell that cannot list its windows right now lists none.
    auto windows = co_await host_windows(host);
    nlohmann::json rows = nlohmann::json::array();
    for (const auto& window : windows ? *windows : std::vector<HostWindow> {}) {
        // Popover windows are left out. Every other window is listed, marked "chart" or "window"
        // by its label.
        if (is_popover_label(window.label))
            continue;
        auto saved = saved_paths.find(window.label);
        nlohmann::json row = { { "window_label", window.label },
            { "kind", is_chart_label(window.label) ? "chart" : "window" }, { "title", window.title },
            { "file_path", saved == saved_paths.end() ? nlohmann::json(nullptr) : text_or_null(saved->second) } };
        rows.push_back(std::move(row));
    }
    nlohmann::json reply = { { "windows", std::move(rows) } };
    co_return reply;
}

asio::awaitable<HttpResponse> wait_ready_route(RouteContext& context, HubContext& hub)
{
    auto query = wait_ready_query_from(context.record);
    auto ref = mcp::tools::parse_chart_ref(query.window_label);
    // Extension and add-in refs poll the bridge's session rows. Hub refs wait on the window named
    // by the parsed id.
    if (ref.head != mcp::ChartHead::hub) {
        auto outcome = co_await wait_for_session(hub, ref.head, ref.id, query);
        co_return outcome_response(outcome);
    }
    auto ready = co_await wait_for_hub_window(hub, ref.id, query.timeout_ms);
    co_return outcome_response(ready);
}

asio::awaitable<HttpResponse> get_chart_route(RouteContext& context, HubContext& hub)
{
    auto query = get_query_from(context.record);
    // A window label takes precedence over a path when both are given.
    if (query.window_label)
        co_return co_await get_window(context, hub, *query.window_label);
    if (!query.path)
        co_return HttpResponse::text(400, std::string(text::path_required));
    std::string path = *query.path;
    auto stored = co_await read_chart_file(context, std::move(path));
    if (!stored)
        co_return HttpResponse::text(500, stored.error().message);
    // A readable PNG without embedded chart data is a client error (400), distinct from a failed
    // read (500).
    if (!*stored)
        co_return HttpResponse::text(400, std::string(text::no_chart_data_in_png));
    // Reads by path report "saved" with null window_label and json_path, echoing the path as
    // png_path.
    co_return chart_result_response("saved", std::nullopt, std::nullopt, query.path, **stored);
}

asio::awaitable<HttpResponse> windows_route(RouteContext& context, HubContext& hub)
{
    // Listing never fails: a shell that cannot list its windows yields an empty windows array.
    auto windows = co_await list_chart_windows(hub, context.server.host);
    co_return HttpResponse::json(windows);
}

} // namespace hub::http
