#include "hub/charts/unanswered_applies.h"

#include "hub/charts/script_answer.h"
#include "hub/shell/texts.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace hub {

namespace {

// The record of `label`'s page while it is still the load `page_load` (a
// page loaded since has its own applies), or null.
template <typename Pages>
ChartPageRecord* page_of_load(Pages& pages, const std::string& label, std::uint64_t page_load)
{
    if (!pages)
        return nullptr;
    auto page = pages->find(label);
    return page == pages->end() || page->second.restarts != page_load ? nullptr : &page->second;
}

bool is_whole_document(const UnansweredApply& apply) { return apply.whole_document; }

// Handed to the page `page_load`, which has neither taken it into its turn
// nor answered it yet.
bool in_flight(const UnansweredApply& apply, std::uint64_t page_load)
{
    return apply.handed_to == page_load && !apply.delivered;
}

bool waits_for_delivery(const ChartPageRecord& page, const std::string& request_id, std::uint64_t page_load)
{
    return std::any_of(page.unanswered_applies.begin(), page.unanswered_applies.end(),
        [&](const UnansweredApply& apply) { return apply.request_id == request_id && in_flight(apply, page_load); });
}

bool whole_document_waits(const ChartPageRecord& page)
{
    return std::any_of(page.unanswered_applies.begin(), page.unanswered_applies.end(), is_whole_document);
}

// The operations that waited for a whole document above them, once none is
// left to wait for: the chart they come back to lacks their changes.
std::vector<std::string> stop_waiting_without_documents(ChartPageRecord& page)
{
    std::vector<std::string> failed;
    // Looked for only when some wait: a report answers a whole offer of
    // applies, one after another.
    if (page.waiting_for_applies.empty() || whole_document_waits(page))
        return failed;
    for (auto& waiting : std::exchange(page.waiting_for_applies, {}))
        failed.push_back(std::move(waiting.request_id));
    return failed;
}

void offer_next(HubContext& hub, const std::string& label, std::uint64_t page_load);

// The page `page_load` runs and takes requests: it said it was ready (or
// settled on a chart it cannot draw), or it took an apply into its turn.
bool page_is_up(const ChartPageRecord& page, std::uint64_t page_load)
{
    const auto& held = page.held_ready_report;
    if (page.page_reported_ready || page.draw_failed || (held && (held->ready || held->draw_failed)))
        return true;
    return std::any_of(page.unanswered_applies.begin(), page.unanswered_applies.end(),
        [&](const UnansweredApply& apply) { return apply.handed_to == page_load && apply.delivered; });
}

// A page request the window received before now has not ended, on this
// page or waiting for one: an apply received now goes to the page after it.
bool request_goes_first(const ChartPageRecord& page)
{
    return std::any_of(page.waiting_requests.begin(), page.waiting_requests.end(), [&](const auto& entry) {
        const auto& request = entry.second;
        return request.stage == WaitingRequest::Stage::waiting || request.page == page.restarts;
    });
}

// The page that was not taking its applies has shown it runs: those kept
// for it are offered to it from now on, in turn. False when none were kept.
bool start_offers_to_running_page(ChartPageRecord& page)
{
    if (page.apply_offers != ApplyOffers::wait_for_taking)
        return false;
    page.apply_offers = ApplyOffers::offering;
    return true;
}

// The applies a page is handed in one offer: every one waiting for it that
// the Hub received before the next page request, up to this many bytes of
// their texts (one alone always goes). A page that fell behind takes them
// in one turn and draws once; handed one at a time, each cost it a turn, a
// draw and a report, and the window answered nothing else for minutes. The
// bytes keep what the page parses at once to a few large documents.
constexpr std::size_t most_offer_bytes = 8 * 1024 * 1024;

// Applies offered together to the page loaded after a loss, or to one that
// did not take its applies for a while: its function is called with all of
// them until it answers that they have their turn (it took each, or refused
// it and reports the chart it kept, each by its id, in the report of the
// turn that follows), as the route's own delivery does, for as long as that
// page lives and the offers are still its.
class ApplyOffer : public std::enable_shared_from_this<ApplyOffer> {
public:
    struct Offered {
        std::string request_id;
        std::shared_ptr<const std::string> payload;
    };

