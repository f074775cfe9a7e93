#pragma once
// Documents and patches POST /mcp/apply sent a chart window, from the route
// until the window's page answers each (it takes it, or refuses it and
// reports the chart it kept). The route records what it was sent as it
// answers its caller, before any page has looked at it; a page lost before
// it answers starts again from the last document a page reported (the
// record's page_document while an applied one waits), and every apply not
// answered yet is offered to the page loaded instead, in the order they
// came, once that page is ready: a refused document never replaces the
// chart, and one a page would take is never lost with a page.

#include "hub/charts/held_op_changes.h"
#include "hub/shell/hub_context.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <unordered_map>
#include <string>
#include <vector>

namespace hub {

// The apply as its page is handed it, {"chartData":…,"chartPatch":…} written
// as compact JSON: what the Hub keeps of it until the page answers it.
[[nodiscard]] std::string apply_payload_text(const nlohmann::json& chart_data, const nlohmann::json& chart_patch);

// The bytes an apply counts against the bounds: its payload's text.
[[nodiscard]] std::size_t apply_bytes(const nlohmann::json& chart_data, const nlohmann::json& chart_patch);

// The page takes the applies it is sent as they come: those handed to it
// that its function has not said it has are few and recent
// (HubLimits::apply_take_grace, apply_take_slack). Those that come for a page
// that does not are kept, and go to it together once it says it has one.
[[nodiscard]] bool page_takes_applies(const ChartPageRecord& page, std::chrono::steady_clock::time_point now,
    const HubLimits& limits);

// The page answers its applies, in whatever turn they go to it: it has said
// it has (or answered) an apply since the oldest one handed to it that it has
// not said it has, or it works through an apply or page request it took, or
// it was handed what it has not said it has a moment ago. Such a page is
// never refused for what other windows hold, and what waits for it is not
// counted among what they hold. A page lost, being loaded again, or handed
// an apply while it had nothing of the window's to work on, and silent
// since (its process stopped), does not answer.
[[nodiscard]] bool page_answers_applies(const ChartPageRecord& page, std::chrono::steady_clock::time_point now,
    const HubLimits& limits);

// The page has gone quiet on its applies: it was lost or is being loaded
// again, or it does not answer them and has said nothing for five times
// HubLimits::apply_take_grace since it was handed the oldest it has not
// said it has. A page that answers never has.
[[nodiscard]] bool page_gone_quiet(const ChartPageRecord& page, std::chrono::steady_clock::time_point now,
    const HubLimits& limits);

// The bytes of applies held for pages that do not answer them, across
// windows.
[[nodiscard]] std::size_t held_apply_bytes(const std::unordered_map<std::string, ChartPageRecord>& pages,
    std::chrono::steady_clock::time_point now, const HubLimits& limits);

// What becomes of an apply the route records.
enum class ApplyTurn {
    // Hand it to the page now, and again until the page has it: an apply
    // ends only by the page's answer (taken or refused) or its window's end.
    send_now,
    // It waits for the page loaded after a loss, to which it is offered in
    // its turn.
    offered_later,
    // The same, and the offers to that page, which had all been handed, go
    // on with it (offer_waiting_applies). Also for an apply to a running
    // page received while a page request received before it has not ended:
    // it is offered after that request, so the two take effect in the order
    // the Hub received them.
    offers_resume,
    // Refused, nothing recorded: the applies waiting for the page already
    // hold so many bytes that this one would pass `most_bytes`. An earlier
    // apply, answered as applied, is never dropped to make room.
    too_large,
    // Refused, nothing recorded: the page does not answer its applies and
    // has gone quiet, and those held across windows for such pages would
    // pass their bound.
    too_much_held,
    // Nothing recorded yet: the page does not answer its applies, those
    // held across windows would pass their bound with this one, and whether
    // the page is only slow or has gone quiet is not known yet. The route asks again once
    // the page has said it has an apply, or the grace has passed.
    page_in_doubt,
};

// What an apply is measured against as it is recorded.
struct ApplyBounds {
    // The window's own bound on the bytes waiting for its page.
    std::size_t most_bytes = 0;
    // The bound across windows, and what they hold for pages that do not
    // answer their applies (held_apply_bytes), when this page is one of them.
    std::size_t most_held = 0;
    std::size_t held = 0;
    // The page takes its applies as they come (page_takes_applies): one
    // that does not has those that come kept for it.
    bool page_takes = true;
    // The page answers its applies (page_answers_applies): it is never
    // refused for what other windows hold.
    bool page_answers = true;
    // The page has gone quiet (page_gone_quiet): past the bound across
    // windows it is refused; one that has not is waited for.
    bool page_quiet = false;
    // The page has said it has an apply since the route began waiting on
    // it: it answers its applies, whatever others hold.
    bool page_heard = false;
};

// Records an apply sent to the window, unless it would take the bytes
// waiting past the bounds while others wait (one alone always fits).
[[nodiscard]] ApplyTurn record_apply(ChartPageRecord& page, UnansweredApply apply, const ApplyBounds& bounds);

// The page `page_load` of the window said it has the apply: it took it
// into its turn, or refused it there. Applies kept while it was not taking
// them are offered to it from now on.
void mark_apply_delivered(HubContext& hub, const std::string& label, const std::string& request_id,
    std::uint64_t page_load);

// The apply of `request_id` was handed to the page `page_load` of the
// window, which has neither taken it into its turn nor answered it: its
// delivery goes on. False once the page has it, answered it, or was lost,
// and once the window is gone.
[[nodiscard]] bool apply_awaits_delivery(AppState& state, const std::string& label, const std::string& request_id,
    std::uint64_t page_load);

// An apply to the window waits that its page has not taken into its turn
// (it is loading, stopped, lost, or the apply waits for its turn): the
// window shows an older chart than its applies make.
[[nodiscard]] bool apply_not_taken(AppState& state, const std::string& label);

// A patch to the window waits that its page has not answered: the Hub's copy
// is the chart before it until the page reports the chart it makes. The
// turn of the newest such patch, if any; and whether one the window was sent
// at or before `turn` is still unanswered. Once none is, the Hub's copy is
// the chart the page reported they make, however many came after them.
[[nodiscard]] std::optional<std::uint64_t> newest_unanswered_patch(AppState& state, const std::string& label);
[[nodiscard]] bool patch_unanswered_through(AppState& state, const std::string& label, std::uint64_t turn);

// Offers the page loaded after a loss the applies or the page request next
// in turn, as record_apply's offers_resume asks.
void offer_waiting_applies(HubContext& hub, const std::string& label);

// What follows from a page's answer to an apply.
struct ApplyAnswer {
    // Documents that go, to be freed outside the lock.
    ReleasedChanges released;
    std::vector<UnansweredApply> answered;
    // Operations to answer as done, and as failed ("chart op channel closed").
    std::vector<KeptChanges> done;
    std::vector<std::string> failed;
    // The page loaded after a loss has answered the last apply it took into
    // its turn: its last readiness report counts now (settle_ready_report).
    std::optional<ChartPageRecord::ReadyReport> settle;

