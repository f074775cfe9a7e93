/*
 * Maps each single-operation tool to the chart operation the Hub runs, posts it to /mcp/op (or a
 * list of them to /mcp/ops) and turns the Hub's reply into the tool's answer text. chart_op_tool
 * goes through parse_chart_op_args, then run_single_op gets the Hub's port and calls
 * post_chart_op, which sends window label, op and arguments and passes the reply to
 * op_result_text. Read operations answer with the reply's details as indented JSON, refused whole
 * when too large for a message; mutations answer with the lines mutation_lines builds.
 * post_chart_ops rebuilds a single-operation reply for each batched step, so a step run in a batch
 * reads the same as one sent alone.
 */
#include "mcp/tools/chart_op_tools.h"

#include "hub_client/hub_client.h"
#include "hub_client/hub_discovery.h"
#include "tool_table/chart_ref.h"
#include "mcp/tools/json_readers.h"
#include "mcp/tools/result_text.h"
#include "mcp/tools/reply_bound.h"

#include <vector>

namespace mcp::tools {

namespace {

using json = nlohmann::json;

struct OpTool {
    std::string_view tool;
    std::string_view op;
};

// Searched front to back by chart_op_name, first match wins; every tool sends an operation of its
// own name except edit_chart, which sends "edit".
constexpr OpTool op_tools[] = {
    {"get_chart_state", "get_chart_state"},
    {"get_chart_data", "get_chart_data"},
    {"get_chart_layout", "get_chart_layout"},
    {"explain_label_placement", "explain_label_placement"},
    {"check_chart", "check_chart"},
    {"set_chart_data", "set_chart_data"},
    {"edit_chart", "edit"},
    {"format_numbers", "format_numbers"},
    {"set_chart_furniture", "set_chart_furniture"},
    {"configure_axes", "configure_axes"},
    {"apply_house_style", "apply_house_style"},
    {"style_series", "style_series"},
    {"setup_chart_type", "setup_chart_type"},
    {"manage_annotations", "manage_annotations"},
    {"manage_axis_breaks", "manage_axis_breaks"},
    {"manage_text_boxes", "manage_text_boxes"},
    {"set_layout", "set_layout"},
};

// The lines of a mutation's answer, in their fixed order.
std::vector<std::string> mutation_lines(const std::string& chart_ref, std::string_view op, const json& args,
    const json& reply)
{
    // These three lines open every mutation answer, whatever the reply holds.
    std::vector<std::string> lines {key_line("chart_ref", chart_ref), "status: applied", std::string(text::not_saved_note)};
    const json* details = member(reply, "details");
    // A null details member counts as absent: no ready line, and the answer ends after the resize
    // lines without a details_json line.
    if (details && details->is_null())
        details = nullptr;

    // Only a boolean ready gives a line; any other value is left out.
    if (const auto* ready = details ? member(*details, "ready") : nullptr; ready && ready->is_boolean())
        lines.push_back(ready->get<bool>() ? "ready: true" : std::string(text::ready_false_line));

    // Only edit and set_layout echo the requested canvas. When args has "canvas", "dimensions" is
    // not looked at, even if canvas lacks width or height.
    if (op == "edit" || op == "set_layout") {
        const json* size = member(args, "canvas");
        if (!size)
            size = member(args, "dimensions");
        const auto* width = size ? member(*size, "width") : nullptr;
        const auto* height = size ? member(*size, "height") : nullptr;
        auto width_value = width ? non_negative_integer(*width) : std::nullopt;
        auto height_value = height ? non_negative_integer(*height) : std::nullopt;
        // Both sides must read as non-negative integers or neither line is written: width 800 with
        // height -5 gives no canvas lines.
        if (width_value && height_value) {
            lines.push_back("requested_canvas_width: " + std::to_string(*width_value));
            lines.push_back("requested_canvas_height: " + std::to_string(*height_value));
        }
        // The preset is reported whether or not a canvas size was.
        if (auto preset = json_str_field(args, "aspectPreset"))
            lines.push_back(key_line("aspect_preset", *preset));
    }

    // The window size lines need both sizes to be numbers; the resize note is reported on its own,
    // so it can appear without them.
    const json* resized = member(reply, "resized");
    if (resized && !resized->is_null()) {
        const auto* width = member(*resized, "window_width");
        const auto* height = member(*resized, "window_height");
        if (width && height && width->is_number() && height->is_number()) {
            lines.push_back("window_width: " + shortest_decimal(width->get<double>()));
            lines.push_back("window_height: " + shortest_decimal(height->get<double>()));
            lines.push_back(std::string(text::hub_chrome_note));
        }
        if (auto note = json_str_field(*resized, "note"))
            lines.push_back(key_line("resize_note", *note));
    }

    // Everything below comes from details.
    if (!details)
        return lines;
    if (auto id = json_str_field(*details, "id"))
        lines.push_back(key_line("id", *id));
    if (auto removed = json_str_field(*details, "removed_id"))
        lines.push_back(key_line("removed_id", *removed));
    if (const auto* count = member(*details, "count")) {
        if (auto value = non_negative_integer(*count))
            lines.push_back("count: " + std::to_string(*value));
    }
    // cleared may be boolean true or a non-negative count; either gives its own line.
    if (const auto* cleared = member(*details, "cleared")) {
        if (cleared->is_boolean() && cleared->get<bool>())
            lines.push_back("cleared: true");
        else if (auto value = non_negative_integer(*cleared))
            lines.push_back("cleared: " + std::to_string(*value));
    }
    // One indented line per text box: a missing id shows "?", the position appears only when both
    // percentages are numbers (three decimals each), and the text is always quoted, empty when
    // missing.
    if (const auto* boxes = member(*details, "text_boxes"); boxes && boxes->is_array()) {
        lines.push_back("text_boxes:");
        for (const auto& box : *boxes) {
            std::string line = "  - id=" + line_value(json_str_field(box, "id").value_or("?"));
            const auto* left = member(box, "leftXPercentage");
            const auto* top = member(box, "topYPercentage");
            if (left && top && left->is_number() && top->is_number())
                line += " @ (" + three_decimals(left->get<double>()) + "," + three_decimals(top->get<double>()) + ")";
            line += " text=" + quoted_text(json_str_field(box, "text").value_or(""));
            lines.push_back(std::move(line));
        }
    }
    if (const auto* annotations = member(*details, "annotations"); annotations && annotations->is_array()) {
        lines.push_back("annotations:");
        for (const auto& annotation : *annotations) {
            // Missing id or kind shows "?"; value is added as compact JSON only when present and
            // not null.
            std::string line = "  - id=" + line_value(json_str_field(annotation, "id").value_or("?"))
                + " kind=" + line_value(json_str_field(annotation, "kind").value_or("?"));
            if (const auto* value = member(annotation, "value"); value && !value->is_null())
                line += " value=" + compact_json(*value);
            lines.push_back(std::move(line));
        }
    }
    // What the chart keeps but does not draw (a line block on bars, a level
    // past the axis a share chart plots) is said beside the applied status,
    // so no answer reads as drawn for a setting that changes nothing seen.
    if (const auto* not_drawn = member(*details, "notDrawn")) {
        if (not_drawn->is_string())
            lines.push_back(key_line("not_drawn", not_drawn->get<std::string>()));
        else if (not_drawn->is_array()) {
            for (const auto& text : *not_drawn) {
                if (text.is_string())
                    lines.push_back(key_line("not_drawn", text.get<std::string>()));
            }
        }
    }
    // Ticks printed with more decimals than set, as their step needs, are
    // said beside the applied status too.
    if (const auto* notes = member(*details, "notes"); notes && notes->is_array()) {
        // Non-string entries are skipped; each string gets its own "ticks" line.
        for (const auto& text : *notes) {
            if (text.is_string())
                lines.push_back(key_line("ticks", text.get<std::string>()));
        }
    }
    // The whole details object always closes the answer, so members without a line of their own
    // still reach the caller.
    lines.push_back("details_json: " + compact_json(*details));
    return lines;
}

} // namespace

std::optional<std::string_view> chart_op_name(std::string_view tool)
{
    for (const auto& entry : op_tools) {
        if (entry.tool == tool)
            return entry.op;
    }
    return std::nullopt;
}

// Anything not listed, an unknown op included, is treated as a mutation and answered with lines.
bool is_read_op(std::string_view op)
{
    return op == "check_chart" || op == "get_chart_data" || op == "get_chart_state" || op == "get_chart_layout"
        || op == "explain_label_placement";
}

// The tool is checked before chart_ref, so an unknown tool is reported even when chart_ref is
// missing. Only the edit operation has its chart type normalised; the copied arguments keep
// chart_ref.
common::Result<ChartOpArgs> parse_chart_op_args(std::string_view tool, const json& arguments)
{
    auto op = chart_op_name(tool);
    if (!op)
        return common::Error("Unknown tool: " + std::string(tool));
    auto chart_ref = require_chart_ref(arguments);
    if (!chart_ref)
        return chart_ref.error();
    ChartOpArgs args {*chart_ref, *op, arguments};
    if (*op == "edit")
        normalize_chart_type_arg(args.arguments);
    return args;
}

ToolOutcome chart_op_tool(HubClient& hub, std::string_view tool, const json& arguments)
{
    auto args = parse_chart_op_args(tool, arguments);
    // A parse error becomes a failure outcome carrying its message.
    if (!args)
        return ToolOutcome::failure(args.error().message);
    return run_single_op(hub, *args);
}

// A port error and a request error both end as a failure outcome with their own text; no request
// is sent without a port.
ToolOutcome run_single_op(HubClient& hub, const ChartOpArgs& args)
{
    auto port = ensure_hub(hub);
    if (!port)
        return ToolOutcome::failure(port.error().message);
    auto result = post_chart_op(hub, *port, args.chart_ref, args.op, args.arguments);
    if (!result)
        return ToolOutcome::failure(result.error().message);
    return ToolOutcome::ok(std::move(*result));
}

namespace {

// The text of one operation's answer from the Hub's reply.
common::Result<std::string> op_result_text(const std::string& chart_ref, std::string_view op, const json& args,
    const json& reply)
{
    if (is_read_op(op)) {
        const json* details = member(reply, "details");
        // Missing or null details means the page had nothing to report; the error points the
        // caller at wait_for_chart_ready.
        if (!details || details->is_null())
            return common::Error(std::string(op) + " returned no data (is the chart rendered? call wait_for_chart_ready).");
        auto text = pretty_json(*details);
        // A document is never cut: one too large for a message is refused,
        // and the chart's own PNG carries it whole.
        if (const size_t bytes = json_string_bytes(text); bytes + reply_envelope_bytes > max_reply_bytes) {
            // The size counted is the report's JSON string plus reply_envelope_bytes: a
            // 200,000-byte report is measured as 204,096 against max_reply_bytes.
            std::string refusal = std::string(op) + ": " + reply_too_large_text(bytes + reply_envelope_bytes);
            // Only these two reads get the hint, as their reports are the document that a saved
            // PNG carries.
            if (op == "get_chart_data" || op == "get_chart_state")
                refusal += std::string(text::save_chart_carries_document);
            return common::Error(std::move(refusal));
        }
        return text;
    }
    // Mutation lines joined with single newlines, no trailing newline.
    return join(mutation_lines(chart_ref, op, args, reply), "\n");
}

} // namespace

common::Result<std::string> post_chart_op(HubClient& hub, uint16_t port, const std::string& chart_ref,
    std::string_view op, const json& args)
{
    // The Hub finds the chart by window_label, which carries the chart reference.
    json body = {{"window_label", chart_ref}, {"op", op}, {"args", args}};
    auto reply = hub_post(hub, port, "/mcp/op", body);
    if (!reply)
        return reply.error();
    return op_result_text(chart_ref, op, args, *reply);
}

common::Result<std::vector<common::Result<std::string>>> post_chart_ops(HubClient& hub, uint16_t port,
    const std::string& chart_ref, const std::vector<ChartOpStep>& ops)
{
    // Steps are sent in the order given; the answer's steps are matched back to them by index.
    json list = json::array();
    for (const auto& step : ops)
        list.push_back({{"op", step.op}, {"args", step.args}});
    json body = {{"window_label", chart_ref}, {"ops", std::move(list)}};
    auto reply = hub_post_named(hub, port, "/mcp/ops", body, "/mcp/op");
    if (!reply)
        return reply.error();
    const json* details = member(*reply, "details");
    const json* steps = details ? member(*details, "steps") : nullptr;
    // The answer needs a non-empty steps array no longer than the list sent. Fewer is accepted
    // (the page stopped early); none or more fails the whole request.
    if (!steps || !steps->is_array() || steps->empty() || steps->size() > ops.size())
        return common::Error("invalid answer from /mcp/ops: no result for its operations");
    std::vector<common::Result<std::string>> results;
    // Index stays below ops.size() because of the size check above, so ops[index] is the step this
    // answer belongs to.
    for (size_t index = 0; index < steps->size(); ++index) {
        const json& step = (*steps)[index];
        const auto* ok = member(step, "ok");
        // A missing, non-boolean or false ok counts as a failed step, with a default reason when
        // the page gave none.
        if (!ok || !ok->is_boolean() || !ok->get<bool>()) {
            // A single operation's failure comes as the Hub's 500 with the
            // page's reason: the same words here.
            auto reason = json_str_field(step, "error").value_or("chart op failed");
            // Mapped as a 500 from /mcp/op so a failed step reads exactly like the same operation
            // failing alone.
            results.push_back(map_hub_response(500, reason, "/mcp/op").error());
            continue;
        }
        // The canvas size the window followed belongs to the last step run.
        json single = {{"ok", true}, {"status", json_str_field(*reply, "status").value_or("unsaved")},
            {"surface", json_str_field(*reply, "surface").value_or("desktop")},
            {"resized", index + 1 == steps->size() ? reply->value("resized", json(nullptr)) : json(nullptr)},
            {"details", step.value("details", json(nullptr))}};
        // Each step is rendered independently: a read step can still be refused as too large while
        // other steps succeed.
        results.push_back(op_result_text(chart_ref, ops[index].op, ops[index].args, single));
    }
    return results;
}

} // namespace mcp::tools
