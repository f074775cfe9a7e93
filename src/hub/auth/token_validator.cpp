#include "hub/auth/token_validator.h"

#include "hub/net/curl_support.h"
#include "hub/net/web_client.h"

#include <algorithm>
#include <cstring>
#include <optional>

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

// One validation request: its handle and everything the handle points to.
class TokenCheck final : public net::Transfer {
public:
    explicit TokenCheck(common::Completion<TokenCheckOutcome> done) : m_done(std::move(done)) { }

    // Nothing when the request is ready to start, else why it cannot be sent.
    std::optional<std::string> prepare(std::string_view base_url, const std::string& token,
        std::chrono::milliseconds timeout)
    {
        // A line break in the token would let it add headers of its own to
        // the request; such a token cannot be sent, like any unbuildable request.
        if (!is_valid_header_value(token))
            return "the session token cannot be sent in a request header";
        m_handle.reset(curl_easy_init());
        if (!m_handle)
            return "could not create an HTTP client";
        m_address = std::string(base_url) + "/api/validate-token";
        std::string authorization = "Authorization: Bearer " + token;
        bool built = m_headers.append(authorization) && m_headers.append("Accept: application/json")
            && m_headers.append("X-Quillframe-Client: hub");
        std::fill(authorization.begin(), authorization.end(), '\0');
        if (!built)
            return "could not build the request headers";

        CURL* curl = m_handle.get();
        curl_easy_setopt(curl, CURLOPT_URL, m_address.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, m_headers.list);
        net::apply_web_service_options(curl, m_error_buffer, timeout);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, drain_body);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &m_drain);
        return std::nullopt;
    }

    void fail(std::string why) { (void)m_done(TokenCheckOutcome {false, 0, std::move(why)}); }

    CURL* handle() override { return m_handle.get(); }

    void finished(CURLcode result) override
    {
        long status = 0;
        if (m_handle)
            curl_easy_getinfo(m_handle.get(), CURLINFO_RESPONSE_CODE, &status);
        if (result == CURLE_OK || (result == CURLE_WRITE_ERROR && m_drain.cut_short && status != 0))
            (void)m_done(TokenCheckOutcome {true, static_cast<int>(status), {}});
        else
            fail(net::failure_text(result, m_error_buffer));
    }

private:
    common::Completion<TokenCheckOutcome> m_done;
    // The handle goes before the headers and buffers it points to.
    HeaderList m_headers;
    std::string m_address;
    char m_error_buffer[CURL_ERROR_SIZE] = {};
    Drain m_drain;
    net::CurlHandle m_handle;
};

class CurlTokenValidator final : public TokenValidator {
public:
    CurlTokenValidator(std::chrono::milliseconds timeout, net::WebClient* client)
        : m_timeout(timeout)
        , m_own_client(client ? nullptr : std::make_unique<net::WebClient>())
        , m_client(client ? *client : *m_own_client)
    {
    }

    void check_token(std::string_view base_url, const std::string& token,
        common::Completion<TokenCheckOutcome> done) override
    {
        auto check = std::make_unique<TokenCheck>(std::move(done));
        if (auto unsendable = check->prepare(base_url, token, m_timeout)) {
            check->fail(std::move(*unsendable));
            return;
        }
        m_client.start(std::move(check));
    }

private:
    std::chrono::milliseconds m_timeout;
    std::unique_ptr<net::WebClient> m_own_client;
    net::WebClient& m_client;
};

} // namespace

std::shared_ptr<TokenValidator> make_curl_token_validator(std::chrono::milliseconds timeout, net::WebClient* client)
{
    return std::make_shared<CurlTokenValidator>(timeout, client);
}

} // namespace hub::auth
