// POST /mcp/op runs one named chart operation on a chart of any surface and
// waits for its answer; POST /mcp/apply pushes a document or a patch into a
// Hub window's page without waiting.

#include "common/debug_log.h"
#include "common/env.h"
#include "hub/charts/chart_routes.h"
#include "hub/charts/round_trips.h"
#include "hub/charts/script_answer.h"
#include "hub/charts/route_bodies.h"
#include "hub/charts/chart_windows.h"
#include "hub/charts/unanswered_applies.h"
#include "hub/runtime/freed_memory.h"
#include "tool_table/batch_operations.h"
#include "tool_table/chart_ref.h"
#include "tool_table/tool_registry.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>
#include <utility>
#include <vector>
#include <chrono>

namespace hub::http {

namespace asio = boost::asio;

namespace {

// Operations that only read the chart: the add-in's slide is not placed again
// after them.
constexpr std::array<std::string_view, 5> read_only_operations {
    "check_chart", "get_chart_data", "get_chart_state", "get_chart_layout", "explain_label_placement",
};

bool is_read_only_operation(std::string_view op)
{
    return std::find(read_only_operations.begin(), read_only_operations.end(), op) != read_only_operations.end();
}

// A size counts only when both sides are at least one pixel (NaN is not).
bool both_at_least_one(std::optional<double> width, std::optional<double> height)
{
    return width && height && *width >= 1.0 && *height >= 1.0;
}

nlohmann::json canvas_resize(double width, double height, std::string_view note)
{
    return { { "canvas_width", width }, { "canvas_height", height }, { "note", note } };
}

nlohmann::json op_reply(std::string_view status, std::string_view surface, nlohmann::json resized,
    const std::optional<nlohmann::json>& details)
{
    nlohmann::json reply = nlohmann::json::object();
    reply["ok"] = true;
    reply["status"] = status;
    reply["surface"] = surface;
    reply["resized"] = std::move(resized);
    reply["details"] = details ? *details : nlohmann::json(nullptr);
    return reply;
}

nlohmann::json ce_resized(const bridge::BridgeRpcResult& answer)
{
    if (answer.resize_width && answer.resize_height) {
        if (both_at_least_one(answer.resize_width, answer.resize_height))
            return canvas_resize(*answer.resize_width, *answer.resize_height, text::ce_surface_note);
        return nullptr;
    }
    if (answer.details && answer.details->is_object()) {
        auto note = answer.details->find("note");
        if (note != answer.details->end() && note->is_string() && *note == text::ce_surface_note) {
            auto canvas = answer.details->find("canvas");
            return { { "note", text::ce_surface_note },
                { "canvas", canvas == answer.details->end() ? nlohmann::json(nullptr) : *canvas } };
        }
    }
    return nullptr;
}

// Hands an operation to a bridge peer: a call that fails is a 502, a peer
// that refuses it a 500 with the peer's reason.
asio::awaitable<common::Result<bridge::BridgeRpcResult>> apply_op_on_peer(
    std::shared_ptr<bridge::BridgePeer> peer, nlohmann::json payload)
{
    nlohmann::json message = { { "type", "apply_op" }, { "payload", std::move(payload) } };
    auto answer = co_await call_bridge_peer(std::move(peer), std::move(message), bridge_call_timeout);
    if (!answer)
        co_return common::Error(502, answer.error().message);
    if (!answer->ok)
        co_return common::Error(500, answer->error.value_or(std::string(text::chart_op_failed)));
    co_return std::move(*answer);
}

asio::awaitable<RouteOutcome> op_in_extension(HubContext& hub, const std::string& session_id, const OpBody& body)
{
    auto& bridge_state = hub.state.bridge;
    if (!bridge_state.extension_connected.load())
        co_return common::Error(502, std::string(text::extension_not_connected));
    auto target = bridge::require_bridge_ready(bridge_state.sessions, bridge_state.flags(), session_id);
    if (!target)
        co_return common::Error(502, target.error().message);
    auto peer = bridge::connected_peer(bridge_state.sessions, bridge::PeerKind::extension);
    if (!peer)
        co_return common::Error(502, peer.error().message);
    nlohmann::json payload = { { "requestId", new_request_id() }, { "sessionId", session_id }, { "op", body.op },
        { "args", body.args },
        { "tabId", target->tab_id ? nlohmann::json(*target->tab_id) : nlohmann::json(nullptr) },
        { "presentationId",
            target->presentation_id ? nlohmann::json(*target->presentation_id) : nlohmann::json(nullptr) } };
    auto answer = co_await apply_op_on_peer(*peer, std::move(payload));
    if (!answer)
        co_return answer.error();
    co_return op_reply("unsaved", "ce", ce_resized(*answer), answer->details);
}

asio::awaitable<RouteOutcome> op_in_presentation(HubContext& hub, const std::string& session_id, const OpBody& body)
{
    auto& bridge_state = hub.state.bridge;
    if (!bridge_state.pptx_connected.load())
        co_return common::Error(502, std::string(text::pptx_not_connected));
    if (auto session = bridge::find_pptx_session(bridge_state.sessions, session_id); !session)
        co_return common::Error(502, session.error().message);
    auto peer = bridge::connected_peer(bridge_state.sessions, bridge::PeerKind::presentation);
    if (!peer)
        co_return common::Error(502, peer.error().message);
    nlohmann::json payload = { { "requestId", new_request_id() }, { "sessionId", session_id }, { "op", body.op },
        { "args", body.args } };
    auto answer = co_await apply_op_on_peer(*peer, std::move(payload));
    if (!answer)
        co_return answer.error();
    if (!is_read_only_operation(body.op)) {
        auto placed = co_await place_chart_in_pptx(hub, session_id);
        if (!placed)
            co_return common::Error(502, placed.error().message);
        if (!placed->ok)
            co_return common::Error(500, placed->error.value_or(std::string(text::pptx_place_failed)));
    }
    nlohmann::json resized = both_at_least_one(answer->resize_width, answer->resize_height)
        ? canvas_resize(*answer->resize_width, *answer->resize_height, text::pptx_surface_note)
        : nlohmann::json(nullptr);
    co_return op_reply("placed", "pptx", std::move(resized), answer->details);
}

// Follows a page's new canvas size with its window: the resize note, or null
// when there is no new size or the window cannot follow it.
asio::awaitable<nlohmann::json> follow_canvas_size(HubContext& hub, const std::string& label, const ChartOpResult& result)
{
    if (!both_at_least_one(result.resize_width, result.resize_height))
        co_return nullptr;
    double width = *result.resize_width;
    double height = *result.resize_height;
    std::function<common::Result<bool>()> resize = [&hub, label, width, height]() -> common::Result<bool> {
        auto done = resize_window_by_label(hub, label, width, height);
        if (!done)
            return done.error();
        return true;
    };
    auto outcome = co_await on_ui<bool>(hub, std::move(resize));
    // The page has applied the operation; a window that cannot follow
    // its new size does not turn that into a failure.
    if (!outcome) {
        common::write_stderr_line(std::string(text::resize_failed_log) + outcome.error().message);
        co_return nullptr;
    }
    co_return nlohmann::json { { "window_width", width }, { "window_height", height }, { "note", text::hub_resize_note } };
}

// The answer to one or several operations a Hub window ran: the page's own
// failure as a 500, otherwise the reply with the window following any new
// canvas size.
asio::awaitable<RouteOutcome> hub_window_reply(HubContext& hub, const std::string& label,
    asio::awaitable<common::Result<ChartOpResult>> trip)
{
    auto result = co_await std::move(trip);
    if (!result)
        co_return result.error();
    if (!result->ok)
        co_return common::Error(500, result->error.value_or(std::string(text::chart_op_failed)));
    auto resized = co_await follow_canvas_size(hub, label, *result);
    co_return op_reply("unsaved", "desktop", std::move(resized), result->details);
}

asio::awaitable<RouteOutcome> op_in_hub_window(HubContext& hub, const std::string& label, const OpBody& body)
{
    auto trip = run_chart_op_in_window(hub, label, body.op, body.args);
    auto reply = hub_window_reply(hub, label, std::move(trip));
    co_return co_await std::move(reply);
}

// Tools not yet released answer as if they did not exist, except on
// acceptance builds; names the registry does not know pass to the chart.
bool is_hidden_operation(const std::string& op)
{
    auto entry = mcp::find_tool_entry(op);
    return entry && entry->maturity != mcp::ToolMaturity::public_release && !common::is_acceptance_build();
}

asio::awaitable<RouteOutcome> route_op(HubContext& hub, const OpBody& body)
{
    if (is_hidden_operation(body.op))
        co_return common::Error(404, std::string(text::unknown_tool) + body.op);
    auto ref = mcp::tools::parse_chart_ref(body.window_label);
    switch (ref.head) {
    case mcp::ChartHead::ce:
        co_return co_await op_in_extension(hub, ref.id, body);
    case mcp::ChartHead::pptx:
        co_return co_await op_in_presentation(hub, ref.id, body);
    case mcp::ChartHead::hub:
        break;
    }
    co_return co_await op_in_hub_window(hub, ref.id, body);
}

// A list of at most batch_step_limit {op, args} whose every op is a text
// naming an editing operation, none of them a read action; the page is handed {op, args} only. The count
// is looked at before any entry, so an oversized batch costs nothing more.
common::Result<nlohmann::json> checked_ops(const nlohmann::json& ops)
{
    if (!ops.is_array() || ops.empty())
        return common::Error(400, std::string(text::ops_need_list));
    if (ops.size() > mcp::batch_step_limit) {
        return common::Error(400, std::string(text::ops_too_many_prefix) + std::to_string(ops.size())
                + std::string(text::ops_too_many_middle) + std::to_string(mcp::batch_step_limit)
                + std::string(text::ops_too_many_suffix));
    }
    nlohmann::json checked = nlohmann::json::array();
    for (std::size_t index = 0; index < ops.size(); ++index) {
        const auto& entry = ops[index];
        const auto op = entry.is_object() ? entry.find("op") : entry.end();
        if (!entry.is_object() || op == entry.end() || !op->is_string())
            return common::Error(400, std::string(text::ops_need_list));
        const auto& name = op->get_ref<const std::string&>();
        if (is_hidden_operation(name))
            return common::Error(404, std::string(text::unknown_tool) + name);
        if (!mcp::is_batch_operation(name)) {
            return common::Error(400, std::string(text::ops_not_batchable_prefix) + std::to_string(index)
                    + std::string(text::ops_not_batchable_middle) + name + std::string(text::ops_not_batchable_suffix));
        }
        const auto args = entry.find("args");
        nlohmann::json step_args = args == entry.end() ? nlohmann::json(nullptr) : *args;
        // A listing reports the chart's boxes or annotations: a batch of them
        // would answer a whole list per step, as a batch of reads would.
        if (auto action = mcp::read_action(name, step_args); !action.empty()) {
            return common::Error(400, std::string(text::ops_not_batchable_prefix) + std::to_string(index)
                    + std::string(text::ops_not_batchable_middle) + name + std::string(text::ops_read_action_middle)
                    + std::string(action) + std::string(text::ops_not_batchable_suffix));
        }
        checked.push_back({ { "op", name }, { "args", std::move(step_args) } });
    }
    return checked;
}

asio::awaitable<RouteOutcome> route_ops(HubContext& hub, const OpsBody& body)
{
    auto ops = checked_ops(body.ops);
    if (!ops)
        co_return ops.error();
    auto ref = mcp::tools::parse_chart_ref(body.window_label);
    if (ref.head != mcp::ChartHead::hub)
        co_return common::Error(400, std::string(text::ops_hub_windows_only));
    auto trip = run_chart_ops_in_window(hub, ref.id, std::move(*ops));
    auto reply = hub_window_reply(hub, ref.id, std::move(trip));
    co_return co_await std::move(reply);
}

// Keeps offering an applied document to the page until it takes it (a truthy
// answer), however long the page takes to load or stays stopped: an apply
// answered as applied ends only by the page's own answer (taken or refused,
// in its report), a loss of the page (the one loaded instead is offered it
// in turn) or its window's end.
class ApplyDelivery : public std::enable_shared_from_this<ApplyDelivery> {
public:
    // `page_load`: the page (its record's restarts) the apply is for; one
    // loaded after it is lost is offered the apply in turn instead.
    // `payload`: the apply's text, shared with the window's record.
    ApplyDelivery(HubContext& hub, std::string label, std::shared_ptr<const std::string> payload, bool whole_document,
        std::string request_id, std::uint64_t page_load)
        : m_hub(hub)
        , m_label(std::move(label))
        , m_payload(std::move(payload))
        , m_whole_document(whole_document)
        , m_request_id(std::move(request_id))
        , m_page_load(page_load)
    {
    }

