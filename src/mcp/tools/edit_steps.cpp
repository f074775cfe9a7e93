#include "mcp/tools/edit_steps.h"

#include "hub_client/hub_discovery.h"
#include "mcp/tools/catalogue.h"
#include "mcp/tools/chart_op_tools.h"
#include "mcp/tools/result_text.h"
#include "tool_table/batch_operations.h"
#include "tool_table/chart_ref.h"
#include "tool_table/tool_registry.h"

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

// The lines of the result that begin with prefix, whole.
std::vector<std::string> lines_starting(const std::string& result, std::string_view prefix)
{
    std::vector<std::string> found;
    size_t start = 0;
    while (start <= result.size()) {
        size_t end = result.find('\n', start);
        std::string_view line(result.data() + start, (end == std::string::npos ? result.size() : end) - start);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.starts_with(prefix))
            found.emplace_back(line);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return found;
}

// The first line of the result that begins with "id: ", whole.
std::optional<std::string> id_line(const std::string& result)
{
    auto found = lines_starting(result, "id: ");
    if (found.empty())
        return std::nullopt;
    return found.front();
}

} // namespace

std::optional<std::string_view> batch_op_name(std::string_view tool)
{
    auto names = batchable_tool_names();
    if (std::find(names.begin(), names.end(), tool) == names.end())
        return std::nullopt;
    return chart_op_name(tool);
}

namespace {

bool is_empty_step(const EditStep& step) { return step.args.is_object() && step.args.empty(); }

// Whether a step may travel with others in one request: an editing
// operation the Hub passes to every chart (an unreleased one goes alone, so
// that the Hub answers it as it decides), and not one of its read actions
// (a listing goes alone, as every read does, and the Hub refuses it in a batch).
bool travels_in_batch(const EditStep& step)
{
    auto entry = find_tool_entry(step.op);
    return is_batch_operation(step.op) && read_action(step.op, step.args).empty()
        && (!entry || entry->maturity == ToolMaturity::public_release);
}

// Adds the line of one step's outcome; false when the run must stop.
bool record_step(EditRunReport& report, const EditStep& step, const common::Result<std::string>& result)
{
    if (result) {
        std::string line = "  " + step.label + ": applied";
        if (auto id = id_line(*result))
            line += " (" + *id + ")";
        if (result->find("ready: true") == std::string::npos)
            line += " [render pending]";
        // A step whose settings the chart keeps without drawing them says so.
        for (const auto& not_drawn : lines_starting(*result, "not_drawn: "))
            line += " [" + not_drawn + "]";
        for (const auto& ticks : lines_starting(*result, "ticks: "))
            line += " [" + ticks + "]";
        report.lines.push_back(std::move(line));
        return true;
    }
    const std::string& error = result.error().message;
    bool no_op = std::any_of(std::begin(no_op_phrases), std::end(no_op_phrases),
        [&](std::string_view phrase) { return error.find(phrase) != std::string::npos; });
    if (no_op) {
        report.lines.push_back("  " + step.label + ": skipped (" + error + ")");
        return true;
    }
    report.lines.push_back("  " + step.label + ": FAILED (" + error + ")");
    report.failure = "step '" + step.label + "' (" + step.op + ") failed: " + error
        + ". Earlier steps were applied; fix this step and re-send only the remaining ones.";
    return false;
}

void record_skipped(EditRunReport& report, const EditStep& step)
{
    report.lines.push_back("  " + step.label + ": skipped (no fields provided)");
}

} // namespace

namespace {

// The run of both entry points: `lead`, when given, goes first, in the same
// request as the steps after it where they can travel together.
LedRunReport run_steps(HubClient& hub, uint16_t port, const std::string& chart_ref, std::optional<ChartOpStep> lead,
    const std::vector<EditStep>& steps)
{
    LedRunReport outcome;
    EditRunReport& report = outcome.run;
    // A Hub window takes consecutive steps in one request and settles once
    // for all of them; each step still gets its own line, in its own words.
    const bool hub_window = parse_chart_ref(chart_ref).head == ChartHead::hub;
    size_t next = 0;
    while (lead || next < steps.size()) {
        if (!lead && is_empty_step(steps[next])) {
            record_skipped(report, steps[next++]);
            continue;
        }
        // A request carries at most batch_step_limit operations, the lead
        // included; the steps after them go in the next request.
        const size_t lead_count = lead ? 1 : 0;
        std::vector<size_t> batch;
        for (size_t index = next; hub_window && index < steps.size() && batch.size() + lead_count < batch_step_limit;
             ++index) {
            if (is_empty_step(steps[index]))
                continue;
            if (!travels_in_batch(steps[index]))
                break;
            batch.push_back(index);
        }
        if (batch.size() + lead_count < 2) {
            if (lead) {
                auto led = post_chart_op(hub, port, chart_ref, lead->op, lead->args);
                lead.reset();
                if (!led) {
                    outcome.lead_failure = led.error();
                    return outcome;
                }
                continue;
            }
            const auto& step = steps[next++];
            if (!record_step(report, step, post_chart_op(hub, port, chart_ref, step.op, step.args)))
                return outcome;
            continue;
        }
        std::vector<ChartOpStep> ops;
        if (lead)
            ops.push_back(*lead);
        for (size_t index : batch)
            ops.push_back({steps[index].op, steps[index].args});
        auto results = post_chart_ops(hub, port, chart_ref, ops);
        if (!results || (lead && !results->front())) {
            common::Error error = results ? results->front().error() : results.error();
            if (lead)
                outcome.lead_failure = std::move(error);
            else
                record_step(report, steps[next], error);
            return outcome;
        }
        lead.reset();
        for (size_t position = lead_count; position < results->size(); ++position) {
            const size_t index = batch[position - lead_count];
            while (next < index)
                record_skipped(report, steps[next++]);
            if (!record_step(report, steps[next++], (*results)[position]))
                return outcome;
        }
    }
    return outcome;
}

} // namespace

EditRunReport run_edit_steps(HubClient& hub, uint16_t port, const std::string& chart_ref,
    const std::vector<EditStep>& steps)
{
    return run_steps(hub, port, chart_ref, std::nullopt, steps).run;
}

LedRunReport run_edit_steps_after(HubClient& hub, uint16_t port, const std::string& chart_ref, const ChartOpStep& lead,
    const std::vector<EditStep>& steps)
{
    return run_steps(hub, port, chart_ref, lead, steps);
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
