// Input schema of style_series: per-series colour, per-category colour
// overrides, visibility, renaming and the line/bar/area/scatter settings.
#include "mcp/tools/schemas/schema_parts.h"
#include "mcp/tools/schemas/schema_texts.h"
#include "mcp/tools/schemas/schemas.h"

namespace mcp::tools {

using namespace schema_parts;

namespace {

json category_color_entry()
{
    json properties = json::object();
    properties["category"] = of_type("string");
    properties["categoryIndex"] = integer_at_least_zero();
    properties["color"] = of_type("string");
    json entry = closed_object(std::move(properties));
    // Only color is required; category and categoryIndex are both optional, and the schema lets
    // both appear in one entry.
    entry["required"] = string_list({"color"});
    return entry;
}

json line_block()
{
    json properties = json::object();
    properties["width"] = of_type("number");
    properties["dashStyle"] = string_enum({"solid", "dashed", "dotted"});
    // drawPoints appears in both the line and area blocks, each closed on its own.
    properties["drawPoints"] = of_type("boolean");
    return closed_object(std::move(properties));
}

json bar_block()
{
    json properties = json::object();
    properties["cornerRadius"] = of_type("number");
    properties["padding"] = of_type("number");
    return closed_object(std::move(properties));
}

json area_block()
{
    json properties = json::object();
    properties["fillOpacity"] = of_type("number");
    properties["drawPoints"] = of_type("boolean");
    return closed_object(std::move(properties));
}

json scatter_block()
{
    json properties = json::object();
    properties["diameter"] = of_type("number");
    // Shape is limited to these four names; any other value is refused by the schema.
    properties["shape"] = string_enum({"circle", "square", "triangle", "diamond"});
    return closed_object(std::move(properties));
}

// No "required": a series is picked by name or by index, and the tool
// itself reports an entry that names neither.
json series_entry()
{
    json properties = json::object();
    properties["name"] = of_type("string");
    properties["index"] = integer_at_least_zero();
    properties["color"] = described(of_type("string"), schema_text::series_color);
    // categoryColors has no minItems, so an empty override list passes.
    json category_colors = described(of_type("array"), schema_text::series_category_colors);
    category_colors["items"] = category_color_entry();
    properties["categoryColors"] = std::move(category_colors);
    properties["visible"] = of_type("boolean");
    properties["rename"] = of_type("string");
    properties["line"] = line_block();
    properties["bar"] = bar_block();
    properties["area"] = area_block();
    // All four blocks may be given on one entry, since the schema does not tie them to the chart
    // type.
    properties["scatter"] = scatter_block();
    return closed_object(std::move(properties));
}

} // namespace

json style_series_input_schema()
{
    json series = of_type("array");
    // minItems 1 refuses an empty series list, the same bound that the style_series section of a
    // one-call create carries.
    series["minItems"] = 1u;
    series["items"] = series_entry();

    json properties = json::object();
    properties["chart_ref"] = of_type("string");
    properties["series"] = std::move(series);

    json schema = closed_object(std::move(properties));
    // Both chart_ref and series are required, so a call must name a chart and style at least one
    // series.
    schema["required"] = string_list({"chart_ref", "series"});
    return schema;
}

} // namespace mcp::tools
