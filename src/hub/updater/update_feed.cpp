/*
 * Builds the update feed's addresses for this machine and reads the feed document.
 * machine_architecture and platform_key give the name looked up under "platforms"; fill_endpoint
 * and rebase_on_service shape the address that is fetched, and require_https guards both that
 * address and the package url. parse_update_feed returns a whole FeedRelease or the first problem
 * found, each error text starting with the feed-unreadable prefix except the https refusal.
 */
#include "hub/updater/update_feed.h"

#include "common/ascii.h"
#include "hub/updater/updater_texts.h"

#include <sys/utsname.h>

namespace hub::updater {

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to)
{
    // The search resumes after the inserted text, so a replacement that itself contains the
    // placeholder is not expanded again.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

common::Error unreadable(std::string_view why)
{
    return common::Error(std::string(text::feed_unreadable_prefix) + std::string(why));
}

// A missing key reads as empty text; any other non-text value is refused.
common::Result<std::string> optional_text(const nlohmann::json& object, const char* key)
{
    auto found = object.find(key);
    // A null value counts as missing, so "notes": null reads as empty text.
    if (found == object.end() || found->is_null())
        return std::string();
    if (!found->is_string())
        return unreadable(std::string(text::feed_bad_field_prefix) + key);
    return found->get<std::string>();
}

} // namespace

std::string machine_architecture()
{
    utsname name {};
    // A failing uname gives "unknown" rather than an error.
    if (::uname(&name) != 0)
        return "unknown";
    std::string machine = name.machine;
    // The kernel's names for the same machines as the feed spells them.
    if (machine == "arm64")
        return "aarch64";
    if (machine == "i686" || machine == "i586" || machine == "i486")
        return "i686";
    return machine;
}

std::string platform_key(std::string_view architecture)
{
    return std::string(platform_target) + "-" + std::string(architecture);
}

std::string fill_endpoint(std::string_view endpoint, std::string_view architecture, std::string_view current_version)
{
    std::string address(endpoint);
    replace_all(address, "{{target}}", platform_target);
    replace_all(address, "{{arch}}", architecture);
    replace_all(address, "{{current_version}}", current_version);
    return address;
}

common::Result<void> require_https(std::string_view address)
{
    constexpr std::string_view scheme = "https://";
    if (address.size() <= scheme.size() || !common::ascii_equals_ignoring_case(address.substr(0, scheme.size()), scheme))
        return common::Error(std::string(text::not_https_prefix) + std::string(address));
    return {};
}

std::string rebase_on_service(std::string_view endpoint, std::string_view built_in_base, std::string_view service_base)
{
    // The base must be followed by '/': with base B, B + "/feed" becomes the service base +
    // "/feed", while B + "2/feed" or B alone stays as it was.
    if (endpoint.starts_with(built_in_base) && endpoint.substr(built_in_base.size()).starts_with('/'))
        return std::string(service_base) + std::string(endpoint.substr(built_in_base.size()));
    return std::string(endpoint);
}

common::Result<FeedRelease> parse_update_feed(std::string_view document, std::string_view platform)
{
    // Parsing without exceptions yields a discarded value on bad input, which is checked here
    // together with a top level that is not an object.
    auto feed = nlohmann::json::parse(document, nullptr, /*allow_exceptions=*/false);
    if (feed.is_discarded() || !feed.is_object())
        return unreadable(text::feed_not_json);
    FeedRelease release;
    auto version = feed.find("version");
    if (version == feed.end() || !version->is_string())
        return unreadable(text::feed_bad_version);
    release.version_text = version->get<std::string>();
    auto parsed = parse_semantic_version(release.version_text);
    if (!parsed)
        return unreadable(text::feed_bad_version);
    release.version = std::move(*parsed);
    auto notes = optional_text(feed, "notes");
    if (!notes)
        return notes.error();
    release.notes = std::move(*notes);
    auto date = optional_text(feed, "pub_date");
    if (!date)
        return date.error();
    release.pub_date = std::move(*date);

    auto platforms = feed.find("platforms");
    if (platforms == feed.end() || !platforms->is_object() || !platforms->contains(platform))
        return unreadable(std::string(text::feed_no_platform_prefix) + std::string(platform));
    // contains was checked above, so this lookup reads an existing entry.
    const auto& entry = (*platforms)[std::string(platform)];
    auto incomplete = [&] {
        return unreadable(std::string(text::feed_platform_incomplete_prefix) + std::string(platform)
            + std::string(text::feed_platform_incomplete_suffix));
    };
    if (!entry.is_object())
        return incomplete();
    auto url = optional_text(entry, "url");
    auto signature = optional_text(entry, "signature");
    // A url or signature that is missing, null, empty or not text is reported as an incomplete
    // entry, not as a bad field.
    if (!url || !signature || url->empty() || signature->empty())
        return incomplete();
    if (auto secure = require_https(*url); !secure)
        return secure.error();
    release.url = std::move(*url);
    release.signature = std::move(*signature);
    return release;
}

} // namespace hub::updater
