/*
 * Builds the PKCE verifier, its S256 challenge and the state from hyphen-stripped UUIDs, and
 * percent-encodes query values. make_pkce_values draws the verifier first and derives the
 * challenge from it before drawing the state, so the returned challenge always belongs to the
 * returned verifier.
 */
#include "hub/auth/pkce.h"

#include "common/random.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>

namespace hub::auth {

namespace {

std::string uuid_hex()
{
    auto uuid = common::uuid_v4();
    uuid.erase(std::remove(uuid.begin(), uuid.end(), '-'), uuid.end());
    return uuid;
}

bool is_unreserved(unsigned char byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '-'
        || byte == '.' || byte == '_' || byte == '~';
}

} // namespace

std::string two_uuid_hex()
{
    return uuid_hex() + uuid_hex();
}

std::string pkce_challenge(std::string_view verifier)
{
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest {};
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest.data());
    // EVP_EncodeBlock writes standard base64 with padding and a final NUL.
    std::array<unsigned char, 4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1> encoded {};
    // For the 32-byte digest, 4 * ((32 + 2) / 3) gives 44 characters with one trailing '=', plus
    // the NUL makes the 45-byte buffer; the returned length counts the 44 characters without the
    // NUL.
    int length = EVP_EncodeBlock(encoded.data(), digest.data(), static_cast<int>(digest.size()));
    std::string challenge(reinterpret_cast<const char*>(encoded.data()), static_cast<size_t>(length));
    // Dropping the padding and mapping '+' to '-' and '/' to '_' turns standard base64 into
    // unpadded base64url, 44 characters down to 43.
    while (!challenge.empty() && challenge.back() == '=')
        challenge.pop_back();
    for (char& c : challenge) {
        if (c == '+')
            c = '-';
        else if (c == '/')
            c = '_';
    }
    return challenge;
}

PkceValues make_pkce_values()
{
    PkceValues values;
    values.verifier = two_uuid_hex();
    values.challenge = pkce_challenge(values.verifier);
    values.state = two_uuid_hex();
    return values;
}

std::string encode_query_value(std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (unsigned char byte : text) {
        if (is_unreserved(byte)) {
            encoded += static_cast<char>(byte);
        } else {
            // High nibble first: a blank (0x20) becomes %20, '/' (0x2F) becomes %2F.
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0x0F];
        }
    }
    return encoded;
}

} // namespace hub::auth
