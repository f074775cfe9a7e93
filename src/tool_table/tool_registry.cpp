#include "tool_table/tool_registry.h"

#include <array>

namespace mcp {

namespace {

using H = ChartHead;
using C = ToolCapability;
using M = ToolMaturity;

constexpr std::array all_heads {H::hub, H::ce, H::pptx};
constexpr std::array hub_only {H::hub};
constexpr std::array slides_heads {H::ce, H::pptx};

constexpr std::array read_chart {C::read_chart};
constexpr std::array write_chart {C::write_chart};
constexpr std::array export_png {C::export_png};
constexpr std::array export_svg {C::export_svg};
constexpr std::array native_dialog {C::native_dialog};
constexpr std::array bridge_and_presentation {C::browser_bridge, C::presentation_access};

constexpr std::array<ToolRegistryEntry, tool_count> rows {{
    {"list_charts", all_heads, read_chart, M::public_release},
    {"get_active_chart", all_heads, read_chart, M::public_release},
    {"list_open_presentations", hub_only, bridge_and_presentation, M::preview},
    {"wait_for_chart_ready", all_heads, read_chart, M::public_release},
    {"export_chart_png", all_heads, export_png, M::public_release},
    {"export_chart_svg", hub_only, export_svg, M::public_release},
    {"get_chart_state", all_heads, read_chart, M::public_release},
    {"get_chart_data", all_heads, read_chart, M::public_release},
    {"set_chart_data", all_heads, write_chart, M::public_release},
    {"get_chart_layout", all_heads, read_chart, M::public_release},
    {"explain_label_placement", all_heads, read_chart, M::internal},
    {"render_chart_preview", all_heads, read_chart, M::public_release},
    {"save_chart", hub_only, export_png, M::public_release},
    {"save_chart_as", hub_only, native_dialog, M::public_release},
    {"place_chart", slides_heads, bridge_and_presentation, M::preview},
    {"close_chart", all_heads, write_chart, M::public_release},
    {"create_chart", all_heads, write_chart, M::public_release},
    {"apply_chart_ops", all_heads, write_chart, M::public_release},
    {"check_chart", all_heads, read_chart, M::public_release},
    {"create_and_export_chart_png", all_heads, export_png, M::public_release},
    {"edit_chart", all_heads, write_chart, M::public_release},
    {"format_numbers", all_heads, write_chart, M::public_release},
    {"set_chart_furniture", all_heads, write_chart, M::public_release},
    {"configure_axes", all_heads, write_chart, M::public_release},
    {"apply_house_style", all_heads, write_chart, M::public_release},
    {"style_series", all_heads, write_chart, M::public_release},
    {"setup_chart_type", all_heads, write_chart, M::public_release},
    {"manage_annotations", all_heads, write_chart, M::public_release},
    {"manage_axis_breaks", all_heads, write_chart, M::public_release},
    {"manage_text_boxes", all_heads, write_chart, M::public_release},
    {"set_layout", all_heads, write_chart, M::public_release},
    {"describe_chart_types", all_heads, read_chart, M::public_release},
}};

} // namespace

std::span<const ToolRegistryEntry> tool_registry() { return rows; }

const ToolRegistryEntry* find_tool_entry(std::string_view name)
{
    for (const auto& row : rows)
        if (row.name == name)
            return &row;
    return nullptr;
}

std::string_view chart_head_name(ChartHead head)
{
    switch (head) {
    case ChartHead::hub: return "hub";
    case ChartHead::ce: return "ce";
    case ChartHead::pptx: return "pptx";
    }
    return "hub";
}

std::string_view tool_capability_name(ToolCapability capability)
{
    static constexpr std::string_view names[] = {"read_chart", "write_chart", "render", "export_png", "export_svg",
        "native_dialog", "browser_bridge", "presentation_access"};
    return names[static_cast<int>(capability)];
}

} // namespace mcp
