/*
 * Walks one JSON value without recursion, alternating between expecting a value and expecting a
 * separator or closer. Scalars and object keys are read through the scanner and discarded. For
 * example, "[1,{}]" pushes '[', reads 1, takes ',', closes the empty {} at once, then pops on ']'
 * and returns.
 */
#include "hub/http/value_skipper.h"

#include <vector>

namespace hub::http {

void skip_value(JsonScanner& scanner)
{
    // One '[' or '{' per container still open; when it is empty, the outermost value is complete.
    std::vector<char> open;
    bool expecting_value = true;
    for (;;) {
        if (expecting_value) {
            scanner.skip_whitespace();
            if (scanner.at_end())
                scanner.syntax("EOF while parsing a value");
            char c = scanner.peek();
            if (c == '[' || c == '{') {
                scanner.advance();
                scanner.skip_whitespace();
                char closing = c == '[' ? ']' : '}';
                // An empty container closes at once and is never pushed.
                if (scanner.peek() == closing) {
                    scanner.advance();
                    expecting_value = false;
                } else {
                    open.push_back(c);
                    if (c == '{')
                        (void)scanner.read_key();
                }
                continue;
            }
            (void)scanner.read_scalar();
            expecting_value = false;
            continue;
        }
        // Reached after a value completes, so a top-level scalar, or the outermost closer, ends
        // the walk.
        if (open.empty())
            return;
        scanner.skip_whitespace();
        if (scanner.at_end())
            scanner.syntax(open.back() == '[' ? "EOF while parsing a list" : "EOF while parsing an object");
        char c = scanner.peek();
        scanner.advance();
        if (c == ',') {
            if (open.back() == '{')
                (void)scanner.read_key();
            expecting_value = true;
        } else if ((c == ']' && open.back() == '[') || (c == '}' && open.back() == '{')) {
            open.pop_back();
        } else {
            scanner.syntax(open.back() == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
        }
    }
}

} // namespace hub::http
