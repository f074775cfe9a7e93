// The nine optional sections of a one-call create. Each fixes only the JSON
// shape of its section; what stands inside is the named tool's input, which
// that tool's own call checks when the section is run.
#include "mcp/tools/schemas/schema_parts.h"
#include "mcp/tools/schemas/schema_texts.h"
#include "mcp/tools/schemas/schemas.h"

namespace mcp::tools {

using namespace schema_parts;

namespace {

json object_section(std::string_view description)
{
    json schema = of_type("object");
    schema["description"] = std::string(description);
    schema["additionalProperties"] = true;
    return schema;
}

json array_section(std::string_view description)
{
    json entry = of_type("object");
    entry["additionalProperties"] = true;

    json schema = of_type("array");
    schema["description"] = std::string(description);
    schema["minItems"] = 1u;
    schema["items"] = std::move(entry);
    return schema;
}

} // namespace

json exhibit_section_properties()
{
    json sections = json::object();
    sections["setup"] = object_section(schema_text::section_setup);
    sections["house_style"] = object_section(schema_text::section_house_style);
    sections["style_series"] = array_section(schema_text::section_style_series);
    sections["axes"] = array_section(schema_text::section_axes);
    sections["furniture"] = object_section(schema_text::section_furniture);
    sections["number_formats"] = array_section(schema_text::section_number_formats);
    sections["annotations"] = array_section(schema_text::section_annotations);
    sections["text_boxes"] = array_section(schema_text::section_text_boxes);
    sections["layout"] = object_section(schema_text::section_layout);
    return sections;
}

} // namespace mcp::tools
