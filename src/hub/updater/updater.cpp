#include "hub/updater/updater.h"

#include "hub/updater/minisign.h"
#include "hub/updater/updater_texts.h"

namespace hub::updater {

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

std::string configured_public_key(const nlohmann::json& settings)
{
    auto key = settings.find("pubkey");
    return key != settings.end() && key->is_string() ? key->get<std::string>() : std::string();
}

common::Error signed_version_refusal(const SemanticVersion& signed_as, std::string_view relation,
    const SemanticVersion& other)
{
    return common::Error(std::string(text::signed_version_prefix) + signed_as.text() + std::string(relation)
        + other.text() + std::string(text::signed_version_suffix));
}

} // namespace

Updater::Updater(UpdaterOptions options) : m_options(std::move(options)) {}

SemanticVersion Updater::installed_version() const
{
    if (m_installed)
        return *m_installed;
    return parse_semantic_version(m_options.current_version).value_or(SemanticVersion {});
}

common::Result<FetchReply> Updater::fetch_feed(const std::string& address)
{
    FetchOptions fetch;
    fetch.ca_file = m_options.ca_file;
    fetch.max_bytes = m_options.max_feed_bytes;
    fetch.total_timeout = m_options.feed_timeout;
    fetch.stall_timeout = m_options.stall_timeout;
    return fetch_https(address, fetch, &m_cancelled);
}

common::Result<std::optional<UpdateOffer>> Updater::check()
{
    std::vector<std::string> endpoints;
    if (auto list = m_options.settings.find("endpoints"); list != m_options.settings.end() && list->is_array()) {
        for (const auto& endpoint : *list) {
            if (endpoint.is_string())
                endpoints.push_back(endpoint.get<std::string>());
        }
    }
    std::string service = m_options.service_base ? m_options.service_base() : m_options.built_in_service_base;
    std::string last_failure = "no update address is configured";
    for (const auto& endpoint : endpoints) {
        std::string address = fill_endpoint(
            rebase_on_service(endpoint, m_options.built_in_service_base, service), m_options.architecture,
            m_options.current_version);
        if (auto secure = require_https(address); !secure)
            return secure.error();
        auto reply = fetch_feed(address);
        if (!reply) {
            last_failure = reply.error().message;
            continue;
        }
        if (reply->status == 204)
            return std::optional<UpdateOffer>();
        if (reply->status != 200) {
            last_failure = std::string(text::http_status_prefix) + std::to_string(reply->status);
            continue;
        }
        auto release = parse_update_feed(reply->body, platform_key(m_options.architecture));
        if (!release)
            return release.error();

        std::scoped_lock lock(m_mutex);
        if (compare_versions(release->version, installed_version()) != std::strong_ordering::greater)
            return std::optional<UpdateOffer>();
        if (m_busy)
            return common::Error(std::string(text::busy));
        UpdateOffer offer {m_next_rid++, installed_version().text(), release->version_text, release->pub_date,
            release->notes};
        m_pending = Pending {offer.rid, std::move(*release), std::nullopt};
        return std::optional<UpdateOffer>(std::move(offer));
    }
    return common::Error(std::string(text::feed_unreachable_prefix) + last_failure);
}

common::Result<void> Updater::download(std::uint64_t rid, const FetchProgress& progress)
{
    FeedRelease release;
    {
        std::scoped_lock lock(m_mutex);
        if (!m_pending || m_pending->rid != rid)
            return common::Error(std::string(text::unknown_update));
        if (m_busy)
            return common::Error(std::string(text::busy));
        m_busy = true;
        release = m_pending->release;
    }
    BusyGuard busy(*this);
    // Without a key nothing downloaded could be trusted: refuse before
    // fetching a byte.
    auto key = parse_minisign_public_key(configured_public_key(m_options.settings));
    if (!key)
        return key.error();
    auto signature = parse_minisign_signature(release.signature);
    if (!signature)
        return signature.error();

    FetchOptions fetch;
    fetch.ca_file = m_options.ca_file;
    fetch.max_bytes = m_options.max_package_bytes;
    fetch.stall_timeout = m_options.stall_timeout;
    auto reply = fetch_https(release.url, fetch, &m_cancelled, progress);
    if (!reply)
        return common::Error(std::string(text::download_failed_prefix) + reply.error().message);
    if (reply->status != 200)
        return common::Error(std::string(text::download_failed_prefix) + std::string(text::http_status_prefix)
            + std::to_string(reply->status));
    if (auto verified = verify_minisign(*key, *signature, reply->body); !verified)
        return verified.error();
    // The feed's version is only what its answer claims; the signed one is
    // the vendor's word. Without this, whoever answers for the feed could
    // offer any archive ever signed (an older release) as a newer version.
    auto signed_as = signed_version(signature->trusted_comment);
    if (!signed_as)
        return signed_as.error();
    if (signed_as->text() != release.version.text())
        return signed_version_refusal(*signed_as, text::signed_not_offered, release.version);
    auto files = read_update_package(reply->body);
    if (!files)
        return common::Error(std::string(text::bad_package_prefix) + files.error().message);

    std::scoped_lock lock(m_mutex);
    if (!m_pending || m_pending->rid != rid)
        return common::Error(std::string(text::unknown_update));
    if (compare_versions(*signed_as, installed_version()) != std::strong_ordering::greater)
        return signed_version_refusal(*signed_as, text::signed_not_newer, installed_version());
    m_pending->files = std::move(*files);
    return {};
}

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
    if (auto installed = install_package_files(m_options.install_folder, files); !installed)
        return installed;
    std::scoped_lock lock(m_mutex);
    m_installed = version;
    m_pending.reset();
    return {};
}

common::Result<SemanticVersion> signed_version(std::string_view trusted_comment)
{
    constexpr std::string_view field = "version:";
    std::optional<SemanticVersion> found;
    size_t fields = 0;
    while (!trusted_comment.empty()) {
        size_t end = trusted_comment.find_first_of(" \t");
        std::string_view token = trusted_comment.substr(0, end);
        trusted_comment.remove_prefix(end == std::string_view::npos ? trusted_comment.size() : end + 1);
        if (!token.starts_with(field))
            continue;
        ++fields;
        found = parse_semantic_version(token.substr(field.size()));
    }
    // Two versions would leave the choice to whoever reads the comment.
    if (fields != 1 || !found)
        return common::Error(std::string(text::unsigned_version));
    return *found;
}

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
