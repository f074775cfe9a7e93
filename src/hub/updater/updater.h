#pragma once
// The Hub's updater: checks the feed, downloads the package for this
// platform, checks its signature against the build's key and installs it
// over the program's files. One update is offered at a time, under an id the
// pages pass back (a newer check replaces it). Every step runs on a
// background task; the state lock is never held across a network call or a
// file write.

#include "common/result.h"
#include "hub/updater/https_fetch.h"
#include "hub/updater/semantic_version.h"
#include "hub/updater/update_feed.h"
#include "hub/updater/update_package.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace hub::updater {

struct UpdaterOptions {
    // The configuration's "updater" section: "endpoints" and "pubkey".
    nlohmann::json settings;
    std::string current_version;
    std::filesystem::path install_folder;
    std::string architecture;
    // The web service address the endpoints' built-in origin is replaced
    // with, read at each check (the Hub's service address).
    std::string built_in_service_base;
    std::function<std::string()> service_base;
    // Trusted in place of the system's authorities; set by tests only.
    std::optional<std::filesystem::path> ca_file;
    std::uint64_t max_feed_bytes = 1024 * 1024;
    std::uint64_t max_package_bytes = 512ull * 1024 * 1024;
    std::chrono::milliseconds feed_timeout {30'000};
    std::chrono::milliseconds stall_timeout {30'000};
};

struct UpdateOffer {
    std::uint64_t rid = 0;
    std::string current_version;
    std::string version;
    std::string date;
    std::string notes;
};

class Updater {
public:
    explicit Updater(UpdaterOptions options);

    // The newer release the feed offers, or nothing when this build is
    // current (or newer). The per-platform feed is asked first, then the
    // general one; the first whole answer counts.
    [[nodiscard]] common::Result<std::optional<UpdateOffer>> check();
    // Downloads the offered package and checks it; the checked files stay in
    // memory until installed. Nothing on disk changes.
    [[nodiscard]] common::Result<void> download(std::uint64_t rid, const FetchProgress& progress = {});
    [[nodiscard]] common::Result<void> install(std::uint64_t rid);

    // Shutting down: a running download stops at its next chunk.
    void cancel() { m_cancelled.store(true); }

private:
    struct Pending {
        std::uint64_t rid = 0;
        FeedRelease release;
        std::optional<std::vector<PackageFile>> files;
    };
    class BusyGuard;

    [[nodiscard]] SemanticVersion installed_version() const; // under m_mutex
    [[nodiscard]] common::Result<FetchReply> fetch_feed(const std::string& address);

    UpdaterOptions m_options;
    std::mutex m_mutex;
    std::optional<Pending> m_pending;
    std::optional<SemanticVersion> m_installed; // set once an update was installed
    std::uint64_t m_next_rid = 1;
    bool m_busy = false;
    std::atomic<bool> m_cancelled {false};
};

// The version a package's signature vouches for: the trusted comment's one
// "version:<semantic version>" field (fields are separated by tabs or
// spaces, as minisign writes "timestamp:" and "file:"). The error is the
// full refusal text.
[[nodiscard]] common::Result<SemanticVersion> signed_version(std::string_view trusted_comment);

// The offer as the pages read it: {"body", "currentVersion", "date", "rid", "version"}.
[[nodiscard]] nlohmann::json offer_json(const UpdateOffer& offer);

} // namespace hub::updater
