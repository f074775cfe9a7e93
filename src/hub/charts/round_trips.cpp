#include "hub/charts/round_trips.h"

#include "common/random.h"
#include "hub/charts/chart_windows.h"
#include "hub/charts/export_size.h"
#include "hub/charts/reported_canvas.h"
#include "hub/charts/unanswered_applies.h"
#include "hub/http/texts.h"
#include "hub/runtime/reply_channel.h"
#include "hub/shell/texts.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace hub::http {

namespace asio = boost::asio;
using common::Error;
using common::Result;

namespace {

constexpr int status_not_found = 404;
constexpr int status_timeout = 408;
constexpr int status_failed = 500;

Error route_error(int status, std::string_view text) { return Error(status, std::string(text)); }

// The waits without a limit of their own (a window waiting to be saved) still
// need a timer value; a year is "never" for a desktop session.
constexpr auto unlimited_wait = std::chrono::hours(24 * 365);

// Takes the entry of `key` out of a pending map when the waiter leaves, on
// whatever path: answered (the report took it already), limit, cancellation
// or the coroutine's end. The sender is dropped after the lock is released.
template <class Map>
class PendingEntry {
public:
    PendingEntry(Guarded<Map>& map, std::string key) : m_map(map), m_key(std::move(key)) {}
    PendingEntry(const PendingEntry&) = delete;
    PendingEntry& operator=(const PendingEntry&) = delete;
    ~PendingEntry()
    {
        std::optional<typename Map::mapped_type> taken;
        if (auto guard = m_map.lock()) {
            if (auto entry = guard->find(m_key); entry != guard->end()) {
                taken = std::move(entry->second);
                guard->erase(entry);
            }
        }
    }

private:
    Guarded<Map>& m_map;
    std::string m_key;
};

// Sends the request to the page twice: as an event, and as a call of the
// page's own function once the page has defined it (the request travels as
// data; pages never get script text). Neither is waited for: the page's
// report decides, and a failure of either is ignored.
void send_to_page(HubContext& hub, const std::string& label, std::string_view event, nlohmann::json payload,
    std::string_view function, nlohmann::json arguments)
{
    platform::PageCallOptions options;
    options.wait_for_function = hub.limits.page_function_wait;
    hub.desktop.ui.post_ui([&desktop = hub.desktop, label, event = std::string(event), payload = std::move(payload),
                            function = std::string(function), arguments = std::move(arguments), options] {
        (void)desktop.windows.emit_to(label, event, payload);
        desktop.windows.call_page_function(label, function, arguments, options, nullptr);
    });
}

// Tells the page that nobody waits for `request_id` any more. Not waited
// for: a page that has gone, or was done already, has nothing to stop.
void tell_page_request_ended(HubContext& hub, const std::string& label, const std::string& request_id)
{
    nlohmann::json payload = {{"requestId", request_id}};
    hub.desktop.ui.post_ui([&desktop = hub.desktop, label, payload = std::move(payload)] {
        (void)desktop.windows.emit_to(label, std::string(text::mcp_request_ended_event), payload);
    });
}

struct PageRequest {
    std::string_view event;
    std::string_view function;
    // The event's payload and the function's arguments for a request id and
    // its deadline; both carry the deadline.
    std::function<std::pair<nlohmann::json, nlohmann::json>(const std::string& request_id, std::int64_t deadline)> build;
    // A request that has the page draw an image or write a file: the page
    // asks the raster budget for its turn, and the Hub for the write, under
    // the request's id, which is open only while this side waits for the
    // answer, so a page never starts drawing, nor writes a file, for a
    // request already answered, timed out or given up by its client.
    bool draws_or_writes = false;
};

// The moment after which the page leaves a request alone (neither starts it,
// nor changes the document or writes a file for it): 5 s before the answer's
// limit (half of a limit under 10 s), so the answer of a change made just
// before it still arrives while this side waits, even when a long render of
// the changed chart comes first. Past the limit this side answers "timed
// out", and the change must then never land.
//
// Unix time in milliseconds on the system clock, which the page reads too
// (Date.now()), on the same machine: a time left to run, counted by the page
// from when the request reached it, would grow by however long a busy page
// took to take the request. Taken before the answer's timer starts, so it
// falls the margin or more before the timer ends. `set`: the time after
// sending that a test gave instead.
std::int64_t page_deadline(std::chrono::steady_clock::duration limit, std::optional<std::chrono::milliseconds> set)
{
    constexpr std::chrono::milliseconds longest_margin {5'000};
    const auto margin = std::min<std::chrono::steady_clock::duration>(longest_margin, limit / 2);
    const auto after = set ? std::chrono::steady_clock::duration(*set) : limit - margin;
    const auto deadline = std::chrono::system_clock::now()
        + std::chrono::duration_cast<std::chrono::system_clock::duration>(after);
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline.time_since_epoch()).count();
}

// At the end of the wait for the page's answer: the request is given up, and
// the page's leave to change the chart is refused from now on, unless the
// page has been given it already (claim_mcp_op takes the same lock), when
// the page's answer decides. False while the wait goes on: the request is
// claimed, or its answer (or its page's loss) took the entry meanwhile and
// is on its way through the channel.
template <class T>
bool give_up_unless_claimed(Guarded<std::unordered_map<std::string, PendingReply<T>>>& pending,
    const std::string& request_id)
{
    std::optional<PendingReply<T>> given_up; // its sender closes after the lock is released
    auto guard = pending.lock();
    if (!guard)
        return true;
    auto entry = guard->find(request_id);
    if (entry == guard->end() || entry->second.claimed)
        return false;
    given_up = std::move(entry->second);
    guard->erase(entry);
    return true;
}

// One member of the window's page record, or `absent` when it has none.
template <class T>
T page_record(AppState& state, const std::string& label, T ChartPageRecord::*member, T absent)
{
    auto pages = state.chart_pages.lock();
    if (!pages)
        return absent;
    auto page = pages->find(label);
    return page == pages->end() ? absent : page->second.*member;
}

// How often the window's page was loaded again after its process ended.
std::uint64_t page_restarts(AppState& state, const std::string& label)
{
    return page_record(state, label, &ChartPageRecord::restarts, std::uint64_t {0});
}

// The page's loads after its process ended are spent: nothing will answer
// in that window until the user has it loaded again.
bool page_given_up(AppState& state, const std::string& label)
{
    return page_record(state, label, &ChartPageRecord::given_up, false);
}

// The page reported that it could not draw its document.
bool page_draw_failed(AppState& state, const std::string& label)
{
    return page_record(state, label, &ChartPageRecord::draw_failed, false);
}

// A page request's place among the applies to its window, from the start
// of its wait for the page until it ends, however it ends.
class PageRequestTurn {
public:
    PageRequestTurn(HubContext& hub, std::string label)
        : m_hub(hub)
        , m_label(std::move(label))
        , m_key(enter_page_request(hub.state, m_label))
    {
        // A request that waits for its page is told to whoever watches the
        // windows (the end-to-end tests order their requests by it).
        auto ready = chart_window_ready(hub.state, m_label);
        m_waits = m_key && ready && !*ready;
        if (m_waits)
            m_hub.notify_windows_changed();
    }
    PageRequestTurn(const PageRequestTurn&) = delete;
    PageRequestTurn& operator=(const PageRequestTurn&) = delete;
    ~PageRequestTurn()
    {
        if (m_key)
            leave_page_request(m_hub, m_label, *m_key);
        if (m_waits || m_sent)
            m_hub.notify_windows_changed();
    }

