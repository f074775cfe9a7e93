#pragma once
// Batched edits: ordered chart mutations on one chart, one report line per
// step, stopping at the first real failure. Used by apply_chart_ops and by
// the styling sections of the creation tools.

#include "common/result.h"
#include "mcp/tools/chart_op_tools.h"
#include "mcp/tools/tool_result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mcp {
struct HubClient;
}

namespace mcp::tools {

struct EditStep {
    std::string label; // the step's name in the report
    std::string op;    // sent as "op"
    nlohmann::json args;
};

struct EditRunReport {
    std::vector<std::string> lines;     // one per step handled, in order
    std::optional<std::string> failure; // set when a step failed; later steps were not sent
};

// The operation a batched entry of this tool sends ("edit" for edit_chart),
// or nothing for a tool that cannot be batched.
[[nodiscard]] std::optional<std::string_view> batch_op_name(std::string_view tool);

// Sends the steps one after another to the chart. An empty-object step is
// reported as skipped without a request; an error holding one of the no-op
// phrases is skipped; any other error ends the run.
[[nodiscard]] EditRunReport run_edit_steps(HubClient& hub, uint16_t port, const std::string& chart_ref,
    const std::vector<EditStep>& steps);

struct LedRunReport {
    std::optional<common::Error> lead_failure; // the first operation's error: no step was sent
    EditRunReport run;
};

// As run_edit_steps, after one operation that must succeed first (a new
// chart's create): on a Hub window it travels in the same request as the
// steps, so the chart settles once for all of them.
[[nodiscard]] LedRunReport run_edit_steps_after(HubClient& hub, uint16_t port, const std::string& chart_ref,
    const ChartOpStep& lead, const std::vector<EditStep>& steps);

struct ApplyChartOpsArgs {
    std::string chart_ref;
    std::vector<EditStep> steps;
};

// Checks every entry of `ops` before anything is sent.
[[nodiscard]] common::Result<ApplyChartOpsArgs> parse_apply_chart_ops_args(const nlohmann::json& arguments);
[[nodiscard]] ToolOutcome apply_chart_ops(HubClient& hub, const ApplyChartOpsArgs& args);

} // namespace mcp::tools
