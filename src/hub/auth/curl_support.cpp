#include "hub/auth/curl_support.h"

#include <mutex>
#include <sys/socket.h>

namespace hub::auth {

void ensure_curl_initialised()
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

curl_socket_t open_close_on_exec_socket(void*, curlsocktype, curl_sockaddr* address)
{
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

} // namespace hub::auth
