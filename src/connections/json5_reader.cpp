/*
 * Parses JSON5 text into an nlohmann::json value with a recursive-descent Parser that walks a
 * string_view by byte offset. Every fault throws a Failure carrying a message and the byte offset
 * it refers to. parse_json5, the only entry point, catches it, and place_of turns the offset into
 * a one-based line and column. Between tokens, skip_space passes over whitespace and comments.
 * Strings and keys are checked as UTF-8 through the common decoder. Numbers come out as int64,
 * uint64 or double depending on their form and size.
 */
#include "connections/json5_reader.h"

#include "common/ascii.h"
#include "common/utf8.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace connections {

namespace {

// Deep enough for any configuration file, shallow enough that a file of
// nested brackets cannot exhaust the stack.
constexpr int max_depth = 512;

// The exception that unwinds the whole parse: a message and the byte offset it points at, which is
// not always the current position.
struct Failure {
    std::string what;
    size_t at;
};

// Whitespace as JSON5 counts it: the ASCII spaces and line breaks, no-break space, byte order
// mark, line and paragraph separators and the other listed Unicode spaces, plus the range U+2000
// to U+200A.
bool is_json5_space(char32_t c)
{
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0xFEFF: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

// Any code point from U+0080 up that is not a space may start an unquoted key, so non-ASCII keys
// are accepted without looking at Unicode categories.
bool is_identifier_start(char32_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '_'
        || (c >= 0x80 && !is_json5_space(c));
}

// Later characters of a key may also be digits and the zero-width joiners, so "a1" is a key but
// "1a" is not.
bool is_identifier_part(char32_t c)
{
    return is_identifier_start(c) || (c >= '0' && c <= '9') || c == 0x200C || c == 0x200D;
}

class Parser {
public:
    explicit Parser(std::string_view text) : m_text(text) {}

    // The text must be exactly one value with only spaces and comments around it; "{} {}" fails
    // with "trailing characters" at the second brace.
    nlohmann::json document()
    {
        skip_space();
        auto value = parse_value(0);
        skip_space();
        if (m_position < m_text.size())
            fail("trailing characters");
        return value;
    }

private:
    // Throws rather than returns, so every parse function stops at the first fault; callers pass
    // an earlier offset when the fault is best shown at the start of a token, such as an opening
    // quote.
    [[noreturn]] void fail(std::string what, std::optional<size_t> at = std::nullopt)
    {
        throw Failure {std::move(what), at.value_or(m_position)};
    }

    bool at_end() const { return m_position >= m_text.size(); }
    // Past the end this yields '\0', which none of the callers' tests accept, so loops and
    // lookaheads stop at the end without separate bounds checks.
    char peek(size_t ahead = 0) const
    {
        return m_position + ahead < m_text.size() ? m_text[m_position + ahead] : '\0';
    }
    common::Utf8Sequence peek_code_point() const
    {
        return common::decode_utf8_sequence(m_text.substr(m_position));
    }
    // Advances only on a full match, so a failed try leaves the position unchanged for the next
    // alternative.
    bool take(std::string_view word)
    {
        if (m_text.substr(m_position, word.size()) != word)
            return false;
        m_position += word.size();
        return true;
    }

    // Stops at the first byte that is neither a comment nor a space, including invalid UTF-8, and
    // leaves that byte for the caller to report.
    void skip_space()
    {
        while (!at_end()) {
            char c = peek();
            if (c == '/' && peek(1) == '/') {
                // A line comment ends before \n, \r or a line or paragraph separator; the next
                // pass then consumes that terminator as whitespace.
                while (!at_end() && peek() != '\n' && peek() != '\r' && !starts_line_separator())
                    ++m_position;
                continue;
            }
            if (c == '/' && peek(1) == '*') {
                size_t start = m_position;
                auto end = m_text.find("*/", m_position + 2);
                if (end == std::string_view::npos)
                    fail("unterminated comment", start);
                m_position = end + 2;
                continue;
            }
            // No JSON5 token starts with '/', so a lone slash is reported here with a precise
            // message.
            if (c == '/')
                fail("unexpected character '/'");
            auto sequence = peek_code_point();
            if (!sequence.valid || !is_json5_space(sequence.code_point))
                return;
            m_position += sequence.length;
        }
    }

    bool starts_line_separator() const
    {
        auto sequence = peek_code_point();
        return sequence.valid && (sequence.code_point == 0x2028 || sequence.code_point == 0x2029);
    }

    nlohmann::json parse_value(int depth)
    {
        // Each object or array level adds one to depth, so nesting is cut off at about 512
        // brackets instead of recursing further.
        if (depth > max_depth)
            fail("nesting too deep");
        if (at_end())
            fail("unexpected end of input");
        char c = peek();
        if (c == '{')
            return parse_object(depth + 1);
        if (c == '[')
            return parse_array(depth + 1);
        if (c == '"' || c == '\'')
            return parse_string();
        // Keywords are tried before numbers, and 'I' and 'N' lead to parse_number for Infinity and
        // NaN, so an unknown word such as "nil" ends in describe_unexpected.
        if (take("null"))
            return check_word_end(), nlohmann::json(nullptr);
        if (take("true"))
            return check_word_end(), nlohmann::json(true);
        if (take("false"))
            return check_word_end(), nlohmann::json(false);
        if (c == '-' || c == '+' || c == '.' || (c >= '0' && c <= '9') || c == 'I' || c == 'N')
            return parse_number();
        fail(describe_unexpected());
    }

    // "nullx" is not null followed by garbage the caller would report less clearly.
    void check_word_end()
    {
        if (at_end())
            return;
        auto sequence = peek_code_point();
        if (sequence.valid && is_identifier_part(sequence.code_point))
            fail(describe_unexpected());
    }

    std::string describe_unexpected()
    {
        if (at_end())
            return "unexpected end of input";
        auto sequence = peek_code_point();
        if (!sequence.valid)
            return "invalid UTF-8";
        // Only printable ASCII is quoted in the message; control characters and non-ASCII code
        // points are described without being echoed.
        if (sequence.code_point < 0x20 || sequence.code_point >= 0x7F)
            return "unexpected character";
        return std::string("unexpected character '") + peek() + "'";
    }

    nlohmann::json parse_object(int depth)
    {
        ++m_position; // '{'
        auto object = nlohmann::json::object();
        skip_space();
        while (true) {
            if (at_end())
                fail("unterminated object");
            if (peek() == '}') {
                ++m_position;
                return object;
            }
            // A quoted key goes through the same string reader as values, so escapes and either
            // quote work there; anything else must be an identifier, and a stray character such as
            // a second comma yields "expected an object key".
            std::string key = peek() == '"' || peek() == '\'' ? parse_string_text() : parse_identifier();
            skip_space();
            if (peek() != ':')
                fail(at_end() ? "unexpected end of input" : "expected ':' after an object key");
            ++m_position;
            skip_space();
            // Assignment overwrites, so for {a:1,a:2} the key a ends with 2.
            object[key] = parse_value(depth);
            skip_space();
            // After a comma the loop starts over and accepts a closing brace there, which is what
            // permits a trailing comma; without a comma only '}' may follow.
            if (peek() == ',') {
                ++m_position;
                skip_space();
                continue;
            }
            // Loops back so the check at the top consumes the closing brace.
            if (peek() == '}')
                continue;
            fail(at_end() ? "unterminated object" : "expected ',' or '}' in an object");
        }
    }

    nlohmann::json parse_array(int depth)
    {
        ++m_position; // '['
        auto array = nlohmann::json::array();
        skip_space();
        while (true) {
            if (at_end())
                fail("unterminated array");
            if (peek() == ']') {
                ++m_position;
                return array;
            }
            // A leading or doubled comma reaches parse_value and fails there, since no value
            // starts with ','.
            array.push_back(parse_value(depth));
            skip_space();
            if (peek() == ',') {
                ++m_position;
                skip_space();
                continue;
            }
            if (peek() == ']')
                continue;
            fail(at_end() ? "unterminated array" : "expected ',' or ']' in an array");
        }
    }

    // Reads from the current position and yields at most 0xFFFF, so the caller combines surrogate
    // pairs; running off the end fails because peek gives '\0'.
    char32_t parse_unicode_escape()
    {
        // After "\u": exactly four hex digits.
        char32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            // A result above 15 marks a character that is not a hex digit.
            unsigned digit = common::hex_digit_value(peek());
            if (digit > 15)
                fail("invalid \\u escape");
            value = value * 16 + digit;
            ++m_position;
        }
        return value;
    }

    std::string parse_identifier()
    {
        size_t start = m_position;
        std::string name;
        bool first = true;
        while (!at_end()) {
            char32_t code_point;
            size_t here = m_position;
            if (peek() == '\\') {
                if (peek(1) != 'u')
                    fail("invalid escape in an object key");
                m_position += 2;
                code_point = parse_unicode_escape();
            } else {
                auto sequence = peek_code_point();
                if (!sequence.valid)
                    fail("invalid UTF-8");
                code_point = sequence.code_point;
                if (!(first ? is_identifier_start(code_point) : is_identifier_part(code_point)))
                    break;
                m_position += sequence.length;
            }
            if (!(first ? is_identifier_start(code_point) : is_identifier_part(code_point)))
                fail("invalid character in an object key", here);
            common::append_utf8(name, code_point);
            first = false;
        }
        // An empty name means the first character could not start a key.
        if (name.empty())
            fail(at_end() ? "unterminated object" : "expected an object key", start);
        return name;
    }

    nlohmann::json parse_string() { return nlohmann::json(parse_string_text()); }

    // Either quote may open a string and only the same one closes it, so 'say "hi"' needs no
    // escapes; valid UTF-8 is copied byte for byte, and a raw line or paragraph separator is
    // allowed while a raw \n or \r is not.
    std::string parse_string_text()
    {
        size_t start = m_position;
        char quote = peek();
        ++m_position;
        std::string out;
        while (true) {
            // Reported at the opening quote rather than at the end of the text.
            if (at_end())
                fail("unterminated string", start);
            char c = peek();
            if (c == quote) {
                ++m_position;
                return out;
            }
            if (c == '\n' || c == '\r')
                fail("line break in a string");
            if (c == '\\') {
                parse_escape(out);
                continue;
            }
            auto sequence = peek_code_point();
            if (!sequence.valid)
                fail("invalid UTF-8");
            out.append(m_text.substr(m_position, sequence.length));
            m_position += sequence.length;
        }
    }

    void parse_escape(std::string& out)
    {
        size_t start = m_position;
        ++m_position; // '\'
        if (at_end())
            fail("unterminated string");
        char c = peek();
        switch (c) {
        case '"': case '\'': case '\\': case '/':
            out += c; ++m_position; return;
        case 'b': out += '\b'; ++m_position; return;
        case 'f': out += '\f'; ++m_position; return;
        case 'n': out += '\n'; ++m_position; return;
        case 'r': out += '\r'; ++m_position; return;
        case 't': out += '\t'; ++m_position; return;
        case 'v': out += '\v'; ++m_position; return;
        // \0 is the NUL character only when no digit follows; "\01" fails, as do \1 to \9 below,
        // so no octal escape is accepted.
        case '0':
            if (peek(1) >= '0' && peek(1) <= '9')
                fail("invalid escape", start);
            out += '\0';
            ++m_position;
            return;
        // A backslash before a line break joins the lines and adds nothing; \r\n counts as one
        // break.
        case '\n':
            ++m_position; // a line continuation
            return;
        case '\r':
            ++m_position;
            if (peek() == '\n')
                ++m_position;
            return;
        // \xHH names a code point from 0 to 255 and is written as UTF-8, so \xE9 becomes the two
        // bytes of U+00E9 rather than the single byte 0xE9.
        case 'x': {
            ++m_position;
            unsigned high = common::hex_digit_value(peek());
            unsigned low = common::hex_digit_value(peek(1));
            if (high > 15 || low > 15)
                fail("invalid \\x escape", start);
            m_position += 2;
            common::append_utf8(out, static_cast<char32_t>(high * 16 + low));
            return;
        }
        case 'u': {
            ++m_position;
            char32_t unit = parse_unicode_escape();
            if (unit >= 0xDC00 && unit <= 0xDFFF)
                fail("unpaired surrogate in a \\u escape", start);
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                if (peek() != '\\' || peek(1) != 'u')
                    fail("unpaired surrogate in a \\u escape", start);
                m_position += 2;
                char32_t low = parse_unicode_escape();
                if (low < 0xDC00 || low > 0xDFFF)
                    fail("unpaired surrogate in a \\u escape", start);
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            }
            common::append_utf8(out, unit);
            return;
        }
        default:
            break;
        }
        if (c >= '1' && c <= '9')
            fail("invalid escape", start);
        // Any other character stands for itself; a line separator is a continuation.
        auto sequence = peek_code_point();
        if (!sequence.valid)
            fail("invalid UTF-8");
        if (sequence.code_point != 0x2028 && sequence.code_point != 0x2029)
            out.append(m_text.substr(m_position, sequence.length));
        m_position += sequence.length;
    }

