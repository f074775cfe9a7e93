#include "status/status_clients.h"
#include "status/status_output.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace {

using connections::McpStatusReport;

const std::string head = "Quillframe MCP status (read-only — does not launch Hub)\n"
                         "=======================================================\n";
const std::string client_lines = "\nClient config\n"
                                 "  Claude Desktop: not connected (no config, /h/.config/Claude/claude_desktop_config.json)\n"
                                 "  Cursor: connected (config found, /h/.cursor/mcp.json)\n";
const std::string snippet = "{\n"
                            "  \"mcpServers\": {\n"
                            "    \"Quillframe-Hub\": {\n"
                            "      \"args\": [\n"
                            "        \"--mcp\"\n"
                            "      ],\n"
                            "      \"command\": \"/opt/quillframe/quillframe\",\n"
                            "      \"type\": \"stdio\"\n"
                            "    }\n"
                            "  }\n"
                            "}\n";

McpStatusReport base_report()
{
    McpStatusReport report;
    report.recommended_command = "/opt/quillframe/quillframe";
    report.applications_binary = "missing";
    report.this_process = "/opt/quillframe/quillframe";
    report.local_bin_link = "not installed";
    report.mcp_port_file = "/h/.quillframe/mcp-port (4123)";
    report.providers = {"Claude Desktop: not connected (no config, /h/.config/Claude/claude_desktop_config.json)",
        "Cursor: connected (config found, /h/.cursor/mcp.json)"};
    return report;
}

McpStatusReport hub_up(size_t windows)
{
    auto report = base_report();
    report.hub_ok = true;
    report.port = 4123;
    for (size_t i = 1; i <= windows; ++i)
        report.chart_labels.push_back("chart-" + std::to_string(i));
    return report;
}

McpStatusReport hub_down(std::string bridge_error)
{
    auto report = base_report();
    report.mcp_port_file = "/h/.quillframe/mcp-port (missing)";
    report.bridge_error = std::move(bridge_error);
    return report;
}

} // namespace

TEST(StatusOutput, TextOfARunningHubListsFiveLabelsAndCountsThemAll)
{
    EXPECT_EQ(connections::mcp_status_text(hub_up(8), false),
        head
            + "\nBinary\n"
              "  recommended command: /opt/quillframe/quillframe\n"
              "  /Applications binary: missing\n"
              "  this process:       /opt/quillframe/quillframe\n"
              "  ~/.local/bin link:  not installed\n"
              "\nHub bridge\n"
              "  mcp-port file:      /h/.quillframe/mcp-port (4123)\n"
              "  live /mcp/port:     http://127.0.0.1:4123/mcp/port OK\n"
              "  open chart windows: 8 (popovers excluded)\n"
              "    - chart-1\n    - chart-2\n    - chart-3\n    - chart-4\n    - chart-5\n"
            + client_lines
            + "\nsetup_docs: https://app.quillframe.com/hub/mcp-setup.md\n"
              "\nstatus: OK\n");
}

TEST(StatusOutput, TextOfAHubDownWithSetupAndNoProcessPath)
{
    auto report = hub_down("Hub is not running (no ~/.quillframe/mcp-port). Ask the user to open Quillframe from the "
                           "Start menu once, then retry. ");
    report.this_process.reset();
    EXPECT_EQ(connections::mcp_status_text(report, true),
        head
            + "\nBinary\n"
              "  recommended command: /opt/quillframe/quillframe\n"
              "  /Applications binary: missing\n"
              "  ~/.local/bin link:  not installed\n"
              "\nHub bridge\n"
              "  mcp-port file:      /h/.quillframe/mcp-port (missing)\n"
              "  live bridge:        not reachable — Hub is not running (no ~/.quillframe/mcp-port). Ask the user to "
              "open Quillframe from the Start menu once, then retry. \n"
              "  note: this command does not start Hub\n"
            + client_lines
            + "\nsetup_docs: https://app.quillframe.com/hub/mcp-setup.md\n"
              "\nmcp.json\n"
            + snippet
            + "setup_docs_json: https://app.quillframe.com/hub/mcp-setup.json\n"
              "\nstatus: HUB_DOWN\n");
}