    ApplyOffer(HubContext& hub, std::string label, std::uint64_t page_load, std::vector<Offered> applies)
        : m_hub(hub)
        , m_label(std::move(label))
        , m_page_load(page_load)
        , m_applies(std::move(applies))
    {
    }

    void attempt()
    {
        switch (offer_state()) {
        case OfferState::ended:
            return;
        case OfferState::answered:
            offer_next(m_hub, m_label, m_page_load);
            return;
        case OfferState::waiting:
            break;
        }
        platform::PageCallOptions options;
        options.wait_for_function = m_hub.limits.page_function_wait;
        // Parsed for this call only: the texts are what waits. Each goes as
        // [payload, request id].
        nlohmann::json offer = nlohmann::json::array();
        for (const auto& apply : m_applies) {
            nlohmann::json entry = nlohmann::json::array();
            entry.push_back(nlohmann::json::parse(*apply.payload, nullptr, false));
            entry.push_back(apply.request_id);
            offer.push_back(std::move(entry));
        }
        nlohmann::json arguments = nlohmann::json::array();
        arguments.push_back(std::move(offer));
        m_hub.desktop.windows.call_page_function(m_label, "__quillframeApplyMcpOffer", std::move(arguments), options,
            [self = shared_from_this()](common::Result<nlohmann::json> answer) {
                const bool taken = answer && script_answer_is_truthy(*answer);
                if (taken) {
                    self->mark_in_turn();
                    offer_next(self->m_hub, self->m_label, self->m_page_load);
                    return;
                }
                // Not yet: a page still loading, busy or stopped is offered
                // it again for as long as it lives. Only the page's own
                // answer (taken or refused, in its report) ends an apply.
                self->m_hub.tasks.spawn_after(retry_interval, [self] { self->attempt(); });
            });
    }

private:
    // As far apart as the route's own delivery makes them.
    static constexpr std::chrono::milliseconds retry_interval {100};

    // The page has them in its turn: it is not ready before it answers them.
    void mark_in_turn()
    {
        std::unordered_set<std::string_view> offered;
        for (const auto& apply : m_applies)
            offered.insert(apply.request_id);
        auto pages = m_hub.state.chart_pages.lock();
        auto* page = page_of_load(pages, m_label, m_page_load);
        if (!page)
            return;
        for (auto& apply : page->unanswered_applies) {
            if (offered.contains(apply.request_id)) {
                apply.in_turn_of = m_page_load;
                apply.delivered = true;
            }
        }
        page->last_delivery = std::chrono::steady_clock::now();
    }

    enum class OfferState {
        // The offers are no longer this page's.
        ended,
        // The page answered the apply in a report meanwhile: the next goes.
        answered,
        waiting,
    };

    OfferState offer_state()
    {
        auto pages = m_hub.state.chart_pages.lock();
        const auto* page = page_of_load(pages, m_label, m_page_load);
        if (!page || page->apply_offers == ApplyOffers::sent_as_they_come)
            return OfferState::ended;
        std::unordered_set<std::string_view> offered;
        for (const auto& apply : m_applies)
            offered.insert(apply.request_id);
        const bool waiting = std::any_of(page->unanswered_applies.begin(), page->unanswered_applies.end(),
            [&](const UnansweredApply& apply) { return offered.contains(apply.request_id) && in_flight(apply, m_page_load); });
        return waiting ? OfferState::waiting : OfferState::answered;
    }

