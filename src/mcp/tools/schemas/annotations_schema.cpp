// Input schema of manage_annotations: one flat, closed object. What each kind
// of annotation needs is told in the descriptions and checked by the tool.
#include "mcp/tools/schemas/schema_parts.h"
#include "mcp/tools/schemas/schema_texts.h"
#include "mcp/tools/schemas/schemas.h"

namespace mcp::tools {

using namespace schema_parts;

json manage_annotations_input_schema()
{
    json properties = json::object();
    properties["chart_ref"] = of_type("string");
    properties["action"] =
        described(string_enum({"add", "update", "remove", "clear", "list"}), schema_text::annotation_action);
    properties["kind"] = described(string_enum({"cagr", "levelArrow", "differenceArrow", "horizontalLine"}),
                                   schema_text::annotation_kind);
    properties["id"] = described(of_type("string"), schema_text::annotation_id);
    // A category by name or by 0-based index.
    properties["startCategory"] = described(of_types("string", "integer"), schema_text::annotation_category);
    properties["endCategory"] = described(of_types("string", "integer"), schema_text::annotation_category);
    properties["seriesName"] = described(of_type("string"), schema_text::annotation_series_name);
    properties["seriesIndex"] = described(integer_at_least_zero(), schema_text::annotation_series_index);
    properties["startSeriesName"] = described(of_type("string"), schema_text::annotation_start_series_name);
    properties["startSeriesIndex"] = described(integer_at_least_zero(), schema_text::annotation_start_series_index);
    properties["endSeriesName"] = described(of_type("string"), schema_text::annotation_end_series_name);
    properties["endSeriesIndex"] = described(integer_at_least_zero(), schema_text::annotation_end_series_index);
    properties["label"] = described(of_type("string"), schema_text::annotation_label);
    properties["color"] = of_type("string");
    properties["width"] = of_type("number");
    properties["dashStyle"] = string_enum({"solid", "dashed", "dotted"});
    properties["value"] = described(of_type("number"), schema_text::annotation_value);
    properties["rangeAxis"] = described(string_enum({"primaryRange", "secondaryRange"}), schema_text::annotation_range_axis);

    json schema = closed_object(std::move(properties));
    schema["required"] = string_list({"chart_ref", "action"});
    return schema;
}

} // namespace mcp::tools
