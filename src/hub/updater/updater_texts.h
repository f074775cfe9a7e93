#pragma once
// The updater's exact user-facing texts, in one place. The pages show a
// refusal as it comes: each names what was refused and why.

#include <string_view>

namespace hub::updater::text {

inline constexpr std::string_view no_public_key = "updates cannot be verified in this build";

// Addresses and the feed.
inline constexpr std::string_view not_https_prefix = "update addresses must use https: ";
inline constexpr std::string_view feed_unreachable_prefix = "could not check for updates: ";
inline constexpr std::string_view feed_too_large = "the update feed is larger than 1 MiB";
inline constexpr std::string_view feed_unreadable_prefix = "the update feed could not be read: ";
inline constexpr std::string_view feed_not_json = "it is not a JSON object";
inline constexpr std::string_view feed_bad_version = "its version is missing or not a semantic version";
inline constexpr std::string_view feed_bad_field_prefix = "its field is not text: ";
inline constexpr std::string_view feed_no_platform_prefix = "it offers no package for ";
inline constexpr std::string_view feed_platform_incomplete_prefix = "its package for ";
inline constexpr std::string_view feed_platform_incomplete_suffix = " has no url or no signature";

// The commands' own state.
inline constexpr std::string_view unknown_update = "this update is no longer available; check for updates again";
inline constexpr std::string_view not_downloaded = "the update has not been downloaded yet";
inline constexpr std::string_view busy = "an update is already being downloaded or installed";
inline constexpr std::string_view not_newer_prefix = "this update is not newer than the installed version ";
inline constexpr std::string_view bad_arguments = "the update id (rid) is missing or not a number";

// Download and signature.
inline constexpr std::string_view download_failed_prefix = "the update could not be downloaded: ";
inline constexpr std::string_view download_too_large = "the package is larger than an update can be";
inline constexpr std::string_view download_cancelled = "the Hub is shutting down";
inline constexpr std::string_view http_status_prefix = "the server answered with status ";
inline constexpr std::string_view bad_public_key = "the update key of this build is damaged; updates cannot be verified";
inline constexpr std::string_view bad_signature_text = "the update's signature is damaged; the update was not installed";
inline constexpr std::string_view other_key = "the update was signed with a different key; the update was not installed";
inline constexpr std::string_view signature_mismatch
    = "the update package does not match its signature; the update was not installed";
inline constexpr std::string_view unsigned_version
    = "the update's signature does not name its version; the update was not installed";
// "the update is signed as version 1.8.0, not the offered 1.9.0; the update was not installed"
inline constexpr std::string_view signed_version_prefix = "the update is signed as version ";
inline constexpr std::string_view signed_not_offered = ", not the offered ";
inline constexpr std::string_view signed_not_newer = ", not newer than the installed ";
inline constexpr std::string_view signed_version_suffix = "; the update was not installed";
inline constexpr std::string_view unsigned_platform
    = "the update's signature does not name its platform; the update was not installed";
// "the update is signed for linux-aarch64, not this linux-x86_64; the update was not installed"
inline constexpr std::string_view signed_platform_prefix = "the update is signed for ";
inline constexpr std::string_view signed_platform_infix = ", not this ";

// The package and its installation.
inline constexpr std::string_view bad_package_prefix = "the update package is not a Quillframe package: ";
inline constexpr std::string_view folder_not_writable_prefix
    = "Quillframe cannot update itself: this user may not change the install folder ";
inline constexpr std::string_view install_failed_prefix = "the update could not be installed: ";
// An install whose executable was swapped in, when its rollback could not
// be recorded: the next start finishes it.
inline constexpr std::string_view completed_at_next_start = "the update will be completed when Quillframe next starts";

// Events the pages listen for.
inline constexpr std::string_view progress_event = "quillframe:updater-progress";
inline constexpr std::string_view check_menu_channel = "menu:check-for-updates";

} // namespace hub::updater::text
