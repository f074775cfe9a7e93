#include "hub/http/content_type.h"
#include "hub/http/query_reader.h"
#include "hub/http/record_reader.h"
#include "hub/http/records.h"

#include "test_support/comma_locale.h"

#include <gtest/gtest.h>

namespace hub::http {
namespace {

using nlohmann::json;

struct BodyCase {
    const char* name;
    const RecordSpec& (*record)();
    std::string body;
    int want_status; // 0: accepted
    std::string want_detail_prefix;
};

std::string nested(int levels)
{
    return std::string(static_cast<size_t>(levels), '[') + std::string(static_cast<size_t>(levels), ']');
}

// "0,0,...,0": count values in under two bytes each.
std::string zeros(size_t count)
{
    std::string text;
    text.reserve(count * 2);
    for (size_t index = 0; index < count; ++index)
        text += index == 0 ? "0" : ",0";
    return text;
}

TEST(RecordReader, RefusesBodiesThatDoNotFitTheirRecord)
{
    const BodyCase cases[] = {
        { "op given twice", records::op_body, R"({"window_label":"w","op":"a","op":"b"})", 422, "duplicate field `op`" },
        { "duplicate after null", records::export_body, R"({"window_label":"w","file_path":null,"file_path":"x"})", 422, "duplicate field `file_path`" },
        { "required text as null", records::op_body, R"({"window_label":null,"op":"o"})", 422, "window_label: invalid type: null, expected a string" },
        { "only op", records::op_body, R"({"op":"get_chart_data"})", 422, "missing field `window_label` at line 1 column 23" },
        { "empty object", records::op_body, "{}", 422, "missing field `window_label`" },
        { "letter case matters", records::place_chart_body, R"({"Window_Label":"w"})", 422, "missing field `window_label`" },
        { "empty array as OpenBody", records::open_body, "[]", 422, "invalid length 0, expected struct OpenBody with 1 element" },
        { "one string as EvalBody", records::eval_body, R"(["w"])", 422, "invalid length 1, expected struct EvalBody with 2 elements" },
        { "too many elements", records::place_chart_body, R"(["a","b"])", 400, "trailing characters" },
        { "number as ExportBody", records::export_body, "5", 422, "invalid type: integer `5`, expected struct ExportBody" },
        { "null as ExportBody", records::export_body, "null", 422, "invalid type: null, expected struct ExportBody" },
        { "array as CreateBody", records::create_body, "[]", 422, "invalid type: sequence, expected struct CreateBody" },
        { "scale 2.0", records::export_body, R"({"window_label":"w","scale_factor":2.0})", 422, "scale_factor: invalid type: floating point `2.0`, expected u32" },
        { "scale 2.5", records::export_body, R"({"window_label":"w","scale_factor":2.5})", 422, "scale_factor: invalid type: floating point" },
        { "scale 1e1", records::export_body, R"({"window_label":"w","scale_factor":1e1})", 422, "scale_factor: invalid type: floating point" },
        { "scale -1", records::export_body, R"({"window_label":"w","scale_factor":-1})", 422, "scale_factor: invalid value: integer `-1`, expected u32" },
        { "scale -0", records::export_body, R"({"window_label":"w","scale_factor":-0})", 422, "scale_factor: invalid value" },
        { "scale too big", records::export_body, R"({"window_label":"w","scale_factor":4294967296})", 422, "scale_factor: invalid value: integer `4294967296`, expected u32" },
        { "scale as text", records::export_body, R"({"window_label":"w","scale_factor":"2"})", 422, "scale_factor: invalid type: string \"2\", expected u32" },
        { "dimensions as text", records::export_body, R"({"window_label":"w","dimensions":"big"})", 422, "dimensions: invalid type: string \"big\", expected struct ExportDimensionsBody" },
        { "bad width", records::export_body, R"({"window_label":"w","dimensions":{"width":1.5}})", 422, "dimensions.width: invalid type" },
        { "bad second element", records::op_body, R"(["w",5])", 422, "[1]: invalid type: integer `5`, expected a string" },
        { "label as number", records::op_body, R"({"window_label":7,"op":"x"})", 422, "window_label: invalid type: integer `7`, expected a string" },
        { "empty body", records::op_body, "", 400, "EOF while parsing a value at line 1 column 0" },
        { "cut short", records::op_body, R"({"window_label":"w")", 400, "EOF while parsing an object" },
        { "bad syntax", records::op_body, R"({"window_label" "w"})", 400, "expected `:`" },
        { "not json", records::op_body, "hello", 400, "expected value at line 1 column 1" },
        { "bad skipped member", records::op_body, R"({"x":[1,},"window_label":"w","op":"o"})", 400, "" },
        { "chart data 127 deep", records::create_body, R"({"chart_data":)" + nested(127) + "}", 400, "chart_data: recursion limit exceeded" },
        { "other member 127 deep", records::create_body, R"({"x":)" + nested(127) + "}", 400, "x: recursion limit exceeded" },
        { "lone surrogate", records::op_body, R"({"window_label":"\udc00","op":"o"})", 400, "" },
        { "control character", records::op_body, "{\"window_label\":\"a\x01\",\"op\":\"o\"}", 400, "window_label: control character" },
        { "multi-line position", records::op_body, "{\n  \"op\": \"x\"\n}", 422, "missing field `window_label` at line 3 column 1" },
        // A path with a control character names another file than it shows.
        { "NUL in an export path", records::export_svg_body, R"({"window_label":"w","file_path":"/tmp/x/bashrc\u0000.svg"})", 422, "file_path: contains a control character (U+0000) at line 1 column 57" },
        { "line feed in an edit path", records::edit_body, R"({"file_path":"a\nb.png"})", 422, "file_path: contains a control character (U+000A)" },
        { "NUL in a save path, array form", records::window_action_body, R"(["w","x\u0000.png"])", 422, "[1]: contains a control character (U+0000)" },
        // What a body may cost is measured before anything is built.
        // The object, its member name and the array are three of the values.
        { "a million and one values", records::create_body, R"({"chart_data":[)" + zeros(999'998) + "]}", 413, "request body is too large: more than 1000000 values" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = read_json_record(c.body, c.record());
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().code, c.want_status);
        EXPECT_EQ(read.error().message.substr(0, c.want_detail_prefix.size()), c.want_detail_prefix) << read.error().message;
    }
}

TEST(RecordReader, ReadsBodiesThatFit)
{
    auto op = read_json_record(R"(["chart-1","get_chart_data"])", records::op_body());
    ASSERT_TRUE(op) << op.error().message;
    EXPECT_EQ(op->text("window_label"), "chart-1");
    EXPECT_EQ(op->text("op"), "get_chart_data");
    EXPECT_TRUE(op->value("args").is_null());
    EXPECT_TRUE(op->has("args"));

    auto with_null_args = read_json_record(R"({"op":"o","window_label":"w","args":null,"Window_Label":5})", records::op_body());
    ASSERT_TRUE(with_null_args);
    EXPECT_TRUE(with_null_args->value("args").is_null());

    auto trailing = read_json_record("{\"window_label\":\"w\",\"op\":\"o\",\"args\":{\"k\":[1,2]}}\nnot json at all", records::op_body());
    ASSERT_TRUE(trailing);
    EXPECT_EQ(trailing->value("args"), json::parse(R"({"k":[1,2]})"));

    for (const char* body : { R"({"window_label":"w","dimensions":{"width":800}})", R"({"window_label":"w","dimensions":[800]})" }) {
        SCOPED_TRACE(body);
        auto export_body = read_json_record(body, records::export_body());
        ASSERT_TRUE(export_body) << export_body.error().message;
        EXPECT_EQ(export_body->value("dimensions"), json::parse(R"({"width":800})"));
    }

    for (const char* scale : { "0", "2", "4294967295" }) {
        auto read = read_json_record(std::string(R"({"window_label":"w","scale_factor":)") + scale + "}", records::export_body());
        ASSERT_TRUE(read) << scale;
        EXPECT_EQ(read->u32("scale_factor"), std::stoul(scale));
    }

    auto optional_null = read_json_record(R"({"window_label":"w","file_path":null,"dimensions":null})", records::export_body());
    ASSERT_TRUE(optional_null);
    EXPECT_FALSE(optional_null->has("file_path"));
    EXPECT_FALSE(optional_null->has("dimensions"));

    // A skipped member may nest as deep as it likes.
    auto deep_skipped = read_json_record(R"({"x":)" + nested(5000) + R"(,"window_label":"w"})", records::place_chart_body());
    EXPECT_TRUE(deep_skipped);
}

TEST(RecordReader, CreateBodyCollectsTheOtherMembers)
{
    auto both = read_json_record(R"({"chart_data":null,"chartData":{"a":1}})", records::create_body());
    ASSERT_TRUE(both);
    EXPECT_FALSE(both->has("chart_data"));
    EXPECT_EQ(both->value("chartData"), json::parse(R"({"a":1})"));

    auto rest = read_json_record(R"({"title":"x","series":[],"surface":"CE","title":"y"})", records::create_body());
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->others, json::parse(R"({"series":[],"title":"y"})"));
    EXPECT_EQ(rest->text("surface"), "CE");

    // 126 levels inside the body's own object is the deepest allowed.
    auto deepest = read_json_record(R"({"chart_data":)" + nested(126) + "}", records::create_body());
    EXPECT_TRUE(deepest);
}

TEST(RecordReader, AnyJsonValueIsReadForEvalResults)
{
    EXPECT_EQ(*read_json_value(R"("text")"), json("text"));
    EXPECT_EQ(*read_json_value(" [1, {\"a\": null}] trailing"), json::parse(R"([1,{"a":null}])"));
    EXPECT_FALSE(read_json_value("{"));
    EXPECT_FALSE(read_json_value(nested(128)));
}

// GTK sets the user's locale before the server starts; a reader that
// follows it cuts 1.5 to 1 under a comma-decimal locale.
TEST(RecordReader, ReadsNumbersAlikeUnderACommaDecimalLocale)
{
    test_support::ScopedCommaDecimalLocale locale;
    ASSERT_TRUE(locale.active()) << "could not build the de_DE.UTF-8 locale (localedef from the locales package)";

    auto value = read_json_value(R"({"x":1.5,"y":[2.25,-0.5e1,1e-400]}")");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->dump(), R"({"x":1.5,"y":[2.25,-5.0,0.0]})");

    auto fault = read_json_record(R"({"window_label":"w","scale_factor":2.5})", records::export_body());
    ASSERT_FALSE(fault);
    EXPECT_EQ(fault.error().message, "scale_factor: invalid type: floating point `2.5`, expected u32 at line 1 column 38");

    auto too_large = read_json_value("[1e400]");
    ASSERT_FALSE(too_large);
    EXPECT_EQ(too_large.error().message, "number out of range at line 1 column 6");
}

TEST(ContentType, AcceptsJsonAndItsSuffixOnly)
{
    const std::pair<std::optional<std::string_view>, bool> cases[] = {
        { "application/json", true },
        { "application/json; charset=utf-8", true },
        { "APPLICATION/JSON", true },
        { "application/problem+json", true },
        { "text/plain", false },
        { "application/x-www-form-urlencoded", false },
        { std::nullopt, false },
        { "application/json\x80", false },
        { "application/+json", false },
        { "json", false },
    };
    for (const auto& [value, want] : cases) {
        SCOPED_TRACE(value.value_or("(none)"));
        EXPECT_EQ(is_json_content_type(value), want);
    }
}

TEST(QueryReader, ReadsAndRefusesQueries)
{
    auto escaped = read_query("window_label=chart%2Done+two&x=%ZZ", records::wait_ready_query());
    ASSERT_TRUE(escaped);
    EXPECT_EQ(escaped->text("window_label"), "chart-one two");

    auto plus = read_query("window_label=w&timeout_ms=%2B2500", records::wait_ready_query());
    ASSERT_TRUE(plus);
    EXPECT_EQ(plus->value("timeout_ms"), 2500);

    auto nothing = read_query("", records::get_query());
    ASSERT_TRUE(nothing);
    EXPECT_TRUE(nothing->members.empty());

    EXPECT_EQ(decode_query_component("a%FFb"), std::string("a\xEF\xBF\xBD" "b"));

    const std::pair<std::string_view, std::string_view> refusals[] = {
        { "", "missing field `window_label`" },
        { "timeout_ms=5", "missing field `window_label`" },
        { "window_label=w&timeout_ms=", "cannot parse integer from empty string" },
        { "window_label=w&timeout_ms=-1", "invalid digit found in string" },
        { "window_label=w&timeout_ms=1.5", "invalid digit found in string" },
        { "window_label=w&timeout_ms=+", "invalid digit found in string" },
        { "window_label=w&timeout_ms=18446744073709551616", "number too large to fit in target type" },
        { "window_label=a&window_label=b", "duplicate field `window_label`" },
    };
    for (const auto& [query, want] : refusals) {
        SCOPED_TRACE(query);
        auto read = read_query(query, records::wait_ready_query());
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().message, want);
    }
    auto nul_path = read_query("path=%2Ftmp%2Fx%2Fbashrc%00.png", records::get_query());
    ASSERT_FALSE(nul_path);
    EXPECT_EQ(nul_path.error().message, "path contains a control character (U+0000)");

    auto too_big = read_query("window_label=w&scale_factor=4294967296", records::browser_export_query());
    ASSERT_FALSE(too_big);
    EXPECT_EQ(too_big.error().message, "number too large to fit in target type");
}

} // namespace
} // namespace hub::http
