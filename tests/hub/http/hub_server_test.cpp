/*
 * Tests the Hub's HTTP server end to end through the ServerTest fixture. start() brings the server
 * up, and get, post_json, send and authorized issue real requests whose status, body and headers
 * are checked. The tests cover the state files written at start, the order of the refusal layers
 * (host, origin, token, method, body, sign-in gate), the CORS headers, and the developer-only
 * routes. They also cover republishing and removing the port file. m_host records what gets
 * through: how many times the gate is consulted, whether it reports signed in, and which scripts
 * ran.
 */
#include "hub/http/server_fixture.h"
#include "hub/http/port_file.h"
#include "hub/http/texts.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <nlohmann/json.hpp>

#include <regex>
#include <sys/stat.h>

namespace hub::http::test {
namespace {

using nlohmann::json;

mode_t mode_of(const std::filesystem::path& path)
{
    // A failed stat leaves info zeroed, so a missing file yields 0 and fails every mode check
    // below instead of passing by accident.
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

// Matches a lower-case version-4 UUID with its variant nibble 8 to b, followed by exactly one
// newline. regex_match needs the whole file to match, so extra whitespace or upper-case hex fails.
const std::regex uuid_line("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\n");

TEST_F(ServerTest, TakenPreferredPortFallsBackAndPublishesTheBoundPortAndSecrets)
{
    boost::asio::io_context io;
    // Binding port 0 gets a free port from the system, and holding the acceptor open keeps that
    // port busy for the whole test, so the preferred port is surely taken when start runs.
    boost::asio::ip::tcp::acceptor squatter(io, { boost::asio::ip::make_address("127.0.0.1"), 0 });
    auto taken = squatter.local_endpoint().port();

    auto options = quick_options();
    options.preferred_port = taken;
    auto port = start(options);
    // The tests treat a port of 0 as the server not having come up.
    ASSERT_NE(port, 0);
    EXPECT_NE(port, taken);
    EXPECT_EQ(m_server->port(), port);

    // The port file holds the decimal port followed by a single newline.
    EXPECT_EQ(common::read_whole_file(state_file("mcp-port")), std::to_string(port) + "\n");
    // The state directory is owner-only, and each secret file is readable and writable only by its
    // owner.
    EXPECT_EQ(mode_of(m_home.path() / ".quillframe"), 0700u);
    for (const char* secret : { "mcp-token", "browser-bridge-token" }) {
        SCOPED_TRACE(secret);
        EXPECT_EQ(mode_of(state_file(secret)), 0600u);
        EXPECT_TRUE(std::regex_match(common::read_whole_file(state_file(secret)).value_or(""), uuid_line));
    }
    // The file holds the token plus a newline, while bridge_token() returns it without one.
    EXPECT_EQ(m_server->bridge_token() + "\n", common::read_whole_file(state_file("browser-bridge-token")));

    auto reply = get("/mcp/port");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("content-type"), "application/json");
    // The body is compact JSON with no spaces, so for port 5847 it reads {"port":5847}.
    EXPECT_EQ(reply.body, R"({"port":)" + std::to_string(port) + "}");
}

TEST_F(ServerTest, ExistingTokensAreKeptTrimmedAndAnEmptyOneFailsTheStart)
{
    std::filesystem::create_directories(m_home.path() / ".quillframe");
    // The surrounding spaces and CRLF are trimmed when the token is read. The 404 below, reached
    // only with the header "kept-token", shows that the trimmed text became the token.
    ASSERT_TRUE(common::write_file_atomically(state_file("mcp-token"), "  kept-token \r\n", 0600));
    auto port = start();
    ASSERT_NE(port, 0);
    EXPECT_EQ(get("/mcp/nowhere").status, 401);
    Call call { "GET", "/mcp/nowhere", { { "x-quillframe-token", "kept-token" } } };
    EXPECT_EQ(send(port, call).status, 404);
    // Stopping and dropping the first server lets a second one start against the same home
    // directory.
    m_server->stop();
    m_server.reset();

    // A file holding only a newline trims to nothing, and the start fails with that message. The
    // file is left as it was, and no port file is written.
    ASSERT_TRUE(common::write_file_atomically(state_file("mcp-token"), "\n", 0600));
    HubServer failing(m_host, quick_options());
    auto started = failing.start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message, "mcp-token is empty");
    EXPECT_EQ(failing.port(), 0);
    EXPECT_EQ(common::read_whole_file(state_file("mcp-token")), "\n") << "an existing file is never rewritten";
    EXPECT_FALSE(std::filesystem::exists(state_file("mcp-port"))) << "no port file names a port nobody answers on";
}

TEST_F(ServerTest, TokenLayerGuardsEveryPathButTheExemptOnes)
{
    // Even with this variable set to "0", every case below without the token is refused with 401.
    test_support::ScopedEnv switch_off("QUILLFRAME_MCP_REQUIRE_AUTH", "0");
    auto port = start();
    auto token = mcp_token();
    struct Case {
        const char* name;
        std::string target;
        std::vector<std::pair<std::string, std::string>> headers;
        int want;
    };
    // A 501 means the request passed the token layer and reached a route that is not implemented;
    // an unknown path gives 404 only once the token is right. "Bearer" is case-sensitive and needs
    // one space, the token must match exactly, and a wrong token header refuses even beside a
    // right bearer. The port and browser config paths are exempt, with any query ignored.
    const Case cases[] = {
        { "no token", "/mcp/windows", {}, 401 },
        { "no token, unknown path", "/mcp/nowhere", {}, 401 },
        { "token header", "/mcp/windows", { { "x-quillframe-token", token } }, 501 },
        { "bearer", "/mcp/windows", { { "authorization", "Bearer " + token } }, 501 },
        { "bearer in lower case", "/mcp/windows", { { "authorization", "bearer " + token } }, 401 },
        { "bearer without space", "/mcp/windows", { { "authorization", "Bearer" + token } }, 401 },
        { "empty bearer", "/mcp/windows", { { "authorization", "Bearer " } }, 401 },
        { "token with a prefix", "/mcp/windows", { { "x-quillframe-token", "x" + token } }, 401 },
        { "token cut short", "/mcp/windows", { { "x-quillframe-token", token.substr(1) } }, 401 },
        { "wrong header wins over right bearer", "/mcp/windows",
            { { "x-quillframe-token", "wrong" }, { "authorization", "Bearer " + token } }, 401 },
        { "sessions need it", "/mcp/sessions", {}, 401 },
        { "presentations need it", "/mcp/presentations", {}, 401 },
        { "port is exempt", "/mcp/port", {}, 200 },
        { "port with a query is exempt", "/mcp/port?x=1", {}, 200 },
        { "browser config is exempt", "/mcp/browser/config", {}, 200 },
        { "unknown path with token", "/mcp/op/", { { "x-quillframe-token", token } }, 404 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Call call { "GET", c.target, c.headers };
        auto reply = send(port, call);
        EXPECT_EQ(reply.status, c.want);
        // Token refusals carry neither a body nor a content type.
        if (c.want == 401) {
            EXPECT_EQ(reply.body, "");
            EXPECT_FALSE(reply.has("content-type"));
        }
    }
}

TEST_F(ServerTest, ForeignHostNamesAreRefused)
{
    auto port = start();
    auto p = std::to_string(port);
    // The Host header must name a loopback name and exactly the bound port. The name is compared
    // without regard to case, and a missing or different port gives 403.
    const std::pair<std::string, int> cases[] = {
        { "127.0.0.1:" + p, 200 },
        { "localhost:" + p, 200 },
        { "LOCALHOST:" + p, 200 },
        { "[::1]:" + p, 200 },
        { "evil.example:" + p, 403 },
        { "127.0.0.1:" + std::to_string(port + 1), 403 },
        { "127.0.0.1", 403 },
        { "", 403 },
    };
    for (const auto& [host, want] : cases) {
        SCOPED_TRACE(host);
        Call call;
        call.host = host;
        EXPECT_EQ(send(port, call).status, want);
    }
}

TEST_F(ServerTest, MethodsPathsAndAllow)
{
    auto port = start();
    // HEAD sends no body but reports the GET body's length. For port 5847 that is {"port":5847},
    // 13 bytes.
    auto head = authorized({ "HEAD", "/mcp/port" });
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.body, "");
    EXPECT_EQ(head.header("content-length"), std::to_string(json({ { "port", port } }).dump().size()));

    // A known path with the wrong method gives 405 with an empty body and an Allow header listing
    // that route's methods.
    auto wrong_method = authorized({ "DELETE", "/mcp/op" });
    EXPECT_EQ(wrong_method.status, 405);
    EXPECT_EQ(wrong_method.header("allow"), "POST");
    EXPECT_EQ(wrong_method.body, "");
    EXPECT_EQ(authorized({ "POST", "/mcp/windows" }).header("allow"), "GET, HEAD");
    EXPECT_EQ(authorized({ "PUT", "/mcp/eval_result" }).header("allow"), "POST, GET, HEAD");
    // Without an Origin header, OPTIONS is handled like any other method the route does not list.
    EXPECT_EQ(authorized({ "OPTIONS", "/mcp/port" }).status, 405);

    // Paths match exactly: a trailing slash turns a known route into a 404 with no body.
    auto trailing_slash = authorized({ "GET", "/mcp/op/" });
    EXPECT_EQ(trailing_slash.status, 404);
    EXPECT_EQ(trailing_slash.body, "");

    // Known routes that are not implemented answer 501 with the shared text, for HEAD as well.
    auto not_yet = authorized({ "GET", "/mcp/windows" });
    EXPECT_EQ(not_yet.status, 501);
    EXPECT_EQ(not_yet.body, text::not_implemented);
    EXPECT_EQ(authorized({ "HEAD", "/mcp/windows" }).status, 501);
}

TEST_F(ServerTest, BodyReaderRefusalsHaveTheirExactTexts)
{
    start();
    const std::string body_415(text::unsupported_content_type);
    struct Case {
        const char* name;
        std::string target, body, content_type;
        int want_status;
        std::string want_body;
    };
    // Any content type but application/json gives 415 before the body is parsed; parameters and
    // upper case are allowed. Bad JSON gives 400, and a missing field gives 422 with its position:
    // {"op":"get_chart_data"} is 23 characters, so column 23. The eval route checks its developer
    // switch only after the body parses.
    const Case cases[] = {
        { "text/plain", "/mcp/op", R"({"window_label":"w","op":"o"})", "text/plain", 415, body_415 },
        { "form", "/mcp/op", R"({"window_label":"w","op":"o"})", "application/x-www-form-urlencoded", 415, body_415 },
        { "no content type", "/mcp/op", R"({"window_label":"w","op":"o"})", "", 415, body_415 },
        { "missing label", "/mcp/op", R"({"op":"get_chart_data"})", "application/json", 422,
            "Failed to deserialize the JSON body into the target type: missing field `window_label` at line 1 column 23" },
        { "empty body", "/mcp/export_png", "", "application/json", 400,
            "Failed to parse the request body as JSON: EOF while parsing a value at line 1 column 0" },
        { "eval without script", "/mcp/eval", R"({"window_label":"w"})", "application/json; charset=utf-8", 422,
            "Failed to deserialize the JSON body into the target type: missing field `script` at line 1 column 20" },
        { "eval not json while off", "/mcp/eval", "nope", "application/json", 400,
            "Failed to parse the request body as JSON: expected ident at line 1 column 1" },
        { "dev route after a good body", "/mcp/eval", R"({"window_label":"w","script":"1"})", "APPLICATION/JSON", 403,
            std::string(text::eval_dev_only) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = post_json(c.target, c.body, c.content_type);
        EXPECT_EQ(reply.status, c.want_status);
        EXPECT_EQ(reply.body, c.want_body);
        EXPECT_EQ(reply.header("content-type"), "text/plain; charset=utf-8");
    }
    // None of these refusals got as far as the sign-in gate.
    EXPECT_EQ(m_host.gate.calls, 0) << "refused bodies never reach the sign-in gate";
}

TEST_F(ServerTest, BodyLimitIsTwoMebibytes)
{
    start();
    // Builds JSON of exactly total bytes: the prefix is 17 bytes and the suffix 2, so a total of
    // 2,097,152 holds 2,097,133 x characters.
    auto padded = [](size_t total) {
        std::string prefix = R"({"window_label":")";
        std::string suffix = R"("})";
        return prefix + std::string(total - prefix.size() - suffix.size(), 'x') + suffix;
    };
    // Exactly at the limit the body is read and the route's own answer comes back.
    auto at_limit = post_json("/mcp/screenshot", padded(2'097'152));
    // At exactly 2 MiB the body is read, and the screenshot route gives its own developer-only
    // refusal.
    EXPECT_EQ(at_limit.status, 403);
    EXPECT_EQ(at_limit.body, text::screenshot_dev_only);

    auto over = post_json("/mcp/screenshot", padded(2'097'153));
    EXPECT_EQ(over.status, 413);
    EXPECT_EQ(over.body, "Failed to buffer the request body: length limit exceeded");

    // A body that is too large is no reason to skip the checks before it.
    Call no_token { "POST", "/mcp/op", { { "content-type", "application/json" } }, padded(2'097'153) };
    EXPECT_EQ(send(m_server->port(), no_token).status, 401);
}

