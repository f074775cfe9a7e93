#include "tool_table/release_gate.h"

#include "common/ascii.h"
#include "common/env.h"
#include "common/unicode_trim.h"
#include "tool_table/chart_ref.h"

#include <algorithm>

namespace mcp {

BuildEnvironment classify_build_env(std::optional<std::string_view> value)
{
    if (!value)
        return BuildEnvironment::unknown;
    std::string word = common::ascii_lowercase(common::trim_unicode_whitespace(*value));
    if (word == "production")
        return BuildEnvironment::production;
    if (word == "acceptance")
        return BuildEnvironment::acceptance;
    return BuildEnvironment::unknown;
}

bool passes_maturity_gate(std::string_view tool_name)
{
    const ToolRegistryEntry* entry = find_tool_entry(tool_name);
    return !entry || entry->maturity == ToolMaturity::public_release || common::is_acceptance_build();
}

std::string capability_error_payload(std::string_view tool_name, ChartHead head, ToolCapability capability)
{
    nlohmann::json detail = {
        {"capability", std::string(tool_capability_name(capability))},
        {"code", "quillframe.capability_unavailable"},
        {"head", std::string(chart_head_name(head))},
        {"tool", std::string(tool_name)},
    };
    nlohmann::json payload = {{"error", std::move(detail)}};
    return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::string> check_head_capability(std::string_view tool_name, const nlohmann::json& arguments)
{
    const ToolRegistryEntry* entry = find_tool_entry(tool_name);
    if (!entry)
        return std::nullopt;
    auto chart_ref = tools::json_str_field(arguments, "chart_ref");
    if (!chart_ref)
        return std::nullopt;
    ChartHead head = tools::parse_chart_ref(*chart_ref).head;
    std::string head_name(chart_head_name(head));
    std::string tool(tool_name);

    if (std::find(entry->heads.begin(), entry->heads.end(), head) == entry->heads.end()) {
        // The payload names write_chart here whatever the tool needs: the chart
        // cannot be worked on through this head at all.
        return tool + " is unsupported on " + head_name + " charts.\n"
            + capability_error_payload(tool_name, head, ToolCapability::write_chart);
    }
    if (head == ChartHead::ce || head == ChartHead::pptx) {
        for (ToolCapability capability : entry->capabilities) {
            if (capability != ToolCapability::export_svg && capability != ToolCapability::native_dialog)
                continue;
            return tool + " requires " + std::string(tool_capability_name(capability)) + " on " + head_name
                + " charts.\n" + capability_error_payload(tool_name, head, capability);
        }
    }
    return std::nullopt;
}

} // namespace mcp
