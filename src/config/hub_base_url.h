#pragma once
// The base address of the vendor's web service that session tokens are
// checked against.

#include <string>
#include <string_view>

namespace hub::auth {

namespace config {
// Deployment values: HTTPS origins without a path or a trailing slash.
inline constexpr std::string_view production_base_url = "https://app.quillframe.com";
inline constexpr std::string_view acceptance_base_url = "https://acceptance.quillframe.com";
} // namespace config

// QUILLFRAME_URL, else QUILLFRAME_HUB_URL (trimmed, every trailing "/"
// removed, a blank result skipped), else the built-in address of this build's
// environment. Never fails; a malformed override is used as it is and fails
// later like an unreachable service. Read anew on every call.
[[nodiscard]] std::string hub_base_url();

// The pages start a sign-in at the service address this Hub is configured
// with; they read it as a small JSON file served beside their assets.
inline constexpr std::string_view service_config_path = "/hub-service.json";
// {"baseUrl": hub_base_url()}.
[[nodiscard]] std::string service_config_json();

} // namespace hub::auth