TEST_F(ServerTest, QueryRefusals)
{
    start();
    auto missing = authorized({ "GET", "/mcp/wait_ready" });
    EXPECT_EQ(missing.status, 400);
    // Query refusals are 400s with a message naming the field or the parse failure.
    EXPECT_EQ(missing.body, "Failed to deserialize query string: missing field `window_label`");
    auto empty_number = authorized({ "GET", "/mcp/wait_ready?window_label=w&timeout_ms=" });
    EXPECT_EQ(empty_number.body, "Failed to deserialize query string: cannot parse integer from empty string");
    // With no required field, an empty query passes to the route's 501.
    EXPECT_EQ(authorized({ "GET", "/mcp/get" }).status, 501) << "GetQuery has no required member";
}

TEST_F(ServerTest, SignInGateRunsAfterTheRecordOnChartRoutes)
{
    start();
    // The gate is consulted only after the body has been parsed into its record. A refusal is a
    // 401 whose body mentions not_authenticated, and each consultation adds one to gate.calls.
    auto refused = post_json("/mcp/op", R"({"window_label":"chart-1","op":"get_chart_data"})");
    EXPECT_EQ(refused.status, 401);
    EXPECT_NE(refused.body.find("not_authenticated"), std::string::npos);
    EXPECT_EQ(m_host.gate.calls, 1);

    for (const char* route : { "/mcp/create", "/mcp/create_async" }) {
        SCOPED_TRACE(route);
        EXPECT_EQ(post_json(route, "{}").status, 401);
    }
    EXPECT_EQ(post_json("/mcp/open_async", "{}").status, 401);
    EXPECT_EQ(post_json("/mcp/edit", R"({"file_path":"x.png"})").status, 401);
    EXPECT_EQ(post_json("/mcp/place_chart", R"({"window_label":"ce:1"})").status, 401);

    // edit_async and export_png never consult the gate, so the count stays unchanged.
    int before = m_host.gate.calls;
    EXPECT_EQ(post_json("/mcp/edit_async", R"({"file_path":"x.png"})").status, 501) << "edit_async has no gate";
    EXPECT_EQ(post_json("/mcp/export_png", R"({"window_label":"w"})").status, 501);
    EXPECT_EQ(m_host.gate.calls, before);

    // Once signed in, the same request passes the gate and reaches the route's 501.
    m_host.gate.signed_in = true;
    auto passed = post_json("/mcp/op", R"({"window_label":"chart-1","op":"get_chart_data"})");
    EXPECT_EQ(passed.status, 501);
}

