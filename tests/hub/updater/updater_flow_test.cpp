// Check, download, verify and install against a feed served over HTTPS on
// 127.0.0.1 with a certificate made for the test, into a temporary install
// folder; and every refusal leaves that folder exactly as it was. Then the
// same through the pages' commands on the fake desktop, with the progress
// events the calling window receives.

#include "common/hub_library.h"
#include "common/install_journal.h"
#include "common/product_version.h"
#include "config/app_context.h"
#include "hub/net/web_client.h"
#include "hub/shell_fixture.h"
#include "hub/updater/updater_commands.h"
#include "hub/updater/update_fixtures.h"
#include "hub/updater/updater.h"
#include "hub/updater/updater_texts.h"
#include "test_support/process.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <future>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace hub::updater;
using update_test::FeedServer;

// Incompressible bytes, so the download takes several chunks.
std::string noise(size_t length, unsigned seed)
{
    // Each seed gives the same bytes every time, so a test can rebuild the identical package and
    // compare its size.
    std::string out(length, '\0');
    for (auto& byte : out) {
        // A linear congruential step. Each byte takes bits 16 to 23 of the state, which vary more
        // than the low bits.
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<char>(seed >> 16);
    }
    return out;
}

// The updater answers on its web client's thread; these wait for the answer.
common::Result<std::optional<UpdateOffer>> check_now(Updater& updater)
{
    // Blocks the test thread until the callback fires. The lambda holds the promise by reference,
    // which stays valid because get() waits here.
    std::promise<common::Result<std::optional<UpdateOffer>>> answer;
    auto answered = answer.get_future();
    updater.check([&answer](common::Result<std::optional<UpdateOffer>> offer) { answer.set_value(std::move(offer)); });
    return answered.get();
}

// Blocks the same way as check_now, passing the progress callback through unchanged.
common::Result<void> download_now(Updater& updater, uint64_t rid, FetchProgress progress = {})
{
    std::promise<common::Result<void>> answer;
    auto answered = answer.get_future();
    updater.download(rid, std::move(progress), [&answer](common::Result<void> done) { answer.set_value(std::move(done)); });
    return answered.get();
}

class UpdateFlow : public ::testing::Test {
protected:
    // work is declared before server, so the server can write its certificate into work's folder
    // while install stays free of it.
    UpdateFlow() : server(work.path())
    {
        // Starting layout: the two old files, with the executable set to mode 0755, and a 1.9.0
        // package of noise published on the feed.
        std::filesystem::create_directory(install);
        update_test::write_file(install / "quillframe", "old executable");
        update_test::write_file(install / "libquillframe-hub.so", "old library");
        std::filesystem::permissions(install / "quillframe", std::filesystem::perms(0755));
        publish("1.9.0", update_test::package(new_executable, new_library));
    }

    // The feed at both addresses names a package signed by `signer`, for
    // `version` unless the signature's trusted comment says otherwise.
    void publish(const std::string& version, const std::string& package, update_test::SigningKey* signer = nullptr,
        std::optional<size_t> cut_after = std::nullopt, std::optional<std::string> trusted_comment = std::nullopt)
    {
        // The signature covers the package bytes through their BLAKE2b digest. By default the
        // trusted comment names the given version and linux-x86_64.
        std::string signature = (signer ? *signer : key)
                                    .signature_text(package, true,
                                        trusted_comment.value_or("timestamp:1765000000\tfile:quillframe.tar.gz\tversion:" + version + "\tplatform:linux-x86_64"));
        nlohmann::json feed = {{"version", version}, {"notes", "Faster charts."}, {"pub_date", "2026-12-01T10:00:00Z"},
            {"platforms", {{"linux-x86_64", {{"url", server.origin() + "/files/quillframe.tar.gz"}, {"signature", signature}}}}}};
        // Only the architecture-specific feed path is set here. The general feed path answers 404
        // unless a test sets it.
        server.set("/downloads/hub/latest-linux-x86_64.json", {200, feed.dump(), std::nullopt});
        // cut_after lets a test serve a download that stops halfway.
        server.set("/files/quillframe.tar.gz", {200, package, cut_after});
    }

    // The endpoints name the built-in service base, and service_base() gives the test server's
    // origin in its place. The requested paths show the endpoints rewritten onto this server, with
    // the target and arch placeholders filled in as linux and x86_64.
    UpdaterOptions options(std::string public_key)
    {
        UpdaterOptions options;
        options.settings = {{"dialog", false},
            {"endpoints", {"https://app.quillframe.com/downloads/hub/latest-{{target}}-{{arch}}.json",
                              "https://app.quillframe.com/downloads/hub/latest.json"}},
            {"pubkey", std::move(public_key)}, {"windows", {{"installMode", "passive"}}}};
        options.current_version = "1.8.19";
        options.install_folder = install;
        options.architecture = "x86_64";
        options.built_in_service_base = "https://app.quillframe.com";
        options.service_base = [this] { return server.origin(); };
        // The only authority the updater trusts is the server's self-signed certificate.
        options.ca_file = server.certificate_file();
        return options;
    }

    std::map<std::string, std::string> original_files() const
    {
        // What folder_contents reports before any install; the lock file is left out while it is
        // empty.
        return {{"libquillframe-hub.so", "old library"}, {"quillframe", "old executable"}};
    }

    test_support::TempDir work;
    std::filesystem::path install = work.path() / "install";
    update_test::SigningKey key;
    FeedServer server;
    const std::string new_executable = noise(700 * 1024, 1);
    const std::string new_library = noise(300 * 1024, 2);
};

TEST_F(UpdateFlow, FindsDownloadsVerifiesAndInstallsTheUpdate)
{
    Updater updater(options(key.public_key_text()));
    auto offer = check_now(updater);
    // The outer Result is the check's success, and the inner optional is whether an update is
    // offered.
    ASSERT_TRUE(offer) << offer.error().message;
    ASSERT_TRUE(*offer);
    EXPECT_EQ((*offer)->version, "1.9.0");
    EXPECT_EQ((*offer)->current_version, "1.8.19");
    EXPECT_EQ((*offer)->notes, "Faster charts.");
    EXPECT_EQ((*offer)->date, "2026-12-01T10:00:00Z");
    // The first request goes to the architecture-specific feed.
    EXPECT_EQ(server.requested_paths().front(), "/downloads/hub/latest-linux-x86_64.json");

    std::vector<std::pair<uint64_t, std::optional<uint64_t>>> progress;
    auto downloaded = download_now(updater, (*offer)->rid, [&](uint64_t received, std::optional<uint64_t> total) {
        progress.emplace_back(received, total);
    });
    ASSERT_TRUE(downloaded) << downloaded.error().message;
    // A download keeps the package in memory or elsewhere; the install folder is not touched until
    // install().
    EXPECT_EQ(update_test::folder_contents(install), original_files()) << "a download changes nothing on disk";
    ASSERT_GE(progress.size(), 2u);
    // Pairs compare by received bytes first, so sorted order means the received count never goes
    // down.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    auto package_size = update_test::package(new_executable, new_library).size();
    // The final report covers the whole package, and its total comes from the server's
    // Content-Length.
    EXPECT_EQ(progress.back().first, package_size);
    EXPECT_EQ(progress.back().second, package_size);

    auto installed = updater.install((*offer)->rid);
    ASSERT_TRUE(installed) << installed.error().message;
    auto files = update_test::folder_contents(install);
    // Exactly the two program files remain: staged copies, kept old copies and the journal are all
    // gone.
    ASSERT_EQ(files.size(), 2u) << "no staged or kept files are left behind";
    EXPECT_TRUE(files["quillframe"] == new_executable);
    EXPECT_TRUE(files["libquillframe-hub.so"] == new_library);
    struct stat executable {};
    ASSERT_EQ(::stat((install / "quillframe").c_str(), &executable), 0);
    // The executable keeps mode 0755 after the swap.
    EXPECT_EQ(executable.st_mode & 0777, 0755u);

    // The installed version counts from now on: the same feed offers nothing.
    auto again = check_now(updater);
    ASSERT_TRUE(again);
    EXPECT_FALSE(*again);
}

