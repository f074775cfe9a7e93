/*
 * Checks the tool catalogue against the tool registry, which fixes the tool names and their order.
 * The tests cover matching names, order and count; the batch enum of apply_chart_ops; the rules
 * for titles and hint annotations; the exact serialised form, including a golden file of the full
 * list; the closed shape of every input schema; the use of the schema builders' output unchanged;
 * and how the maturity gate hides tools from the listing and from filtering. The helpers below
 * turn registry rows and definitions into name lists, or find one definition by name.
 */
#include "tool_table/tool_registry.h"
#include "mcp/tools/catalogue.h"
#include "mcp/tools/catalogue_entries.h"
#include "mcp/tools/schemas/schemas.h"
#include "test_support/golden.h"
#include "test_support/scoped_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using test_support::ScopedEnv;

std::vector<std::string> registry_names()
{
    std::vector<std::string> names;
    for (const auto& row : mcp::tool_registry())
        names.emplace_back(row.name);
    return names;
}

std::vector<std::string> definition_names(const json& definitions)
{
    std::vector<std::string> names;
    for (const auto& definition : definitions)
        names.push_back(definition.at("name").get<std::string>());
    return names;
}

// When no definition has the name, it records a failure and returns a static null. Chaining .at on
// that null then throws, and gtest reports the exception as a test failure rather than crashing.
const json& definition_named(const json& definitions, std::string_view name)
{
    for (const auto& definition : definitions)
        if (definition.at("name") == name)
            return definition;
    static const json none;
    ADD_FAILURE() << "no definition named " << name;
    return none;
}

// The registry is the one list of tool names: the catalogue, its entries and
// the batch enum must all follow it.
TEST(Catalogue, FollowsTheRegistryNameForNameAndOrder)
{
    // The full catalogue is built without the maturity gate, so the count and names include hidden
    // tools.
    const json definitions = mcp::tools::build_tool_definitions();
    ASSERT_TRUE(definitions.is_array());
    EXPECT_EQ(definitions.size(), mcp::tool_count);
    EXPECT_EQ(definition_names(definitions), registry_names());

    // No entry that the registry does not know, and none twice.
    std::set<std::string_view> entry_names;
    size_t entry_count = 0;
    // The three entry groups together must hold exactly tool_count distinct names, each known to
    // the registry; a duplicate would make the set smaller than the count, and an extra or missing
    // entry would change the count.
    for (const auto group : {mcp::tools::catalogue::discovery_entries(), mcp::tools::catalogue::creation_entries(),
             mcp::tools::catalogue::styling_entries()}) {
        for (const auto& entry : group) {
            ++entry_count;
            entry_names.insert(entry.name);
            EXPECT_NE(mcp::find_tool_entry(entry.name), nullptr) << entry.name;
        }
    }
    EXPECT_EQ(entry_count, mcp::tool_count);
    EXPECT_EQ(entry_names.size(), mcp::tool_count);

    // A fresh, equal list on every call.
    EXPECT_EQ(mcp::tools::build_tool_definitions(), definitions);
}

// Every batchable tool must stand in a contiguous run of registry rows, in the same order, and
// must match the tool enum of the apply_chart_ops items entry by entry.
TEST(Catalogue, BatchEnumIsTheRegistrySliceOfChartMutations)
{
    const auto batchable = mcp::tools::batchable_tool_names();
    ASSERT_FALSE(batchable.empty());

    // One unbroken run of registry rows, in registry order.
    const auto rows = mcp::tool_registry();
    // The run is anchored at the registry row of the first batchable name; later rows are then
    // compared by offset from it.
    const auto first = std::find_if(rows.begin(), rows.end(), [&](const auto& row) { return row.name == batchable.front(); });
    ASSERT_NE(first, rows.end());
    const auto first_index = static_cast<size_t>(first - rows.begin());
    ASSERT_LE(first_index + batchable.size(), rows.size());
    const json definitions = mcp::tools::build_tool_definitions();
    const json& ops = definition_named(definitions, "apply_chart_ops").at("inputSchema").at("properties").at("ops");
    const json& tool_enum = ops.at("items").at("properties").at("tool").at("enum");
    ASSERT_EQ(tool_enum.size(), batchable.size());
    for (size_t index = 0; index < batchable.size(); ++index) {
        SCOPED_TRACE(std::string(batchable[index]));
        EXPECT_EQ(tool_enum[index], batchable[index]);
        EXPECT_EQ(rows[first_index + index].name, batchable[index]);
        // Every step is a mutation of the batch's one chart.
        const json& definition = definition_named(definitions, batchable[index]);
        EXPECT_TRUE(definition.at("annotations").at("destructiveHint").get<bool>());
        EXPECT_EQ(definition.at("inputSchema").at("required").at(0), "chart_ref");
    }
}

