/*
 * Maps each tool name to the function that answers it, and finds a tool's function by its name. A
 * row either goes through typed_tool, which parses the arguments into a record and runs the
 * handler only on a successful parse, or names chart_op_tool, which many rows share.
 * describe_chart_types_tool is the one local handler. Callers list every row through tool_handlers
 * or look one up with find_tool_handler.
 */
#include "mcp/tools/tool_handlers.h"

#include "mcp/tools/chart_op_tools.h"
#include "mcp/tools/creation_tools.h"
#include "mcp/tools/describe_chart_types.h"
#include "mcp/tools/discovery_tools.h"
#include "mcp/tools/edit_steps.h"
#include "mcp/tools/export_tools.h"
#include "mcp/tools/preview_tool.h"

#include <array>

namespace mcp::tools {

namespace {

// Ignores both the hub and the arguments, so any arguments, extra ones included, give the same
// text.
ToolOutcome describe_chart_types_tool(HubClient&, std::string_view, const nlohmann::json&)
{
    return ToolOutcome::ok(describe_chart_types_text());
}

// std::to_array deduces the count, so a row can be added or removed without touching a size. Every
// handler is a plain function pointer fixed at compile time. The rows that share chart_op_tool
// differ in the call only by the tool name passed as its second parameter. Names should stay
// unique: the lookup returns the first match, so a later duplicate would never be reached.
constexpr auto handlers = std::to_array<ToolHandler>({
    {"list_charts", typed_tool<ListChartsArgs, parse_list_charts_args, list_charts>},
    {"get_active_chart", typed_tool<NoArgs, parse_no_args, get_active_chart>},
    {"list_open_presentations", typed_tool<NoArgs, parse_no_args, list_open_presentations>},
    {"wait_for_chart_ready", typed_tool<WaitReadyArgs, parse_wait_ready_args, wait_for_chart_ready>},
    {"export_chart_png", typed_tool<ExportPngArgs, parse_export_png_args, export_chart_png_via_hub>},
    {"export_chart_svg", typed_tool<ExportSvgArgs, parse_export_svg_args, export_chart_svg>},
    {"get_chart_state", chart_op_tool},
    {"get_chart_data", chart_op_tool},
    {"set_chart_data", chart_op_tool},
    {"get_chart_layout", chart_op_tool},
    {"explain_label_placement", chart_op_tool},
    {"render_chart_preview", typed_tool<PreviewArgs, parse_preview_args, render_chart_preview>},
    {"save_chart", typed_tool<SaveArgs, parse_save_args, save_chart>},
    {"save_chart_as", typed_tool<ChartRefArgs, parse_chart_ref_args, save_chart_as>},
    {"place_chart", typed_tool<ChartRefArgs, parse_chart_ref_args, place_chart>},
    {"close_chart", typed_tool<ChartRefArgs, parse_chart_ref_args, close_chart>},
    {"create_chart", typed_tool<CreateChartArgs, parse_create_chart_args, create_chart>},
    {"apply_chart_ops", typed_tool<ApplyChartOpsArgs, parse_apply_chart_ops_args, apply_chart_ops>},
    {"check_chart", chart_op_tool},
    {"create_and_export_chart_png",
        typed_tool<CreateChartArgs, parse_create_chart_args, create_and_export_chart_png>},
    {"edit_chart", chart_op_tool},
    {"format_numbers", chart_op_tool},
    {"set_chart_furniture", chart_op_tool},
    {"configure_axes", chart_op_tool},
    {"apply_house_style", chart_op_tool},
    {"style_series", chart_op_tool},
    {"setup_chart_type", chart_op_tool},
    {"manage_annotations", chart_op_tool},
    {"manage_axis_breaks", chart_op_tool},
    {"manage_text_boxes", chart_op_tool},
    {"set_layout", chart_op_tool},
    {"describe_chart_types", describe_chart_types_tool},
});

} // namespace

// The span views static storage and stays valid for the whole run.
std::span<const ToolHandler> tool_handlers() { return handlers; }

const ToolHandler* find_tool_handler(std::string_view name)
{
    // Linear scan in table order; with a few dozen rows this is cheaper than building an index.
    for (const auto& handler : handlers) {
        if (handler.name == name)
            return &handler;
    }
    // An unknown name, the empty name included, gives nullptr and never a default handler.
    return nullptr;
}

} // namespace mcp::tools
