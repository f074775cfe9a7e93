#pragma once
// The real Hub on the fake desktop with its HTTP server on a free port and a
// signed-in session (a session file and an unreachable web service, which the
// sign-in gate treats as offline). Requests go out from a helper thread while
// the test thread runs the fake's UI tasks, as the GTK loop would.

#include "config/app_context.h"
#include "hub/shell/boot_payload.h"
#include "hub/charts/chart_windows.h"
#include "hub/fakes/fake_desktop.h"
#include "hub/hub_application.h"
#include "hub/http/test_client.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <future>
#include <memory>

namespace hub::http::test {

// Limits short enough that a page which never answers fails the request in a
// fraction of a second.
inline HubLimits short_limits()
{
    using namespace std::chrono_literals;
    HubLimits limits;
    limits.ui_call = 2s;
    limits.page_answer = 300ms;
    limits.round_trip_ready = 300ms;
    limits.default_ready = 300ms;
    limits.ready_poll = 10ms;
    limits.page_function_wait = 0ms;
    return limits;
}

class ChartRouteTest : public ::testing::Test {
protected:
    // caller: the test thread is the fake's UI thread and runs its tasks while
    // a request is out; own: the fake runs its own UI thread, like GTK.
    explicit ChartRouteTest(test_support::FakeDesktop::UiThread ui_thread = test_support::FakeDesktop::UiThread::caller,
        HubLimits limits = {})
        : m_limits(limits)
        , desktop(ui_thread)
        , m_own_ui_thread(ui_thread == test_support::FakeDesktop::UiThread::own)
        , m_home_env("HOME", m_home.path().c_str())
        , m_silent_env("QUILLFRAME_SILENT_BOOT", nullptr)
        , m_store_env("QUILLFRAME_SESSION_STORE", "file")
        , m_url_env("QUILLFRAME_URL", "http://127.0.0.1:9")
        , m_hub_url_env("QUILLFRAME_HUB_URL", nullptr)
        , m_require_auth_env("QUILLFRAME_MCP_REQUIRE_AUTH", nullptr)
    {
    }

    void SetUp() override
    {
        std::filesystem::create_directories(m_home.path() / ".quillframe");
        std::ofstream(m_home.path() / ".quillframe" / "session.json")
            << R"({"token":"test-token","name":"Test","email":"test@example.com"})";
        HubOptions options;
        options.server.preferred_port = 0;
        options.server.start_tls_listener = false;
        options.with_session = true;
        options.limits = m_limits;
        adjust_options(options);
        m_app = std::make_unique<HubApplication>(desktop, config::build_app_context(config::AssetStore()),
            std::vector<std::string> { "quillframe", "--silent-boot" }, options);
        auto started = m_app->setup_app();
        ASSERT_TRUE(started) << started.error().message;
    }

    // For fixtures that start the Hub with other server options.
    virtual void adjust_options(HubOptions&) { }

    void TearDown() override
    {
        m_app.reset();
        desktop.ui.stop_ui_thread();
    }

    HubContext& hub() { return m_app->context(); }
    AppState& state() { return m_app->state(); }
    const std::filesystem::path& home() const { return m_home.path(); }

    // Sends the request on a thread of its own; the caller runs the UI
    // thread's tasks until it is answered.
    std::future<Reply> request_later(Call call)
    {
        std::string token;
        std::ifstream(m_home.path() / ".quillframe" / "mcp-token") >> token;
        call.headers.emplace_back("x-quillframe-token", token);
        uint16_t port = m_app->server()->port();
        return std::async(std::launch::async, [port, call] { return send(port, call); });
    }
    Reply request(Call call)
    {
        auto reply = request_later(std::move(call));
        auto done = [&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
        bool answered = m_own_ui_thread ? reply.wait_for(std::chrono::seconds(30)) == std::future_status::ready
                                        : desktop.ui.run_ui_until(done, std::chrono::seconds(30));
        EXPECT_TRUE(answered) << call.target << " was not answered";
        return reply.get();
    }
    Reply post(const std::string& target, const nlohmann::json& body)
    {
        return request({ "POST", target, { { "content-type", "application/json" } }, body.dump() });
    }
    Reply get(const std::string& target) { return request({ "GET", target, {}, {} }); }

    // Opens a chart window as the tray would, on the UI thread.
    std::string open_window(nlohmann::json boot_payload = nullptr)
    {
        if (boot_payload.is_null())
            boot_payload = new_chart_boot_payload();
        auto label = open_chart_window(hub(), std::move(boot_payload));
        EXPECT_TRUE(label) << (label ? "" : label.error().message);
        return label ? *label : std::string();
    }

    // A chart window whose page has reported itself ready.
    std::string ready_window()
    {
        auto label = open_window();
        auto reply = desktop.windows.invoke(label, "report_mcp_chart_ready", { { "ready", true } });
        EXPECT_TRUE(desktop.windows.wait_for_reply(*reply));
        return label;
    }

    std::filesystem::path write_file(const std::string& name, const std::string& bytes)
    {
        auto path = m_home.path() / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    HubLimits m_limits;
    test_support::FakeDesktop desktop;
    bool m_own_ui_thread = false;
    test_support::TempDir m_home;
    test_support::ScopedEnv m_home_env;
    test_support::ScopedEnv m_silent_env;
    test_support::ScopedEnv m_store_env;
    test_support::ScopedEnv m_url_env;
    test_support::ScopedEnv m_hub_url_env;
    test_support::ScopedEnv m_require_auth_env;
    std::unique_ptr<HubApplication> m_app;
};

// A minimal PNG (1x1, grey) with, when given, a chart chunk right after IHDR
// holding the document as the page writes it: 0x01 and a zlib stream.
inline std::string chart_png(const std::optional<nlohmann::json>& document)
{
    auto be32 = [](uint32_t value) {
        return std::string { char(value >> 24), char(value >> 16), char(value >> 8), char(value) };
    };
    auto chunk = [&](const std::string& type, const std::string& data) {
        std::string body = type + data;
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
        return be32(static_cast<uint32_t>(data.size())) + body + be32(static_cast<uint32_t>(crc));
    };
    auto deflate = [](const std::string& text) {
        uLongf size = compressBound(text.size());
        std::string out(size, '\0');
        compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()), text.size());
        out.resize(size);
        return out;
    };
    std::string png("\x89PNG\r\n\x1a\n", 8);
    png += chunk("IHDR", be32(1) + be32(1) + std::string("\x08\x00\x00\x00\x00", 5));
    if (document)
        png += chunk("prIv", std::string(1, '\x01') + deflate(document->dump()));
    png += chunk("IDAT", deflate(std::string("\x00\x00", 2)));
    png += chunk("IEND", "");
    return png;
}

} // namespace hub::http::test