    [[nodiscard]] std::optional<std::uint64_t> key() const { return m_key; }
    void sent(std::uint64_t page_load, bool sent)
    {
        if (!m_key)
            return;
        page_request_sent(m_hub.state, m_label, *m_key, page_load, sent);
        // Told too, and its end: the end-to-end tests hold a page until it
        // has a request.
        if (sent) {
            m_sent = true;
            m_hub.notify_windows_changed();
        }
    }

private:
    HubContext& m_hub;
    std::string m_label;
    std::optional<std::uint64_t> m_key;
    bool m_waits = false;
    bool m_sent = false;
};

// The common part of every round trip after the readiness wait: register,
// send, wait for the report. A lock failure is (500, lock_text). None when
// the page was loaded again (its process had ended) since `page_loads` was
// read, before the readiness wait: the page seen ready is gone, and this
// request reached neither it nor the one loaded instead.
template <class T>
asio::awaitable<Result<std::optional<ReplyOutcome<T>>>> page_round_trip(HubContext& hub, const std::string& label,
    Guarded<std::unordered_map<std::string, PendingReply<T>>>& pending, std::string_view lock_text,
    const PageRequest& request, std::chrono::steady_clock::duration limit, std::uint64_t page_loads)
{
    std::string request_id = common::uuid_v4();
    auto channel = make_reply_channel<T>();
    {
        auto guard = pending.lock();
        if (!guard)
            co_return route_error(status_failed, lock_text);
        (*guard)[request_id] = PendingReply<T> {label, std::move(channel.sender)};
    }
    PendingEntry entry(pending, request_id);
    // Read once the request is recorded: a page lost later lets it go with
    // the others it was sent, and one lost before shows in the count (the
    // loss is counted before those requests are let go).
    if (page_restarts(hub.state, label) != page_loads)
        co_return std::optional<ReplyOutcome<T>>();
    std::optional<RasterBudget::OpenRequest> open_request;
    if (request.draws_or_writes)
        open_request.emplace(hub.state.raster_budget.open_request(request_id));
    auto [payload, arguments] = request.build(request_id, page_deadline(limit, hub.limits.page_deadline));
    send_to_page(hub, label, request.event, std::move(payload), request.function, std::move(arguments));
    auto outcome = co_await channel.receiver.async_wait(limit, asio::use_awaitable);
    // A change the page was given leave for is answered as the page answers
    // it, however late: never as timed out.
    while (outcome.end == ReplyEnd::timed_out && !give_up_unless_claimed(pending, request_id))
        outcome = co_await channel.receiver.async_wait(unlimited_wait, asio::use_awaitable);
    if (open_request && (outcome.end == ReplyEnd::timed_out || outcome.end == ReplyEnd::cancelled)) {
        // Closed first, so that nothing the page asks after the event finds
        // the request open; then the page stops what it still draws for it
        // (an image at the pixel limit is many seconds of a core and
        // hundreds of MB otherwise) and hands its pixels back at once. A
        // channel closed by a lost page or a closed window has nothing left
        // drawing.
        open_request.reset();
        tell_page_request_ended(hub, label, request_id);
    }
    co_return std::optional<ReplyOutcome<T>>(std::move(outcome));
}

// The readiness wait, then the round trip: a request to a window that is gone
// or never settles is answered without reaching the page. One that waited
// while the page was lost and loaded again goes to the new page once that
// is ready.
template <class T>
asio::awaitable<Result<ReplyOutcome<T>>> ready_page_round_trip(HubContext& hub, const std::string& label,
    Guarded<std::unordered_map<std::string, PendingReply<T>>>& pending, std::string_view lock_text,
    const PageRequest& request)
{
    if (!co_await window_exists(hub, label))
        co_return route_error(status_not_found, text::window_not_found);
    // Its place among the applies to the window, from now until it ends.
    PageRequestTurn turn(hub, label);
    // A page lost again and again is not waited for without end: the
    // request then ends as the lost page's requests did.
    constexpr int most_page_loads = 3;
    for (int attempt = 0; attempt < most_page_loads; ++attempt) {
        // A page the Hub no longer loads by itself: answered at once as a
        // lost page's requests are, not at the end of a wait for nothing.
        if (page_given_up(hub.state, label))
            break;
        const std::uint64_t page_loads = page_restarts(hub.state, label);
        auto ready = co_await await_chart_window_ready(hub, label, hub.limits.round_trip_ready.count(),
            ReadyFor::page_request, turn.key());
        if (!ready && page_given_up(hub.state, label))
            break;
        if (!ready)
            co_return ready.error();
        turn.sent(page_loads, true);
        auto outcome = co_await page_round_trip<T>(hub, label, pending, lock_text, request, hub.limits.page_answer,
            page_loads);
        if (!outcome)
            co_return outcome.error();
        if (*outcome)
            co_return std::move(**outcome);
        turn.sent(page_loads, false);
    }
    co_return ReplyOutcome<T> {ReplyEnd::closed, std::nullopt};
}

nlohmann::json optional_json(const auto& value)
{
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// The route's failure text, followed by the page's reason when it gave one,
// so a failed export or save says why in the answer itself.
std::string failure_text(std::string_view failed_text, const std::optional<std::string>& reason)
{
    std::string text(failed_text);
    if (reason && !reason->empty())
        text += ": " + *reason;
    return text;
}

// The readiness wait, then the round trip of a file-writing request whose
// answer is the written path.
asio::awaitable<Result<ChartExportReport>> export_round_trip(HubContext& hub, const std::string& label,
    const PageRequest& request, std::string_view timed_out_text, std::string_view failed_text)
{
    auto outcome = co_await ready_page_round_trip<ChartExportReport>(hub, label, hub.state.pending_mcp_exports,
        hub::text::lock_pending_mcp_exports, request);
    if (!outcome)
        co_return outcome.error();
    switch (outcome->end) {
    case ReplyEnd::answered:
        if (outcome->value->png_path)
            co_return std::move(*outcome->value);
        co_return route_error(status_failed, failure_text(failed_text, outcome->value->error));
    case ReplyEnd::closed:
        co_return route_error(status_failed, failed_text);
    case ReplyEnd::timed_out:
        co_return route_error(status_timeout, timed_out_text);
    case ReplyEnd::cancelled:
        break;
    }
    co_return route_error(status_failed, text::round_trip_cancelled);
}

// Asks the page to write one file: the payload is the request id and the
// path, and the answer names the file the page wrote.
asio::awaitable<Result<ChartExportReport>> file_round_trip(HubContext& hub, const std::string& label,
    std::string_view event, std::string_view function, nlohmann::json file_path, std::string_view timed_out_text,
    std::string_view failed_text)
{
    PageRequest request;
    request.event = event;
    request.function = function;
    request.draws_or_writes = true;
    request.build = [&file_path](const std::string& request_id, std::int64_t deadline) {
        nlohmann::json payload = nlohmann::json::object();
        payload["requestId"] = request_id;
        payload["filePath"] = file_path;
        payload["deadline"] = deadline;
        nlohmann::json arguments = nlohmann::json::array({payload});
        return std::pair {std::move(payload), std::move(arguments)};
    };
    co_return co_await export_round_trip(hub, label, request, timed_out_text, failed_text);
}

} // namespace

Result<bool> chart_window_ready(AppState& state, const std::string& label)
{
    auto flags = state.mcp_ready_map.lock();
    if (!flags)
        return route_error(status_failed, hub::text::lock_mcp_ready_map);
    auto flag = flags->find(label);
    return flag != flags->end() && flag->second;
}

asio::awaitable<bool> window_exists(HubContext& hub, std::string label)
{
    // Chart windows are registered in the shared state for their whole life;
    // only other labels need the UI thread.
    if (auto open = hub.state.open_windows.lock(); open && open->contains(label))
        co_return true;
    // Named first: g++ 12 destroys non-trivial temporaries of a co_await
    // expression twice (GCC bug 100611, fixed for GCC 13); the split can go
    // once the build's compiler is GCC 13 or newer.
    std::function<Result<bool>()> check = [&hub, label]() -> Result<bool> { return hub.desktop.windows.window_exists(label); };
    auto operation = on_ui<bool>(hub, std::move(check));
    auto exists = co_await std::move(operation);
    co_return exists && *exists;
}

namespace {

// Registers one readiness waiter's sender under its label, and takes it out
// again when the waiter leaves, unless the ready report took it already. The
// sender is destroyed after the map's lock is released.
class ReadyWaiter {
public:
    ReadyWaiter(AppState& state, std::string label) : m_state(state), m_label(std::move(label)) {}
    ReadyWaiter(const ReadyWaiter&) = delete;
    ReadyWaiter& operator=(const ReadyWaiter&) = delete;
    ~ReadyWaiter()
    {
        std::optional<ReplySender<bool>> taken; // outlives the lock below
        auto waiters = m_state.pending_mcp_ready.lock();
        if (!waiters || !m_id)
            return;
        if (auto entry = waiters->find(m_label); entry != waiters->end()) {
            auto& senders = entry->second;
            auto own = std::find_if(senders.begin(), senders.end(), [&](const auto& s) { return s.channel_id() == m_id; });
            if (own != senders.end()) {
                taken = std::move(*own);
                senders.erase(own);
            }
            if (senders.empty())
                waiters->erase(entry);
        }
    }

