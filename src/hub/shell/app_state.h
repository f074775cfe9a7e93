#pragma once
// What windows, page commands, HTTP routes and background tasks share: the
// registry of chart windows and the round trips between native code and the
// pages. Every map has its own lock, held for one insert, look-up or removal;
// the choice of a window for an MCP request holds several, always in the
// order mcp_create, mcp_created_windows, window_states, mcp_results, and a
// chart page's record is locked before mcp_chart_data where one write must
// see both (whether the Hub's copy of a chart is the page's own or an
// applied one: chart_pages, then mcp_chart_data).

#include "common/random.h"
#include "hub/bridge/bridge_state.h"
#include "hub/runtime/guarded.h"
#include "hub/runtime/raster_budget.h"
#include "hub/runtime/reply_sender.h"
#include "hub/shell/held_chart.h"
#include <variant>

#include <atomic>
#include <chrono>
#include <memory>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace hub {

// How a window handed to an MCP request ended: saved (paths), or cancelled.
struct McpSaveOutcome {
    std::optional<std::string> json_path;
    std::optional<std::string> png_path;
    bool cancelled = false;
};

// A page's answer to an export request. Without a path the export failed,
// and `error` carries the page's reason when it gave one.
struct ChartExportReport {
    std::optional<std::string> png_path;
    std::optional<uint32_t> width;
    std::optional<uint32_t> height;
    std::optional<uint32_t> canvas_width;
    std::optional<uint32_t> canvas_height;
    std::optional<std::string> error;
    // What the chart left out or changed to draw at this size (texts the
    // canvas had no room for at a legible size, and the like).
    std::vector<std::string> notes;
};

// A page's answer to a chart operation.
struct ChartOpResult {
    bool ok = false;
    std::optional<std::string> error;
    std::optional<double> resize_width;
    std::optional<double> resize_height;
    std::optional<nlohmann::json> details;
    // The page found the request past its deadline and changed nothing: the
    // caller is answered as timed out at once, not at the end of the wait.
    bool deadline_passed = false;
    // Not the page's answer but the Hub's, for a page lost before it answered
    // a request whose changes the document keeps: how many changes the page
    // had reported for it. A request of several operations is answered for
    // that many steps; the page's details were lost with it.
    std::optional<unsigned> kept_changes;
};

// A pending entry keyed by request id: the sender and the window it asked,
// so the window's destruction can release its waiters at once.
template <class T>
struct PendingReply {
    std::string window_label;
    ReplySender<T> sender;
    // An operation's page has been given leave to change the chart
    // (claim_mcp_op): the wait is no longer ended by its limit, only by the
    // page's answer or its loss, so a change made is never answered as timed
    // out. Unset, the limit ends the wait and the leave is refused after.
    bool claimed = false;
};

// What a chart window's page is loaded again with when the process that ran
// it ends; its document is mcp_chart_data's and its unsaved flag
// window_states'.
// A change a chart operation made and the page reported before the
// operation's answer reached the Hub: the document as it was before it.
struct ProvisionalChange {
    std::string request_id;
    nlohmann::json before;
    // The changes the request reported: a request of several operations
    // reports one for each step it ran (a step that would change nothing
    // fails and ends the run, and reads never travel in one).
    unsigned changes = 1;
};

// An operation not answered yet whose changes the document keeps, with the
// number of changes it reported.
struct KeptChanges {
    std::string request_id;
    unsigned changes = 0;
};

// A document or patch POST /mcp/apply sent a chart window, until its page
// says whether it took it: a page lost before it says is loaded again
// without it, and it is offered to the page loaded instead.
struct UnansweredApply {
    std::string request_id;
    // The apply as its page is handed it, {"chartData":…,"chartPatch":…},
    // written as compact JSON and shared with its delivery: kept as text,
    // it costs the Hub what its client sent, where a parsed document costs
    // about ten times as much.
    std::shared_ptr<const std::string> payload;
    // It carries a whole document (not a patch alone).
    bool whole_document = false;
    // The page (its ChartPageRecord::restarts) it was last handed to; none
    // until one has been.
    std::optional<std::uint64_t> handed_to;
    // What it holds, counted against HubLimits::unanswered_apply_bytes and
    // held_apply_bytes: its payload's text.
    std::size_t bytes = 0;
    // When it was handed to its page, and whether the page's function said
    // it has it (taken into its turn, or refused there): a page that
    // leaves an apply without that answer for a while is not taking them.
    std::chrono::steady_clock::time_point sent_at {};
    bool delivered = false;
    // The page loaded after a loss that took it into its turn when it was
    // offered: that page is not ready before it has answered it.
    std::optional<std::uint64_t> in_turn_of;
    // Its place among the applies and page requests the window was sent
    // (ChartPageRecord::next_turn).
    std::uint64_t turn = 0;
};

