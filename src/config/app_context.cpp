/*
 * Assembles the AppContext from compile-time constants: identity strings, one window template, the
 * content security policy, bundle icon paths and the updater's plugin settings. These are joined
 * with the asset store passed in and a generated window icon. build_app_context is the entry
 * point, and updater_settings and the anonymous helpers feed it. Nothing here reads files.
 */
#include "config/app_context.h"

#include "config/content_security_policy.h"
#include "config/hub_base_url.h"

#include <cmath>

namespace config {

namespace {

// A rounded square in the product's accent colour; computed once and then
// read in place like the rest of the built-in data.
const std::array<uint8_t, 32 * 32 * 4>& window_icon_pixels()
{
    static const auto pixels = [] {
        std::array<uint8_t, 32 * 32 * 4> rgba {};
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                // dx and dy measure how far the pixel centre lies outside a centred square of
                // half-width 10. Taking 5.5 minus that distance, clamped to 0..1, rounds the
                // corners to a 5.5-pixel radius with a one-pixel soft edge. Pixel (0, 15) lies 5.5
                // out and gets alpha 0, while pixel (1, 15) gets 255.
                double dx = std::max(0.0, std::abs(x - 15.5) - 10.0);
                double dy = std::max(0.0, std::abs(y - 15.5) - 10.0);
                double coverage = std::clamp(5.5 - std::hypot(dx, dy), 0.0, 1.0);
                uint8_t* pixel = &rgba[(y * 32 + x) * 4];
                pixel[0] = 47;
                pixel[1] = 99;
                pixel[2] = 235;
                pixel[3] = static_cast<uint8_t>(coverage * 255.0);
            }
        }
        return rgba;
    }();
    return pixels;
}

SemanticVersion parse_version(std::string_view text)
{
    SemanticVersion version;
    unsigned* parts[] = {&version.major, &version.minor, &version.patch};
    size_t part = 0;
    for (char c : text) {
        if (c == '.') {
            if (++part >= 3)
                break;
        } else if (c >= '0' && c <= '9') {
            *parts[part] = *parts[part] * 10 + static_cast<unsigned>(c - '0');
        }
    }
    return version;
}

} // namespace

nlohmann::json updater_settings()
{
    nlohmann::json settings = nlohmann::json::object();
    settings["dialog"] = false;
    // The feed lives on the same web service as the rest of the Hub's calls.
    const std::string service(hub::auth::config::production_base_url);
    settings["endpoints"] = nlohmann::json::array({
        service + "/downloads/hub/latest-{{target}}-{{arch}}.json",
        service + "/downloads/hub/latest.json",
    });
    // The release process supplies the signing key; an empty key makes the
    // updater refuse every package rather than trust an unsigned one.
    settings["pubkey"] = std::string(updater_public_key);
    settings["windows"] = nlohmann::json {{"installMode", "passive"}};
    return settings;
}

AppContext build_app_context(AssetStore assets)
{
    AppConfiguration configuration;
    configuration.product_name = std::string(product_name);
    configuration.version = std::string(product_version);
    configuration.identifier = std::string(app_identifier);

    WindowTemplate main_window;
    main_window.label = "main";
    main_window.create = false;
    main_window.url = "index.html";
    main_window.title = "Quillframe Hub";
    main_window.width = 960;
    main_window.height = 540;
    main_window.min_width = 320;
    main_window.min_height = 240;
    configuration.windows.push_back(std::move(main_window));

    configuration.security.policy = std::string(content_security_policy);
    for (auto directive : policy_no_modify_directives)
        configuration.security.no_modify_directives.emplace_back(directive);
    configuration.frontend_folder = "../dist-webapp";
    configuration.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
        "icons/icon.ico"};
    configuration.plugin_settings["updater"] = updater_settings();

    PackageIdentity package {std::string(product_name), parse_version(product_version), "you",
        "Quillframe Desktop shell", "quillframe"};

    // The icon pointer refers to a function-local static, so it stays valid for the life of the
    // program wherever the context is moved.
    return AppContext {std::move(configuration), std::move(assets), &window_icon_pixels(), std::move(package)};
}

} // namespace config
