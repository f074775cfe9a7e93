/*
 * Opens, places, shows, hides and tears down popover windows for chart pages. Requests are parsed
 * on the command thread and then posted to the UI thread, where ensure_popover_window reuses or
 * builds one hidden window per pool key. Four AppState maps, each locked on its own, hold the
 * shared state: pool key to label, label to anchor, label to payload, and the set of persistent
 * labels. The anchor and payload are stored before the payload event is sent. A new window's page
 * fetches the payload and calls resize_popover, which places and shows the window. Closing and
 * dismissing only hide a window, so the pooled window survives for the next open, while
 * forget_popover_window clears a label from all four maps.
 */
#include "hub/charts/popovers.h"

#include "common/debug_log.h"
#include "common/random.h"
#include "hub/charts/chart_windows.h"
#include "hub/charts/popover_texts.h"
#include "hub/charts/record_fields.h"
#include "hub/runtime/ui_call.h"
#include "hub/shell/texts.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace hub::charts {

namespace {

// Smallest logical size a resizable panel can be dragged to; frameless popovers get no minimum.
constexpr double panel_min_width = 320;
constexpr double panel_min_height = 200;

// Formats a coordinate with no decimals for the open log line, so 12.6 becomes "13". A huge value
// whose fixed form does not fit the 64-byte buffer makes to_chars fail and yields "?".
std::string whole_number_text(double value)
{
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 0);
    if (error != std::errc())
        return "?";
    return std::string(buffer, end);
}

// Copies the anchor out so the lock is released on return; an empty lock guard is treated the same
// as no anchor.
std::optional<PopoverAnchor> anchor_of(AppState& state, const std::string& label)
{
    auto anchors = state.popover_anchors.lock();
    if (!anchors)
        return std::nullopt;
    auto found = anchors->find(label);
    if (found == anchors->end())
        return std::nullopt;
    return found->second;
}

// The opener's label when it is recorded and its window still exists.
std::optional<std::string> live_opener(HubContext& hub, const std::string& label)
{
    auto anchor = anchor_of(hub.state, label);
    // A closed opener counts as no opener, so action and dismissal events are dropped instead of
    // being sent to a missing window.
    if (!anchor || !hub.desktop.windows.window_exists(anchor->owner_label))
        return std::nullopt;
    return anchor->owner_label;
}

// The label of the window that issued the command. For the popover commands this is the popover
// itself; for open and prewarm it is the opener.
const std::string& caller(CommandCall& call) { return call.command.window_label; }

} // namespace

// Default-constructed options: 184 by 120, frameless, not resizable, always on top, with no title
// and no opener.
PopoverWindowOptions transient_popover_options() { return PopoverWindowOptions {}; }

// Every kind except the two named ones, even an empty kind, shares the "menu" pool. Two such kinds
// therefore reuse the same window and overwrite each other's payload.
std::string popover_pool_key(std::string_view kind)
{
    if (kind == "spreadsheet" || kind == "connections")
        return std::string(kind);
    return "menu";
}

// Unknown keys also fall through to the generic page, so this mapping has to match
// popover_pool_key.
std::string popover_page_for_pool(std::string_view pool_key)
{
    if (pool_key == "spreadsheet")
        return "spreadsheet.html";
    if (pool_key == "connections")
        return "connections.html";
    return "popover.html";
}

// Non-object input fails before any field is read. Otherwise every read reports into FieldReads,
// and the failure it recorded is returned in place of the request. "persistent" defaults to false,
// and width, height and title stay empty when absent.
common::Result<OpenPopoverRequest> parse_open_popover_request(const nlohmann::json& value)
{
    if (!value.is_object())
        return invalid_type(value, "struct OpenPopoverRequest");
    RecordFields fields(value);
    OpenPopoverRequest request;
    FieldReads reads;
    reads(request.kind, fields.text("kind"));
    reads(request.x, fields.number("x"));
    reads(request.y, fields.number("y"));
    reads(request.payload, fields.value("payload"));
    reads(request.persistent, fields.boolean_or("persistent", false));
    reads(request.width, fields.optional_number("width"));
    reads(request.height, fields.optional_number("height"));
    reads(request.title, fields.optional_text("title"));
    if (reads.failure)
        return *reads.failure;
    return request;
}

