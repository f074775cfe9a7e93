#pragma once
// Round trips from an HTTP route to the page of a chart window. A route never
// calls into a page and never blocks a thread: it registers a one-shot reply
// channel under a fresh request id in a pending map of AppState, sends the
// page the request twice (a window event, and a call of the page's window
// function made as soon as the page defines it, with the request as data),
// and is resumed when the page's report command hands the answer over, or
// when the limit passes. Whatever way the wait ends, its pending entry is
// gone afterwards; a window that is destroyed ends its waits at once. Every
// request carries a "deadline" (Unix time in ms, a little before the limit):
// the page never applies or writes anything for a request past it, so one
// answered as timed out is never carried out afterwards. That deadline only
// spares the page work: an operation's page changes the chart only with the
// Hub's leave (the page command claim_mcp_op), given while the round trip
// still waits and refused after, and a round trip whose page has it waits
// for the page's answer past its limit. So "timed out" and a change made
// never go together, whatever the page's clock says.
//
// Use from a route handler (a coroutine on the server's executor):
//
//   HubContext& hub = ...;   // HubHost::hub_context()
//   auto trip = run_chart_op_in_window(hub, label, op, args);
//   auto result = co_await std::move(trip);
//   if (!result) co_return HttpResponse::text(result.error().code, result.error().message);
//   const ChartOpResult& page = *result;   // ok false is the page's own failure
//
// (Start the operation in its own statement and co_await the named result:
// g++ 12 destroys non-trivial temporaries of a co_await expression twice,
// GCC bug 100611, fixed for GCC 13; needed until the build uses GCC 13.)
//
// Every operation yields its value or an Error whose `code` is the HTTP status
// and whose `message` is the exact plain-text body the route sends. The
// limits come from HubContext::limits (45 s for a page's answer, 20 s of
// readiness before an operation or an export), so tests can shorten them.
//
// Anything else a route needs from the desktop (force_close_window, a menu
// action) runs on the UI thread through on_ui() below.

#include "common/result.h"
#include "hub/shell/app_state.h"
#include "hub/shell/hub_context.h"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace hub::http {

// The page's readiness flag for the label (false when unknown), or
// (500, "failed to lock mcp ready map").
[[nodiscard]] common::Result<bool> chart_window_ready(AppState& state, const std::string& label);

// What a readiness wait waits for. `drawn_chart`: the chart drawn on screen
// (GET /mcp/wait_ready). `page_request`: a page able to take a request; one
// settled on a document it could not draw takes it at once, and the request
// answers through its own failures (a read that needs the drawn chart, an
// export), while a change can still replace the document.
enum class ReadyFor { drawn_chart, page_request };

// Waits until the window's page reports itself ready: the report wakes the
// wait at once, and the flag is read again every limits.ready_poll besides. limit_ms: none gives limits.default_ready, 0 counts as
// 1 ms. At the limit a chart document the page reported (not null) counts as
// ready, unless the page reported that it could not draw it or, for the drawn
// chart, an apply waits that the page has not taken. With patches_through,
// it ends too once the page has answered every patch the window was sent up
// to that turn. Errors: (404,
// "window not found") also when the window goes away while waiting; (408,
// "chart did not become ready in time"), at once for a window whose lost
// page the Hub no longer loads by itself; lock texts. `request`: the page
// request's key (enter_page_request), which passes the wait once the offers
// to a page loaded after a loss reach it in its turn.
boost::asio::awaitable<common::Result<void>> await_chart_window_ready(HubContext& hub, std::string label,
    std::optional<std::uint64_t> limit_ms, ReadyFor ready_for = ReadyFor::drawn_chart,
    std::optional<std::uint64_t> request = std::nullopt, std::optional<std::uint64_t> patches_through = std::nullopt);

// Runs one chart operation in the window's page: event "quillframe:mcp-op"
// and the page function __quillframeChartOp(op, args, requestId, deadline). The
// page's result comes back as it was reported (ok false included). A window
// closed meanwhile, a page lost before it answered (it comes back without
// the operation's change) and a window whose lost page the Hub no longer
// loads give ok false with "chart op channel closed"; a page lost before it
// answered an operation whose change stays (the user's edit or a later
// answer above it) gives ok true with details null. Errors:
// 404, the readiness wait's, (500, "failed to lock pending mcp ops"),
// (408, "chart op timed out"), at the limit unless the page has been given
// leave to change the chart by then, or as soon as the page reports the
// request past its deadline (it changed nothing).
boost::asio::awaitable<common::Result<ChartOpResult>> run_chart_op_in_window(HubContext& hub, std::string label,
    std::string op, nlohmann::json args);

