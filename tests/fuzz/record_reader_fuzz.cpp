// The request readers against arbitrary bytes: the body as every record the
// routes read, as a plain JSON value and as a URL query, and the header
// value as a Content-Type. Besides not crashing, what a reader accepts must
// be JSON that writes out and reads back as the same value (the routes echo
// and forward what they read), and a refusal must carry one of the three
// statuses with a detail. The cost meter under the readers must measure a
// text fed in two pieces as it measures it whole.

#include "common/json_limits.h"
#include "hub/http/content_type.h"
#include "hub/http/query_reader.h"
#include "hub/http/record_reader.h"
#include "hub/http/records.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using namespace hub::http;

void require(bool holds)
{
    if (!holds)
        std::abort();
}

void check_round_trip(const nlohmann::json& value)
{
    // Strings passed the reader's UTF-8 check, so the strict writer must
    // not throw; numbers are written so they read back the same.
    std::string text = value.dump();
    auto again = read_json_value(text);
    require(again.has_value());
    require(*again == value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view body(reinterpret_cast<const char*>(data), size);
    const RecordSpec* bodies[] = {
        &records::create_body(), &records::edit_body(), &records::open_body(), &records::apply_body(),
        &records::op_body(), &records::window_action_body(), &records::place_chart_body(), &records::export_body(),
        &records::export_svg_body(), &records::screenshot_body(), &records::eval_body(),
    };
    for (const RecordSpec* spec : bodies) {
        auto record = read_json_record(body, *spec);
        if (!record) {
            require(record.error().code == 400 || record.error().code == 422 || record.error().code == 413);
            require(!record.error().message.empty());
            continue;
        }
        for (const auto& [name, value] : record->members)
            check_round_trip(value);
        check_round_trip(record->others);
    }

    auto value = read_json_value(body);
    if (value)
        check_round_trip(*value);
    else
        require((value.error().code == 400 || value.error().code == 413) && !value.error().message.empty());

    // Tight limits, so that short inputs reach each of them.
    const common::JsonLimits tight {.max_bytes = 4096, .max_values = 16, .max_depth = 4, .max_text_bytes = 8};
    auto whole = common::json_cost_exceeded(body, tight);
    common::JsonCostMeter pieces(tight);
    size_t split = size == 0 ? 0 : data[0] % size;
    bool within = pieces.feed(body.substr(0, split)) && pieces.feed(body.substr(split));
    require(within == !whole.has_value());
    if (whole)
        require(pieces.passed_limit() == *whole);

    const QuerySpec* queries[] = {
        &records::wait_ready_query(), &records::get_query(), &records::browser_export_query(), &records::browser_chart_query(),
    };
    for (const QuerySpec* spec : queries) {
        auto record = read_query(body, *spec);
        if (!record)
            continue;
        for (const auto& [name, member] : record->members)
            (void)member.dump(); // decoded text is valid UTF-8: strict dump never throws
    }
    (void)is_json_content_type(body);
    return 0;
}
