/*
 * Trades a one-time sign-in code and its verifier for a session token by POSTing a small JSON body
 * and reading a JSON reply through libcurl. CurlCodeExchanger builds one ExchangeRequest per call,
 * prepares its handle, and hands it to a net::WebClient that drives the transfer and calls
 * finished() with the result. Each request owns its handle and every buffer the handle points to,
 * so the request must stay alive until finished() runs. Every outcome reaches the caller through
 * the request's completion, either as a Session from parse_exchange_reply or as an error text from
 * auth_text.h.
 */
#include "hub/auth/code_exchanger.h"

#include "common/completion_wait.h"
#include "hub/auth/auth_text.h"
#include "hub/net/curl_support.h"
#include "hub/net/web_client.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <optional>

namespace hub::auth {

namespace {

// The exchange reply is a small JSON object; anything far larger is not one.
constexpr size_t reply_limit = 1024 * 1024;

// Reply bytes gathered by collect_body; too_large records that the limit stopped the transfer, so
// finished() can report the size rather than libcurl's generic write error.
struct ReplyBody {
    std::string bytes;
    bool too_large = false;
};

size_t collect_body(char* data, size_t size, size_t count, void* user)
{
    auto& body = *static_cast<ReplyBody*>(user);
    // Returning anything other than size * count makes libcurl abort the transfer. Example: with
    // 1,048,000 bytes held and a 1,000-byte chunk, 1,049,000 > 1,048,576, so the chunk is refused.
    if (body.bytes.size() + size * count > reply_limit) {
        body.too_large = true;
        return 0;
    }
    body.bytes.append(data, size * count);
    return size * count;
}

int abort_when_asked(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* abort = static_cast<std::atomic<bool>*>(user);
    // A non-zero return aborts the transfer. A null flag never aborts.
    return abort && abort->load() ? 1 : 0;
}

// Maps the standard codes to their reason phrases; any other number, such as 418, gets "<unknown
// status code>".
std::string_view reason_phrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Content";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 511: return "Network Authentication Required";
    default: return "<unknown status code>";
    }
}

// One exchange request: its handle and everything the handle points to.
class ExchangeRequest final : public net::Transfer {
public:
    ExchangeRequest(common::Completion<common::Result<Session>> done, std::shared_ptr<std::atomic<bool>> abort)
        : m_done(std::move(done))
        , m_abort(std::move(abort))
    {
    }
    // Zeroes the body before it is freed.
    ~ExchangeRequest() override
    {
        // The body holds the one-time code and the verifier.
        std::fill(m_body.begin(), m_body.end(), '\0');
    }

    // Nothing when the request is ready to start, else why it cannot be sent.
    std::optional<std::string> prepare(std::string_view base_url, const std::string& code,
        const std::string& verifier, std::chrono::milliseconds timeout)
    {
        // A request may be prepared only once: the handle, body and headers are replaced rather
        // than reset.
        m_handle.reset(curl_easy_init());
        if (!m_handle)
            return "could not create an HTTP client";
        // ordered_json keeps "code" ahead of "code_verifier" in the body.
        nlohmann::ordered_json request = nlohmann::ordered_json::object();
        request["code"] = code;
        request["code_verifier"] = verifier;
        // Compact output. Invalid UTF-8 in the code or verifier becomes a replacement character
        // rather than throwing.
        m_body = request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        m_address = std::string(base_url) + "/api/hub/exchange";
        for (const char* header : {"Accept: application/json", "Content-Type: application/json"}) {
            // curl_slist_append returns the head of the grown list, which after the first append
            // is the old head itself. Releasing first keeps reset() from freeing the list just
            // returned. On failure the old list stays owned and is freed with the request.
            auto* grown = curl_slist_append(m_headers.get(), header);
            if (!grown)
                return "could not build the request headers";
            (void)m_headers.release();
            m_headers.reset(grown);
        }

        CURL* curl = m_handle.get();
        curl_easy_setopt(curl, CURLOPT_URL, m_address.c_str());
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // libcurl reads the body from this buffer during the transfer, so m_body must stay
        // unchanged until the request ends.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, m_body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(m_body.size()));
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, m_headers.get());
        net::apply_web_service_options(curl, m_error_buffer, timeout);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect_body);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &m_reply);
        // Progress callbacks are off by default; without this, abort_when_asked would never run.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, abort_when_asked);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, m_abort.get());
        return std::nullopt;
    }

    // Reports a request that failed before or during sending, with the cause after the fixed
    // prefix.
    void fail(std::string_view cause)
    {
        (void)m_done(common::Error(std::string(text::exchange_request_failed) + std::string(cause)));
    }

    CURL* handle() override { return m_handle.get(); }

    // Size is checked first because an oversized reply also ends with a curl error, which would
    // hide the real cause.
    void finished(CURLcode result) override
    {
        if (m_reply.too_large)
            return fail("the reply is larger than 1 MiB");
        if (result != CURLE_OK)
            return fail(net::failure_text(result, m_error_buffer));
        long status = 0;
        curl_easy_getinfo(m_handle.get(), CURLINFO_RESPONSE_CODE, &status);
        // Only 2xx replies are parsed. For example, 503 gives "token exchange failed: HTTP 503
        // Service Unavailable".
        if (status < 200 || status > 299) {
            (void)m_done(
                common::Error(std::string(text::exchange_failed_http) + status_with_reason(static_cast<int>(status))));
            return;
        }
        (void)m_done(parse_exchange_reply(m_reply.bytes));
    }