// Words are split at each underscore, and every underscore becomes one blank, so leading, trailing
// and doubled underscores keep their blanks. Only the first letter of a word is upper-cased and
// the rest is kept as it is. png, svg and cagr become all capitals only as whole words in any
// case. Non-ASCII rows show a full Unicode case mapping that may change the length, and malformed
// UTF-8 passes through unchanged.
TEST(ToolTitle, TitleCasesEveryWordWithTheThreeAcronyms)
{
    struct Case { const char* name; std::string tool_name; std::string want; };
    const Case cases[] = {
        {"png acronym", "export_chart_png", "Export Chart PNG"},
        {"long name", "create_and_export_chart_png", "Create And Export Chart PNG"},
        {"svg acronym", "export_chart_svg", "Export Chart SVG"},
        {"short word", "save_chart_as", "Save Chart As"},
        {"cagr acronym", "add_cagr", "Add CAGR"},
        {"upper-case acronym stays", "PNG", "PNG"},
        {"mixed case word keeps its rest", "Png_cAGR", "Png CAGR"},
        {"word that starts like an acronym", "pngs", "Pngs"},
        {"doubled underscore", "a__b", "A  B"},
        {"leading underscore", "_chart", " Chart"},
        {"trailing underscore", "chart_", "Chart "},
        {"only an underscore", "_", " "},
        {"empty name", "", ""},
        {"digits are left alone", "2d_chart", "2d Chart"},
        {"sharp s expands", "\xC3\x9F" "e", "SSe"},
        {"accented letter", "\xC3\xA9t\xC3\xA9", "\xC3\x89t\xC3\xA9"},
        {"digraph takes its upper case, not title case", "\xC7\x86" "x", "\xC7\x84" "x"},
        {"ligature expands", "\xEF\xAC\x81le", "FIle"},
        {"greek", "\xCE\xBB", "\xCE\x9B"},
        {"astral letter", "\xF0\x90\x90\xA8", "\xF0\x90\x90\x80"},
        {"invalid lead byte kept", "\xFF" "a_b", "\xFF" "a B"},
        {"truncated sequence kept", "\xC3", "\xC3"},
        {"overlong form kept", "\xC1\xA1", "\xC1\xA1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mcp::tools::tool_title(c.tool_name), c.want);
    }
}

// Every definition has five members and five annotations. The title appears both as a member and
// as an annotation, openWorldHint is always false, a read-only tool is never destructive, and a
// read-only tool is always idempotent.
TEST(ToolDefinition, TitleAndHintsFollowTheNameAlone)
{
    const json definitions = mcp::tools::build_tool_definitions();
    for (const auto& definition : definitions) {
        const std::string name = definition.at("name");
        SCOPED_TRACE(name);
        EXPECT_EQ(definition.size(), 5u);
        const json& annotations = definition.at("annotations");
        EXPECT_EQ(annotations.size(), 5u);
        EXPECT_EQ(definition.at("title"), mcp::tools::tool_title(name));
        EXPECT_EQ(annotations.at("title"), definition.at("title"));
        EXPECT_FALSE(annotations.at("openWorldHint").get<bool>());
        const bool is_read_only = annotations.at("readOnlyHint").get<bool>();
        const bool is_destructive = annotations.at("destructiveHint").get<bool>();
        const bool is_idempotent = annotations.at("idempotentHint").get<bool>();
        EXPECT_FALSE(is_read_only && is_destructive);
        EXPECT_TRUE(!is_read_only || is_idempotent);
        // The record depends on nothing but its three inputs.
        EXPECT_EQ(mcp::tools::tool_definition(name, definition.at("description").get<std::string>(),
                      definition.at("inputSchema")),
            definition);
    }

    struct Case { const char* name; bool read_only, destructive, idempotent; };
    // Hints come from an exact registry match on the name; a wrongly cased, unknown or empty name
    // gets false for all three hints.
    const Case cases[] = {
        {"list_charts", true, false, true},
        {"set_chart_data", false, true, true},
        {"close_chart", false, true, false},
        {"export_chart_png", false, false, false},
        {"List_Charts", false, false, false},
        {"not_a_tool", false, false, false},
        {"", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const json definition = mcp::tools::tool_definition(c.name, "text", json::object());
        const json& annotations = definition.at("annotations");
        EXPECT_EQ(annotations.at("readOnlyHint"), c.read_only);
        EXPECT_EQ(annotations.at("destructiveHint"), c.destructive);
        EXPECT_EQ(annotations.at("idempotentHint"), c.idempotent);
        EXPECT_EQ(definition.at("description"), "text");
    }
}

// What a client reads from tools/list, every description, annotation and
// schema in full, hidden tools included. Texts are edited in the catalogue
// sources; this file shows the whole result of an edit for review.
TEST(Catalogue, DefinitionsMatchTheGoldenToolList)
{
    // Indented by two with a final newline, so the golden file reads as a normal text file.
    test_support::expect_matches_golden(
        "mcp/tools/golden/tool_definitions.json", mcp::tools::build_tool_definitions().dump(2) + "\n");
}

// Objects print in byte order of their keys and whole bounds print without
// a fraction; the client sees exactly these bytes.
TEST(Catalogue, SerialisesSchemasInByteOrderWithIntegerBounds)
{
    const json definitions = mcp::tools::build_tool_definitions();
    // nlohmann's default object keeps its keys sorted, which gives the byte order seen here.
    EXPECT_EQ(definition_named(definitions, "set_chart_data").at("inputSchema").dump(),
        R"({"additionalProperties":false,"properties":{"chart_data":{"additionalProperties":true,)"
        R"("description":"The full chartData document (as returned by get_chart_data or authored for the )"
        R"(embeddable QuillFrame chart component).","type":"object"},"chart_ref":{"type":"string"}},)"
        R"("required":["chart_ref","chart_data"],"type":"object"})");
    EXPECT_EQ(definition_named(definitions, "export_chart_png").at("inputSchema").at("properties").dump(),
        R"({"background_color":{"type":"string"},"chart_ref":{"type":"string"},"dimensions":)"
        R"({"additionalProperties":false,"description":"Ephemeral export-only render size. Does not change the )"
        R"(live Hub chart; use set_layout.canvas for that.","properties":{"height":{"type":"integer"},)"
        R"("width":{"type":"integer"}},"type":"object"},"file_path":{"type":"string"},"preset":)"
        R"({"enum":["slide-light","slide-dark","board","fpa","investor"],"type":"string"},)"
        R"("scale_factor":{"maximum":8,"minimum":1,"type":"integer"}})");
    EXPECT_EQ(definition_named(definitions, "configure_axes").at("inputSchema").at("properties").at("yAxisMin").dump(),
        R"({"type":["number","null"]})");
    EXPECT_EQ(definition_named(definitions, "get_active_chart").at("inputSchema").dump(),
        R"({"additionalProperties":false,"properties":{},"type":"object"})");
    EXPECT_EQ(definition_named(definitions, "describe_chart_types").at("inputSchema"),
        definition_named(definitions, "get_active_chart").at("inputSchema"));
    const std::string definition_text = definition_named(definitions, "list_charts").dump();
    // Everything before the description is the annotations object, which shows that its keys are
    // sorted and that the annotations come first in the definition.
    EXPECT_EQ(definition_text.substr(0, definition_text.find("\"description\"")),
        R"({"annotations":{"destructiveHint":false,"idempotentHint":true,"openWorldHint":false,)"
        R"("readOnlyHint":true,"title":"List Charts"},)");
}