// A page request (an operation, a batch, an export or a save) waiting for
// the window's page while applies wait for the page loaded after a loss:
// it reaches that page in its turn among them.
struct WaitingRequest {
    std::uint64_t turn = 0;
    enum class Stage {
        // Waiting for the page.
        waiting,
        // The offers to the page `page` have reached it: it may go to that
        // page, and the applies after it wait until it has ended.
        released,
        // Handed to the page `page` (on its own once that page was ready,
        // or released): a loss of that page ends it, the offers to a page
        // loaded after it pass it by.
        sent,
    };
    Stage stage = Stage::waiting;
    std::uint64_t page = 0;
};

// How far the applies not yet answered are from the window's page.
enum class ApplyOffers {
    // Each goes to the page as it comes.
    sent_as_they_come,
    // The page was lost: those waiting and those that come meanwhile wait
    // for the page loaded instead to be ready, and go to it in order.
    wait_for_page,
    // The page runs but has not said it has what it was handed for a while
    // (its process stopped, or stuck): those that come are kept, never
    // handed to it meanwhile (a web process that does not read keeps every
    // message sent to it queued in the Hub, several copies of each apply),
    // and go to it together once it says it has one, gives one up or
    // reports ready.
    wait_for_taking,
    // They are being handed to that page, all that wait in one offer, and
    // those that came meanwhile in the next.
    offering,
    // All have been handed to it: it is not ready until it has answered
    // those it took into its turn.
    awaiting_answers,
};

struct ChartPageRecord {
    // The file the page last reported as its document's, or opened it with.
    std::optional<std::string> file_path;
    std::string document_created_at;
    // The document the page was handed at boot, until it reports one of its
    // own: a page that dies while it boots still has its chart to start from.
    std::optional<nlohmann::json> boot_document;
    // How often the page was loaded again after its process ended. A round
    // trip sends only to the page it saw ready: it compares this count from
    // before its readiness wait with the count once its request is recorded.
    std::uint64_t restarts = 0;
    // Loads of the page since it last reported ready: a page that dies
    // each time it comes back (its chart alone costs more than the process
    // may hold) is loaded a few times in a row, not without end.
    unsigned reloads_in_a_row = 0;
    // Those loads are spent: the page is not loaded again unless the user
    // asks, and requests to the window end at once as a lost page's do. Its
    // last document stays here and in mcp_chart_data for that load.
    bool given_up = false;
    // The page could not draw its document (its draw threw) and shows why:
    // it is settled on that document, and not ready. Cleared by its next
    // report and by a new document or page.
    bool draw_failed = false;
    // Changes of operations not answered yet, oldest first, each above the
    // one before and with nothing else above them: a page lost before it
    // answers comes back with the document as it was before the first, so
    // the failure those operations are answered with is true. An answer
    // makes its change and those below it the document's own, and so does
    // any other change made above them (hub/charts/held_op_changes.h).
    std::vector<ProvisionalChange> provisional_changes;
    // Operations not answered yet whose changes became the document's own
    // that way: a page lost before it answers them keeps their changes, and
    // they are answered as done.
    std::vector<KeptChanges> kept_changes;
    // The document the page last reported (or was booted with: null when
    // neither), kept here only while mcp_chart_data holds a document applied
    // since, which no page has taken yet. A page lost meanwhile starts again
    // from this one, never from a document it might refuse.
    std::optional<nlohmann::json> page_document;
    // Applies not answered by a page yet, oldest first; their bytes are
    // bounded by HubLimits::unanswered_apply_bytes, and an apply past the
    // bound is refused, never an earlier one dropped.
    std::deque<UnansweredApply> unanswered_applies;
    std::size_t unanswered_apply_bytes = 0;
    // The next place among the applies and the page requests sent to the
    // window: the page loaded after a loss gets them in this order.
    std::uint64_t next_turn = 0;
    // Page requests with their places (keyed by a number of their own),
    // from when they start waiting for the page until they end.
    std::map<std::uint64_t, WaitingRequest> waiting_requests;
    std::uint64_t next_waiting_request = 0;
    ApplyOffers apply_offers = ApplyOffers::sent_as_they_come;
    // The page's last readiness report while applies waited to be offered
    // to it (ready, and settled on a chart it cannot draw): it counts once
    // they have been.
    struct ReadyReport {
        bool ready = false;
        bool draw_failed = false;
    };
    std::optional<ReadyReport> held_ready_report;
    // The page's own last readiness report as it counted: an apply it never
    // took leaves the window as ready as the page said it was.
    bool page_reported_ready = false;
    // When the page last said it has an apply, or answered one.
    std::chrono::steady_clock::time_point last_delivery {};
    // Operations whose changes a lost page took with it while a whole
    // document applied above them waited for a page: the page loaded
    // instead decides them. It takes such a document: they are done (their
    // changes were the document's own when it replaced it); it refuses
    // every one: they are answered as failed.
    std::vector<KeptChanges> waiting_for_applies;
};