TEST_F(ServerTest, BridgeTokenGuardsTheExtensionFileRoutes)
{
    start();
    auto bridge = m_server->bridge_token();
    // Browser routes take the bridge token instead of the main token. Only the exact value gets
    // through: missing, wrong or cut one character short, the request gets 401 with a fixed text.
    const std::pair<std::optional<std::string>, int> cases[] = {
        { std::nullopt, 401 },
        { "wrong", 401 },
        { bridge.substr(0, bridge.size() - 1), 401 },
        { bridge, 501 },
    };
    for (const auto& [value, want] : cases) {
        SCOPED_TRACE(value.value_or("(none)"));
        Call call { "GET", "/mcp/browser/windows" };
        if (value)
            call.headers.emplace_back("x-quillframe-bridge-token", *value);
        auto reply = send(m_server->port(), call);
        EXPECT_EQ(reply.status, want);
        if (want == 401) {
            EXPECT_EQ(reply.body, "invalid bridge token");
        }
    }
}

TEST_F(ServerTest, OriginLayerAndCorsHeaders)
{
    start();
    const std::string extension = "chrome-extension://hagpmebkcondlifjpabcmeglohdnkfij";
    const std::string extension_headers = "content-type, x-quillframe-token, authorization, x-quillframe-bridge-token";
    struct Case {
        const char* name;
        std::string method, target, origin;
        bool with_token;
        int want_status;
        std::string want_allow_origin; // empty: no CORS headers
        bool want_private_network;
    };
    // Allowed extension origins get allow-origin echoed as sent (case kept), the method list,
    // private-network true and the extension header list. An unknown extension id is refused
    // everywhere, a web page only on browser paths, and a non-ASCII origin counts as absent.
    // Preflights get 204 before the token check, and a 401 still carries CORS. The add-in origin
    // gets CORS only on pptx paths, without private-network. Prefixes match whole path segments.
    const Case cases[] = {
        { "no origin", "GET", "/mcp/port", "", false, 200, "", false },
        { "extension on port", "GET", "/mcp/port", extension, false, 200, extension, true },
        { "extension id in capitals", "GET", "/mcp/port", "chrome-extension://HAGPMEBKCONDLIFJPABCMEGLOHDNKFIJ", false, 200,
            "chrome-extension://HAGPMEBKCONDLIFJPABCMEGLOHDNKFIJ", true },
        { "unknown extension anywhere", "POST", "/mcp/create", "chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", true, 403, "", false },
        { "web page on browser path", "GET", "/mcp/browser/windows", "https://evil.example", false, 403, "", false },
        { "web page elsewhere passes without cors", "GET", "/mcp/port", "https://evil.example", false, 200, "", false },
        { "scheme in capitals on browser path", "GET", "/mcp/browser/config", "CHROME-EXTENSION://hagpmebkcondlifjpabcmeglohdnkfij", false, 403, "", false },
        { "scheme in capitals elsewhere", "GET", "/mcp/port", "CHROME-EXTENSION://hagpmebkcondlifjpabcmeglohdnkfij", false, 200, "", false },
        { "non-ascii origin counts as none", "GET", "/mcp/browser/config", "chrome-extension://\xC3\xA9", false, 200, "", false },
        { "preflight without token", "OPTIONS", "/mcp/create", extension, false, 204, extension, true },
        { "401 gets cors", "GET", "/mcp/windows", extension, false, 401, extension, true },
        { "addin on pptx path", "GET", "/mcp/pptx/config", "HTTPS://LOCALHOST:3000", false, 501, "HTTPS://LOCALHOST:3000", false },
        { "addin preflight", "OPTIONS", "/mcp/pptx", "https://localhost:3000", false, 204, "https://localhost:3000", false },
        { "foreign origin on pptx path is not refused", "GET", "/mcp/pptx/sessions", "https://evil.example", false, 501, "", false },
        { "addin origin off pptx paths", "GET", "/mcp/port", "https://localhost:3000", false, 200, "", false },
        { "pptxfoo is not a pptx path", "GET", "/mcp/pptxfoo", "https://localhost:3000", true, 404, "", false },
        { "browserfoo is not a browser path", "GET", "/mcp/browserfoo", "https://evil.example", true, 404, "", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Call call { c.method, c.target };
        if (!c.origin.empty())
            call.headers.emplace_back("origin", c.origin);
        auto reply = c.with_token ? authorized(call) : send(m_server->port(), call);
        EXPECT_EQ(reply.status, c.want_status);
        EXPECT_EQ(reply.header("access-control-allow-origin"), c.want_allow_origin);
        // The methods header appears exactly when allow-origin does.
        EXPECT_EQ(reply.has("access-control-allow-methods"), !c.want_allow_origin.empty());
        if (!c.want_allow_origin.empty()) {
            EXPECT_EQ(reply.header("access-control-allow-methods"), "GET, POST, OPTIONS");
        }
        EXPECT_EQ(reply.header("access-control-allow-private-network"), c.want_private_network ? "true" : "");
        if (c.want_private_network) {
            EXPECT_EQ(reply.header("access-control-allow-headers"), extension_headers);
        }
        if (c.want_status == 403 || c.want_status == 204) {
            EXPECT_EQ(reply.body, "");
        }
    }
    Call pptx { "OPTIONS", "/mcp/pptx/ws", { { "origin", "https://localhost:3000" } } };
    // The pptx preflight extends the extension header list with the request id, epoch, width and
    // height headers.
    EXPECT_EQ(send(m_server->port(), pptx).header("access-control-allow-headers"),
        "content-type, x-quillframe-token, authorization, x-quillframe-bridge-token, x-quillframe-request-id, "
        "x-quillframe-hub-epoch, x-quillframe-width, x-quillframe-height");
}

TEST_F(ServerTest, DeveloperRoutes)
{
    ASSERT_NE(start(), 0);
    {
        // The switch is read on each request, so changing it after start takes effect. "yes" does
        // not count as on, while "True" below does.
        test_support::ScopedEnv off("QUILLFRAME_DEV_TOOLS", "yes");
        EXPECT_EQ(post_json("/mcp/screenshot", "{}").body, text::screenshot_dev_only);
        EXPECT_EQ(post_json("/mcp/eval_result", "1").body, text::eval_result_dev_only);
        auto read = authorized({ "GET", "/mcp/eval_result" });
        EXPECT_EQ(read.status, 403);
        EXPECT_EQ(read.body, text::eval_result_dev_only);
    }
    test_support::ScopedEnv on("QUILLFRAME_DEV_TOOLS", "True");
    EXPECT_EQ(authorized({ "GET", "/mcp/eval_result" }).body, R"({"ok":true,"result":null})");
    EXPECT_EQ(authorized({ "GET", "/mcp/eval_result" }).status, 200);
    // The developer switch adds routes but does not lift the token requirement.
    EXPECT_EQ(get("/mcp/eval_result").status, 401) << "developer routes still need the token";

    auto screenshot = post_json("/mcp/screenshot", "{}");
    EXPECT_EQ(screenshot.status, 501);
    EXPECT_EQ(screenshot.body, text::screenshot_unsupported);

    // The posted result is kept and read back with its keys in sorted order: b, a becomes a, b.
    // Reading does not clear it, and a later post replaces it.
    EXPECT_EQ(post_json("/mcp/eval_result", R"({"b":1,"a":[true]})").body, R"({"ok":true})");
    EXPECT_EQ(authorized({ "GET", "/mcp/eval_result" }).body, R"({"ok":true,"result":{"a":[true],"b":1}})");
    EXPECT_EQ(authorized({ "GET", "/mcp/eval_result" }).body, R"({"ok":true,"result":{"a":[true],"b":1}})");
    post_json("/mcp/eval_result", R"("later")");
    EXPECT_EQ(authorized({ "GET", "/mcp/eval_result" }).body, R"({"ok":true,"result":"later"})");

    // The script runs in the labelled window inside a try/catch wrapper that reports errors back
    // to the window.
    auto eval = post_json("/mcp/eval", R"j({"window_label":"chart-1","script":"doThing()"})j");
    EXPECT_EQ(eval.status, 200);
    EXPECT_EQ(eval.body, R"({"ok":true})");
    {
        std::scoped_lock lock(m_host.mutex);
        ASSERT_EQ(m_host.scripts.size(), 1u);
        EXPECT_EQ(m_host.scripts[0].first, "chart-1");
        // The error goes back through the page's own channel: its content
        // policy lets the page reach no HTTP server.
        EXPECT_EQ(m_host.scripts[0].second,
            "(function(){ try { doThing() } catch(e) { console.error('[mcp/eval]', e); try { "
            "window.__quillframeIpc.invoke('report_eval_result',{value:{error:String(e&&e.stack||e)}})"
            ".catch(function(){}); } catch(_) {} } })();");
    }
    // The host answers these labels with a missing window, a host error text, and a callback that
    // never fires. The last must end in 500 instead of leaving the request waiting.
    auto missing = post_json("/mcp/eval", R"({"window_label":"missing","script":"1"})");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "window not found");
    auto broken = post_json("/mcp/eval", R"({"window_label":"broken","script":"1"})");
    EXPECT_EQ(broken.status, 500);
    EXPECT_EQ(broken.body, "eval failed: web view is gone");
    auto dropped = post_json("/mcp/eval", R"({"window_label":"silent","script":"1"})");
    EXPECT_EQ(dropped.status, 500) << "a dropped callback must not hang the request";
}