common::Result<EnsuredPopover> ensure_popover_window(HubContext& hub, std::string_view kind,
    const PopoverWindowOptions& options)
{
    // Only the UI thread builds popovers, so a prewarm and a first menu
    // arriving together build one window, not two.
    const std::string key = popover_pool_key(kind);
    // The label is copied out under the lock and only then checked against the desktop. A pool
    // entry whose window was destroyed therefore leads to building a new window, not to returning
    // a dead label.
    std::optional<std::string> known;
    if (auto windows = hub.state.popover_windows.lock()) {
        if (auto found = windows->find(key); found != windows->end())
            known = found->second;
    }
    // created=false tells callers the window already existed, so showing or focusing it is up to
    // them.
    if (known && hub.desktop.windows.window_exists(*known))
        return EnsuredPopover {*known, false};

    platform::WindowOptions window;
    // A fresh uuid for each build means a rebuilt pool window never takes the label of the window
    // it replaces.
    window.label = std::string(hub::text::popover_label_prefix) + key + "-" + common::uuid_v4();
    window.page = popover_page_for_pool(key);
    window.title = options.title;
    // Option sizes are logical pixels. Only a newly built window gets these options; a reused one
    // keeps its title and size.
    window.inner_size = {options.width, options.height};
    if (options.resizable)
        window.min_inner_size = platform::LogicalSize {panel_min_width, panel_min_height};
    window.resizable = options.resizable;
    window.decorations = options.decorated;
    window.always_on_top = options.always_on_top;
    // Frameless popovers stay off the taskbar, while framed panels appear there.
    window.skip_taskbar = !options.decorated;
    // Built hidden and unfocused. A new window is shown when its page calls resize_popover, and a
    // reused panel is shown by its open path.
    window.visible = false;
    window.focus = false;
    window.related_window = options.opener;
    if (auto created = hub.desktop.windows.create_window(window); !created)
        return common::Error(std::string(text::create_popover_window_failed) + created.error().message);
    // A failure to round the corners is ignored; the window is still returned and pooled.
    if (!options.decorated)
        (void)hub.desktop.windows.round_corners(window.label);
    if (auto windows = hub.state.popover_windows.lock())
        (*windows)[key] = window.label;
    return EnsuredPopover {window.label, true};
}

common::Result<PopoverPlacement> place_popover(HubContext& hub, const PopoverAnchor& anchor, double width,
    double height)
{
    auto& desktop = hub.desktop;
    // The opener is checked first so that the error names it, rather than a later scale or
    // position failure.
    if (!desktop.windows.window_exists(anchor.owner_label))
        return common::Error(std::string(text::popover_parent_not_found) + anchor.owner_label);
    auto scale = desktop.windows.scale_factor(anchor.owner_label);
    if (!scale)
        return scale.error();
    auto origin = desktop.windows.inner_position(anchor.owner_label);
    if (!origin)
        return origin.error();
    auto monitors = desktop.windows.monitors();
    if (!monitors)
        return monitors.error();
    // Converts the logical anchor into physical screen pixels. With origin (100, 50), scale 2 and
    // anchor (30, 40), the point is (160, 130).
    AnchorPoint point {origin->x + *scale * anchor.x, origin->y + *scale * anchor.y};
    auto fallback = [&]() -> common::Result<std::optional<platform::MonitorInfo>> {
        // Both are asked: a failure of either is the answer, even when the
        // other one has a monitor.
        auto current = desktop.windows.current_monitor(anchor.owner_label);
        auto primary = desktop.windows.primary_monitor();
        if (!current)
            return current.error();
        if (!primary)
            return primary.error();
        // The current monitor wins. Otherwise the primary is returned, and if that is also empty
        // the computation fails with the no-monitor text.
        return *current ? *current : *primary;
    };
    // width and height are still logical here; compute_popover_placement scales them by the chosen
    // monitor.
    return compute_popover_placement(point, *monitors, fallback, width, height);
}

// Scans every recorded anchor. A panel opened from the tray has no anchor, so it is never listed
// for any opener.
std::vector<std::string> list_popover_windows(AppState& state, const std::string& opener_label)
{
    std::vector<std::string> labels;
    if (auto anchors = state.popover_anchors.lock()) {
        for (const auto& [label, anchor] : *anchors) {
            if (anchor.owner_label == opener_label)
                labels.push_back(label);
        }
    }
    return labels;
}