// The specific feed answers 404, so the updater tries the general one.
TEST_F(UpdateFlow, FallsBackToTheGeneralFeed)
{
    server.set("/downloads/hub/latest-linux-x86_64.json", {404, "missing", std::nullopt});
    nlohmann::json feed = {{"version", "2.0.0"},
        {"platforms", {{"linux-x86_64", {{"url", server.origin() + "/files/quillframe.tar.gz"}, {"signature", "x"}}}}}};
    server.set("/downloads/hub/latest.json", {200, feed.dump(), std::nullopt});
    Updater updater(options(key.public_key_text()));
    auto offer = check_now(updater);
    ASSERT_TRUE(offer && *offer);
    EXPECT_EQ((*offer)->version, "2.0.0");
    // Exactly two requests, in endpoint order: nothing was tried after the general feed answered.
    EXPECT_EQ(server.requested_paths(),
        (std::vector<std::string> {"/downloads/hub/latest-linux-x86_64.json", "/downloads/hub/latest.json"}));
}

TEST_F(UpdateFlow, RefusesEveryBadUpdateAndChangesNothing)
{
    update_test::SigningKey other;
    const std::string package = update_test::package(new_executable, new_library);
    std::string tampered = package;
    // Flipping one bit in the middle byte breaks the signature while keeping the size the same.
    tampered[tampered.size() / 2] ^= 0x20;
    // A correctly signed archive whose third entry reaches outside the folder. Its names have no
    // "./" prefix.
    const std::string evil = update_test::gzip(update_test::tar_archive(
        {{"quillframe", "x"}, {"libquillframe-hub.so", "y"}, {"../outside", "z"}}));

    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string want;
        std::string public_key;
    };
    const Case cases[] = {
        {"tampered package",
            [&] {
                publish("1.9.0", package);
                // Overrides the package route after publish, so the feed's signature still covers
                // the untampered bytes.
                server.set("/files/quillframe.tar.gz", {200, tampered, std::nullopt});
            },
            std::string(text::signature_mismatch), key.public_key_text()},
        {"signed with another key", [&] { publish("1.9.0", package, &other); }, std::string(text::other_key),
            key.public_key_text()},
        {"truncated download", [&] { publish("1.9.0", package, nullptr, package.size() / 2); },
            std::string(text::download_failed_prefix), key.public_key_text()},
        {"signed but not a package of ours", [&] { publish("1.9.0", evil); },
            std::string(text::bad_package_prefix) + "it holds a file the program does not have: ../outside",
            key.public_key_text()},
        {"no key in this build", [&] { publish("1.9.0", package); }, "updates cannot be verified in this build", ""},
        {"an older release offered as newer",
            [&] { publish("1.9.0", package, nullptr, std::nullopt, "timestamp:1760000000\tfile:quillframe.tar.gz\tversion:1.8.0"); },
            "the update is signed as version 1.8.0, not the offered 1.9.0; the update was not installed",
            key.public_key_text()},
        {"a signature that names no version",
            [&] { publish("1.9.0", package, nullptr, std::nullopt, "timestamp:1765000000\tfile:quillframe.tar.gz"); },
            std::string(text::unsigned_version), key.public_key_text()},
        {"a signature that names two versions",
            [&] { publish("1.9.0", package, nullptr, std::nullopt, "version:1.9.0 version:1.8.0 platform:linux-x86_64"); },
            std::string(text::unsigned_version), key.public_key_text()},
        {"a package for another machine offered as this one's",
            [&] { publish("1.9.0", package, nullptr, std::nullopt, "version:1.9.0\tplatform:linux-aarch64"); },
            "the update is signed for linux-aarch64, not this linux-x86_64; the update was not installed",
            key.public_key_text()},
        {"a signature that names no platform",
            [&] { publish("1.9.0", package, nullptr, std::nullopt, "timestamp:1765000000\tversion:1.9.0"); },
            std::string(text::unsigned_platform), key.public_key_text()},
        {"a signature that names two platforms",
            [&] { publish("1.9.0", package, nullptr, std::nullopt, "version:1.9.0 platform:linux-x86_64 platform:linux-aarch64"); },
            std::string(text::unsigned_platform), key.public_key_text()},
    };
    // Each case republishes the routes and builds a fresh Updater. The cases share the one server,
    // so each arrange has to reset whatever the previous case changed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        Updater updater(options(c.public_key));
        auto offer = check_now(updater);
        // The check does not verify the package, so every case still gets its offer, and the
        // refusal comes at download.
        ASSERT_TRUE(offer && *offer) << "the check still reports the update";
        auto downloaded = download_now(updater, (*offer)->rid);
        ASSERT_FALSE(downloaded);
        EXPECT_TRUE(downloaded.error().message.starts_with(c.want)) << downloaded.error().message;
        // A refused download leaves nothing installable behind.
        auto installed = updater.install((*offer)->rid);
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error().message, text::not_downloaded);
        // Every refusal leaves the install folder exactly as it was.
        EXPECT_EQ(update_test::folder_contents(install), original_files());
    }
}

TEST_F(UpdateFlow, OffersNoOlderOrEqualVersion)
{
    // 1.8.18 is older and 1.8.19 is equal. Build metadata after "+" does not change precedence, so
    // 1.8.19+rebuild is also equal. 1.9.0-beta.1 is a pre-release of a version above 1.8.19, so it
    // alone is newer.
    for (const char* version : {"1.8.18", "1.8.19", "1.8.19+rebuild", "1.9.0-beta.1"}) {
        SCOPED_TRACE(version);
        publish(version, update_test::package(new_executable, new_library));
        Updater updater(options(key.public_key_text()));
        auto offer = check_now(updater);
        ASSERT_TRUE(offer) << offer.error().message;
        bool newer = std::string_view(version) == "1.9.0-beta.1";
        EXPECT_EQ(offer->has_value(), newer);
        EXPECT_EQ(update_test::folder_contents(install), original_files());
    }
}

