#include "hub/http/json_scanner.h"

#include "common/number_text.h"
#include "common/ascii.h"
#include "common/utf8.h"
#include "hub/http/record_reader.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace hub::http {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

} // namespace

std::string format_fault(const Fault& fault, std::string_view text)
{
    std::size_t consumed = std::min(fault.position, text.size());
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < consumed; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    // Columns count the bytes of the line read so far, as the position of
    // the last byte read (0 when nothing of the line was read).
    std::size_t column = consumed - line_start;
    std::string detail = fault.path.empty() ? std::string() : fault.path + ": ";
    detail += fault.message + " at line " + std::to_string(line) + " column " + std::to_string(column);
    return detail;
}

void JsonScanner::skip_whitespace()
{
    while (m_position < m_text.size()) {
        char c = m_text[m_position];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return;
        ++m_position;
    }
}

void JsonScanner::fail(FaultKind kind, std::string message, std::string path) const
{
    throw Fault { kind, std::move(message), m_position, std::move(path) };
}

void JsonScanner::check_depth(int level) const
{
    if (level >= max_nesting_depth)
        syntax("recursion limit exceeded");
}

std::string JsonScanner::read_key()
{
    skip_whitespace();
    if (at_end())
        syntax("EOF while parsing an object");
    if (peek() != '"')
        syntax("key must be a string");
    auto key = read_string();
    skip_whitespace();
    if (at_end())
        syntax("EOF while parsing an object");
    if (peek() != ':')
        syntax("expected `:`");
    advance();
    return key;
}

double JsonScanner::number_value(const NumberToken& number) const
{
    auto value = common::read_double(number.source);
    if (!value)
        syntax("number out of range");
    return *value;
}

nlohmann::json JsonScanner::read_scalar()
{
    char c = peek();
    if (c == '"')
        return read_string();
    if (c == '-' || is_digit(c)) {
        auto number = read_number();
        if (number.integer) {
            const char* first = number.source.data();
            const char* last = first + number.source.size();
            if (number.negative) {
                int64_t value = 0;
                if (std::from_chars(first, last, value).ec == std::errc())
                    return value;
            } else {
                uint64_t value = 0;
                if (std::from_chars(first, last, value).ec == std::errc())
                    return value;
            }
        }
        return number_value(number);
    }
    for (std::string_view literal : { "true", "false", "null" }) {
        if (m_text.substr(m_position, literal.size()) == literal) {
            m_position += literal.size();
            if (literal == "true")
                return true;
            if (literal == "false")
                return false;
            return nullptr;
        }
        if (literal.front() == c) {
            // Advance over the matching prefix so the position shows where it broke.
            std::size_t matched = 0;
            while (matched < literal.size() && m_position < m_text.size() && m_text[m_position] == literal[matched]) {
                ++m_position;
                ++matched;
            }
            if (at_end())
                syntax("EOF while parsing a value");
            syntax("expected ident");
        }
    }
    advance(); // so the position names the offending byte
    syntax("expected value");
}

NumberToken JsonScanner::read_number()
{
    NumberToken number;
    std::size_t start = m_position;
    if (peek() == '-') {
        number.negative = true;
        advance();
    }
    if (at_end())
        syntax("EOF while parsing a value");
    if (peek() == '0') {
        advance();
    } else if (peek() >= '1' && peek() <= '9') {
        while (!at_end() && is_digit(peek()))
            advance();
    } else {
        syntax("invalid number");
    }
    if (peek() == '.') {
        number.integer = false;
        advance();
        if (at_end() || !is_digit(peek()))
            syntax(at_end() ? "EOF while parsing a value" : "invalid number");
        while (!at_end() && is_digit(peek()))
            advance();
    }
    if (peek() == 'e' || peek() == 'E') {
        number.integer = false;
        advance();
        if (peek() == '+' || peek() == '-')
            advance();
        if (at_end() || !is_digit(peek()))
            syntax(at_end() ? "EOF while parsing a value" : "invalid number");
        while (!at_end() && is_digit(peek()))
            advance();
    }
    number.source = std::string(m_text.substr(start, m_position - start));
    return number;
}

unsigned JsonScanner::read_hex4()
{
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
        if (at_end())
            syntax("EOF while parsing a string");
        unsigned digit = common::hex_digit_value(peek());
        if (digit > 15)
            syntax("invalid escape");
        value = value * 16 + digit;
        advance();
    }
    return value;
}

std::string JsonScanner::read_string()
{
    advance(); // opening quote
    std::string out;
    for (;;) {
        if (at_end())
            syntax("EOF while parsing a string");
        unsigned char c = static_cast<unsigned char>(peek());
        if (c == '"') {
            advance();
            return out;
        }
        if (c < 0x20)
            syntax("control character (\\u0000-\\u001F) found while parsing a string");
        if (c == '\\') {
            advance();
            if (at_end())
                syntax("EOF while parsing a string");
            char escape = peek();
            advance();
            switch (escape) {
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case '/': out.push_back('/'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                char32_t unit = read_hex4();
                if (unit >= 0xDC00 && unit <= 0xDFFF)
                    syntax("lone leading surrogate in hex escape");
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    if (m_text.substr(m_position, 2) != "\\u")
                        syntax("unexpected end of hex escape");
                    m_position += 2;
                    char32_t low = read_hex4();
                    if (low < 0xDC00 || low > 0xDFFF)
                        syntax("lone leading surrogate in hex escape");
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                }
                common::append_utf8(out, unit);
                break;
            }
            default:
                syntax("invalid escape");
            }
            continue;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            advance();
            continue;
        }
        auto sequence = common::decode_utf8_sequence(m_text.substr(m_position));
        if (!sequence.valid)
            syntax("invalid unicode code point");
        out.append(m_text.substr(m_position, sequence.length));
        m_position += sequence.length;
    }
}

} // namespace hub::http