bool find_popover(AppState& state, const std::string& label)
{
    // True only for labels in the persistent set; an empty lock guard counts as not persistent.
    auto persistent = state.persistent_popovers.lock();
    return persistent && persistent->contains(label);
}

void dismiss_popover(HubContext& hub, const std::string& label)
{
    (void)hub.desktop.windows.hide_window(label);
    // Hidden first, then the opener's page is told. A popover whose opener is gone is still
    // hidden.
    if (auto opener = live_opener(hub, label))
        (void)hub.desktop.windows.emit_to(*opener, std::string(text::popover_dismissed_event), nullptr);
}

void dismiss_popover_on_blur(HubContext& hub, const std::string& label)
{
    // Only transient popovers close on blur; a persistent panel stays open when another window
    // takes the focus.
    if (find_popover(hub.state, label))
        return;
    dismiss_popover(hub, label);
}

void forget_popover_window(AppState& state, const std::string& label)
{
    if (auto anchors = state.popover_anchors.lock())
        anchors->erase(label);
    if (auto payloads = state.popover_payloads.lock())
        payloads->erase(label);
    if (auto persistent = state.persistent_popovers.lock())
        persistent->erase(label);
    if (auto windows = state.popover_windows.lock())
        std::erase_if(*windows, [&](const auto& entry) { return entry.second == label; });
}

void close_popovers_of_window(HubContext& hub, const std::string& label)
{
    auto& desktop = hub.desktop;
    // The closing window may still be listed, so the test asks whether any non-popover window
    // other than `label` remains.
    const auto remaining = non_popover_labels(desktop.windows);
    const bool others_remain = std::any_of(remaining.begin(), remaining.end(),
        [&](const std::string& other) { return other != label; });
    for (const auto& popover : list_popover_windows(hub.state, label)) {
        if (!desktop.windows.window_exists(popover))
            continue;
        // While other windows remain, this opener's transient popovers are only hidden so the pool
        // can reuse them. Its persistent panels, or every popover when nothing else remains, are
        // destroyed.
        if (others_remain && !find_popover(hub.state, popover))
            (void)desktop.windows.hide_window(popover);
        else
            (void)desktop.windows.destroy_window(popover);
    }
    if (!others_remain) {
        // With no window left to open them, pooled popovers (a prewarmed
        // menu, a tray-opened panel) would only keep the Hub's pages alive.
        for (const auto& popover : popover_labels(desktop.windows))
            (void)desktop.windows.destroy_window(popover);
    }
}

