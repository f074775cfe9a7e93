#include "common/json_limits.h"

namespace common {

namespace {

// Bytes that continue a number or a literal (true, false, null); anything
// else ends one.
bool is_scalar_byte(unsigned char byte)
{
    return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || byte == '+'
        || byte == '-' || byte == '.';
}

} // namespace

std::string byte_count_text(std::size_t bytes)
{
    constexpr std::size_t mebibyte = 1024 * 1024;
    if (bytes >= mebibyte && bytes % mebibyte == 0)
        return std::to_string(bytes / mebibyte) + " MiB";
    return std::to_string(bytes) + " bytes";
}

bool JsonCostMeter::pass(std::string description)
{
    m_passed = std::move(description);
    return false;
}

bool JsonCostMeter::feed(std::string_view bytes)
{
    if (exceeded())
        return false;
    // Counted byte by byte, so a text fed in pieces passes the same limit
    // first as the whole text would.
    for (char character : bytes) {
        if (++m_bytes > m_limits.max_bytes)
            return pass("more than " + byte_count_text(m_limits.max_bytes));
        auto byte = static_cast<unsigned char>(character);
        if (m_in_string) {
            if (m_escaped) {
                m_escaped = false;
            } else if (byte == '\\') {
                m_escaped = true;
            } else if (byte == '"') {
                m_in_string = false;
                continue;
            }
            if (++m_text_bytes > m_limits.max_text_bytes)
                return pass("a text longer than " + byte_count_text(m_limits.max_text_bytes));
            continue;
        }
        if (is_scalar_byte(byte)) {
            if (!m_in_scalar) {
                m_in_scalar = true;
                if (++m_values > m_limits.max_values)
                    return pass("more than " + std::to_string(m_limits.max_values) + " values");
            }
            continue;
        }
        m_in_scalar = false;
        switch (byte) {
        case '"':
            m_in_string = true;
            m_text_bytes = 0;
            if (++m_values > m_limits.max_values)
                return pass("more than " + std::to_string(m_limits.max_values) + " values");
            break;
        case '[':
        case '{':
            if (++m_values > m_limits.max_values)
                return pass("more than " + std::to_string(m_limits.max_values) + " values");
            if (++m_depth > m_limits.max_depth)
                return pass("nested deeper than " + std::to_string(m_limits.max_depth) + " levels");
            break;
        case ']':
        case '}':
            if (m_depth > 0)
                --m_depth;
            break;
        default:
            break;
        }
    }
    return true;
}

std::optional<std::string> json_cost_exceeded(std::string_view text, const JsonLimits& limits)
{
    JsonCostMeter meter(limits);
    if (meter.feed(text))
        return std::nullopt;
    return meter.passed_limit();
}

} // namespace common
