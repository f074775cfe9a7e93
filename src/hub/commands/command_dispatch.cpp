/*
 * Routes each page command to its handler. invoke_handler first checks the command's grant for its
 * name, window and page. It then passes updater commands on, rejects "plugin:" operations, and
 * looks the name up in a table built once. Sync entries run on the calling thread, and task
 * entries run through hub.tasks. Both end in run_call, which screens page reports, reads the
 * arguments against the entry's declared kinds, and runs one body: ordered, deferred or plain, in
 * that order of preference. A failed grant, an unreadable argument, an entry without a body, or a
 * body that throws before returning is rejected in this file, so the page still gets an answer.
 */
#include "hub/shell/command_dispatch.h"

#include "common/debug_log.h"
#include "config/command_grants.h"
#include "hub/bridge/endpoints/bridge_commands.h"
#include "hub/charts/clipboard_commands.h"
#include "hub/charts/context_menu.h"
#include "hub/charts/drag_out.h"
#include "hub/charts/file_commands.h"
#include "hub/charts/popovers.h"
#include "hub/charts/raster_turns.h"
#include "hub/commands/connection_commands.h"
#include "hub/shell/texts.h"
#include "hub/updater/updater_commands.h"

#include <algorithm>
#include <exception>

namespace hub {

namespace {

using K = ArgKind;

// Each entry gives its name, run mode and argument kinds, then its body. The empty braces after
// the argument list pick the slot. With none, the body answers by returning. With one, it is a
// deferred body answered through a callback, as create_new_chart_window is. With two, it is an
// ordered body, as the mcp_ connection commands are.
std::vector<CommandEntry> build_table()
{
    namespace c = commands;
    namespace files = charts::commands;
    return {
        {"hub_unsaved_chart_count", RunMode::sync, {}, c::hub_unsaved_chart_count},
        {"hub_show_current_window", RunMode::sync, {}, c::hub_show_current_window},
        // The file commands write with fsync and the connection commands
        // read and write several clients' files: never on the UI thread.
        // "requestId": the Hub request a remote save or export writes for,
        // refused once that request has ended.
        {"save_chart", RunMode::sync,
            {{"pngBase64", K::text}, {"filePath", K::optional_text}, {"requestId", K::optional_text}}, {},
            files::save_chart},
        {"save_chart_as", RunMode::sync, {{"pngBase64", K::text}}, {}, files::save_chart_as},
        {"export_chart_png", RunMode::task,
            {{"pngBase64", K::text}, {"filePath", K::optional_text}, {"requestId", K::optional_text}},
            files::export_chart_png},
        {"export_chart_svg", RunMode::task,
            {{"svgData", K::text}, {"filePath", K::optional_text}, {"requestId", K::optional_text}},
            files::export_chart_svg},
        {"open_chart_file", RunMode::sync, {}, {}, files::open_chart_file},
        {"open_chart_in_new_window", RunMode::task, {}, {}, files::open_chart_in_new_window},
        {"create_new_chart_window", RunMode::task, {}, {}, c::create_new_chart_window},
        {"open_chart_dropped_path", RunMode::task, {{"path", K::text}}, {}, files::open_chart_dropped_path},
        {"open_chart_from_bytes", RunMode::task, {{"bytes", K::byte_list}}, {}, files::open_chart_from_bytes},
        {"get_window_boot", RunMode::sync, {}, c::get_window_boot},
        {"patch_window_state", RunMode::sync, {{"filePath", K::optional_text}, {"isDirty", K::boolean}},
            c::patch_window_state},
        // The page's leave to change the chart for an operation: true only
        // while the operation's round trip still waits for its answer.
        {"claim_mcp_op", RunMode::sync, {{"requestId", K::text}}, c::claim_mcp_op},
        {"report_mcp_op_result", RunMode::sync,
            {{"requestId", K::text}, {"ok", K::boolean}, {"error", K::optional_text}, {"resizeWidth", K::optional_number},
                {"resizeHeight", K::optional_number}, {"details", K::optional_json},
                {"deadlinePassed", K::optional_boolean}},
            c::report_mcp_op_result},
        {"report_mcp_export_result", RunMode::sync,
            {{"requestId", K::text}, {"pngPath", K::optional_text}, {"width", K::optional_u32},
                {"height", K::optional_u32}, {"canvasWidth", K::optional_u32}, {"canvasHeight", K::optional_u32},
                {"error", K::optional_text}, {"notes", K::optional_json}},
            c::report_mcp_export_result},
        {"report_mcp_chart_data", RunMode::sync,
            {{"chartData", K::json}, {"requestId", K::optional_text}, {"changes", K::optional_u32},
                {"applyRequestId", K::optional_text}, {"applyRefused", K::optional_boolean},
                {"appliesTaken", K::optional_json}, {"appliesRefused", K::optional_json}},
            c::report_mcp_chart_data},
        {"report_mcp_chart_ready", RunMode::sync, {{"ready", K::boolean}, {"drawFailed", K::optional_boolean}},
            c::report_mcp_chart_ready},
        {"report_close_save_result", RunMode::sync, {{"saved", K::boolean}}, c::report_close_save_result},
        // The developer eval wrapper's error report (see POST /mcp/eval).
        {"report_eval_result", RunMode::sync, {{"value", K::json}}, c::report_eval_result},
        {"clipboard_read_text", RunMode::sync, {}, {}, charts::commands::clipboard_read_text},
        {"clipboard_write_text", RunMode::sync, {{"text", K::text}}, charts::commands::clipboard_write_text},
        {"prepare_drag_export_files", RunMode::task,
            {{"pngBase64", K::text}, {"fileName", K::optional_text}, {"iconPngBase64", K::optional_text}},
            charts::commands::prepare_drag_export_files},
        // Answered once the pixels are counted for the page, without a thread.
        {"request_raster_turn", RunMode::sync, {{"pixels", K::number}, {"requestId", K::optional_text}}, {},
            charts::commands::request_raster_turn},
        {"end_raster_turn", RunMode::sync, {{"turnId", K::text}}, charts::commands::end_raster_turn},
        {"pick_native_color", RunMode::task, {{"initialHex", K::optional_text}}, {},
            charts::commands::pick_native_color},
        // Built on the UI thread and answered from there.
        {"open_popover", RunMode::sync, {{"request", K::open_popover_request}}, {}, charts::commands::open_popover},
        {"prewarm_popover", RunMode::sync, {{"kind", K::text}}, {}, charts::commands::prewarm_popover},
        {"resize_popover", RunMode::sync, {{"width", K::number}, {"height", K::number}},
            charts::commands::resize_popover},
        {"close_popover", RunMode::sync, {}, charts::commands::close_popover},
        {"popover_action", RunMode::sync, {{"action", K::json}, {"keepOpen", K::optional_boolean}},
            charts::commands::popover_action},
        {"popover_log", RunMode::sync, {{"level", K::text}, {"message", K::text}}, charts::commands::popover_log},
        {"get_popover_payload", RunMode::sync, {}, charts::commands::get_popover_payload},
        {"show_context_menu", RunMode::sync, {{"request", K::context_menu_request}},
            charts::commands::show_context_menu},
        {"hub_bridge_status", RunMode::sync, {}, bridge::commands::hub_bridge_status},
        {"hub_send_chart_to_slides", RunMode::task, {{"windowLabel", K::text}}, {}, {},
            bridge::commands::hub_send_chart_to_slides},
        {"hub_login", RunMode::task, {{"baseUrl", K::text}, {"method", K::optional_text}}, {}, c::hub_login},
        {"hub_cancel_login", RunMode::sync, {}, c::hub_cancel_login},
        {"hub_reopen_login", RunMode::sync, {}, c::hub_reopen_login},
        // The keyring commands answer from the session's own thread.
        {"hub_session_token", RunMode::sync, {}, {}, c::hub_session_token},
        {"hub_session_status", RunMode::sync, {}, {}, c::hub_session_status},
        {"hub_clear_session", RunMode::sync, {}, {}, c::hub_clear_session},
        {"set_hub_authenticated", RunMode::sync, {{"authenticated", K::boolean}}, c::set_hub_authenticated},
        {"hub_open_external_url", RunMode::sync, {{"url", K::text}}, c::hub_open_external_url},
        {"mcp_list_connections", RunMode::task, {}, {}, {}, c::mcp_list_connections},
        {"mcp_connect", RunMode::task, {{"providerId", K::text}}, {}, {}, c::mcp_connect},
        {"mcp_disconnect", RunMode::task, {{"providerId", K::text}}, {}, {}, c::mcp_disconnect},
    };
}

// A success resolves the page's promise with the value. A failure rejects it with the error's
// message as a JSON string.
void answer(const platform::CommandResponder& responder, const common::Result<nlohmann::json>& result)
{
    if (result)
        responder.resolve(*result);
    else
        responder.reject(nlohmann::json(result.error().message));
}

// Reads the arguments, runs the body and answers: the whole of one call.
void run_call(HubContext& hub, const CommandEntry& entry, const platform::PageCommand& command,
    const platform::CommandResponder& responder)
{
    // A report that screen_page_report already has an answer for gets that answer, and its
    // arguments are never read.
    if (auto screened = screen_page_report(hub, command)) {
        answer(responder, *screened);
        return;
    }
    // Arguments are checked against the kinds the entry declares. When the check fails,
    // fail_unreadable_report gets the message with the command before the page is rejected with
    // the same text.
    auto args = read_command_args(entry.name, entry.args, command.arguments);
    if (!args) {
        fail_unreadable_report(hub, command, args.error().message);
        responder.reject(nlohmann::json(args.error().message));
        return;
    }
    // An entry whose body slots are all empty is answered with the not-available text instead of
    // being called.
    if (!entry.body && !entry.deferred_body && !entry.ordered_body) {
        responder.reject(nlohmann::json(not_available_text(entry.name)));
        return;
    }
    CommandCall call {hub, command, *args};
    try {
        if (entry.ordered_body) {
            // Ordered results go to the page as text, so their members keep the order they were
            // written in; nlohmann::json would sort them by key. The dump has no indentation,
            // keeps non-ASCII characters as they are, and replaces invalid UTF-8 rather than
            // throwing.
            entry.ordered_body(call, [responder](common::Result<nlohmann::ordered_json> result) {
                if (result)
                    responder.resolve_text(result->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
                else
                    responder.reject(nlohmann::json(result.error().message));
            });
            // The ordered body answers through its callback, possibly later, so nothing is
            // answered here.
            return;
        }
        // Deferred bodies answer through the same answer helper once their callback runs.
        if (entry.deferred_body) {
            entry.deferred_body(call, [responder](common::Result<nlohmann::json> result) { answer(responder, result); });
            return;
        }
        // A plain body's returned result is the answer, sent at once.
        answer(responder, entry.body(call));
    } catch (const std::exception& error) {
        // A failing handler must still answer the page exactly once.
        responder.reject(nlohmann::json(std::string("command ") + std::string(entry.name) + " failed: " + error.what()));
    }
}

} // namespace

// The span points into a function-local static vector. It stays valid for the program's life,
// which the task path below relies on when it keeps an entry pointer.
std::span<const CommandEntry> command_table()
{
    // Built on first use only; C++ makes the initialization of a function-local static
    // thread-safe, so two first calls do not build it twice.
    static const std::vector<CommandEntry> table = build_table();
    return table;
}

const CommandEntry* find_command(std::string_view name)
{
    auto table = command_table();
    // A linear search in which the first entry with a matching name wins. An unknown name yields
    // nullptr.
    auto found = std::find_if(table.begin(), table.end(), [&](const CommandEntry& entry) { return entry.name == name; });
    return found == table.end() ? nullptr : &*found;
}

std::string not_available_text(std::string_view command)
{
    // The text is the prefix, then the command's name, then the suffix, with nothing else between
    // them.
    return std::string(text::not_available_prefix) + std::string(command) + std::string(text::not_available_suffix);
}

platform::CommandHandling invoke_handler(HubContext& hub, platform::PageCommand command,
    platform::CommandResponder responder)
{
    // The grant is checked before any routing, so updater, plugin and table commands are all
    // refused alike. A refusal counts as handled because the page has already been answered.
    if (auto granted = config::check_command_grant(command.name, command.window_label, command.page_uri); !granted) {
        responder.reject(nlohmann::json(granted.error().message));
        return platform::CommandHandling::handled;
    }
    // Updater commands take over the command and the responder and answer on their own.
    if (updater::is_updater_command(command.name)) {
        updater::run_updater_command(hub, std::move(command), std::move(responder));
        return platform::CommandHandling::handled;
    }
    if (command.name.starts_with("plugin:")) {
        // Granted framework operations that this desktop does not provide.
        auto bar = command.name.find('|');
        // The operation is the text after the first '|'. For "plugin:x|y" that is "y"; a name with
        // no '|' is reported whole.
        std::string operation = bar == std::string::npos ? command.name : command.name.substr(bar + 1);
        responder.reject(nlohmann::json(platform::command_not_found_text(operation)));
        return platform::CommandHandling::handled;
    }
    const CommandEntry* entry = find_command(command.name);
    // Unknown names are returned without an answer, and the responder is left untouched here for
    // the caller to deal with.
    if (!entry)
        return platform::CommandHandling::not_found;
    // Sync entries run on this thread before returning, so their bodies must not wait on this same
    // thread.
    if (entry->mode == RunMode::sync) {
        run_call(hub, *entry, command, responder);
        return platform::CommandHandling::handled;
    }
    // The task captures the hub by reference, so the hub must outlive every spawned task. The
    // command and the responder move into the task, so the answer is sent from the task's thread.
    hub.tasks.spawn([&hub, entry, command = std::move(command), responder = std::move(responder)] {
        run_call(hub, *entry, command, responder);
    });
    return platform::CommandHandling::handled;
}

} // namespace hub