    // False when the pending map cannot be locked.
    bool add(ReplySender<bool> sender)
    {
        auto waiters = m_state.pending_mcp_ready.lock();
        if (!waiters)
            return false;
        m_id = sender.channel_id();
        (*waiters)[m_label].push_back(std::move(sender));
        return true;
    }

private:
    AppState& m_state;
    std::string m_label;
    const void* m_id = nullptr;
};

} // namespace

asio::awaitable<Result<void>> await_chart_window_ready(HubContext& hub, std::string label,
    std::optional<std::uint64_t> limit_ms, ReadyFor ready_for, std::optional<std::uint64_t> request,
    std::optional<std::uint64_t> patches_through)
{
    // A page settled on a document it cannot draw takes requests, so that a
    // change can still mend the chart; a page loaded after a loss takes a
    // request whose turn has come among the applies offered to it. A wait
    // for the patches sent so far ends once the page has answered them,
    // though a stream of later ones keeps the window from being ready.
    auto takes_request = [&] {
        if (patches_through && !patch_unanswered_through(hub.state, label, *patches_through))
            return true;
        return ready_for == ReadyFor::page_request
            && (page_draw_failed(hub.state, label) || (request && page_request_released(hub.state, label, *request)));
    };
    auto ready = chart_window_ready(hub.state, label);
    if (!ready)
        co_return ready.error();
    if (*ready || takes_request())
        co_return Result<void> {};
    if (!co_await window_exists(hub, label))
        co_return route_error(status_not_found, text::window_not_found);

    std::chrono::milliseconds limit = hub.limits.default_ready;
    if (limit_ms) {
        constexpr std::uint64_t longest = 24ull * 3600 * 1000;
        limit = std::chrono::milliseconds(std::clamp<std::uint64_t>(*limit_ms, 1, longest));
    }
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        // The page's ready report wakes this wait at once; the poll interval
        // stays as the fallback for a report that never comes (a window
        // gone without its teardown, a flag set by another path).
        auto channel = make_reply_channel<bool>();
        ReadyWaiter waiter(hub.state, label);
        if (!waiter.add(std::move(channel.sender)))
            co_return route_error(status_failed, hub::text::lock_pending_mcp_ready);
        // Read after registering, so a report between the two is not missed.
        ready = chart_window_ready(hub.state, label);
        if (!ready)
            co_return ready.error();
        if (*ready || takes_request())
            co_return Result<void> {};
        if (!co_await window_exists(hub, label))
            co_return route_error(status_not_found, text::window_not_found);
        // Its page will not come back by itself: it is not ready, and
        // waiting longer changes nothing.
        if (page_given_up(hub.state, label))
            co_return route_error(status_timeout, text::chart_not_ready);
        auto left = deadline - std::chrono::steady_clock::now();
        auto slice = std::min<std::chrono::steady_clock::duration>(hub.limits.ready_poll, left);
        if (slice <= std::chrono::steady_clock::duration::zero())
            break;
        auto outcome = co_await channel.receiver.async_wait(slice, asio::use_awaitable);
        if (outcome.end == ReplyEnd::cancelled)
            co_return route_error(status_failed, text::round_trip_cancelled);
    }
    // A known document counts as ready at the limit only when the page did
    // not report that it could not draw it: its window shows no chart.
    if (page_draw_failed(hub.state, label))
        co_return route_error(status_timeout, text::chart_not_ready);
    // Nor for a wait for the drawn chart while an apply waits that the page
    // has not taken: the chart it shows is older than that apply.
    if (ready_for == ReadyFor::drawn_chart && apply_not_taken(hub.state, label))
        co_return route_error(status_timeout, text::chart_not_ready);
    // Nor for a request whose turn has not come among the applies waiting
    // for a page loaded after a loss: sent now, it would reach the page
    // before an apply the Hub received first. It is answered as not ready,
    // and never sent.
    if (request && page_request_behind_applies(hub.state, label, *request))
        co_return route_error(status_timeout, text::chart_not_ready);
    {
        auto data = hub.state.mcp_chart_data.lock();
        if (!data)
            co_return route_error(status_failed, hub::text::lock_mcp_chart_data);
        if (auto document = data->find(label); document != data->end() && !document->second.is_null())
            co_return Result<void> {};
    }
    co_return route_error(status_timeout, text::chart_not_ready);
}

