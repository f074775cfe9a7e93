#pragma once
// The lexical layer under the request readers: a position in the body text,
// white space, member names, strings, numbers and literals, and the faults
// with the texts clients see. The record reader, the value builder and the
// value skipper all read through one scanner so their faults name the same
// positions.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace hub::http {

enum class FaultKind { syntax, data };

// A reading fault. Thrown inside the readers only and caught at their edge
// (read_json_record, read_json_value): the readers are recursive and a fault
// always ends them.
struct Fault {
    FaultKind kind;
    std::string message;
    std::size_t position;
    std::string path;
};

// A number as written, kept with its source form so u32 checks and fault
// descriptions see exactly what the client wrote.
struct NumberToken {
    std::string source;
    bool negative = false;
    bool integer = true;
};

// "message at line L column C", with the member path in front when known.
[[nodiscard]] std::string format_fault(const Fault& fault, std::string_view text);

class JsonScanner {
public:
    explicit JsonScanner(std::string_view text) : m_text(text) {}

    [[nodiscard]] std::size_t position() const { return m_position; }
    [[nodiscard]] bool at_end() const { return m_position >= m_text.size(); }
    [[nodiscard]] char peek() const { return at_end() ? '\0' : m_text[m_position]; }
    void advance() { ++m_position; }
    void skip_whitespace();

    [[noreturn]] void fail(FaultKind kind, std::string message, std::string path = {}) const;
    [[noreturn]] void syntax(std::string message) const { fail(FaultKind::syntax, std::move(message)); }
    // Arrays and objects at this level (the body's own value is level 1)
    // are past the nesting limit.
    void check_depth(int level) const;

    // Reads a member name and the colon after it.
    [[nodiscard]] std::string read_key();
    // Reads the string at the opening quote.
    [[nodiscard]] std::string read_string();
    [[nodiscard]] NumberToken read_number();
    // Reads a string, number, true, false or null.
    [[nodiscard]] nlohmann::json read_scalar();
    // The double a number token stands for; a value beyond a double's range
    // is a syntax fault, as it is when read as a scalar.
    [[nodiscard]] double number_value(const NumberToken& number) const;

private:
    [[nodiscard]] unsigned read_hex4();

    std::string_view m_text;
    std::size_t m_position = 0;
};

} // namespace hub::http
