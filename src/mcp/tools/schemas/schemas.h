#pragma once
// Builders of the tools' input schemas. Each builds its value anew from
// constants on every call: the definition list rebuilds them for every
// tools/list and every argument check, and a caller may change its copy
// freely. None keeps state or can fail, so any thread may call them.
//
// Objects print with their keys in byte order (nlohmann's std::map), so the
// order of insertion below does not matter; what matters is that whole
// bounds are stored as integers ("1") and fractional ones as doubles
// ("0.95", "1.0").

#include <string_view>

#include <nlohmann/json.hpp>

namespace mcp::tools {

// Shared property schemas used by more than one tool schema.
[[nodiscard]] nlohmann::json chart_type_property_schema();
[[nodiscard]] nlohmann::json series_rows_property_schema();
[[nodiscard]] nlohmann::json font_style_property_schema();
[[nodiscard]] nlohmann::json axis_selector_property_schema();
// The legend dock; `description` becomes the schema's "description" as is.
[[nodiscard]] nlohmann::json legend_position_property_schema(std::string_view description);

// The nine optional sections of a one-call create, as an object whose
// entries are property schemas (not a whole schema).
[[nodiscard]] nlohmann::json exhibit_section_properties();

// Whole input schemas, used unchanged as a definition's inputSchema.
[[nodiscard]] nlohmann::json create_chart_input_schema();
[[nodiscard]] nlohmann::json create_and_export_input_schema();
[[nodiscard]] nlohmann::json edit_chart_input_schema();
[[nodiscard]] nlohmann::json set_layout_input_schema();
[[nodiscard]] nlohmann::json style_series_input_schema();
[[nodiscard]] nlohmann::json manage_text_boxes_input_schema();
[[nodiscard]] nlohmann::json setup_chart_type_input_schema();
[[nodiscard]] nlohmann::json manage_annotations_input_schema();

// The 21 per-axis property schemas of configure_axes, as an object of
// property schemas without "type"/"additionalProperties" of its own: the
// definition list uses one result as the properties of an `axes` entry and
// another as the start of the top-level properties.
[[nodiscard]] nlohmann::json axis_update_properties();

} // namespace mcp::tools
