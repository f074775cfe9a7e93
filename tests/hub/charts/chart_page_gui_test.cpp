// The chart page for real: the Hub on the GTK desktop under a display (the
// test script runs this under Xvfb) with the embedded pages. The page draws
// with the chart engine, writes its document into the prIv chunk right after
// IHDR, and the native commands store what it hands them. The page is driven
// through the window functions the shell's fallback calls use.

#include "config/app_context.h"
#include "hub/charts/chart_png.h"
#include "hub/charts/popovers.h"
#include "hub/hub_application.h"
#include "hub/runtime/reply_channel.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"
#include "test_support/wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test_support::wait_until;

std::vector<std::uint8_t> read_bytes(const fs::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(stream), {});
}

// The type of the chunk after IHDR ("" when the file is too short).
std::string second_chunk_type(const std::vector<std::uint8_t>& png)
{
    std::size_t ihdr_end = 8 + 12 + 13;
    if (png.size() < ihdr_end + 8)
        return {};
    return std::string(png.begin() + ihdr_end + 4, png.begin() + ihdr_end + 8);
}

class ChartPageGui : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display)
            GTEST_SKIP() << "no DISPLAY; the test script runs this under Xvfb";
    }

    test_support::TempDir m_home;
    test_support::ScopedEnv m_home_env {"HOME", m_home.path().c_str()};
    test_support::ScopedEnv m_silent_env {"QUILLFRAME_SILENT_BOOT", nullptr};
};

