#pragma once
// What every libcurl request of the Hub needs: the library set up once,
// verified TLS, and sockets that no child process inherits.

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <string>

namespace hub::net {

// curl_global_init, once per process.
void ensure_curl_initialised();

// libcurl opens its sockets without close-on-exec; a web process started by
// WebKit meanwhile would inherit a connection that carries a token.
curl_socket_t open_close_on_exec_socket(void*, curlsocktype, curl_sockaddr* address);

// The options every request shares: peer and host verified, no signals (the
// requests run on worker threads), close-on-exec sockets, a name lookup that
// outlives its request left behind rather than waited for (quick exit), and
// libcurl's detail written to error_buffer (CURL_ERROR_SIZE bytes, owned by
// the caller).
void apply_common_options(CURL* curl, char* error_buffer);

// The common options, and those of a call to the web service that carries a
// code or a token: http and https only, no redirect (one would carry the
// secret to wherever it points), and `timeout` for the whole transfer.
void apply_web_service_options(CURL* curl, char* error_buffer, std::chrono::milliseconds timeout);

// "<libcurl's text for result>[: <detail from error_buffer>]".
std::string failure_text(CURLcode result, const char* error_buffer);

struct CurlEasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlEasyCleanup>;

} // namespace hub::net
