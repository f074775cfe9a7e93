#pragma once
// What a JSON text may cost before it is built. A small input can stand for
// a huge value: 64 MiB of "[0,0,..." is 32 million values, which take
// gigabytes once built, and a deflated chart chunk of that is 65 KB. So the
// text is measured first, with a counter that needs no memory of its own,
// and refused with the limit it passed; only then is the value built.
//
// The meter reads bytes, not JSON: it does not validate, so it bounds what a
// parser could build from any text, well-formed or not (the parser reports
// faults afterwards). Member names count as values and as texts, since they
// cost the same.

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace common {

struct JsonLimits {
    std::size_t max_bytes = std::numeric_limits<std::size_t>::max();
    // Arrays, objects, member names and scalars, all together.
    std::size_t max_values = std::numeric_limits<std::size_t>::max();
    // Open arrays and objects at once.
    std::size_t max_depth = std::numeric_limits<std::size_t>::max();
    // Bytes of one string as written, escapes included.
    std::size_t max_text_bytes = std::numeric_limits<std::size_t>::max();
};

class JsonCostMeter {
public:
    explicit JsonCostMeter(const JsonLimits& limits) : m_limits(limits) {}

    // Measures the next bytes of the text; false once a limit is passed
    // (later calls change nothing).
    bool feed(std::string_view bytes);
    [[nodiscard]] bool exceeded() const { return !m_passed.empty(); }
    // The limit passed: "more than 1000000 values", "more than 64 MiB",
    // "nested deeper than 1000 levels", "a text longer than 1 MiB".
    [[nodiscard]] const std::string& passed_limit() const { return m_passed; }

private:
    bool pass(std::string description);

    JsonLimits m_limits;
    std::size_t m_bytes = 0;
    std::size_t m_values = 0;
    std::size_t m_depth = 0;
    std::size_t m_text_bytes = 0;
    bool m_in_string = false;
    bool m_escaped = false;
    bool m_in_scalar = false;
    std::string m_passed;
};

// The limit the whole text passes, or nothing when it stays within them.
[[nodiscard]] std::optional<std::string> json_cost_exceeded(std::string_view text, const JsonLimits& limits);

// "64 MiB" for whole mebibytes, else "1000 bytes".
[[nodiscard]] std::string byte_count_text(std::size_t bytes);

} // namespace common
