#include "mcp/tool_call.h"

#include "common/elapsed.h"

#include "mcp/arg_validation.h"
#include "tool_table/release_gate.h"
#include "mcp/tools/call_tool.h"
#include "mcp/tools/catalogue.h"
#include "tool_table/chart_ref.h"
#include "mcp/tools/tool_result.h"

#include <chrono>

namespace mcp {

namespace {

using Clock = std::chrono::steady_clock;

nlohmann::json error_with_duration(std::string text, Clock::time_point started)
{
    return tools::text_tool_result(tools::append_duration(std::move(text), common::elapsed_ms(started)), true);
}

} // namespace

nlohmann::json run_tool_call(HubClient& hub, const std::string& name, const nlohmann::json& arguments_in)
{
    auto started = Clock::now();
    try {
        nlohmann::json arguments = arguments_in;
        tools::normalize_chart_type_arg(arguments);

        if (passes_maturity_gate(name)) {
            auto schema = tools::tool_input_schema(name);
            if (auto violation = validate_tool_arguments(name, schema ? &*schema : nullptr, arguments))
                return error_with_duration(std::move(*violation), started);
            if (auto refusal = check_head_capability(name, arguments))
                return error_with_duration(std::move(*refusal), started);
        }

        tools::ToolOutcome outcome = tools::call_tool(hub, name, std::move(arguments));
        if (!outcome.with_duration) {
            if (outcome.image_base64)
                return tools::image_tool_result(std::move(*outcome.image_base64), std::move(outcome.text));
            return tools::text_tool_result(std::move(outcome.text), outcome.is_error());
        }
        bool is_error = outcome.is_error();
        return tools::text_tool_result(tools::append_duration(std::move(outcome.text), common::elapsed_ms(started)), is_error);
    } catch (const std::exception& error) {
        // Nothing here should throw; should a library still do so, the client
        // gets an error result instead of a broken session.
        return error_with_duration(std::string("internal error: ") + error.what(), started);
    }
}

} // namespace mcp
