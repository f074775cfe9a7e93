// Property schemas that several tool schemas share.
#include "mcp/tools/schemas/schema_parts.h"
#include "mcp/tools/schemas/schema_texts.h"
#include "mcp/tools/schemas/schemas.h"

namespace mcp::tools {

using namespace schema_parts;

json chart_type_property_schema()
{
    // No plain "bar": it would be ambiguous between clustered and stacked.
    json schema = string_enum({"clusteredBar", "stackedBar", "stackedBar100", "line", "stackedArea", "stackedArea100",
                               "pie", "donut", "scatter", "bubble", "waterfall", "mekko", "barMekko", "combo"});
    return described(std::move(schema), schema_text::chart_type);
}

json series_rows_property_schema()
{
    json row_properties = json::object();
    row_properties["name"] = of_type("string");
    json values = of_type("array");
    values["items"] = of_type("number");
    row_properties["values"] = std::move(values);
    row_properties["color"] = of_type("string");

    json row = closed_object(std::move(row_properties));
    row["required"] = string_list({"name", "values"});

    // No minItems: an empty series list is a valid (empty) chart.
    json schema = of_type("array");
    schema["description"] = std::string(schema_text::series_rows);
    schema["items"] = std::move(row);
    return schema;
}

json font_style_property_schema()
{
    json properties = json::object();
    properties["fontFamily"] = of_type("string");
    properties["fontSize"] = of_type("number");
    properties["fontColor"] = of_type("string");
    return closed_object(std::move(properties));
}

json axis_selector_property_schema()
{
    // Roles first: they survive an orientation flip, sides do not.
    json schema = string_enum({"domain", "primaryRange", "secondaryRange", "left", "right", "top", "bottom"});
    return described(std::move(schema), schema_text::axis_selector);
}

json legend_position_property_schema(std::string_view description)
{
    json schema = string_enum({"top", "bottom", "left", "right", "topLeft", "topCenter", "topRight", "bottomLeft",
                               "bottomCenter", "bottomRight", "leftTop", "leftCenter", "leftBottom", "rightTop",
                               "rightCenter", "rightBottom"});
    return described(std::move(schema), description);
}

} // namespace mcp::tools