    HubContext& m_hub;
    std::string m_label;
    std::uint64_t m_page_load;
    std::vector<Offered> m_applies;
};

bool answers_awaited(const ChartPageRecord& page, std::uint64_t page_load)
{
    return std::any_of(page.unanswered_applies.begin(), page.unanswered_applies.end(),
        [&](const UnansweredApply& apply) { return apply.in_turn_of == page_load; });
}

// Tells the window's readiness waiters `ready` (false: look again), each
// sent outside the lock. False when the waiters cannot be locked.
bool tell_ready_waiters(HubContext& hub, const std::string& label, bool ready)
{
    std::optional<std::vector<ReplySender<bool>>> waiters;
    {
        auto pending = hub.state.pending_mcp_ready.lock();
        if (!pending)
            return false;
        if (auto entry = pending->find(label); entry != pending->end()) {
            waiters = std::move(entry->second);
            pending->erase(entry);
        }
    }
    if (waiters) {
        for (auto& waiter : *waiters)
            waiter.send(ready);
    }
    return true;
}

// Offers the page `page_load` what comes next in turn: the applies it has
// not been handed that came before the next page request, as one offer, or
// that request when it came before them, which goes to the page while the
// applies after it wait for it to end. With no apply left, the page's last
// readiness report counts once the page has answered every apply it took.
void offer_next(HubContext& hub, const std::string& label, std::uint64_t page_load)
{
    std::shared_ptr<ApplyOffer> offer;
    std::optional<ChartPageRecord::ReadyReport> held;
    bool released = false;
    {
        auto pages = hub.state.chart_pages.lock();
        auto* page = page_of_load(pages, label, page_load);
        if (!page || page->apply_offers != ApplyOffers::offering)
            return;
        auto& record = *page;
        // One handed to this page that it has not taken into its turn yet
        // goes before whatever comes next: its delivery, or its offer, goes
        // on from here once the page has it.
        const auto handed = [&](const UnansweredApply& apply) { return in_flight(apply, page_load); };
        if (std::any_of(record.unanswered_applies.begin(), record.unanswered_applies.end(), handed))
            return;
        WaitingRequest* next_request = nullptr;
        for (auto& [key, request] : record.waiting_requests) {
            // One sent to a page lost since is ended by that loss.
            if (request.stage != WaitingRequest::Stage::waiting && request.page != page_load)
                continue;
            // One let go to this page holds the applies after it back.
            if (request.stage != WaitingRequest::Stage::waiting)
                return;
            if (!next_request || request.turn < next_request->turn)
                next_request = &request;
        }
        auto& applies = record.unanswered_applies;
        const auto first_apply = std::find_if(applies.begin(), applies.end(),
            [&](const UnansweredApply& apply) { return apply.handed_to != page_load; });
        // The applies not handed to this page, in the order they came, up
        // to the next request.
        std::vector<UnansweredApply*> next_applies;
        std::size_t offer_bytes = 0;
        for (auto apply = first_apply; apply != applies.end(); ++apply) {
            if (apply->handed_to == page_load)
                continue;
            if ((next_request && next_request->turn < apply->turn)
                || (!next_applies.empty() && offer_bytes + apply->bytes > most_offer_bytes))
                break;
            next_applies.push_back(&*apply);
            offer_bytes += apply->bytes;
        }
        // Requests after every apply wait for the page's readiness, which
        // follows its answers to those applies.
        if (next_request && first_apply != applies.end() && next_request->turn < first_apply->turn) {
            // A page still coming up takes no request: it goes once the
            // page is up, and the applies after it wait for it.
            if (!page_is_up(record, page_load))
                return;
            next_request->stage = WaitingRequest::Stage::released;
            next_request->page = page_load;
            released = true;
        } else if (!next_applies.empty()) {
            std::vector<ApplyOffer::Offered> offered;
            const auto now = std::chrono::steady_clock::now();
            for (auto* apply : next_applies) {
                apply->handed_to = page_load;
                apply->sent_at = now;
                apply->delivered = false;
                offered.push_back(ApplyOffer::Offered {apply->request_id, apply->payload});
            }
            offer = std::make_shared<ApplyOffer>(hub, label, page_load, std::move(offered));
        } else if (answers_awaited(record, page_load)) {
            record.apply_offers = ApplyOffers::awaiting_answers;
        } else {
            record.apply_offers = ApplyOffers::sent_as_they_come;
            held = std::exchange(record.held_ready_report, std::nullopt);
        }
    }
    if (released) {
        // The released request's readiness wait looks again.
        (void)tell_ready_waiters(hub, label, false);
        return;
    }
    if (offer) {
        offer->attempt();
        return;
    }
    if (held)
        (void)settle_ready_report(hub, label, held->ready, held->draw_failed);
}

} // namespace