TEST_F(UpdateFlow, RefusesFeedsItCannotTrust)
{
    {
        // A certificate nobody vouches for.
        auto untrusting = options(key.public_key_text());
        // With no ca_file, the self-signed certificate fails verification during the handshake.
        untrusting.ca_file.reset();
        Updater updater(untrusting);
        auto offer = check_now(updater);
        ASSERT_FALSE(offer);
        EXPECT_TRUE(offer.error().message.starts_with("could not check for updates: ")) << offer.error().message;
    }
    {
        auto plain = options(key.public_key_text());
        // A plain-http service base is refused before any connection is made, and the message
        // names the rewritten address.
        plain.service_base = [] { return std::string("http://127.0.0.1:9"); };
        Updater updater(plain);
        auto offer = check_now(updater);
        ASSERT_FALSE(offer);
        EXPECT_EQ(offer.error().message,
            "update addresses must use https: http://127.0.0.1:9/downloads/hub/latest-linux-x86_64.json");
    }
    // The first updater stopped at the handshake, before any request head, and the second never
    // connected, so the server recorded nothing.
    EXPECT_EQ(server.requested_paths().size(), 0u) << "nothing was asked of an unverified server";
}

TEST_F(UpdateFlow, RefusesAFeedLargerThan1MiBByName)
{
    // The notes make the feed 2 MiB, over the limit.
    const std::string feed = "{\"version\": \"1.9.0\", \"notes\": \"" + std::string(2 * 1024 * 1024, 'x') + "\"}";
    server.set("/downloads/hub/latest-linux-x86_64.json", {200, feed, std::nullopt});
    // Both feed paths serve the oversized feed, so falling back cannot succeed either.
    server.set("/downloads/hub/latest.json", {200, feed, std::nullopt});
    Updater updater(options(key.public_key_text()));
    auto offer = check_now(updater);
    ASSERT_FALSE(offer);
    EXPECT_EQ(offer.error().message, "could not check for updates: the update feed is larger than 1 MiB");
}

TEST_F(UpdateFlow, TheHubsOwnUpdaterFollowsTheServiceAddressAndTrustsATestAuthorityOnlyUnderTheHooks)
{
    // The build's settings and this machine, as the Hub makes its updater.
    const std::string architecture = machine_architecture();
    const std::string package = update_test::package(new_executable, new_library);
    nlohmann::json feed = {{"version", "1.9.0"},
        {"platforms", {{platform_key(architecture), {{"url", server.origin() + "/files/quillframe.tar.gz"},
                                                       {"signature", key.signature_text(package)}}}}}};
    const std::string feed_path = "/downloads/hub/latest-linux-" + architecture + ".json";
    server.set(feed_path, {200, feed.dump(), std::nullopt});
    hub::net::WebClient web;
    test_support::ScopedEnv service("QUILLFRAME_URL", server.origin().c_str());
    // QUILLFRAME_URL moves the service base onto this server, and the CA file variable names the
    // test certificate.
    test_support::ScopedEnv authority("QUILLFRAME_TEST_CA_FILE", server.certificate_file().c_str());
    {
        // With the hooks variable unset, the test CA file is ignored and the check fails on the
        // certificate.
        test_support::ScopedEnv hooks("QUILLFRAME_TEST_HOOKS", nullptr);
        auto offer = check_now(*make_hub_updater(config::updater_settings(), web, {}));
        ASSERT_FALSE(offer) << "the test authority counts only for the tests";
    }
    test_support::ScopedEnv hooks("QUILLFRAME_TEST_HOOKS", "1");
    auto updater = make_hub_updater(config::updater_settings(), web, {});
    auto offer = check_now(*updater);
    ASSERT_TRUE(offer) << offer.error().message;
    ASSERT_TRUE(*offer);
    // The Hub's updater compares against the build's own product version.
    EXPECT_EQ((*offer)->current_version, config::product_version);
    EXPECT_EQ(server.requested_paths().back(), feed_path);
    // A build without an update key refuses the download before it asks for the package, so the
    // last path asked is still the feed.
    if (config::updater_public_key.empty()) {
        // A development build reports the update but installs nothing.
        auto downloaded = download_now(*updater, (*offer)->rid);
        ASSERT_FALSE(downloaded);
        EXPECT_EQ(downloaded.error().message, "updates cannot be verified in this build");
        EXPECT_EQ(server.requested_paths().back(), feed_path) << "nothing was downloaded";
    }
}

TEST_F(UpdateFlow, TheFeedAndThePackageEachHaveATimeLimitInAll)
{
    // Bytes keep coming, so no stall limit ends these: only the limit on the
    // whole request does.
    const std::string package = update_test::package(new_executable, new_library);
    // at_check says whether the time limit must end the check or the download.
    struct Case {
        const char* name;
        std::function<void(UpdaterOptions&)> arrange;
        bool at_check;
        std::string want;
    };
    const Case cases[] = {
        {"feed",
            [&](UpdaterOptions& options) {
                // 4000 spaces at 20 ms each would take 80 seconds against a 600 ms limit on the
                // whole feed request.
                options.feed_timeout = std::chrono::milliseconds(600);
                options.settings["endpoints"] = {"https://app.quillframe.com/downloads/hub/slow.json"};
                server.set("/downloads/hub/slow.json",
                    {200, std::string(4000, ' '), std::nullopt, {}, std::chrono::milliseconds(20)});
            },
            true, "could not check for updates: Timeout was reached"},
        {"package",
            [&](UpdaterOptions& options) {
                // A package of about a megabyte at 20 ms per byte cannot arrive within 600 ms.
                options.package_timeout = std::chrono::milliseconds(600);
                server.set("/files/quillframe.tar.gz", {200, package, std::nullopt, {}, std::chrono::milliseconds(20)});
            },
            false, "the update could not be downloaded: Timeout was reached"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto slow = options(key.public_key_text());
        c.arrange(slow);
        Updater updater(slow);
        auto started = std::chrono::steady_clock::now();
        auto offer = check_now(updater);
        // Turns a failed check into a Result<void>, so both cases share the assertions below.
        common::Result<void> outcome = offer ? common::Result<void>() : common::Result<void>(offer.error());
        if (!c.at_check) {
            ASSERT_TRUE(offer && *offer);
            // The clock restarts after the check, so only the download is timed.
            started = std::chrono::steady_clock::now();
            outcome = download_now(updater, (*offer)->rid);
        }
        ASSERT_FALSE(outcome);
        EXPECT_TRUE(outcome.error().message.starts_with(c.want)) << outcome.error().message;
        // Five seconds leaves room around the 600 ms limits while still showing that the limit,
        // not the full slow transfer, ended the request.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        // Restores the normal routes for the next case. The server stops dribbling to the
        // abandoned connection once a write fails.
        publish("1.9.0", package);
    }
}

TEST_F(UpdateFlow, AnInstallThatCannotFinishLeavesTheOldFilesAndNoStagedOnes)
{
    // A directory under the library's name makes the install fail while it is swapping the files.
    std::filesystem::remove(install / "libquillframe-hub.so");
    std::filesystem::create_directory(install / "libquillframe-hub.so");
    // read_update_package turns the archive into the PackageFile list that install_package_files
    // takes.
    auto files = read_update_package(update_test::package("new executable", "new library"));
    ASSERT_TRUE(files);
    auto installed = install_package_files(install, "quillframe", *files);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().message,
        "the update could not be installed: " + (install / "libquillframe-hub.so").string() + " is not a plain file");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(install))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // Listed directly, not through folder_contents: the lock file the install made is present, and
    // nothing staged or kept is left.
    EXPECT_EQ(names, (std::vector<std::string> {".quillframe-install.lock", "libquillframe-hub.so", "quillframe"}));
    // The executable was not swapped either, so the old pair stays matched.
    EXPECT_EQ(update_test::read_file(install / "quillframe"), "old executable");
}

