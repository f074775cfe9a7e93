#include "hub/http/query_reader.h"

#include "common/ascii.h"
#include "common/path_text.h"
#include "common/utf8.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace hub::http {

std::string decode_query_component(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        unsigned high = i + 2 < text.size() ? common::hex_digit_value(text[i + 1]) : 16;
        unsigned low = i + 2 < text.size() ? common::hex_digit_value(text[i + 2]) : 16;
        if (c == '+') {
            bytes.push_back(' ');
        } else if (c == '%' && high < 16 && low < 16) {
            bytes.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            bytes.push_back(c);
        }
    }
    return common::replace_invalid_utf8(bytes);
}

common::Result<QueryRecord> read_query(std::string_view query, const QuerySpec& spec)
{
    QueryRecord out;
    std::vector<bool> seen(spec.members.size(), false);
    while (!query.empty()) {
        auto amp = query.find('&');
        auto piece = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (piece.empty())
            continue;
        auto equals = piece.find('=');
        auto name = decode_query_component(piece.substr(0, equals));
        auto value = decode_query_component(equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1));
        auto member = std::find_if(spec.members.begin(), spec.members.end(),
            [&](const QueryMemberSpec& candidate) { return candidate.name == name; });
        if (member == spec.members.end())
            continue;
        size_t index = static_cast<size_t>(member - spec.members.begin());
        if (seen[index])
            return common::Error(400, "duplicate field `" + name + "`");
        seen[index] = true;
        if (member->kind == QueryKind::path) {
            if (auto checked = common::check_path_text(value, name); !checked)
                return checked.error();
        }
        if (member->kind == QueryKind::text || member->kind == QueryKind::path) {
            out.members[name] = value;
            continue;
        }
        std::string_view digits = value;
        if (digits.empty())
            return common::Error(400, "cannot parse integer from empty string");
        if (digits.front() == '+')
            digits.remove_prefix(1);
        if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return common::Error(400, "invalid digit found in string");
        uint64_t number = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        uint64_t limit = member->kind == QueryKind::u32 ? std::numeric_limits<uint32_t>::max() : std::numeric_limits<uint64_t>::max();
        if (error != std::errc() || number > limit)
            return common::Error(400, "number too large to fit in target type");
        out.members[name] = number;
    }
    for (size_t index = 0; index < spec.members.size(); ++index)
        if (!seen[index] && spec.members[index].required)
            return common::Error(400, "missing field `" + std::string(spec.members[index].name) + "`");
    return out;
}

} // namespace hub::http
