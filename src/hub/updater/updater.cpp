/*
 * Implements the Updater that updater.h declares. A check walks the configured feed addresses in
 * order through one shared CheckRun, and take_feed turns a newer release into the single pending
 * offer under a fresh rid. A download for that rid fetches the package, and accept_package checks
 * it against the key, the signed version and the signed platform, then unpacks it and keeps the
 * files in the pending record. Install copies those files out and writes them to disk. m_busy is
 * set under m_mutex and cleared by BusyGuard, so only one download or install runs at a time, and
 * the lock is released before any fetch or file write.
 */
#include "hub/updater/updater.h"

#include "hub/net/web_client.h"
#include "hub/updater/minisign.h"
#include "hub/updater/updater_texts.h"

namespace hub::updater {

// Only clears m_busy, under the lock, when destroyed. Callers set m_busy themselves inside their
// own locked block before building a guard, so every return after that point gives the flag back.
class Updater::BusyGuard {
public:
    explicit BusyGuard(Updater& updater) : m_updater(updater) {}
    ~BusyGuard()
    {
        std::scoped_lock lock(m_updater.m_mutex);
        m_updater.m_busy = false;
    }

private:
    Updater& m_updater;
};

namespace {

// A missing or non-string "pubkey" yields an empty string, which goes to parse_minisign_public_key
// like any configured text.
std::string configured_public_key(const nlohmann::json& settings)
{
    auto key = settings.find("pubkey");
    return key != settings.end() && key->is_string() ? key->get<std::string>() : std::string();
}

// Builds prefix + signed version + relation + other version + suffix. For example, a package
// signed as 1.2.0 against an installed 1.3.0 with text::signed_not_newer names both versions in
// the refusal.
common::Error signed_version_refusal(const SemanticVersion& signed_as, std::string_view relation,
    const SemanticVersion& other)
{
    return common::Error(std::string(text::signed_version_prefix) + signed_as.text() + std::string(relation)
        + other.text() + std::string(text::signed_version_suffix));
}

} // namespace

// When no client is supplied, the updater owns one; m_client points at whichever is used, so the
// fetch code never needs to know which.
Updater::Updater(UpdaterOptions options) : m_options(std::move(options))
{
    if (!m_options.web_client)
        m_own_client = std::make_unique<net::WebClient>();
    m_client = m_options.web_client ? m_options.web_client : m_own_client.get();
}

Updater::~Updater()
{
    // A request of our own client ends now, while what it calls back lives.
    cancel();
    if (m_own_client)
        m_own_client->stop();
}

// After an install, m_installed takes precedence, so later checks compare against the version just
// written rather than the build's own. A current_version that does not parse counts as a default
// SemanticVersion.
SemanticVersion Updater::installed_version() const
{
    if (m_installed)
        return *m_installed;
    return parse_semantic_version(m_options.current_version).value_or(SemanticVersion {});
}

// Shared by every callback of one check. next is the index of the address to try, and last_failure
// holds the latest failure so the final refusal can report it. Its initial text is what the page
// sees when no address was configured.
struct Updater::CheckRun {
    std::vector<std::string> addresses;
    size_t next = 0;
    std::string last_failure = "no update address is configured";
    CheckDone done;
};

// Endpoints that are not strings are skipped. Each remaining endpoint is rebased on the service
// address read at this moment, then filled with the architecture and current version, keeping the
// list's order.
void Updater::check(CheckDone done)
{
    auto run = std::make_shared<CheckRun>();
    run->done = std::move(done);
    std::string service = m_options.service_base ? m_options.service_base() : m_options.built_in_service_base;
    if (auto list = m_options.settings.find("endpoints"); list != m_options.settings.end() && list->is_array()) {
        for (const auto& endpoint : *list) {
            if (endpoint.is_string())
                run->addresses.push_back(fill_endpoint(
                    rebase_on_service(endpoint.get<std::string>(), m_options.built_in_service_base, service),
                    m_options.architecture, m_options.current_version));
        }
    }
    check_next(std::move(run));
}

void Updater::check_next(std::shared_ptr<CheckRun> run)
{
    // All addresses have been tried. With two failing endpoints, next goes 0, 1, 2, and at 2 the
    // check ends with the second one's failure.
    if (run->next == run->addresses.size()) {
        run->done(common::Error(std::string(text::feed_unreachable_prefix) + run->last_failure));
        return;
    }
    const std::string address = run->addresses[run->next++];
    // An address that is not HTTPS ends the whole check at once instead of falling through to the
    // next address.
    if (auto secure = require_https(address); !secure) {
        run->done(secure.error());
        return;
    }
    FetchOptions fetch;
    fetch.ca_file = m_options.ca_file;
    fetch.max_bytes = max_feed_bytes;
    fetch.too_large_text = std::string(text::feed_too_large);
    fetch.total_timeout = m_options.feed_timeout;
    fetch.stall_timeout = m_options.stall_timeout;
    fetch_https(*m_client, address, fetch, &m_cancelled, {}, [this, run](common::Result<FetchReply> reply) {
        // Transport failures and unexpected statuses move on to the next address. A 204 (no
        // update) or any 200 ends the check, so later addresses are not asked.
        if (!reply) {
            run->last_failure = reply.error().message;
            return check_next(run);
        }
        if (reply->status == 204)
            return run->done(std::optional<UpdateOffer>());
        if (reply->status != 200) {
            run->last_failure = std::string(text::http_status_prefix) + std::to_string(reply->status);
            return check_next(run);
        }
        auto release = parse_update_feed(reply->body, platform_key(m_options.architecture));
        // A 200 whose body does not parse as a feed ends the check with that error; it is not
        // treated as a reason to try the next address.
        if (!release)
            return run->done(release.error());
        run->done(take_feed(*release));
    });
}

// The "not newer" answer comes before the busy test, so a current build reports no update even
// during a download. Otherwise a running download or install is never disturbed. A new offer
// replaces m_pending and drops any files already downloaded, which makes every older rid unknown.
common::Result<std::optional<UpdateOffer>> Updater::take_feed(const FeedRelease& release)
{
    std::scoped_lock lock(m_mutex);
    if (compare_versions(release.version, installed_version()) != std::strong_ordering::greater)
        return std::optional<UpdateOffer>();
    if (m_busy)
        return common::Error(std::string(text::busy));
    UpdateOffer offer {m_next_rid++, installed_version().text(), release.version_text, release.pub_date, release.notes};
    m_pending = Pending {offer.rid, release, std::nullopt};
    return std::optional<UpdateOffer>(std::move(offer));
}

void Updater::download(std::uint64_t rid, FetchProgress progress, DownloadDone done)
{
    FeedRelease release;
    {
        std::scoped_lock lock(m_mutex);
        // Matching the rid, testing busy and setting busy all happen under one lock, so two
        // concurrent downloads cannot both pass. The release is copied so nothing after the unlock
        // reads m_pending.
        if (!m_pending || m_pending->rid != rid)
            return done(common::Error(std::string(text::unknown_update)));
        if (m_busy)
            return done(common::Error(std::string(text::busy)));
        m_busy = true;
        release = m_pending->release;
    }
    // Held in a shared_ptr so the flag stays set for as long as the fetch callbacks live. Each
    // early return resets it before calling done, so done never sees a busy updater.
    auto busy = std::make_shared<BusyGuard>(*this);
    // Without a key nothing downloaded could be trusted: refuse before
    // fetching a byte.
    if (auto key = parse_minisign_public_key(configured_public_key(m_options.settings)); !key)
        return busy.reset(), done(key.error());
    // The signature is parsed here only to refuse before fetching; accept_package parses it again
    // for verification.
    if (auto signature = parse_minisign_signature(release.signature); !signature)
        return busy.reset(), done(signature.error());

    FetchOptions fetch;
    fetch.ca_file = m_options.ca_file;
    fetch.max_bytes = m_options.max_package_bytes;
    fetch.total_timeout = m_options.package_timeout;
    fetch.stall_timeout = m_options.stall_timeout;
    fetch_https(*m_client, release.url, fetch, &m_cancelled, std::move(progress),
        [this, rid, release, busy, done = std::move(done)](common::Result<FetchReply> reply) mutable {
            // Runs accept_package wherever run_work places it. busy is cleared before done runs,
            // so a done that starts an install is not refused as busy.
            auto check = [this, rid, release = std::move(release), busy = std::move(busy), done = std::move(done),
                             reply = std::move(reply)]() mutable {
                auto accepted = accept_package(rid, release, std::move(reply));
                busy.reset();
                done(std::move(accepted));
            };
            if (m_options.run_work)
                m_options.run_work(std::move(check));
            else
                check();
        });
}

// Checks run in order: transport and status, then the key, the signature over the body, the signed
// version against the offered one, and the signed platform against ours. Only then is the archive
// unpacked. The rid and newness are checked again under the lock, since a newer check may have
// replaced the offer during the download.
common::Result<void> Updater::accept_package(std::uint64_t rid, const FeedRelease& release,
    common::Result<FetchReply> reply)
{
    if (!reply)
        return common::Error(std::string(text::download_failed_prefix) + reply.error().message);
    if (reply->status != 200)
        return common::Error(std::string(text::download_failed_prefix) + std::string(text::http_status_prefix)
            + std::to_string(reply->status));
    auto key = parse_minisign_public_key(configured_public_key(m_options.settings));
    if (!key)
        return key.error();
    auto signature = parse_minisign_signature(release.signature);
    if (!signature)
        return signature.error();
    if (auto verified = verify_minisign(*key, *signature, reply->body); !verified)
        return verified.error();
    // The feed's version is only what its answer claims; the signed one is
    // the vendor's word. Without this, whoever answers for the feed could
    // offer any archive ever signed (an older release) as a newer version.
    auto signed_as = signed_version(signature->trusted_comment);
    if (!signed_as)
        return signed_as.error();
    // The versions are compared as text. A signature for 1.3.0 on a release the feed offers as
    // 1.4.0 is refused with text::signed_not_offered.
    if (signed_as->text() != release.version.text())
        return signed_version_refusal(*signed_as, text::signed_not_offered, release.version);
    // The same for the platform: a package built for another machine,
    // offered in this machine's feed, would install a Hub that cannot start.
    auto signed_for = signed_platform(signature->trusted_comment);
    if (!signed_for)
        return signed_for.error();
    // For example, a package signed for "linux-aarch64" is refused on a machine whose key is
    // "linux-x86_64".
    if (const std::string ours = platform_key(m_options.architecture); *signed_for != ours)
        return common::Error(std::string(text::signed_platform_prefix) + *signed_for + std::string(text::signed_platform_infix)
            + ours + std::string(text::signed_version_suffix));
    auto files = read_update_package(reply->body);
    if (!files)
        return common::Error(std::string(text::bad_package_prefix) + files.error().message);

    // The lock is taken only after hashing and unpacking, so that heavy work never holds it.
    std::scoped_lock lock(m_mutex);
    if (!m_pending || m_pending->rid != rid)
        return common::Error(std::string(text::unknown_update));
    if (compare_versions(*signed_as, installed_version()) != std::strong_ordering::greater)
        return signed_version_refusal(*signed_as, text::signed_not_newer, installed_version());
    m_pending->files = std::move(*files);
    return {};
}

// Every precondition, plus setting busy, happens in one locked block. The files are copied out so
// the lock can be released before writing. A failed install leaves m_pending in place, so the same
// rid can be retried.
common::Result<void> Updater::install(std::uint64_t rid)
{
    std::vector<PackageFile> files;
    SemanticVersion version;
    {
        std::scoped_lock lock(m_mutex);
        if (!m_pending || m_pending->rid != rid)
            return common::Error(std::string(text::unknown_update));
        if (m_busy)
            return common::Error(std::string(text::busy));
        if (!m_pending->files)
            return common::Error(std::string(text::not_downloaded));
        // Checked again because an earlier install may already have raised the installed version
        // above this release.
        if (compare_versions(m_pending->release.version, installed_version()) != std::strong_ordering::greater)
            return common::Error(std::string(text::not_newer_prefix) + installed_version().text());
        m_busy = true;
        files = *m_pending->files;
        version = m_pending->release.version;
    }
    BusyGuard busy(*this);
    // Files only ever reach this point from a download that checked them
    // against the key; a build without a key never gets here.
    if (auto key = parse_minisign_public_key(configured_public_key(m_options.settings)); !key)
        return key.error();
    // The error is passed on unchanged, since install_package_files already gives the full text.
    if (auto installed = install_package_files(m_options.install_folder, m_options.executable_name, files); !installed)
        return installed;
    // This lock is declared after busy, so it is released before BusyGuard's destructor locks the
    // same non-recursive mutex; declaring them the other way round would deadlock.
    std::scoped_lock lock(m_mutex);
    m_installed = version;
    // Clearing the offer makes this rid unknown, so a repeated install is refused.
    m_pending.reset();
    return {};
}

namespace {

// The value of the trusted comment's one field named `field` ("version:"),
// or nothing when it has none or several: two values would leave the choice
// to whoever reads the comment. Fields are separated by tabs or spaces.
std::optional<std::string_view> one_field(std::string_view trusted_comment, std::string_view field)
{
    std::optional<std::string_view> found;
    size_t fields = 0;
    // Splits on each single space or tab; runs of separators give empty tokens that match nothing.
    // In "timestamp:1 version:1.2.0 file:x" only "version:1.2.0" matches, giving "1.2.0", while
    // "version:1 version:2" counts two fields and gives nothing.
    while (!trusted_comment.empty()) {
        size_t end = trusted_comment.find_first_of(" \t");
        std::string_view token = trusted_comment.substr(0, end);
        // With no separator left, the rest is consumed and the loop ends.
        trusted_comment.remove_prefix(end == std::string_view::npos ? trusted_comment.size() : end + 1);
        // Matching is by prefix, so a bare "version:" counts as a field with an empty value.
        if (!token.starts_with(field))
            continue;
        ++fields;
        found = token.substr(field.size());
    }
    if (fields != 1)
        return std::nullopt;
    return found;
}

} // namespace

common::Result<SemanticVersion> signed_version(std::string_view trusted_comment)
{
    auto field = one_field(trusted_comment, "version:");
    // A missing, repeated or unparsable value all give the same refusal.
    auto version = field ? parse_semantic_version(*field) : std::nullopt;
    if (!version)
        return common::Error(std::string(text::unsigned_version));
    return *version;
}

common::Result<std::string> signed_platform(std::string_view trusted_comment)
{
    auto field = one_field(trusted_comment, "platform:");
    // A field present with an empty value is refused like a missing one.
    if (!field || field->empty())
        return common::Error(std::string(text::unsigned_platform));
    return std::string(*field);
}

// Key names are exactly what the pages read; rid goes out as a JSON number.
nlohmann::json offer_json(const UpdateOffer& offer)
{
    nlohmann::json json = nlohmann::json::object();
    json["body"] = offer.notes;
    json["currentVersion"] = offer.current_version;
    json["date"] = offer.date;
    json["rid"] = offer.rid;
    json["version"] = offer.version;
    return json;
}

} // namespace hub::updater
