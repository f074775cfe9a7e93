/*
 * Renders one collected report either as fixed-layout text for people or as a key-sorted JSON
 * object for agents. Both forms read the same fields, so they always agree. suggested_next_step
 * derives the agent's verdict from the probe result, the installation line and the wording of the
 * bridge error. mcp_config_snippet is added to either form when setup is requested.
 */
#include "status/status_output.h"

#include "common/ascii.h"
#include "status/status_texts.h"

#include <nlohmann/json.hpp>

namespace connections {

namespace {

// The text form lists this many labels; the count line and the JSON form
// cover all of them.
constexpr size_t listed_labels = 5;

// error_handler_t::replace puts U+FFFD in place of invalid bytes instead of throwing from dump.
std::string pretty(const nlohmann::json& value)
{
    // Paths and error texts come from outside and may hold invalid UTF-8.
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Two spaces in, the label padded so that values start in the 23rd column.
std::string field(std::string_view label, std::string_view value)
{
    std::string line = "  ";
    line += label;
    // The padding width includes the two leading spaces. "  this process:" is 15 characters and
    // gets 7 spaces. "  /Applications binary:" is already 23 characters, so it gets one space and
    // its value starts in column 25.
    if (line.size() < 22)
        line.append(22 - line.size(), ' ');
    else
        line += ' ';
    line += value;
    line += '\n';
    return line;
}

template <class T>
nlohmann::json optional_value(const std::optional<T>& value)
{
    // An empty optional becomes JSON null, so the key is always present.
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

} // namespace

std::string mcp_status_text(const McpStatusReport& report, bool setup)
{
    std::string out;
    out += text::title;
    out += '\n';
    out.append(55, '=');
    out += "\n\nBinary\n";
    out += field("recommended command:", report.recommended_command);
    out += field("/Applications binary:", report.applications_binary);
    if (report.this_process)
        out += field("this process:", *report.this_process);
    out += field("~/.local/bin link:", report.local_bin_link);

    out += "\nHub bridge\n";
    out += field("mcp-port file:", report.mcp_port_file);
    // port is present only after a healthy probe, so this branch is the live-Hub case.
    if (report.port) {
        out += field("live /mcp/port:", "http://127.0.0.1:" + std::to_string(*report.port) + "/mcp/port OK");
        // A failed windows request replaces the count line and the label list entirely.
        if (report.windows_error) {
            out += field("/mcp/windows:", "ERROR — " + *report.windows_error);
        } else {
            out += field("open chart windows:", std::to_string(report.chart_labels.size()) + " (popovers excluded)");
            // The count shows every label while only the first five are listed; with 7 windows the
            // line reads "7" and 5 labels follow.
            for (size_t i = 0; i < report.chart_labels.size() && i < listed_labels; ++i)
                out += "    - " + report.chart_labels[i] + "\n";
        }
    } else if (report.bridge_error) {
        out += field("live bridge:", "not reachable — " + *report.bridge_error);
        out += "  note: this command does not start Hub\n";
    }

    out += "\nClient config\n";
    for (const auto& line : report.providers)
        out += "  " + line + "\n";

    out += "\nsetup_docs: ";
    out += text::setup_docs;
    out += '\n';
    if (setup) {
        out += "\nmcp.json\n";
        out += mcp_config_snippet(report.recommended_command);
        out += "setup_docs_json: ";
        out += text::setup_docs_json;
        out += '\n';
    }
    out += report.hub_ok ? "\nstatus: OK\n" : "\nstatus: HUB_DOWN\n";
    return out;
}

std::string mcp_status_json(const McpStatusReport& report, bool setup)
{
    // nlohmann's default object keeps its keys sorted, which is the order
    // every generic JSON object of this program is written in.
    nlohmann::json binary = {
        {"applications_binary", report.applications_binary},
        {"local_bin_link", report.local_bin_link},
        {"recommended_command", report.recommended_command},
        {"this_process", optional_value(report.this_process)},
    };
    // open_chart_windows counts chart_labels, so it is 0 both when no chart windows are open and
    // when windows_error is set.
    nlohmann::json hub = {
        {"bridge", report.hub_ok ? "ok" : "unreachable"},
        {"bridge_error", optional_value(report.bridge_error)},
        {"chart_labels", report.chart_labels},
        {"mcp_port_file", report.mcp_port_file},
        {"open_chart_windows", report.chart_labels.size()},
        {"port", optional_value(report.port)},
        {"windows_error", optional_value(report.windows_error)},
    };
    nlohmann::json document = {
        {"binary", std::move(binary)},
        {"client_config", {{"providers", report.providers}}},
        {"hub", std::move(hub)},
        {"setup_docs", text::setup_docs},
        {"status", report.hub_ok ? "OK" : "HUB_DOWN"},
        {"suggested_next_step", suggested_next_step(report)},
    };
    if (setup) {
        // The setup keys join the sorted object, so they print in key order among the others
        // rather than at the end.
        document["mcp_json"] = mcp_config_snippet(report.recommended_command);
        document["setup_docs_json"] = text::setup_docs_json;
    }
    return pretty(document) + "\n";
}

std::string_view suggested_next_step(const McpStatusReport& report)
{
    // The checks run in priority order: a healthy Hub first, then a missing bundle, which outranks
    // any bridge error.
    if (report.hub_ok)
        return "ok";
    if (report.applications_binary == "missing")
        return "install_app";
    if (!report.bridge_error)
        return "open_hub";
    // The match looks for the substring anywhere in the lower-cased message, so the word
    // "sandboxed" in the loopback-denied and stale-port texts also selects approve_sandbox.
    if (common::ascii_lowercase(*report.bridge_error).find("sandbox") != std::string::npos)
        return "approve_sandbox";
    return "open_hub";
}

std::string mcp_config_snippet(std::string_view command)
{
    // The entry starts the given command with the single argument "--mcp" over stdio.
    nlohmann::json entry = {{"type", "stdio"}, {"command", command}, {"args", nlohmann::json::array({"--mcp"})}};
    nlohmann::json servers = {{"Quillframe-Hub", std::move(entry)}};
    nlohmann::json snippet = {{"mcpServers", std::move(servers)}};
    return pretty(snippet) + "\n";
}

} // namespace connections
