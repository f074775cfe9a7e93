#include "common/random.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <sys/random.h>

namespace common {

void fill_random_bytes(void* buffer, size_t length)
{
    auto* out = static_cast<unsigned char*>(buffer);
    while (length > 0) {
        ssize_t got = getrandom(out, length, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // Without the CSPRNG no token or id can be made safely.
            std::perror("getrandom");
            std::abort();
        }
        out += got;
        length -= static_cast<size_t>(got);
    }
}

namespace {
std::string to_hex(const unsigned char* bytes, size_t length)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0F]);
    }
    return text;
}
} // namespace

std::string uuid_v4()
{
    unsigned char bytes[16];
    fill_random_bytes(bytes, sizeof bytes);
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    std::string hex = to_hex(bytes, sizeof bytes);
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-"
        + hex.substr(20, 12);
}

std::string random_hex(size_t length)
{
    std::string buffer(length, '\0');
    fill_random_bytes(buffer.data(), length);
    return to_hex(reinterpret_cast<const unsigned char*>(buffer.data()), length);
}

} // namespace common
