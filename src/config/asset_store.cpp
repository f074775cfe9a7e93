/*
 * Serves the compressed pages built into the program. asset_key_for_request reduces a request path
 * to a key, and serve then tries a fixed list of candidate keys. find locates each candidate by
 * binary search over the sorted table, and decompress inflates it on demand. HTML answers also get
 * a policy built from the global and per-page script hashes. The store holds only spans over the
 * generated tables.
 */
#include "config/asset_store.h"

#include "common/ascii.h"
#include "config/content_security_policy.h"

#include <algorithm>
#include <array>
#include <brotli/decode.h>
#include <memory>

namespace config {

namespace {

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

std::optional<std::string> decompress(const generated::EmbeddedAsset& asset)
{
    // The unique_ptr with DecoderDeleter releases the decoder on every return path, including the
    // error exits inside the loop.
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder)
        return std::nullopt;
    std::string output;
    output.reserve(asset.original_size);
    std::array<uint8_t, 4096> buffer {};
    const uint8_t* next_in = asset.compressed;
    size_t available_in = asset.compressed_size;
    // Each pass drains at most 4096 bytes into buffer and appends them. A result that asks for
    // more output simply loops again.
    while (true) {
        uint8_t* next_out = buffer.data();
        size_t available_out = buffer.size();
        auto status = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out,
            nullptr);
        output.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
        if (status == BROTLI_DECODER_RESULT_SUCCESS)
            return output;
        if (status == BROTLI_DECODER_RESULT_ERROR)
            return std::nullopt;
        // A stream that wants more input than it was given is truncated.
        if (status == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && available_in == 0)
            return std::nullopt;
    }
}

std::string percent_decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A '%' not followed by two hex digits is copied literally, so "a%2Fb" becomes "a/b" while
        // "50%" stays as is.
        if (text[i] == '%' && i + 2 < text.size()) {
            unsigned high = common::hex_digit_value(text[i + 1]);
            unsigned low = common::hex_digit_value(text[i + 2]);
            if (high <= 15 && low <= 15) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

} // namespace

std::string asset_key_for_request(std::string_view request_path)
{
    // A query or fragment never names a different file.
    request_path = request_path.substr(0, request_path.find_first_of("?#"));
    if (request_path.ends_with('/'))
        request_path.remove_suffix(1);
    // Decoding happens before the split below, so an encoded %2F acts as a path separator.
    std::string path = percent_decode(request_path);
    if (path.starts_with('/'))
        path.erase(0, 1);
    if (path.empty())
        path = "index.html";
    std::string key;
    size_t start = 0;
    // Using <= lets the component after the last '/' be taken, and empty and "." components are
    // dropped. "/docs/./guide/?x=1" becomes "/docs/guide", while "/./" ends up empty and falls
    // back to "/index.html".
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string_view component(path.data() + start, end - start);
        if (!component.empty() && component != ".") {
            key += '/';
            key += component;
        }
        start = end + 1;
    }
    return key.empty() ? "/index.html" : key;
}

AssetStore::AssetStore()
    : AssetStore(generated::embedded_assets(), generated::global_script_hashes(), generated::page_script_hashes())
{
}

AssetStore::AssetStore(std::span<const generated::EmbeddedAsset> assets, std::span<const std::string_view> global_hashes,
    std::span<const generated::PageScriptHashes> page_hashes)
    : m_assets(assets)
    , m_global_hashes(global_hashes)
    , m_page_hashes(page_hashes)
{
}

const generated::EmbeddedAsset* AssetStore::find(std::string_view key) const
{
    // lower_bound relies on the table being sorted by key in byte order. An entry with no
    // compressed data counts as missing.
    auto it = std::lower_bound(m_assets.begin(), m_assets.end(), key,
        [](const generated::EmbeddedAsset& asset, std::string_view wanted) { return asset.key < wanted; });
    if (it == m_assets.end() || it->key != key || it->compressed == nullptr)
        return nullptr;
    return &*it;
}

std::optional<std::string> AssetStore::get(std::string_view key) const
{
    const auto* asset = find(key);
    if (!asset)
        return std::nullopt;
    return decompress(*asset);
}

std::optional<std::string_view> AssetStore::mime_of(std::string_view key) const
{
    const auto* asset = find(key);
    if (!asset)
        return std::nullopt;
    return asset->mime;
}

std::vector<std::string> AssetStore::script_hashes(std::string_view page_key) const
{
    std::vector<std::string> hashes(m_global_hashes.begin(), m_global_hashes.end());
    // This is the same binary search over the page table. A page with no entry gets only the
    // global hashes.
    auto it = std::lower_bound(m_page_hashes.begin(), m_page_hashes.end(), page_key,
        [](const generated::PageScriptHashes& page, std::string_view wanted) { return page.page_key < wanted; });
    if (it != m_page_hashes.end() && it->page_key == page_key)
        hashes.insert(hashes.end(), it->hashes.begin(), it->hashes.end());
    return hashes;
}

std::optional<ServedAsset> AssetStore::serve(std::string_view request_path) const
{
    std::string key = asset_key_for_request(request_path);
    // For "/about" the order is "/about", "/about.html", "/about/index.html" and then
    // "/index.html", so an unknown path serves the index page.
    const std::string candidates[] = {key, key + ".html", key + "/index.html", "/index.html"};
    for (const auto& candidate : candidates) {
        const auto* asset = find(candidate);
        if (!asset)
            continue;
        auto bytes = decompress(*asset);
        // A stream that fails to decompress is skipped rather than reported, and the next
        // candidate is tried.
        if (!bytes)
            continue;
        ServedAsset served {candidate, std::string(asset->mime), std::move(*bytes), std::nullopt};
        // The policy follows the candidate that answered, so a fallback to "/index.html" carries
        // the index page's hashes.
        if (candidate.ends_with(".html"))
            served.content_security_policy = policy_with_script_hashes(script_hashes(candidate));
        return served;
    }
    return std::nullopt;
}

} // namespace config