namespace {

// The readiness wait, then one operation request's round trip; the page's
// own failure comes back as ok false.
asio::awaitable<Result<ChartOpResult>> chart_op_round_trip(HubContext& hub, const std::string& label,
    const PageRequest& request)
{
    auto outcome = co_await ready_page_round_trip<ChartOpResult>(hub, label, hub.state.pending_mcp_ops,
        hub::text::lock_pending_mcp_ops, request);
    if (!outcome)
        co_return outcome.error();
    switch (outcome->end) {
    case ReplyEnd::answered:
        if (outcome->value->deadline_passed)
            co_return route_error(status_timeout, text::chart_op_timed_out);
        co_return std::move(*outcome->value);
    case ReplyEnd::closed: {
        ChartOpResult closed;
        closed.ok = false;
        closed.error = std::string(text::chart_op_channel_closed);
        co_return closed;
    }
    case ReplyEnd::timed_out:
        co_return route_error(status_timeout, text::chart_op_timed_out);
    case ReplyEnd::cancelled:
        break;
    }
    co_return route_error(status_failed, text::round_trip_cancelled);
}

} // namespace

namespace {

// An export larger than the page may draw, refused before the page is asked.
// Without dimensions the size depends on the chart's canvas, as the page last
// reported it (or as the window was opened with); a window whose page has not
// reported one yet is checked by the page itself, in the same words.
charts::ExportSizeRequest export_size_of(const PngExportRequest& request)
{
    charts::ExportSizeRequest size;
    size.scale_factor = request.scale_factor;
    if (request.dimensions) {
        size.width = request.dimensions->width;
        size.height = request.dimensions->height;
    }
    return size;
}

std::optional<common::Error> oversized_export(HubContext& hub, const std::string& label,
    const PngExportRequest& request)
{
    auto size = export_size_of(request);
    if (auto refusal = charts::export_size_refusal(size, nullptr))
        return refusal;
    auto document = reported_canvas(hub.state, label);
    if (!document)
        return document.error();
    return charts::export_size_refusal(size, *document);
}

// The steps of a request of several operations whose page was lost after
// something made its changes the document's own: each step the page ran
// reported one change, so those steps are done, in the shape the page
// answers in; their details were lost with the page. Steps after them had
// changed nothing the Hub holds, and their caller sends them again.
nlohmann::json kept_steps(unsigned changes)
{
    nlohmann::json steps = nlohmann::json::array();
    for (unsigned step = 0; step < changes; ++step)
        steps.push_back({{"ok", true}, {"error", nullptr}, {"details", nullptr}});
    return {{"steps", std::move(steps)}};
}

} // namespace

