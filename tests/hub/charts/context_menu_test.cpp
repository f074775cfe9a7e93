// Native context menus through the real command dispatch on the fake
// desktop: the tree a page sends becomes platform menu items, icons are
// cached by key, the failures have their texts, and a click reaches only the
// page whose window opened the menu.

#include "hub/charts/context_menu.h"
#include "hub/shell_fixture.h"

#include <gtest/gtest.h>

namespace {

using hub::platform::MenuCheckItem;
using hub::platform::MenuItem;
using hub::platform::MenuSeparator;
using hub::platform::MenuSubmenu;
using nlohmann::json;

class ContextMenuTest : public test_support::ShellTest {
protected:
    void SetUp() override { make_app(); }

    std::shared_ptr<test_support::FakeWindows::Reply> show(const std::string& label, json items)
    {
        return call(label, "show_context_menu", {{"request", {{"x", 12.5}, {"y", 40}, {"items", items}}}});
    }

    std::vector<test_support::FakeWindows::EmittedEvent> clicks() const
    {
        std::vector<test_support::FakeWindows::EmittedEvent> found;
        for (auto& event : desktop.windows.emitted_events())
            if (event.event == "quillframe:context-menu-click")
                found.push_back(event);
        return found;
    }
};

// Four RGBA pixels of 2 x 2, base64.
const std::string red_square = "/wAA//8AAP//AAD//wAA/w==";

TEST_F(ContextMenuTest, BuildsThePageTreeAndPopsItUpInTheCallingWindow)
{
    auto chart = open_window();
    auto reply = show(chart, json::array({
        {{"kind", "item"}, {"id", "qfctx-1-0"}, {"label", "Series colour…"}, {"accelerator", nullptr}, {"extra", 1}},
        {{"kind", "check"}, {"id", "qfctx-1-1"}, {"label", "Data labels"}, {"enabled", nullptr}},
        {{"kind", "separator"}, {"label", "ignored"}},
        {{"kind", "submenu"}, {"label", "More"}, {"enabled", false},
            {"items", json::array({{{"kind", "item"}, {"id", "qfctx-1-2"}, {"label", "Delete"}, {"enabled", false}}})}},
    }));
    ASSERT_TRUE(reply->ok()) << reply->value();
    EXPECT_EQ(reply->value(), nullptr);

    auto popups = desktop.menus.menu_popups();
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0].label, chart);
    EXPECT_EQ(popups[0].position.x, 12.5);
    EXPECT_EQ(popups[0].position.y, 40);
    const auto& items = popups[0].items;
    ASSERT_EQ(items.size(), 4u);
    auto item = std::get<MenuItem>(items[0]);
    EXPECT_EQ(item.id, "qfctx-1-0");
    EXPECT_EQ(item.label, "Series colour…");
    EXPECT_TRUE(item.enabled);
    EXPECT_FALSE(item.accelerator);
    auto check = std::get<MenuCheckItem>(items[1]);
    EXPECT_TRUE(check.enabled);
    EXPECT_FALSE(check.checked);
    EXPECT_TRUE(std::holds_alternative<MenuSeparator>(items[2]));
    auto submenu = std::get<MenuSubmenu>(items[3]);
    EXPECT_FALSE(submenu.enabled);
    ASSERT_EQ(submenu.items.size(), 1u);
    EXPECT_FALSE(std::get<MenuItem>(submenu.items[0]).enabled);
}

