#pragma once
// The tray icon, its menu with three status lines (MCP, Google Slides,
// PowerPoint) and the loop that refreshes them every 2 seconds.

#include "common/result.h"
#include "hub/shell/hub_context.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hub {

namespace menu_id {
inline constexpr std::string_view new_chart = "new_chart";
inline constexpr std::string_view open_chart = "open_chart";
inline constexpr std::string_view ai_connections = "tray_ai_connections";
inline constexpr std::string_view check_for_updates = "check_for_updates";
inline constexpr std::string_view status_header = "tray_status_header";
inline constexpr std::string_view mcp_status = "tray_mcp_status";
inline constexpr std::string_view slides_status = "tray_slides_status";
inline constexpr std::string_view pptx_status = "tray_pptx_status";
inline constexpr std::string_view quit_app = "quit_app";
} // namespace menu_id

enum class DotState { green = 0, red = 1, grey = 2 };

struct StatusLine {
    std::string text;
    DotState dot = DotState::grey;
    friend bool operator==(const StatusLine&, const StatusLine&) = default;
};

[[nodiscard]] StatusLine mcp_status_text(bool live);
[[nodiscard]] StatusLine slides_status_text(uint64_t tab_count, bool connected);
[[nodiscard]] StatusLine pptx_status_text(uint64_t presentation_count, bool connected);

// A 32 x 32 anti-aliased disc of radius about 5 in the state's colour.
[[nodiscard]] platform::RgbaImage draw_status_dot(DotState state);

[[nodiscard]] std::span<const unsigned char> tray_template_icon_png();
// The embedded glyph decoded and inverted (light glyph for a dark panel).
[[nodiscard]] common::Result<platform::RgbaImage> load_tray_template_icon();

[[nodiscard]] platform::MenuItem build_status_item(std::string_view id, const StatusLine& line);
// The eleven entries, top to bottom.
[[nodiscard]] std::vector<platform::MenuNode> build_tray_menu(const BridgeTraySummary& summary);

// Builds the tray and starts the refresh loop; an error fails the set-up.
[[nodiscard]] common::Result<void> build_background_tray(HubContext& hub);
// Recomputes the three status lines; any thread; reports nothing.
void refresh_tray_status(HubContext& hub);
void spawn_lifecycle_task(HubContext& hub);

} // namespace hub
