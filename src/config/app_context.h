#pragma once
// The configuration the Hub is built with: identity, the window template,
// the security policy, the embedded pages, updater settings and grants.
// Everything is fixed at build time; nothing is read from disk at start.

#include "common/product_version.h"
#include "config/asset_store.h"

#include <array>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace config {

inline constexpr std::string_view product_name = "Quillframe";
inline constexpr std::string_view product_version = common::product_version;
inline constexpr std::string_view app_identifier = "com.quillframe.app";

struct WindowTemplate {
    std::string label;
    bool create = false;
    std::string url;
    std::string title;
    double width = 0;
    double height = 0;
    double min_width = 0;
    double min_height = 0;
    bool resizable = true;
    bool decorations = true;
    bool visible = true;
    bool focus = true;
};

struct SecuritySettings {
    std::string policy;
    std::vector<std::string> no_modify_directives;
};

struct AppConfiguration {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowTemplate> windows;
    SecuritySettings security;
    std::string frontend_folder;
    std::vector<std::string> bundle_icons;
    std::map<std::string, nlohmann::json> plugin_settings;
};

struct SemanticVersion {
    unsigned major = 0, minor = 0, patch = 0;
};

struct PackageIdentity {
    std::string product_name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string package_name;
};

struct AppContext {
    AppConfiguration configuration;
    AssetStore assets;
    const std::array<uint8_t, 32 * 32 * 4>* default_window_icon = nullptr;
    PackageIdentity package;
};

// The updater's public key (base64 of a minisign public-key file), set by the
// release build (QUILLFRAME_UPDATER_PUBKEY); empty in development builds.
#ifndef QUILLFRAME_UPDATER_PUBKEY
#define QUILLFRAME_UPDATER_PUBKEY ""
#endif
inline constexpr std::string_view updater_public_key = QUILLFRAME_UPDATER_PUBKEY;

[[nodiscard]] nlohmann::json updater_settings();
[[nodiscard]] AppContext build_app_context(AssetStore assets);

} // namespace config
