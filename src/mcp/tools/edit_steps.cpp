#include "mcp/tools/edit_steps.h"

#include "hub_client/hub_discovery.h"
#include "mcp/tools/catalogue.h"
#include "mcp/tools/chart_op_tools.h"
#include "tool_table/chart_ref.h"
#include "mcp/tools/result_text.h"

#include <algorithm>

namespace mcp::tools {

namespace {

using json = nlohmann::json;

// The chart's words for an operation that would change nothing.
constexpr std::string_view no_op_phrases[] = {"produced no changes", "requires at least one", "No supported edit provided"};

std::string batchable_list()
{
    std::string list;
    for (std::string_view name : batchable_tool_names()) {
        if (!list.empty())
            list += ", ";
        list += name;
    }
    return list;
}

// The first line of the result that begins with "id: ", whole.
std::optional<std::string> id_line(const std::string& result)
{
    size_t start = 0;
    while (start <= result.size()) {
        size_t end = result.find('\n', start);
        std::string_view line(result.data() + start, (end == std::string::npos ? result.size() : end) - start);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.starts_with("id: "))
            return std::string(line);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string_view> batch_op_name(std::string_view tool)
{
    auto names = batchable_tool_names();
    if (std::find(names.begin(), names.end(), tool) == names.end())
        return std::nullopt;
    return chart_op_name(tool);
}

EditRunReport run_edit_steps(HubClient& hub, uint16_t port, const std::string& chart_ref,
    const std::vector<EditStep>& steps)
{
    EditRunReport report;
    for (const auto& step : steps) {
        if (step.args.is_object() && step.args.empty()) {
            report.lines.push_back("  " + step.label + ": skipped (no fields provided)");
            continue;
        }
        auto result = post_chart_op(hub, port, chart_ref, step.op, step.args);
        if (result) {
            std::string line = "  " + step.label + ": applied";
            if (auto id = id_line(*result))
                line += " (" + *id + ")";
            if (result->find("ready: true") == std::string::npos)
                line += " [render pending]";
            report.lines.push_back(std::move(line));
            continue;
        }
        const std::string& error = result.error().message;
        bool no_op = std::any_of(std::begin(no_op_phrases), std::end(no_op_phrases),
            [&](std::string_view phrase) { return error.find(phrase) != std::string::npos; });
        if (no_op) {
            report.lines.push_back("  " + step.label + ": skipped (" + error + ")");
            continue;
        }
        report.lines.push_back("  " + step.label + ": FAILED (" + error + ")");
        report.failure = "step '" + step.label + "' (" + step.op + ") failed: " + error
            + ". Earlier steps were applied; fix this step and re-send only the remaining ones.";
        break;
    }
    return report;
}

common::Result<ApplyChartOpsArgs> parse_apply_chart_ops_args(const json& arguments)
{
    auto chart_ref = require_chart_ref(arguments);
    if (!chart_ref)
        return chart_ref.error();
    ApplyChartOpsArgs args {*chart_ref, {}};
    const json* ops = arguments.is_object() && arguments.contains("ops") ? &arguments["ops"] : nullptr;
    if (!ops || !ops->is_array() || ops->empty())
        return common::Error("ops must be a non-empty array.");
    for (size_t index = 0; index < ops->size(); ++index) {
        const json& entry = (*ops)[index];
        std::string position = std::to_string(index);
        auto tool = json_str_field(entry, "tool");
        if (!tool)
            return common::Error("ops[" + position + "] is missing `tool`. Expected one of: " + batchable_list() + ".");
        auto op = batch_op_name(*tool);
        if (!op) {
            return common::Error("ops[" + position + "].tool '" + std::string(*tool)
                + "' cannot be batched. Batchable tools: " + batchable_list()
                + ". Read-only tools (get_chart_state, get_chart_layout, check_chart) and create/export tools are "
                  "called directly.");
        }
        json step_args = json::object();
        if (auto found = entry.find("args"); found != entry.end()) {
            if (!found->is_object())
                return common::Error("ops[" + position + "].args must be an object.");
            step_args = *found;
        }
        normalize_chart_type_arg(step_args);
        args.steps.push_back({position + ":" + std::string(*tool), std::string(*op), std::move(step_args)});
    }
    return args;
}

ToolOutcome apply_chart_ops(HubClient& hub, const ApplyChartOpsArgs& args)
{
    auto port = ensure_hub(hub);
    if (!port)
        return ToolOutcome::failure(port.error().message);
    auto run = run_edit_steps(hub, *port, args.chart_ref, args.steps);
    auto applied = std::count_if(run.lines.begin(), run.lines.end(),
        [](const std::string& line) { return line.find(": applied") != std::string::npos; });
    std::vector<std::string> lines {key_line("chart_ref", args.chart_ref),
        "steps: " + std::to_string(applied) + "/" + std::to_string(args.steps.size()) + " applied"};
    lines.insert(lines.end(), run.lines.begin(), run.lines.end());
    lines.push_back(std::string(text::not_saved_note));
    std::string report = join(lines, "\n");
    if (run.failure)
        return ToolOutcome::failure(report + "\n" + *run.failure);
    return ToolOutcome::ok(report);
}

} // namespace mcp::tools
