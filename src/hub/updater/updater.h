#pragma once
// The Hub's updater: checks the feed, downloads the package for this
// platform, checks its signature against the build's key and installs it
// over the program's files. One update is offered at a time, under an id the
// pages pass back (a newer check replaces it). The feed and the package are
// fetched on the Hub's web client, so their waits hold no thread; checking a
// downloaded package and installing it are work for a background task. The
// state lock is never held across a network call or a file write.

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
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace hub::updater {

// A feed is a few hundred bytes; one past this is refused with
// text::feed_too_large, which names the limit.
inline constexpr std::uint64_t max_feed_bytes = 1024 * 1024;

struct UpdaterOptions {
    // The configuration's "updater" section: "endpoints" and "pubkey".
    nlohmann::json settings;
    std::string current_version;
    std::filesystem::path install_folder;
    // The installed executable's file name, which a packager may have
    // changed: the package's executable is installed under it.
    std::string executable_name = std::string(executable_file_name);
    std::string architecture;
    // The web service address the endpoints' built-in origin is replaced
    // with, read at each check (the Hub's service address).
    std::string built_in_service_base;
    std::function<std::string()> service_base;
    // Trusted in place of the system's authorities; set by tests only.
    std::optional<std::filesystem::path> ca_file;
    // The requests' client; null: the updater keeps one of its own.
    net::WebClient* web_client = nullptr;
    // Runs a downloaded package's check (hashing and unpacking up to the
    // size cap) off the client's thread; unset: right there.
    std::function<void(std::function<void()>)> run_work;
    std::uint64_t max_package_bytes = 512ull * 1024 * 1024;
    // Each feed request in all, and the package's download in all.
    std::chrono::milliseconds feed_timeout {30'000};
    std::chrono::milliseconds package_timeout {15 * 60'000};
    std::chrono::milliseconds stall_timeout {30'000};
};

struct UpdateOffer {
    std::uint64_t rid = 0;
    std::string current_version;
    std::string version;
    std::string date;
    std::string notes;
};

using CheckDone = std::function<void(common::Result<std::optional<UpdateOffer>>)>;
using DownloadDone = std::function<void(common::Result<void>)>;

class Updater {
public:
    explicit Updater(UpdaterOptions options);
    ~Updater();

    // The newer release the feed offers, or nothing when this build is
    // current (or newer). The per-platform feed is asked first, then the
    // general one; the first whole answer counts. `done` is called once, on
    // the web client's thread (or at once), and must not block.
    void check(CheckDone done);
    // Downloads the offered package and checks it; the checked files stay in
    // memory until installed. Nothing on disk changes. `progress` runs on
    // the web client's thread, `done` once where the check ran (see
    // run_work); neither may block.
    void download(std::uint64_t rid, FetchProgress progress, DownloadDone done);
    // Writes files: for a background task.
    [[nodiscard]] common::Result<void> install(std::uint64_t rid);

    // Shutting down: a running download stops at its next chunk.
    void cancel() { m_cancelled.store(true); }

private:
    struct Pending {
        std::uint64_t rid = 0;
        FeedRelease release;
        std::optional<std::vector<PackageFile>> files;
    };
    struct CheckRun;
    class BusyGuard;

    [[nodiscard]] SemanticVersion installed_version() const; // under m_mutex
    void check_next(std::shared_ptr<CheckRun> run);
    [[nodiscard]] common::Result<std::optional<UpdateOffer>> take_feed(const FeedRelease& release);
    [[nodiscard]] common::Result<void> accept_package(std::uint64_t rid, const FeedRelease& release,
        common::Result<FetchReply> reply);

    UpdaterOptions m_options;
    std::unique_ptr<net::WebClient> m_own_client;
    net::WebClient* m_client = nullptr;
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
// The platform it vouches for, as the feed keys platforms ("linux-x86_64"):
// the one "platform:<key>" field, by the same rules.
[[nodiscard]] common::Result<std::string> signed_platform(std::string_view trusted_comment);

// The offer as the pages read it: {"body", "currentVersion", "date", "rid", "version"}.
[[nodiscard]] nlohmann::json offer_json(const UpdateOffer& offer);

} // namespace hub::updater