    // Adds what another answer, given after this one, brings.
    void merge(ApplyAnswer later);
};

// The page took (`taken`) or refused the apply of `request_id`. A whole
// document taken is above every change held: those changes stay, and the
// operations of a lost page that waited for such a document are done. Once
// no whole document is left for them to wait for, they are answered as
// failed: the chart they come back to lacks their changes.
[[nodiscard]] ApplyAnswer answer_apply(ChartPageRecord& page, const std::string& request_id, bool taken);

// The page was lost with the changes `undone` (undone, since the page
// loaded instead starts from the document before them). Their operations
// wait for the answer to a whole document applied above them while one is
// waiting; true for each of those, whose round trips stay open. Every apply
// not answered yet waits for the page loaded instead.
void hold_for_page_loaded_again(ChartPageRecord& page, const ReleasedChanges& undone);

// A readiness report of the window's page while it has applies it has not
// answered: held, not counted, so a wait for readiness never sees a chart
// older than the last apply. A page taking them as they come has its last
// report counted once it has answered every one. Likewise while applies
// wait for the page loaded after a loss. The first that says the page is
// back (ready, or settled on a chart it cannot draw) starts the offers: the
// applies it has not been handed go to it together, as one offer it takes
// in one turn, and those that came meanwhile as the next once it has taken
// that one; the page requests that waited go in their turns among them,
// each once the applies before it are taken and before those after it are
// offered; the last report held counts once
// the page has answered every apply it took, so requests that came later
// run after them and a wait for readiness sees the chart they make.
// False: nothing waits, and the report counts now.
[[nodiscard]] bool hold_ready_report(HubContext& hub, const std::string& label, bool ready, bool draw_failed);

// The page's readiness report as it counts: its flag, and the waits it ends.
// What report_mcp_chart_ready does once no applies wait to be offered.
[[nodiscard]] common::Result<nlohmann::json> settle_ready_report(HubContext& hub, const std::string& label,
    bool ready, bool draw_failed);

// A page request (an operation, a batch, an export, a save) to the window
// from the start of its wait for the page to its end: while applies wait
// for a page loaded after a loss, it reaches that page in the order the Hub
// received it among them. Its key, or none when the window has no record.
[[nodiscard]] std::optional<std::uint64_t> enter_page_request(AppState& state, const std::string& label);

// The offers to the window's current page have reached the request: it
// may go to that page, whatever its readiness flag says.
[[nodiscard]] bool page_request_released(AppState& state, const std::string& label, std::uint64_t key);

// An apply the Hub received before the request waits for a page loaded
// after a loss to answer it: the request's turn has not come.
[[nodiscard]] bool page_request_behind_applies(AppState& state, const std::string& label, std::uint64_t key);

// The request goes to the page loaded `page_load` times after losses (true)
// or, when that page was lost meanwhile, waits again (false).
void page_request_sent(AppState& state, const std::string& label, std::uint64_t key, std::uint64_t page_load, bool sent);

// The request has ended: offers that waited for it go on.
void leave_page_request(HubContext& hub, const std::string& label, std::uint64_t key);

// Sends the operations `done` their answers as done, and ends the round
// trips of `failed` as a lost page's ("chart op channel closed").
void answer_waiting_operations(HubContext& hub, const std::vector<KeptChanges>& done,
    const std::vector<std::string>& failed);

} // namespace hub
