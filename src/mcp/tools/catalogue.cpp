#include "mcp/tools/catalogue.h"

#include "common/env.h"
#include "common/utf8.h"
#include "tool_table/tool_registry.h"
#include "mcp/tools/catalogue_entries.h"
#include "mcp/tools/upper_case_table.h"

#include <algorithm>
#include <array>

namespace mcp::tools {

using nlohmann::json;

namespace {

json hints_annotations(std::string_view title, catalogue::ToolHints hints)
{
    return {
        {"title", title},
        {"readOnlyHint", hints.read_only},
        {"destructiveHint", hints.destructive},
        {"idempotentHint", hints.idempotent},
        {"openWorldHint", false},
    };
}

} // namespace

std::string title_case_tool_word(std::string_view word)
{
    if (word == "cagr")
        return "CAGR";
    if (word == "png")
        return "PNG";
    if (word == "svg")
        return "SVG";
    // A word that is empty or does not start with a well-formed sequence
    // keeps its bytes.
    if (word.empty())
        return std::string(word);
    const auto first = common::decode_utf8_sequence(word);
    if (!first.valid)
        return std::string(word);
    const auto mappings = detail::upper_case_mappings();
    const auto found = std::lower_bound(mappings.begin(), mappings.end(), first.code_point,
        [](const detail::UpperCaseMapping& mapping, char32_t code_point) { return mapping.code_point < code_point; });
    if (found == mappings.end() || found->code_point != first.code_point)
        return std::string(word);
    std::string titled(found->upper);
    titled.append(word.substr(first.length));
    return titled;
}

std::string tool_title(std::string_view name)
{
    std::string title;
    size_t start = 0;
    while (true) {
        const size_t underscore = name.find('_', start);
        const std::string_view word =
            name.substr(start, underscore == std::string_view::npos ? std::string_view::npos : underscore - start);
        title += title_case_tool_word(word);
        if (underscore == std::string_view::npos)
            break;
        title += ' ';
        start = underscore + 1;
    }
    return title;
}

json tool_definition(std::string_view name, std::string_view description, json input_schema)
{
    const std::string title = tool_title(name);
    const auto* entry = catalogue::find_catalogue_entry(name);
    const catalogue::ToolHints hints = entry ? entry->hints : catalogue::ToolHints {};
    return {
        {"name", name},
        {"title", title},
        {"description", description},
        {"inputSchema", std::move(input_schema)},
        {"annotations", hints_annotations(title, hints)},
    };
}

json build_tool_definitions()
{
    json definitions = json::array();
    for (const auto& row : tool_registry()) {
        // Every registry row has an entry; the catalogue test holds the two
        // tables to the same names.
        if (const auto* entry = catalogue::find_catalogue_entry(row.name))
            definitions.push_back(tool_definition(entry->name, entry->description, entry->input_schema()));
    }
    return definitions;
}

void filter_tools_by_maturity(json& definitions)
{
    if (!definitions.is_array())
        return;
    json kept = json::array();
    for (auto& definition : definitions) {
        const auto name = definition.find("name");
        if (!definition.is_object() || name == definition.end() || !name->is_string())
            continue;
        // Read afresh per definition: the switch may change while we run.
        const bool acceptance = common::is_acceptance_build();
        const auto* row = find_tool_entry(name->get_ref<const std::string&>());
        if (!row || acceptance || row->maturity == ToolMaturity::public_release)
            kept.push_back(std::move(definition));
    }
    definitions = std::move(kept);
}

json list_tool_definitions()
{
    json definitions = build_tool_definitions();
    filter_tools_by_maturity(definitions);
    return definitions;
}

std::optional<json> tool_input_schema(std::string_view name)
{
    json definitions = build_tool_definitions();
    for (auto& definition : definitions) {
        const auto found_name = definition.find("name");
        if (found_name == definition.end() || !found_name->is_string() || found_name->get_ref<const std::string&>() != name)
            continue;
        const auto schema = definition.find("inputSchema");
        if (schema != definition.end())
            return std::move(*schema);
    }
    return std::nullopt;
}

std::vector<std::string_view> batchable_tool_names()
{
    const auto rows = tool_registry();
    const auto is_named = [](std::string_view name) {
        return [name](const ToolRegistryEntry& row) { return row.name == name; };
    };
    const auto first = std::find_if(rows.begin(), rows.end(), is_named("edit_chart"));
    const auto last = std::find_if(first, rows.end(), is_named("set_layout"));
    std::vector<std::string_view> names;
    if (last == rows.end())
        return names;
    for (auto row = first; row != last + 1; ++row)
        names.push_back(row->name);
    return names;
}

namespace catalogue {

const CatalogueEntry* find_catalogue_entry(std::string_view name)
{
    for (const auto group : {discovery_entries(), creation_entries(), styling_entries()})
        for (const auto& entry : group)
            if (entry.name == name)
                return &entry;
    return nullptr;
}

json typed(std::string_view type) { return {{"type", type}}; }

json described(json schema, std::string_view description)
{
    schema["description"] = description;
    return schema;
}

json bounded_integer(unsigned minimum, std::optional<unsigned> maximum)
{
    json schema = typed("integer");
    schema["minimum"] = minimum;
    if (maximum)
        schema["maximum"] = *maximum;
    return schema;
}

json string_enum(std::initializer_list<std::string_view> values)
{
    json schema = typed("string");
    schema["enum"] = json::array();
    for (std::string_view value : values)
        schema["enum"].push_back(value);
    return schema;
}

json nullable_number() { return {{"type", json::array({"number", "null"})}}; }

json open_object() { return {{"type", "object"}, {"additionalProperties", true}}; }

json object_schema(json properties, std::initializer_list<std::string_view> required)
{
    json schema = typed("object");
    schema["properties"] = std::move(properties);
    if (required.size() > 0) {
        schema["required"] = json::array();
        for (std::string_view name : required)
            schema["required"].push_back(name);
    }
    schema["additionalProperties"] = false;
    return schema;
}

json chart_ref_only_schema() { return object_schema({{"chart_ref", typed("string")}}, {"chart_ref"}); }

json no_arguments_schema() { return object_schema(json::object()); }

} // namespace catalogue

} // namespace mcp::tools