    void attempt()
    {
        if (!apply_awaits_delivery(m_hub.state, m_label, m_request_id, m_page_load)) {
            // The page answered it (through the event) before this call
            // found it there: what waits in turn behind it goes on.
            offer_waiting_applies(m_hub, m_label);
            return;
        }
        platform::PageCallOptions options;
        options.wait_for_function = m_hub.limits.page_function_wait;
        // Parsed for this call only: a page that does not answer (a stopped
        // process) holds the text, not a parsed document ten times its size.
        auto payload = nlohmann::json::parse(*m_payload, nullptr, false);
        m_hub.desktop.windows.call_page_function(m_label, "__quillframeApplyMcpPayload",
            nlohmann::json::array({ std::move(payload), m_request_id }), options,
            [self = shared_from_this()](common::Result<nlohmann::json> answer) {
                if (answer && script_answer_is_truthy(*answer)) {
                    self->delivered();
                    return;
                }
                if (!answer && self->m_whole_document && !self->m_tried_chart_data_function) {
                    // A page without the payload function still takes a whole document.
                    self->m_tried_chart_data_function = true;
                    self->attempt_chart_data_function();
                    return;
                }
                self->retry_later();
            });
    }

private:
    static constexpr std::chrono::milliseconds interval { 100 };

    void attempt_chart_data_function()
    {
        auto payload = nlohmann::json::parse(*m_payload, nullptr, false);
        nlohmann::json chart_data = payload.is_object() ? std::move(payload["chartData"]) : nlohmann::json();
        m_hub.desktop.windows.call_page_function(m_label, "__quillframeApplyChartData",
            nlohmann::json::array({ std::move(chart_data), m_request_id }), {},
            [self = shared_from_this()](common::Result<nlohmann::json> answer) {
                if (answer && script_answer_is_truthy(*answer)) {
                    self->delivered();
                    return;
                }
                self->retry_later();
            });
    }

