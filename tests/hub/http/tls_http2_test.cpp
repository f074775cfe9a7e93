// The TLS listener and HTTP/2, driven by curl as a real client.

#include "hub/http/server_fixture.h"
#include "hub/http/texts.h"
#include "hub/http/tls_listener.h"

namespace hub::http::test {
namespace {

class TlsServerTest : public ServerTest {
protected:
    std::filesystem::path cert_folder() const { return m_home.path() / ".office-addin-dev-certs"; }

    void make_certificate()
    {
        std::filesystem::create_directories(cert_folder());
        auto command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost -keyout '"
            + (cert_folder() / "localhost.key").string() + "' -out '" + (cert_folder() / "localhost.crt").string()
            + "' 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    HubServerOptions tls_options()
    {
        auto options = quick_options();
        options.start_tls_listener = true;
        options.tls_port = 0;
        return options;
    }

    std::string curl(const std::string& arguments)
    {
        return run_command("curl -s --max-time 10 -o - -w '\\n%{http_code} %{http_version}' " + arguments);
    }
};

TEST_F(TlsServerTest, ServesTheSameRouterOverTls)
{
    make_certificate();
    auto port = start(tls_options());
    auto tls_port = m_server->tls_port();
    ASSERT_NE(tls_port, 0);
    ASSERT_NE(tls_port, port);

    auto expected = R"({"port":)" + std::to_string(port) + "}";
    auto url = "https://127.0.0.1:" + std::to_string(tls_port) + "/mcp/port";
    EXPECT_EQ(curl("-k --http1.1 '" + url + "'"), expected + "\n200 1.1");
    EXPECT_EQ(curl("-k --http2 '" + url + "'"), expected + "\n200 2") << "ALPN agrees on h2";
    // Two streams on one HTTP/2 connection.
    EXPECT_EQ(curl("-k --http2 '" + url + "' '" + url + "'"), expected + "\n200 2" + expected + "\n200 2");
    // The same layers run: no token, no entry.
    EXPECT_EQ(curl("-k 'https://127.0.0.1:" + std::to_string(tls_port) + "/mcp/windows'"), "\n401 2");
}

TEST_F(TlsServerTest, NoListenerWithoutAKeyOrWithTwoKeys)
{
    make_certificate();
    auto key = cert_folder() / "localhost.key";
    auto key_text = common::read_whole_file(key).value_or("");

    std::filesystem::remove(key);
    auto missing = tls_settings(0, m_home.path());
    EXPECT_EQ(missing.certificate, cert_folder() / "localhost.crt");
    start(tls_options());
    EXPECT_EQ(m_server->tls_port(), 0);
    EXPECT_EQ(get("/mcp/port").status, 200) << "the plain listener is unaffected";
    m_server->stop();
    m_server.reset();

    ASSERT_TRUE(common::write_file_atomically(key, key_text + key_text, 0600));
    auto loaded = load_tls_context(tls_settings(0, m_home.path()));
    ASSERT_FALSE(loaded);
    EXPECT_NE(loaded.error().message.find("exactly one private key"), std::string::npos);
    start(tls_options());
    EXPECT_EQ(m_server->tls_port(), 0);
}

TEST(TlsSettings, PortAndHomeFromTheEnvironment)
{
    const std::pair<const char*, uint16_t> ports[] = {
        { nullptr, 5848 }, { "+6000", 6000 }, { "0", 0 }, { " 6000", 5848 }, { "70000", 5848 }, { "", 5848 }, { "-1", 5848 },
    };
    for (const auto& [value, want] : ports) {
        SCOPED_TRACE(value ? value : "(unset)");
        test_support::ScopedEnv port("QUILLFRAME_PPTX_TLS_PORT", value);
        EXPECT_EQ(tls_settings(std::nullopt, std::filesystem::path("/h")).port, want);
    }
    test_support::ScopedEnv home("HOME", nullptr);
    test_support::ScopedEnv profile("USERPROFILE", "/profile");
    EXPECT_EQ(tls_settings(5848, std::nullopt).certificate, "/profile/.office-addin-dev-certs/localhost.crt");
}

TEST_F(ServerTest, CleartextHttp2WithPriorKnowledge)
{
    auto port = start();
    auto base = "http://127.0.0.1:" + std::to_string(port);
    auto run = [&](const std::string& arguments) {
        return run_command("curl -s --max-time 10 --http2-prior-knowledge -w '\\n%{http_code} %{http_version}' " + arguments);
    };
    EXPECT_EQ(run("'" + base + "/mcp/port'"), R"({"port":)" + std::to_string(port) + "}\n200 2");
    EXPECT_EQ(run("'" + base + "/mcp/windows'"), "\n401 2");
    EXPECT_EQ(run("-H 'x-quillframe-token: " + mcp_token() + "' -H 'content-type: text/plain' --data '{}' '" + base + "/mcp/op'"),
        std::string(text::unsupported_content_type) + "\n415 2");
    EXPECT_EQ(run("-H 'x-quillframe-token: " + mcp_token() + "' -H 'content-type: application/json' --data '{\"op\":\"x\"}' '"
                  + base + "/mcp/op'"),
        "Failed to deserialize the JSON body into the target type: missing field `window_label` at line 1 column 10\n422 2");
    EXPECT_EQ(run("-H 'Host: evil.example' '" + base + "/mcp/port'"), "\n403 2");
}

} // namespace
} // namespace hub::http::test