TEST(StatusOutput, AFailedWindowListShowsItsErrorInsteadOfTheCount)
{
    auto report = hub_up(0);
    report.windows_error = "HTTP 401 Unauthorized from /mcp/windows: x\ndiagnostics:\n  port: 4123";
    auto text = connections::mcp_status_text(report, false);
    EXPECT_NE(text.find("  live /mcp/port:     http://127.0.0.1:4123/mcp/port OK\n"
                        "  /mcp/windows:       ERROR — HTTP 401 Unauthorized from /mcp/windows: x\ndiagnostics:\n"
                        "  port: 4123\n\nClient config\n"),
        std::string::npos)
        << text;
    EXPECT_EQ(text.find("open chart windows"), std::string::npos);

    auto json = nlohmann::json::parse(connections::mcp_status_json(report, false));
    EXPECT_EQ(json["hub"]["open_chart_windows"], 0);
    EXPECT_EQ(json["hub"]["chart_labels"], nlohmann::json::array());
    EXPECT_EQ(json["hub"]["windows_error"], *report.windows_error);
    EXPECT_EQ(json["status"], "OK");

    auto empty = connections::mcp_status_text(hub_up(0), false);
    EXPECT_NE(empty.find("  open chart windows: 0 (popovers excluded)\n\nClient config\n"), std::string::npos) << empty;
}

TEST(StatusOutput, JsonOfARunningHubIsSortedPrettyAndListsEveryLabel)
{
    EXPECT_EQ(connections::mcp_status_json(hub_up(6), false),
        "{\n"
        "  \"binary\": {\n"
        "    \"applications_binary\": \"missing\",\n"
        "    \"local_bin_link\": \"not installed\",\n"
        "    \"recommended_command\": \"/opt/quillframe/quillframe\",\n"
        "    \"this_process\": \"/opt/quillframe/quillframe\"\n"
        "  },\n"
        "  \"client_config\": {\n"
        "    \"providers\": [\n"
        "      \"Claude Desktop: not connected (no config, /h/.config/Claude/claude_desktop_config.json)\",\n"
        "      \"Cursor: connected (config found, /h/.cursor/mcp.json)\"\n"
        "    ]\n"
        "  },\n"
        "  \"hub\": {\n"
        "    \"bridge\": \"ok\",\n"
        "    \"bridge_error\": null,\n"
        "    \"chart_labels\": [\n"
        "      \"chart-1\",\n      \"chart-2\",\n      \"chart-3\",\n      \"chart-4\",\n      \"chart-5\",\n"
        "      \"chart-6\"\n"
        "    ],\n"
        "    \"mcp_port_file\": \"/h/.quillframe/mcp-port (4123)\",\n"
        "    \"open_chart_windows\": 6,\n"
        "    \"port\": 4123,\n"
        "    \"windows_error\": null\n"
        "  },\n"
        "  \"setup_docs\": \"https://app.quillframe.com/hub/mcp-setup.md\",\n"
        "  \"status\": \"OK\",\n"
        "  \"suggested_next_step\": \"ok\"\n"
        "}\n");
}

TEST(StatusOutput, JsonOfAHubDownWithSetup)
{
    auto report = hub_down("Hub answered on 4123 with HTTP 503. Ask...");
    report.this_process.reset();
    report.chart_labels.clear();
    auto text = connections::mcp_status_json(report, true);
    auto json = nlohmann::json::parse(text);
    std::vector<std::string> keys;
    for (auto& [key, value] : json.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string> {"binary", "client_config", "hub", "mcp_json", "setup_docs",
                        "setup_docs_json", "status", "suggested_next_step"}));
    EXPECT_NE(text.find("\"mcp_json\": \"{\\n  \\\"mcpServers\\\": {\\n"), std::string::npos) << text;
    EXPECT_EQ(json["mcp_json"], snippet);
    EXPECT_EQ(json["setup_docs_json"], "https://app.quillframe.com/hub/mcp-setup.json");
    EXPECT_EQ(json["binary"]["this_process"], nullptr);
    EXPECT_EQ(json["hub"]["bridge"], "unreachable");
    EXPECT_EQ(json["hub"]["port"], nullptr);
    EXPECT_NE(text.find("\"chart_labels\": [],\n"), std::string::npos);
    EXPECT_EQ(json["status"], "HUB_DOWN");
}

