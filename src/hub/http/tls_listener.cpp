/*
 * Builds the settings and the server-side TLS context for the add-in's second listener.
 * tls_settings takes the port from its argument, else from the environment, else 5848, and places
 * both PEM files in a folder under the home directory. load_tls_context reads both files and
 * insists the key file holds exactly one private key. It then returns a context limited to TLS 1.2
 * and later, whose ALPN callback prefers h2 over http/1.1. Read, key-count and library failures
 * come back as error values, not exceptions.
 */
#include "hub/http/tls_listener.h"

#include "common/atomic_file.h"
#include "common/env.h"
#include "hub/http/port_file.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cstdlib>
#include <cstring>

namespace hub::http {

namespace asio = boost::asio;

namespace {

// Counts PEM blocks whose BEGIN label ends in PRIVATE KEY, so "RSA PRIVATE KEY" and "ENCRYPTED
// PRIVATE KEY" count and "CERTIFICATE" does not. 11 is the length of "-----BEGIN ", and a BEGIN
// with no closing dashes ends the scan.
size_t count_private_keys(std::string_view pem)
{
    size_t count = 0;
    size_t at = 0;
    while ((at = pem.find("-----BEGIN ", at)) != std::string_view::npos) {
        auto line_end = pem.find("-----", at + 11);
        if (line_end == std::string_view::npos)
            break;
        auto label = pem.substr(at + 11, line_end - (at + 11));
        if (label.ends_with("PRIVATE KEY"))
            ++count;
        // Scanning resumes after the label's five closing dashes, and END lines never match
        // "-----BEGIN ", so each block counts once.
        at = line_end + 5;
    }
    return count;
}

// The client lists the protocols it speaks; we prefer HTTP/2.
int select_protocol(SSL*, const unsigned char** out, unsigned char* out_length, const unsigned char* in,
    unsigned int in_length, void*)
{
    // The client's list is in ALPN wire form, a length byte and then that many bytes per entry.
    // Our preference is the outer loop, so for the list \x08http/1.1\x02h2 the first pass still
    // finds h2 at offset 9.
    for (std::string_view wanted : { std::string_view("h2"), std::string_view("http/1.1") }) {
        for (unsigned int at = 0; at < in_length;) {
            unsigned int length = in[at];
            // An entry whose length runs past the buffer ends that pass.
            if (at + 1 + length > in_length)
                break;
            if (std::string_view(reinterpret_cast<const char*>(in + at + 1), length) == wanted) {
                *out = in + at + 1;
                *out_length = static_cast<unsigned char>(length);
                // out points into the client's own buffer, which OpenSSL keeps alive for the
                // callback.
                return SSL_TLSEXT_ERR_OK;
            }
            at += 1 + length;
        }
    }
    // NOACK lets the handshake go on with no protocol selected, rather than failing it.
    return SSL_TLSEXT_ERR_NOACK;
}

} // namespace

uint16_t tls_port_from_env()
{
    auto value = common::read_env("QUILLFRAME_PPTX_TLS_PORT");
    if (!value)
        return 5848;
    return common::parse_port_number(*value).value_or(5848);
}

std::filesystem::path tls_home_from_env()
{
    if (const char* home = std::getenv("HOME"))
        return home;
    if (const char* profile = std::getenv("USERPROFILE"))
        return profile;
    return {};
}

TlsSettings tls_settings(std::optional<uint16_t> port, std::optional<std::filesystem::path> home)
{
    TlsSettings settings;
    settings.port = port ? *port : tls_port_from_env();
    // For home /home/u this gives /home/u/.office-addin-dev-certs/localhost.crt and localhost.key.
    auto folder = (home ? *home : tls_home_from_env()) / ".office-addin-dev-certs";
    settings.certificate = folder / "localhost.crt";
    settings.key = folder / "localhost.key";
    return settings;
}

common::Result<std::shared_ptr<asio::ssl::context>> load_tls_context(const TlsSettings& settings)
{
    auto certificate = common::read_whole_file(settings.certificate);
    if (!certificate)
        return common::Error("failed to read " + settings.certificate.string());
    auto key = common::read_whole_file(settings.key);
    if (!key)
        return common::Error("failed to read " + settings.key.string());
    // The key count is checked before the library parses anything, so a key file with none or
    // several keys carries our own message.
    auto keys = count_private_keys(*key);
    if (keys == 0)
        return common::Error("no private key found in " + settings.key.string());
    if (keys > 1)
        return common::Error("expected exactly one private key in " + settings.key.string() + ", found "
            + std::to_string(keys));
    try {
        // The Asio context calls throw system_error on failure, and the catch below turns it into
        // an error value.
        auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
        context->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2
            | asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1
            | asio::ssl::context::single_dh_use);
        context->use_certificate_chain(asio::buffer(*certificate));
        context->use_private_key(asio::buffer(*key), asio::ssl::context::pem);
        // The certificate and the key are loaded separately; this checks that the key matches the
        // certificate's public key.
        if (SSL_CTX_check_private_key(context->native_handle()) != 1)
            return common::Error("the private key does not match the certificate");
        SSL_CTX_set_alpn_select_cb(context->native_handle(), select_protocol, nullptr);
        return context;
    } catch (const boost::system::system_error& error) {
        return common::Error(error.code().message());
    }
}

} // namespace hub::http
