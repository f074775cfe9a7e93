/*
 * Builds and refreshes the background tray icon. The embedded PNG glyph is decoded to RGBA and
 * inverted, and an eleven-entry menu is built from the bridge tray summary, with three status
 * lines that carry a coloured dot. The tray is created, then its id and the three status item ids
 * go into lifecycle slots. The refresh task starts only after that, so refresh_tray_status finds
 * the ids it updates; a slot whose lock fails is skipped. Every 2 seconds the task posts a refresh
 * to the UI thread, which redraws each status line's text and dot.
 */
#include "hub/shell/tray.h"

#include "hub/shell/texts.h"

#include <algorithm>
#include <cmath>
#include <png.h>

namespace hub {

StatusLine mcp_status_text(bool live)
{
    return live ? StatusLine {std::string(text::mcp_live), DotState::green}
                : StatusLine {std::string(text::mcp_offline), DotState::red};
}

// Not connected gives grey regardless of count; connected gives "0 … tabs" grey, "1 … tab" green,
// "3 … tabs" green.
StatusLine slides_status_text(uint64_t tab_count, bool connected)
{
    if (!connected)
        return {std::string(text::slides_not_connected), DotState::grey};
    auto noun = tab_count == 1 ? text::slides_tab_singular : text::slides_tab_plural;
    return {std::to_string(tab_count) + std::string(noun), tab_count == 0 ? DotState::grey : DotState::green};
}

StatusLine pptx_status_text(uint64_t presentation_count, bool connected)
{
    if (!connected)
        return {std::string(text::pptx_not_connected), DotState::grey};
    auto noun = presentation_count == 1 ? text::pptx_singular : text::pptx_plural;
    return {std::to_string(presentation_count) + std::string(noun),
        presentation_count == 0 ? DotState::grey : DotState::green};
}

platform::RgbaImage draw_status_dot(DotState state)
{
    struct Colour {
        uint8_t r, g, b;
        double alpha_scale;
    };
    static constexpr Colour colours[] = {{52, 199, 89, 255}, {255, 59, 48, 255}, {142, 142, 147, 180}};
    const Colour& colour = colours[static_cast<int>(state)];
    platform::RgbaImage image;
    image.width = 32;
    image.height = 32;
    image.pixels.resize(32 * 32 * 4);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            double distance = std::hypot(x - 15.5, y - 15.5);
            double coverage = std::clamp(5.5 - distance, 0.0, 1.0);
            double alpha = std::clamp(coverage * colour.alpha_scale, 0.0, 255.0);
            uint8_t* pixel = &image.pixels[(y * 32 + x) * 4];
            pixel[0] = colour.r;
            pixel[1] = colour.g;
            pixel[2] = colour.b;
            pixel[3] = static_cast<uint8_t>(alpha);
        }
    }
    return image;
}

// Uses libpng's simplified API: the format is set to RGBA after the header read, so PNG_IMAGE_SIZE
// sizes the buffer at 4 bytes per pixel and a row stride of 0 means tightly packed rows.
common::Result<platform::RgbaImage> load_tray_template_icon()
{
    auto bytes = tray_template_icon_png();
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return common::Error(std::string(text::tray_icon_decode_failed) + image.message);
    image.format = PNG_FORMAT_RGBA;
    platform::RgbaImage rgba;
    rgba.width = image.width;
    rgba.height = image.height;
    rgba.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.pixels.data(), 0, nullptr)) {
        std::string message = image.message;
        png_image_free(&image);
        return common::Error(std::string(text::tray_icon_decode_failed) + message);
    }
    // Only the colour channels are inverted and alpha is kept, e.g. a black glyph pixel (0,0,0,a)
    // becomes (255,255,255,a); the i + 3 bound stops before any partial pixel.
    for (size_t i = 0; i + 3 < rgba.pixels.size(); i += 4) {
        rgba.pixels[i] = 255 - rgba.pixels[i];
        rgba.pixels[i + 1] = 255 - rgba.pixels[i + 1];
        rgba.pixels[i + 2] = 255 - rgba.pixels[i + 2];
    }
    return rgba;
}

platform::MenuItem build_status_item(std::string_view id, const StatusLine& line)
{
    platform::MenuItem item;
    item.id = std::string(id);
    item.label = line.text;
    item.enabled = true;
    item.icon = draw_status_dot(line.dot);
    return item;
}

namespace {

platform::MenuItem plain_item(std::string_view id, std::string_view label, bool enabled = true)
{
    platform::MenuItem item;
    item.id = std::string(id);
    item.label = std::string(label);
    item.enabled = enabled;
    return item;
}

} // namespace

