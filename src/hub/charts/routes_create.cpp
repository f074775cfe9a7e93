// POST /mcp/create and /mcp/edit open a chart window and answer once it is
// saved or gone; /mcp/create_async, /mcp/edit_async and /mcp/open_async answer
// as soon as the window exists (create_async can instead create the chart in
// the browser extension's Slides tab).

#include "common/ascii.h"
#include "hub/shell/boot_payload.h"
#include "hub/charts/chart_windows.h"
#include "hub/charts/chart_png.h"
#include "hub/charts/chart_routes.h"
#include "hub/charts/round_trips.h"
#include "hub/charts/route_bodies.h"


#include <filesystem>

namespace hub::http {

namespace asio = boost::asio;

namespace {

// Turns an optional text into a JSON string, or into JSON null when it is empty; used for the
// slideId the extension is sent.
nlohmann::json text_or_null(const std::optional<std::string>& value)
{
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// The chart document a create carries: chart_data, else chartData, else the
// body's other members (so a client may post the document as the body).
nlohmann::json create_chart_data(const CreateBody& body)
{
    // Only null falls through, so an explicitly empty chart_data {} still wins over a filled
    // chartData.
    if (!body.chart_data.is_null())
        return body.chart_data;
    if (!body.chart_data_camel.is_null())
        return body.chart_data_camel;
    return body.others;
}

// Null and {} count as no document; an empty array or a scalar does not.
bool is_empty_chart_data(const nlohmann::json& data) { return data.is_null() || (data.is_object() && data.empty()); }

// What an asynchronously opened window is recorded with, for GET /mcp/get
// and the readiness wait.
struct OpenedWindowRecord {
    std::optional<std::string> png_path;
    nlohmann::json chart_data;
};

// Runs on the UI thread in the step that opened the window: its destruction
// runs there too, so it always comes after this and forgets what is recorded
// here (a record made later would outlive a window closed in between). A
// poisoned map is an error; the window stays open.
common::Result<void> record_opened_window(HubContext& hub, const std::string& label, OpenedWindowRecord record)
{
    // The mark is set before either lock is tried, so a failed lock leaves the window marked but
    // its records incomplete.
    mark_mcp_window(hub, label);
    {
        // The outcome written here replaces any earlier entry under the same label.
        auto results = hub.state.mcp_results.lock();
        if (!results)
            return common::Error(500, std::string(text::lock_mcp_results));
        (*results)[label] = McpSaveOutcome { std::nullopt, std::move(record.png_path), false };
    }
    {
        // The two maps are locked one after the other and never together; the results lock is
        // released before this one is taken.
        auto data = hub.state.mcp_chart_data.lock();
        if (!data)
            return common::Error(500, std::string(text::lock_mcp_chart_data));
        (*data)[label] = std::move(record.chart_data);
    }
    return {};
}

// Runs `open` (which yields the label of the window it opened or chose) and
// records the window in the same UI-thread step.
asio::awaitable<common::Result<std::string>> open_recorded_window(HubContext& hub,
    std::function<common::Result<std::string>()> open, OpenedWindowRecord record)
{
    // Opening and recording run in one UI job, so no UI step, such as the window's destruction,
    // can fall between them. A failure of open becomes a 500 carrying its text, whatever code it
    // had.
    auto work = [&hub, open = std::move(open), record = std::move(record)]() mutable -> common::Result<std::string> {
        auto label = open();
        if (!label)
            return common::Error(500, label.error().message);
        if (auto recorded = record_opened_window(hub, *label, std::move(record)); !recorded)
            return recorded.error();
        return label;
    };
    auto label = co_await on_ui<std::string>(hub, std::function<common::Result<std::string>()>(std::move(work)));
    // An error whose code is 0 is answered as 500; any other code is kept as it came.
    if (!label)
        co_return common::Error(label.error().code == 0 ? 500 : label.error().code, label.error().message);
    co_return label;
}

asio::awaitable<common::Result<std::string>> open_window(HubContext& hub, nlohmann::json boot_payload,
    OpenedWindowRecord record)
{
    // The payload is moved into the job and moved again when the job runs, so the job is meant to
    // run once.
    std::function<common::Result<std::string>()> open = [&hub, payload = std::move(boot_payload)]() mutable {
        return open_chart_window(hub, std::move(payload));
    };
    co_return co_await open_recorded_window(hub, std::move(open), std::move(record));
}

asio::awaitable<common::Result<std::optional<nlohmann::json>>> read_chart_file(RouteContext& context, std::string path)
{
    // The PNG is read on the blocking pool rather than on the server's executor. The reader yields
    // an error when the file cannot be read, and nullopt when the file holds no chart.
    return on_blocking_pool<std::optional<nlohmann::json>>(context.server, [path = std::move(path)] {
        return charts::read_chart_data_from_png_file(std::filesystem::path(path));
    });
}

// The chart document of a chart file: 500 with the reader's text when it
// cannot be read, 400 when the PNG carries no chart.
asio::awaitable<RouteOutcome> chart_document_of_file(RouteContext& context, const std::string& path)
{
    auto stored = co_await read_chart_file(context, path);
    if (!stored)
        co_return common::Error(500, stored.error().message);
    if (!*stored)
        co_return common::Error(400, std::string(text::no_chart_data_in_png));
    co_return std::move(**stored);
}

asio::awaitable<RouteOutcome> create_in_hub_window(HubContext& hub, const CreateBody& body)
{
    // Null and {} are both made null here, so either one takes the second branch below.
    nlohmann::json chart_data = create_chart_data(body);
    if (is_empty_chart_data(chart_data))
        chart_data = nullptr;
    // Starts as an error with an empty message; each branch overwrites it.
    common::Result<std::string> label = common::Error(500, std::string());
    // With a document, a new window boots with it and the document is recorded. Without one,
    // open_mcp_chart_window yields the label, the window is shown and focused, and null is
    // recorded as its document.
    if (!chart_data.is_null()) {
        auto boot = chart_boot_payload(chart_data, std::nullopt);
        auto opened = open_window(hub, std::move(boot), OpenedWindowRecord { std::nullopt, chart_data });
        label = co_await std::move(opened);
    } else {
        std::function<common::Result<std::string>()> choose = [&hub]() -> common::Result<std::string> {
            auto label = open_mcp_chart_window(hub);
            // The results of show and focus are discarded, so a window that cannot be shown or
            // focused still answers with its label.
            if (label) {
                (void)hub.desktop.windows.show_window(*label);
                (void)hub.desktop.windows.focus_window(*label);
            }
            return label;
        };
        auto chosen = open_recorded_window(hub, std::move(choose), OpenedWindowRecord { std::nullopt, nullptr });
        label = co_await std::move(chosen);
    }
    if (!label)
        co_return label.error();
    // For a desktop window, chart_ref and window_label hold the same label.
    nlohmann::json reply = { { "chart_ref", *label }, { "status", "unsaved" }, { "surface", "desktop" },
        { "window_label", *label } };
    co_return reply;
}

asio::awaitable<RouteOutcome> create_in_extension(HubContext& hub, const CreateBody& body)
{
    auto& bridge_state = hub.state.bridge;
    // The checks run in this order, and the first that fails answers 502: extension not connected,
    // extension still reconciling, an extension chart session already open (its chart_ref named in
    // the text), no active Slides tab, no connected extension peer.
    if (!bridge_state.extension_connected.load())
        co_return common::Error(502, std::string(text::extension_not_connected));
    if (bridge_state.syncing.load())
        co_return common::Error(502, std::string(bridge::text::extension_reconciling));
    auto open_sessions = bridge::snapshot_ce_sessions(bridge_state.sessions, bridge_state.flags());
    if (!open_sessions.empty()) {
        co_return common::Error(502, std::string(text::ce_already_open_prefix) + open_sessions.front().chart_ref
                + std::string(text::ce_already_open_suffix));
    }
    auto tab = bridge::active_slides_tab(bridge_state.sessions);
    if (!tab)
        co_return common::Error(502, std::string(text::no_slides_tab));
    auto peer = bridge::connected_peer(bridge_state.sessions, bridge::PeerKind::extension);
    if (!peer)
        co_return common::Error(502, peer.error().message);

    // Unlike the desktop path, the other body members never become the document here: the order is
    // chart_data, then chartData, then null.
    nlohmann::json chart_data = !body.chart_data.is_null() ? body.chart_data : body.chart_data_camel;
    // The order is semanticCreate, then the other body members when there are any, then null. So a
    // body {foo: 1} without semanticCreate sends {foo: 1} as semanticCreate.
    nlohmann::json semantic = !body.semantic_create.is_null() ? body.semantic_create
        : !body.others.empty()                                ? body.others
                                                              : nlohmann::json(nullptr);
    nlohmann::json payload = { { "requestId", new_request_id() }, { "presentationId", tab->presentation_id },
        { "slideId", text_or_null(tab->slide_id) }, { "tabId", tab->tab_id }, { "chartData", std::move(chart_data) },
        { "semanticCreate", std::move(semantic) } };
    nlohmann::json message = { { "type", "create_chart" }, { "payload", std::move(payload) } };
    // A failed bridge call answers 502 with its text. A refused create answers 500 with the
    // extension's error, or a default text. An ok answer without a session id answers 500.
    auto answer = co_await call_bridge_peer(*peer, std::move(message), bridge_create_timeout);
    if (!answer)
        co_return common::Error(502, answer.error().message);
    if (!answer->ok)
        co_return common::Error(500, answer->error.value_or(std::string(text::ce_create_failed)));
    if (!answer->session_id)
        co_return common::Error(500, std::string(text::ce_create_no_session));
    // The reference is "ce:" followed by the session id and serves as both chart_ref and
    // window_label; for example, session s1 gives ce:s1.
    std::string ref = "ce:" + *answer->session_id;
    nlohmann::json reply = { { "chart_ref", ref }, { "status", "unsaved" }, { "surface", "ce" }, { "window_label", ref } };
    co_return reply;
}

asio::awaitable<RouteOutcome> route_create_async(HubContext& hub, const CreateBody& body)
{
    // The surface is compared case-insensitively and defaults to desktop. Only ce, in any case,
    // goes to the extension; a value such as Desktop or xyz takes the desktop path.
    std::string surface = common::ascii_lowercase(body.surface.value_or("desktop"));
    if (surface == "ce")
        co_return co_await create_in_extension(hub, body);
    co_return co_await create_in_hub_window(hub, body);
}

asio::awaitable<common::Result<std::optional<std::filesystem::path>>> choose_chart_file(HubContext& hub)
{
    // Wraps the callback-based file dialog as an awaitable. The completion is shared so the
    // dialog's callback can hold it, and it is built together with an error answer naming the
    // stopped shell. The callback completes it with the chosen path, or with nullopt when nothing
    // was chosen.
    return asio::async_initiate<decltype(asio::use_awaitable),
        void(common::Result<std::optional<std::filesystem::path>>)>(
        [&hub](auto handler) {
            using Answer = common::Result<std::optional<std::filesystem::path>>;
            auto pending = common::share(
                asio_completion<Answer>(std::move(handler), Answer(common::Error(std::string(text::shell_stopped)))));
            platform::FileDialogOptions options;
            // Only png files are offered, because a chart is read back from its PNG.
            options.filter = platform::FileFilter { std::string(text::open_file_filter), { "png" } };
            hub.desktop.dialogs.show_open_file_dialog(std::move(options),
                [pending](std::optional<std::filesystem::path> chosen) { (void)(*pending)(std::move(chosen)); });
        },
        asio::use_awaitable);
}

} // namespace

asio::awaitable<HttpResponse> create_route(RouteContext& context, HubContext& hub)
{
    auto body = create_body_from(context.record);
    // The waiting create passes an empty document on as it came.
    auto boot = chart_boot_payload(create_chart_data(body), std::nullopt);
    // Waits without a limit until the window is saved or goes away, then turns the outcome into
    // the response.
    auto wait = open_window_and_await_result(hub, std::move(boot));
    auto outcome = co_await std::move(wait);
    co_return outcome_response(outcome);
}

asio::awaitable<HttpResponse> edit_route(RouteContext& context, HubContext& hub)
{
    auto body = edit_body_from(context.record);
    // The file is read before any window opens, so a PNG without a chart answers 400 and nothing
    // opens.
    auto document = co_await chart_document_of_file(context, body.file_path);
    if (!document)
        co_return error_response(document.error());
    auto boot = chart_boot_payload(std::move(*document), body.file_path);
    auto wait = open_window_and_await_result(hub, std::move(boot));
    auto outcome = co_await std::move(wait);
    co_return outcome_response(outcome);
}

asio::awaitable<HttpResponse> create_async_route(RouteContext& context, HubContext& hub)
{
    auto body = create_body_from(context.record);
    auto outcome = co_await route_create_async(hub, body);
    co_return outcome_response(outcome);
}

asio::awaitable<HttpResponse> edit_async_route(RouteContext& context, HubContext& hub)
{
    auto body = edit_body_from(context.record);
    auto document = co_await chart_document_of_file(context, body.file_path);
    if (!document)
        co_return error_response(document.error());
    // Unlike edit_route, the window is recorded with the file path as its png_path and the
    // document as its chart data. This lets GET /mcp/get and the readiness wait see the window
    // before any save. The document is copied into the boot payload before it is moved into the
    // record.
    auto boot = chart_boot_payload(*document, body.file_path);
    auto opened = open_window(hub, std::move(boot), OpenedWindowRecord { body.file_path, std::move(*document) });
    auto label = co_await std::move(opened);
    if (!label)
        co_return error_response(label.error());
    nlohmann::json reply = { { "status", "unsaved" }, { "window_label", *label } };
    co_return HttpResponse::json(reply);
}

asio::awaitable<HttpResponse> open_async_route(RouteContext& context, HubContext& hub)
{
    auto body = open_body_from(context.record);
    std::string path;
    // A path in the body is used as given; without one, the user picks a file in the open dialog.
    if (body.file_path) {
        path = *body.file_path;
    } else {
        auto chosen = co_await choose_chart_file(hub);
        if (!chosen)
            co_return error_response(chosen.error());
        // A dialog closed without a choice answers {cancelled: true} as a normal JSON reply and
        // opens no window.
        if (!*chosen) {
            nlohmann::json cancelled = { { "cancelled", true } };
            co_return HttpResponse::json(cancelled);
        }
        path = (*chosen)->string();
    }
    auto document = co_await chart_document_of_file(context, path);
    if (!document)
        co_return error_response(document.error());
    auto boot = chart_boot_payload(*document, path);
    auto opened = open_window(hub, std::move(boot), OpenedWindowRecord { path, std::move(*document) });
    auto label = co_await std::move(opened);
    if (!label)
        co_return error_response(label.error());
    // The answer says saved, unlike the unsaved answer of edit_async, even though both open a
    // window on a file from disk.
    nlohmann::json reply = { { "file_path", path }, { "status", "saved" }, { "window_label", *label } };
    co_return HttpResponse::json(reply);
}

} // namespace hub::http