// Installs the package in a child process that ends itself, as a kill
// would, when the install reaches `step`.
void install_killed_at(const std::filesystem::path& folder, const std::vector<PackageFile>& files,
    const std::string& step, const std::string& executable_name = "quillframe")
{
    // The child runs the install, and the step hook ends it with status 86 when the named step is
    // reached. Status 0 would mean the install finished without reaching that step.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        (void)install_package_files(folder, executable_name, files, [&](std::string_view reached) {
            if (reached == step)
                ::_exit(86);
        });
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Only status 86 shows the child was stopped at the requested step.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 86) << "the install never reached " << step;
}

// Does what a start does: takes the folder lock for the executable name, then completes any
// journalled install. A lock failure is returned as the error.
common::Result<common::InstallOutcome> next_start(const std::filesystem::path& folder,
    const std::string& executable_name = "quillframe")
{
    auto locked = common::InstallFolder::lock(folder, executable_name);
    if (!locked)
        return locked.error();
    return common::complete_install(*locked);
}

TEST_F(UpdateFlow, AStartFinishesOrRollsBackAKilledInstallAndLeavesAMatchingPair)
{
    struct Case {
        const char* step;
        common::InstallOutcome outcome;
        const char* pair; // "old" or "new"
    };
    // A kill before the first swap rolls back to the old pair, and a kill once the swapping has
    // got under way finishes with the new pair.
    const Case cases[] = {
        {"staging", common::InstallOutcome::rolled_back, "old"},
        {"swapping", common::InstallOutcome::rolled_back, "old"},
        {"between swaps", common::InstallOutcome::finished, "new"},
        {"swapped", common::InstallOutcome::finished, "new"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        auto files = read_update_package(update_test::package("new executable", "new library"));
        ASSERT_TRUE(files);
        install_killed_at(install, *files, c.step);
        // The journal exists while a killed install is unfinished.
        EXPECT_TRUE(std::filesystem::exists(install / ".quillframe-install")) << "the journal records the install";
        auto outcome = next_start(install);
        ASSERT_TRUE(outcome) << outcome.error().message;
        EXPECT_EQ(*outcome, c.outcome);
        const std::string pair = c.pair;
        EXPECT_EQ(update_test::folder_contents(install),
            (std::map<std::string, std::string> {{"libquillframe-hub.so", pair + " library"}, {"quillframe", pair + " executable"}}))
            << "a matching pair and nothing else";
        // A second start finds nothing left to do.
        EXPECT_EQ(next_start(install).value(), common::InstallOutcome::nothing_to_do);
        // Puts the old pair back so the next case starts from the same files.
        update_test::write_file(install / "quillframe", "old executable");
        update_test::write_file(install / "libquillframe-hub.so", "old library");
    }
}

TEST_F(UpdateFlow, AStartRemovesOnlyWhatTheJournalNames)
{
    // An install killed while it swapped, the executable already in place:
    // its staged library is swapped in and its kept old files removed.
    const std::string hex = "0123456789ab";
    update_test::write_file(install / "quillframe", "new executable");
    update_test::write_file(install / (".libquillframe-hub.so.update-" + hex), "new library");
    update_test::write_file(install / (".quillframe.previous-" + hex), "old executable");
    // The kept library is a hard link to the live old library, as a swap leaves it.
    update_test::link_file(install / "libquillframe-hub.so", install / (".libquillframe-hub.so.previous-" + hex));
    update_test::write_file(install / ".quillframe-install",
        "quillframe install journal 1\nstate swapping\nsuffix " + hex
            + "\nfile quillframe kept\nfile libquillframe-hub.so kept\n");
    // The journal's next version, written by a process killed before it
    // could rename it into place: it never took effect, and it goes.
    update_test::write_file(install / ".quillframe-install.next",
        "quillframe install journal 1\nstate rolling-back\nsuffix " + hex + "\nfile quillframe kept\n");
    // Copies of another install the journal does not name, look-alikes, and
    // a link whose target lies outside: a start leaves them all.
    const std::vector<std::string> kept = {".quillframe.update-ffffffffffff", ".libquillframe-hub.so.previous-aaaaaaaaaaaa",
        ".quillframe.update-0123456789AB", "quillframe.update-" + hex, ".other.update-" + hex};
    for (const auto& name : kept)
        update_test::write_file(install / name, "mine");
    const auto outside = work.path() / "outside.txt";
    update_test::write_file(outside, "not the program's");
    // A link carrying the kept-copy pattern but another suffix, pointing outside the folder. Its
    // target must survive too.
    std::filesystem::create_symlink(outside, install / ".quillframe.previous-bbbbbbbbbbbb");

    auto outcome = next_start(install);
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_EQ(*outcome, common::InstallOutcome::finished);
    auto files = update_test::folder_contents(install);
    EXPECT_EQ(files["quillframe"], "new executable");
    EXPECT_EQ(files["libquillframe-hub.so"], "new library");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(install))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> want = kept;
    // Besides the look-alikes, only the two program files, the unnamed link and the lock file
    // remain; the staged file, the kept copies and both journals are gone.
    want.insert(want.end(),
        {"quillframe", "libquillframe-hub.so", ".quillframe.previous-bbbbbbbbbbbb", ".quillframe-install.lock"});
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names, want);
    EXPECT_EQ(update_test::read_file(outside), "not the program's");
}

TEST_F(UpdateFlow, AnInstallKilledWhileUndoingItsSwapsIsUndoneAtTheNextStart)
{
    // The library's swap failed after the executable's; the installer had
    // recorded the rollback and was killed before it put anything back.
    const std::string hex = "0123456789ab";
    // Both kept copies start as hard links to the live old files.
    update_test::link_file(install / "quillframe", install / (".quillframe.previous-" + hex));
    update_test::link_file(install / "libquillframe-hub.so", install / (".libquillframe-hub.so.previous-" + hex));
    // The name is removed before the new content is written. Writing through the name would change
    // the shared inode and so turn the kept old executable into the new one.
    std::filesystem::remove(install / "quillframe");
    update_test::write_file(install / "quillframe", "new executable");
    update_test::write_file(install / (".libquillframe-hub.so.update-" + hex), "new library");
    update_test::write_file(install / ".quillframe-install",
        "quillframe install journal 1\nstate rolling-back\nsuffix " + hex
            + "\nfile quillframe kept\nfile libquillframe-hub.so kept\n");
    auto outcome = next_start(install);
    ASSERT_TRUE(outcome) << outcome.error().message;
    // A recorded rollback is carried through: the kept copies go back under the live names, and
    // the staged library is dropped.
    EXPECT_EQ(*outcome, common::InstallOutcome::rolled_back);
    EXPECT_EQ(update_test::folder_contents(install), original_files());
}

