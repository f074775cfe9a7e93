/*
 * Reports which charts a caller can address: Hub windows read from /mcp/windows and edit sessions
 * read from two bridge routes, each shown as a block of "key: value" lines. list_charts and
 * get_active_chart call ensure_hub first. They then call read_sessions for the browser extension
 * and presentation add-in routes and merge the two lists with all_sessions. Windows pass through
 * ordered_hub_windows, so chart windows come first. list_open_presentations reads a single route
 * and numbers its entries. wait_for_chart_ready hands the wait to the Hub, with a request limit
 * stretched to cover it.
 */
#include "mcp/tools/discovery_tools.h"

#include "hub_client/hub_client.h"
#include "hub_client/hub_discovery.h"
#include "tool_table/chart_ref.h"
#include "mcp/tools/json_readers.h"
#include "mcp/tools/result_text.h"

#include <algorithm>

namespace mcp::tools {

namespace {

using json = nlohmann::json;

// Label prefix that marks a Hub chart window, so a window labelled "chart-7" sorts ahead of one
// labelled "settings".
constexpr std::string_view chart_prefix = "chart-";

// An array member, or an empty list when it is missing or of another type.
std::vector<json> array_member(const json& reply, std::string_view key)
{
    // The elements are copied into a new vector, so callers such as read_sessions can move out of
    // them without touching the reply.
    const auto* found = member(reply, key);
    if (!found || !found->is_array())
        return {};
    return std::vector<json>(found->begin(), found->end());
}

// Only a JSON boolean true counts; a missing member, a string "true" or the number 1 all give
// false.
bool is_true(const json* value) { return value && value->is_boolean() && value->get<bool>(); }

// An entry counts as active only when the flag read under "isActive" or "is_active" is boolean
// true.
bool is_active_session(const json& entry) { return is_true(member_either(entry, "isActive", "is_active")); }

// A missing or non-string window_label is not a chart label; a label of exactly "chart-" is.
bool is_chart_label(const json& entry)
{
    auto label = json_str_field(entry, "window_label");
    return label && label->size() >= chart_prefix.size() && label->starts_with(chart_prefix);
}

// Keeps each entry with the bridge that listed it, so session_summary can choose the "pptx:" or
// "ce:" prefix when the entry has no chart reference.
struct SessionEntry {
    json entry;
    SessionSource source;
};

// A session list route's entries; a failed request counts as no sessions
// and not connected, since slide bridges are optional.
struct SessionList {
    // Stays false when the GET fails, so a missing bridge reads as disconnected.
    bool connected = false;
    std::vector<SessionEntry> sessions;
};

// A "sessions" member that is missing or not an array gives no sessions, but "connected" is still
// read from the reply.
SessionList read_sessions(HubClient& hub, uint16_t port, std::string_view path, SessionSource source)
{
    SessionList list;
    auto reply = hub_get(hub, port, path);
    if (!reply)
        return list;
    list.connected = is_true(member(*reply, "connected"));
    for (auto& entry : array_member(*reply, "sessions"))
        list.sessions.push_back({std::move(entry), source});
    return list;
}

// Extension sessions come before add-in sessions. get_active_chart falls back to the first entry,
// and list_charts keeps this order within each activity group.
std::vector<SessionEntry> all_sessions(const SessionList& extension, const SessionList& add_in)
{
    std::vector<SessionEntry> sessions = extension.sessions;
    sessions.insert(sessions.end(), add_in.sessions.begin(), add_in.sessions.end());
    return sessions;
}

} // namespace

// Never fails: a limit that whole_number does not accept is ignored, and the default of 20 stays.
common::Result<ListChartsArgs> parse_list_charts_args(const json& arguments)
{
    ListChartsArgs args;
    if (const auto* limit = member(arguments, "limit")) {
        if (auto value = whole_number(*limit))
            args.limit = *value;
    }
    return args;
}

// Ignores its argument entirely, so any JSON value parses.
common::Result<NoArgs> parse_no_args(const json&) { return NoArgs {}; }

// A missing chart reference is the only error; timeout_ms stays at 20000 unless it is a whole
// number.
common::Result<WaitReadyArgs> parse_wait_ready_args(const json& arguments)
{
    auto chart_ref = require_chart_ref(arguments);
    if (!chart_ref)
        return chart_ref.error();
    WaitReadyArgs args {*chart_ref};
    if (const auto* timeout = member(arguments, "timeout_ms")) {
        if (auto value = whole_number(*timeout))
            args.timeout_ms = *value;
    }
    return args;
}

// The comparator splits entries into two classes, and stable_sort keeps the Hub's order inside
// each. For example, [settings, chart-2, chart-1] becomes [chart-2, chart-1, settings].
void sort_windows_chart_first(std::vector<json>& entries)
{
    std::stable_sort(entries.begin(), entries.end(),
        [](const json& a, const json& b) { return is_chart_label(a) && !is_chart_label(b); });
}

// A non-array input gives an empty list. Entries whose label is missing, empty or starts with
// "popover-" are dropped before sorting.
std::vector<json> ordered_hub_windows(const json& windows)
{
    std::vector<json> entries;
    if (windows.is_array()) {
        for (const auto& entry : windows) {
            auto label = json_str_field(entry, "window_label");
            if (label && !label->empty() && !label->starts_with("popover-"))
                entries.push_back(entry);
        }
    }
    sort_windows_chart_first(entries);
    return entries;
}

std::string hub_window_summary(const json& entry)
{
    // The label serves as both chart_ref and window_label; value_or("") means an entry without one
    // still summarises.
    std::string label(json_str_field(entry, "window_label").value_or(""));
    std::vector<std::string> lines {key_line("chart_ref", label), key_line("window_label", label),
        "surface: desktop"};
    // A "kind" string from the Hub wins; otherwise the kind is inferred from the label prefix.
    if (auto kind = json_str_field(entry, "kind"))
        lines.push_back(key_line("kind", *kind));
    else
        lines.push_back(is_chart_label(entry) ? "kind: chart" : "kind: window");
    // Title and file_path lines appear only when the value is a non-empty string.
    if (auto title = json_str_field(entry, "title"); title && !title->empty())
        lines.push_back(key_line("title", *title));
    if (auto path = json_str_field(entry, "file_path"); path && !path->empty())
        lines.push_back(key_line("file_path", *path));
    return join(lines, "\n");
}

std::string session_summary(const json& entry, SessionSource source)
{
    // For example, an add-in entry with no chartRef gets "pptx:" followed by the text of its
    // session id. With no usable id, the reference is just the bare prefix.
    std::string chart_ref;
    const auto* reference = member_either(entry, "chartRef", "chart_ref");
    if (reference && reference->is_string()) {
        chart_ref = reference->get<std::string>();
    } else {
        // Without a reference the session is reached through the bridge it
        // was listed by; an id may come as a string or a number.
        chart_ref = source == SessionSource::presentation_add_in ? "pptx:" : "ce:";
        const auto* id = member_either(entry, "sessionId", "session_id");
        if (id && (id->is_string() || id->is_number()))
            chart_ref += json_value_text(*id);
    }
    // Surface and kind follow the final reference's prefix, not the source, so an extension entry
    // whose chartRef starts with "pptx:" is reported as a pptx session.
    bool presentation = chart_ref.starts_with("pptx:");
    std::vector<std::string> lines {key_line("chart_ref", chart_ref),
        presentation ? "surface: pptx" : "surface: ce", presentation ? "kind: pptx_session" : "kind: ce_session"};
    if (auto title = json_str_field(entry, "title"); title && !title->empty())
        lines.push_back(key_line("title", *title));
    // These id lines are added whenever the member exists, whatever its JSON type.
    if (const auto* id = member_either(entry, "presentationId", "presentation_id"))
        lines.push_back(key_line("presentation_id", json_value_text(*id)));
    if (const auto* id = member_either(entry, "slideId", "slide_id"))
        lines.push_back(key_line("slide_id", json_value_text(*id)));
    if (const auto* id = member_either(entry, "tabId", "tab_id"))
        lines.push_back(key_line("tab_id", json_value_text(*id)));
    return join(lines, "\n");
}

// Failing ensure_hub or the windows GET fails the tool, while a failed session route only adds
// nothing. Output order is active sessions, then inactive sessions, then windows.
ToolOutcome list_charts(HubClient& hub, const ListChartsArgs& args)
{
    auto port = ensure_hub(hub);
    if (!port)
        return ToolOutcome::failure(port.error().message);
    auto windows = hub_get(hub, *port, "/mcp/windows");
    if (!windows)
        return ToolOutcome::failure(windows.error().message);
    auto extension = read_sessions(hub, *port, "/mcp/sessions", SessionSource::browser_extension);
    auto add_in = read_sessions(hub, *port, "/mcp/pptx/sessions", SessionSource::presentation_add_in);
    auto sessions = all_sessions(extension, add_in);

    std::vector<std::string> blocks;
    // Two passes over the merged list. For example, [extension A inactive, add-in B active] is
    // listed as B, then A.
    for (bool active : {true, false}) {
        for (const auto& session : sessions) {
            if (is_active_session(session.entry) == active)
                blocks.push_back(session_summary(session.entry, session.source));
        }
    }
    const auto* window_list = member(*windows, "windows");
    // A missing "windows" member passes a null json, which ordered_hub_windows turns into an empty
    // list.
    for (const auto& entry : ordered_hub_windows(window_list ? *window_list : json()))
        blocks.push_back(hub_window_summary(entry));

    // The empty-result text is chosen before trimming, so it appears only when nothing at all was
    // found.
    if (blocks.empty())
        return ToolOutcome::ok(std::string(text::no_charts_open));
    // The limit counts sessions and windows together: with limit 2 and three active sessions, no
    // window is listed.
    if (blocks.size() > args.limit)
        blocks.resize(args.limit);
    return ToolOutcome::ok(join(blocks, "\n\n"));
}

ToolOutcome get_active_chart(HubClient& hub, const NoArgs&)
{
    auto port = ensure_hub(hub);
    if (!port)
        return ToolOutcome::failure(port.error().message);
    auto extension = read_sessions(hub, *port, "/mcp/sessions", SessionSource::browser_extension);
    auto add_in = read_sessions(hub, *port, "/mcp/pptx/sessions", SessionSource::presentation_add_in);
    auto sessions = all_sessions(extension, add_in);
    // Sessions are used only if at least one bridge reports connected and some session exists. The
    // first active one wins, else the first in merged order. Otherwise /mcp/windows is fetched,
    // and only in that case.
    if ((extension.connected || add_in.connected) && !sessions.empty()) {
        auto chosen = std::find_if(sessions.begin(), sessions.end(),
            [](const SessionEntry& session) { return is_active_session(session.entry); });
        if (chosen == sessions.end())
            chosen = sessions.begin();
        return ToolOutcome::ok(session_summary(chosen->entry, chosen->source));
    }

    auto windows = hub_get(hub, *port, "/mcp/windows");
    if (!windows)
        return ToolOutcome::failure(windows.error().message);
    const auto* window_list = member(*windows, "windows");
    auto ordered = ordered_hub_windows(window_list ? *window_list : json());
    // Unlike list_charts, finding nothing here is a failure.
    if (ordered.empty())
        return ToolOutcome::failure(std::string(text::no_chart_found));
    // The front entry is a chart window whenever any exists, because of the chart-first sort.
    return ToolOutcome::ok(hub_window_summary(ordered.front()));
}

ToolOutcome list_open_presentations(HubClient& hub, const NoArgs&)
{
    auto port = ensure_hub(hub);
    if (!port)
        return ToolOutcome::failure(port.error().message);
    // Unlike read_sessions, a failed GET here fails the whole tool.
    auto reply = hub_get(hub, *port, "/mcp/presentations");
    if (!reply)
        return ToolOutcome::failure(reply.error().message);
    bool connected = is_true(member(*reply, "connected"));
    auto presentations = array_member(*reply, "presentations");
    // The bridge note appears only when the reply is disconnected and lists no presentations; a
    // connected bridge with none prints "presentations: 0" alone.
    if (!connected && presentations.empty())
        return ToolOutcome::ok("browser_connected: false\npresentations: 0\n" + std::string(text::no_extension_bridge));

    std::vector<std::string> blocks {std::string("browser_connected: ") + (connected ? "true" : "false"),
        "presentations: " + std::to_string(presentations.size())};
    // Blocks are numbered from 1. Id lines take any JSON type, while a title line needs a string.
    for (size_t index = 0; index < presentations.size(); ++index) {
        const json& entry = presentations[index];
        std::vector<std::string> lines {"#" + std::to_string(index + 1)};
        if (const auto* tab = member_either(entry, "tabId", "tab_id"))
            lines.push_back(key_line("tab_id", json_value_text(*tab)));
        if (const auto* id = member_either(entry, "presentationId", "presentation_id"))
            lines.push_back(key_line("presentation_id", json_value_text(*id)));
        if (auto title = json_str_field(entry, "title"))
            lines.push_back(key_line("title", *title));
        blocks.push_back(join(lines, "\n"));
    }
    return ToolOutcome::ok(join(blocks, "\n\n"));
}

ToolOutcome wait_for_chart_ready(HubClient& hub, const WaitReadyArgs& args)
{
    auto port = ensure_hub(hub);
    if (!port)
        return ToolOutcome::failure(port.error().message);
    // The route itself may wait the whole time-out before it answers; give
    // it that plus the ordinary margin. A day bounds the sum.
    auto requested = std::chrono::milliseconds(std::min<uint64_t>(args.timeout_ms, 86'400'000));
    auto limit = std::max(hub.chart_request_limit, requested + hub.request_limit);
    // The chart reference is percent-encoded because it becomes a query value; the route names
    // that value window_label.
    std::string path = "/mcp/wait_ready?window_label=" + percent_encode(args.chart_ref)
        + "&timeout_ms=" + std::to_string(args.timeout_ms);
    auto reply = hub_get(hub, *port, path, limit);
    if (!reply)
        return ToolOutcome::failure(reply.error().message);
    // Any successful reply counts as ready; the body is not examined.
    return ToolOutcome::ok(key_line("chart_ref", args.chart_ref) + "\nstatus: ready");
}

} // namespace mcp::tools