TEST_F(ChartPageGui, AppliedChartExportsSavesAndAnswersOperations)
{
    hub::platform::DesktopOptions desktop_options;
    desktop_options.instance_socket_directory = m_home.path();
    auto host = hub::platform::create_gtk_desktop(desktop_options);
    hub::platform::Desktop desktop = host->facilities();
    hub::HubOptions options;
    options.server.preferred_port = 0;
    options.server.start_tls_listener = false;
    options.first_window_delay = 0ms;
    options.with_session = false;
    hub::HubApplication app(desktop, config::build_app_context(config::AssetStore()), {"quillframe"}, options);
    auto& state = app.state();

    const json document = {
        {"chartType", "clusteredBar"},
        {"canvas", {{"width", 640}, {"height", 400}}},
        {"texts", {{"title", "Umsatz je Quartal"}, {"subtitle", ""}, {"footnote", ""}}},
        {"data", {{"categories", {"Q1", "Q2", "Q3"}}, {"series", {{{"name", "Umsatz"}, {"values", {1.25, 2.5, 0.75}}}}}}},
    };
    auto png_path = m_home.path() / "out.png";
    auto save_path = m_home.path() / "saved";
    auto exports = m_home.path() / ".quillframe" / "exports";
    std::string failure;
    // Waiters as the round trips register them before they send.
    auto export_channel = hub::make_reply_channel<hub::ChartExportReport>();
    auto set_channel = hub::make_reply_channel<hub::ChartOpResult>();
    auto get_channel = hub::make_reply_channel<hub::ChartOpResult>();
    (*state.pending_mcp_exports.lock())["export-1"] = {"", std::move(export_channel.sender)};
    (*state.pending_mcp_ops.lock())["op-set"] = {"", std::move(set_channel.sender)};
    (*state.pending_mcp_ops.lock())["op-get"] = {"", std::move(get_channel.sender)};
    hub::ReplyOutcome<hub::ChartOpResult> set_outcome, get_outcome;
    // Open as the round trips hold them while they wait: a page draws, and
    // the Hub writes its file, only for a request still waiting for its answer.
    auto export_open = state.raster_budget.open_request("export-1");
    auto svg_open = state.raster_budget.open_request("export-2");
    auto save_open = state.raster_budget.open_request("save-1");

    std::thread driver([&] {
        auto fail = [&](std::string what) {
            failure = std::move(what);
            desktop.ui.post_ui([&] { app.force_close_all_and_exit(); });
        };
        std::string label;
        auto ready = [&] {
            auto flags = state.mcp_ready_map.lock();
            for (const auto& [window, flag] : *flags)
                if (flag) {
                    label = window;
                    return true;
                }
            return false;
        };
        if (!wait_until(ready))
            return fail("no chart window reported ready");
        auto call = [&](const char* function, json arguments) {
            desktop.windows.call_page_function(label, function, std::move(arguments), {std::chrono::milliseconds(5000)}, {});
        };

        (*state.mcp_ready_map.lock())[label] = false;
        call("__quillframeApplyChartData", json::array({document, "apply-1"}));
        if (!wait_until([&] { return state.mcp_ready_map.lock()->at(label); }))
            return fail("the applied chart did not become ready");

        call("__quillframeExportPng", json::array({{{"requestId", "export-1"}, {"filePath", " " + png_path.string() + " "},
            {"scaleFactor", 1}, {"backgroundColor", nullptr}, {"dimensions", nullptr}}}));
        // The same SVG export twice, as the event and the fallback deliver it.
        for (int delivery = 0; delivery < 2; ++delivery)
            call("__quillframeExportSvg", json::array({{{"requestId", "export-2"}, {"filePath", nullptr}}}));
        call("__quillframeSavePng", json::array({{{"requestId", "save-1"}, {"filePath", save_path.string()}}}));
        if (!wait_until([&] { return fs::exists(png_path) && fs::exists(save_path.string() + ".png") && fs::exists(exports); }))
            return fail("the exports and the save did not arrive");

        // A new canvas through an operation: the page asks for a window that fits it.
        json bigger = document;
        bigger["canvas"] = {{"width", 700}, {"height", 420}};
        call("__quillframeChartOp", json::array({"set_chart_data", {{"chart_data", bigger}}, "op-set"}));
        set_outcome = set_channel.receiver.wait_for(30s);
        if (set_outcome.end != hub::ReplyEnd::answered)
            return fail("set_chart_data was not answered");
        call("__quillframeChartOp", json::array({"get_chart_data", json::object(), "op-get"}));
        get_outcome = get_channel.receiver.wait_for(30s);
        if (get_outcome.end != hub::ReplyEnd::answered)
            return fail("get_chart_data was not answered");
        desktop.ui.post_ui([&] { app.force_close_all_and_exit(); });
    });
    int exit_code = app.run();
    driver.join();
    ASSERT_EQ(failure, "");
    EXPECT_EQ(exit_code, 0);

    auto png = read_bytes(png_path);
    EXPECT_EQ(second_chunk_type(png), "prIv");
    auto exported = hub::charts::decode_chart_data_from_png(png);
    ASSERT_TRUE(exported && *exported) << (exported ? "no chart data" : exported.error().message);
    const json& doc = **exported;
    EXPECT_EQ(doc["texts"]["title"], "Umsatz je Quartal");
    EXPECT_EQ(doc["data"]["series"][0]["values"], json({1.25, 2.5, 0.75}));
    EXPECT_EQ(doc["canvas"], json({{"height", 400}, {"width", 640}}));

    auto saved = hub::charts::read_chart_data_from_png_file(save_path.string() + ".png");
    ASSERT_TRUE(saved && *saved);
    EXPECT_EQ(**saved, doc);

    auto export_outcome = export_channel.receiver.wait_for(30s);
    ASSERT_EQ(export_outcome.end, hub::ReplyEnd::answered);
    auto reported = *export_outcome.value;
    EXPECT_EQ(reported.png_path, png_path.string());
    EXPECT_EQ(reported.width, 640u);
    EXPECT_EQ(reported.height, 400u);
    EXPECT_EQ(reported.canvas_width, 640u);
    EXPECT_EQ(reported.canvas_height, 400u);

    auto set = *set_outcome.value;
    EXPECT_TRUE(set.ok) << set.error.value_or("");
    EXPECT_EQ(set.resize_width, 980.0);
    EXPECT_EQ(set.resize_height, 448.0);
    auto got = *get_outcome.value;
    ASSERT_TRUE(got.ok && got.details) << got.error.value_or("");
    EXPECT_EQ((*got.details)["chart_data"]["canvas"], json({{"height", 420}, {"width", 700}}));
    EXPECT_EQ((*got.details)["chart_data"]["data"], doc["data"]);

    std::vector<fs::path> svgs;
    for (const auto& entry : fs::directory_iterator(exports))
        svgs.push_back(entry.path());
    ASSERT_EQ(svgs.size(), 1u) << "a second delivery of one export writes nothing";
    std::ifstream svg_stream(svgs[0]);
    std::string svg((std::istreambuf_iterator<char>(svg_stream)), {});
    EXPECT_TRUE(svg.starts_with("<svg")) << svg.substr(0, 80);
    EXPECT_NE(svg.find("Umsatz je Quartal"), std::string::npos);
}

} // namespace