private:
    struct SlistFree {
        void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    };

    common::Completion<common::Result<Session>> m_done;
    std::shared_ptr<std::atomic<bool>> m_abort;
    // The handle goes before the headers and buffers it points to.
    std::unique_ptr<curl_slist, SlistFree> m_headers;
    std::string m_body;
    std::string m_address;
    char m_error_buffer[CURL_ERROR_SIZE] = {};
    ReplyBody m_reply;
    net::CurlHandle m_handle;
};

class CurlCodeExchanger final : public CodeExchanger {
public:
    // m_own_client is declared before m_client, so it exists when m_client binds to it whenever no
    // client is passed.
    CurlCodeExchanger(std::chrono::milliseconds timeout, std::shared_ptr<std::atomic<bool>> abort,
        net::WebClient* client)
        : m_timeout(timeout)
        , m_abort(std::move(abort))
        , m_own_client(client ? nullptr : std::make_unique<net::WebClient>())
        , m_client(client ? *client : *m_own_client)
    {
    }

    void exchange(std::string_view base_url, const std::string& code, const std::string& verifier,
        common::Completion<common::Result<Session>> done) override
    {
        // Each call gets its own request sharing the exchanger's abort flag, so one flag ends all
        // requests in progress.
        auto request = std::make_unique<ExchangeRequest>(std::move(done), m_abort);
        // An unpreparable request answers `done` at once, on the caller's thread, and never
        // reaches the client.
        if (auto unsendable = request->prepare(base_url, code, verifier, m_timeout)) {
            request->fail(*unsendable);
            return;
        }
        // The client takes ownership; the request's completion is answered from finished().
        m_client.start(std::move(request));
    }

private:
    std::chrono::milliseconds m_timeout;
    std::shared_ptr<std::atomic<bool>> m_abort;
    std::unique_ptr<net::WebClient> m_own_client;
    net::WebClient& m_client;
};

} // namespace

std::string status_with_reason(int status)
{
    return std::to_string(status) + " " + std::string(reason_phrase(status));
}

common::Result<Session> parse_exchange_reply(std::string_view body)
{
    // Parsing without exceptions lets a malformed body become an error result instead of a throw.
    auto reply = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (reply.is_discarded()) {
        // The parser's own description, for the text after the colon: the
        // same text parsed again with exceptions on throws it.
        std::string description;
        try {
            [[maybe_unused]] auto never_read = nlohmann::json::parse(body);
        } catch (const nlohmann::json::exception& error) {
            description = error.what();
        }
        return common::Error(std::string(text::invalid_exchange_response) + description);
    }
    // A valid reply that is not an object, such as "[]", counts as missing its token, like an
    // object without a string "token".
    if (!reply.is_object())
        return common::Error(std::string(text::exchange_missing_token));
    auto token = reply.find("token");
    if (token == reply.end() || !token->is_string())
        return common::Error(std::string(text::exchange_missing_token));
    // A token that could never be sent back would be kept as a session
    // that no check can confirm or refuse; the session held so far stays.
    if (auto unusable = unsendable_token_reason(token->get_ref<const std::string&>()))
        return common::Error(std::string(text::exchange_token_unusable) + std::string(*unusable));
    // Name and email stay empty unless "user" is an object whose fields are strings; other types
    // are ignored, not refused.
    Session session {token->get<std::string>(), std::nullopt, std::nullopt};
    auto user = reply.find("user");
    if (user != reply.end() && user->is_object()) {
        if (auto name = user->find("name"); name != user->end() && name->is_string())
            session.name = name->get<std::string>();
        if (auto email = user->find("email"); email != user->end() && email->is_string())
            session.email = email->get<std::string>();
    }
    return session;
}

common::Result<Session> CodeExchanger::exchange_and_wait(std::string_view base_url, const std::string& code,
    const std::string& verifier, std::chrono::milliseconds limit)
{
    // Runs the asynchronous exchange and blocks up to `limit`. The error passed last is the answer
    // when `done` is not called in time.
    return common::wait_for_answer<common::Result<Session>>(
        [&](common::Completion<common::Result<Session>> done) { exchange(base_url, code, verifier, std::move(done)); },
        limit, common::Error(std::string(text::exchange_request_failed) + "no answer in time"));
}

// Shared so that a caller can keep the exchanger for as long as its requests need it.
std::shared_ptr<CodeExchanger> make_curl_code_exchanger(std::chrono::milliseconds timeout,
    std::shared_ptr<std::atomic<bool>> abort, net::WebClient* client)
{
    return std::make_shared<CurlCodeExchanger>(timeout, std::move(abort), client);
}

} // namespace hub::auth
