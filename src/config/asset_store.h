#pragma once
// The pages and files of the Hub's windows, compiled into the library
// Brotli-compressed and decompressed only when a web view asks for them.

#include "config/embedded_assets.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace config {

// What a web view receives for one request of our scheme.
struct ServedAsset {
    std::string key;  // the asset that answered, e.g. "/index.html"
    std::string mime;
    std::string bytes;
    // Set for HTML pages only: the policy with the page's script hashes.
    std::optional<std::string> content_security_policy;
};

class AssetStore {
public:
    // The tables generated from the page folder at build time.
    AssetStore();
    AssetStore(std::span<const generated::EmbeddedAsset> assets, std::span<const std::string_view> global_hashes,
        std::span<const generated::PageScriptHashes> page_hashes);

    // The asset's bytes for an exact key; nothing for a missing key or a
    // damaged stream.
    [[nodiscard]] std::optional<std::string> get(std::string_view key) const;
    [[nodiscard]] std::optional<std::string_view> mime_of(std::string_view key) const;
    // The global script hashes followed by the page's own.
    [[nodiscard]] std::vector<std::string> script_hashes(std::string_view page_key) const;
    [[nodiscard]] std::span<const generated::EmbeddedAsset> entries() const { return m_assets; }

    // Turns a request path of our scheme into an asset: one trailing "/"
    // dropped, percent-decoded, empty meaning "index.html", then the key, the
    // key + ".html", the key + "/index.html" and last "/index.html".
    [[nodiscard]] std::optional<ServedAsset> serve(std::string_view request_path) const;

private:
    const generated::EmbeddedAsset* find(std::string_view key) const;

    std::span<const generated::EmbeddedAsset> m_assets;
    std::span<const std::string_view> m_global_hashes;
    std::span<const generated::PageScriptHashes> m_page_hashes;
};

// The asset key for a request path (step one of AssetStore::serve), exposed
// for tests.
[[nodiscard]] std::string asset_key_for_request(std::string_view request_path);

} // namespace config