namespace {

common::Result<void> open_ai_connections_window_on_ui(HubContext& hub)
{
    PopoverWindowOptions options;
    options.title = std::string(text::connections_title);
    options.width = 520;
    options.height = 560;
    options.decorated = true;
    options.resizable = true;
    options.always_on_top = false;
    // Uses the same "connections" pool as a panel opened from a page, so the tray and a chart
    // share one window.
    auto ensured = ensure_popover_window(hub, "connections", options);
    if (!ensured)
        return ensured.error();
    // Stored so the page can fetch it through get_popover_payload. No anchor is recorded, so
    // resize_popover could only take its persistent path.
    if (auto payloads = hub.state.popover_payloads.lock())
        (*payloads)[ensured->label] = nlohmann::json {{"kind", "connections"}};
    // Marked persistent so that blur does not hide it and resize_popover only shows and focuses
    // it.
    if (auto persistent = hub.state.persistent_popovers.lock())
        persistent->insert(ensured->label);
    // A new window is shown once its page calls resize_popover, but a reused hidden one has to be
    // shown here.
    if (!ensured->created) {
        (void)hub.desktop.windows.show_window(ensured->label);
        (void)hub.desktop.windows.focus_window(ensured->label);
    }
    return {};
}

common::Result<nlohmann::json> open_popover_on_ui(HubContext& hub, const std::string& opener,
    const OpenPopoverRequest& request)
{
    PopoverWindowOptions options = transient_popover_options();
    // Persistent requests default to 760 by 440, framed and resizable. Transient ones keep the
    // menu-sized preset.
    if (request.persistent) {
        options.title = request.title.value_or(std::string());
        options.width = request.width.value_or(760);
        options.height = request.height.value_or(440);
        options.decorated = true;
        options.resizable = true;
        options.always_on_top = false;
    }
    options.opener = opener;
    auto ensured = ensure_popover_window(hub, request.kind, options);
    if (!ensured)
        return ensured.error();
    const std::string& label = ensured->label;
    PopoverAnchor anchor {opener, request.x, request.y};
    // Stored before the payload is sent: a window built just now loads its
    // page later and fetches the payload itself, and its resize needs the
    // anchor.
    if (auto anchors = hub.state.popover_anchors.lock())
        (*anchors)[label] = anchor;
    if (auto payloads = hub.state.popover_payloads.lock())
        (*payloads)[label] = request.payload;
    // The mark is set or cleared on every request, because one pooled window may serve both
    // transient and persistent requests of the same pool key.
    if (auto persistent = hub.state.persistent_popovers.lock()) {
        if (request.persistent)
            persistent->insert(label);
        else
            persistent->erase(label);
    }
    auto& desktop = hub.desktop;
    // Only a newly built panel is placed at open; a reused one keeps the place the user gave it. A
    // failed placement is ignored and leaves the default position.
    if (request.persistent && ensured->created && desktop.windows.window_exists(label)) {
        if (auto placed = place_popover(hub, anchor, options.width, options.height))
            (void)desktop.windows.set_physical_position(label, placed->position);
    }
    // The window may have closed since ensure_popover_window returned, so it is checked again
    // before the payload is sent.
    if (!desktop.windows.window_exists(label)) {
        common::write_stderr_line(std::string(text::popover_vanished_log) + label);
    } else {
        // Only the popover's own page needs its content.
        auto delivered = desktop.windows.emit_to(label, std::string(text::popover_payload_event), request.payload);
        if (!delivered)
            common::write_stderr_line(
                std::string(text::popover_delivery_failed_log) + label + ": " + delivered.error().message);
        else if (request.persistent && !ensured->created) {
            (void)desktop.windows.show_window(label);
            (void)desktop.windows.focus_window(label);
        }
    }
    common::write_stderr_line("[popover] open kind=" + request.kind
        + " persistent=" + (request.persistent ? "true" : "false") + " at (" + whole_number_text(request.x) + ","
        + whole_number_text(request.y) + ") -> " + label);
    // The answer is the popover's label as a JSON string.
    return nlohmann::json(label);
}

} // namespace

common::Result<void> open_ai_connections_window(HubContext& hub)
{
    // Returns at once. The task holds a reference to hub, so the context has to outlive the UI
    // queue.
    hub.desktop.ui.post_ui([&hub] {
        if (auto opened = open_ai_connections_window_on_ui(hub); !opened)
            common::write_stderr_line(std::string(text::connections_open_failed_log) + opened.error().message);
    });
    return {};
}

