#pragma once
// The catalogue's own data: per tool its behaviour hints, description text
// and input schema builder. The registry decides which tools exist and their
// order; these entries only describe them, looked up by exact name.

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

namespace mcp::tools::catalogue {

struct ToolHints {
    bool read_only = false;
    bool destructive = false;
    bool idempotent = false;
};

inline constexpr ToolHints reads_only {.read_only = true, .destructive = false, .idempotent = true};
inline constexpr ToolHints rewrites_state {.read_only = false, .destructive = true, .idempotent = true};
inline constexpr ToolHints changes_state {.read_only = false, .destructive = true, .idempotent = false};
inline constexpr ToolHints creates_output {};

struct CatalogueEntry {
    std::string_view name;
    ToolHints hints;
    std::string_view description;
    nlohmann::json (*input_schema)();
};

// The entries, grouped the way the tools are: finding and reading charts;
// preview, window, creation and batch tools; styling tools.
[[nodiscard]] std::span<const CatalogueEntry> discovery_entries();
[[nodiscard]] std::span<const CatalogueEntry> creation_entries();
[[nodiscard]] std::span<const CatalogueEntry> styling_entries();

// Exact, case-sensitive look-up over all groups; nullptr when absent.
[[nodiscard]] const CatalogueEntry* find_catalogue_entry(std::string_view name);

// Small builders for the schemas written out in the entries. Every object
// schema they make refuses members it does not list.
[[nodiscard]] nlohmann::json typed(std::string_view type);
[[nodiscard]] nlohmann::json described(nlohmann::json schema, std::string_view description);
[[nodiscard]] nlohmann::json bounded_integer(unsigned minimum, std::optional<unsigned> maximum = std::nullopt);
[[nodiscard]] nlohmann::json string_enum(std::initializer_list<std::string_view> values);
[[nodiscard]] nlohmann::json nullable_number();
// {"type":"object","additionalProperties":true}: members not listed here.
[[nodiscard]] nlohmann::json open_object();
[[nodiscard]] nlohmann::json object_schema(
    nlohmann::json properties, std::initializer_list<std::string_view> required = {});
// The common shape of a tool that takes only the chart reference.
[[nodiscard]] nlohmann::json chart_ref_only_schema();
// A tool that takes no arguments at all: any member is refused.
[[nodiscard]] nlohmann::json no_arguments_schema();

} // namespace mcp::tools::catalogue
