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
    // Absent or null: `when_absent`.
    [[nodiscard]] common::Result<bool> boolean_or(std::string_view key, bool when_absent) const;
    // Any value, null included; only an absent field fails.
    [[nodiscard]] common::Result<nlohmann::json> value(std::string_view key) const;
    [[nodiscard]] common::Result<std::uint32_t> u32(std::string_view key) const;

private:
    const nlohmann::json& m_record;
};

// Stores field after field into a request: each read is its own statement,
// so the fields are read in order, and the first failure is the one kept.
//     FieldReads reads;
//     reads(request.x, fields.number("x"));
//     if (reads.failure) return *reads.failure;
struct FieldReads {
    template <class T>
    void operator()(T& into, common::Result<T> read)
    {
        if (failure)
            return;
        if (read)
            into = std::move(*read);
        else
            failure = read.error();
    }
    std::optional<common::Error> failure;
};

[[nodiscard]] common::Error missing_field(std::string_view key);
[[nodiscard]] common::Error invalid_type(const nlohmann::json& value, std::string_view expected);

} // namespace hub::charts
