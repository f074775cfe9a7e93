/*
 * Parses minisign public key and signature files and checks a message against them with OpenSSL's
 * Ed25519. Each file arrives as base64 of its whole text: decode_file undoes that, split_lines
 * cuts the text into lines, and decode_base64 decodes each binary line, whose byte length then
 * fixes its layout. verify_minisign takes both parsed results: it compares key ids, verifies the
 * package signature over the message or its BLAKE2b-512 digest, then the global signature over
 * that signature and the trusted comment.
 */
#include "hub/updater/minisign.h"

#include "common/ascii.h"
#include "hub/updater/updater_texts.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace hub::updater {

namespace {

// The file's lines without their line ends; a last line may lack its LF.
std::vector<std::string_view> split_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    // Stopping once the text runs out means a final LF adds no empty line: "a\nb\n" gives two
    // lines, while "a\nb\n\n" gives three, which the parsers' exact line counts refuse.
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::optional<std::string> decode_file(std::string_view base64_file)
{
    auto bytes = decode_base64(base64_file);
    if (!bytes)
        return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

bool ed25519_verify(const MinisignPublicKey& key, const std::uint8_t* signature, const std::uint8_t* message,
    size_t length)
{
    std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
    std::unique_ptr<EVP_MD_CTX, MdContextFree> context(EVP_MD_CTX_new());
    // Ed25519 takes no separate digest, so the digest and engine are null and verification is a
    // single call; any OpenSSL failure reads as a mismatch.
    if (!pkey || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    return EVP_DigestVerify(context.get(), signature, 64, message, length) == 1;
}

std::optional<std::array<std::uint8_t, 64>> blake2b_512(std::string_view message)
{
    std::array<std::uint8_t, 64> digest {};
    unsigned int length = 0;
    // A digest of any length other than 64 counts as a failure, so only a whole digest is ever
    // verified.
    if (EVP_Digest(message.data(), message.size(), digest.data(), &length, EVP_blake2b512(), nullptr) != 1
        || length != digest.size())
        return std::nullopt;
    return digest;
}

} // namespace

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text)
{
    // Every trailing "=" is stripped first, so "QQ==" is checked as "QQ". A length of 1 mod 4
    // leaves only 6 bits and so cannot come from whole bytes.
    while (text.ends_with('='))
        text.remove_suffix(1);
    if (text.size() % 4 == 1)
        return std::nullopt;
    if (common::first_non_base64_symbol(text))
        return std::nullopt;
    // Bits left over must be zero, or the text was not made by an encoder.
    return common::decode_base64_symbols(text);
}

common::Result<MinisignPublicKey> parse_minisign_public_key(std::string_view base64_file)
{
    if (base64_file.empty())
        return common::Error(std::string(text::no_public_key));
    auto file = decode_file(base64_file);
    if (!file)
        return common::Error(std::string(text::bad_public_key));
    auto lines = split_lines(*file);
    if (lines.size() != 2 || !lines[0].starts_with("untrusted comment:"))
        return common::Error(std::string(text::bad_public_key));
    auto key_line = decode_base64(lines[1]);
    // 42 bytes: the two letters "Ed", an 8-byte key id at offset 2 and the 32-byte key at offset
    // 10.
    if (!key_line || key_line->size() != 42 || (*key_line)[0] != 'E' || (*key_line)[1] != 'd')
        return common::Error(std::string(text::bad_public_key));
    MinisignPublicKey key;
    std::copy_n(key_line->begin() + 2, 8, key.key_id.begin());
    std::copy_n(key_line->begin() + 10, 32, key.key.begin());
    return key;
}

common::Result<MinisignSignature> parse_minisign_signature(std::string_view base64_file)
{
    const common::Error damaged(std::string(text::bad_signature_text));
    auto file = decode_file(base64_file);
    if (!file)
        return damaged;
    auto lines = split_lines(*file);
    constexpr std::string_view trusted_prefix = "trusted comment: ";
    if (lines.size() != 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with(trusted_prefix))
        return damaged;
    auto signature_line = decode_base64(lines[1]);
    auto global_line = decode_base64(lines[3]);
    // 74 bytes: two algorithm letters, the 8-byte key id at offset 2 and the 64-byte signature at
    // offset 10; the global line is a bare 64-byte signature.
    if (!signature_line || signature_line->size() != 74 || !global_line || global_line->size() != 64)
        return damaged;
    MinisignSignature signature;
    std::string_view algorithm(reinterpret_cast<const char*>(signature_line->data()), 2);
    // Only "ED", which is prehashed, and "Ed" are accepted; any other pair of letters is a damaged
    // file.
    if (algorithm == "ED")
        signature.prehashed = true;
    else if (algorithm != "Ed")
        return damaged;
    std::copy_n(signature_line->begin() + 2, 8, signature.key_id.begin());
    std::copy_n(signature_line->begin() + 10, 64, signature.signature.begin());
    // The stored comment lacks the "trusted comment: " prefix, and this is the text the global
    // signature covers.
    signature.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    std::copy_n(global_line->begin(), 64, signature.global_signature.begin());
    return signature;
}

common::Result<void> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
    std::string_view message)
{
    // A different key id fails early with its own text rather than as a mismatched signature.
    if (key.key_id != signature.key_id)
        return common::Error(std::string(text::other_key));
    bool package_signed = false;
    if (signature.prehashed) {
        auto digest = blake2b_512(message);
        package_signed = digest && ed25519_verify(key, signature.signature.data(), digest->data(), digest->size());
    } else {
        package_signed = ed25519_verify(key, signature.signature.data(),
            reinterpret_cast<const std::uint8_t*>(message.data()), message.size());
    }
    if (!package_signed)
        return common::Error(std::string(text::signature_mismatch));
    // The trusted comment (time stamp, file name and version) is signed too;
    // a feed that swapped it carries a signature this key never made.
    std::string global_message(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
    // The global message is the 64 raw signature bytes followed by the comment text, so it changes
    // when either one does.
    global_message += signature.trusted_comment;
    if (!ed25519_verify(key, signature.global_signature.data(),
            reinterpret_cast<const std::uint8_t*>(global_message.data()), global_message.size()))
        return common::Error(std::string(text::bad_signature_text));
    return {};
}

} // namespace hub::updater
