// The built-in configuration: identity and window template, the embedded
// pages with their lookup order, the content security policy and its script
// hashes, and the command grants.

#include "config/app_context.h"
#include "config/asset_store.h"
#include "config/command_grants.h"
#include "config/content_security_policy.h"
#include "test_support/golden.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <regex>

namespace {

std::string sha256_source(std::string_view bytes)
{
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    unsigned char encoded[64] = {};
    EVP_EncodeBlock(encoded, digest, 32);
    return "'sha256-" + std::string(reinterpret_cast<char*>(encoded)) + "'";
}

// The whole built-in configuration as one text: identity, the window
// template, the policy, the package identity and the granted commands.
nlohmann::json configuration_summary(const config::AppContext& context)
{
    using nlohmann::json;
    const auto& configuration = context.configuration;
    json windows = json::array();
    for (const auto& window : configuration.windows) {
        windows.push_back({{"label", window.label}, {"create", window.create}, {"url", window.url},
            {"title", window.title}, {"width", window.width}, {"height", window.height},
            {"minWidth", window.min_width}, {"minHeight", window.min_height}, {"resizable", window.resizable},
            {"decorations", window.decorations}, {"visible", window.visible}, {"focus", window.focus}});
    }
    json plugins = json::object();
    for (const auto& [name, settings] : configuration.plugin_settings)
        plugins[name] = settings;
    // The release build supplies the key; the golden file holds a stand-in.
    if (plugins.contains("updater") && plugins["updater"].value("pubkey", "") == config::updater_public_key)
        plugins["updater"]["pubkey"] = "(the release build's updater key)";
    const auto& version = context.package.version;
    json package = {{"productName", context.package.product_name},
        {"version", std::to_string(version.major) + "." + std::to_string(version.minor) + "."
                + std::to_string(version.patch)},
        {"authors", context.package.authors}, {"description", context.package.description},
        {"packageName", context.package.package_name}};
    json commands = json::array();
    for (auto command : config::granted_framework_commands())
        commands.push_back(command);
    return {{"productName", configuration.product_name}, {"version", configuration.version},
        {"identifier", configuration.identifier}, {"windows", windows},
        {"security",
            {{"policy", configuration.security.policy},
                {"noModifyDirectives", configuration.security.no_modify_directives}}},
        {"frontendFolder", configuration.frontend_folder}, {"bundleIcons", configuration.bundle_icons},
        {"plugins", plugins}, {"package", package}, {"grantedFrameworkCommands", commands}};
}

TEST(AppContext, MatchesTheGoldenConfiguration)
{
    auto context = config::build_app_context(config::AssetStore());
    test_support::expect_matches_golden("config/golden/app_configuration.json",
        configuration_summary(context).dump(2) + "\n");
    // The package identity is read from the same version text.
    EXPECT_EQ(configuration_summary(context)["package"]["version"], context.configuration.version);
    // The window icon is a rounded square: solid inside, clear in the corners.
    ASSERT_NE(context.default_window_icon, nullptr);
    const auto& icon = *context.default_window_icon;
    EXPECT_EQ(icon[(16 * 32 + 16) * 4 + 3], 255);
    EXPECT_EQ(icon[3], 0);
}

TEST(ContentSecurityPolicy, AllowsNoOutsideScriptAndNoStringEvaluation)
{
    std::string_view policy = config::content_security_policy;
    auto script_src = policy.substr(policy.find("script-src"));
    script_src = script_src.substr(0, script_src.find(';'));
    EXPECT_EQ(script_src.find("https:"), std::string_view::npos);
    EXPECT_EQ(policy.find("'unsafe-eval'"), std::string_view::npos);

    std::vector<std::string> hashes = {"'sha256-a'", "'sha256-b'"};
    auto with_hashes = config::policy_with_script_hashes(hashes);
    EXPECT_NE(with_hashes.find("script-src 'self' 'unsafe-inline' 'wasm-unsafe-eval' 'sha256-a' 'sha256-b';"),
        std::string::npos);
    EXPECT_NE(with_hashes.find("style-src 'self' 'unsafe-inline' https://fonts.googleapis.com;"), std::string::npos)
        << "style-src is never modified";
}

TEST(AssetStore, FollowsTheLookupOrder)
{
    config::AssetStore store;
    struct Case {
        const char* request;
        const char* key;
    };
    const Case cases[] = {
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/index", "/index.html"},
        {"/html/login", "/html/login.html"},
        {"/html/login.html/", "/html/login.html"},
        {"/%68tml/login.html", "/html/login.html"},
        {"/no/such/file.js", "/index.html"},
        {"/INDEX.HTML", "/index.html"},
        {"/webapp-entry.js?v=1", "/webapp-entry.js"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        auto served = store.serve(c.request);
        ASSERT_TRUE(served);
        EXPECT_EQ(served->key, c.key);
    }
    EXPECT_EQ(*store.get("/html/login.html"), "<html><head></head><body></body></html>");
}

TEST(AssetStore, PagesCarryTheHashesOfTheirExactScripts)
{
    config::AssetStore store;
    auto page = store.serve("/index.html");
    ASSERT_TRUE(page && page->content_security_policy);
    EXPECT_EQ(page->mime, "text/html; charset=utf-8");
    // Every inline script of the served page and every script file is listed.
    std::regex inline_script(R"(<script>([\s\S]*?)</script>)");
    int inline_count = 0;
    for (std::sregex_iterator it(page->bytes.begin(), page->bytes.end(), inline_script), end; it != end; ++it) {
        ++inline_count;
        EXPECT_NE(page->content_security_policy->find(sha256_source((*it)[1].str())), std::string::npos);
    }
    EXPECT_GE(inline_count, 1);
    auto bundle = store.get("/webapp-entry.js");
    ASSERT_TRUE(bundle);
    EXPECT_NE(page->content_security_policy->find(sha256_source(*bundle)), std::string::npos);
    // A changed script no longer matches.
    EXPECT_EQ(page->content_security_policy->find(sha256_source(*bundle + " ")), std::string::npos);

    auto script = store.serve("/webapp-entry.js");
    ASSERT_TRUE(script);
    EXPECT_FALSE(script->content_security_policy);
    EXPECT_EQ(script->mime, "text/javascript; charset=utf-8");
}

TEST(AssetStore, ADamagedStreamYieldsNothing)
{
    static const unsigned char garbage[] = {0xff, 0x00, 0x13, 0x37};
    const config::generated::EmbeddedAsset assets[] = {{"/bad.js", "text/javascript", garbage, sizeof garbage, 10}};
    config::AssetStore store(assets, {}, {});
    EXPECT_FALSE(store.get("/bad.js"));
    EXPECT_FALSE(store.get("/missing.js"));
    EXPECT_FALSE(store.serve("/bad.js")) << "no index.html to fall back to either";
}

TEST(CommandGrants, TheFrameworkTableIsSortedWithItsWithheldOperations)
{
    auto commands = config::granted_framework_commands();
    EXPECT_TRUE(std::is_sorted(commands.begin(), commands.end()));
    EXPECT_TRUE(std::adjacent_find(commands.begin(), commands.end()) == commands.end());
    const char* local = "quillframe://app/index.html";
    for (const char* withheld : {"plugin:window|set_size", "plugin:window|create", "plugin:webview|create_webview",
             "plugin:process|exit", "plugin:dialog|open", "plugin:dialog|message", "plugin:unknown|thing"}) {
        SCOPED_TRACE(withheld);
        auto refused = config::check_command_grant(withheld, "chart-1", local);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, std::string("Command ") + withheld + " not allowed by ACL");
    }
    EXPECT_TRUE(config::check_command_grant("plugin:process|restart", "main", local));
}

TEST(CommandGrants, WindowPatternsMatchWholeLabelsWithCase)
{
    const char* local = "quillframe://app/index.html";
    struct Case {
        const char* label;
        bool allowed;
    };
    const Case cases[] = {
        {"chart-1", true}, {"chart-", true}, {"main", true}, {"popover-menu-1", true},
        {"Chart-1", false}, {"mainx", false}, {"chart", false}, {"other", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(config::check_command_grant("plugin:window|close", c.label, local).has_value(), c.allowed);
        EXPECT_EQ(config::check_command_grant("hub_session_status", c.label, local).has_value(), c.allowed);
    }
    EXPECT_FALSE(config::check_command_grant("plugin:window|close", "chart-1", "https://evil.example/"));
    EXPECT_FALSE(config::check_command_grant("hub_session_status", "chart-1", "file:///index.html"));
}

TEST(CommandGrants, ChartAndPopoverCommandsStayWithTheirWindows)
{
    const char* local = "quillframe://app/index.html";
    EXPECT_TRUE(config::check_command_grant("report_mcp_chart_ready", "chart-1", local));
    EXPECT_FALSE(config::check_command_grant("report_mcp_chart_ready", "popover-menu-1", local));
    EXPECT_FALSE(config::check_command_grant("report_mcp_chart_ready", "main", local));
    EXPECT_TRUE(config::check_command_grant("claim_mcp_op", "chart-1", local));
    EXPECT_FALSE(config::check_command_grant("claim_mcp_op", "popover-menu-1", local));
    EXPECT_TRUE(config::check_command_grant("resize_popover", "popover-menu-1", local));
    EXPECT_FALSE(config::check_command_grant("resize_popover", "chart-1", local));
    // Both kinds of page close popovers.
    EXPECT_TRUE(config::check_command_grant("close_popover", "chart-1", local));
    EXPECT_TRUE(config::check_command_grant("close_popover", "popover-menu-1", local));
}

} // namespace