TEST(StatusOutput, TheNextStepFollowsTheFirstRuleThatHolds)
{
    struct Case { const char* name; bool hub_ok; const char* binary; std::optional<std::string> bridge_error; const char* want; };
    const Case cases[] = {
        {"hub answered", true, "missing", std::nullopt, "ok"},
        {"not installed, whatever the error", false, "missing", "Port file says 1, but ... sandboxed agent", "install_app"},
        {"no error recorded", false, "found", std::nullopt, "open_hub"},
        {"denied loopback", false, "found", "Port file says 1, but loopback HTTP was denied (x). ... sandboxed agent", "approve_sandbox"},
        {"stale port", false, "found", "Stale or unreachable ... Tip: SANDBOXED agents", "approve_sandbox"},
        {"not running", false, "found", "Hub is not running (no ~/.quillframe/mcp-port). ", "open_hub"},
        {"answered with an error", false, "found", "Hub answered on 1 with HTTP 500. ", "open_hub"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        McpStatusReport report;
        report.hub_ok = c.hub_ok;
        report.applications_binary = c.binary;
        report.bridge_error = c.bridge_error;
        EXPECT_EQ(connections::suggested_next_step(report), c.want);
        EXPECT_EQ(nlohmann::json::parse(connections::mcp_status_json(report, false))["suggested_next_step"], c.want);
    }
}

TEST(StatusOutput, TheSnippetEscapesTheCommandAsJson)
{
    auto text = connections::mcp_config_snippet(R"(C:\Program Files\Quillframe\quillframe.exe)");
    EXPECT_NE(text.find(R"("command": "C:\\Program Files\\Quillframe\\quillframe.exe",)"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("}\n"));
    EXPECT_EQ(nlohmann::json::parse(text)["mcpServers"]["Quillframe-Hub"]["command"],
        R"(C:\Program Files\Quillframe\quillframe.exe)");

    auto report = base_report();
    report.recommended_command = R"(C:\Q\q.exe)";
    report.bridge_error = "x";
    EXPECT_NE(connections::mcp_status_text(report, true).find(R"("command": "C:\\Q\\q.exe",)"), std::string::npos);
    auto json = nlohmann::json::parse(connections::mcp_status_json(report, true));
    EXPECT_NE(json["mcp_json"].get<std::string>().find(R"("command": "C:\\Q\\q.exe",)"), std::string::npos);
}

TEST(StatusOutput, AClientLineNamesItsStateDetectionAndFile)
{
    using connections::McpConnectionStatus;
    using connections::McpProvider;
    struct Case { McpConnectionStatus status; const char* want; };
    const Case cases[] = {
        {{McpProvider::codex, "/h/.codex/config.toml", false, false, false, std::nullopt},
            "ChatGPT Desktop / Codex CLI: not connected (no config, /h/.codex/config.toml)"},
        {{McpProvider::cursor, "/h/.cursor/mcp.json", true, true, false, std::nullopt},
            "Cursor: connected (config found, /h/.cursor/mcp.json)"},
        {{McpProvider::antigravity, "/h/.gemini/config/mcp_config.json", false, false, true,
             "Quillframe server type must be stdio."},
            "Antigravity: error (no config, /h/.gemini/config/mcp_config.json)"},
        {{McpProvider::claude_code, "/h/.claude.json", true, false, true, "Existing /h/.claude.json is not valid"},
            "Claude Code: error (config found, /h/.claude.json)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(connections::client_status_line(c.status), c.want);
    }
}