TEST_F(ServerTest, PortFileIsRepublishedAndRemovedOnlyWhenOurs)
{
    // Before the server starts, no port file is present to read.
    EXPECT_EQ(read_mcp_port_file(state_file("mcp-port")), std::nullopt);
    auto port = start();
    auto file = state_file("mcp-port");
    // republish_port returns true only when it had to rewrite the file.
    EXPECT_FALSE(m_server->republish_port()) << "the file is already right";

    // The stale contents cover empty, negative, out-of-range, two numbers, plain text and a
    // different valid port; each is replaced with the bound port.
    for (const char* stale : { "", "-1", "65536", "58 47", "not a port", "1" }) {
        SCOPED_TRACE(stale);
        ASSERT_TRUE(common::write_file_atomically(file, stale));
        EXPECT_TRUE(m_server->republish_port());
        EXPECT_EQ(read_mcp_port_file(file), port);
    }
    std::filesystem::remove(file);
    EXPECT_TRUE(m_server->republish_port());
    EXPECT_EQ(read_mcp_port_file(file), port);

    ASSERT_TRUE(common::write_file_atomically(file, "1234\n"));
    // Removal at exit checks that the file still names this server's port, so 1234 is left alone.
    m_server->remove_port_file_on_exit();
    EXPECT_TRUE(std::filesystem::exists(file)) << "another Hub's port is left alone";

    // The reader accepts a leading plus and a trailing CRLF.
    ASSERT_TRUE(common::write_file_atomically(file, "+" + std::to_string(port) + "\r\n"));
    EXPECT_EQ(read_mcp_port_file(file), port);
}