    void delivered() { mark_apply_delivered(m_hub, m_label, m_request_id, m_page_load); }

    void retry_later()
    {
        m_hub.tasks.spawn_after(interval, [self = shared_from_this()] { self->attempt(); });
    }

    HubContext& m_hub;
    std::string m_label;
    std::shared_ptr<const std::string> m_payload;
    bool m_whole_document;
    std::string m_request_id;
    std::uint64_t m_page_load;
    bool m_tried_chart_data_function = false;
};

std::string apply_debug_keys(const nlohmann::json& value)
{
    if (!value.is_object())
        return "<non-object>";
    std::string keys;
    for (const auto& [key, member] : value.items()) {
        if (!keys.empty())
            keys += ",";
        keys += key;
    }
    return keys;
}

// Keeps the entries an apply left for a label with no window (its window may
// still come), within the count and byte limits: the oldest such labels lose
// their document and flag first, unless a window has taken them meanwhile.
void bound_windowless_applies(HubContext& hub, const std::string& label, std::size_t bytes)
{
    std::vector<std::string> expired;
    {
        auto ledger = hub.state.windowless_applies.lock();
        if (!ledger)
            return;
        auto& labels = ledger->labels;
        if (auto known = std::find_if(labels.begin(), labels.end(), [&](const auto& entry) { return entry.first == label; });
            known != labels.end()) {
            ledger->bytes -= known->second;
            labels.erase(known);
        }
        labels.emplace_back(label, bytes);
        ledger->bytes += bytes;
        while (labels.size() > 1
            && (labels.size() > hub.limits.windowless_apply_labels || ledger->bytes > hub.limits.windowless_apply_bytes)) {
            ledger->bytes -= labels.front().second;
            expired.push_back(std::move(labels.front().first));
            labels.pop_front();
        }
    }
    if (expired.empty())
        return;
    {
        // A label that has a window now keeps what the window shows.
        auto open = hub.state.open_windows.lock();
        if (!open)
            return;
        std::erase_if(expired, [&](const std::string& old) { return open->contains(old); });
    }
    std::vector<HeldChart> dropped; // freed after the lock is released
    if (auto data = hub.state.mcp_chart_data.lock()) {
        for (const auto& old : expired) {
            if (auto entry = data->find(old); entry != data->end()) {
                dropped.push_back(std::move(entry->second));
                data->erase(entry);
            }
        }
    }
    if (auto ready = hub.state.mcp_ready_map.lock()) {
        for (const auto& old : expired)
            ready->erase(old);
    }
}

// How often a route waiting on a page behind its applies looks again.
constexpr std::chrono::milliseconds page_doubt_poll {50};

void apply_debug(std::string_view line)
{
    if (common::mcp_debug_env_on())
        common::write_stderr_line(line);
}

} // namespace

asio::awaitable<HttpResponse> op_route(RouteContext& context, HubContext& hub)
{
    auto body = op_body_from(context.record);
    auto outcome = co_await route_op(hub, body);
    co_return outcome_response(outcome);
}

asio::awaitable<HttpResponse> ops_route(RouteContext& context, HubContext& hub)
{
    auto body = ops_body_from(context.record);
    auto outcome = co_await route_ops(hub, body);
    co_return outcome_response(outcome);
}

asio::awaitable<HttpResponse> apply_route(RouteContext& context, HubContext& hub)
{
    auto body = apply_body_from(std::move(context.record));
    if (body.chart_data.is_null() && body.chart_patch.is_null())
        co_return HttpResponse::text(400, std::string(text::apply_needs_data));
    apply_debug("[mcp_http] route_apply start window_label=" + body.window_label
        + " keys=" + apply_debug_keys(body.chart_data.is_null() ? body.chart_patch : body.chart_data));
    auto request_id = new_request_id();
    // Written here, off the UI thread: the text the window's record keeps
    // until its page answers, and what it counts against the bounds.
    auto payload = std::make_shared<const std::string>(apply_payload_text(body.chart_data, body.chart_patch));
    const std::size_t bytes = payload->size();
    const bool whole_document = !body.chart_data.is_null();
    // The text is all the Hub keeps of the apply, its copy of the chart
    // included: the parsed body goes now, not when the request ends.
    body.chart_data = nullptr;
    body.chart_patch = nullptr;
    note_freed_document(bytes);
    // One step on the UI thread, where a page's loss is handled too: the
    // Hub's copy, the readiness flag and the delivery (or the wait for the
    // page loaded after a loss) are decided together, so an apply is whole
    // or absent whatever becomes of its request (a step the UI thread never
    // started writes nothing), and a refused one changes nothing.
    // A page that does not answer its applies while others fill the bound
    // across windows is waited for until it says it has one (it answers
    // them: the apply is recorded) or has gone quiet (refused); a page that
    // answers them is never refused for what other windows hold.
    std::optional<std::chrono::steady_clock::time_point> doubt_since;
    bool page_in_doubt = false;
    auto applied_work = [&hub, &doubt_since, &page_in_doubt, label = body.window_label, request_id, bytes, payload,
                            whole_document]() mutable -> common::Result<bool> {
        page_in_doubt = false;
        const bool window = hub.desktop.windows.window_exists(label);
        ApplyTurn turn = ApplyTurn::send_now;
        std::uint64_t page_load = 0;
        std::optional<HeldChart> replaced; // freed outside the locks
        {
            // The page's record, then the Hub's copy: the record keeps the
            // page's own document while an applied one is the Hub's copy,
            // for a page lost before it answers to start from.
            auto pages = hub.state.chart_pages.lock();
            ChartPageRecord* page = nullptr;
            if (window && pages) {
                if (auto found = pages->find(label); found != pages->end())
                    page = &found->second;
            }
            auto documents = hub.state.mcp_chart_data.lock();
            if (!documents)
                return common::Error(500, std::string(text::lock_mcp_chart_data));
            if (page) {
                const std::size_t waiting = page->unanswered_apply_bytes;
                page_load = page->restarts;
                const auto now = std::chrono::steady_clock::now();
                ApplyBounds bounds;
                bounds.most_bytes = hub.limits.unanswered_apply_bytes;
                bounds.most_held = hub.limits.held_apply_bytes;
                bounds.page_takes = page_takes_applies(*page, now, hub.limits);
                bounds.page_answers = page_answers_applies(*page, now, hub.limits);
                if (!bounds.page_answers) {
                    bounds.held = held_apply_bytes(*pages, now, hub.limits);
                    bounds.page_quiet = page_gone_quiet(*page, now, hub.limits);
                    bounds.page_heard = doubt_since && page->last_delivery >= *doubt_since;
                }
                UnansweredApply apply;
                apply.request_id = request_id;
                apply.payload = payload;
                apply.whole_document = whole_document;
                apply.bytes = bytes;
                turn = record_apply(*page, std::move(apply), bounds);
                if (turn == ApplyTurn::page_in_doubt) {
                    page_in_doubt = true;
                    return false;
                }
                if (turn == ApplyTurn::too_large) {
                    return common::Error(503, std::string(text::apply_waiting_prefix) + std::to_string(waiting)
                            + std::string(text::apply_waiting_middle) + std::to_string(bytes)
                            + std::string(text::apply_waiting_limit) + std::to_string(hub.limits.unanswered_apply_bytes)
                            + std::string(text::apply_waiting_suffix));
                }
                if (turn == ApplyTurn::too_much_held) {
                    return common::Error(503, std::string(text::apply_held_prefix) + std::to_string(bounds.held)
                            + std::string(text::apply_held_middle) + std::to_string(bytes)
                            + std::string(text::apply_waiting_limit) + std::to_string(hub.limits.held_apply_bytes)
                            + std::string(text::apply_waiting_suffix));
                }
                // Whether the page can draw what it is sent is its next
                // report's to say.
                page->draw_failed = false;
            }
            if (whole_document) {
                // The Hub's copy is the apply's text, shared with its record.
                replaced = std::exchange((*documents)[label], HeldChart::from_apply_text(payload));
                if (page && !page->page_document)
                    page->page_document = replaced->take_document();
            }
        }
        {
            auto ready = hub.state.mcp_ready_map.lock();
            if (!ready)
                return common::Error(500, std::string(text::lock_mcp_ready_map));
            (*ready)[label] = false;
        }
        if (!window)
            return false;
        switch (turn) {
        case ApplyTurn::send_now:
            break;
        case ApplyTurn::offers_resume:
            offer_waiting_applies(hub, label);
            [[fallthrough]];
        case ApplyTurn::offered_later:
        case ApplyTurn::too_large:
        case ApplyTurn::too_much_held:
        case ApplyTurn::page_in_doubt:
            apply_debug("[mcp_http] route_apply window found, page lost or not taking applies: offered to it in turn");
            return true;
        }
        apply_debug("[mcp_http] route_apply window found, emitting event");
        {
            // Parsed for the event alone, and gone once it is sent.
            auto event_payload = nlohmann::json::parse(*payload, nullptr, false);
            event_payload["requestId"] = request_id;
            (void)hub.desktop.windows.emit_to(label, std::string(text::apply_event), event_payload);
        }
        std::make_shared<ApplyDelivery>(hub, label, payload, whole_document, request_id, page_load)->attempt();
        apply_debug("[mcp_http] route_apply fallback eval injected");
        return true;
    };
    const std::function<common::Result<bool>()> work(std::move(applied_work));
    auto applied = co_await on_ui<bool>(hub, work);
    if (applied && page_in_doubt) {
        doubt_since = std::chrono::steady_clock::now();
        asio::steady_timer timer(co_await asio::this_coro::executor);
        while (applied && page_in_doubt) {
            timer.expires_after(page_doubt_poll);
            co_await timer.async_wait(asio::use_awaitable);
            applied = co_await on_ui<bool>(hub, work);
        }
    }
    if (!applied)
        co_return error_response(applied.error());
    if (!*applied) {
        apply_debug("[mcp_http] route_apply window NOT found");
        std::size_t kept = body.window_label.size();
        if (whole_document)
            kept += bytes;
        bound_windowless_applies(hub, body.window_label, kept);
    }
    apply_debug(std::string("[mcp_http] route_apply done applied=") + (*applied ? "true" : "false"));
    nlohmann::json reply = { { "applied", *applied }, { "ok", true }, { "status", "unsaved" } };
    co_return HttpResponse::json(reply);
}

} // namespace hub::http
