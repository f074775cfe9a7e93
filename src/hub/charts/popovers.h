#pragma once
// Popover windows: small top-level windows that host one of our own pages
// next to a point their opener (a chart window, as a rule) names. Transient
// ones (the context menu and the colour picker) are frameless and go when
// they lose the focus; persistent ones (the data panel, the AI connections
// panel) are framed and stay. One window per pool key is built hidden on
// first use and reused, so opening a menu never waits for a web view.
//
// What a popover page reports (actions, dismissal) goes to its opener's page
// alone: a chart page never hears another window's popover.

#include "common/result.h"
#include "hub/charts/popover_placement.h"
#include "hub/shell/command_dispatch.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hub::charts {

struct PopoverWindowOptions {
    std::string title;
    double width = 184;
    double height = 120;
    bool decorated = false;
    bool resizable = false;
    bool always_on_top = true;
    // The window that asked for it: the popover's page runs in that window's
    // web process rather than a second one of its own.
    std::string opener{};
};

// The frameless menu-sized preset of transient popovers and the prewarm.
[[nodiscard]] PopoverWindowOptions transient_popover_options();

struct OpenPopoverRequest {
    std::string kind;
    double x = 0;
    double y = 0;
    nlohmann::json payload;
    bool persistent = false;
    std::optional<double> width;
    std::optional<double> height;
    std::optional<std::string> title;
};

// The reason alone on failure ("missing field `payload`").
[[nodiscard]] common::Result<OpenPopoverRequest> parse_open_popover_request(const nlohmann::json& value);

// "spreadsheet" and "connections" have windows of their own; every other
// kind shares the "menu" window.
[[nodiscard]] std::string popover_pool_key(std::string_view kind);
[[nodiscard]] std::string popover_page_for_pool(std::string_view pool_key);

struct EnsuredPopover {
    std::string label;
    bool created = false;
};

// The pool's window for the kind, built hidden when there is none. On the UI
// thread only.
[[nodiscard]] common::Result<EnsuredPopover> ensure_popover_window(HubContext& hub, std::string_view kind,
    const PopoverWindowOptions& options);

// Where the popover of `anchor` goes for a logical size, from the opener's
// client-area position and scale and the monitors' work areas.
[[nodiscard]] common::Result<PopoverPlacement> place_popover(HubContext& hub, const PopoverAnchor& anchor,
    double width, double height);

// Labels of the popovers whose recorded opener is `opener_label`.
[[nodiscard]] std::vector<std::string> list_popover_windows(AppState& state, const std::string& opener_label);

// Window events.
[[nodiscard]] bool find_popover(AppState& state, const std::string& label); // is it persistent?
void dismiss_popover(HubContext& hub, const std::string& label);
void dismiss_popover_on_blur(HubContext& hub, const std::string& label);
void forget_popover_window(AppState& state, const std::string& label);
void close_popovers_of_window(HubContext& hub, const std::string& label);

// The tray's AI connections entry: the panel with no opener. The window is
// built on the UI thread, after this returns from any thread; a failure is
// logged (the menu ignores the outcome).
[[nodiscard]] common::Result<void> open_ai_connections_window(HubContext& hub);

namespace commands {
void open_popover(CommandCall& call, CommandAnswer answer);
void prewarm_popover(CommandCall& call, CommandAnswer answer);
common::Result<nlohmann::json> resize_popover(CommandCall& call);
common::Result<nlohmann::json> close_popover(CommandCall& call);
common::Result<nlohmann::json> popover_action(CommandCall& call);
common::Result<nlohmann::json> get_popover_payload(CommandCall& call);
common::Result<nlohmann::json> popover_log(CommandCall& call);
} // namespace commands

} // namespace hub::charts
