#pragma once
// The full Unicode upper-case mapping, as a sorted table of the code points
// whose upper-case form differs from themselves. Tool titles upper-case the
// first character of each word with it; the executable links no ICU. The
// table is generated at build time by tools/generate_upper_case_table.cpp.

#include <span>
#include <string_view>

namespace mcp::tools::detail {

struct UpperCaseMapping {
    char32_t code_point;
    std::string_view upper; // UTF-8, one or more code points
};

// Sorted by code_point, no duplicates.
[[nodiscard]] std::span<const UpperCaseMapping> upper_case_mappings();

} // namespace mcp::tools::detail
