#include "mcp/tools/tool_result.h"

#include "common/unicode_trim.h"

namespace mcp::tools {

nlohmann::json text_tool_result(std::string text, bool is_error)
{
    nlohmann::json item = {{"type", "text"}, {"text", std::move(text)}};
    return {{"content", nlohmann::json::array({std::move(item)})}, {"isError", is_error}};
}

nlohmann::json image_tool_result(std::string base64_png, std::string text)
{
    nlohmann::json image = {{"type", "image"}, {"data", std::move(base64_png)}, {"mimeType", "image/png"}};
    nlohmann::json caption = {{"type", "text"}, {"text", std::move(text)}};
    return {{"content", nlohmann::json::array({std::move(image), std::move(caption)})}, {"isError", false}};
}

std::string append_duration(std::string text, uint64_t elapsed_ms)
{
    if (common::trim_unicode_whitespace(text).starts_with("{")) {
        // A text that looks like JSON but is not one object is left alone:
        // appending a line would make it neither valid JSON nor key: value lines.
        auto document = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
        if (document.is_discarded() || !document.is_object())
            return text;
        document["duration_ms"] = elapsed_ms;
        return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    text += "\nduration_ms: ";
    text += std::to_string(elapsed_ms);
    return text;
}

} // namespace mcp::tools