namespace commands {

// Popovers are built on the UI thread, which owns their windows; the
// command returns at once and is answered from there, holding no worker.
void open_popover(CommandCall& call, CommandAnswer answer)
{
    auto request = parse_open_popover_request(call.args.json("request"));
    if (!request) {
        // Parse failures are answered right away, without a trip to the UI thread.
        answer(common::Error("invalid args `request` for command `open_popover`: " + request.error().message));
        return;
    }
    (void)post_ui_call<nlohmann::json>(
        call.hub.desktop.ui,
        [&hub = call.hub, opener = caller(call), request = std::move(*request)] {
            return open_popover_on_ui(hub, opener, request);
        },
        std::move(answer));
}

void prewarm_popover(CommandCall& call, CommandAnswer answer)
{
    (void)post_ui_call<nlohmann::json>(
        call.hub.desktop.ui,
        [&hub = call.hub, kind = call.args.text("kind"), opener = caller(call)]() -> common::Result<nlohmann::json> {
            PopoverWindowOptions options = transient_popover_options();
            options.opener = opener;
            auto ensured = ensure_popover_window(hub, kind, options);
            if (!ensured)
                return ensured.error();
            return nlohmann::json(nullptr);
        },
        std::move(answer));
}

common::Result<nlohmann::json> resize_popover(CommandCall& call)
{
    auto& desktop = call.hub.desktop;
    const std::string& label = caller(call);
    if (find_popover(call.hub.state, label)) {
        // A panel keeps the place and size the user gave it.
        if (auto shown = desktop.windows.show_window(label); !shown)
            return common::Error(std::string(text::show_panel_failed) + shown.error().message);
        if (auto focused = desktop.windows.focus_window(label); !focused)
            return common::Error(std::string(text::focus_panel_failed) + focused.error().message);
        return nlohmann::json(nullptr);
    }
    auto anchor = anchor_of(call.hub.state, label);
    if (!anchor)
        return common::Error(std::string(text::no_popover_anchor) + label);
    // Both sizes are floored at 1 logical pixel before placement.
    auto placed = place_popover(call.hub, *anchor, std::max(call.args.number("width"), 1.0),
        std::max(call.args.number("height"), 1.0));
    if (!placed)
        return placed.error();
    // Moved before it is resized, so the window never appears at its old place with its new size.
    if (auto moved = desktop.windows.set_physical_position(label, placed->position); !moved)
        return common::Error(std::string(text::position_popover_failed) + moved.error().message);
    auto scale = desktop.windows.scale_factor(label);
    // Converts the physical size back into the popover's own logical units, falling back to 1 when
    // its scale is unknown or not positive. A placed width of 276 at scale 1.5 becomes 184.
    double own_scale = scale && *scale > 0 ? *scale : 1.0;
    platform::LogicalSize size {placed->size.width / own_scale, placed->size.height / own_scale};
    if (auto sized = desktop.windows.set_inner_size(label, size); !sized)
        return common::Error(std::string(text::size_popover_failed) + sized.error().message);
    // Frameless windows get their corners rounded again after the resize.
    if (auto decorated = desktop.windows.is_decorated(label); decorated && !*decorated)
        (void)desktop.windows.round_corners(label);
    if (auto shown = desktop.windows.show_window(label); !shown)
        return common::Error(std::string(text::show_popover_failed) + shown.error().message);
    if (auto focused = desktop.windows.focus_window(label); !focused)
        return common::Error(std::string(text::focus_popover_failed) + focused.error().message);
    return nlohmann::json(nullptr);
}

common::Result<nlohmann::json> close_popover(CommandCall& call)
{
    auto& desktop = call.hub.desktop;
    const std::string& label = caller(call);
    // A popover closing itself is only hidden. Any other caller is treated as an opener, and all
    // its live popovers are hidden with their failures ignored.
    if (is_popover_label(label)) {
        if (auto hidden = desktop.windows.hide_window(label); !hidden)
            return common::Error(std::string(text::hide_popover_failed) + hidden.error().message);
        return nlohmann::json(nullptr);
    }
    for (const auto& popover : list_popover_windows(call.hub.state, label)) {
        if (desktop.windows.window_exists(popover))
            (void)desktop.windows.hide_window(popover);
    }
    return nlohmann::json(nullptr);
}

common::Result<nlohmann::json> popover_action(CommandCall& call)
{
    const std::string& label = caller(call);
    if (auto opener = live_opener(call.hub, label))
        (void)call.hub.desktop.windows.emit_to(*opener, std::string(text::popover_action_event), call.args.json("action"));
    if (!call.args.optional_boolean("keepOpen").value_or(false))
        (void)call.hub.desktop.windows.hide_window(label);
    return nlohmann::json(nullptr);
}

common::Result<nlohmann::json> get_popover_payload(CommandCall& call)
{
    auto payloads = call.hub.state.popover_payloads.lock();
    if (!payloads)
        return nlohmann::json(nullptr);
    auto found = payloads->find(caller(call));
    // Null when no payload is stored for the caller or the lock guard is empty.
    return found == payloads->end() ? nlohmann::json(nullptr) : found->second;
}

common::Result<nlohmann::json> popover_log(CommandCall& call)
{
    // One page line is one log line: a page's text cannot forge others.
    auto one_line = [](std::string value) {
        // Carriage returns and newlines both become spaces, so "a\nb" is logged as "a b".
        std::replace_if(value.begin(), value.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
        return value;
    };
    common::write_stderr_line("[popover:" + caller(call) + "] " + one_line(call.args.text("level")) + ": "
        + one_line(call.args.text("message")));
    return nlohmann::json(nullptr);
}

} // namespace commands

} // namespace hub::charts
