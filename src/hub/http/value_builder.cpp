/*
 * Recursively turns the JSON text at the scanner into an nlohmann::json value. Arrays and objects
 * are built here, and every other value goes to read_scalar. level rises by one for each nesting
 * step, and check_depth is consulted before an array or object is entered, so the nesting limit
 * also bounds the recursion.
 */
#include "hub/http/value_builder.h"

namespace hub::http {

nlohmann::json build_value(JsonScanner& scanner, int level)
{
    using nlohmann::json;
    scanner.skip_whitespace();
    if (scanner.at_end())
        scanner.syntax("EOF while parsing a value");
    char c = scanner.peek();
    if (c == '[') {
        scanner.check_depth(level);
        scanner.advance();
        json array = json::array();
        scanner.skip_whitespace();
        if (scanner.peek() == ']') {
            scanner.advance();
            return array;
        }
        for (;;) {
            array.push_back(build_value(scanner, level + 1));
            scanner.skip_whitespace();
            if (scanner.at_end())
                scanner.syntax("EOF while parsing a list");
            char next = scanner.peek();
            // The separator or closer is consumed before it is tested, so on ']' the array is
            // returned with the scanner already past it.
            scanner.advance();
            if (next == ']')
                return array;
            if (next != ',')
                scanner.syntax("expected `,` or `]`");
        }
    }
    if (c == '{') {
        scanner.check_depth(level);
        scanner.advance();
        json object = json::object();
        scanner.skip_whitespace();
        if (scanner.peek() == '}') {
            scanner.advance();
            return object;
        }
        for (;;) {
            auto key = scanner.read_key();
            // operator[] overwrites, so a repeated key keeps its last value: {"a":1,"a":2} becomes
            // {"a":2}.
            object[key] = build_value(scanner, level + 1);
            scanner.skip_whitespace();
            if (scanner.at_end())
                scanner.syntax("EOF while parsing an object");
            char next = scanner.peek();
            scanner.advance();
            if (next == '}')
                return object;
            if (next != ',')
                scanner.syntax("expected `,` or `}`");
        }
    }
    return scanner.read_scalar();
}

} // namespace hub::http
