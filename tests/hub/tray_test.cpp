// The tray: status line texts and dot colours as pure functions, the dot
// image, the eleven menu entries, the inverted glyph, and the refresh.

#include "hub/shell_fixture.h"
#include "hub/shell/tray.h"

using hub::DotState;
using hub::StatusLine;

namespace {

// The Slides line stays grey and says "not connected" whatever the count when unconnected (count 5
// included); when connected, 0 is grey, and any positive count is green, with "tab" singular only
// at 1. The PowerPoint line follows the same rule.
TEST(TrayStatus, LinesFollowTheBridgeFigures)
{
    struct Case {
        StatusLine got;
        StatusLine want;
    };
    const Case cases[] = {
        {hub::mcp_status_text(true), {"MCP live", DotState::green}},
        {hub::mcp_status_text(false), {"MCP offline", DotState::red}},
        {hub::slides_status_text(0, false), {"Google Slides not connected", DotState::grey}},
        {hub::slides_status_text(5, false), {"Google Slides not connected", DotState::grey}},
        {hub::slides_status_text(0, true), {"0 Google Slides tabs", DotState::grey}},
        {hub::slides_status_text(1, true), {"1 Google Slides tab", DotState::green}},
        {hub::slides_status_text(2, true), {"2 Google Slides tabs", DotState::green}},
        {hub::pptx_status_text(0, false), {"PowerPoint not connected", DotState::grey}},
        {hub::pptx_status_text(0, true), {"0 PowerPoint presentations", DotState::grey}},
        {hub::pptx_status_text(1, true), {"1 PowerPoint presentation", DotState::green}},
        {hub::pptx_status_text(12, true), {"12 PowerPoint presentations", DotState::green}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want.text);
        EXPECT_EQ(c.got, c.want);
    }
}

TEST(TrayStatus, DotsAreCentredDiscsAndGreyIsPaler)
{
    // The images are 32 pixels wide in RGBA order, so alpha is byte (y*32+x)*4+3; for the centre
    // (15,15) that is (480+15)*4+3 = 1983.
    auto alpha = [](const hub::platform::RgbaImage& image, int x, int y) { return image.pixels[(y * 32 + x) * 4 + 3]; };
    auto green = hub::draw_status_dot(DotState::green);
    auto red = hub::draw_status_dot(DotState::red);
    auto grey = hub::draw_status_dot(DotState::grey);
    ASSERT_EQ(green.width, 32u);
    ASSERT_EQ(green.pixels.size(), 32u * 32 * 4);
    EXPECT_EQ(alpha(green, 15, 15), 255);
    EXPECT_EQ(alpha(green, 0, 0), 0);
    // The grey dot's centre alpha is 180 rather than 255, which is what makes it paler.
    EXPECT_EQ(alpha(grey, 15, 15), 180);
    // Byte 0 to 2 belong to the corner pixel, whose alpha is 0, so the dot's colour fills the
    // whole image and only alpha cuts out the disc.
    EXPECT_EQ((std::array {green.pixels[0], green.pixels[1], green.pixels[2]}), (std::array<uint8_t, 3> {52, 199, 89}));
    EXPECT_EQ((std::array {red.pixels[0], red.pixels[1], red.pixels[2]}), (std::array<uint8_t, 3> {255, 59, 48}));
    // Radius about 5: inside at 4 pixels from the centre, outside at 7.
    EXPECT_EQ(alpha(green, 19, 15), 255);
    // Pixel (22,15) is 7 from the centre column 15 and must be outside, while (19,15), 4 away, is
    // inside.
    EXPECT_EQ(alpha(green, 22, 15), 0);
}

TEST(TrayMenu, HasTheElevenEntriesInOrder)
{
    // A default summary has no port and no connections, so the lines read offline and not
    // connected.
    hub::BridgeTraySummary summary;
    auto menu = hub::build_tray_menu(summary);
    // Eleven entries: nine items plus separators at 3 and 8.
    ASSERT_EQ(menu.size(), 11u);
    struct Want {
        const char* id;
        const char* label;
        bool enabled;
    };
    const std::pair<size_t, Want> items[] = {
        {0, {"new_chart", "New Chart", true}},
        {1, {"open_chart", "Open…", true}},
        {2, {"tray_ai_connections", "AI Connections", true}},
        {4, {"tray_status_header", "Status", false}},
        {5, {"tray_mcp_status", "MCP offline", true}},
        {6, {"tray_slides_status", "Google Slides not connected", true}},
        {7, {"tray_pptx_status", "PowerPoint not connected", true}},
        {9, {"check_for_updates", "Check for Updates…", true}},
        {10, {"quit_app", "Quit Quillframe", true}},
    };
    for (const auto& [index, want] : items) {
        SCOPED_TRACE(want.id);
        // get_if yields null for a separator, so the assert stops a row that landed on one.
        auto* item = std::get_if<hub::platform::MenuItem>(&menu[index]);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->id, want.id);
        EXPECT_EQ(item->label, want.label);
        EXPECT_EQ(item->enabled, want.enabled);
        // Only the three status lines at 5 to 7 carry an icon, their dot.
        EXPECT_EQ(item->icon.has_value(), index >= 5 && index <= 7);
    }
    EXPECT_TRUE(std::holds_alternative<hub::platform::MenuSeparator>(menu[3]));
    EXPECT_TRUE(std::holds_alternative<hub::platform::MenuSeparator>(menu[8]));
}

TEST(TrayIcon, DecodesToALightGlyphOnTransparentGround)
{
    auto icon = hub::load_tray_template_icon();
    ASSERT_TRUE(icon) << icon.error().message;
    EXPECT_EQ(icon->width, 44u);
    EXPECT_EQ(icon->height, 44u);
    size_t opaque = 0;
    // The step of 4 walks one RGBA pixel at a time; fully transparent ones are skipped and each
    // visible one must have a red byte above 200.
    for (size_t i = 0; i < icon->pixels.size(); i += 4) {
        if (icon->pixels[i + 3] == 0)
            continue;
        ++opaque;
        EXPECT_GT(icon->pixels[i], 200) << "glyph pixels are inverted to light";
    }
    // More than 100 visible pixels rules out an icon that decoded to nothing.
    EXPECT_GT(opaque, 100u);
}

class TrayRefresh : public test_support::ShellTest {};

TEST_F(TrayRefresh, TheMcpLineTurnsLiveOnceTheServerHasAPort)
{
    make_app({"quillframe", "--silent-boot"});
    ASSERT_TRUE(hub::build_background_tray(hub()));
    auto tray = desktop.tray.state();
    ASSERT_TRUE(tray);
    EXPECT_EQ(tray->id, "hub-background");
    EXPECT_EQ(tray->tooltip, "Quillframe – ready for AI chart edits");
    auto mcp_line = [&] {
        auto menu = desktop.tray.state()->menu;
        return std::get<hub::platform::MenuItem>(menu[5]);
    };
    EXPECT_EQ(mcp_line().label, "MCP offline");
    // The port is stored by hand to stand for a server that has bound, then one refresh is run.
    hub().state.bridge.mcp_port.store(5847);
    hub::refresh_tray_status(hub());
    // The refresh loop runs on its own thread too; a tick that read the old
    // port may land after ours, and the next one puts it right.
    EXPECT_TRUE(desktop.ui.run_ui_until([&] {
        // Both the text and the dot must change, so the green icon is compared byte for byte with
        // a freshly drawn one.
        auto line = mcp_line();
        return line.label == "MCP live" && line.icon == hub::draw_status_dot(DotState::green);
    }));
}

} // namespace
