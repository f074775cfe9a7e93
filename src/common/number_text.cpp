#include "common/number_text.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace common {

namespace {

// Whether a number text that does not fit a double lies below its range
// (an underflow) rather than above it: its decimal exponent, once the digits
// are normalised to 0.d..., is negative.
bool is_below_double_range(std::string_view text)
{
    if (!text.empty() && (text.front() == '-' || text.front() == '+'))
        text.remove_prefix(1);
    auto exponent_at = text.find_first_of("eE");
    std::string_view mantissa = text.substr(0, exponent_at);
    long long exponent = 0;
    if (exponent_at != std::string_view::npos) {
        std::string_view written = text.substr(exponent_at + 1);
        if (!written.empty() && written.front() == '+')
            written.remove_prefix(1);
        auto [end, error] = std::from_chars(written.data(), written.data() + written.size(), exponent);
        if (error == std::errc::result_out_of_range)
            return written.front() == '-';
    }
    auto point = mantissa.find('.');
    std::string_view whole = mantissa.substr(0, point);
    std::string_view fraction = point == std::string_view::npos ? std::string_view() : mantissa.substr(point + 1);
    auto first_digit = whole.find_first_not_of('0');
    if (first_digit != std::string_view::npos)
        return exponent + static_cast<long long>(whole.size() - first_digit) <= 0;
    auto first_fraction_digit = fraction.find_first_not_of('0');
    if (first_fraction_digit == std::string_view::npos)
        return true; // all zeros: never out of range, but zero is the answer
    return exponent - static_cast<long long>(first_fraction_digit) <= 0;
}

} // namespace

std::optional<double> read_double(std::string_view text)
{
    double value = 0;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    // from_chars takes no leading "+"; JSON numbers never carry one either.
    auto [stop, error] = std::from_chars(begin, end, value, std::chars_format::general);
    if (error == std::errc::result_out_of_range) {
        // from_chars reports overflow and underflow alike; only an overflow
        // loses the value.
        if (!is_below_double_range(text))
            return std::nullopt;
        return !text.empty() && text.front() == '-' ? -0.0 : 0.0;
    }
    if (error != std::errc() || stop != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

namespace {

enum class ExponentForm { outside_plain_range, never };

// Lays out the shortest round-trip digits of a finite value: the scientific
// form gives those digits and the decimal exponent.
std::string shortest_text(double value, ExponentForm form)
{
    char buffer[64];
    if (!std::isfinite(value)) {
        auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
        return std::string(buffer, end);
    }
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view scientific(buffer, static_cast<std::size_t>(end - buffer));
    auto exponent_at = scientific.find('e');
    int exponent = 0;
    std::string_view written = scientific.substr(exponent_at + 1);
    if (!written.empty() && written.front() == '+')
        written.remove_prefix(1);
    (void)std::from_chars(written.data(), written.data() + written.size(), exponent);
    if (form == ExponentForm::outside_plain_range && (exponent < -6 || exponent >= 21))
        return std::string(scientific);

    std::string_view mantissa = scientific.substr(0, exponent_at);
    std::string text;
    if (!mantissa.empty() && mantissa.front() == '-') {
        text.push_back('-');
        mantissa.remove_prefix(1);
    }
    std::string digits;
    for (char c : mantissa)
        if (c != '.')
            digits.push_back(c);
    if (exponent < 0) {
        text += "0.";
        text.append(static_cast<std::size_t>(-exponent - 1), '0');
        text += digits;
        return text;
    }
    auto whole_digits = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= whole_digits) {
        text += digits;
        text.append(whole_digits - digits.size(), '0');
        return text;
    }
    text.append(digits, 0, whole_digits);
    text.push_back('.');
    text.append(digits, whole_digits);
    return text;
}

} // namespace

std::string shortest_number_text(double value) { return shortest_text(value, ExponentForm::outside_plain_range); }

std::string plain_number_text(double value) { return shortest_text(value, ExponentForm::never); }

std::string float_number_text(double value)
{
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, error == std::errc() ? end : buffer);
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text;
}

} // namespace common
