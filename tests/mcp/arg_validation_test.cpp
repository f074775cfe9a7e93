/*
 * Checks validate_tool_arguments against one schema: it returns nullopt when the arguments fit,
 * and otherwise one message, prefixed with the tool name in brackets, naming the first violation
 * and, where a name is close, a suggestion. closest_candidate, match_key and edit_distance produce
 * those suggestions. Names are reduced to lowercase letters and digits. A candidate that contains
 * the key beats one that is only within an edit distance, and the allowed distance grows with the
 * key's length.
 */
#include "mcp/arg_validation.h"

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

// The schema gathers every keyword the cases probe: a required name, additionalProperties false,
// integer and number bounds, string and numeric enums, a union type, minItems given as an integer
// and as a float, and a typed item list.
json export_schema()
{
    return json::parse(R"({
        "type": "object",
        "additionalProperties": false,
        "required": ["chart_ref"],
        "properties": {
            "chart_ref": {"type": "string"},
            "scale_factor": {"type": "integer", "minimum": 1, "maximum": 8},
            "audience": {"type": "string", "enum": ["fpa", "board", "investor"]},
            "level": {"enum": [1, 2]},
            "label": {"type": ["string", "null"]},
            "categories": {"type": "array", "minItems": 1},
            "pairs": {"type": "array", "minItems": 2, "items": {"type": "integer"}},
            "loose": {"type": "array", "minItems": 2.0},
            "ratio": {"type": "number", "minimum": 0.5, "maximum": 1000000}
        }
    })");
}

} // namespace

TEST(ArgValidation, ReportsTheFirstViolationWithSuggestions)
{
    struct Case { std::string_view name; json arguments; std::optional<std::string> expected; };
    // scale_factor 3.0 passes as an integer because its fraction is zero, while 3.5 is refused.
    // Null arguments count as an empty object, so only the required check fires. "Alpha" is
    // reported before "zeta" because object keys are visited in byte order, where uppercase sorts
    // first. "scale" gets "scale_factor" as a suggestion by containment.
    const Case cases[] = {
        {"valid", {{"chart_ref", "chart-1"}, {"scale_factor", 3.0}}, std::nullopt},
        {"null arguments are an empty object", nullptr,
            R"([t] missing required argument "chart_ref". Required: chart_ref.)"},
        {"array arguments", json::array(), "[t] arguments must be a JSON object, received an array."},
        {"string arguments", "x", "[t] arguments must be a JSON object, received a string."},
        {"unknown argument contained in a property", {{"chart_ref", "c"}, {"scale", 2}},
            R"([t] unknown argument "scale". Did you mean "scale_factor"? Accepted arguments: audience, categories, chart_ref, label, level, loose, pairs, ratio, scale_factor.)"},
        {"unknown argument without suggestion", {{"chart_ref", "c"}, {"zzzzzzzzzz", 1}},
            R"([t] unknown argument "zzzzzzzzzz". Accepted arguments: audience, categories, chart_ref, label, level, loose, pairs, ratio, scale_factor.)"},
        {"first unknown argument in byte order", {{"chart_ref", "c"}, {"zeta", 1}, {"Alpha", 1}},
            R"([t] unknown argument "Alpha". Accepted arguments: audience, categories, chart_ref, label, level, loose, pairs, ratio, scale_factor.)"},
        {"integer with fraction", {{"chart_ref", "c"}, {"scale_factor", 3.5}},
            R"([t] argument "scale_factor" must be a integer, received a number.)"},
        {"union type", {{"chart_ref", "c"}, {"label", 5}},
            R"([t] argument "label" must be one of string | null, received a number.)"},
        {"enum with containment suggestion", {{"chart_ref", "c"}, {"audience", "Board"}},
            R"([t] argument "audience" has unsupported value "Board". Did you mean "board"? Accepted: fpa, board, investor.)"},
        {"enum of a number", {{"chart_ref", "c"}, {"audience", 7}},
            R"([t] argument "audience" must be a string, received a number.)"},
        {"enum float differs from integer", {{"chart_ref", "c"}, {"level", 1.0}},
            R"([t] argument "level" has unsupported value 1.0. Accepted: .)"},
        {"enum integer matches", {{"chart_ref", "c"}, {"level", 2}}, std::nullopt},
        {"min items one", {{"chart_ref", "c"}, {"categories", json::array()}},
            R"([t] argument "categories" needs at least 1 entry, received 0.)"},
        {"min items two", {{"chart_ref", "c"}, {"pairs", {1}}},
            R"([t] argument "pairs" needs at least 2 entries, received 1.)"},
        {"float min items ignored", {{"chart_ref", "c"}, {"loose", json::array()}}, std::nullopt},
        {"item type", {{"chart_ref", "c"}, {"pairs", {1, 2, "3"}}},
            R"([t] argument "pairs[2]" must be a integer, received a string.)"},
        {"minimum", {{"chart_ref", "c"}, {"ratio", 0}}, R"([t] argument "ratio" must be >= 0.5, received 0.)"},
        {"maximum", {{"chart_ref", "c"}, {"ratio", 2000000.5}},
            R"([t] argument "ratio" must be <= 1000000, received 2000000.5.)"},
        {"integer maximum", {{"chart_ref", "c"}, {"scale_factor", 9}},
            R"([t] argument "scale_factor" must be <= 8, received 9.)"},
        {"integer above 2^53", {{"chart_ref", "c"}, {"scale_factor", 12345678901234567890u}},
            R"([t] argument "scale_factor" must be <= 8, received 12345678901234567000.)"},
        {"huge float", {{"chart_ref", "c"}, {"ratio", 1e300}},
            R"([t] argument "ratio" must be <= 1000000, received 1e+300.)"},
        {"required sent as null with close name", {{"chart_ref", nullptr}, {"chart_rf", "c"}},
            R"([t] unknown argument "chart_rf". Did you mean "chart_ref"? Accepted arguments: audience, categories, chart_ref, label, level, loose, pairs, ratio, scale_factor.)"},
    };
    // A float 1.0 does not match the integer 1 of the enum, and a float minItems (2.0) is not
    // enforced. The unsigned value above 2^53 is compared and printed as a double, whose shortest
    // text is 12345678901234567000. A null chart_ref with an unknown "chart_rf" reports the
    // unknown argument, so that check runs before the required one.
    const json schema = export_schema();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mcp::validate_tool_arguments("t", &schema, c.arguments), c.expected);
    }
}

