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

#include <string>
#include <vector>

namespace hub {

// Records an apply sent to the window, dropping the oldest beyond `most`.
// True: hand it to the page now; false: it waits for the page loaded after
// a loss, to which it is offered in turn. `dropped` gets the documents to
// free outside the lock, `failed` the operations left without a document
// above them to wait for (answered as failed).
[[nodiscard]] bool record_apply(ChartPageRecord& page, UnansweredApply apply, std::size_t most,
    std::vector<UnansweredApply>& dropped, std::vector<std::string>& failed);

// What follows from a page's answer to an apply.
struct ApplyAnswer {
    // Documents that go, to be freed outside the lock.
    ReleasedChanges released;
    std::vector<UnansweredApply> answered;
    // Operations to answer as done, and as failed ("chart op channel closed").
    std::vector<KeptChanges> done;
    std::vector<std::string> failed;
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

// A readiness report of the window's page while applies wait for the page
// loaded after a loss: held, not counted. The first that says the page is
// back (ready, or settled on a chart it cannot draw) starts the offers: the
// applies it has not been handed go to it one after another, each once it
// has taken the one before into its turn; the last report held counts once
// they all have, so operations that waited for the page run after them.
// False: nothing waits, and the report counts now.
[[nodiscard]] bool hold_ready_report(HubContext& hub, const std::string& label, bool ready, bool draw_failed);

// The page's readiness report as it counts: its flag, and the waits it ends.
// What report_mcp_chart_ready does once no applies wait to be offered.
[[nodiscard]] common::Result<nlohmann::json> settle_ready_report(HubContext& hub, const std::string& label,
    bool ready, bool draw_failed);

// Sends the operations `done` their answers as done, and ends the round
// trips of `failed` as a lost page's ("chart op channel closed").
void answer_waiting_operations(HubContext& hub, const std::vector<KeptChanges>& done,
    const std::vector<std::string>& failed);

} // namespace hub
