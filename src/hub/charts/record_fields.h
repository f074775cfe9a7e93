#pragma once
// Reading one field of a record that a page command carries (the popover and
// context-menu requests), with the reasons the argument reader gives:
// "missing field `x`", "invalid type: string \"a\", expected f64".

#include "common/result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hub::charts {

class RecordFields {
public:
    explicit RecordFields(const nlohmann::json& record) : m_record(record) {}

    [[nodiscard]] const nlohmann::json* find(std::string_view key) const;
    [[nodiscard]] common::Result<std::string> text(std::string_view key) const;
    // Absent or null: none.
    [[nodiscard]] common::Result<std::optional<std::string>> optional_text(std::string_view key) const;
    [[nodiscard]] common::Result<double> number(std::string_view key) const;
    [[nodiscard]] common::Result<std::optional<double>> optional_number(std::string_view key) const;
    [[nodiscard]] common::Result<std::optional<bool>> optional_boolean(std::string_view key) const;
    [[nodiscard]] common::Result<std::uint32_t> u32(std::string_view key) const;

private:
    const nlohmann::json& m_record;
};

[[nodiscard]] common::Error missing_field(std::string_view key);
[[nodiscard]] common::Error invalid_type(const nlohmann::json& value, std::string_view expected);

} // namespace hub::charts
