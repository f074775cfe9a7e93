// The page commands the shell answers itself: the window's boot payload and
// title, the page's reports (readiness, chart data, operation and export
// results, close-save answers), new windows, and the session commands.

#include "common/debug_log.h"
#include "common/env.h"
#include "common/unicode_trim.h"
#include "hub/auth/session_commands.h"
#include "hub/auth/session_state.h"
#include "hub/charts/chart_windows.h"
#include "hub/charts/held_op_changes.h"
#include "hub/charts/unanswered_applies.h"
#include "hub/http/texts.h"
#include "hub/runtime/freed_memory.h"
#include "hub/shell/boot_payload.h"
#include "hub/shell/command_dispatch.h"
#include "hub/shell/texts.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace hub {

namespace {

common::Error lock_error(std::string_view text) { return common::Error(std::string(text)); }

const std::string& caller(CommandCall& call) { return call.command.window_label; }

// The final component of a path; none for a bare root, a path ending in ".."
// or an empty one. A trailing separator does not count.
std::optional<std::string> final_component(std::string_view path)
{
    while (path.size() > 1 && path.ends_with('/'))
        path.remove_suffix(1);
    auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == ".." || name == "." || name == "/")
        return std::nullopt;
    return std::string(name);
}

// The notes an export reports: texts, a few and each of a bounded length,
// whatever else the page sent.
std::vector<std::string> export_notes(const std::optional<nlohmann::json>& notes)
{
    constexpr size_t most_notes = 20;
    constexpr size_t longest_note = 400;
    std::vector<std::string> out;
    if (!notes || !notes->is_array())
        return out;
    for (const auto& note : *notes) {
        if (out.size() == most_notes)
            break;
        if (!note.is_string())
            continue;
        std::string text = note.get<std::string>();
        if (text.size() > longest_note) {
            // Cut between characters, never inside one.
            size_t end = longest_note;
            while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
                --end;
            text.resize(end);
        }
        out.push_back(std::move(text));
    }
    return out;
}

// The page has reported the chart it took in (or is ready without one it
// refused): the copy of its boot document goes.
void forget_boot_document(CommandCall& call)
{
    std::optional<nlohmann::json> document;
    if (auto pages = call.hub.state.chart_pages.lock()) {
        if (auto page = pages->find(caller(call)); page != pages->end())
            document = std::exchange(page->second.boot_document, std::nullopt);
    }
    // Freed here, outside the lock.
}

// The answer to an operation has reached the Hub: its change, and every one
// below it, is the document's own now.
void settle_provisional_changes(CommandCall& call, const std::string& request_id)
{
    ReleasedChanges settled;
    if (auto pages = call.hub.state.chart_pages.lock()) {
        if (auto page = pages->find(caller(call)); page != pages->end())
            settled = settle_op_change(page->second, request_id);
    }
    // The documents they kept go here, outside the lock.
}

} // namespace

std::string chart_window_title(const std::optional<std::string>& file_path, bool dirty)
{
    std::string name(text::untitled_name);
    if (file_path) {
        if (auto component = final_component(*file_path); component && common::is_valid_utf8(*component))
            name = *component;
    }
    std::string title = dirty ? std::string(text::dirty_title_prefix) : std::string();
    title += name;
    title += text::window_title_suffix;
    return title;
}

