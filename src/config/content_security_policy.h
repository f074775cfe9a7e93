#pragma once
// The content security policy of every page of the Hub. Scripts come only
// from our own scheme and from inline scripts whose SHA-256 the build listed;
// nothing may be evaluated from strings.

#include <span>
#include <string>
#include <string_view>

namespace config {

inline constexpr std::string_view content_security_policy =
    "default-src 'self'; "
    "script-src 'self' 'unsafe-inline' 'wasm-unsafe-eval'; "
    "style-src 'self' 'unsafe-inline' https://fonts.googleapis.com; "
    "font-src 'self' data: https://fonts.gstatic.com; "
    "img-src 'self' data: blob: https:; "
    "connect-src 'self' blob: data: https://app.quillframe.com https://acceptance.quillframe.com "
    "https://fonts.googleapis.com https://fonts.gstatic.com https://*.googleapis.com; "
    "worker-src 'self' blob:; "
    "object-src 'none'; "
    "base-uri 'self'; "
    "frame-ancestors 'none'; "
    "form-action 'none'";

// Directives served exactly as written: no hash or nonce is added to them.
inline constexpr std::string_view policy_no_modify_directives[] = {"style-src"};

// The policy with the hash sources appended to "script-src" only.
[[nodiscard]] std::string policy_with_script_hashes(std::span<const std::string> hashes);

} // namespace config
