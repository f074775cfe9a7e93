#include "common/unicode_trim.h"
#include "mcp/guides.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using mcp::guide_resource_list;
using mcp::guide_resource_text;

struct GuideSpec {
    std::string_view uri;
    std::string_view name;
    std::string_view description;
    std::vector<std::string> headings;       // every heading line, in order
    std::vector<std::string> verbatim_lines; // texts that must appear byte for byte
};

const std::vector<GuideSpec>& guide_specs()
{
    static const std::vector<GuideSpec> specs {
        {"quillframe://guide/workflow", "Chart authoring workflow",
            "One-call authoring, the ordering rules between mutations, the verification ladder, and the gotchas that "
            "most often produce a wrong-looking chart.",
            {"# Chart authoring workflow", "## Build in one call", "## Revise in one call", "## Verify cheaply",
                "## Readiness", "## Gotchas that produce wrong-looking charts"},
            {"| Section | Equivalent tool |", "Start here.", "`ops: [{ tool, args }]`", "\"FY span\"", "\"Revenue\"",
                "`legalSkips`", "`wait_for_chart_ready`", "`style_series.categoryColors`"}},
        {"quillframe://guide/chart-types", "Chart type reference",
            "Every supported chart type, its required data layout, and how to choose between look-alikes. Same "
            "content as describe_chart_types.",
            {"# Chart type reference", "## Choosing between look-alikes"},
            {"\nPass as `type` to `create_chart` / `edit_chart`. Matching is case-insensitive.\n",
                "\"Revenues, 2025\"", "`showSegments`", "`setup.combo`"}},
        {"quillframe://guide/troubleshooting", "Troubleshooting",
            "What each failure class means: Hub not running, login gate, chart not ready, CE session limits.",
            {"# Troubleshooting", "## The error came from your host, not from Quillframe",
                "## Hub could not be started or did not answer", "## HTTP 401 with `not_authenticated`",
                "## \"chart did not become ready in time\"", "## \"produced no changes\" / \"requires at least one\"",
                "## \"Unknown tool\"", "## CE (Chrome extension) sessions"},
            {"Settings \xE2\x86\x92 MCP \xE2\x86\x92 refresh", "Exited right after launch", "No port file",
                "Port published, bridge not serving", "Loopback denied / permission errors", "\"Applications\"",
                "`~/.quillframe/mcp-port`", "`QUILLFRAME_MCP_NO_AUTOLAUNCH=1`", "\"reads work, writes do not\"",
                "`explain_label_placement`", "`diagnostics`"}},
        {"quillframe://guide/tool-contract", "Quillframe MCP tool contract",
            "Tool planes, kinds, release maturity, heads, and compatibility guarantees.",
            {"# Quillframe MCP tool contract"},
            {"\nTool availability is classified on independent axes:\n", "`desktop`", "`remote`", "`cloud:*`",
                "`place_chart`"}},
        {"quillframe://guide/capabilities", "Chart head capabilities",
            "What Hub chart windows and Google Slides CE sessions support.",
            {"# Chart head capabilities", "## Hub chart window (`chart-*`)", "## Google Slides CE session (`ce:*`)",
                "## Remote cloud session (`cloud:*`)"},
            {"native Save As"}},
    };
    return specs;
}

// Heading lines outside fenced code blocks, in order.
std::vector<std::string> headings_of(std::string_view text)
{
    std::vector<std::string> headings;
    bool in_fence = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(start, end - start);
        if (line.starts_with("```"))
            in_fence = !in_fence;
        else if (!in_fence && line.starts_with("#"))
            headings.emplace_back(line);
        start = end + 1;
    }
    return headings;
}

