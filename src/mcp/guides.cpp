#include "mcp/guides.h"

#include <array>

namespace mcp {

namespace {

// Each text sits in its own file under guide_texts/ so the prose can be edited
// without scrolling past code; they are compile-time constants, never built at
// run time.
constexpr std::string_view workflow_text =
#include "mcp/guide_texts/workflow.inc"
    ;
constexpr std::string_view chart_types_text =
#include "mcp/guide_texts/chart_types.inc"
    ;
constexpr std::string_view troubleshooting_text =
#include "mcp/guide_texts/troubleshooting.inc"
    ;
constexpr std::string_view tool_contract_text =
#include "mcp/guide_texts/tool_contract.inc"
    ;
constexpr std::string_view capabilities_text =
#include "mcp/guide_texts/capabilities.inc"
    ;

constexpr std::string_view markdown_mime_type = "text/markdown";

struct GuideResource {
    std::string_view uri;
    std::string_view name;
    std::string_view description;
    std::string_view text;
};

// List order is part of what clients see in resources/list.
constexpr std::array<GuideResource, 5> guides {{
    {"quillframe://guide/workflow", "Chart authoring workflow",
        "One-call authoring, the ordering rules between mutations, the verification ladder, and the gotchas that "
        "most often produce a wrong-looking chart.",
        workflow_text},
    {"quillframe://guide/chart-types", "Chart type reference",
        "Every supported chart type, its required data layout, and how to choose between look-alikes. Same content "
        "as describe_chart_types.",
        chart_types_text},
    {"quillframe://guide/troubleshooting", "Troubleshooting",
        "What each failure class means: Hub not running, login gate, chart not ready, CE session limits.",
        troubleshooting_text},
    {"quillframe://guide/tool-contract", "Quillframe MCP tool contract",
        "Tool planes, kinds, release maturity, heads, and compatibility guarantees.", tool_contract_text},
    {"quillframe://guide/capabilities", "Chart head capabilities",
        "What Hub chart windows and Google Slides CE sessions support.", capabilities_text},
}};

enum GuideIndex : std::size_t { workflow, chart_types, troubleshooting, tool_contract, capabilities };

// The five URIs have five different lengths, so the length alone picks the one
// candidate; the byte comparison then makes the match exact (no case folding,
// trimming or decoding: a client must send the URI it was given).
constexpr const GuideResource* candidate_for_length(std::size_t length)
{
    switch (length) {
    case 27: return &guides[workflow];
    case 30: return &guides[chart_types];
    case 31: return &guides[capabilities];
    case 32: return &guides[tool_contract];
    case 34: return &guides[troubleshooting];
    default: return nullptr;
    }
}

static_assert([] {
    for (const auto& guide : guides)
        if (candidate_for_length(guide.uri.size()) != &guide)
            return false;
    return true;
}(), "each guide URI must have its own length");

} // namespace

nlohmann::json guide_resource_list()
{
    auto list = nlohmann::json::array();
    for (const auto& guide : guides) {
        list.push_back({
            {"uri", guide.uri},
            {"name", guide.name},
            {"description", guide.description},
            {"mimeType", markdown_mime_type},
        });
    }
    return list;
}

std::optional<std::string_view> guide_resource_text(std::string_view uri)
{
    const GuideResource* candidate = candidate_for_length(uri.size());
    if (candidate == nullptr || candidate->uri != uri)
        return std::nullopt;
    return candidate->text;
}

} // namespace mcp