    // The sign is read first and applies to Infinity, hexadecimal and decimal forms alike;
    // digits_start later marks the text after the sign.
    nlohmann::json parse_number()
    {
        size_t start = m_position;
        bool negative = false;
        if (peek() == '+' || peek() == '-') {
            negative = peek() == '-';
            ++m_position;
        }
        if (take("Infinity")) {
            check_word_end();
            return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        }
        // The sign is dropped for NaN, so -NaN gives the same quiet NaN.
        if (take("NaN")) {
            check_word_end();
            return std::numeric_limits<double>::quiet_NaN();
        }
        if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'X'))
            return parse_hex(start, negative);

        size_t digits_start = m_position;
        size_t integer_digits = 0;
        while (peek() >= '0' && peek() <= '9') {
            ++m_position;
            ++integer_digits;
        }
        // A single 0 is allowed, and so is 0.5, but "007" fails.
        if (integer_digits > 1 && m_text[digits_start] == '0')
            fail("leading zero in a number", start);
        bool is_integer = true;
        size_t fraction_digits = 0;
        if (peek() == '.') {
            is_integer = false;
            ++m_position;
            while (peek() >= '0' && peek() <= '9') {
                ++m_position;
                ++fraction_digits;
            }
        }
        // At least one digit must stand on one side of the point: ".5" and "5." pass, while "."
        // and a bare sign fail.
        if (integer_digits == 0 && fraction_digits == 0)
            fail("invalid number", start);
        if (peek() == 'e' || peek() == 'E') {
            is_integer = false;
            ++m_position;
            if (peek() == '+' || peek() == '-')
                ++m_position;
            size_t exponent_digits = 0;
            while (peek() >= '0' && peek() <= '9') {
                ++m_position;
                ++exponent_digits;
            }
            if (exponent_digits == 0)
                fail("invalid number", start);
        }
        check_word_end();
        std::string_view digits = m_text.substr(digits_start, m_position - digits_start);
        // Integers become int64 when they fit, else uint64 for large positive ones. The negative
        // path parses with the '-' attached, so -9223372036854775808 still fits. Anything
        // from_chars rejects, such as a value beyond uint64, falls through to the double path.
        if (is_integer) {
            if (!negative) {
                std::uint64_t value = 0;
                auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
                if (error == std::errc() && end == digits.data() + digits.size())
                    return value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                        ? nlohmann::json(static_cast<std::int64_t>(value))
                        : nlohmann::json(value);
            } else {
                std::string signed_digits = "-" + std::string(digits);
                std::int64_t value = 0;
                auto [end, error]
                    = std::from_chars(signed_digits.data(), signed_digits.data() + signed_digits.size(), value);
                if (error == std::errc() && end == signed_digits.data() + signed_digits.size())
                    return value;
            }
        }
        // from_chars does not take "5." or ".5" the way JSON5 writes them.
        std::string normal;
        // Trace for ".5": normal starts as "0" and becomes "0.5"; for "5.e3" a '0' is put after
        // the point, giving "5.0e3".
        if (digits.front() == '.')
            normal = "0";
        for (size_t i = 0; i < digits.size(); ++i) {
            normal += digits[i];
            if (digits[i] == '.' && (i + 1 == digits.size() || digits[i + 1] < '0' || digits[i + 1] > '9'))
                normal += '0';
        }
        double value = 0;
        auto [end, error] = std::from_chars(normal.data(), normal.data() + normal.size(), value);
        // On out-of-range, from_chars leaves value untouched, so overflows picks infinity for huge
        // magnitudes and zero for tiny ones; the sign is applied afterwards.
        if (error == std::errc::result_out_of_range)
            value = overflows(normal) ? std::numeric_limits<double>::infinity() : 0.0;
        else if (error != std::errc() || end != normal.data() + normal.size())
            fail("invalid number", start);
        return negative ? -value : value;
    }

    // Whether a number too large or too small for a double is large: its
    // first significant digit stands at a positive power of ten.
    static bool overflows(std::string_view digits)
    {
        // The written exponent is capped at 10^12 so a long run of exponent digits cannot overflow
        // the long long.
        long long exponent = 0;
        if (auto e = digits.find_first_of("eE"); e != std::string_view::npos) {
            std::string_view written = digits.substr(e + 1);
            bool below = written.starts_with('-');
            if (written.starts_with('+') || written.starts_with('-'))
                written.remove_prefix(1);
            for (char digit : written)
                exponent = std::min(exponent * 10 + (digit - '0'), 1'000'000'000'000LL);
            if (below)
                exponent = -exponent;
            digits = digits.substr(0, e);
        }
        auto point = digits.find('.');
        std::string_view whole = digits.substr(0, point);
        std::string_view fraction = point == std::string_view::npos ? std::string_view() : digits.substr(point + 1);
        // The test is the exponent plus the number of digits from the first nonzero one to the
        // point: "12e400" gives 2 + 400 > 0, so infinity. For a pure fraction the leading zeros
        // count against it, so "0.05e1" gives 1 - 1 = 0, which counts as small.
        auto first = whole.find_first_not_of('0');
        if (first != std::string_view::npos)
            return static_cast<long long>(whole.size() - first) + exponent > 0;
        auto leading = fraction.find_first_not_of('0');
        if (leading == std::string_view::npos)
            return false;
        return exponent - static_cast<long long>(leading) > 0;
    }

    // Accumulates an exact uint64 and a double side by side; once another digit would push bits
    // past 64, the double is returned instead.
    nlohmann::json parse_hex(size_t start, bool negative)
    {
        m_position += 2;
        std::uint64_t value = 0;
        double wide = 0;
        bool overflow = false;
        size_t count = 0;
        while (common::hex_digit_value(peek()) <= 15) {
            unsigned digit = common::hex_digit_value(peek());
            if (value > (std::numeric_limits<std::uint64_t>::max() >> 4))
                overflow = true;
            value = (value << 4) | digit;
            wide = wide * 16 + digit;
            ++m_position;
            ++count;
        }
        if (count == 0)
            fail("invalid hexadecimal number", start);
        check_word_end();
        if (overflow)
            return negative ? -wide : wide;
        if (!negative) {
            if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return static_cast<std::int64_t>(value);
            return value;
        }
        // A negative value whose magnitude is up to 2^63 becomes int64 through unsigned
        // wrap-around: -0x1 gives 0 - 1 = 2^64 - 1, read as -1. Larger magnitudes become a
        // negative double.
        if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1)
            return static_cast<std::int64_t>(0 - value);
        return -static_cast<double>(value);
    }

    std::string_view m_text;
    size_t m_position = 0;
};

// Turns a byte offset into a one-based line and column: only \n starts a new line, and each UTF-8
// sequence counts as one column, so a two-byte é moves the column by one.
std::string place_of(std::string_view text, size_t at)
{
    size_t line = 1;
    size_t column = 1;
    size_t position = 0;
    while (position < at && position < text.size()) {
        auto sequence = common::decode_utf8_sequence(text.substr(position));
        if (text[position] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
        position += sequence.length;
    }
    return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

} // namespace

common::Result<nlohmann::json> parse_json5(std::string_view text)
{
    try {
        return Parser(text).document();
    } catch (const Failure& failure) {
        return common::Error(failure.what + place_of(text, failure.at));
    }
}

} // namespace connections
