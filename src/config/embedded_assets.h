#pragma once
// The tables the build generates from the page folder (see
// cmake/web_assets.cmake): Brotli-compressed files sorted by key, and the
// script hash sources of the content security policy.

#include <cstddef>
#include <span>
#include <string_view>

namespace config::generated {

struct EmbeddedAsset {
    std::string_view key;  // "/index.html": the file's path with a leading "/"
    std::string_view mime; // content type served with it
    const unsigned char* compressed;
    std::size_t compressed_size;
    std::size_t original_size;
};

struct PageScriptHashes {
    std::string_view page_key;
    std::span<const std::string_view> hashes; // one per inline script, document order
};

// Sorted by key in byte order.
[[nodiscard]] std::span<const EmbeddedAsset> embedded_assets();
// "'sha256-…'" for every script file, by path without regard to case.
[[nodiscard]] std::span<const std::string_view> global_script_hashes();
// Sorted by page key in byte order.
[[nodiscard]] std::span<const PageScriptHashes> page_script_hashes();

} // namespace config::generated
