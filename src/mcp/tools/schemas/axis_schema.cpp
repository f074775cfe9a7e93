// The per-axis properties of configure_axes. The definition list uses them
// twice: as the properties of one `axes` entry and flat at the top level.
#include "mcp/tools/schemas/schema_parts.h"
#include "mcp/tools/schemas/schema_texts.h"
#include "mcp/tools/schemas/schemas.h"

namespace mcp::tools {

using namespace schema_parts;

namespace {

json number_format_property()
{
    json decimals = of_type("integer");
    decimals["minimum"] = 0u;
    decimals["maximum"] = 10u;

    json properties = json::object();
    properties["prefix"] = of_type("string");
    properties["postfix"] = of_type("string");
    properties["decimals"] = std::move(decimals);
    properties["thousandSeparator"] = of_type("string");
    properties["decimalSeparator"] = of_type("string");
    properties["scale"] = string_enum({"none", "K", "M", "B"});
    return described(closed_object(std::move(properties)), schema_text::axis_number_format);
}

} // namespace

json axis_update_properties()
{
    json properties = json::object();
    properties["target"] = axis_selector_property_schema();
    properties["axis"] = axis_selector_property_schema();
    properties["title"] = described(of_type("string"), schema_text::axis_title);
    properties["titleVisible"] = of_type("boolean");
    properties["visible"] = described(of_type("boolean"), schema_text::axis_visible);
    properties["labelsVisible"] = of_type("boolean");
    properties["labelFontFamily"] = of_type("string");
    properties["labelFontSize"] = of_type("number");
    properties["labelFontColor"] = of_type("string");
    properties["labelPosition"] =
        described(string_enum({"auto", "bottom", "top", "chart-top"}), schema_text::axis_label_position);
    properties["overflowStrategy"] =
        described(string_enum({"rotation", "alternating", "wrap", "none"}), schema_text::axis_overflow_strategy);
    // null puts the value back to automatic.
    properties["min"] = described(of_types("number", "null"), schema_text::axis_min);
    properties["max"] = described(of_types("number", "null"), schema_text::axis_max);
    properties["tickInterval"] = described(of_types("number", "null"), schema_text::axis_tick_interval);
    properties["gridlines"] = of_type("boolean");
    properties["tickMarks"] = of_type("boolean");
    properties["axisLineColor"] = of_type("string");
    properties["axisLineWidth"] = of_type("number");
    properties["moveTo"] = described(string_enum({"left", "right", "top", "bottom"}), schema_text::axis_move_to);
    properties["dateFormat"] = described(of_types("string", "null"), schema_text::axis_date_format);
    properties["numberFormat"] = number_format_property();
    return properties;
}

} // namespace mcp::tools
