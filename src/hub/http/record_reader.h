#pragma once
// Reading a request's JSON body into a route's record before the route
// runs. The refusals (status and text) are part of the API: clients show
// them to the user, and tests compare them whole.
//
// The body reader is our own small streaming JSON reader rather than a
// general parser because the API needs what those drop: a member given twice
// is refused, only the first value of the body is read, members a record does
// not name are skipped without building them (and without a nesting limit),
// and every fault names the member path and the line and column where
// reading stopped.

#include "common/json_limits.h"
#include "common/result.h"
#include "hub/http/decoded_record.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace hub::http {

// path: a text the routes hand to the file system; a control character in it
// is refused while reading, before any route looks at it.
enum class MemberKind { text, path, json_value, u32, nested };
enum class Presence { required, optional, null_when_absent };
enum class OtherMembers { skip, collect, read_and_drop };

struct RecordSpec;

struct MemberSpec {
    std::string_view name;
    MemberKind kind;
    Presence presence;
    // Whether the array form may end before this member.
    bool may_omit_in_array = false;
    const RecordSpec* nested = nullptr;
};

struct RecordSpec {
    // How readers' messages name the record: "struct OpBody".
    std::string_view expecting;
    // For arrays that end too early: "struct OpBody with 3 elements".
    std::string_view expecting_array;
    bool object_only = false;
    OtherMembers others = OtherMembers::skip;
    std::vector<MemberSpec> members;
};

inline constexpr size_t max_body_bytes = 2 * 1024 * 1024;
inline constexpr int max_nesting_depth = 128;
// What a body may cost before anything of it is built (see
// common/json_limits.h). The body limit bounds a text already; nesting is
// left to the reader, which refuses it where it builds and skips deep
// members it does not keep.
inline constexpr common::JsonLimits body_json_limits {
    .max_bytes = max_body_bytes,
    .max_values = 1'000'000,
};

// Reads the first JSON value of body as the record. Error code 413 for a body
// past body_json_limits ("request body is too large: more than 1000000
// values"), 400 for text that is not well-formed JSON, 422 for well-formed
// JSON that does not fit;
// the message is the detail ("op: invalid type: ... at line 1 column 7").
[[nodiscard]] common::Result<DecodedRecord> read_json_record(std::string_view body, const RecordSpec& record);
// Reads the first JSON value of body, whatever its kind (error code 413 as
// above, else 400).
[[nodiscard]] common::Result<nlohmann::json> read_json_value(std::string_view body);

} // namespace hub::http
