#pragma once
// The one table of MCP tools: which chart heads each tool works on, which
// capabilities it needs and how far it is released. The catalogue, the
// batch-op names, the apply_chart_ops enum and the release gates all read it.

#include <cstddef>
#include <span>
#include <string_view>

namespace mcp {

enum class ChartHead { hub = 0, ce = 1, pptx = 2 };
enum class ToolCapability {
    read_chart = 0, write_chart, render, export_png, export_svg, native_dialog, browser_bridge, presentation_access
};
enum class ToolMaturity { public_release = 0, preview = 1, internal = 2 };

struct ToolRegistryEntry {
    std::string_view name;
    std::span<const ChartHead> heads;
    std::span<const ToolCapability> capabilities;
    ToolMaturity maturity;
};

inline constexpr size_t tool_count = 32;

// All rows in registry order.
[[nodiscard]] std::span<const ToolRegistryEntry> tool_registry();
// Exact, case-sensitive look-up; nullptr when no row has that name.
[[nodiscard]] const ToolRegistryEntry* find_tool_entry(std::string_view name);

[[nodiscard]] std::string_view chart_head_name(ChartHead head);
[[nodiscard]] std::string_view tool_capability_name(ToolCapability capability);

} // namespace mcp