TEST_F(ServerTest, RemovesItsOwnPortFileAtExit)
{
    start();
    m_server->remove_port_file_on_exit();
    EXPECT_FALSE(std::filesystem::exists(state_file("mcp-port")));
    // The path is taken once; a second call does nothing.
    ASSERT_TRUE(common::write_file_atomically(state_file("mcp-port"), "garbage"));
    // The path is cleared after the first removal, so this second call leaves the new file in
    // place.
    m_server->remove_port_file_on_exit();
    EXPECT_TRUE(std::filesystem::exists(state_file("mcp-port")));
}

TEST(PortNumbers, ParseLikeThePortFile)
{
    // Only an optional leading plus followed by decimal digits in the range 0 to 65535 parses.
    // Whitespace, a sign alone, a minus, letters or a value over 65535 give nullopt.
    const std::pair<std::string_view, std::optional<uint16_t>> cases[] = {
        { "5847", 5847 }, { "+6000", 6000 }, { "0", 0 }, { "65535", 65535 }, { "65536", std::nullopt },
        { "", std::nullopt }, { "+", std::nullopt }, { "-1", std::nullopt }, { " 6000", std::nullopt },
        { "70000", std::nullopt }, { "60a", std::nullopt },
    };
    for (const auto& [text, want] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(common::parse_port_number(text), want);
    }
}

} // namespace
} // namespace hub::http::test
