/*
 * Runs one HubServer per test on a loopback port, with HOME pointed at a fresh temporary folder so
 * the server's state files land inside it. SetUp swaps HOME first, start() builds the server over
 * the shared FakeHost, and the request helpers send through that server's port. authorized() adds
 * the token read from the state folder at call time. TearDown stops a server only if one was
 * started.
 */
#pragma once
// A HubServer on a loopback port in a temporary HOME, with a fake shell.

#include "common/atomic_file.h"
#include "hub/http/hub_server.h"
#include "hub/http/test_client.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>

namespace hub::http::test {

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override { m_home_env = std::make_unique<test_support::ScopedEnv>("HOME", m_home.path().c_str()); }
    void TearDown() override
    {
        if (m_server)
            m_server->stop();
    }

    HubServerOptions quick_options()
    {
        HubServerOptions options;
        options.preferred_port = 0;
        options.start_tls_listener = false;
        options.header_timeout = std::chrono::seconds(5);
        options.body_timeout = std::chrono::seconds(5);
        options.idle_timeout = std::chrono::seconds(5);
        return options;
    }

    uint16_t start(HubServerOptions options)
    {
        m_server = std::make_unique<HubServer>(m_host, options);
        auto started = m_server->start();
        // A failed start marks the test failed but does not abort it; the caller then gets port 0.
        EXPECT_TRUE(started) << (started ? "" : started.error().message);
        return started ? *started : 0;
    }
    uint16_t start() { return start(quick_options()); }

    std::filesystem::path state_file(const char* name) const { return m_home.path() / ".quillframe" / name; }
    std::string mcp_token() const
    {
        auto content = common::read_whole_file(state_file("mcp-token")).value_or("");
        // The token is the file's first line; a missing or unreadable file gives an empty string.
        return content.substr(0, content.find('\n'));
    }

    Reply get(const std::string& target, std::vector<std::pair<std::string, std::string>> headers = {})
    {
        Call call;
        call.target = target;
        call.headers = std::move(headers);
        return send(m_server->port(), call);
    }
    Reply authorized(Call call)
    {
        // The token is reread on each call, so a rewritten token file is picked up.
        call.headers.emplace_back("x-quillframe-token", mcp_token());
        return send(m_server->port(), call);
    }
    Reply post_json(const std::string& target, std::string body, std::string content_type = "application/json")
    {
        Call call;
        call.method = "POST";
        call.target = target;
        call.body = std::move(body);
        // An empty content_type sends no content-type header at all.
        if (!content_type.empty())
            call.headers.emplace_back("content-type", content_type);
        return authorized(call);
    }

    // Members are destroyed in reverse order, so the server goes before the FakeHost it was built
    // over, and HOME's override before the folder.
    test_support::TempDir m_home;
    std::unique_ptr<test_support::ScopedEnv> m_home_env;
    FakeHost m_host;
    std::unique_ptr<HubServer> m_server;
};

} // namespace hub::http::test
