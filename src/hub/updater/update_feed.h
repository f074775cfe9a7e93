#pragma once
// The update feed: its addresses (the build's endpoints with the running
// platform filled in) and the document it serves:
//
//   {"version": "1.9.0", "notes": "...", "pub_date": "2026-12-01T10:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "..."}}}

#include "common/result.h"
#include "hub/updater/semantic_version.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hub::updater {

inline constexpr std::string_view platform_target = "linux";

// The machine's architecture as the feed names it ("x86_64", "aarch64"...).
[[nodiscard]] std::string machine_architecture();
// "linux-x86_64": the key of this platform in a feed's "platforms".
[[nodiscard]] std::string platform_key(std::string_view architecture);

// Fills {{target}}, {{arch}} and {{current_version}}; a placeholder the
// updater does not know ({{bundle_type}}) is left as it is.
[[nodiscard]] std::string fill_endpoint(std::string_view endpoint, std::string_view architecture,
    std::string_view current_version);

// Only https addresses are fetched; anything else is refused with its text.
[[nodiscard]] common::Result<void> require_https(std::string_view address);

// An endpoint on the built-in web service follows the service address the
// rest of the Hub uses (QUILLFRAME_URL for tests and acceptance builds).
[[nodiscard]] std::string rebase_on_service(std::string_view endpoint, std::string_view built_in_base,
    std::string_view service_base);

struct FeedRelease {
    SemanticVersion version;
    std::string version_text; // as the feed wrote it
    std::string notes;
    std::string pub_date;
    std::string url;
    std::string signature;
};

// The release this platform may install; an error names what is wrong with
// the document. Several platforms may be listed; only ours is read.
[[nodiscard]] common::Result<FeedRelease> parse_update_feed(std::string_view document, std::string_view platform);

} // namespace hub::updater