// Order: New Chart, Open, AI Connections, separator, disabled Status header, the three status
// lines, separator, Check for Updates, Quit.
std::vector<platform::MenuNode> build_tray_menu(const BridgeTraySummary& summary)
{
    std::vector<platform::MenuNode> menu;
    menu.emplace_back(plain_item(menu_id::new_chart, text::tray_new_chart));
    menu.emplace_back(plain_item(menu_id::open_chart, text::tray_open));
    menu.emplace_back(plain_item(menu_id::ai_connections, text::tray_ai_connections));
    menu.emplace_back(platform::MenuSeparator {});
    menu.emplace_back(plain_item(menu_id::status_header, text::tray_status_header, false));
    menu.emplace_back(build_status_item(menu_id::mcp_status, mcp_status_text(summary.mcp_live)));
    menu.emplace_back(
        build_status_item(menu_id::slides_status, slides_status_text(summary.slides_tabs, summary.slides_connected)));
    menu.emplace_back(
        build_status_item(menu_id::pptx_status, pptx_status_text(summary.pptx_presentations, summary.pptx_connected)));
    menu.emplace_back(platform::MenuSeparator {});
    // Linux has no application menu to hold the manual update check.
    menu.emplace_back(plain_item(menu_id::check_for_updates, text::tray_check_for_updates));
    menu.emplace_back(plain_item(menu_id::quit_app, text::tray_quit));
    return menu;
}

// An icon or tray failure returns before any lifecycle slot is written; the store steps run in
// order and stop at the first poisoned lock, so spawning the refresh task last keeps it from
// starting unless all four ids are stored.
common::Result<void> build_background_tray(HubContext& hub)
{
    auto icon = load_tray_template_icon();
    if (!icon)
        return icon.error();
    platform::TrayOptions options;
    options.id = std::string(text::tray_id);
    options.tooltip = std::string(text::tray_tooltip);
    options.icon = std::move(*icon);
    options.menu = build_tray_menu(bridge_tray_summary(hub.state));
    if (auto created = hub.desktop.create_tray(options); !created)
        return common::Error(std::string(text::tray_create_failed) + created.error().message);

    auto store = [](auto& slot, std::string_view id, std::string_view poisoned) -> common::Result<void> {
        auto guard = slot.lock();
        if (!guard)
            return common::Error(std::string(poisoned));
        *guard = std::string(id);
        return {};
    };
    if (auto stored = store(hub.lifecycle.tray, text::tray_id, text::tray_state_lock_poisoned); !stored)
        return stored;
    if (auto stored = store(hub.lifecycle.mcp_status_item, menu_id::mcp_status, text::tray_mcp_lock_poisoned); !stored)
        return stored;
    if (auto stored = store(hub.lifecycle.slides_status_item, menu_id::slides_status, text::tray_slides_lock_poisoned);
        !stored)
        return stored;
    if (auto stored = store(hub.lifecycle.pptx_status_item, menu_id::pptx_status, text::tray_pptx_lock_poisoned);
        !stored)
        return stored;
    spawn_lifecycle_task(hub);
    return {};
}

void refresh_tray_status(HubContext& hub)
{
    auto summary = bridge_tray_summary(hub.state);
    // A slot whose lock cannot be taken yields nullopt, and that status line is then skipped; each
    // lock is released before the tray is updated.
    auto copy = [](auto& slot) -> std::optional<std::string> {
        auto guard = slot.lock();
        return guard ? *guard : std::nullopt;
    };
    const std::pair<std::optional<std::string>, StatusLine> lines[] = {
        {copy(hub.lifecycle.mcp_status_item), mcp_status_text(summary.mcp_live)},
        {copy(hub.lifecycle.slides_status_item), slides_status_text(summary.slides_tabs, summary.slides_connected)},
        {copy(hub.lifecycle.pptx_status_item), pptx_status_text(summary.pptx_presentations, summary.pptx_connected)},
    };
    for (const auto& [item, line] : lines) {
        if (item)
            (void)hub.desktop.update_tray_item(*item, line.text, draw_status_dot(line.dot));
    }
}

// Both lambdas capture hub by reference, so the HubContext must outlive the repeating task and any
// refresh it has posted.
void spawn_lifecycle_task(HubContext& hub)
{
    // The tray belongs to the UI thread: the task only posts the refresh.
    hub.tasks.spawn_every(std::chrono::seconds(2), [&hub] { hub.desktop.post_ui([&hub] { refresh_tray_status(hub); }); });
}

} // namespace hub
