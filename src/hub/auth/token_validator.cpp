#include "hub/auth/token_validator.h"

#include "hub/net/curl_support.h"

#include <cstring>

namespace hub::auth {

namespace {

// Only the status matters; a body is drained up to a small cap and then the
// transfer is cut short rather than read from a misbehaving server forever.
constexpr size_t body_drain_limit = 64 * 1024;

struct Drain {
    size_t received = 0;
    bool cut_short = false;
};

size_t drain_body(char*, size_t size, size_t count, void* user)
{
    auto& drain = *static_cast<Drain*>(user);
    drain.received += size * count;
    if (drain.received > body_drain_limit) {
        drain.cut_short = true;
        return 0;
    }
    return size * count;
}

bool is_valid_header_value(std::string_view value)
{
    for (unsigned char byte : value) {
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F)
            return false;
    }
    return true;
}

struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList()
    {
        // One entry holds the bearer token; do not leave it in freed memory.
        for (auto* entry = list; entry; entry = entry->next)
            std::memset(entry->data, 0, std::strlen(entry->data));
        curl_slist_free_all(list);
    }
    bool append(const std::string& header)
    {
        auto* grown = curl_slist_append(list, header.c_str());
        if (!grown)
            return false;
        list = grown;
        return true;
    }
};

class CurlTokenValidator final : public TokenValidator {
public:
    explicit CurlTokenValidator(std::chrono::milliseconds timeout) : m_timeout(timeout) { net::ensure_curl_initialised(); }

    TokenCheckOutcome check_token(std::string_view base_url, const std::string& token) override
    {
        // A line break in the token would let it add headers of its own to
        // the request; such a token cannot be sent, like any unbuildable request.
        if (!is_valid_header_value(token))
            return { false, 0, "the session token cannot be sent in a request header" };
        net::CurlHandle handle(curl_easy_init());
        if (!handle)
            return { false, 0, "could not create an HTTP client" };

        std::string address(base_url);
        address += "/api/validate-token";
        HeaderList headers;
        std::string authorization = "Authorization: Bearer " + token;
        bool built = headers.append(authorization) && headers.append("Accept: application/json")
            && headers.append("X-Quillframe-Client: hub");
        std::fill(authorization.begin(), authorization.end(), '\0');
        if (!built)
            return { false, 0, "could not build the request headers" };

        char error_buffer[CURL_ERROR_SIZE] = {};
        Drain drain;
        CURL* curl = handle.get();
        curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
        net::apply_web_service_options(curl, error_buffer, m_timeout);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, drain_body);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &drain);

        CURLcode result = curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        if (result == CURLE_OK || (result == CURLE_WRITE_ERROR && drain.cut_short && status != 0))
            return { true, static_cast<int>(status), {} };

        return { false, 0, net::failure_text(result, error_buffer) };
    }

private:
    std::chrono::milliseconds m_timeout;
};

} // namespace

std::shared_ptr<TokenValidator> make_curl_token_validator(std::chrono::milliseconds timeout)
{
    return std::make_shared<CurlTokenValidator>(timeout);
}

} // namespace hub::auth
