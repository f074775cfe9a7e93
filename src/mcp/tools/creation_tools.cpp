/*
 * Makes a finished chart in one tool call. parse_create_chart_args splits the arguments into the
 * chart content, the styling steps of the nine sections and the export settings. create_and_style
 * opens the chart on the Hub window or the slides surface and runs those steps; create_chart then
 * reports the chart, while create_and_export_chart_png exports it and appends the styling lines. A
 * failed creation ends the call, but a failed styling step still reports what ran.
 */
#include "mcp/tools/creation_tools.h"

#include "common/ascii.h"
#include "hub_client/hub_client.h"
#include "hub_client/hub_discovery.h"
#include "tool_table/chart_ref.h"
#include "mcp/tools/json_readers.h"
#include "mcp/tools/result_text.h"

namespace mcp::tools {

namespace {

using json = nlohmann::json;

// Surface, export settings and the nine section names; "dimensions" is not among them, so it stays
// in the content and is also copied into the export settings.
constexpr std::string_view stripped_members[] = {"surface", "file_path", "scale_factor", "background_color", "setup",
    "house_style", "style_series", "axes", "furniture", "number_formats", "annotations", "text_boxes", "layout"};

// Only delays the next request until the chart can take it; whatever the
// route answers, the creation goes on.
void wait_until_ready(HubClient& hub, uint16_t port, const std::string& chart_ref)
{
    (void)hub_get(hub, port, "/mcp/wait_ready?window_label=" + percent_encode(chart_ref) + "&timeout_ms=20000");
}

// Non-object items are returned unchanged and an existing action is kept: {"text":"A"} becomes
// {"text":"A","action":"add"}.
json with_default_action(const json& item)
{
    json copy = item;
    if (copy.is_object() && !copy.contains("action"))
        copy["action"] = "add";
    return copy;
}

// The new chart's reference, or the error text.
common::Result<std::string> create_hub_chart_window(HubClient& hub, uint16_t port)
{
    // An empty body opens an empty window; its label is waited on before being returned, so the
    // first operation finds the chart ready.
    auto reply = hub_post(hub, port, "/mcp/create_async", json::object());
    if (!reply)
        return reply.error();
    auto label = optional_text(*reply, "window_label");
    if (!label)
        return common::Error(std::string(text::create_without_label));
    wait_until_ready(hub, port, *label);
    return *label;
}

common::Result<std::string> create_in_slides(HubClient& hub, uint16_t port, const json& create_args)
{
    // The slides surface gets the content in the create request itself; the reference is read from
    // chart_ref, else window_label, and must be a string.
    json body = {{"surface", "ce"}, {"semanticCreate", create_args}};
    auto reply = hub_post(hub, port, "/mcp/create_async", body);
    if (!reply)
        return reply.error();
    const json* reference = member(*reply, "chart_ref");
    if (!reference)
        reference = member(*reply, "window_label");
    if (!reference || !reference->is_string())
        return common::Error(std::string(text::ce_create_without_ref));
    return reference->get<std::string>();
}

} // namespace

// Step order comes from the call order below, not the order of members in the arguments; a section
// of the wrong JSON type is skipped without error.
std::vector<EditStep> group_edit_sections(const json& arguments)
{
    std::vector<EditStep> steps;
    auto object_section = [&](std::string_view name, std::string_view op) {
        const json* section = member(arguments, name);
        if (section && section->is_object())
            steps.push_back({std::string(name), std::string(op), *section});
    };
    // The section's array goes under the member the tool itself reads its
    // list from, which is not always the section's name.
    auto wrapped_array = [&](std::string_view name, std::string_view op, std::string_view list_member) {
        const json* section = member(arguments, name);
        if (!section || !section->is_array())
            return;
        json step_args = json::object();
        step_args[std::string(list_member)] = *section;
        steps.push_back({std::string(name), std::string(op), std::move(step_args)});
    };
    // One step per array element, labelled by index, for example "annotations[2]"; only annotation
    // and text box items get the default "add" action.
    auto item_steps = [&](std::string_view name, std::string_view op, bool default_action) {
        const json* section = member(arguments, name);
        if (!section || !section->is_array())
            return;
        for (size_t index = 0; index < section->size(); ++index) {
            const json& item = (*section)[index];
            steps.push_back({std::string(name) + "[" + std::to_string(index) + "]", std::string(op),
                default_action ? with_default_action(item) : item});
        }
    };
    object_section("setup", "setup_chart_type");
    object_section("house_style", "apply_house_style");
    wrapped_array("style_series", "style_series", "series");
    wrapped_array("axes", "configure_axes", "axes");
    object_section("furniture", "set_chart_furniture");
    item_steps("number_formats", "format_numbers", false);
    item_steps("annotations", "manage_annotations", true);
    item_steps("text_boxes", "manage_text_boxes", true);
    object_section("layout", "set_layout");
    return steps;
}

json strip_export_args(const json& arguments)
{
    json copy = arguments;
    if (!copy.is_object())
        return copy;
    // Members not present are simply not erased.
    for (std::string_view name : stripped_members)
        copy.erase(std::string(name));
    return copy;
}

common::Result<CreateChartArgs> parse_create_chart_args(const json& arguments)
{
    json copy = arguments;
    normalize_chart_type_arg(copy);
    CreateChartArgs args;
    // Surface is compared lower-cased, so "CE" also picks slides; any other value, or none, picks
    // a Hub window.
    std::string surface = common::ascii_lowercase(json_str_field(copy, "surface").value_or("desktop"));
    args.surface = surface == "ce" ? CreationSurface::slides_extension : CreationSurface::hub_window;
    args.create_args = strip_export_args(copy);
    args.steps = group_edit_sections(copy);
    args.export_args.file_path = optional_text(copy, "file_path");
    // A scale factor that is not a whole number is ignored and the export default stays.
    if (const auto* scale = member(copy, "scale_factor")) {
        if (auto value = whole_number(*scale))
            args.export_args.scale_factor = *value;
    }
    args.export_args.background_color = optional_text(copy, "background_color");
    if (const auto* dimensions = member(copy, "dimensions"))
        args.export_args.dimensions = *dimensions;
    // Every path returns the parsed arguments; no argument makes this fail.
    return args;
}

namespace {

struct StyledChart {
    uint16_t port = 0;
    std::string chart_ref;
    EditRunReport run;
};

// Starts the Hub when it is not running, creates the chart on the requested
// surface and runs its styling steps. A Hub window is opened first and gets
// its content in the same request as the steps, so that it settles once; a
// slides chart is created whole, waited for, then styled.
common::Result<StyledChart> create_and_style(HubClient& hub, const CreateChartArgs& args)
{
    auto port = ensure_hub(hub);
    if (!port)
        return port.error();
    // A slides chart already holds its content, so it is waited on and then styled with the steps
    // alone.
    if (args.surface == CreationSurface::slides_extension) {
        auto chart_ref = create_in_slides(hub, *port, args.create_args);
        if (!chart_ref)
            return chart_ref.error();
        wait_until_ready(hub, *port, *chart_ref);
        auto run = run_edit_steps(hub, *port, *chart_ref, args.steps);
        return StyledChart {*port, std::move(*chart_ref), std::move(run)};
    }
    auto label = create_hub_chart_window(hub, *port);
    if (!label)
        return label.error();
    // The window's content goes as a leading "create" step ahead of the styling steps; if that
    // step fails the whole creation fails, while a styling failure is kept in the run report.
    auto led = run_edit_steps_after(hub, *port, *label, ChartOpStep {"create", args.create_args}, args.steps);
    if (led.lead_failure)
        return *led.lead_failure;
    return StyledChart {*port, std::move(*label), std::move(led.run)};
}

} // namespace

ToolOutcome create_chart(HubClient& hub, const CreateChartArgs& args)
{
    auto created = create_and_style(hub, args);
    if (!created)
        return ToolOutcome::failure(created.error().message);
    const auto& [port, chart_ref, run] = *created;

    bool slides = args.surface == CreationSurface::slides_extension;
    // A Hub window also gets a window_label line with the same reference; the slides surface does
    // not.
    std::vector<std::string> lines {key_line("chart_ref", chart_ref)};
    if (slides) {
        lines.push_back("surface: ce");
    } else {
        lines.push_back(key_line("window_label", chart_ref));
        lines.push_back("surface: desktop");
    }
    lines.push_back("status: unsaved");

    if (!run.lines.empty()) {
        lines.push_back("styling:");
        lines.insert(lines.end(), run.lines.begin(), run.lines.end());
    }
    if (slides)
        lines.push_back(std::string(text::ce_session_note));
    std::string result = join(lines, "\n");
    // A styling failure still returns every line, with the failure text appended.
    if (run.failure)
        return ToolOutcome::failure(result + "\n" + *run.failure);
    return ToolOutcome::ok(std::move(result));
}

ToolOutcome create_and_export_chart_png(HubClient& hub, const CreateChartArgs& args)
{
    auto created = create_and_style(hub, args);
    if (!created)
        return ToolOutcome::failure(created.error().message);
    const auto& [port, chart_ref, run] = *created;
    // After a styling failure nothing is exported; the answer names the chart, lists the steps
    // that ran and says it was not exported.
    if (run.failure) {
        return ToolOutcome::failure(key_line("chart_ref", chart_ref) + "\nstyling:\n" + join(run.lines, "\n") + "\n"
            + *run.failure + "\n" + std::string(text::not_exported_note));
    }
    ExportPngArgs export_args = args.export_args;
    // The export targets the chart just made, whatever chart_ref the export settings held.
    export_args.chart_ref = chart_ref;
    ToolOutcome exported = export_chart_png_via_hub(hub, export_args);
    // Styling lines are added only to a successful export, and only when there are any.
    if (exported.is_error() || run.lines.empty())
        return exported;
    exported.text += "\nstyling:\n" + join(run.lines, "\n");
    return exported;
}

} // namespace mcp::tools
