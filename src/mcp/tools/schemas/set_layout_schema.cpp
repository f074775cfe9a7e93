// Input schema of set_layout: canvas size, plot margins, background,
// orientation and legend dock of one chart.
#include "mcp/tools/schemas/schema_parts.h"
#include "mcp/tools/schemas/schema_texts.h"
#include "mcp/tools/schemas/schemas.h"

namespace mcp::tools {

using namespace schema_parts;

// Builds a fresh closed object on each call. Only chart_ref is required, so a call may set any
// subset of the other properties, even none.
json set_layout_input_schema()
{
    json properties = json::object();
    properties["chart_ref"] = of_type("string");
    // The five presets match the list in export_and_edit_aspect_ratio; the enum array prints in
    // the order given.
    properties["aspectPreset"] =
        described(string_enum({"16:9", "4:3", "square", "slide", "wide"}), schema_text::layout_aspect_preset);

    json canvas_size = json::object();
    canvas_size["width"] = of_type("integer");
    canvas_size["height"] = of_type("integer");
    // Closed with no required members, so {} passes and any key other than width or height is
    // refused.
    properties["canvas"] = described(closed_object(std::move(canvas_size)), schema_text::layout_canvas);

    json margins = json::object();
    // Each side is a plain number without bounds; the 0–1 fractions in the description are not
    // enforced here.
    for (std::string_view side : {"left", "right", "top", "bottom"})
        margins[std::string(side)] = of_type("number");
    properties["plotMargins"] = described(closed_object(std::move(margins)), schema_text::layout_plot_margins);

    json nudge = json::object();
    nudge["side"] = string_enum({"left", "right", "top", "bottom"});
    nudge["amount"] = string_enum({"more", "less", "default"});
    json margin_preset = described(closed_object(std::move(nudge)), schema_text::layout_margin_preset);
    // required is added to the closed nudge object, so a marginPreset must name both side and
    // amount.
    margin_preset["required"] = string_list({"side", "amount"});
    properties["marginPreset"] = std::move(margin_preset);

    properties["backgroundColor"] = of_type("string");
    properties["orientation"] = string_enum({"horizontal", "vertical"});
    // Uses the same sixteen-value dock enum as set_chart_furniture's legendPosition; only the
    // description differs.
    properties["legendArea"] = legend_position_property_schema(schema_text::layout_legend_area);

    json schema = closed_object(std::move(properties));
    schema["required"] = string_list({"chart_ref"});
    return schema;
}

} // namespace mcp::tools