TEST_F(ContextMenuTest, RefusesBadRequestsWithTheirTexts)
{
    auto chart = open_window();
    const json good_item = {{"kind", "item"}, {"id", "qfctx-1-0"}, {"label", "A"}};
    struct Case {
        const char* name;
        json request;
        std::string want;
    };
    const std::string prefix = "invalid args `request` for command `show_context_menu`: ";
    const Case cases[] = {
        {"no items", {{"x", 1}, {"y", 1}, {"items", json::array()}}, "context menu has no items"},
        {"no label", {{"x", 1}, {"y", 1}, {"items", {{{"kind", "item"}, {"id", "qfctx-1-0"}}}}},
            prefix + "missing field `label`"},
        {"unknown kind", {{"x", 1}, {"y", 1}, {"items", {{{"kind", "radio"}}}}},
            prefix + "unknown variant `radio`, expected one of `item`, `check`, `separator`, `submenu`"},
        {"x as text", {{"x", "1"}, {"y", 1}, {"items", {good_item}}}, prefix + "invalid type: string \"1\", expected f64"},
        {"checked as text", {{"x", 1}, {"y", 1}, {"items", {{{"kind", "check"}, {"id", "a"}, {"label", "A"}, {"checked", "yes"}}}}},
            prefix + "invalid type: string \"yes\", expected a boolean"},
        {"a bad child deep in a submenu",
            {{"x", 1}, {"y", 1},
                {"items", {{{"kind", "submenu"}, {"label", "S"}, {"items", {{{"kind", "check"}, {"label", "C"}}}}}}}},
            prefix + "missing field `id`"},
        {"icon pixels that do not match the size",
            {{"x", 1}, {"y", 1},
                {"items", {{{"kind", "item"}, {"id", "a"}, {"label", "A"},
                    {"icon", {{"key", "odd@#000@36"}, {"rgba", red_square}, {"width", 36}, {"height", 36}}}}}}},
            "failed to create icon menu item: icon odd@#000@36 has 16 bytes for 36 x 36 pixels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = call(chart, "show_context_menu", {{"request", c.request}});
        ASSERT_FALSE(reply->ok());
        EXPECT_EQ(reply->value(), c.want);
    }
    EXPECT_TRUE(desktop.menus.menu_popups().empty());

    desktop.menus.set_failure("popup_menu", "the window is not shown");
    auto reply = call(chart, "show_context_menu", {{"request", {{"x", 1}, {"y", 1}, {"items", {good_item}}}}});
    EXPECT_EQ(reply->value(), "failed to show context menu: the window is not shown");
}

TEST_F(ContextMenuTest, IconsAreCachedByKeyAndABadUploadKeepsTheGoodImage)
{
    auto chart = open_window();
    auto icon_item = [](std::optional<std::string> rgba, const std::string& key = "dot@#c00@36") {
        json icon = {{"key", key}, {"width", 2}, {"height", 2}};
        if (rgba)
            icon["rgba"] = *rgba;
        return json::array({{{"kind", "item"}, {"id", "qfctx-1-0"}, {"label", "Colour"}, {"icon", icon}}});
    };
    auto icon_of = [&]() { return std::get<MenuItem>(desktop.menus.menu_popups().back().items[0]).icon; };

    ASSERT_TRUE(show(chart, icon_item(std::nullopt))->ok());
    EXPECT_FALSE(icon_of()) << "a key never sent with pixels shows no icon";

    ASSERT_TRUE(show(chart, icon_item(red_square))->ok());
    ASSERT_TRUE(icon_of());
    const auto pixels = icon_of()->pixels;
    EXPECT_EQ(pixels.size(), 16u);
    EXPECT_EQ(pixels[0], 0xff);

    ASSERT_TRUE(show(chart, icon_item(std::nullopt))->ok());
    ASSERT_TRUE(icon_of()) << "later menus may send the key alone";
    EXPECT_EQ(icon_of()->pixels, pixels);

    ASSERT_TRUE(show(chart, icon_item(std::string("not base64!")))->ok());
    ASSERT_TRUE(icon_of());
    EXPECT_EQ(icon_of()->pixels, pixels) << "an undecodable upload keeps the cached image";
}

TEST_F(ContextMenuTest, AClickReachesOnlyThePageThatOpenedTheMenu)
{
    auto first = open_window();
    auto second = open_window();
    const json items = json::array({{{"kind", "item"}, {"id", "qfctx-1-0"}, {"label", "A"}}});
    ASSERT_TRUE(show(second, items)->ok());
    ASSERT_TRUE(show(first, items)->ok());

    desktop.menus.click_menu_item("qfctx-1-0");
    desktop.ui.run_ui_tasks();
    auto sent = clicks();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].label, first);
    EXPECT_EQ(sent[0].payload, json({{"id", "qfctx-1-0"}}));

    // The bare prefix still counts as a context-menu id; other ids never do.
    desktop.menus.click_menu_item("qfctx-");
    desktop.menus.click_menu_item("qfctx");
    desktop.ui.run_ui_tasks();
    ASSERT_EQ(clicks().size(), 2u);
    EXPECT_EQ(clicks()[1].payload, json({{"id", "qfctx-"}}));

    // With the window that opened the menu gone, the click goes nowhere.
    ASSERT_TRUE(desktop.windows.destroy_window(first));
    desktop.menus.click_menu_item("qfctx-1-0");
    desktop.ui.run_ui_tasks();
    EXPECT_EQ(clicks().size(), 2u);
}

} // namespace