namespace commands {

common::Result<nlohmann::json> hub_unsaved_chart_count(CommandCall& call)
{
    return nlohmann::json(dirty_chart_windows(call.hub).size());
}

common::Result<nlohmann::json> hub_show_current_window(CommandCall& call)
{
    if (auto shown = call.hub.desktop.windows.show_window(caller(call)); !shown)
        return common::Error(std::string(text::show_window_failed) + shown.error().message);
    if (auto focused = call.hub.desktop.windows.focus_window(caller(call)); !focused)
        return common::Error(std::string(text::focus_window_failed) + focused.error().message);
    return nlohmann::json(nullptr);
}

common::Result<nlohmann::json> get_window_boot(CommandCall& call)
{
    nlohmann::json payload = nullptr;
    {
        auto payloads = call.hub.state.boot_payloads.lock();
        if (!payloads)
            return lock_error(text::lock_pending_boot_payload);
        if (auto entry = payloads->find(caller(call)); entry != payloads->end()) {
            payload = std::move(entry->second);
            payloads->erase(entry);
        }
    }
    // Until the page reports the chart it took in, a page that dies
    // meanwhile starts again from this one.
    if (payload.is_object()) {
        if (auto document = payload.find("initialCd"); document != payload.end() && !document->is_null()) {
            if (auto pages = call.hub.state.chart_pages.lock()) {
                if (auto page = pages->find(caller(call)); page != pages->end())
                    page->second.boot_document = *document;
            }
        }
    }
    // The page has no other way to learn its window's label, which the
    // commands that name a window (Send to Slides) take.
    if (payload.is_object())
        payload["windowLabel"] = caller(call);
    if (call.hub.boot_fetched)
        call.hub.boot_fetched(caller(call));
    return payload;
}

common::Result<nlohmann::json> patch_window_state(CommandCall& call)
{
    bool dirty = call.args.boolean("isDirty");
    auto file_path = call.args.optional_text("filePath");
    {
        auto states = call.hub.state.window_states.lock();
        if (!states)
            return lock_error(text::lock_window_states);
        (*states)[caller(call)] = dirty;
    }
    if (auto pages = call.hub.state.chart_pages.lock()) {
        if (auto page = pages->find(caller(call)); page != pages->end())
            page->second.file_path = file_path;
    }
    if (dirty || file_path) {
        if (auto pristine = call.hub.state.pristine_windows.lock())
            pristine->erase(caller(call));
    }
    auto title = chart_window_title(file_path, dirty);
    if (auto set = call.hub.desktop.windows.set_window_title(caller(call), title); !set)
        return common::Error(std::string(text::set_window_title_failed) + set.error().message);
    if (call.hub.title_changed)
        call.hub.title_changed(caller(call), title);
    call.hub.notify_windows_changed();
    return nlohmann::json(nullptr);
}

// Takes the pending entry of `key` out of its map; the lock is held for
// the take only, never while the value is sent.
template <class Map>
common::Result<std::optional<typename Map::mapped_type>> take_pending(Guarded<Map>& pending, const std::string& key,
    std::string_view lock_text)
{
    auto guard = pending.lock();
    if (!guard)
        return lock_error(lock_text);
    std::optional<typename Map::mapped_type> taken;
    if (auto entry = guard->find(key); entry != guard->end()) {
        taken = std::move(entry->second);
        guard->erase(entry);
    }
    return taken;
}


common::Result<nlohmann::json> claim_mcp_op(CommandCall& call)
{
    // Decided under the same lock as the round trip's limit (round_trips.cpp):
    // whichever comes first, the leave or the limit, holds.
    const std::string request_id = call.args.text("requestId");
    auto pending = call.hub.state.pending_mcp_ops.lock();
    if (!pending)
        return lock_error(text::lock_pending_mcp_ops);
    auto entry = pending->find(request_id);
    if (entry == pending->end() || entry->second.window_label != caller(call))
        return nlohmann::json(false);
    entry->second.claimed = true;
    return nlohmann::json(true);
}

common::Result<nlohmann::json> report_mcp_op_result(CommandCall& call)
{
    ChartOpResult result;
    result.ok = call.args.boolean("ok");
    result.error = call.args.optional_text("error");
    result.resize_width = call.args.optional_number("resizeWidth");
    result.resize_height = call.args.optional_number("resizeHeight");
    result.details = call.args.optional_json("details");
    result.deadline_passed = call.args.optional_boolean("deadlinePassed").value_or(false);
    std::optional<common::Error> resize_failure;
    if (result.ok && result.resize_width && result.resize_height && *result.resize_width >= 1.0
        && *result.resize_height >= 1.0) {
        if (auto resized = resize_window_by_label(call.hub, caller(call), *result.resize_width, *result.resize_height);
            !resized) {
            // The page has applied the operation: its answer still goes to
            // the waiter, which would otherwise report a time-out.
            common::write_stderr_line(std::string(text::op_resize_failed_log) + caller(call) + ": "
                + resized.error().message);
            resize_failure = resized.error();
        }
    }
    const std::string request_id = call.args.text("requestId");
    settle_provisional_changes(call, request_id);
    auto entry = take_pending(call.hub.state.pending_mcp_ops, request_id, text::lock_pending_mcp_ops);
    if (!entry)
        return entry.error();
    if (*entry)
        (*entry)->sender.send(std::move(result));
    if (resize_failure)
        return *resize_failure;
    return nlohmann::json(nullptr);
}

common::Result<nlohmann::json> report_mcp_export_result(CommandCall& call)
{
    ChartExportReport report {call.args.optional_text("pngPath"), call.args.optional_u32("width"),
        call.args.optional_u32("height"), call.args.optional_u32("canvasWidth"), call.args.optional_u32("canvasHeight"),
        call.args.optional_text("error"), export_notes(call.args.optional_json("notes"))};
    auto entry
        = take_pending(call.hub.state.pending_mcp_exports, call.args.text("requestId"), text::lock_pending_mcp_exports);
    if (!entry)
        return entry.error();
    if (*entry)
        (*entry)->sender.send(std::move(report));
    return nlohmann::json(nullptr);
}

namespace {

struct AnsweredApplies {
    std::vector<std::string> taken;
    std::vector<std::string> refused;
};

// A list of request ids a report answers, each a text.
common::Result<std::vector<std::string>> request_id_list(CommandCall& call, std::string_view key)
{
    std::vector<std::string> ids;
    auto value = call.args.optional_json(key);
    if (!value)
        return ids;
    const bool texts = value->is_array()
        && std::all_of(value->begin(), value->end(), [](const nlohmann::json& id) { return id.is_string(); });
    if (!texts) {
        return common::Error("invalid args `" + std::string(key) + "` for command `" + call.command.name
            + "`: expected a list of texts, found " + describe_unexpected(*value));
    }
    for (const auto& id : *value)
        ids.push_back(id.get<std::string>());
    return ids;
}

// The applies a chart report answers: the lists a page sends for a run of
// applies taken together, or the one apply a report names.
common::Result<AnsweredApplies> answered_applies(CommandCall& call)
{
    auto taken = request_id_list(call, "appliesTaken");
    if (!taken)
        return taken.error();
    auto refused = request_id_list(call, "appliesRefused");
    if (!refused)
        return refused.error();
    AnsweredApplies applies {std::move(*taken), std::move(*refused)};
    if (auto one = call.args.optional_text("applyRequestId")) {
        if (call.args.optional_boolean("applyRefused").value_or(false))
            applies.refused.push_back(std::move(*one));
        else
            applies.taken.push_back(std::move(*one));
    }
    return applies;
}

} // namespace

common::Result<nlohmann::json> report_mcp_chart_data(CommandCall& call)
{
    // The operation that made this change, when one did.
    auto request_id = call.args.optional_text("requestId");
    // The applies this report answers: those taken (the last of which made
    // the document) and those refused. A report that answers refusals only
    // carries the chart kept.
    auto applies = answered_applies(call);
    if (!applies)
        return applies.error();
    const bool apply_refused = applies->taken.empty() && !applies->refused.empty();
    const auto answers = [&](const std::string& id) {
        return std::find(applies->taken.begin(), applies->taken.end(), id) != applies->taken.end()
            || std::find(applies->refused.begin(), applies->refused.end(), id) != applies->refused.end();
    };
    nlohmann::json incoming = call.args.json("chartData");
    // A page that shows no chart (its own was too large to build) refuses
    // without a document to report: the Hub's copy goes back to the page's.
    const bool without_document = apply_refused && incoming.is_null();
    ReleasedChanges released;
    ApplyAnswer answered;
    {
        // The page's record, then the Hub's copy of the chart: the record
        // tells whether that copy is the page's own or an applied one.
        auto pages = call.hub.state.chart_pages.lock();
        ChartPageRecord* page = nullptr;
        if (pages) {
            if (auto found = pages->find(caller(call)); found != pages->end())
                page = &found->second;
        }
        // The document before this report: needed as a tree only by an
        // operation's held change, so an applied one stays text until then.
        HeldChart previous;
        bool changed = true;
        {
            auto data = call.hub.state.mcp_chart_data.lock();
            if (!data)
                return lock_error(text::lock_mcp_chart_data);
            auto& slot = (*data)[caller(call)];
            // A whole document applied later than what this report answers
            // is still waiting for the page (a page loaded after a loss
            // reports its chart before it is offered them): the Hub's copy
            // stays that document, never going back to an older chart, and
            // the page's own is kept beside it until the page answers it.
            const bool applied_waits = page && page->page_document
                && std::any_of(page->unanswered_applies.begin(), page->unanswered_applies.end(),
                    [&](const UnansweredApply& apply) {
                        return apply.whole_document && !answers(apply.request_id);
                    });
            // The document the page had before this report.
            std::optional<nlohmann::json> own;
            if (page && page->page_document)
                own = std::exchange(page->page_document, std::nullopt);
            if (applied_waits) {
                const auto& before = *own;
                if (!without_document) {
                    if (!page->provisional_changes.empty() && !request_id)
                        changed = before != incoming;
                    previous = std::exchange(*own, std::move(incoming));
                }
                page->page_document = std::move(own);
            } else if (without_document) {
                if (own)
                    slot = std::move(*own);
            } else {
                // The same document told again (a read of the chart)
                // changes nothing; compared only while an operation's
                // change is held.
                if (page && !page->provisional_changes.empty() && !request_id)
                    changed = own ? *own != incoming : !(slot == incoming);
                previous = std::exchange(slot, std::move(incoming));
                if (own)
                    previous = std::move(*own);
            }
        }
        if (page) {
            if (request_id) {
                // A request of several reports the document its steps left
                // once, with the number of steps that changed it.
                const unsigned changes = std::max(1u, call.args.optional_u32("changes").value_or(1));
                released = hold_op_change(*page, *request_id, previous.take_document(), changes);
            } else if (changed && !apply_refused) {
                // Made above them (the user's edit, an undo, a document
                // applied): going back would lose it, so those changes
                // stay, whatever happens.
                released = keep_held_changes(*page);
            }
            // Refusals first: a whole document taken in the same report
            // still waits while they are answered, so the operations that
            // wait on it are not failed before it is answered taken.
            for (const auto& id : applies->refused)
                answered.merge(answer_apply(*page, id, false));
            for (const auto& id : applies->taken)
                answered.merge(answer_apply(*page, id, true));
        }
    }
    answer_waiting_operations(call.hub, answered.done, answered.failed);
    forget_boot_document(call);
    // The applies answered go, with the documents they held (the texts a
    // delivery still shares go with it).
    std::size_t freed = 0;
    for (const auto& apply : answered.answered)
        freed += apply.bytes;
    answered.answered.clear();
    released.clear();
    note_freed_memory(freed);
    // The page loaded after a loss has answered every apply it took: its
    // last readiness report counts now.
    if (answered.settle)
        return settle_ready_report(call.hub, caller(call), answered.settle->ready, answered.settle->draw_failed);
    return nlohmann::json(nullptr);
}

common::Result<nlohmann::json> report_mcp_chart_ready(CommandCall& call)
{
    bool ready = call.args.boolean("ready");
    bool draw_failed = !ready && call.args.optional_boolean("drawFailed").value_or(false);
    if (ready || draw_failed) {
        // A page loaded again after its process ended has come back,
        // whether or not it could draw its chart.
        if (auto pages = call.hub.state.chart_pages.lock()) {
            if (auto page = pages->find(caller(call)); page != pages->end()) {
                page->second.reloads_in_a_row = 0;
                page->second.given_up = false;
            }
        }
    }
    // A page loaded after a loss is ready once the documents applied
    // meanwhile have their turns in it.
    if (hold_ready_report(call.hub, caller(call), ready, draw_failed)) {
        call.hub.notify_windows_changed();
        return nlohmann::json(nullptr);
    }
    return settle_ready_report(call.hub, caller(call), ready, draw_failed);
}

common::Result<nlohmann::json> report_close_save_result(CommandCall& call)
{
    bool saved = call.args.boolean("saved");
    if (call.hub.close_save_reported)
        call.hub.close_save_reported(caller(call), saved);
    auto entry = take_pending(call.hub.state.pending_close_saves, caller(call), text::lock_pending_close_saves);
    if (!entry)
        return entry.error();
    if (*entry)
        (*entry)->send(saved);
    if (saved)
        (void)force_close_window(call.hub, caller(call));
    return nlohmann::json(nullptr);
}

common::Result<nlohmann::json> report_eval_result(CommandCall& call)
{
    // As closed as the route it stands in for.
    if (!common::dev_tools_env_on())
        return common::Error(std::string(http::text::eval_result_dev_only));
    if (call.hub.eval_result_reported)
        call.hub.eval_result_reported(call.args.json("value"));
    return nlohmann::json(nullptr);
}

void create_new_chart_window(CommandCall& call, CommandAnswer answer)
{
    open_chart_window(call.hub, new_chart_boot_payload(), [answer = std::move(answer)](common::Result<std::string> label) {
        if (!label)
            answer(label.error());
        else
            answer(nlohmann::json(*label));
    });
}

namespace {

common::Result<nlohmann::json> with_session(CommandCall& call,
    const std::function<nlohmann::ordered_json(auth::SessionState&)>& body)
{
    if (!call.hub.session)
        return common::Error(not_available_text(call.command.name));
    return nlohmann::json(body(*call.hub.session));
}

} // namespace

// The keyring commands never hold a thread while the credential store
// answers: the session answers them from its own thread, or at once once the
// stores were read. A session that goes first answers with an error.
common::Error session_stopped() { return common::Error(std::string(text::session_stopped)); }

void hub_session_token(CommandCall& call, CommandAnswer answer)
{
    if (!call.hub.session) {
        answer(common::Error(not_available_text(call.command.name)));
        return;
    }
    call.hub.session->load_session_then(common::Completion<common::Result<std::optional<auth::Session>>>(
        [answer](common::Result<std::optional<auth::Session>> session) {
            if (!session)
                answer(session.error());
            else
                answer(*session ? nlohmann::json((*session)->token) : nlohmann::json(nullptr));
        },
        session_stopped()));
}

void hub_session_status(CommandCall& call, CommandAnswer answer)
{
    if (!call.hub.session) {
        answer(common::Error(not_available_text(call.command.name)));
        return;
    }
    call.hub.session->session_status_then(common::Completion<common::Result<nlohmann::ordered_json>>(
        [answer](common::Result<nlohmann::ordered_json> status) {
            if (!status)
                answer(status.error());
            else
                answer(nlohmann::json(std::move(*status)));
        },
        session_stopped()));
}

void hub_clear_session(CommandCall& call, CommandAnswer answer)
{
    if (!call.hub.session) {
        answer(common::Error(not_available_text(call.command.name)));
        return;
    }
    call.hub.session->clear_session_then(common::Completion<common::Result<void>>(
        [answer](common::Result<void> cleared) {
            if (!cleared)
                answer(cleared.error());
            else
                answer(nlohmann::json(nullptr));
        },
        session_stopped()));
}

common::Result<nlohmann::json> set_hub_authenticated(CommandCall& call)
{
    bool authenticated = call.args.boolean("authenticated");
    return with_session(call,
        [authenticated](auth::SessionState& state) { return auth::set_hub_authenticated(state, authenticated); });
}

} // namespace commands

} // namespace hub
