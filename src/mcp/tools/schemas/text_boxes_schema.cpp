// Input schema of manage_text_boxes: one action on the free-text callouts of a chart.
#include "mcp/tools/schemas/schema_parts.h"
#include "mcp/tools/schemas/schema_texts.h"
#include "mcp/tools/schemas/schemas.h"

namespace mcp::tools {

using namespace schema_parts;

namespace {

// Positions are fractions of the reference area, not percent numbers; the
// bounds are doubles so they print as 0.0 and 1.0.
json fraction_property(std::string_view description)
{
    json schema = of_type("number");
    schema["minimum"] = 0.0;
    schema["maximum"] = 1.0;
    return described(std::move(schema), description);
}

} // namespace

json manage_text_boxes_input_schema()
{
    json properties = json::object();
    properties["chart_ref"] = of_type("string");
    properties["action"] =
        described(string_enum({"add", "update", "remove", "clear", "list"}), schema_text::text_box_action);
    properties["id"] = described(of_type("string"), schema_text::text_box_id);
    properties["text"] = described(of_type("string"), schema_text::text_box_text);
    properties["leftXPercentage"] = fraction_property(schema_text::text_box_left);
    properties["topYPercentage"] = fraction_property(schema_text::text_box_top);
    properties["positionRelativeTo"] = string_enum({"drawableChartArea", "fullChart"});
    properties["width"] = described(of_type("number"), schema_text::text_box_width);
    properties["fontSize"] = of_type("number");
    properties["fontFamily"] = of_type("string");
    properties["fontColor"] = of_type("string");
    properties["backgroundColor"] = described(of_type("string"), schema_text::text_box_background);
    properties["textAlign"] = string_enum({"left", "center", "right"});
    properties["visible"] = of_type("boolean");

    json schema = closed_object(std::move(properties));
    schema["required"] = string_list({"chart_ref", "action"});
    return schema;
}

} // namespace mcp::tools
