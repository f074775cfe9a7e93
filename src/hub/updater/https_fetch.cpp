#include "hub/updater/https_fetch.h"

#include "hub/net/curl_support.h"
#include "hub/updater/update_feed.h"
#include "hub/updater/updater_texts.h"

#include <algorithm>

namespace hub::updater {

namespace {

struct Transfer {
    const FetchOptions* options = nullptr;
    const std::atomic<bool>* cancelled = nullptr;
    const FetchProgress* progress = nullptr;
    std::string body;
    bool too_large = false;
};

size_t collect_body(char* data, size_t size, size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    size_t length = size * count;
    if (transfer.body.size() + length > transfer.options->max_bytes) {
        transfer.too_large = true;
        return 0;
    }
    transfer.body.append(data, length);
    return length;
}

int report_progress(void* user, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t)
{
    auto& transfer = *static_cast<Transfer*>(user);
    if (transfer.cancelled && transfer.cancelled->load())
        return 1; // aborts the transfer
    if (total > 0 && static_cast<std::uint64_t>(total) > transfer.options->max_bytes) {
        transfer.too_large = true;
        return 1;
    }
    if (transfer.progress && *transfer.progress && received > 0) {
        std::optional<std::uint64_t> announced;
        if (total > 0)
            announced = static_cast<std::uint64_t>(total);
        (*transfer.progress)(static_cast<std::uint64_t>(received), announced);
    }
    return 0;
}

} // namespace

common::Result<FetchReply> fetch_https(std::string_view url, const FetchOptions& options,
    const std::atomic<bool>* cancelled, const FetchProgress& progress)
{
    if (auto secure = require_https(url); !secure)
        return secure.error();
    net::ensure_curl_initialised();
    net::CurlHandle handle(curl_easy_init());
    if (!handle)
        return common::Error("could not create an HTTP client");

    std::string address(url);
    Transfer transfer;
    transfer.options = &options;
    transfer.cancelled = cancelled;
    transfer.progress = &progress;
    char error_buffer[CURL_ERROR_SIZE] = {};
    CURL* curl = handle.get();
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    net::apply_common_options(curl, error_buffer);
    std::string ca_file;
    if (options.ca_file) {
        ca_file = options.ca_file->string();
        curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
    if (options.total_timeout.count() > 0)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout.count()));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
        std::max(1L, static_cast<long>(options.stall_timeout.count() / 1000)));
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Quillframe-Hub-Updater");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, report_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);

    CURLcode result = curl_easy_perform(curl);
    if (transfer.too_large)
        return common::Error(std::string(text::download_too_large));
    if (cancelled && cancelled->load())
        return common::Error(std::string(text::download_cancelled));
    if (result != CURLE_OK)
        return common::Error(net::failure_text(result, error_buffer));
    FetchReply reply;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    reply.body = std::move(transfer.body);
    return reply;
}

} // namespace hub::updater
