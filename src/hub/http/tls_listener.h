#pragma once
// The TLS listener for the presentation add-in: the same router on a second
// loopback port, with the development certificate the Office add-in tooling
// keeps in the home folder. Strictly optional: whatever goes wrong here is
// reported through the debug log and never touches the plain listener.

#include "common/result.h"

#include <boost/asio/ssl/context.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

namespace hub::http {

struct TlsSettings {
    uint16_t port = 5848;
    std::filesystem::path certificate;
    std::filesystem::path key;
};

// QUILLFRAME_PPTX_TLS_PORT: "+" and digits up to 65535, not trimmed; any
// other value, or none, gives 5848.
[[nodiscard]] uint16_t tls_port_from_env();
// The certificate folder under home: HOME when set (even empty), else
// USERPROFILE, else the working directory.
[[nodiscard]] std::filesystem::path tls_home_from_env();
[[nodiscard]] TlsSettings tls_settings(std::optional<uint16_t> port, std::optional<std::filesystem::path> home);

// Loads the certificate chain and exactly one private key into a TLS server
// context offering h2 and http/1.1. The error is the TLS library's text, or
// ours for a key file with no key or more than one.
[[nodiscard]] common::Result<std::shared_ptr<boost::asio::ssl::context>> load_tls_context(const TlsSettings& settings);

} // namespace hub::http