asio::awaitable<Result<ChartOpResult>> run_chart_op_in_window(HubContext& hub, std::string label, std::string op,
    nlohmann::json args)
{
    PageRequest request;
    request.event = text::mcp_op_event;
    request.function = text::chart_op_function;
    request.build = [&op, &args](const std::string& request_id, std::int64_t deadline) {
        nlohmann::json payload = nlohmann::json::object();
        payload["op"] = op;
        payload["args"] = args;
        payload["requestId"] = request_id;
        payload["deadline"] = deadline;
        nlohmann::json arguments = nlohmann::json::array({op, args, request_id, deadline});
        return std::pair {std::move(payload), std::move(arguments)};
    };
    co_return co_await chart_op_round_trip(hub, label, request);
}

asio::awaitable<Result<ChartOpResult>> run_chart_ops_in_window(HubContext& hub, std::string label, nlohmann::json ops)
{
    PageRequest request;
    request.event = text::mcp_ops_event;
    request.function = text::chart_ops_function;
    request.build = [&ops](const std::string& request_id, std::int64_t deadline) {
        nlohmann::json payload = nlohmann::json::object();
        payload["ops"] = ops;
        payload["requestId"] = request_id;
        payload["deadline"] = deadline;
        nlohmann::json arguments = nlohmann::json::array({ops, request_id, deadline});
        return std::pair {std::move(payload), std::move(arguments)};
    };
    auto result = co_await chart_op_round_trip(hub, label, request);
    if (result && result->kept_changes)
        result->details = kept_steps(*result->kept_changes);
    co_return result;
}