TEST_F(UpdateFlow, InstallsTheExecutableUnderTheNameItRunsAs)
{
    // A packager renamed the executable; the library's name is the loader's.
    std::filesystem::rename(install / "quillframe", install / "quillframe-hub-app");
    auto renamed = options(key.public_key_text());
    // The package still names its executable "quillframe", and the updater installs it under this
    // name instead.
    renamed.executable_name = "quillframe-hub-app";
    Updater updater(renamed);
    auto offer = check_now(updater);
    ASSERT_TRUE(offer && *offer);
    ASSERT_TRUE(download_now(updater, (*offer)->rid));
    auto installed = updater.install((*offer)->rid);
    ASSERT_TRUE(installed) << installed.error().message;
    auto files = update_test::folder_contents(install);
    // No file appears under the package's own executable name.
    EXPECT_EQ(files.size(), 2u) << "no file under the package's own name";
    EXPECT_TRUE(files["quillframe-hub-app"] == new_executable);
    EXPECT_TRUE(files["libquillframe-hub.so"] == new_library);
    EXPECT_EQ(std::filesystem::status(install / "quillframe-hub-app").permissions(), std::filesystem::perms(0755));

    // Killed between its swaps, the install is finished by a start of the
    // renamed executable, whose journal names it.
    update_test::write_file(install / "quillframe-hub-app", "old executable");
    update_test::write_file(install / "libquillframe-hub.so", "old library");
    auto package = read_update_package(update_test::package("new executable", "new library"));
    ASSERT_TRUE(package);
    // The journal written by the killed child names the renamed executable, so only a start under
    // that name can read it.
    install_killed_at(install, *package, "between swaps", "quillframe-hub-app");
    auto outcome = next_start(install, "quillframe-hub-app");
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_EQ(*outcome, common::InstallOutcome::finished);
    EXPECT_EQ(update_test::folder_contents(install),
        (std::map<std::string, std::string> {{"libquillframe-hub.so", "new library"}, {"quillframe-hub-app", "new executable"}}));
}

TEST_F(UpdateFlow, AJournalNamesOnlyTheRunningExecutableAndTheLibrary)
{
    const std::string hex = "0123456789ab";
    const std::string journal = "quillframe install journal 1\nstate staging\nsuffix " + hex
        + "\nfile quillframe kept\nfile libquillframe-hub.so kept\n";
    // A journal of this version's predecessor, for the executable's usual name.
    EXPECT_TRUE(common::parse_install_journal(journal, "quillframe"));
    // Any other executable name, a path among them, is not one of the two.
    for (const char* name : {"quillframe-hub-app", "../quillframe", "./quillframe", "bin/quillframe", "", "..",
             "libquillframe-hub.so"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(common::parse_install_journal(journal, name));
    }
    // Any plain executable name the journal names and the caller passes is accepted.
    EXPECT_TRUE(common::parse_install_journal("quillframe install journal 1\nstate staging\nsuffix " + hex
                                                  + "\nfile qf kept\nfile libquillframe-hub.so kept\n",
        "qf"));
}

TEST_F(UpdateFlow, AJournalThatIsNotOursChangesNothing)
{
    const std::string hex = "0123456789ab";
    // A staged file matching the journal's suffix. A journal that is refused must leave it in
    // place.
    update_test::write_file(install / (".quillframe.update-" + hex), "staged");
    const std::map<std::string, std::string> before = update_test::folder_contents(install);
    // In order: a path as a file name, a repeated file, a path as the suffix, an unknown state,
    // and a last line with no final newline.
    for (const std::string& journal : std::vector<std::string> {
             "quillframe install journal 1\nstate swapping\nsuffix " + hex + "\nfile ../quillframe kept\n",
             "quillframe install journal 1\nstate swapping\nsuffix " + hex + "\nfile quillframe kept\nfile quillframe kept\n",
             std::string("quillframe install journal 1\nstate swapping\nsuffix ../x\nfile quillframe kept\n"),
             "quillframe install journal 1\nstate done\nsuffix " + hex + "\nfile quillframe kept\n",
             "quillframe install journal 1\nstate swapping\nsuffix " + hex + "\nfile quillframe kept", // cut short
         }) {
        SCOPED_TRACE(journal);
        update_test::write_file(install / ".quillframe-install", journal);
        auto outcome = next_start(install);
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().message,
            (install / ".quillframe-install").string() + " was left by an update this version cannot read; reinstall Quillframe");
        // The journal is removed before the comparison, because it is not part of the state
        // captured in before.
        std::filesystem::remove(install / ".quillframe-install");
        EXPECT_EQ(update_test::folder_contents(install), before);
    }
}

// The real executable as the next start: copies of the built program, told
// apart by a line appended to each file (the loader reads past it).
class KilledInstallStart : public UpdateFlow {
protected:
    // QUILLFRAME_BINARY gives the built program's path, and the library is read from the same
    // directory.
    static std::string built(const std::string& name)
    {
        return update_test::read_file(std::filesystem::path(QUILLFRAME_BINARY).parent_path() / name);
    }
    void lay_old_pair()
    {
        // The appended line marks which pair is installed without changing how the loader reads
        // the file.
        update_test::write_file(install / "quillframe", executable + "\nold");
        update_test::write_file(install / "libquillframe-hub.so", library + "\nold");
        std::filesystem::permissions(install / "quillframe", std::filesystem::perms(0755));
    }
    // Starts the installed executable without a display: the Hub, once
    // loaded, gives up at once, so what counts is what the loader did.
    test_support::ProcessResult start(const std::string& name = "quillframe", const std::string& home_name = "home")
    {
        test_support::ProcessOptions options;
        const std::string home = (work.path() / home_name).string();
        std::filesystem::create_directories(home);
        // Leaving out both displays makes the loaded Hub exit at once. The bus address points at a
        // socket that does not exist, and every XDG directory sits under the start's own HOME.
        options.env = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (work.path() / "no-bus").string()}, {"HOME", home},
            {"XDG_CONFIG_HOME", home + "/.config"}, {"XDG_DATA_HOME", home + "/.local/share"},
            {"XDG_RUNTIME_DIR", home}};
        // The tests read an exit code of -1 as a start held up past this limit.
        options.timeout = std::chrono::seconds(20);
        return test_support::run_process({(install / name).string()}, "", options);
    }

    const std::string executable = built("quillframe");
    const std::string library = built("libquillframe-hub.so");
};

TEST_F(KilledInstallStart, TheNewExecutableFinishesTheInstallBeforeLoadingTheLibrary)
{
    // Killed with the new executable in place and the old library beside
    // it; the other kill points are the table above, through the same code.
    lay_old_pair();
    // The built files are large: handed over as a package's files, not packed.
    install_killed_at(install, {{"quillframe", executable + "\nnew"}, {"libquillframe-hub.so", library + "\nnew"}},
        "between swaps");
    auto started = start();
    // The new executable finished the install before loading the library, so it never loaded the
    // old library beside it.
    EXPECT_EQ(started.err.find("Failed to load the Hub"), std::string::npos) << started.err;
    auto files = update_test::folder_contents(install);
    ASSERT_EQ(files.size(), 2u) << "no journal, staged or kept copies are left";
    EXPECT_TRUE(files["quillframe"] == executable + "\nnew");
    EXPECT_TRUE(files["libquillframe-hub.so"] == library + "\nnew");
}

