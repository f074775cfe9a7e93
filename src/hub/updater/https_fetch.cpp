/*
 * Runs one updater GET on the shared web client. fetch_https refuses non-https addresses, builds
 * an HttpsFetch, lets prepare set the curl options and hands the object to the client, which
 * drives the transfer and then calls finished. While it runs, collect_body appends to m_body and
 * report_progress watches the cancel flag and the cap; both abort by their return value, setting
 * m_too_large when the cap is the reason. finished turns the curl result and those flags into one
 * call of done through answer.
 */
#include "hub/updater/https_fetch.h"

#include "hub/net/web_client.h"
#include "hub/updater/update_feed.h"
#include "hub/updater/updater_texts.h"

#include <algorithm>

namespace hub::updater {

namespace {

class HttpsFetch final : public net::Transfer {
public:
    HttpsFetch(std::string url, FetchOptions options, const std::atomic<bool>* cancelled, FetchProgress progress,
        FetchDone done)
        : m_url(std::move(url))
        , m_options(std::move(options))
        , m_cancelled(cancelled)
        , m_progress(std::move(progress))
        , m_done(std::move(done))
    {
    }

    // False when no easy handle could be made.
    bool prepare()
    {
        m_handle.reset(curl_easy_init());
        CURL* curl = m_handle.get();
        if (!curl)
            return false;
        curl_easy_setopt(curl, CURLOPT_URL, m_url.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        // Both the first request and every redirect are limited to https, so a redirect to plain
        // http fails the transfer instead of being followed.
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
        net::apply_common_options(curl, m_error_buffer);
        if (m_options.ca_file) {
            m_ca_file = m_options.ca_file->string();
            curl_easy_setopt(curl, CURLOPT_CAINFO, m_ca_file.c_str());
        }
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_options.connect_timeout.count()));
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(m_options.total_timeout.count()));
        // At a limit of 1 byte per second, a transfer that stays below it for the stall time is
        // aborted. The time is in whole seconds, so 30000 ms gives 30, and 500 ms rounds to 0 and
        // is raised to 1.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
            std::max(1L, static_cast<long>(m_options.stall_timeout.count() / 1000)));
        curl_easy_setopt(curl, CURLOPT_USERAGENT, "Quillframe-Hub-Updater");
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect_body);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
        // Zero turns progress callbacks on; without it report_progress never runs, and neither
        // cancellation nor the announced-length cap acts during the transfer.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, report_progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
        return true;
    }

    CURL* handle() override { return m_handle.get(); }

    void finished(CURLcode result) override
    {
        // The cap is checked before the cancel flag and curl's result, because exceeding it also
        // aborts the transfer and curl's error would hide the cause.
        if (m_too_large)
            return answer(common::Error(m_options.too_large_text.empty() ? std::string(text::download_too_large)
                                                                         : m_options.too_large_text));
        if (m_cancelled && m_cancelled->load())
            return answer(common::Error(std::string(text::download_cancelled)));
        if (result != CURLE_OK)
            return answer(common::Error(net::failure_text(result, m_error_buffer)));
        FetchReply reply;
        curl_easy_getinfo(m_handle.get(), CURLINFO_RESPONSE_CODE, &reply.status);
        reply.body = std::move(m_body);
        answer(std::move(reply));
    }

    void answer(common::Result<FetchReply> result)
    {
        // Clearing m_done on first use makes any later call do nothing, so done runs at most once.
        if (auto done = std::exchange(m_done, nullptr))
            done(std::move(result));
    }

private:
    static size_t collect_body(char* data, size_t size, size_t count, void* user)
    {
        auto& fetch = *static_cast<HttpsFetch*>(user);
        size_t length = size * count;
        // Returning fewer bytes than given makes curl abort the transfer, and the flag tells
        // finished why. A body of exactly max_bytes is still accepted.
        if (fetch.m_body.size() + length > fetch.m_options.max_bytes) {
            fetch.m_too_large = true;
            return 0;
        }
        fetch.m_body.append(data, length);
        return length;
    }

    static int report_progress(void* user, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t)
    {
        auto& fetch = *static_cast<HttpsFetch*>(user);
        if (fetch.m_cancelled && fetch.m_cancelled->load())
            return 1; // aborts the transfer
        // A server that announces a length above the cap is stopped before its body arrives; an
        // unknown length, a total of 0, leaves the check to collect_body.
        if (total > 0 && static_cast<std::uint64_t>(total) > fetch.m_options.max_bytes) {
            fetch.m_too_large = true;
            return 1;
        }
        if (fetch.m_progress && received > 0) {
            std::optional<std::uint64_t> announced;
            if (total > 0)
                announced = static_cast<std::uint64_t>(total);
            fetch.m_progress(static_cast<std::uint64_t>(received), announced);
        }
        return 0;
    }

    std::string m_url;
    FetchOptions m_options;
    std::string m_ca_file;
    const std::atomic<bool>* m_cancelled = nullptr;
    FetchProgress m_progress;
    FetchDone m_done;
    std::string m_body;
    bool m_too_large = false;
    char m_error_buffer[CURL_ERROR_SIZE] = {};
    // Last: the handle goes before the buffers its options point to.
    net::CurlHandle m_handle;
};

} // namespace

void fetch_https(net::WebClient& client, std::string_view url, const FetchOptions& options,
    const std::atomic<bool>* cancelled, FetchProgress progress, FetchDone done)
{
    if (auto secure = require_https(url); !secure) {
        done(secure.error());
        return;
    }
    // done is copied, not moved, so it can still be called below if prepare fails.
    auto fetch = std::make_unique<HttpsFetch>(std::string(url), options, cancelled, std::move(progress), done);
    if (!fetch->prepare()) {
        done(common::Error("could not create an HTTP client"));
        return;
    }
    client.start(std::move(fetch));
}

} // namespace hub::updater