asio::awaitable<Result<ChartExportReport>> export_png_from_window(HubContext& hub, std::string label,
    PngExportRequest export_request)
{
    if (auto too_large = oversized_export(hub, label, export_request))
        co_return *too_large;
    PageRequest request;
    request.event = text::mcp_export_png_event;
    request.function = text::export_png_function;
    request.build = [&export_request](const std::string& request_id, std::int64_t deadline) {
        nlohmann::json payload = nlohmann::json::object();
        payload["requestId"] = request_id;
        payload["deadline"] = deadline;
        payload["filePath"] = optional_json(export_request.file_path);
        payload["scaleFactor"] = optional_json(export_request.scale_factor);
        payload["backgroundColor"] = optional_json(export_request.background_color);
        if (export_request.dimensions) {
            nlohmann::json dimensions = nlohmann::json::object();
            dimensions["width"] = optional_json(export_request.dimensions->width);
            dimensions["height"] = optional_json(export_request.dimensions->height);
            payload["dimensions"] = std::move(dimensions);
        } else {
            payload["dimensions"] = nullptr;
        }
        nlohmann::json arguments = nlohmann::json::array({payload});
        return std::pair {std::move(payload), std::move(arguments)};
    };
    request.draws_or_writes = true;
    co_return co_await export_round_trip(hub, label, request, text::png_export_timed_out, text::png_export_failed);
}