// The written-out schemas share one shape; nested objects refuse members
// they do not list and no default ever stands in a schema.
void expect_no_defaults_and_closed_objects(const json& schema, const std::string& path)
{
    // Array items are checked one by one, and their index is added to the path so that a failure
    // shows where it is.
    if (schema.is_array()) {
        for (size_t index = 0; index < schema.size(); ++index)
            expect_no_defaults_and_closed_objects(schema[index], path + "/" + std::to_string(index));
        return;
    }
    if (!schema.is_object())
        return;
    EXPECT_FALSE(schema.contains("default")) << path;
    EXPECT_FALSE(schema.contains("examples")) << path;
    // additionalProperties counts as true when it is missing, so any object schema with properties
    // must say false outright.
    if (schema.contains("properties")) {
        EXPECT_EQ(schema.value("additionalProperties", true), false) << path;
    }
    // enum and required hold plain values, not schemas, so they are not searched.
    for (const auto& [key, value] : schema.items())
        if (key != "enum" && key != "required")
            expect_no_defaults_and_closed_objects(value, path + "/" + key);
}

TEST(Catalogue, EveryInputSchemaIsAClosedObjectSchema)
{
    for (const auto& definition : mcp::tools::build_tool_definitions()) {
        const std::string name = definition.at("name");
        SCOPED_TRACE(name);
        const json& schema = definition.at("inputSchema");
        // The top level must be a closed object schema with a properties object. A required list,
        // when present, must be non-empty and must name only listed properties.
        EXPECT_EQ(schema.value("type", ""), "object");
        EXPECT_EQ(schema.value("additionalProperties", true), false);
        ASSERT_TRUE(schema.contains("properties") && schema.at("properties").is_object());
        if (schema.contains("required")) {
            EXPECT_FALSE(schema.at("required").empty());
            for (const auto& required : schema.at("required"))
                EXPECT_TRUE(schema.at("properties").contains(required.get<std::string>())) << required;
        }
        expect_no_defaults_and_closed_objects(schema, name);
    }
}

