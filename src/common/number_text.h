#pragma once
// Numbers to and from text without the process locale. GTK sets the user's
// locale when the Hub starts, and under a comma-decimal locale strtod stops
// at the "." of "1.5" and printf writes "1,5"; std::from_chars and
// std::to_chars always use the "." of JSON and of our messages.

#include <optional>
#include <string>
#include <string_view>

namespace common {

// Reads a whole decimal number text as JSON writes numbers (sign, digits,
// fraction, exponent). A value too small for a double reads as zero of its sign; a
// value too large, or text that is not wholly a number, gives none.
[[nodiscard]] std::optional<double> read_double(std::string_view text);

// The shortest decimal text that reads back as the same double. Values from
// 1e-6 up to below 1e21 are written without an exponent and whole values
// without a fraction (5, 0.5, 1000000, 12345678901234567000); others with
// the exponent std::to_chars writes (1e+300, 1.5e-07).
[[nodiscard]] std::string shortest_number_text(double value);

// The same shortest digits, never with an exponent: 1e21 is written
// 1000000000000000000000 and 1e-7 as 0.0000001.
[[nodiscard]] std::string plain_number_text(double value);

// How our readers' messages show a floating value: std::to_chars' shortest
// form, with ".0" on a whole value so it reads as a float ("2.0", "1.5",
// "1e+16").
[[nodiscard]] std::string float_number_text(double value);

} // namespace common
