/*
 * Tests the export and window tools against a scripted fake Hub. Each case checks the body a tool
 * sends and how the reply becomes "key: value" result lines. The cases cover PNG presets, size
 * fields that are kept only as whole width/height pairs, note lines, inline SVG up to a
 * 200000-character cap, and replies that name no file. A final test checks that nothing is sent
 * when there is no Hub.
 */
#include "mcp/tools/export_tools.h"

#include "tool_fixture.h"

#include <gtest/gtest.h>

#include <fstream>

using nlohmann::json;
using test_support::ScopedEnv;

namespace {

class ExportTools : public test_support::ToolHandlerTest {};

} // namespace

// Presets fill scale_factor and background_color, and any value given explicitly overrides the
// preset, even an empty colour. An unknown or miscased preset name and a fractional scale are both
// dropped, leaving an empty body.
TEST_F(ExportTools, PngPresetsAndExplicitSettingsMakeTheBody)
{
    answer("/mcp/export_png", 200, R"({"png_path":"/tmp/c.png"})");
    struct Case { const char* name; json arguments; json body; };
    const Case cases[] = {
        {"preset alone", {{"preset", "slide-dark"}}, {{"scale_factor", 2}, {"background_color", "#0F172A"}}},
        {"scale beats the preset", {{"preset", "fpa"}, {"scale_factor", 5}}, {{"scale_factor", 5}, {"background_color", "#FFFFFF"}}},
        {"empty colour beats the preset", {{"preset", "board"}, {"background_color", ""}}, {{"scale_factor", 2}, {"background_color", ""}}},
        {"nothing set", json::object(), json::object()},
        {"scale without preset", {{"scale_factor", 4}}, {{"scale_factor", 4}}},
        {"unknown preset, fraction scale", {{"preset", "Board"}, {"scale_factor", 2.5}}, json::object()},
        {"path and dimensions as given", {{"file_path", ""}, {"dimensions", {{"width", 10}, {"height", 5}}}},
            {{"file_path", ""}, {"dimensions", {{"width", 10}, {"height", 5}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears earlier cases' requests so sent_bodies holds only this case's one body.
        m_fake.clear_requests();
        json arguments = c.arguments;
        // The padded ref is sent as window_label and echoed in the report exactly as given, spaces
        // included.
        arguments["chart_ref"] = " chart-1 ";
        auto outcome = call("export_chart_png", arguments);
        ASSERT_FALSE(outcome.is_error()) << outcome.text;
        json expected = c.body;
        expected["window_label"] = " chart-1 ";
        EXPECT_EQ(sent_bodies(), std::vector<json> {expected});
        EXPECT_EQ(outcome.text, "chart_ref:  chart-1 \nstatus: exported\npng_path: /tmp/c.png");
    }
}

// Each reply fills only part of the fields: a lone width is dropped, a negative canvas size drops
// its pair, and a float width (1280.0) drops width and height while canvas 0 by 0 is kept.
TEST_F(ExportTools, PngSizesAppearOnlyInWholePairs)
{
    struct Case { const char* reply; std::string expected; };
    const Case cases[] = {
        {R"({"png_path":"/x.png","width":1280,"height":720,"canvas_width":640,"canvas_height":360,"surface":"ce"})",
            "chart_ref: ce:s\nstatus: exported\npng_path: /x.png\nwidth: 1280\nheight: 720\ncanvas_width: 640\ncanvas_height: 360"},
        {R"({"png_path":"/x.png","width":1280,"canvas_width":640,"canvas_height":-1})",
            "chart_ref: ce:s\nstatus: exported\npng_path: /x.png"},
        // What the chart left out at its size, one line a note, escaped as any value.
        {R"({"png_path":"/x.png","notes":["the footnote is left out","two\nlines",3]})",
            "chart_ref: ce:s\nstatus: exported\npng_path: /x.png\nnote: the footnote is left out\nnote: two\\nlines"},
        {R"({"png_path":"/x.png","width":1280.0,"height":720,"canvas_width":0,"canvas_height":0})",
            "chart_ref: ce:s\nstatus: exported\npng_path: /x.png\ncanvas_width: 0\ncanvas_height: 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        answer("/mcp/export_png", 200, c.reply);
        EXPECT_EQ(call("export_chart_png", {{"chart_ref", "ce:s"}}).text, c.expected);
    }
}

// A reply with no path, an empty path or a non-string path is an error. save_chart also expects
// png_path.
TEST_F(ExportTools, AnExportOrSaveThatNamesNoFileIsAnError)
{
    struct Case { const char* tool; const char* route; const char* reply; const char* expected; };
    const Case cases[] = {
        {"export_chart_png", "/mcp/export_png", R"({"ok":true,"width":10,"height":10})", "export_png did not return a png_path."},
        {"export_chart_png", "/mcp/export_png", R"({"png_path":""})", "export_png did not return a png_path."},
        {"export_chart_svg", "/mcp/export_svg", R"({"svg_path":5})", "export_svg did not return an svg_path."},
        {"save_chart", "/mcp/save", R"({"status":"saved"})", "save did not return a png_path."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        answer(c.route, 200, c.reply);
        auto outcome = call(c.tool, {{"chart_ref", "chart-1"}, {"inline", true}});
        EXPECT_TRUE(outcome.is_error());
        EXPECT_EQ(outcome.text, c.expected);
    }
}

TEST_F(ExportTools, SvgInlineUpToTheCap)
{
    // "<svg>" plus "</svg>" is 11 characters, so the file written is exactly size characters long,
    // placing the two files just at and just over the cap.
    auto write_svg = [&](const char* name, size_t size) {
        auto path = home() / name;
        std::string content = "<svg>" + std::string(size - 11, 'x') + "</svg>";
        std::ofstream(path, std::ios::binary) << content;
        return std::make_pair(path.string(), content);
    };
    auto [fits, fits_text] = write_svg("fits.svg", 200000);
    auto [over, over_text] = write_svg("over.svg", 200001);
    std::string missing = (home() / "missing.svg").string();

    answer("/mcp/export_svg", 200, json({{"svg_path", fits}}).dump());
    EXPECT_EQ(call("export_chart_svg", {{"chart_ref", "chart-1"}, {"inline", true}, {"file_path", "/out.svg"}}).text,
        "chart_ref: chart-1\nstatus: exported\nsvg_path: " + fits + "\nsvg_inline: true\n---\n" + fits_text);
    // The inline flag stays in the tool: the body carries only window_label and file_path.
    EXPECT_EQ(sent_bodies().back(), json({{"window_label", "chart-1"}, {"file_path", "/out.svg"}}));
    // Anything but the boolean true leaves the file alone.
    EXPECT_EQ(call("export_chart_svg", {{"chart_ref", "chart-1"}, {"inline", "true"}}).text,
        "chart_ref: chart-1\nstatus: exported\nsvg_path: " + fits);

    // At 200001 characters the file is not inlined, and a note gives its length and the cap.
    answer("/mcp/export_svg", 200, json({{"svg_path", over}}).dump());
    EXPECT_EQ(call("export_chart_svg", {{"chart_ref", "chart-1"}, {"inline", true}}).text,
        "chart_ref: chart-1\nstatus: exported\nsvg_path: " + over
            + "\nsvg_inline: false\nnote: SVG is 200001 chars (> 200000 cap); read svg_path instead.");

    // An unreadable file also reports svg_inline false, with the system's error text in the note.
    answer("/mcp/export_svg", 200, json({{"svg_path", missing}}).dump());
    EXPECT_EQ(call("export_chart_svg", {{"chart_ref", "chart-1"}, {"inline", true}}).text,
        "chart_ref: chart-1\nstatus: exported\nsvg_path: " + missing
            + "\nsvg_inline: false\nnote: could not read svg for inline (No such file or directory); read svg_path "
              "instead.");
}

// Notes follow svg_path and come before svg_inline. The file's text after "---" is left as it is,
// so its own "note:" line is not escaped or treated as a result line.
TEST_F(ExportTools, SvgNotesComeBeforeTheInlineSvg)
{
    auto path = home() / "noted.svg";
    // An SVG's own lines that look like result lines stay inside it, after the separator.
    std::string content = "<svg>\nnote: not a result line\n</svg>";
    std::ofstream(path, std::ios::binary) << content;
    // The notes follow the PNG rules: strings one per line with newlines escaped, and the number 3
    // dropped.
    json reply = {{"svg_path", path.string()}, {"notes", {"the footnote is left out", "two\nlines", 3}}};
    answer("/mcp/export_svg", 200, reply.dump());
    std::string head = "chart_ref: chart-1\nstatus: exported\nsvg_path: " + path.string()
        + "\nnote: the footnote is left out\nnote: two\\nlines";
    EXPECT_EQ(call("export_chart_svg", {{"chart_ref", "chart-1"}, {"inline", true}}).text,
        head + "\nsvg_inline: true\n---\n" + content);
    EXPECT_EQ(call("export_chart_svg", {{"chart_ref", "chart-1"}}).text, head);
    // Nothing left out: no note line at all.
    answer("/mcp/export_svg", 200, json({{"svg_path", path.string()}, {"notes", json::array()}}).dump());
    EXPECT_EQ(call("export_chart_svg", {{"chart_ref", "chart-1"}, {"inline", true}}).text,
        "chart_ref: chart-1\nstatus: exported\nsvg_path: " + path.string() + "\nsvg_inline: true\n---\n" + content);
}

// Replies with missing or odd fields: a null save_as reply still reports save-as-triggered,
// place_chart without object_id reports "unknown" and leaves out the numeric presentation_id, and
// an empty-array close reply reads as cancelled.
TEST_F(ExportTools, WindowToolsSendOnlyTheLabelAndReportTheirStatus)
{
    ScopedEnv acceptance("QUILLFRAME_ENV", "acceptance");
    answer("/mcp/save", 200, R"({"png_path":"/home/u/.quillframe/exports/c.png"})");
    answer("/mcp/save_as", 200, "null");
    answer("/mcp/place_chart", 200, R"({"slide_id":"s9","presentation_id":7})");
    answer("/mcp/close", 200, "[]");
    struct Case { const char* tool; json arguments; std::string expected; json body; };
    const Case cases[] = {
        {"save_chart", {{"chart_ref", "chart-1"}}, "chart_ref: chart-1\nstatus: saved\npng_path: /home/u/.quillframe/exports/c.png",
            {{"window_label", "chart-1"}}},
        {"save_chart", {{"chart_ref", "chart-1"}, {"file_path", "/d/c.png"}},
            "chart_ref: chart-1\nstatus: saved\npng_path: /home/u/.quillframe/exports/c.png",
            {{"window_label", "chart-1"}, {"file_path", "/d/c.png"}}},
        {"save_chart_as", {{"chart_ref", "chart-1"}}, "chart_ref: chart-1\nstatus: save-as-triggered", {{"window_label", "chart-1"}}},
        {"place_chart", {{"chart_ref", "pptx:p"}}, "chart_ref: pptx:p\nstatus: placed\nobject_id: unknown\nslide_id: s9",
            {{"window_label", "pptx:p"}}},
        {"close_chart", {{"chart_ref", "ce:s"}}, "chart_ref: ce:s\nstatus: cancelled", {{"window_label", "ce:s"}}},
        {"close_chart", {{"chart_ref", "chart-1"}}, "chart_ref: chart-1\nstatus: cancelled", {{"window_label", "chart-1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        m_fake.clear_requests();
        auto outcome = call(c.tool, c.arguments);
        ASSERT_FALSE(outcome.is_error()) << outcome.text;
        EXPECT_EQ(outcome.text, c.expected);
        EXPECT_EQ(sent_bodies(), std::vector<json> {c.body});
    }
    answer("/mcp/place_chart", 200, R"({"object_id":"o1","presentation_id":"p1","slide_id":"s1"})");
    EXPECT_EQ(call("place_chart", {{"chart_ref", "ce:s"}}).text,
        "chart_ref: ce:s\nstatus: placed\nobject_id: o1\npresentation_id: p1\nslide_id: s1");
    // A 502 reply is reported as the HTTP status and route followed by the reply text.
    answer("/mcp/close", 502, "Chrome extension is not connected");
    EXPECT_EQ(call("close_chart", {{"chart_ref", "ce:s"}}).text,
        "HTTP 502 Bad Gateway from /mcp/close: Chrome extension is not connected");
}

TEST_F(ExportTools, WithoutAHubNothingIsSent)
{
    // With the port file gone and auto-launch off, the Hub cannot be found or started, so every
    // tool must fail before it sends anything.
    std::filesystem::remove(state_dir() / "mcp-port");
    ScopedEnv no_launch("QUILLFRAME_MCP_NO_AUTOLAUNCH", "1");
    ScopedEnv acceptance("QUILLFRAME_ENV", "acceptance");
    for (const char* tool : {"export_chart_png", "export_chart_svg", "save_chart", "save_chart_as", "place_chart", "close_chart"}) {
        SCOPED_TRACE(tool);
        auto outcome = call(tool, {{"chart_ref", "chart-1"}});
        EXPECT_TRUE(outcome.is_error());
        EXPECT_TRUE(outcome.text.starts_with("Hub is not running and auto-launch is disabled")) << outcome.text;
    }
    EXPECT_TRUE(sent().empty());
}