// The pieces that come from the argument-schema builders stand unchanged in
// their places.
TEST(Catalogue, TakesBuilderSchemasUnchanged)
{
    namespace tools = mcp::tools;
    const json definitions = tools::build_tool_definitions();
    const auto schema_of = [&](std::string_view name) { return definition_named(definitions, name).at("inputSchema"); };

    EXPECT_EQ(schema_of("create_chart"), tools::create_chart_input_schema());
    EXPECT_EQ(schema_of("create_and_export_chart_png"), tools::create_and_export_input_schema());
    EXPECT_EQ(schema_of("edit_chart"), tools::edit_chart_input_schema());
    EXPECT_EQ(schema_of("style_series"), tools::style_series_input_schema());
    EXPECT_EQ(schema_of("setup_chart_type"), tools::setup_chart_type_input_schema());
    EXPECT_EQ(schema_of("manage_annotations"), tools::manage_annotations_input_schema());
    EXPECT_EQ(schema_of("manage_text_boxes"), tools::manage_text_boxes_input_schema());
    EXPECT_EQ(schema_of("set_layout"), tools::set_layout_input_schema());

    // The text is handed to the builder, so the comparison also checks that set_chart_furniture
    // passes this exact description.
    const std::string legend_text = "Dock the legend. top*/bottom* also set legend.orientation=horizontal; "
                                    "left*/right* set vertical. Shortcuts top/bottom/left/right map to the "
                                    "center/top dock on that side.";
    EXPECT_EQ(schema_of("set_chart_furniture").at("properties").at("legendPosition"),
        tools::legend_position_property_schema(legend_text));

    const json house_style = schema_of("apply_house_style").at("properties");
    // Each of the seven style blocks must equal the shared font-style schema.
    for (const char* block : {"title", "subtitle", "footnote", "axisLabels", "legend", "dataLabels", "totals"})
        EXPECT_EQ(house_style.at(block), tools::font_style_property_schema()) << block;

    // configure_axes: every per-axis property at the top level and inside an
    // `axes` entry, plus eight top-level-only properties.
    const json axes_schema = schema_of("configure_axes");
    // Each per-axis property must appear both inside an axes item and at the top level, and
    // chart_ref must be the only required argument.
    const json per_axis = tools::axis_update_properties();
    EXPECT_EQ(axes_schema.at("properties").at("axes").at("items").at("properties"), per_axis);
    for (const auto& [key, value] : per_axis.items())
        EXPECT_EQ(axes_schema.at("properties").at(key), value) << key;
    EXPECT_EQ(axes_schema.at("required"), json::array({"chart_ref"}));
}

