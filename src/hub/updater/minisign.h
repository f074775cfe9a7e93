#pragma once
// Minisign signatures (Ed25519), checked with OpenSSL. The build carries the
// public key and the feed carries each package's signature, both as the
// standard base64 text of the whole minisign file:
//
//   public key file:  "untrusted comment: ..." LF base64("Ed" | key id(8) | key(32)) LF
//   signature file:   "untrusted comment: ..." LF base64(algorithm(2) | key id(8) | signature(64)) LF
//                     "trusted comment: ..."   LF base64(global signature(64)) LF
//
// The algorithm "Ed" signs the package's bytes, "ED" their BLAKE2b-512 digest;
// the global signature binds the trusted comment, which names the package's
// version and platform, to the signature.

#include "common/result.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hub::updater {

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id {};
    std::array<std::uint8_t, 32> key {};
};

struct MinisignSignature {
    bool prehashed = false; // "ED"
    std::array<std::uint8_t, 8> key_id {};
    std::array<std::uint8_t, 64> signature {};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature {};
};

// Standard base64; "=" padding optional, no white space. Nothing when malformed.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

[[nodiscard]] common::Result<MinisignPublicKey> parse_minisign_public_key(std::string_view base64_file);
[[nodiscard]] common::Result<MinisignSignature> parse_minisign_signature(std::string_view base64_file);

// Both checks (the package's and the trusted comment's) against the key; an
// error text says which way it failed.
[[nodiscard]] common::Result<void> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
    std::string_view message);

} // namespace hub::updater
