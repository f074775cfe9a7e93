// Input schemas of the tools that take a whole chart's content in one call:
// create_chart, create_and_export_chart_png and edit_chart.
#include "mcp/tools/schemas/schema_parts.h"
#include "mcp/tools/schemas/schema_texts.h"
#include "mcp/tools/schemas/schemas.h"

namespace mcp::tools {

using namespace schema_parts;

namespace {

json string_array()
{
    json schema = of_type("array");
    schema["items"] = of_type("string");
    return schema;
}

json dimensions_property()
{
    json properties = json::object();
    properties["width"] = of_type("number");
    properties["height"] = of_type("number");
    return closed_object(std::move(properties));
}

// The chart content that all three tools share; only the aspect ratio text differs.
json chart_content_properties(std::string_view aspect_ratio_description)
{
    json properties = json::object();
    properties["type"] = chart_type_property_schema();
    properties["title"] = of_type("string");
    properties["subtitle"] = of_type("string");
    properties["footnote"] = of_type("string");
    properties["categories"] = string_array();
    properties["series"] = series_rows_property_schema();
    properties["colors"] = string_array();
    properties["dimensions"] = dimensions_property();
    properties["aspect_ratio"] = described(of_types("string", "number"), aspect_ratio_description);
    return properties;
}

json surface_property(std::string_view description)
{
    return described(string_enum({"desktop", "ce"}), description);
}

json creating_schema(json properties)
{
    json sections = exhibit_section_properties();
    for (auto& entry : sections.items())
        properties[entry.key()] = std::move(entry.value());

    json schema = closed_object(std::move(properties));
    schema["required"] = string_list({"type", "categories", "series"});
    return schema;
}

} // namespace

json create_chart_input_schema()
{
    json properties = chart_content_properties(schema_text::create_aspect_ratio);
    properties["surface"] = surface_property(schema_text::create_surface);
    return creating_schema(std::move(properties));
}

json create_and_export_input_schema()
{
    json properties = chart_content_properties(schema_text::export_and_edit_aspect_ratio);
    properties["file_path"] = of_type("string");
    json scale_factor = of_type("integer");
    scale_factor["minimum"] = 1u;
    scale_factor["maximum"] = 8u;
    properties["scale_factor"] = std::move(scale_factor);
    properties["background_color"] = of_type("string");
    properties["surface"] = surface_property(schema_text::export_surface);
    return creating_schema(std::move(properties));
}

json edit_chart_input_schema()
{
    json properties = chart_content_properties(schema_text::export_and_edit_aspect_ratio);
    properties["chart_ref"] = of_type("string");
    json schema = closed_object(std::move(properties));
    schema["required"] = string_list({"chart_ref"});
    return schema;
}

} // namespace mcp::tools
