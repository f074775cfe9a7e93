#pragma once
// Reading a request's URL query into a route's record. The refusal texts are
// part of the API: clients show them, and tests compare them whole.

#include "common/result.h"
#include "hub/http/decoded_record.h"

#include <string>
#include <string_view>
#include <vector>

namespace hub::http {

// path: a text with no control characters (see common/path_text.h).
enum class QueryKind { text, path, u32, u64 };
struct QueryMemberSpec {
    std::string_view name;
    QueryKind kind;
    bool required = false;
};
struct QuerySpec {
    std::vector<QueryMemberSpec> members;
};
// Given members: strings for text members, unsigned numbers for the others.
using QueryRecord = DecodedRecord;

// Reads an application/x-www-form-urlencoded query (without the "?"). The
// error message is the detail without prefix ("missing field `window_label`").
[[nodiscard]] common::Result<QueryRecord> read_query(std::string_view query, const QuerySpec& spec);

// Percent-decoding of one query component: "+" is a space, "%" and two hex
// digits a byte, invalid UTF-8 becomes U+FFFD.
[[nodiscard]] std::string decode_query_component(std::string_view text);

} // namespace hub::http
