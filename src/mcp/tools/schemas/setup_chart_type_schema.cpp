// Input schema of setup_chart_type: the waterfall, combo and pie sections.
// Every object level is closed so a misspelt member is refused up front
// instead of being silently ignored by the page.
#include "mcp/tools/schemas/schema_parts.h"
#include "mcp/tools/schemas/schema_texts.h"
#include "mcp/tools/schemas/schemas.h"

namespace mcp::tools {

using namespace schema_parts;

namespace {

json name_or_index_list()
{
    json schema = of_type("array");
    // of_types yields {"type":["string","integer"]}, so each item may be a name or an index, in
    // either form within one list.
    schema["items"] = of_types("string", "integer");
    return schema;
}

json waterfall_section()
{
    json total_properties = json::object();
    total_properties["columnIndex"] = integer_at_least_zero();
    total_properties["isTotal"] = of_type("boolean");
    total_properties["showSegments"] = described(of_type("boolean"), schema_text::setup_show_segments);
    total_properties["startBar"] = described(of_type("boolean"), schema_text::setup_start_bar);
    json total_entry = closed_object(std::move(total_properties));
    // Only columnIndex and isTotal are required. For example, {"columnIndex":3,"isTotal":true}
    // passes, while {"isTotal":true} is refused.
    total_entry["required"] = string_list({"columnIndex", "isTotal"});

    // The totals array has no minItems, so an empty list passes the schema.
    json totals = described(of_type("array"), schema_text::setup_waterfall_totals);
    totals["items"] = std::move(total_entry);

    json color_properties = json::object();
    color_properties["increase"] = of_type("string");
    color_properties["decrease"] = of_type("string");
    color_properties["total"] = of_type("string");

    json properties = json::object();
    properties["totals"] = std::move(totals);
    // The colors object is closed but requires nothing, so any of increase, decrease or total may
    // be set alone.
    properties["colors"] = described(closed_object(std::move(color_properties)), schema_text::setup_waterfall_colors);
    properties["connectors"] = of_type("boolean");
    return closed_object(std::move(properties));
}

json combo_section()
{
    json entry_properties = json::object();
    entry_properties["name"] = of_type("string");
    entry_properties["index"] = integer_at_least_zero();
    entry_properties["type"] = string_enum({"bar", "line"});
    json series_type_entry = closed_object(std::move(entry_properties));
    // Only type is required; the schema asks for neither name nor index to pick the series.
    series_type_entry["required"] = string_list({"type"});

    json series_types = of_type("array");
    series_types["items"] = std::move(series_type_entry);

    json properties = json::object();
    properties["seriesTypes"] = std::move(series_types);
    properties["barLayout"] = described(string_enum({"stacked", "clustered"}), schema_text::setup_bar_layout);
    // Items may be series names or indices, the same string-or-integer list that explode uses.
    properties["rightAxisSeries"] = name_or_index_list();
    return described(closed_object(std::move(properties)), schema_text::setup_combo);
}

// Whole sizes as fractions of the plot area: 0.1 to 1.0, both doubles.
json size_fraction(std::string_view description)
{
    // Both bounds are doubles, so they print as 0.1 and 1.0, following the bounds convention in
    // schemas.h.
    json schema = of_type("number");
    schema["minimum"] = 0.1;
    schema["maximum"] = 1.0;
    return described(std::move(schema), description);
}

// Hole sizes: an integer 0 below and a double 0.95 above, printed "0" and "0.95".
json hole_fraction(std::string_view description)
{
    json schema = of_type("number");
    // The mixed types are deliberate: 0u prints as 0 and the double prints as 0.95.
    schema["minimum"] = 0u;
    schema["maximum"] = 0.95;
    return described(std::move(schema), description);
}

json pie_section()
{
    json properties = json::object();
    properties["scaleFactor"] = size_fraction(schema_text::setup_scale_factor);
    // size gets a schema identical to scaleFactor's, and nothing in the schema stops a call from
    // giving both keys.
    properties["size"] = size_fraction(schema_text::setup_size);
    properties["innerRadiusRatio"] = hole_fraction(schema_text::setup_inner_radius_ratio);
    // holeSize mirrors innerRadiusRatio with the same 0 to 0.95 bounds.
    properties["holeSize"] = hole_fraction(schema_text::setup_hole_size);
    properties["explode"] = described(name_or_index_list(), schema_text::setup_explode);
    properties["labelPosition"] = string_enum({"inside", "outside"});
    return closed_object(std::move(properties));
}

} // namespace

// waterfall, combo and pie are all optional, so a call carrying only chart_ref passes the schema.
json setup_chart_type_input_schema()
{
    json properties = json::object();
    properties["chart_ref"] = of_type("string");
    properties["waterfall"] = waterfall_section();
    properties["combo"] = combo_section();
    properties["pie"] = pie_section();

    json schema = closed_object(std::move(properties));
    schema["required"] = string_list({"chart_ref"});
    return schema;
}

} // namespace mcp::tools