TEST_F(KilledInstallStart, TheExecutableRefusesAHubLibraryOfAnotherVersion)
{
    lay_old_pair();
    std::string other = library;
    // The library embeds the marker, the product version and a NUL. Searching for that whole
    // string finds the exact version field.
    const std::string marker = std::string(common::hub_version_marker) + std::string(common::product_version);
    auto at = other.find(marker + '\0');
    ASSERT_NE(at, std::string::npos);
    // Replaces the version's first three characters and keeps its length. For example, a version
    // of 1.8.19 would read 0.1.19, which the expected message rebuilds as "0.1" plus everything
    // after the first three characters.
    other.replace(at + common::hub_version_marker.size(), 3, "0.1");
    update_test::write_file(install / "libquillframe-hub.so", other);
    auto started = start();
    EXPECT_EQ(started.exit_code, 1);
    EXPECT_EQ(started.err, "Failed to load the Hub: " + (install / "libquillframe-hub.so").string() + " is version 0.1"
            + std::string(common::product_version).substr(3) + ", but this program is version "
            + std::string(common::product_version) + "; reinstall Quillframe\n");

    // A file that is not a library at all gets its own message and the same exit code.
    update_test::write_file(install / "libquillframe-hub.so", "not a library");
    started = start();
    EXPECT_EQ(started.exit_code, 1);
    EXPECT_EQ(started.err, "Failed to load the Hub: " + (install / "libquillframe-hub.so").string()
            + " cannot be used: it is not a library of this machine; reinstall Quillframe\n");
}

