#pragma once
// The seventeen tools that each run one chart operation through POST /mcp/op:
// five reads answered with the chart's report as JSON, twelve mutations
// answered with short lines.

#include "common/result.h"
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

struct ChartOpArgs {
    std::string chart_ref;
    std::string_view op;
    nlohmann::json arguments; // the whole arguments object, chart_ref included
};

// The operation a single-operation tool sends, or nothing for other tools.
[[nodiscard]] std::optional<std::string_view> chart_op_name(std::string_view tool);
// check_chart, get_chart_data, get_chart_state, get_chart_layout and
// explain_label_placement; every other operation is a mutation.
[[nodiscard]] bool is_read_op(std::string_view op);

// edit_chart's chart type is normalised (the others are sent as received).
[[nodiscard]] common::Result<ChartOpArgs> parse_chart_op_args(std::string_view tool, const nlohmann::json& arguments);

// The table entry of every single-operation tool.
[[nodiscard]] ToolOutcome chart_op_tool(HubClient& hub, std::string_view tool, const nlohmann::json& arguments);

// ensure_hub, then post_chart_op.
[[nodiscard]] ToolOutcome run_single_op(HubClient& hub, const ChartOpArgs& args);

// One operation on one chart; the result text, or the error text (the Hub
// client's texts unchanged).
[[nodiscard]] common::Result<std::string> post_chart_op(HubClient& hub, uint16_t port, const std::string& chart_ref,
    std::string_view op, const nlohmann::json& args);

struct ChartOpStep {
    std::string op;
    nlohmann::json args;
};

// Several operations on one Hub window in one request (POST /mcp/ops), run
// and settled as one. The result text or error text of each operation the
// page ran, in the words post_chart_op would give; fewer than sent when the
// page stopped (at a failure, or before a canvas change that must be sent on
// its own). The Error is the request's own failure: nothing reported run.
[[nodiscard]] common::Result<std::vector<common::Result<std::string>>> post_chart_ops(HubClient& hub, uint16_t port,
    const std::string& chart_ref, const std::vector<ChartOpStep>& ops);

// Room in a message for what goes round a read's report: the JSON-RPC
// envelope, the request's id and the call's duration.
inline constexpr size_t reply_envelope_bytes = 4096;

namespace text {
inline constexpr std::string_view save_chart_carries_document
    = "; save_chart writes the chart to a PNG file that carries the whole document";
inline constexpr std::string_view not_saved_note = "note: not saved to disk (use save_chart to persist)";
inline constexpr std::string_view ready_false_line
    = "ready: false (resize still settling — call wait_for_chart_ready before export/size checks)";
inline constexpr std::string_view hub_chrome_note
    = "note: window includes Hub chrome; call wait_for_chart_ready before export/size checks";
} // namespace text

} // namespace mcp::tools
