#pragma once
// The outcome of one tool and the MCP tool result objects built from it.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace mcp::tools {

// What a tool handler answers: a text, marked as success or error. A failing
// tool is an ordinary outcome, never a JSON-RPC error.
struct ToolOutcome {
    enum class Kind { success, error };
    Kind kind = Kind::success;
    std::string text;
    // A chart preview's PNG (base64), shown before the text.
    std::optional<std::string> image_base64;
    // A finished preview goes out as it is; every other outcome gets the
    // elapsed time added.
    bool with_duration = true;

    [[nodiscard]] static ToolOutcome ok(std::string text) { return {Kind::success, std::move(text), std::nullopt, true}; }
    [[nodiscard]] static ToolOutcome failure(std::string text) { return {Kind::error, std::move(text), std::nullopt, true}; }
    [[nodiscard]] static ToolOutcome preview(std::optional<std::string> image_base64, std::string text)
    {
        return {Kind::success, std::move(text), std::move(image_base64), false};
    }
    [[nodiscard]] bool is_error() const { return kind == Kind::error; }
};

// {"content": [{"type": "text", "text": text}], "isError": is_error}
[[nodiscard]] nlohmann::json text_tool_result(std::string text, bool is_error);
// An image item (base64 PNG) followed by a text item; never an error.
[[nodiscard]] nlohmann::json image_tool_result(std::string base64_png, std::string text);

// Adds the elapsed time: as the member "duration_ms" of a text that is one
// JSON object (re-printed with two-space indentation), unchanged for a text
// that starts with "{" but is not one, else as a last line "duration_ms: N".
[[nodiscard]] std::string append_duration(std::string text, uint64_t elapsed_ms);

} // namespace mcp::tools
