#pragma once
// One GET over https with libcurl for the updater: TLS verified, redirects
// only to https, a cap on the body, a limit on stalls, progress reports and
// cancellation. Runs on a background task; never on the UI thread.

#include "common/result.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace hub::updater {

struct FetchOptions {
    // Trusted in place of the system's certificate authorities (tests only).
    std::optional<std::filesystem::path> ca_file;
    std::uint64_t max_bytes = 0;
    std::chrono::milliseconds connect_timeout {15'000};
    // A transfer that moves no byte for this long is given up.
    std::chrono::milliseconds stall_timeout {30'000};
    // The whole request; zero: no limit besides the stall limit.
    std::chrono::milliseconds total_timeout {0};
};

struct FetchReply {
    long status = 0;
    std::string body;
};

// received so far, and the announced length when the server sent one.
using FetchProgress = std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)>;

// The reply, whatever its status; an error (the cause as text) when no whole
// reply came: refused address, connection or TLS failure, a body cut short,
// the cap exceeded, a stall, or cancelled set.
[[nodiscard]] common::Result<FetchReply> fetch_https(std::string_view url, const FetchOptions& options,
    const std::atomic<bool>* cancelled = nullptr, const FetchProgress& progress = {});

} // namespace hub::updater
