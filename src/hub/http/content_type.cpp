#include "hub/http/content_type.h"

#include "common/ascii.h"

namespace hub::http {

namespace {

bool is_token_char(unsigned char c)
{
    static constexpr std::string_view separators = "()<>@,;:\\\"/[]?={} \t";
    return c > 0x20 && c < 0x7F && separators.find(static_cast<char>(c)) == std::string_view::npos;
}

bool is_token(std::string_view text)
{
    if (text.empty())
        return false;
    for (unsigned char c : text)
        if (!is_token_char(c))
            return false;
    return true;
}

std::string_view trim_blanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

} // namespace

bool is_json_content_type(std::optional<std::string_view> value)
{
    if (!value)
        return false;
    for (unsigned char c : *value)
        if (c != '\t' && (c < 0x20 || c > 0x7E))
            return false;
    auto essence = trim_blanks(value->substr(0, value->find(';')));
    auto slash = essence.find('/');
    if (slash == std::string_view::npos)
        return false;
    auto type = essence.substr(0, slash);
    auto subtype = essence.substr(slash + 1);
    if (!is_token(type) || !is_token(subtype))
        return false;
    if (!common::ascii_equals_ignoring_case(type, "application"))
        return false;
    auto lowered = common::ascii_lowercase(subtype);
    return lowered == "json" || (lowered.size() > 5 && lowered.ends_with("+json"));
}

} // namespace hub::http