// An open descriptor holding an exclusive flock, as another process's would.
class HeldLock {
public:
    // Without O_CREAT in the flags, the mode argument is unused.
    explicit HeldLock(const std::filesystem::path& path, int flags = O_RDONLY | O_CLOEXEC)
        : m_descriptor(::open(path.c_str(), flags, 0600))
    {
        // EXPECT rather than ASSERT, because a constructor cannot return from the test. Failures
        // are recorded and the test goes on.
        EXPECT_GE(m_descriptor, 0) << path;
        // LOCK_NB fails at once if the lock is already held, instead of waiting.
        EXPECT_EQ(::flock(m_descriptor, LOCK_EX | LOCK_NB), 0) << path;
    }
    // Closing the descriptor releases the flock.
    ~HeldLock() { ::close(m_descriptor); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

private:
    int m_descriptor;
};

TEST_F(KilledInstallStart, AStartPassesOverLocksNoInstallOfItsOwnHolds)
{
    lay_old_pair();
    // Earlier versions locked the folder itself, which anyone who may list
    // it can do: a start waits for that lock only briefly, and not at all
    // once the lock file exists.
    const auto lock_file = install / ".quillframe-install.lock";
    // The first round runs before the lock file exists, and the second after the first round's
    // start has made it. In both, this process holds a lock on the folder itself.
    for (bool lock_file_made : {false, true}) {
        SCOPED_TRACE(lock_file_made ? "lock file made" : "first start of this version");
        HeldLock folder(install, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        auto started = start();
        EXPECT_EQ(started.err.find("Failed to load the Hub"), std::string::npos) << started.err;
        EXPECT_EQ(started.err.find("an update is being installed"), std::string::npos) << started.err;
        EXPECT_NE(started.exit_code, -1) << "the start was not held up";
        ASSERT_TRUE(std::filesystem::is_regular_file(lock_file));
        // The start makes the lock file as a regular file with mode 0600.
        EXPECT_EQ(std::filesystem::status(lock_file).permissions(), std::filesystem::perms(0600));
    }
    // A lock file this user cannot trust to be its own alone: the start goes
    // on without it and leaves it as it is.
    const auto outside = work.path() / "outside";
    update_test::write_file(outside, "not the program's");
    struct Planted {
        const char* name;
        std::function<bool()> plant; // false: cannot be set up as this user
    };
    // A symlink, a FIFO, and a file owned by another user: none of them can be a lock only this
    // user opens.
    const Planted planted[] = {
        {"a link", [&] { std::filesystem::create_symlink(outside, lock_file); return true; }},
        {"a FIFO", [&] { return ::mkfifo(lock_file.c_str(), 0600) == 0; }},
        {"another user's file", [&] {
             update_test::write_file(lock_file, "");
             std::filesystem::permissions(lock_file, std::filesystem::perms(0600));
             // Only root can give the file to another user. Otherwise this case returns false and
             // is skipped.
             return ::geteuid() == 0 && ::chown(lock_file.c_str(), 65534, 65534) == 0;
         }},
    };
    for (const auto& p : planted) {
        SCOPED_TRACE(p.name);
        // The previous round's lock file is removed first, so each planted object takes its place.
        std::filesystem::remove(lock_file);
        if (!p.plant())
            continue;
        // Held too, as its owner would: a start that used it would wait.
        std::optional<HeldLock> held;
        // The FIFO is not held, and the other planted objects are held with O_NONBLOCK.
        if (std::string(p.name) != "a FIFO")
            held.emplace(lock_file, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        auto started = start();
        EXPECT_EQ(started.err.find("Failed to load the Hub"), std::string::npos) << started.err;
        EXPECT_NE(started.exit_code, -1) << "the start was not held up";
        EXPECT_EQ(started.err.find("an update is being installed"), std::string::npos) << started.err;
    }
    // No planted link was followed to write into its target.
    EXPECT_EQ(update_test::read_file(outside), "not the program's");
}

TEST_F(KilledInstallStart, ALockFileOfThisUsersThatOthersMayOpenIsReplacedAndInstallsGoOn)
{
    lay_old_pair();
    const auto lock_file = install / ".quillframe-install.lock";
    update_test::write_file(lock_file, "");
    // Group-readable: another user could have opened it and could hold a lock through it.
    std::filesystem::permissions(lock_file, std::filesystem::perms(0640));
    struct stat drifted {};
    ASSERT_EQ(::stat(lock_file.c_str(), &drifted), 0);
    // Held, as a descriptor another user opened while the mode let them
    // would be: it must no longer stand for the lock.
    HeldLock opened_meanwhile(lock_file, O_RDONLY | O_CLOEXEC | O_NONBLOCK);

    auto started = start();
    EXPECT_NE(started.exit_code, -1) << "the start was not held up";
    EXPECT_EQ(started.err.find("an update is being installed"), std::string::npos) << started.err;
    EXPECT_EQ(started.err.find("Failed to load the Hub"), std::string::npos) << started.err;
    struct stat now {};
    ASSERT_EQ(::stat(lock_file.c_str(), &now), 0);
    // A new inode means the descriptor held above no longer stands for the lock.
    EXPECT_NE(now.st_ino, drifted.st_ino) << "the lock file was replaced, not re-used";
    EXPECT_EQ(now.st_mode & 0777, 0600u);

    // Others may read the file again, this time before an install.
    std::filesystem::permissions(lock_file, std::filesystem::perms(0604));
    auto installed = install_package_files(install, "quillframe",
        {{"quillframe", executable + "\nnew"}, {"libquillframe-hub.so", library + "\nnew"}});
    ASSERT_TRUE(installed) << installed.error().message;
    auto files = update_test::folder_contents(install);
    EXPECT_TRUE(files["quillframe"] == executable + "\nnew");
    EXPECT_TRUE(files["libquillframe-hub.so"] == library + "\nnew");
    // The install also replaced the lock file and left it at 0600.
    EXPECT_EQ(std::filesystem::status(lock_file).permissions(), std::filesystem::perms(0600));
    // Replacing the file must not leave its temporary lock-file names behind.
    for (const auto& [name, content] : files)
        EXPECT_FALSE(name.starts_with(".quillframe-install.lock.")) << "a fresh lock file left behind: " << name;
}

TEST_F(UpdateFlow, AnUpdateRefusedForALockFileOfAnotherUserSaysToRemoveIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    const auto lock_file = install / ".quillframe-install.lock";
    update_test::write_file(lock_file, "");
    // The uid is simply one that is not this user's.
    ASSERT_EQ(::chown(lock_file.c_str(), 65534, 65534), 0);
    auto files = read_update_package(update_test::package("new executable", "new library"));
    ASSERT_TRUE(files);
    auto installed = install_package_files(install, "quillframe", *files);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().message, "the update could not be installed: could not use " + lock_file.string()
            + ": it is not a file only this user can open; remove it and try again");
    EXPECT_EQ(update_test::read_file(install / "quillframe"), "old executable");
}

TEST_F(KilledInstallStart, AStartWaitsForAnInstallAtMostTenSecondsThenStopsNamingIt)
{
    lay_old_pair();
    const auto lock_file = install / ".quillframe-install.lock";
    const std::string pid = std::to_string(::getpid());
    {
        // An install under way, as the updater holds it.
        auto installing = common::InstallFolder::lock(install, "quillframe", {}, common::InstallLockUse::install);
        ASSERT_TRUE(installing) << installing.error().message;
        auto started = start();
        EXPECT_EQ(started.exit_code, 1);
        // The start gives up with exit code 1 and says what holds the folder.
        EXPECT_EQ(started.err, "quillframe: an update is being installed in " + install.string() + " by process " + pid
                + "; start again when it is done\n");
    }
    {
        // The first lock was released when its block ended, so this lock in completion use can be
        // taken.
        auto completing = common::InstallFolder::lock(install, "quillframe", {}, common::InstallLockUse::completion);
        ASSERT_TRUE(completing) << completing.error().message;
        auto started = start();
        EXPECT_EQ(started.exit_code, 1);
        EXPECT_EQ(started.err, "quillframe: an interrupted update is being completed in " + install.string()
                + " by process " + pid + "; start again when it is done\n");
    }
    // Held alone by a process that says nothing of an update (an earlier
    // version's start): no update is reported, only who holds the lock.
    update_test::write_file(lock_file, "pid 1\nuse install\n");
    std::filesystem::permissions(lock_file, std::filesystem::perms(0600));
    HeldLock other(lock_file, O_RDWR | O_CLOEXEC);
    auto started = start();
    EXPECT_EQ(started.exit_code, 1);
    EXPECT_EQ(started.err, "quillframe: " + lock_file.string() + " is held by process " + pid
            + "; start again when it is done\n");
}

// Starts share the install folder: six started at once, beside a start
// that holds its lock for as long as its library takes to load, all load
// theirs; none waits for another, and none reports an update that is not
// under way. Each runs in its own HOME (no single-instance hand-over).
TEST_F(KilledInstallStart, SixStartsAtOnceShareTheInstallFolder)
{
    lay_old_pair();
    // A start-use lock, as a loading start holds it. Starts share it, so none of the six should
    // wait for it.
    auto loading = common::InstallFolder::lock(install, "quillframe", {}, common::InstallLockUse::start);
    ASSERT_TRUE(loading) << loading.error().message;
    std::vector<std::future<test_support::ProcessResult>> starts;
    for (int index = 0; index < 6; ++index)
        starts.push_back(std::async(std::launch::async, [this, index] { return start("quillframe", "home-" + std::to_string(index)); }));
    for (auto& one : starts) {
        auto started = one.get();
        EXPECT_NE(started.exit_code, -1) << "the start was not held up";
        EXPECT_EQ(started.err.find("an update is being installed"), std::string::npos) << started.err;
        EXPECT_EQ(started.err.find("is held by"), std::string::npos) << started.err;
        EXPECT_EQ(started.err.find("Failed to load the Hub"), std::string::npos) << started.err;
    }
}

TEST_F(KilledInstallStart, AStartRefusesAJournalOrLibraryThatIsNotARegularFile)
{
    lay_old_pair();
    // A FIFO as the journal: opening it for reading could block, so the start has to refuse it
    // without waiting.
    ASSERT_EQ(::mkfifo((install / ".quillframe-install").c_str(), 0644), 0);
    auto started = start();
    EXPECT_NE(started.exit_code, -1) << "the start was not held up";
    EXPECT_NE(started.err.find("quillframe: an interrupted update could not be completed: could not read "
                  + (install / ".quillframe-install").string() + ": it is not a regular file\n"),
        std::string::npos)
        << started.err;
    // The refused journal is reported, and the Hub still loads.
    EXPECT_EQ(started.err.find("Failed to load the Hub"), std::string::npos) << started.err;
    std::filesystem::remove(install / ".quillframe-install");

    // The library is followed through a link, as packagers place it, and
    // refused when what it names is not a regular file.
    std::filesystem::remove(install / "libquillframe-hub.so");
    const auto fifo = work.path() / "library-fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // The library's link is followed to its target, and the FIFO it names is refused with exit
    // code 1.
    std::filesystem::create_symlink(fifo, install / "libquillframe-hub.so");
    started = start();
    EXPECT_EQ(started.exit_code, 1);
    EXPECT_EQ(started.err, "Failed to load the Hub: " + (install / "libquillframe-hub.so").string()
            + " cannot be used: it is not a regular file; reinstall Quillframe\n");
}

TEST_F(KilledInstallStart, AnInstallBesideARenamedExecutableStartsTheNewPair)
{
    update_test::write_file(install / "quillframe-hub-app", executable + "\nold");
    update_test::write_file(install / "libquillframe-hub.so", library + "\nold");
    std::filesystem::permissions(install / "quillframe-hub-app", std::filesystem::perms(0755));
    // Only the renamed executable exists. The package's "quillframe" entry must be installed under
    // the renamed name.
    std::filesystem::remove(install / "quillframe");
    install_killed_at(install, {{"quillframe", executable + "\nnew"}, {"libquillframe-hub.so", library + "\nnew"}},
        "between swaps", "quillframe-hub-app");
    auto started = start("quillframe-hub-app");
    EXPECT_EQ(started.err.find("Failed to load the Hub"), std::string::npos) << started.err;
    auto files = update_test::folder_contents(install);
    ASSERT_EQ(files.size(), 2u) << "no journal, staged or kept copies are left";
    EXPECT_TRUE(files["quillframe-hub-app"] == executable + "\nnew");
    EXPECT_TRUE(files["libquillframe-hub.so"] == library + "\nnew");
}

// A missing install folder and a read-only one are both refused, and neither is created or
// changed.
TEST_F(UpdateFlow, RefusesAFolderThisUserCannotChange)
{
    {
        auto missing = options(key.public_key_text());
        missing.install_folder = work.path() / "gone";
        Updater updater(missing);
        auto offer = check_now(updater);
        ASSERT_TRUE(offer && *offer);
        // Checking and downloading never touch the install folder, so they succeed even when it is
        // missing.
        ASSERT_TRUE(download_now(updater, (*offer)->rid));
        auto installed = updater.install((*offer)->rid);
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error().message, std::string(text::folder_not_writable_prefix) + missing.install_folder.string());
        // The refusal does not create the folder.
        EXPECT_FALSE(std::filesystem::exists(missing.install_folder));
    }
    // Root can write to a 0555 folder, so the second half cannot fail for root.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write anywhere";
    Updater updater(options(key.public_key_text()));
    auto offer = check_now(updater);
    ASSERT_TRUE(offer && *offer);
    ASSERT_TRUE(download_now(updater, (*offer)->rid));
    std::filesystem::permissions(install, std::filesystem::perms(0555));
    auto installed = updater.install((*offer)->rid);
    // The mode is restored before any assertion can end the test, so TempDir can still remove the
    // folder.
    std::filesystem::permissions(install, std::filesystem::perms(0755));
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().message, std::string(text::folder_not_writable_prefix) + install.string());
    EXPECT_EQ(update_test::folder_contents(install), original_files());
}

