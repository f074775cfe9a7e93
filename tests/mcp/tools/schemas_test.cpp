#include "mcp/tools/schemas/schema_texts.h"
#include "mcp/tools/schemas/schemas.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
namespace tools = mcp::tools;

struct NamedBuilder {
    const char* name;
    std::function<json()> build;
};

// Every builder, the shared property schemas included, under one name each.
const std::vector<NamedBuilder>& all_builders()
{
    static const std::vector<NamedBuilder> builders = {
        {"chart_type", tools::chart_type_property_schema},
        {"series_rows", tools::series_rows_property_schema},
        {"font_style", tools::font_style_property_schema},
        {"axis_selector", tools::axis_selector_property_schema},
        {"legend_layout", [] { return tools::legend_position_property_schema(tools::schema_text::layout_legend_area); }},
        {"exhibit_sections", tools::exhibit_section_properties},
        {"create_chart", tools::create_chart_input_schema},
        {"create_and_export_chart_png", tools::create_and_export_input_schema},
        {"edit_chart", tools::edit_chart_input_schema},
        {"set_layout", tools::set_layout_input_schema},
        {"style_series", tools::style_series_input_schema},
        {"manage_text_boxes", tools::manage_text_boxes_input_schema},
        {"setup_chart_type", tools::setup_chart_type_input_schema},
        {"manage_annotations", tools::manage_annotations_input_schema},
        {"axis_update_properties", tools::axis_update_properties},
    };
    return builders;
}

json build(std::string_view name)
{
    for (const auto& builder : all_builders())
        if (builder.name == name)
            return builder.build();
    ADD_FAILURE() << "no builder named " << name;
    return json();
}

std::vector<std::string> keys_of(const json& object)
{
    std::vector<std::string> keys;
    for (const auto& entry : object.items())
        keys.push_back(entry.key());
    return keys;
}

using Keys = std::vector<std::string>;

// The configure_axes schema as the definition list assembles it, so the
// two copies of the per-axis set can be checked side by side.
json assembled_configure_axes_schema()
{
    json item = json::object();
    item["type"] = "object";
    item["properties"] = tools::axis_update_properties();
    item["additionalProperties"] = false;
    json properties = tools::axis_update_properties();
    properties["chart_ref"] = {{"type", "string"}};
    properties["axes"] = {{"type", "array"}, {"minItems", 1u}, {"items", item}};
    for (const char* legacy : {"xAxisTitle", "yAxisTitle", "yAxisMin", "yAxisMax", "yAxisTickInterval", "yAxisGridlines"})
        properties[legacy] = json::object();
    return properties;
}

TEST(SchemaBuilders, EveryCallBuildsAFreshEqualValue)
{
    for (const auto& builder : all_builders()) {
        SCOPED_TRACE(builder.name);
        json first = builder.build();
        json second = builder.build();
        EXPECT_EQ(first, second);
        first.clear();
        first["poisoned"] = true;
        EXPECT_EQ(builder.build(), second);
        EXPECT_FALSE(second.contains("poisoned"));
    }
}

