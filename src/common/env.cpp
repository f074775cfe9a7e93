/*
 * Reads environment variables as UTF-8 strings and turns the product's switches into booleans,
 * each with its own accepted spelling, reading the environment anew on every call.
 */
#include "common/env.h"

#include "common/ascii.h"
#include "common/unicode_trim.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace common {

namespace {

// An unset or non-UTF-8 value counts as off, whatever the predicate accepts.
bool env_matches(const char* name, bool (*accepts)(std::string_view))
{
    auto value = read_env(name);
    return value && accepts(*value);
}

} // namespace

std::optional<std::string> read_env(const char* name)
{
    const char* raw = std::getenv(name);
    if (!raw)
        return std::nullopt;
    std::string value(raw);
    // Invalid UTF-8 is treated the same as an unset variable.
    if (!is_valid_utf8(value))
        return std::nullopt;
    return value;
}

bool is_exact_true_switch(std::string_view value)
{
    return value == "1" || value == "yes" || value == "YES" || value == "true" || value == "TRUE";
}

bool is_one_or_true_any_case(std::string_view value)
{
    // Only ASCII letters fold, so "tRuE" passes whatever the locale; " 1" does not, since nothing
    // is trimmed.
    return value == "1" || ascii_lowercase(value) == "true";
}

bool mcp_mode_env_on() { return env_matches("QUILLFRAME_MCP_MODE", is_exact_true_switch); }
bool mcp_debug_env_on() { return env_matches("QUILLFRAME_MCP_DEBUG", is_one_or_true_any_case); }
bool dev_tools_env_on() { return env_matches("QUILLFRAME_DEV_TOOLS", is_one_or_true_any_case); }
bool require_auth_env_on() { return env_matches("QUILLFRAME_MCP_REQUIRE_AUTH", is_exact_true_switch); }

bool silent_boot_env_on()
{
    return env_matches("QUILLFRAME_SILENT_BOOT", [](std::string_view value) {
        // Unicode whitespace is trimmed before folding, so " Yes " counts as on.
        auto word = ascii_lowercase(trim_unicode_whitespace(value));
        return word == "1" || word == "yes" || word == "true";
    });
}

bool no_autolaunch_env_on()
{
    // Exact and lowercase only: "TRUE" reads as off here.
    return env_matches("QUILLFRAME_MCP_NO_AUTOLAUNCH",
        [](std::string_view value) { return value == "1" || value == "true"; });
}

bool is_acceptance_build()
{
    auto value = read_env("QUILLFRAME_ENV");
    // The fallback is read only when QUILLFRAME_ENV is unset or not UTF-8; a set QUILLFRAME_ENV
    // with another word wins.
    if (!value)
        value = read_env("QUILLFRAME_HUB_ENV");
    return value && ascii_lowercase(trim_unicode_whitespace(*value)) == "acceptance";
}

} // namespace common
