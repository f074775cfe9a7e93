#pragma once
// A request and its response as the router sees them, the same whether they
// arrived over HTTP/1.1, HTTP/2 or TLS.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hub::http {

// Header names are kept in lower case (HTTP/2 requires it; HTTP/1.1 names
// compare without case).
using HeaderList = std::vector<std::pair<std::string, std::string>>;

enum class BodyState {
    complete,
    // Longer than the 2 MiB limit; the body was not kept.
    too_large,
    // The client stopped sending before the end; body_failure says why.
    failed,
};

struct HttpRequest {
    std::string method;
    std::string target;
    HeaderList headers;
    std::string body;
    BodyState body_state = BodyState::complete;
    std::string body_failure;
    // The port of the listener that received the request (Host check).
    uint16_t local_port = 0;
    // The :authority of an HTTP/2 request (its Host).
    std::optional<std::string> authority;

    // The first value of the header, or none.
    [[nodiscard]] std::optional<std::string_view> header(std::string_view lower_case_name) const;
    // The path without the query, as received; "/" when empty.
    [[nodiscard]] std::string_view path() const;
    // What follows the first "?", or the empty text.
    [[nodiscard]] std::string_view query() const;
};

struct HttpResponse {
    int status = 200;
    HeaderList headers;
    std::string body;

    // Replaces any header of that name.
    void set_header(std::string_view lower_case_name, std::string value);
    [[nodiscard]] std::optional<std::string_view> header(std::string_view lower_case_name) const;

    // 200 with compact JSON, keys sorted, bad UTF-8 replaced.
    static HttpResponse json(const nlohmann::json& value, int status = 200);
    // A status with a plain-text body.
    static HttpResponse text(int status, std::string body);
    // A status with no body and no content type.
    static HttpResponse empty(int status);
};

} // namespace hub::http
