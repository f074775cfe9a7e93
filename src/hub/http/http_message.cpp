/*
 * Implements header lookup, target splitting and ready-made responses for the request and response
 * structs. Headers are a plain list of name/value pairs compared exactly. Callers must pass
 * lower-case names. set_header drops every entry of a name before appending, so header() then
 * returns the new value.
 */
#include "hub/http/http_message.h"

namespace hub::http {

std::optional<std::string_view> HttpRequest::header(std::string_view lower_case_name) const
{
    // Linear scan; the first matching pair wins when a name repeats.
    for (const auto& [name, value] : headers)
        if (name == lower_case_name)
            return std::string_view(value);
    return std::nullopt;
}

std::string_view HttpRequest::path() const
{
    std::string_view whole = target;
    auto path = whole.substr(0, whole.find('?'));
    // An absolute-form target ("http://host/path") still names a path.
    if (path.starts_with("http://") || path.starts_with("https://")) {
        auto slash = path.find('/', path.find("//") + 2);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
    }
    return path.empty() ? std::string_view("/") : path;
}

std::string_view HttpRequest::query() const
{
    std::string_view whole = target;
    auto mark = whole.find('?');
    return mark == std::string_view::npos ? std::string_view() : whole.substr(mark + 1);
}

void HttpResponse::set_header(std::string_view lower_case_name, std::string value)
{
    // erase returns the following element, so the iterator only advances when the entry is kept.
    for (auto it = headers.begin(); it != headers.end();) {
        if (it->first == lower_case_name)
            it = headers.erase(it);
        else
            ++it;
    }
    headers.emplace_back(std::string(lower_case_name), std::move(value));
}

std::optional<std::string_view> HttpResponse::header(std::string_view lower_case_name) const
{
    for (const auto& [name, value] : headers)
        if (name == lower_case_name)
            return std::string_view(value);
    return std::nullopt;
}

HttpResponse HttpResponse::json(const nlohmann::json& value, int status)
{
    HttpResponse response;
    response.status = status;
    // Indent -1 gives compact output; the false keeps non-ASCII unescaped; replace substitutes
    // invalid UTF-8 rather than throwing.
    response.body = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    response.set_header("content-type", "application/json");
    return response;
}

HttpResponse HttpResponse::text(int status, std::string body)
{
    HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    response.set_header("content-type", "text/plain; charset=utf-8");
    return response;
}

HttpResponse HttpResponse::empty(int status)
{
    HttpResponse response;
    response.status = status;
    return response;
}

} // namespace hub::http