struct PopoverAnchor {
    std::string owner_label;
    double x = 0;
    double y = 0;
};

struct BridgeTraySummary {
    uint64_t slides_tabs = 0;
    uint64_t pptx_presentations = 0;
    bool mcp_live = false;
    bool slides_connected = false;
    bool pptx_connected = false;
};

struct AppState {
    Guarded<std::unordered_map<std::string, nlohmann::json>> boot_payloads;
    Guarded<std::unordered_map<std::string, bool>> window_states;
    Guarded<std::unordered_set<std::string>> open_windows;
    // Pending maps: the sending ends of one-shot channels whose waiters
    // (routes, confirmations) resume when the page reports. A waiter removes
    // its own entry on every way out (answer, limit, cancellation); the
    // window's destruction removes the label-keyed ones.
    Guarded<std::unordered_map<std::string, ReplySender<McpSaveOutcome>>> pending_mcp_requests;
    Guarded<std::unordered_map<std::string, PendingReply<ChartExportReport>>> pending_mcp_exports;
    Guarded<std::unordered_map<std::string, PendingReply<ChartOpResult>>> pending_mcp_ops;
    Guarded<std::unordered_map<std::string, std::vector<ReplySender<bool>>>> pending_mcp_ready;
    Guarded<std::unordered_map<std::string, bool>> mcp_ready_map;
    Guarded<std::unordered_map<std::string, McpSaveOutcome>> mcp_results;
    Guarded<std::unordered_map<std::string, HeldChart>> mcp_chart_data;
    Guarded<std::unordered_map<std::string, ReplySender<bool>>> pending_close_saves;
    Guarded<std::unordered_set<std::string>> force_close_windows;
    BrowserBridgeState bridge;
    Guarded<std::unordered_map<std::string, std::vector<uint8_t>>> context_menu_icons;
    Guarded<std::unordered_map<std::string, std::string>> popover_windows;
    Guarded<std::unordered_map<std::string, PopoverAnchor>> popover_anchors;
    Guarded<std::unordered_map<std::string, nlohmann::json>> popover_payloads;
    Guarded<std::unordered_set<std::string>> persistent_popovers;
    Guarded<std::unordered_set<std::string>> mcp_created_windows;
    Guarded<std::optional<std::filesystem::path>> mcp_port_path;
    Guarded<std::optional<std::string>> context_menu_owner;
    Guarded<std::monostate> mcp_create;
    // One record per open chart window: what its page restarts with.
    Guarded<std::unordered_map<std::string, ChartPageRecord>> chart_pages;
    // Chart windows opened empty whose page never reported a change or a
    // file: the only ones an MCP request may take over.
    Guarded<std::unordered_set<std::string>> pristine_windows;
    // Labels of destroyed windows whose outcome mcp_results still keeps,
    // oldest first; bounded by HubLimits::closed_window_outcomes.
    Guarded<std::deque<std::string>> closed_window_outcomes;
    // Labels POST /mcp/apply wrote to while no window had them, oldest first,
    // with the bytes of what each holds; bounded by HubLimits::windowless_apply_*.
    struct WindowlessApplies {
        std::deque<std::pair<std::string, std::size_t>> labels;
        std::size_t bytes = 0;
    };
    Guarded<WindowlessApplies> windowless_applies;
    // The pixels the pages draw at once, for exports and saves alike.
    RasterBudget raster_budget;
    std::atomic<bool> quitting {false};
};

// The tray's view of the bridge: tab rows (stale ones included), distinct
// presentations of the add-in's sessions (at least 1 while it is connected),
// and the three connection states.
[[nodiscard]] BridgeTraySummary bridge_tray_summary(AppState& state);

// The tray icon and its three status lines, each slot behind its own lock.
// The handles here are the menu item ids the desktop layer updates.
struct LifecycleState {
    Guarded<std::optional<std::string>> tray;
    Guarded<std::optional<std::string>> mcp_status_item;
    Guarded<std::optional<std::string>> slides_status_item;
    Guarded<std::optional<std::string>> pptx_status_item;
};

} // namespace hub