TEST(GuideResources, ListHasTheFiveGuidesInOrderWithSortedMembers)
{
    const auto list = guide_resource_list();
    const auto& specs = guide_specs();
    ASSERT_TRUE(list.is_array());
    ASSERT_EQ(list.size(), specs.size());
    for (std::size_t i = 0; i < specs.size(); ++i) {
        SCOPED_TRACE(std::string(specs[i].uri));
        const auto& entry = list[i];
        ASSERT_EQ(entry.size(), 4u);
        EXPECT_EQ(entry.at("uri"), specs[i].uri);
        EXPECT_EQ(entry.at("name"), specs[i].name);
        EXPECT_EQ(entry.at("description"), specs[i].description);
        EXPECT_EQ(entry.at("mimeType"), "text/markdown");
    }
    // Clients see members in ascending key order.
    EXPECT_TRUE(list[0].dump().starts_with(R"({"description":"One-call authoring)"));
    EXPECT_EQ(list[4].dump(),
        R"({"description":"What Hub chart windows and Google Slides CE sessions support.","mimeType":"text/markdown",)"
        R"("name":"Chart head capabilities","uri":"quillframe://guide/capabilities"})");
}

TEST(GuideResources, EveryListedUriReadsItsOwnText)
{
    for (const auto& entry : guide_resource_list()) {
        const auto uri = entry.at("uri").get<std::string>();
        SCOPED_TRACE(uri);
        const auto text = guide_resource_text(uri);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(headings_of(*text).front(), "# " + entry.at("name").get<std::string>());
    }
}

TEST(GuideResources, LookUpIsByteExact)
{
    struct Case { const char* name; std::string uri; };
    const Case cases[] = {
        {"empty", ""},
        {"capital W", "quillframe://guide/Workflow"},
        {"upper-case scheme", "QUILLFRAME://guide/workflow"},
        {"trailing slash", "quillframe://guide/workflow/"},
        {"trailing blank", "quillframe://guide/workflow "},
        {"leading blank", " quillframe://guide/workflow"},
        {"query", "quillframe://guide/workflow?x"},
        {"fragment", "quillframe://guide/workflow#a"},
        {"percent escape", "quillframe://guide/work%66low"},
        {"same length as workflow", "quillframe://guide/workflox"},
        {"same length as troubleshooting", "quillframe://guide/troubleshootinG"},
        {"prefix only", "quillframe://guide/"},
        {"other scheme", "file://guide/workflow"},
        {"embedded NUL", std::string("quillframe://guide/workflow\0", 28)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(guide_resource_text(c.uri).has_value());
    }
}

TEST(GuideResources, TextsHaveTheirHeadingsAndQuotedLines)
{
    for (const auto& spec : guide_specs()) {
        SCOPED_TRACE(std::string(spec.uri));
        const auto text = guide_resource_text(spec.uri);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(headings_of(*text), spec.headings);
        EXPECT_TRUE(text->starts_with(spec.headings.front() + "\n")) << "the first line is the title";
        for (const auto& line : spec.verbatim_lines)
            EXPECT_NE(text->find(line), std::string_view::npos) << "missing: " << line;
    }
}

TEST(GuideResources, TextsAreWellFormed)
{
    for (const auto& spec : guide_specs()) {
        SCOPED_TRACE(std::string(spec.uri));
        const auto text = *guide_resource_text(spec.uri);
        EXPECT_TRUE(common::is_valid_utf8(text));
        EXPECT_EQ(text.find('\r'), std::string_view::npos);
        EXPECT_EQ(text.find('\t'), std::string_view::npos);
        EXPECT_TRUE(text.ends_with(".\n") || text.ends_with("`\n")) << "ends with one complete line";
        EXPECT_FALSE(text.ends_with("\n\n"));
    }
}

TEST(GuideResources, WorkflowKeepsTheSectionOrderAndTheVerificationLadder)
{
    const auto text = *guide_resource_text("quillframe://guide/workflow");
    const std::vector<std::string_view> in_order {"`setup`", "`house_style`", "`style_series`", "`axes`",
        "`furniture`", "`number_formats`", "`annotations`", "`text_boxes`", "`layout`",
        "setup \xE2\x86\x92 house style \xE2\x86\x92 series styling \xE2\x86\x92 axes \xE2\x86\x92 furniture "
        "\xE2\x86\x92 number formats \xE2\x86\x92 annotations \xE2\x86\x92 text boxes \xE2\x86\x92 layout last",
        "1. `check_chart`", "2. `get_chart_state`", "3. `get_chart_layout`", "4. `export_chart_svg`",
        "5. `render_chart_preview`"};
    std::size_t position = 0;
    for (const auto piece : in_order) {
        SCOPED_TRACE(std::string(piece));
        const auto found = text.find(piece, position);
        ASSERT_NE(found, std::string_view::npos);
        position = found + piece.size();
    }
}

} // namespace