// The pages' commands, through the real dispatch on the fake desktop.
class UpdateCommands : public test_support::ShellTest {
protected:
    // work is declared before server, so the certificate lands in work's folder. The package is
    // 600 KiB of noise, so the download sends several progress events.
    UpdateCommands() : server(work.path())
    {
        std::filesystem::create_directory(install);
        update_test::write_file(install / "quillframe", "old executable");
        update_test::write_file(install / "libquillframe-hub.so", "old library");
        package = update_test::package(noise(600 * 1024, 3), "new library");
        nlohmann::json feed = {{"version", "1.9.0"}, {"notes", "Notes."}, {"pub_date", "2026-12-01T10:00:00Z"},
            {"platforms", {{"linux-x86_64", {{"url", server.origin() + "/p.tar.gz"}, {"signature", key.signature_text(package)}}}}}};
        server.set("/downloads/hub/latest-linux-x86_64.json", {200, feed.dump(), std::nullopt});
        server.set("/p.tar.gz", {200, package, std::nullopt});
    }
    void SetUp() override
    {
        // The app and its chart window have to exist before the updater is handed to the Hub's
        // context.
        make_app();
        chart = open_window();
        UpdaterOptions options;
        // The endpoint points straight at the server, with no service base to rewrite it.
        options.settings = {{"endpoints", {server.origin() + "/downloads/hub/latest-{{target}}-{{arch}}.json"}},
            {"pubkey", key.public_key_text()}};
        options.current_version = "1.8.19";
        options.install_folder = install;
        options.architecture = "x86_64";
        options.ca_file = server.certificate_file();
        updater = std::make_unique<Updater>(std::move(options));
        hub().updater = updater.get();
    }

    test_support::TempDir work;
    std::filesystem::path install = work.path() / "install";
    update_test::SigningKey key;
    FeedServer server;
    std::string package;
    std::unique_ptr<Updater> updater;
    std::string chart;
};

TEST_F(UpdateCommands, CheckThenDownloadAndInstallWithProgressEvents)
{
    auto checked = call(chart, "plugin:updater|check");
    // On failure, value() carries the error text.
    ASSERT_TRUE(checked->ok()) << checked->value();
    auto offer = checked->value();
    // The page sees "body" for the notes and "currentVersion" for the installed version.
    EXPECT_EQ(offer["version"], "1.9.0");
    EXPECT_EQ(offer["currentVersion"], "1.8.19");
    EXPECT_EQ(offer["body"], "Notes.");
    EXPECT_EQ(offer["date"], "2026-12-01T10:00:00Z");

    // A rid that is not a number is refused as bad arguments, before any lookup.
    auto bad = call(chart, "plugin:updater|install", {{"rid", "one"}});
    EXPECT_FALSE(bad->ok());
    EXPECT_EQ(bad->value(), text::bad_arguments);
    // A real rid whose package has not been downloaded yet is refused as not downloaded.
    auto early = call(chart, "plugin:updater|install", {{"rid", offer["rid"]}});
    EXPECT_EQ(early->value(), text::not_downloaded);

    auto installed = call(chart, "plugin:updater|download_and_install", {{"rid", offer["rid"]}});
    ASSERT_TRUE(installed->ok()) << installed->value();
    // download_and_install answers null on success.
    EXPECT_EQ(installed->value(), nullptr);
    EXPECT_EQ(update_test::read_file(install / "libquillframe-hub.so"), "new library");

    std::vector<nlohmann::json> progress;
    // Every progress event is checked, to make sure none went to another window.
    for (const auto& event : desktop.windows.emitted_events()) {
        if (event.event == text::progress_event) {
            EXPECT_EQ(event.label, chart) << "only the asking window hears the progress";
            progress.push_back(event.payload);
        }
    }
    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ(progress.front()["event"], "Started");
    // Started carries the package size from Content-Length, and Finished carries the byte count
    // received.
    EXPECT_EQ(progress.front()["contentLength"], package.size());
    EXPECT_EQ(progress[1]["event"], "Progress");
    EXPECT_EQ(progress.back()["event"], "Finished");
    EXPECT_EQ(progress.back()["downloaded"], package.size());

    // The offer is used up; a second install names what to do.
    auto again = call(chart, "plugin:updater|install", {{"rid", offer["rid"]}});
    // Once installed, the rid no longer names an offer.
    EXPECT_EQ(again->value(), text::unknown_update);
}

TEST_F(UpdateCommands, ChecksWaitingOnASilentFeedHoldNoTaskThread)
{
    // Each feed request is held for 30 seconds. The server answers one at a time, so the later
    // checks wait longer still.
    server.set("/downloads/hub/latest-linux-x86_64.json", {200, "{}", std::nullopt, std::chrono::seconds(30)});
    // More checks than the task pool has threads, all waiting on the feed.
    std::vector<std::shared_ptr<test_support::FakeWindows::Reply>> checks;
    for (int i = 0; i < 8; ++i)
        checks.push_back(desktop.windows.invoke(chart, "plugin:updater|check", nlohmann::json::object()));
    std::promise<void> ran;
    auto task_ran = ran.get_future();
    // If the waiting checks occupied the task pool, this task would not run within five seconds.
    hub().tasks.spawn([&ran] { ran.set_value(); });
    EXPECT_EQ(task_ran.wait_for(std::chrono::seconds(5)), std::future_status::ready)
        << "a background task still runs while the checks wait";
    for (const auto& check : checks)
        EXPECT_FALSE(check->answered());
    // Cancelling ends the waiting checks. The server's hold loop stops when the fixture is torn
    // down.
    updater->cancel();
}

TEST_F(UpdateCommands, TheMenuEntryHandsTheCheckToAChartPage)
{
    desktop.menus.click_menu_item("check_for_updates");
    // The menu click only posts to the UI queue; running the queue delivers it to the page.
    desktop.ui.run_ui_tasks();
    auto calls = desktop.windows.page_function_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].label, chart);
    EXPECT_EQ(calls[0].function_name, "__quillframeMenuAction");
    EXPECT_EQ(calls[0].arguments, nlohmann::json::array({"menu:check-for-updates"}));
    // A positive wait means a page that is still loading runs the function once it exists.
    EXPECT_GT(calls[0].options.wait_for_function.count(), 0) << "a page still loading gets it too";

    // With no chart window open, one opens and its page gets the channel.
    ASSERT_TRUE(desktop.windows.destroy_window(chart));
    desktop.menus.click_menu_item("check_for_updates");
    desktop.ui.run_ui_tasks();
    calls = desktop.windows.page_function_calls();
    ASSERT_EQ(calls.size(), 2u);
    // The new window's label is a fresh "chart-" label, not the destroyed one.
    EXPECT_NE(calls[1].label, chart);
    EXPECT_TRUE(calls[1].label.starts_with("chart-"));
    EXPECT_TRUE(desktop.windows.window_exists(calls[1].label));
}

} // namespace