// Walks a schema and reports anything outside the small keyword set the
// argument check and ajv both understand: a misspelt keyword would be
// silently ignored by a validator and leave a hole in the check.
void check_schema_node(const json& schema, const std::string& where, std::vector<std::string>& faults)
{
    static const std::set<std::string> keywords = {"type",  "properties",  "required", "additionalProperties",
                                                   "items", "enum",        "description", "minimum",
                                                   "maximum", "minItems"};
    static const std::set<std::string> type_names = {"string", "number", "integer", "boolean",
                                                     "object", "array",  "null"};
    if (!schema.is_object()) {
        faults.push_back(where + ": schema is not an object");
        return;
    }
    for (const auto& entry : schema.items()) {
        if (!keywords.contains(entry.key()))
            faults.push_back(where + ": unknown keyword " + entry.key());
    }
    const json* type = schema.contains("type") ? &schema["type"] : nullptr;
    if (!type) {
        faults.push_back(where + ": no type");
        return;
    }
    std::vector<std::string> types;
    if (type->is_string())
        types.push_back(type->get<std::string>());
    else if (type->is_array())
        for (const auto& name : *type)
            types.push_back(name.get<std::string>());
    for (const auto& name : types)
        if (!type_names.contains(name))
            faults.push_back(where + ": unknown type name " + name);
    auto has_type = [&](std::string_view name) {
        for (const auto& t : types)
            if (t == name)
                return true;
        return false;
    };
    if (schema.contains("properties") || schema.contains("additionalProperties") || schema.contains("required")) {
        if (!has_type("object"))
            faults.push_back(where + ": object keywords on a non-object");
    }
    if (has_type("object")) {
        if (!schema.contains("additionalProperties") || !schema["additionalProperties"].is_boolean())
            faults.push_back(where + ": object without a boolean additionalProperties");
        if (schema.contains("required")) {
            const json& required = schema["required"];
            if (!required.is_array() || required.empty())
                faults.push_back(where + ": required is not a non-empty list");
            for (const auto& name : required)
                if (!schema.contains("properties") || !schema["properties"].contains(name.get<std::string>()))
                    faults.push_back(where + ": required names an unknown property " + name.dump());
        }
        if (schema.contains("properties"))
            for (const auto& entry : schema["properties"].items())
                check_schema_node(entry.value(), where + "/properties/" + entry.key(), faults);
    }
    if ((schema.contains("items") || schema.contains("minItems")) && !has_type("array"))
        faults.push_back(where + ": array keywords on a non-array");
    if (schema.contains("items"))
        check_schema_node(schema["items"], where + "/items", faults);
    for (const char* bound : {"minimum", "maximum", "minItems"}) {
        if (!schema.contains(bound))
            continue;
        const json& value = schema[bound];
        if (!value.is_number_unsigned() && !value.is_number_float())
            faults.push_back(where + ": " + bound + " is not an unsigned integer or a double");
        if (value.is_number_float() && value.get<double>() < 0)
            faults.push_back(where + ": negative " + bound);
        if (std::string(bound) != "minItems" && !has_type("number") && !has_type("integer"))
            faults.push_back(where + ": numeric bound on a non-number");
    }
    if (schema.contains("enum")) {
        const json& values = schema["enum"];
        std::set<std::string> seen;
        if (!values.is_array() || values.empty() || *type != "string")
            faults.push_back(where + ": enum is not a non-empty list on a string");
        for (const auto& value : values)
            if (!value.is_string() || !seen.insert(value.get<std::string>()).second)
                faults.push_back(where + ": bad or repeated enum value " + value.dump());
    }
    if (schema.contains("description") && (!schema["description"].is_string() || schema["description"].empty()))
        faults.push_back(where + ": empty description");
}

TEST(SchemaBuilders, UseOnlyTheKnownKeywordsAndWellFormedNodes)
{
    for (const auto& builder : all_builders()) {
        SCOPED_TRACE(builder.name);
        std::vector<std::string> faults;
        json value = builder.build();
        std::string name = builder.name;
        if (name == "exhibit_sections" || name == "axis_update_properties") {
            for (const auto& entry : value.items())
                check_schema_node(entry.value(), entry.key(), faults);
        } else {
            check_schema_node(value, "", faults);
        }
        for (const auto& fault : faults)
            ADD_FAILURE() << fault;
    }
}

