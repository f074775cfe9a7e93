/*
 * Gathers the status report in one pass and prints it. It reads the local installation facts,
 * probes the Hub's port and lists its open chart windows only after a healthy probe, so at most
 * two loopback requests are made. It then builds the client lines, which need the home folder read
 * at the start. Failures never stop collection; each one becomes text in a report field.
 * collect_mcp_status returns whether the probe succeeded, which becomes the exit code.
 */
#include "status/status_collection.h"

#include "common/atomic_file.h"
#include "common/paths.h"
#include "common/running_executable.h"
#include "common/unicode_trim.h"
#include "common/utf8.h"
#include "status/status_clients.h"
#include "status/status_output.h"
#include "status/status_texts.h"
#include "hub_client/hub_client.h"
#include "hub_client/hub_discovery.h"

#include <cstdio>

namespace connections {

namespace {

bool path_exists(const std::filesystem::path& path)
{
    std::error_code error;
    // The error_code overload keeps an unreadable path from throwing, so it simply counts as
    // absent.
    return std::filesystem::exists(path, error);
}

std::optional<std::string> running_executable()
{
    auto path = common::running_executable_path();
    if (!path)
        return std::nullopt;
    return path->string();
}

std::string local_bin_link(const common::Result<std::filesystem::path>& home)
{
    if (!home)
        return std::string(text::home_dir_unset);
    // One piece with its forward slashes, as the line's label shows it.
    auto link = *home / ".local/bin/quillframe";
    // exists follows symlinks, so a link whose target is gone reads "not installed".
    if (!path_exists(link))
        return std::string(text::not_installed);
    return std::string(text::found_arrow) + link.string();
}

std::string port_file_display(const common::Result<std::filesystem::path>& home)
{
    if (!home)
        return std::string(text::home_dir_unset);
    auto path = *home / ".quillframe" / "mcp-port";
    if (!path_exists(path))
        return path.string() + " (missing)";
    auto content = common::read_whole_file(path);
    std::string_view shown;
    // Content is shown only when the file was read and holds valid UTF-8; otherwise the
    // parentheses stay empty, as in "<path> ()". A file holding "53124\n" shows as "<path>
    // (53124)".
    if (content && common::is_valid_utf8(*content))
        shown = common::trim_unicode_whitespace(*content);
    return path.string() + " (" + std::string(shown) + ")";
}

std::string bridge_error_for(const mcp::HubProbeOutcome& outcome, uint16_t port)
{
    std::string number = std::to_string(port);
    switch (outcome.kind) {
    // For example, a 404 on port 53124 gives "Hub answered on 53124 with HTTP 404. " followed by
    // the start hint.
    case mcp::HubProbeOutcome::Kind::http_status:
        return std::string(text::hub_answered_on) + number + " with HTTP " + std::to_string(outcome.status) + ". "
            + std::string(text::start_hint);
    case mcp::HubProbeOutcome::Kind::blocked:
        return std::string(text::loopback_denied_before) + number + std::string(text::loopback_denied_middle)
            + outcome.error + std::string(text::loopback_denied_after);
    case mcp::HubProbeOutcome::Kind::unreachable:
    // The caller never passes a healthy outcome, so in practice this falls through to the
    // stale-port text only for an unreachable port.
    case mcp::HubProbeOutcome::Kind::healthy:
        break;
    }
    // The start hint ends in a space, so it sits between the middle and last parts of the
    // stale-port message without extra spacing.
    return std::string(text::stale_port_before) + number + ") — " + outcome.error + std::string(text::stale_port_middle)
        + std::string(text::start_hint) + std::string(text::stale_port_after);
}

void read_open_windows(McpStatusReport& report, mcp::HubClient& hub, uint16_t port,
    std::chrono::milliseconds limit)
{
    auto reply = mcp::hub_get(hub, port, "/mcp/windows", limit);
    if (!reply) {
        // A failed request is recorded and the label list stays empty, so the report shows the
        // error instead of a count.
        report.windows_error = reply.error().message;
        return;
    }
    // A reply that is not an object, or that lacks a "windows" array, leaves no error and no
    // labels, so the report reads as zero open windows.
    if (!reply->is_object())
        return;
    auto windows = reply->find("windows");
    if (windows != reply->end() && windows->is_array())
        report.chart_labels = open_chart_labels(*windows);
}

} // namespace

std::vector<std::string> open_chart_labels(const nlohmann::json& rows)
{
    std::vector<std::string> labels;
    for (const auto& row : rows) {
        if (!row.is_object())
            continue;
        auto label = row.find("window_label");
        if (label == row.end() || !label->is_string())
            continue;
        const auto& text = label->get_ref<const std::string&>();
        // Windows whose label starts with "popover-" are dropped; every other string label is kept
        // in the Hub's order.
        if (!text.starts_with("popover-"))
            labels.push_back(text);
    }
    return labels;
}

McpStatusReport collect_status_report(const StatusSources& sources)
{
    McpStatusReport report;
    // Home is looked up once; the link line, the port file line and the client lines all reuse
    // this result and its error.
    auto home = common::home_dir();
    report.recommended_command = recommended_command();
    report.applications_binary = path_exists(sources.applications_binary) ? "found" : "missing";
    report.this_process = running_executable();
    report.local_bin_link = local_bin_link(home);
    report.mcp_port_file = port_file_display(home);

    {
        mcp::HubClient hub = mcp::build_hub_http_client();
        // The port probe gets the same limit as the windows request, so a Hub that accepts
        // connections but never answers still cannot stall the report.
        hub.probe_limit = sources.request_limit;
        // Without a readable port number, no request is made and the bridge error is the
        // not-running text plus the start hint.
        if (auto port = mcp::read_mcp_port()) {
            auto outcome = mcp::probe_hub_port(hub, *port);
            // port and the windows data are set only on this branch, and bridge_error only on the
            // others, so exactly one of port and bridge_error is present.
            if (outcome.kind == mcp::HubProbeOutcome::Kind::healthy) {
                report.hub_ok = true;
                report.port = *port;
                read_open_windows(report, hub, *port, sources.request_limit);
            } else {
                report.bridge_error = bridge_error_for(outcome, *port);
            }
        } else {
            report.bridge_error = std::string(text::hub_not_running) + std::string(text::start_hint);
        }
    }

    if (home)
        report.providers = provider_status_lines(*home);
    else
        report.providers = {std::string(text::home_dir_unset) + " (" + home.error().message + ")"};
    return report;
}

bool collect_mcp_status(bool json, bool setup)
{
    McpStatusReport report = collect_status_report();
    std::string output = json ? mcp_status_json(report, setup) : mcp_status_text(report, setup);
    // fwrite writes exactly output.size() bytes, so the output is never cut short at an embedded
    // zero byte.
    std::fwrite(output.data(), 1, output.size(), stdout);
    std::fflush(stdout);
    // A failed windows request does not change the result; only the port probe decides it.
    return report.hub_ok;
}

} // namespace connections
