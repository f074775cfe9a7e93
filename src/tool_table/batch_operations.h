#pragma once
// What may travel in one request of several chart operations (POST /mcp/ops):
// the operations of the batchable editing tools, and the create that leads a
// one-call create's styling steps. Reads stay one request each (POST /mcp/op):
// each of them reports a whole document, so a batch of them would make one
// answer as large as the chart times the number of steps. Both sides read
// this: the adapter splits its batches by it, the Hub refuses the rest.

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mcp {

// The operation names sent for edit_chart, format_numbers, set_chart_furniture,
// configure_axes, apply_house_style, style_series, setup_chart_type,
// manage_annotations, manage_axis_breaks, manage_text_boxes and set_layout,
// then the create of a new chart.
inline constexpr std::array<std::string_view, 12> batch_operations {
    "edit", "format_numbers", "set_chart_furniture", "configure_axes", "apply_house_style", "style_series",
    "setup_chart_type", "manage_annotations", "manage_axis_breaks", "manage_text_boxes", "set_layout", "create",
};

// Steps one request may carry; a longer batch is sent as several requests.
inline constexpr std::size_t batch_step_limit = 100;

[[nodiscard]] inline bool is_batch_operation(std::string_view op)
{
    return std::find(batch_operations.begin(), batch_operations.end(), op) != batch_operations.end();
}

// The editing operations whose "list" action only reads: it reports the
// chart's text boxes or annotations, so it travels alone like every read.
inline constexpr std::array<std::string_view, 2> operations_with_list_action {"manage_annotations", "manage_text_boxes"};

// The read action of one step, or empty when the step changes the chart.
[[nodiscard]] inline std::string_view read_action(std::string_view op, const nlohmann::json& args)
{
    if (std::find(operations_with_list_action.begin(), operations_with_list_action.end(), op)
        == operations_with_list_action.end())
        return {};
    if (!args.is_object())
        return {};
    auto action = args.find("action");
    if (action == args.end() || !action->is_string() || action->get_ref<const std::string&>() != "list")
        return {};
    return "list";
}

} // namespace mcp