TEST(SchemaBuilders, ToolSchemasAreClosedObjectsWithTheirRequiredLists)
{
    struct Case { const char* tool; json required; };
    const Case cases[] = {
        {"create_chart", {"type", "categories", "series"}},
        {"create_and_export_chart_png", {"type", "categories", "series"}},
        {"edit_chart", {"chart_ref"}},
        {"set_layout", {"chart_ref"}},
        {"style_series", {"chart_ref", "series"}},
        {"manage_text_boxes", {"chart_ref", "action"}},
        {"setup_chart_type", {"chart_ref"}},
        {"manage_annotations", {"chart_ref", "action"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        json schema = build(c.tool);
        EXPECT_EQ(keys_of(schema), (Keys{"additionalProperties", "properties", "required", "type"}));
        EXPECT_EQ(schema["type"], "object");
        EXPECT_EQ(schema["additionalProperties"], false);
        EXPECT_EQ(schema["required"], c.required);
        EXPECT_FALSE(schema.contains("description"));
    }
}

TEST(SchemaBuilders, PropertySetsPrintInByteOrder)
{
    struct Case { const char* tool; const char* pointer; Keys keys; };
    const Case cases[] = {
        {"create_chart", "/properties",
         {"annotations", "aspect_ratio", "axes", "categories", "colors", "dimensions", "footnote", "furniture",
          "house_style", "layout", "number_formats", "series", "setup", "style_series", "subtitle", "surface",
          "text_boxes", "title", "type"}},
        {"create_and_export_chart_png", "/properties",
         {"annotations", "aspect_ratio", "axes", "background_color", "categories", "colors", "dimensions",
          "file_path", "footnote", "furniture", "house_style", "layout", "number_formats", "scale_factor", "series",
          "setup", "style_series", "subtitle", "surface", "text_boxes", "title", "type"}},
        {"edit_chart", "/properties",
         {"aspect_ratio", "categories", "chart_ref", "colors", "dimensions", "footnote", "series", "subtitle", "title",
          "type"}},
        {"edit_chart", "/properties/chart_ref", {"type"}},
        {"series_rows", "", {"description", "items", "type"}},
        {"series_rows", "/items", {"additionalProperties", "properties", "required", "type"}},
        {"series_rows", "/items/properties", {"color", "name", "values"}},
        {"chart_type", "", {"description", "enum", "type"}},
        {"font_style", "", {"additionalProperties", "properties", "type"}},
        {"font_style", "/properties", {"fontColor", "fontFamily", "fontSize"}},
        {"set_layout", "/properties",
         {"aspectPreset", "backgroundColor", "canvas", "chart_ref", "legendArea", "marginPreset", "orientation",
          "plotMargins"}},
        {"set_layout", "/properties/canvas/properties", {"height", "width"}},
        {"set_layout", "/properties/plotMargins/properties", {"bottom", "left", "right", "top"}},
        {"set_layout", "/properties/marginPreset/properties", {"amount", "side"}},
        {"style_series", "/properties/series", {"items", "minItems", "type"}},
        {"style_series", "/properties/series/items/properties",
         {"area", "bar", "categoryColors", "color", "index", "line", "name", "rename", "scatter", "visible"}},
        {"style_series", "/properties/series/items/properties/line/properties", {"dashStyle", "drawPoints", "width"}},
        {"style_series", "/properties/series/items/properties/area/properties", {"drawPoints", "fillOpacity"}},
        {"style_series", "/properties/series/items/properties/categoryColors/items",
         {"additionalProperties", "properties", "required", "type"}},
        {"axis_update_properties", "",
         {"axis", "axisLineColor", "axisLineWidth", "dateFormat", "gridlines", "labelFontColor", "labelFontFamily",
          "labelFontSize", "labelPosition", "labelsVisible", "max", "min", "moveTo", "numberFormat",
          "overflowStrategy", "target", "tickInterval", "tickMarks", "title", "titleVisible", "visible"}},
        {"axis_update_properties", "/numberFormat/properties",
         {"decimalSeparator", "decimals", "postfix", "prefix", "scale", "thousandSeparator"}},
        {"manage_text_boxes", "/properties",
         {"action", "backgroundColor", "chart_ref", "fontColor", "fontFamily", "fontSize", "id", "leftXPercentage",
          "positionRelativeTo", "text", "textAlign", "topYPercentage", "visible", "width"}},
        {"setup_chart_type", "/properties", {"chart_ref", "combo", "pie", "waterfall"}},
        {"setup_chart_type", "/properties/pie/properties",
         {"explode", "holeSize", "innerRadiusRatio", "labelPosition", "scaleFactor", "size"}},
        {"setup_chart_type", "/properties/waterfall/properties", {"colors", "connectors", "totals"}},
        {"setup_chart_type", "/properties/waterfall/properties/totals/items/properties",
         {"columnIndex", "isTotal", "showSegments", "startBar"}},
        {"setup_chart_type", "/properties/waterfall/properties/colors/properties", {"decrease", "increase", "total"}},
        {"setup_chart_type", "/properties/combo/properties", {"barLayout", "rightAxisSeries", "seriesTypes"}},
        {"setup_chart_type", "/properties/combo/properties/seriesTypes/items/properties", {"index", "name", "type"}},
        {"manage_annotations", "/properties",
         {"action", "chart_ref", "color", "dashStyle", "endCategory", "endSeriesIndex", "endSeriesName", "id", "kind",
          "label", "rangeAxis", "seriesIndex", "seriesName", "startCategory", "startSeriesIndex", "startSeriesName",
          "value", "width"}},
        {"manage_annotations", "/properties/seriesIndex", {"description", "minimum", "type"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + c.pointer);
        EXPECT_EQ(keys_of(build(c.tool).at(json::json_pointer(c.pointer))), c.keys);
    }
}

// Whole bounds print without a fraction, fractional ones (and the
// text-box positions, stored as doubles) with one: an AI client and ajv
// read "1" and "1.0" alike, but the printed catalogue must stay stable.
// Every bound of every schema, and no other, stands in the golden tool list
// that the catalogue test compares.
TEST(SchemaBuilders, NumbersPrintInTheirOwnForm)
{
    struct Case { const char* tool; const char* pointer; const char* printed; };
    const Case cases[] = {
        {"create_and_export_chart_png", "/properties/scale_factor/minimum", "1"},
        {"create_and_export_chart_png", "/properties/scale_factor/maximum", "8"},
        {"create_chart", "/properties/axes/minItems", "1"},
        {"style_series", "/properties/series/minItems", "1"},
        {"style_series", "/properties/series/items/properties/index/minimum", "0"},
        {"style_series", "/properties/series/items/properties/categoryColors/items/properties/categoryIndex/minimum", "0"},
        {"axis_update_properties", "/numberFormat/properties/decimals/minimum", "0"},
        {"axis_update_properties", "/numberFormat/properties/decimals/maximum", "10"},
        {"manage_text_boxes", "/properties/leftXPercentage/minimum", "0.0"},
        {"manage_text_boxes", "/properties/leftXPercentage/maximum", "1.0"},
        {"manage_text_boxes", "/properties/topYPercentage/minimum", "0.0"},
        {"manage_text_boxes", "/properties/topYPercentage/maximum", "1.0"},
        {"setup_chart_type", "/properties/pie/properties/scaleFactor/minimum", "0.1"},
        {"setup_chart_type", "/properties/pie/properties/scaleFactor/maximum", "1.0"},
        {"setup_chart_type", "/properties/pie/properties/size/maximum", "1.0"},
        {"setup_chart_type", "/properties/pie/properties/innerRadiusRatio/minimum", "0"},
        {"setup_chart_type", "/properties/pie/properties/innerRadiusRatio/maximum", "0.95"},
        {"setup_chart_type", "/properties/pie/properties/holeSize/minimum", "0"},
        {"setup_chart_type", "/properties/pie/properties/holeSize/maximum", "0.95"},
        {"setup_chart_type", "/properties/waterfall/properties/totals/items/properties/columnIndex/minimum", "0"},
        {"setup_chart_type", "/properties/combo/properties/seriesTypes/items/properties/index/minimum", "0"},
        {"manage_annotations", "/properties/seriesIndex/minimum", "0"},
        {"manage_annotations", "/properties/startSeriesIndex/minimum", "0"},
        {"manage_annotations", "/properties/endSeriesIndex/minimum", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + c.pointer);
        EXPECT_EQ(build(c.tool).at(json::json_pointer(c.pointer)).dump(), c.printed);
    }
}

TEST(SchemaBuilders, EnumsKeepTheirOrder)
{
    struct Case { const char* tool; const char* pointer; json values; };
    const Case cases[] = {
        {"chart_type", "/enum",
         {"clusteredBar", "stackedBar", "stackedBar100", "line", "stackedArea", "stackedArea100", "pie", "donut",
          "scatter", "bubble", "waterfall", "mekko", "barMekko", "combo"}},
        {"axis_selector", "/enum", {"domain", "primaryRange", "secondaryRange", "left", "right", "top", "bottom"}},
        {"legend_layout", "/enum",
         {"top", "bottom", "left", "right", "topLeft", "topCenter", "topRight", "bottomLeft", "bottomCenter",
          "bottomRight", "leftTop", "leftCenter", "leftBottom", "rightTop", "rightCenter", "rightBottom"}},
        {"create_chart", "/properties/surface/enum", {"desktop", "ce"}},
        {"create_chart", "/properties/aspect_ratio/type", {"string", "number"}},
        {"set_layout", "/properties/aspectPreset/enum", {"16:9", "4:3", "square", "slide", "wide"}},
        {"set_layout", "/properties/marginPreset/required", {"side", "amount"}},
        {"set_layout", "/properties/marginPreset/properties/amount/enum", {"more", "less", "default"}},
        {"set_layout", "/properties/orientation/enum", {"horizontal", "vertical"}},
        {"style_series", "/properties/series/items/properties/scatter/properties/shape/enum",
         {"circle", "square", "triangle", "diamond"}},
        {"style_series", "/properties/series/items/properties/categoryColors/items/required", {"color"}},
        {"axis_update_properties", "/labelPosition/enum", {"auto", "bottom", "top", "chart-top"}},
        {"axis_update_properties", "/overflowStrategy/enum", {"rotation", "alternating", "wrap", "none"}},
        {"axis_update_properties", "/numberFormat/properties/scale/enum", {"none", "K", "M", "B"}},
        {"axis_update_properties", "/dateFormat/type", {"string", "null"}},
        {"axis_update_properties", "/min/type", {"number", "null"}},
        {"manage_text_boxes", "/properties/action/enum", {"add", "update", "remove", "clear", "list"}},
        {"manage_text_boxes", "/properties/textAlign/enum", {"left", "center", "right"}},
        {"setup_chart_type", "/properties/waterfall/properties/totals/items/required", {"columnIndex", "isTotal"}},
        {"setup_chart_type", "/properties/combo/properties/seriesTypes/items/required", {"type"}},
        {"setup_chart_type", "/properties/combo/properties/rightAxisSeries/items/type", {"string", "integer"}},
        {"setup_chart_type", "/properties/pie/properties/explode/items/type", {"string", "integer"}},
        {"manage_annotations", "/properties/kind/enum", {"cagr", "levelArrow", "differenceArrow", "horizontalLine"}},
        {"manage_annotations", "/properties/endCategory/type", {"string", "integer"}},
        {"manage_annotations", "/properties/rangeAxis/enum", {"primaryRange", "secondaryRange"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + c.pointer);
        EXPECT_EQ(build(c.tool).at(json::json_pointer(c.pointer)), c.values);
    }
}

TEST(SchemaBuilders, SmallSharedSchemasPrintExactly)
{
    EXPECT_EQ(tools::font_style_property_schema().dump(),
              R"({"additionalProperties":false,"properties":{"fontColor":{"type":"string"},)"
              R"("fontFamily":{"type":"string"},"fontSize":{"type":"number"}},"type":"object"})");
    EXPECT_EQ(tools::exhibit_section_properties()["layout"].dump(),
              std::string(R"({"additionalProperties":true,"description":")") +
                  std::string(tools::schema_text::section_layout) + R"(","type":"object"})");
    EXPECT_EQ(tools::exhibit_section_properties()["text_boxes"].dump(),
              std::string(R"({"description":")") + std::string(tools::schema_text::section_text_boxes) +
                  R"(","items":{"additionalProperties":true,"type":"object"},"minItems":1,"type":"array"})");
    EXPECT_EQ(tools::create_chart_input_schema()["properties"]["dimensions"].dump(),
              R"({"additionalProperties":false,"properties":{"height":{"type":"number"},"width":{"type":"number"}},)"
              R"("type":"object"})");
}

TEST(SchemaBuilders, ExhibitSectionsAreNineOpenShapes)
{
    json sections = tools::exhibit_section_properties();
    EXPECT_EQ(keys_of(sections), (Keys{"annotations", "axes", "furniture", "house_style", "layout", "number_formats",
                                       "setup", "style_series", "text_boxes"}));
    const std::set<std::string> arrays = {"style_series", "axes", "number_formats", "annotations", "text_boxes"};
    for (const auto& entry : sections.items()) {
        SCOPED_TRACE(entry.key());
        const json& section = entry.value();
        if (arrays.contains(entry.key())) {
            EXPECT_EQ(keys_of(section), (Keys{"description", "items", "minItems", "type"}));
            EXPECT_EQ(section["items"], (json{{"additionalProperties", true}, {"type", "object"}}));
        } else {
            EXPECT_EQ(keys_of(section), (Keys{"additionalProperties", "description", "type"}));
            EXPECT_EQ(section["additionalProperties"], true);
        }
    }
}

TEST(SchemaBuilders, CreateSchemasShareTheirSectionsAndDifferOnlyWhereStated)
{
    json create = tools::create_chart_input_schema();
    json create_and_export = tools::create_and_export_input_schema();
    json sections = tools::exhibit_section_properties();
    for (const auto& entry : sections.items()) {
        SCOPED_TRACE(entry.key());
        EXPECT_EQ(create["properties"][entry.key()], entry.value());
        EXPECT_EQ(create_and_export["properties"][entry.key()], entry.value());
    }
    for (const char* export_only : {"file_path", "scale_factor", "background_color"})
        create_and_export["properties"].erase(export_only);
    EXPECT_EQ(create["properties"]["aspect_ratio"]["description"], tools::schema_text::create_aspect_ratio);
    EXPECT_EQ(create_and_export["properties"]["aspect_ratio"]["description"],
              tools::schema_text::export_and_edit_aspect_ratio);
    EXPECT_EQ(create["properties"]["surface"]["description"], tools::schema_text::create_surface);
    EXPECT_EQ(create_and_export["properties"]["surface"]["description"], tools::schema_text::export_surface);
    for (json* schema : {&create, &create_and_export})
        for (const char* described : {"aspect_ratio", "surface"})
            (*schema)["properties"][described].erase("description");
    EXPECT_EQ(create, create_and_export);

    // edit_chart carries the same content properties with the export text.
    json edit = tools::edit_chart_input_schema();
    for (const char* shared : {"type", "title", "subtitle", "footnote", "categories", "series", "colors", "dimensions"})
        EXPECT_EQ(edit["properties"][shared], tools::create_chart_input_schema()["properties"][shared]) << shared;
    EXPECT_EQ(edit["properties"]["aspect_ratio"], tools::create_and_export_input_schema()["properties"]["aspect_ratio"]);
    EXPECT_EQ(edit["properties"]["type"], tools::chart_type_property_schema());
    EXPECT_EQ(edit["properties"]["series"], tools::series_rows_property_schema());
}

TEST(SchemaBuilders, LegendDocksDifferOnlyInTheirDescription)
{
    json layout = tools::legend_position_property_schema(tools::schema_text::layout_legend_area);
    json furniture = tools::legend_position_property_schema(tools::schema_text::furniture_legend_position);
    EXPECT_EQ(layout["description"], tools::schema_text::layout_legend_area);
    EXPECT_EQ(furniture["description"], tools::schema_text::furniture_legend_position);
    layout.erase("description");
    furniture.erase("description");
    EXPECT_EQ(layout, furniture);
    EXPECT_EQ(tools::set_layout_input_schema()["properties"]["legendArea"],
              tools::legend_position_property_schema(tools::schema_text::layout_legend_area));
}

TEST(SchemaBuilders, AxisPropertySetIsReusedUnchangedAndLeavesRoomForTheToolsOwnNames)
{
    json axis = tools::axis_update_properties();
    EXPECT_EQ(axis["target"], tools::axis_selector_property_schema());
    EXPECT_EQ(axis["axis"], tools::axis_selector_property_schema());
    for (const char* reserved : {"chart_ref", "axes", "xAxisTitle", "yAxisTitle", "yAxisMin", "yAxisMax",
                                 "yAxisTickInterval", "yAxisGridlines", "type", "additionalProperties"})
        EXPECT_FALSE(axis.contains(reserved)) << reserved;
    json assembled = assembled_configure_axes_schema();
    EXPECT_EQ(assembled["axes"]["items"]["properties"], axis);
    EXPECT_EQ(axis["numberFormat"]["additionalProperties"], false);
    EXPECT_FALSE(axis["numberFormat"].contains("required"));
}

TEST(SchemaBuilders, DescriptionsPrintNonAsciiAsUtf8AndQuotesEscaped)
{
    const std::string chart_type = tools::chart_type_property_schema().dump();
    EXPECT_NE(chart_type.find("No 'bar' alias \u2014 say clusteredBar"), std::string::npos);
    EXPECT_EQ(chart_type.find("\\u"), std::string::npos);
    EXPECT_NE(tools::series_rows_property_schema().dump().find("(2\u20133 series)"), std::string::npos);
    EXPECT_NE(tools::axis_update_properties()["moveTo"].dump().find("left\u2194right / bottom\u2194top"),
              std::string::npos);
    EXPECT_NE(tools::axis_update_properties()["dateFormat"].dump().find(R"((e.g. \"MMM D, YYYY\"))"),
              std::string::npos);
    const std::string category_colors =
        tools::style_series_input_schema()["properties"]["series"]["items"]["properties"]["categoryColors"]["description"];
    EXPECT_NE(category_colors.find(R"([{category:"Classifieds",color:"#003366"})"), std::string::npos);
    EXPECT_NE(tools::manage_text_boxes_input_schema()["properties"]["leftXPercentage"]["description"]
                  .get<std::string>()
                  .find("0\u20131 horizontal"),
              std::string::npos);
}

TEST(SchemaBuilders, OnlyTheStatedPropertiesCarryDescriptions)
{
    struct Case { const char* tool; Keys described; };
    const Case cases[] = {
        {"edit_chart", {"aspect_ratio", "series", "type"}},
        {"create_chart",
         {"annotations", "aspect_ratio", "axes", "furniture", "house_style", "layout", "number_formats", "series",
          "setup", "style_series", "surface", "text_boxes", "type"}},
        {"set_layout", {"aspectPreset", "canvas", "legendArea", "marginPreset", "plotMargins"}},
        {"style_series", {}},
        {"manage_text_boxes", {"action", "backgroundColor", "id", "leftXPercentage", "text", "topYPercentage", "width"}},
        {"setup_chart_type", {"combo"}},
        {"manage_annotations",
         {"action", "endCategory", "endSeriesIndex", "endSeriesName", "id", "kind", "label", "rangeAxis",
          "seriesIndex", "seriesName", "startCategory", "startSeriesIndex", "startSeriesName", "value"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        Keys described;
        const json schema = build(c.tool);
        for (const auto& entry : schema["properties"].items())
            if (entry.value().contains("description"))
                described.push_back(entry.key());
        EXPECT_EQ(described, c.described);
    }
    json annotations = tools::manage_annotations_input_schema();
    EXPECT_EQ(annotations["properties"]["startCategory"]["description"],
              annotations["properties"]["endCategory"]["description"]);
}

} // namespace
