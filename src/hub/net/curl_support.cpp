#include "hub/net/curl_support.h"

#include <mutex>
#include <sys/socket.h>

namespace hub::net {

void ensure_curl_initialised()
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

curl_socket_t open_close_on_exec_socket(void*, curlsocktype, curl_sockaddr* address)
{
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

void apply_common_options(CURL* curl, char* error_buffer)
{
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, open_close_on_exec_socket);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
    // A request whose limit passes while its name is still being looked up
    // would otherwise end by joining the resolver's thread, which waits for
    // the lookup however long it takes, and the web client's one thread with
    // it, holding up every other request. Quick exit leaves that thread to
    // finish on its own, which it does without touching the request.
    curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L);
}

void apply_web_service_options(CURL* curl, char* error_buffer, std::chrono::milliseconds timeout)
{
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    apply_common_options(curl, error_buffer);
}

std::string failure_text(CURLcode result, const char* error_buffer)
{
    std::string error = curl_easy_strerror(result);
    if (error_buffer[0] != '\0')
        error += std::string(": ") + error_buffer;
    return error;
}

} // namespace hub::net