std::string apply_payload_text(const nlohmann::json& chart_data, const nlohmann::json& chart_patch)
{
    // Built around the two texts rather than as a JSON object, which would
    // copy both documents once more.
    std::string text = R"({"chartData":)";
    text += chart_data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    text += R"(,"chartPatch":)";
    text += chart_patch.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    text += "}";
    // Grown by doubling as it was written, the text's block is up to twice
    // its length; it is held until the page answers, so it is cut to fit.
    text.shrink_to_fit();
    return text;
}

std::size_t apply_bytes(const nlohmann::json& chart_data, const nlohmann::json& chart_patch)
{
    return apply_payload_text(chart_data, chart_patch).size();
}

bool page_takes_applies(const ChartPageRecord& page, std::chrono::steady_clock::time_point now,
    const HubLimits& limits)
{
    if (page.apply_offers != ApplyOffers::sent_as_they_come)
        return false;
    std::optional<std::chrono::steady_clock::time_point> oldest;
    std::size_t undelivered = 0;
    for (const auto& apply : page.unanswered_applies) {
        if (apply.delivered)
            continue;
        undelivered += apply.bytes;
        if (!oldest || apply.sent_at < *oldest)
            oldest = apply.sent_at;
    }
    if (!oldest)
        return true;
    if (now - *oldest > limits.apply_take_grace)
        return false;
    // Still answering: it said it has one since the oldest it has not.
    return page.last_delivery >= *oldest || undelivered <= limits.apply_take_slack;
}

namespace {

// The applies handed to the page now loaded that its function has not said
// it has: when the oldest was handed, and their bytes. Those the Hub keeps
// for their turn were never handed, and say nothing of the page.
struct UnsaidApplies {
    std::optional<std::chrono::steady_clock::time_point> oldest;
    std::size_t bytes = 0;
};

UnsaidApplies unsaid_applies(const ChartPageRecord& page)
{
    UnsaidApplies unsaid;
    for (const auto& apply : page.unanswered_applies) {
        if (apply.handed_to != page.restarts || apply.delivered)
            continue;
        unsaid.bytes += apply.bytes;
        if (!unsaid.oldest || apply.sent_at < *unsaid.oldest)
            unsaid.oldest = apply.sent_at;
    }
    return unsaid;
}

// The page works through something it took: an apply it said it has and
// has not answered yet, or a page request handed to it that has not ended.
// Its word on what it was handed since comes once that work is done, which
// on a loaded machine and a large chart can take many seconds.
bool page_works(const ChartPageRecord& page)
{
    const bool apply_in_hand = std::any_of(page.unanswered_applies.begin(), page.unanswered_applies.end(),
        [&](const UnansweredApply& apply) { return apply.handed_to == page.restarts && apply.delivered; });
    return apply_in_hand
        || std::any_of(page.waiting_requests.begin(), page.waiting_requests.end(), [&](const auto& entry) {
               const auto& request = entry.second;
               return request.stage == WaitingRequest::Stage::sent && request.page == page.restarts;
           });
}

} // namespace

bool page_answers_applies(const ChartPageRecord& page, std::chrono::steady_clock::time_point now,
    const HubLimits& limits)
{
    if (page.apply_offers == ApplyOffers::wait_for_page)
        return false;
    const auto unsaid = unsaid_applies(page);
    if (!unsaid.oldest || page.last_delivery >= *unsaid.oldest || page_works(page))
        return true;
    // Handed a moment ago, and little: the page has had no time to say so.
    return now - *unsaid.oldest <= limits.apply_take_grace && unsaid.bytes <= limits.apply_take_slack;
}