// Several operations in one request: the page runs them in order as one
// change and settles once, so a chart built in steps waits for one render
// instead of one per step. `ops` is a list of {op, args}. The page stops at
// the first failure and before a canvas change that follows another change;
// its details list one result per operation it ran ({ok, error, details}).
// A page lost before it answered a request whose changes stay gives ok true
// with one result {ok true, details null} for each change it had reported:
// a step that runs changes the chart, so those are the steps it ran, and
// the steps after them are not in the chart the page comes back with.
// Otherwise the answers and errors of run_chart_op_in_window.
boost::asio::awaitable<common::Result<ChartOpResult>> run_chart_ops_in_window(HubContext& hub, std::string label,
    nlohmann::json ops);

struct ExportDimensions {
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
};
struct PngExportRequest {
    std::optional<std::string> file_path;
    std::optional<std::string> background_color;
    std::optional<std::uint32_t> scale_factor;
    std::optional<ExportDimensions> dimensions;
};

// Has the page render and write a PNG: event "quillframe:mcp-export-png" and
// __quillframeExportPng(payload). The report always carries png_path. Once
// the page is ready the export takes its pixels from AppState::raster_budget
// (the save below too), waiting its turn within the 45 s of its answer; a
// turn that does not come in time is (408, "png export timed out") and the
// page is never asked.
// Errors: (400, "png export too large: ...") for an image above 2^27 pixels,
// before the page is asked (charts/export_size.h); 404, the readiness wait's, (500, "failed to lock pending mcp
// exports"), (408, "png export timed out"), (500, "png export failed") when
// the page reports no path or the window goes away. A page that reports no
// path with a reason has it appended: "png export failed: <reason>" (the
// same for the SVG export and the save below).
boost::asio::awaitable<common::Result<ChartExportReport>> export_png_from_window(HubContext& hub, std::string label,
    PngExportRequest request);

// The path an SVG export wrote and what the chart left out to draw at its
// size (the page's report, as a PNG export's).
struct SvgExportReport {
    std::string svg_path;
    std::vector<std::string> notes;
};

// The same round trip for the clean SVG ("quillframe:mcp-export-svg",
// __quillframeExportSvg; payload {filePath, requestId}, file_path passed on
// unchanged or null): the path the page wrote with the chart's notes, or 404,
// the readiness wait's errors, (408, "svg export timed out"), (500, "svg
// export failed").
boost::asio::awaitable<common::Result<SvgExportReport>> export_svg_from_window(HubContext& hub, std::string label,
    std::optional<std::string> file_path);

// The same for a save to `file_path` (chosen by the route):
// "quillframe:mcp-save-png", __quillframeSavePng; the path the page wrote,
// or 404, the readiness wait's errors, (408, "png save timed out"),
// (500, "png save failed").
boost::asio::awaitable<common::Result<std::string>> save_png_from_window(HubContext& hub, std::string label,
    std::string file_path);

// Opens a chart window with the boot payload and waits, without a limit,
// until it is saved ({"json_path", "png_path"}) or goes away
// ({"cancelled": true}). The waiter is registered in the same UI-thread step
// that creates the window, so a window destroyed at once still answers.
// Errors: (500, the creation's text), (500, "failed to lock pending mcp
// requests") with the window left open.
boost::asio::awaitable<common::Result<nlohmann::json>> open_window_and_await_result(HubContext& hub,
    nlohmann::json boot_payload);

// Runs `work` on the UI thread and resumes the route with its result. A job
// the UI thread did not reach within limits.ui_call is withdrawn, nothing of
// it done, and fails with "timed out waiting for the desktop event loop"; a
// job it started is waited for, however long it takes, and answers what it
// did. So a route's time-out always means that its job changed nothing.
template <class T>
boost::asio::awaitable<common::Result<T>> on_ui(HubContext& hub, std::function<common::Result<T>()> work);

// True when a window with the label exists (chart windows are looked up in
// the shared state, others on the UI thread).
boost::asio::awaitable<bool> window_exists(HubContext& hub, std::string label);

} // namespace hub::http

#include "hub/charts/ui_test_limit.h"
#include "hub/runtime/ui_call.h"

#include <boost/asio/use_awaitable.hpp>

namespace hub::http {

template <class T>
boost::asio::awaitable<common::Result<T>> on_ui(HubContext& hub, std::function<common::Result<T>()> work)
{
    if (hub.ui_job_started) {
        work = [started = hub.ui_job_started, work = std::move(work)]() -> common::Result<T> {
            started();
            return work();
        };
    }
    if (hub.ui_job_limit) {
        if (auto limit = hub.ui_job_limit()) {
            auto held = on_ui_within_test_limit<T>(hub.desktop.ui, std::move(limit), std::move(work));
            co_return co_await std::move(held);
        }
    }
    auto operation = async_call_on_ui<T>(hub.desktop.ui, hub.limits.ui_call, std::move(work), boost::asio::use_awaitable);
    co_return co_await std::move(operation);
}

} // namespace hub::http
