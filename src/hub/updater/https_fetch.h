#pragma once
// One GET over https for the updater, on the Hub's web client: TLS verified,
// redirects only to https, a cap on the body, a limit on stalls and on the
// whole request, progress reports and cancellation. The wait holds no
// thread: the client's one thread drives it beside the other requests.

#include "common/result.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace hub::net {
class WebClient;
}

namespace hub::updater {

struct FetchOptions {
    // Trusted in place of the system's certificate authorities (tests only).
    std::optional<std::filesystem::path> ca_file;
    std::uint64_t max_bytes = 0;
    // The cause given when the body passes max_bytes; empty: the package's.
    std::string too_large_text;
    std::chrono::milliseconds connect_timeout {15'000};
    // A transfer that moves no byte for this long is given up.
    std::chrono::milliseconds stall_timeout {30'000};
    // The whole request.
    std::chrono::milliseconds total_timeout {30'000};
};

struct FetchReply {
    long status = 0;
    std::string body;
};

// received so far, and the announced length when the server sent one.
using FetchProgress = std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)>;
// The reply, whatever its status; an error (the cause as text) when no whole
// reply came: refused address, connection or TLS failure, a body cut short,
// the cap exceeded, a stall, the time limit, or cancelled set.
using FetchDone = std::function<void(common::Result<FetchReply>)>;

// Starts the request on `client`. `progress` and `done` run on the client's
// thread (`done` at once on the calling thread when the address is refused)
// and must not block; `done` is called exactly once. `cancelled` is read
// while the transfer runs and must outlive it.
void fetch_https(net::WebClient& client, std::string_view url, const FetchOptions& options,
    const std::atomic<bool>* cancelled, FetchProgress progress, FetchDone done);

} // namespace hub::updater