TEST(ListToolDefinitions, HidesUnreleasedToolsOutsideAcceptanceBuilds)
{
    std::vector<std::string> public_names;
    // The public names are taken straight from the registry rows marked public_release, in
    // registry order, so the expected list follows the registry.
    for (const auto& row : mcp::tool_registry())
        if (row.maturity == mcp::ToolMaturity::public_release)
            public_names.emplace_back(row.name);
    // Hidden tools exist, so the two lists below differ.
    ASSERT_LT(public_names.size(), registry_names().size());

    struct Case { const char* name; const char* env; const char* hub_env; std::vector<std::string> want; };
    // Without an acceptance build, only public tools are listed. An acceptance value in either
    // switch lists every tool, with the hub switch read only when the first switch is unset.
    const Case cases[] = {
        {"unset", nullptr, nullptr, public_names},
        {"production", "production", nullptr, public_names},
        {"acceptance in any case with blanks", " AcCePtAnCe\t", nullptr, registry_names()},
        {"hub switch when the first is unset", nullptr, "acceptance", registry_names()},
        {"first switch set otherwise wins", "staging", "acceptance", public_names},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv env("QUILLFRAME_ENV", c.env);
        ScopedEnv hub_env("QUILLFRAME_HUB_ENV", c.hub_env);
        EXPECT_EQ(definition_names(mcp::tools::list_tool_definitions()), c.want);
    }
}

TEST(FilterToolsByMaturity, KeepsUnknownNamesAndDropsNamelessEntries)
{
    // Both switches are unset, so the filter behaves as in a production build and drops gated
    // tools.
    ScopedEnv env("QUILLFRAME_ENV", nullptr);
    ScopedEnv hub_env("QUILLFRAME_HUB_ENV", nullptr);
    json definitions = json::array({
        {{"name", "place_chart"}},
        {{"name", "not_in_registry"}},
        {{"title", "no name"}},
        {{"name", 7}},
        "not an object",
        {{"name", "list_charts"}},
    });
    // place_chart is gated and removed. A name not in the registry is kept. Entries without a
    // string name, and anything that is not an object, are dropped; the kept entries keep their
    // order.
    mcp::tools::filter_tools_by_maturity(definitions);
    EXPECT_EQ(definitions, json::array({{{"name", "not_in_registry"}}, {{"name", "list_charts"}}}));

    json not_a_list = {{"name", "place_chart"}};
    // Input that is not an array is left as it is.
    mcp::tools::filter_tools_by_maturity(not_a_list);
    EXPECT_EQ(not_a_list, json({{"name", "place_chart"}}));
}

TEST(ToolInputSchema, FindsAnyCatalogueToolByExactName)
{
    ScopedEnv env("QUILLFRAME_ENV", nullptr);
    ScopedEnv hub_env("QUILLFRAME_HUB_ENV", nullptr);
    const json definitions = mcp::tools::build_tool_definitions();
    // Hidden tools and the one the dispatcher answers itself have schemas too.
    for (const char* name : {"render_chart_preview", "explain_label_placement", "place_chart", "list_charts"}) {
        SCOPED_TRACE(name);
        const auto schema = mcp::tools::tool_input_schema(name);
        ASSERT_TRUE(schema.has_value());
        EXPECT_EQ(*schema, definition_named(definitions, name).at("inputSchema"));
    }
    // The lookup is exact: wrong case, a trailing blank, an empty name or an unknown name all
    // return no schema.
    for (const char* name : {"List_Charts", "list_charts ", "", "unknown_tool"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(mcp::tools::tool_input_schema(name).has_value());
    }
}

} // namespace