// A page that was handed an apply while it had nothing of the window's to
// work on, and has said nothing since, has gone quiet once this many graces
// have passed, 10 s by default: a running page says it has an apply as soon
// as its script runs at all.
constexpr int quiet_graces = 5;

bool page_gone_quiet(const ChartPageRecord& page, std::chrono::steady_clock::time_point now, const HubLimits& limits)
{
    if (page.apply_offers == ApplyOffers::wait_for_page)
        return true;
    if (page_answers_applies(page, now, limits))
        return false;
    const auto unsaid = unsaid_applies(page);
    return unsaid.oldest && now - *unsaid.oldest > limits.apply_take_grace * quiet_graces;
}

std::size_t held_apply_bytes(const std::unordered_map<std::string, ChartPageRecord>& pages,
    std::chrono::steady_clock::time_point now, const HubLimits& limits)
{
    std::size_t held = 0;
    for (const auto& [label, page] : pages) {
        if (!page.unanswered_applies.empty() && !page_answers_applies(page, now, limits))
            held += page.unanswered_apply_bytes;
    }
    return held;
}

ApplyTurn record_apply(ChartPageRecord& page, UnansweredApply apply, const ApplyBounds& bounds)
{
    if (!page.unanswered_applies.empty() && page.unanswered_apply_bytes + apply.bytes > bounds.most_bytes)
        return ApplyTurn::too_large;
    if (!page.unanswered_applies.empty() && !bounds.page_answers && !bounds.page_heard
        && bounds.held + apply.bytes > bounds.most_held) {
        if (bounds.page_quiet)
            return ApplyTurn::too_much_held;
        // Behind and not quiet long enough to tell: asked again. A page
        // that has said it has all it was sent (it has yet to answer them)
        // takes its applies.
        const bool behind = std::any_of(page.unanswered_applies.begin(), page.unanswered_applies.end(),
            [](const UnansweredApply& waiting) { return !waiting.delivered; });
        if (behind)
            return ApplyTurn::page_in_doubt;
    }
    // When the window was sent it: a page that leaves it without a word
    // for the grace, handed or kept, has gone quiet.
    apply.sent_at = std::chrono::steady_clock::now();
    ApplyTurn turn = ApplyTurn::offered_later;
    switch (page.apply_offers) {
    case ApplyOffers::sent_as_they_come:
        // Handed now, it could reach the page before a request received
        // earlier that still waits for the page (or runs there): it is
        // offered in its turn instead, after that request.
        if (request_goes_first(page)) {
            page.apply_offers = ApplyOffers::offering;
            turn = ApplyTurn::offers_resume;
            break;
        }
        if (!bounds.page_takes && !page.unanswered_applies.empty()) {
            page.apply_offers = ApplyOffers::wait_for_taking;
            break;
        }
        apply.handed_to = page.restarts;
        turn = ApplyTurn::send_now;
        break;
    case ApplyOffers::awaiting_answers:
        page.apply_offers = ApplyOffers::offering;
        turn = ApplyTurn::offers_resume;
        break;
    case ApplyOffers::wait_for_page:
    case ApplyOffers::wait_for_taking:
    case ApplyOffers::offering:
        break;
    }
    apply.turn = page.next_turn++;
    page.unanswered_apply_bytes += apply.bytes;
    page.unanswered_applies.push_back(std::move(apply));
    return turn;
}

