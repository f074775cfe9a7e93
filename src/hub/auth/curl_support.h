#pragma once
// What every libcurl request of the Hub needs: the library set up once, and
// sockets that no child process inherits.

#include <curl/curl.h>

#include <memory>

namespace hub::auth {

// curl_global_init, once per process.
void ensure_curl_initialised();

// libcurl opens its sockets without close-on-exec; a web process started by
// WebKit meanwhile would inherit a connection that carries a token.
curl_socket_t open_close_on_exec_socket(void*, curlsocktype, curl_sockaddr* address);

struct CurlEasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlEasyCleanup>;

} // namespace hub::auth