// The schema has no additionalProperties false, so unknown names pass and only the missing
// required one is reported. Its hint names a received argument that is close, as "chart_rf" is by
// one edit or "chart_reference" is by containment. There is no hint when the received name reduces
// to the same key, as "chartRef" and "Series" do. An argument sent as null counts as absent.
TEST(ArgValidation, MissingRequiredHintsAtACloseArgumentButNotTheSameName)
{
    const json schema = json::parse(R"({"type":"object","required":["chart_ref","series"],"properties":{"chart_ref":{"type":"string"}}})");
    struct Case { json arguments; std::string expected; };
    const Case cases[] = {
        {{{"chartRef", "c"}}, R"([t] missing required argument "chart_ref". Required: chart_ref, series.)"},
        {{{"chart_rf", "c"}},
            R"([t] missing required argument "chart_ref". Received "chart_rf", which is not a recognised argument. Required: chart_ref, series.)"},
        {{{"chart_ref", nullptr}, {"chart_reference", "c"}},
            R"([t] missing required argument "chart_ref". Received "chart_reference", which is not a recognised argument. Required: chart_ref, series.)"},
        {{{"chart_ref", "c"}, {"Series", nullptr}}, R"([t] missing required argument "series". Required: chart_ref, series.)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.dump());
        EXPECT_EQ(mcp::validate_tool_arguments("t", &schema, c.arguments), c.expected);
    }
}

TEST(ArgValidation, NoSchemaLetsEverythingThrough)
{
    // A null schema accepts anything, even an array where an object is expected.
    EXPECT_EQ(mcp::validate_tool_arguments("t", nullptr, json::array()), std::nullopt);
}

TEST(ArgValidation, ClosestCandidateByContainmentThenDistance)
{
    const std::vector<std::string> enum_values {"fpa", "board", "investor"};
    // "BOARD!" reduces to the key "board", which matches exactly. "invstr" is two insertions from
    // "investor", within the tolerance of a six-character key.
    EXPECT_EQ(mcp::closest_candidate("BOARD!", enum_values), "board");
    EXPECT_EQ(mcp::closest_candidate("invstr", enum_values), "investor"); // key of 6 tolerates 2
    EXPECT_EQ(mcp::closest_candidate("xyz", enum_values), std::nullopt);
    // A 9-character key tolerates 3 edits, not 4.
    const std::vector<std::string> long_names {"abcdefghi"};
    // "abcdefxyz" differs from "abcdefghi" in three characters, and "abcdewxyz" in four.
    EXPECT_EQ(mcp::closest_candidate("abcdefxyz", long_names), "abcdefghi");
    EXPECT_EQ(mcp::closest_candidate("abcdewxyz", long_names), std::nullopt);
    // The longer containing key wins; ties keep the earlier one.
    const std::vector<std::string> nested {"axis", "axis_title", "axis_label"};
    // "axis" is contained in all three candidates. "axis_title" and "axis_label" are both ten
    // characters, longer than "axis", so the earlier of the two wins.
    EXPECT_EQ(mcp::closest_candidate("axis", nested), "axis_title");
}

TEST(ArgValidation, MatchKeyUsesUnicodeLettersAndDigits)
{
    // match_key lowercases and drops everything but letters and digits, including non-ASCII
    // letters, so "É" becomes "é" and the space goes.
    EXPECT_EQ(mcp::match_key("Chart_Ref"), "chartref");
    EXPECT_EQ(mcp::match_key("chart-ref"), "chartref");
    EXPECT_EQ(mcp::match_key("\xC3\x89tiquette 2"), "\xC3\xA9tiquette2"); // Étiquette 2
    // edit_distance counts code points. "été" holds two two-byte characters, so against "ete" it
    // counts two substitutions, not four byte edits.
    EXPECT_EQ(mcp::edit_distance("\xC3\xA9t\xC3\xA9", "ete"), 2u); // characters, not bytes
}