void mark_apply_delivered(HubContext& hub, const std::string& label, const std::string& request_id,
    std::uint64_t page_load)
{
    {
        auto pages = hub.state.chart_pages.lock();
        auto* page = page_of_load(pages, label, page_load);
        if (!page)
            return;
        for (auto& apply : page->unanswered_applies) {
            if (apply.request_id == request_id && apply.handed_to == page_load)
                apply.delivered = true;
        }
        page->last_delivery = std::chrono::steady_clock::now();
        // What was kept for it, or waits in turn behind it, goes on.
        if (!start_offers_to_running_page(*page) && page->apply_offers != ApplyOffers::offering)
            return;
    }
    offer_next(hub, label, page_load);
}

bool apply_awaits_delivery(AppState& state, const std::string& label, const std::string& request_id,
    std::uint64_t page_load)
{
    auto pages = state.chart_pages.lock();
    const auto* page = page_of_load(pages, label, page_load);
    return page && waits_for_delivery(*page, request_id, page_load);
}

namespace {

// Some apply the window's page has not answered is as `matches` asks.
template <typename Matches>
bool any_unanswered_apply(AppState& state, const std::string& label, Matches matches)
{
    auto pages = state.chart_pages.lock();
    if (!pages)
        return false;
    auto page = pages->find(label);
    return page != pages->end()
        && std::any_of(page->second.unanswered_applies.begin(), page->second.unanswered_applies.end(), matches);
}

} // namespace

bool apply_not_taken(AppState& state, const std::string& label)
{
    return any_unanswered_apply(state, label, [](const UnansweredApply& apply) { return !apply.delivered; });
}

std::optional<std::uint64_t> newest_unanswered_patch(AppState& state, const std::string& label)
{
    std::optional<std::uint64_t> newest;
    (void)any_unanswered_apply(state, label, [&](const UnansweredApply& apply) {
        if (!apply.whole_document)
            newest = apply.turn;
        return false;
    });
    return newest;
}

bool patch_unanswered_through(AppState& state, const std::string& label, std::uint64_t turn)
{
    return any_unanswered_apply(
        state, label, [&](const UnansweredApply& apply) { return !apply.whole_document && apply.turn <= turn; });
}

void offer_waiting_applies(HubContext& hub, const std::string& label)
{
    std::uint64_t page_load = 0;
    if (auto pages = hub.state.chart_pages.lock()) {
        auto page = pages->find(label);
        if (page == pages->end())
            return;
        page_load = page->second.restarts;
    } else {
        return;
    }
    offer_next(hub, label, page_load);
}