asio::awaitable<Result<SvgExportReport>> export_svg_from_window(HubContext& hub, std::string label,
    std::optional<std::string> file_path)
{
    auto report = co_await file_round_trip(hub, label, text::mcp_export_svg_event, text::export_svg_function,
        optional_json(file_path), text::svg_export_timed_out, text::svg_export_failed);
    if (!report)
        co_return report.error();
    co_return SvgExportReport {std::move(*report->png_path), std::move(report->notes)};
}

asio::awaitable<Result<std::string>> save_png_from_window(HubContext& hub, std::string label, std::string file_path)
{
    auto report = co_await file_round_trip(hub, label, text::mcp_save_png_event, text::save_png_function,
        file_path, text::png_save_timed_out, text::png_save_failed);
    if (!report)
        co_return report.error();
    co_return std::move(*report->png_path);
}

asio::awaitable<Result<nlohmann::json>> open_window_and_await_result(HubContext& hub, nlohmann::json boot_payload)
{
    auto channel = make_reply_channel<McpSaveOutcome>();
    auto sender = std::make_shared<ReplySender<McpSaveOutcome>>(std::move(channel.sender));
    // Created and registered in one step on the UI thread: the window's
    // destruction, which also runs there, always finds the waiter.
    std::function<Result<std::string>()> open = [&hub, boot_payload, sender]() -> Result<std::string> {
        auto label = open_chart_window_on_ui(hub, boot_payload);
        if (!label)
            return label;
        auto requests = hub.state.pending_mcp_requests.lock();
        if (!requests)
            return Error(std::string(hub::text::lock_pending_mcp_requests));
        (*requests)[*label] = std::move(*sender);
        return label;
    };
    auto operation = on_ui<std::string>(hub, std::move(open));
    auto opened = co_await std::move(operation);
    if (!opened)
        co_return route_error(status_failed, opened.error().message);
    PendingEntry entry(hub.state.pending_mcp_requests, *opened);
    auto outcome = co_await channel.receiver.async_wait(unlimited_wait, asio::use_awaitable);
    nlohmann::json reply = nlohmann::json::object();
    if (outcome.end == ReplyEnd::answered && !outcome.value->cancelled) {
        reply["json_path"] = optional_json(outcome.value->json_path);
        reply["png_path"] = optional_json(outcome.value->png_path);
    } else {
        reply["cancelled"] = true;
    }
    co_return reply;
}

} // namespace hub::http