namespace {

// The file and connection commands run on the Hub's workers, never on the
// UI thread: with every worker held, a save asked for by the chart page and
// a Connect clicked in the connections panel wait while the GTK loop keeps
// answering, and both complete once the workers are free.
TEST_F(ChartPageGui, SaveAndConnectRunOffTheUiThread)
{
    hub::platform::DesktopOptions desktop_options;
    desktop_options.instance_socket_directory = m_home.path();
    auto host = hub::platform::create_gtk_desktop(desktop_options);
    hub::platform::Desktop desktop = host->facilities();
    hub::HubOptions options;
    options.server.preferred_port = 0;
    options.server.start_tls_listener = false;
    options.first_window_delay = 0ms;
    options.with_session = false;
    hub::HubApplication app(desktop, config::build_app_context(config::AssetStore()), {"quillframe"}, options);
    auto& state = app.state();
    auto& tasks = app.context().tasks;

    auto save_path = m_home.path() / "held-save.png";
    auto cursor_config = m_home.path() / ".cursor" / "mcp.json";
    std::string failure;
    int answered_while_held = 0;
    bool saved_while_held = false;
    bool connected_while_held = false;
    // Open as the save's round trip holds it while it waits: a page draws
    // only for a request still waiting for its answer.
    auto save_open = state.raster_budget.open_request("held-save");

    std::thread driver([&] {
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        bool holding = false;
        auto fail = [&](std::string what) {
            failure = std::move(what);
            if (holding)
                release.set_value();
            desktop.ui.post_ui([&] { app.force_close_all_and_exit(); });
        };
        std::string label;
        auto ready = [&] {
            auto flags = state.mcp_ready_map.lock();
            for (const auto& [window, flag] : *flags)
                if (flag) {
                    label = window;
                    return true;
                }
            return false;
        };
        if (!wait_until(ready))
            return fail("no chart window reported ready");

        // Every worker waits on the test.
        auto held = std::make_shared<std::atomic<int>>(0);
        for (int worker = 0; worker < 4; ++worker)
            tasks.spawn([held, released] {
                ++*held;
                released.wait();
            });
        holding = true;
        if (!wait_until([&] { return held->load() == 4; }))
            return fail("the workers were not all held");

        desktop.windows.call_page_function(label, "__quillframeSavePng",
            json::array({{{"requestId", "held-save"}, {"filePath", save_path.string()}}}), {5000ms}, {});
        if (auto opened = hub::charts::open_ai_connections_window(app.context()); !opened)
            return fail("the connections panel did not open: " + opened.error().message);
        std::string panel;
        if (!wait_until([&] {
                for (const auto& window : desktop.windows.window_labels())
                    if (window.find("connections") != std::string::npos)
                        panel = window;
                return !panel.empty();
            }))
            return fail("no connections panel");
        // The panel lists the clients (a task too) before its buttons exist;
        // the click waits for them as a user would. A page still loading
        // drops what it was given, so the click is handed over again until
        // the panel's own page holds it.
        const std::string click_connect = R"JS((async () => {
            if (window.__connectClickWaiting) return;
            window.__connectClickWaiting = true;
            for (;;) {
              const button = document.querySelector('button[data-client="cursor"]');
              if (button && !button.disabled && button.textContent === 'Connect') { button.click(); return; }
              await new Promise((resolve) => setTimeout(resolve, 25));
            }
          })();)JS";
        int polls = 0;
        auto connected = [&] {
            if (polls++ % 25 == 0)
                (void)desktop.windows.evaluate_script(panel, click_connect);
            return fs::exists(cursor_config);
        };
        (void)connected();

        // The GTK loop answers, again and again, while the work waits.
        for (int round = 0; round < 50; ++round) {
            std::promise<void> answered;
            auto done = answered.get_future();
            desktop.ui.post_ui([&answered] { answered.set_value(); });
            if (done.wait_for(10s) != std::future_status::ready)
                return fail("the GTK loop stopped answering");
            ++answered_while_held;
        }
        (void)connected();
        saved_while_held = fs::exists(save_path);
        connected_while_held = fs::exists(cursor_config);

        release.set_value();
        holding = false;
        if (!wait_until([&] { return fs::exists(save_path); }))
            return fail("the save did not complete");
        if (!wait_until(connected))
            return fail("the connect did not complete");
        desktop.ui.post_ui([&] { app.force_close_all_and_exit(); });
    });
    int exit_code = app.run();
    driver.join();
    ASSERT_EQ(failure, "");
    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(answered_while_held, 50);
    EXPECT_FALSE(saved_while_held) << "the save ran on the UI thread";
    EXPECT_FALSE(connected_while_held) << "the connect ran on the UI thread";
    auto saved = hub::charts::read_chart_data_from_png_file(save_path);
    ASSERT_TRUE(saved && *saved);
    std::ifstream config(cursor_config);
    auto written = json::parse(config, nullptr, false);
    ASSERT_FALSE(written.is_discarded());
    EXPECT_TRUE(written["mcpServers"].contains("Quillframe-Hub")) << written.dump();
}

} // namespace