void ApplyAnswer::merge(ApplyAnswer later)
{
    const auto append = [](auto& into, auto& from) {
        into.insert(into.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
    };
    append(released, later.released);
    append(answered, later.answered);
    append(done, later.done);
    append(failed, later.failed);
    if (later.settle)
        settle = later.settle;
}

ApplyAnswer answer_apply(ChartPageRecord& page, const std::string& request_id, bool taken)
{
    ApplyAnswer answer;
    auto& applies = page.unanswered_applies;
    auto found = std::find_if(applies.begin(), applies.end(),
        [&](const UnansweredApply& apply) { return apply.request_id == request_id; });
    if (found == applies.end())
        return answer;
    const bool whole = is_whole_document(*found);
    // The page spoke: it runs, whatever else it was handed since.
    page.last_delivery = std::chrono::steady_clock::now();
    page.unanswered_apply_bytes -= std::min(page.unanswered_apply_bytes, found->bytes);
    answer.answered.push_back(std::move(*found));
    applies.erase(found);
    if (page.apply_offers == ApplyOffers::awaiting_answers && !answers_awaited(page, page.restarts)) {
        page.apply_offers = ApplyOffers::sent_as_they_come;
        answer.settle = std::exchange(page.held_ready_report, std::nullopt);
    } else if (page.apply_offers == ApplyOffers::sent_as_they_come && applies.empty()) {
        // The page has answered every apply it was handed: its last
        // readiness report counts.
        answer.settle = std::exchange(page.held_ready_report, std::nullopt);
    }
    if (taken && whole) {
        answer.released = keep_held_changes(page);
        answer.done = std::exchange(page.waiting_for_applies, {});
    } else {
        answer.failed = stop_waiting_without_documents(page);
    }
    return answer;
}

void hold_for_page_loaded_again(ChartPageRecord& page, const ReleasedChanges& undone)
{
    page.apply_offers = ApplyOffers::wait_for_page;
    page.held_ready_report.reset();
    page.page_reported_ready = false;
    // Requests let go to the lost page that never reached it wait for the
    // page loaded instead, in their turns.
    for (auto& [key, request] : page.waiting_requests) {
        if (request.stage == WaitingRequest::Stage::released)
            request.stage = WaitingRequest::Stage::waiting;
    }
    if (undone.empty() || !whole_document_waits(page))
        return;
    for (const auto& change : undone) {
        auto& waiting = page.waiting_for_applies;
        auto same = std::find_if(waiting.begin(), waiting.end(),
            [&](const KeptChanges& operation) { return operation.request_id == change.request_id; });
        if (same != waiting.end())
            same->changes += change.changes;
        else
            waiting.push_back(KeptChanges {change.request_id, change.changes});
    }
}

bool hold_ready_report(HubContext& hub, const std::string& label, bool ready, bool draw_failed)
{
    std::uint64_t page_load = 0;
    bool start = false;
    {
        auto pages = hub.state.chart_pages.lock();
        if (!pages)
            return false;
        auto page = pages->find(label);
        if (page == pages->end())
            return false;
        auto& record = page->second;
        // Not in the chart it reports ready: an apply the page was handed
        // and has not answered. The report counts once it has answered
        // every one (answer_apply), so a wait for readiness never sees a
        // chart older than the last apply.
        if (record.apply_offers == ApplyOffers::sent_as_they_come && record.unanswered_applies.empty())
            return false;
        record.held_ready_report = ChartPageRecord::ReadyReport {ready, draw_failed};
        const bool waiting = record.apply_offers == ApplyOffers::wait_for_page
            || record.apply_offers == ApplyOffers::wait_for_taking;
        page_load = record.restarts;
        if (waiting && (ready || draw_failed)) {
            record.apply_offers = ApplyOffers::offering;
            start = true;
        } else if (record.apply_offers == ApplyOffers::offering) {
            // A request that waited for the page to come up may go now.
            start = ready || draw_failed;
        }
    }
    if (start)
        offer_next(hub, label, page_load);
    return true;
}

common::Result<nlohmann::json> settle_ready_report(HubContext& hub, const std::string& label, bool ready,
    bool draw_failed)
{
    {
        auto flags = hub.state.mcp_ready_map.lock();
        if (!flags)
            return common::Error(std::string(text::lock_mcp_ready_map));
        (*flags)[label] = ready;
    }
    std::optional<nlohmann::json> boot_document; // freed outside the lock
    if (auto pages = hub.state.chart_pages.lock()) {
        if (auto page = pages->find(label); page != pages->end()) {
            page->second.draw_failed = draw_failed;
            page->second.page_reported_ready = ready;
            // The page has drawn the chart it took in: the copy of its boot
            // document goes.
            if (ready)
                boot_document = std::exchange(page->second.boot_document, std::nullopt);
        }
    }
    hub.notify_windows_changed();
    if (!ready && !draw_failed)
        return nlohmann::json(nullptr);
    // One that could not draw has settled all the same: requests waiting for
    // it go ahead, and a wait for the drawn chart goes on to its limit.
    if (!tell_ready_waiters(hub, label, ready))
        return common::Error(std::string(text::lock_pending_mcp_ready));
    return nlohmann::json(nullptr);
}

std::optional<std::uint64_t> enter_page_request(AppState& state, const std::string& label)
{
    auto pages = state.chart_pages.lock();
    if (!pages)
        return std::nullopt;
    auto page = pages->find(label);
    if (page == pages->end())
        return std::nullopt;
    auto& record = page->second;
    const auto key = record.next_waiting_request++;
    record.waiting_requests[key] = WaitingRequest {record.next_turn++};
    return key;
}

namespace {

// Calls `read` with the window's record and the request's entry under the
// pages' lock; false (nothing called) when the lock, the window or the
// request is not there.
template <class Read>
bool with_waiting_request(AppState& state, const std::string& label, std::uint64_t key, Read&& read)
{
    auto pages = state.chart_pages.lock();
    if (!pages)
        return false;
    auto page = pages->find(label);
    if (page == pages->end())
        return false;
    auto request = page->second.waiting_requests.find(key);
    if (request == page->second.waiting_requests.end())
        return false;
    read(page->second, request->second);
    return true;
}

} // namespace

bool page_request_released(AppState& state, const std::string& label, std::uint64_t key)
{
    bool released = false;
    with_waiting_request(state, label, key, [&](const ChartPageRecord& record, const WaitingRequest& request) {
        released = request.stage == WaitingRequest::Stage::released && request.page == record.restarts;
    });
    return released;
}

bool page_request_behind_applies(AppState& state, const std::string& label, std::uint64_t key)
{
    bool behind = false;
    with_waiting_request(state, label, key, [&](const ChartPageRecord& record, const WaitingRequest& request) {
        if (record.apply_offers == ApplyOffers::sent_as_they_come || request.stage != WaitingRequest::Stage::waiting)
            return;
        behind = std::any_of(record.unanswered_applies.begin(), record.unanswered_applies.end(),
            [&](const UnansweredApply& apply) { return apply.turn < request.turn; });
    });
    return behind;
}

void page_request_sent(AppState& state, const std::string& label, std::uint64_t key, std::uint64_t page_load, bool sent)
{
    with_waiting_request(state, label, key, [&](ChartPageRecord&, WaitingRequest& request) {
        if (sent) {
            request.stage = WaitingRequest::Stage::sent;
            request.page = page_load;
        } else {
            request.stage = WaitingRequest::Stage::waiting;
        }
    });
}

void leave_page_request(HubContext& hub, const std::string& label, std::uint64_t key)
{
    bool resume = false;
    std::uint64_t page_load = 0;
    {
        auto pages = hub.state.chart_pages.lock();
        if (!pages)
            return;
        auto page = pages->find(label);
        if (page == pages->end())
            return;
        auto& record = page->second;
        auto request = record.waiting_requests.find(key);
        if (request == record.waiting_requests.end())
            return;
        // The offers held back for it (or may reach it next) go on.
        resume = request->second.stage != WaitingRequest::Stage::sent || request->second.page == record.restarts;
        record.waiting_requests.erase(request);
        resume = resume && record.apply_offers == ApplyOffers::offering;
        page_load = record.restarts;
    }
    if (resume)
        offer_next(hub, label, page_load);
}

void answer_waiting_operations(HubContext& hub, const std::vector<KeptChanges>& done,
    const std::vector<std::string>& failed)
{
    if (done.empty() && failed.empty())
        return;
    std::vector<std::pair<PendingReply<ChartOpResult>, unsigned>> kept;
    std::vector<PendingReply<ChartOpResult>> closed;
    if (auto pending = hub.state.pending_mcp_ops.lock()) {
        for (const auto& operation : done) {
            if (auto entry = pending->find(operation.request_id); entry != pending->end()) {
                kept.emplace_back(std::move(entry->second), operation.changes);
                pending->erase(entry);
            }
        }
        for (const auto& request_id : failed) {
            if (auto entry = pending->find(request_id); entry != pending->end()) {
                closed.push_back(std::move(entry->second));
                pending->erase(entry);
            }
        }
    }
    // Done as the page would have answered; the details only the page knew
    // are not there. A request of several is answered for the steps it ran.
    for (auto& [reply, changes] : kept) {
        ChartOpResult answer;
        answer.ok = true;
        answer.kept_changes = changes;
        reply.sender.send(std::move(answer));
    }
    // The senders in `closed` go here, outside the lock: their waiters learn
    // that the channel closed, as a lost page's requests do.
}

} // namespace hub
