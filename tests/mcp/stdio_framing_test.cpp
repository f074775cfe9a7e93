// Drives the real `quillframe --mcp` through pipes, byte for byte.

#include "mcp/stdio_framing.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using test_support::ProcessOptions;
using test_support::run_process;

// The three message texts are pinned at 40, 36 and 75 bytes below, so the literal Content-Length
// values in the cases stay correct.
const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
// The reply puts its keys in byte order, so the adapter re-serialises messages rather than echoing
// the request's key order.
const std::string pong = R"({"id":1,"jsonrpc":"2.0","result":{}})";
// A parse error has a null id because no id could be read from the input.
const std::string parse_error = R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})";

// Wraps a body in header framing with CRLF line ends; for ping this gives "Content-Length:
// 40\r\n\r\n" followed by the 40 body bytes.
std::string framed(const std::string& body) { return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body; }

// The home directory is static, so every run in this test binary shares one empty directory rather
// than making one per call.
test_support::ProcessResult run_adapter(const std::string& input, ProcessOptions options = {})
{
    static test_support::TempDir home;
    options.env.emplace("HOME", home.path().string());
    // Auto-launch is turned off so that no hub process is started. The mode switch is given no
    // value so that the role comes from --mcp alone.
    options.env.emplace("QUILLFRAME_MCP_NO_AUTOLAUNCH", "1");
    options.env.emplace("QUILLFRAME_MCP_MODE", std::nullopt);
    return run_process({QUILLFRAME_BINARY, "--mcp"}, input, options);
}

// want_err stays empty for rows whose stderr is not checked; only fatal rows spell out stderr.
struct FramingCase {
    const char* name;
    std::string input;
    std::string want_out;
    int want_exit;
    std::string want_err = {};
};

TEST(StdioFraming, AnswersEachMessageInItsOwnFraming)
{
    ASSERT_EQ(ping.size(), 40u);
    ASSERT_EQ(pong.size(), 36u);
    ASSERT_EQ(parse_error.size(), 75u);
    // Each reply takes the framing of its own request, so a stream can switch framing between
    // messages. A line that begins with any other header is read as a line of JSON. Batches and
    // notifications get no reply at all. Fatal rows exit with 1, print nothing on stdout and print
    // one line on stderr.
    const FramingCase cases[] = {
        {"empty input", "", "", 0},
        {"blanks only", " \t\r\n\n  ", "", 0},
        {"line framing", ping + "\n", pong + "\n", 0},
        {"last line without LF", ping, pong + "\n", 0},
        {"header framing, capital name", "CONTENT-LENGTH: 40\r\n\r\n" + ping, "Content-Length: 36\r\n\r\n" + pong, 0},
        {"header lines ending in LF alone", "content-length: 40\n\n" + ping, "Content-Length: 36\r\n\r\n" + pong, 0},
        {"mixed framings in one stream", framed(ping) + "\r\n" + ping + "\n" + framed(ping),
            framed(pong) + pong + "\n" + framed(pong), 0},
        {"second content-length wins", "Content-Length: 3\r\nContent-Length: 40\r\n\r\n" + ping, framed(pong), 0},
        {"plus sign allowed", "Content-Length: +40\r\n\r\n" + ping, framed(pong), 0},
        {"other header first is a line", "Content-Type: application/json\r\nContent-Length: 40\r\n\r\n" + ping,
            parse_error + "\n" + framed(pong), 0},
        {"short header prefix at end of input is a line", "Content-Le", parse_error + "\n", 0},
        {"zero length body", "Content-Length: 0\r\n\r\n", framed(parse_error), 0},
        {"malformed json", "{\n", parse_error + "\n", 0},
        {"two values on a line", ping + " " + ping + "\n", parse_error + "\n", 0},
        {"byte order mark", "\xEF\xBB\xBF" + ping + "\n", parse_error + "\n", 0},
        {"pretty printed over lines", "{\n\"id\": 1,\n\"method\": \"ping\"\n}\n",
            parse_error + "\n" + parse_error + "\n" + parse_error + "\n" + parse_error + "\n", 0},
        {"array batch gets no reply", "[" + ping + "]\n", "", 0},
        {"notification gets no reply", R"({"jsonrpc":"2.0","method":"ping"})" "\n", "", 0},
        {"unknown method", R"({"id":7,"method":"Ping"})" "\n",
            R"({"error":{"code":-32601,"message":"Method not found: Ping"},"id":7,"jsonrpc":"2.0"})" "\n", 0},
        {"number beyond a double's range", R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"x":1e400}})" "\n" + ping + "\n",
            parse_error + "\n" + pong + "\n", 0},
        {"nesting of 127 levels parses", std::string(127, '[') + std::string(127, ']') + "\n", "", 0},
        {"nesting of 128 levels fails", std::string(128, '[') + std::string(128, ']') + "\n", parse_error + "\n", 0},
        {"invalid length", "Content-Length: abc\r\n\r\n", "", 1,
            "[mcp-adapter] fatal: invalid Content-Length: abc\n"},
        {"blank before colon is ignored", "Content-Length : 40\r\n\r\n" + ping, "", 1,
            "[mcp-adapter] fatal: Content-Length framing missing Content-Length header\n"},
        {"end of input in headers", "Content-Length: 40\r\n", "", 1,
            "[mcp-adapter] fatal: stdin closed while reading Content-Length headers\n"},
        {"end of input in body", "Content-Length: 40\r\n\r\n{\"id\":1", "", 1,
            "[mcp-adapter] fatal: stdin body read error: early eof\n"},
        {"invalid utf-8 in a line", "{\"id\":\"\xFF\"}\n", "", 1,
            "[mcp-adapter] fatal: stdin read error: stream did not contain valid UTF-8\n"},
        {"body over 64 MiB", "Content-Length: 67108865\r\n\r\n", "", 1,
            "[mcp-adapter] fatal: stdin body read error: message exceeds the 64 MiB limit\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = run_adapter(c.input);
        EXPECT_EQ(result.out, c.want_out);
        EXPECT_EQ(result.exit_code, c.want_exit);
        if (!c.want_err.empty()) {
            EXPECT_EQ(result.err, c.want_err);
        }
    }
}

// Checks that the decision between line and header framing waits for more input when a buffered
// prefix could still become a header, instead of taking "Content" as a line.
TEST(StdioFraming, HeaderSplitAtTheReadBufferEndIsStillHeaderFramed)
{
    // A notification that ends 7 bytes before the end of the first 8192-byte
    // read, so only "Content" of the next header is buffered at that moment.
    std::string head = R"({"jsonrpc":"2.0","method":"note","params":")";
    std::string tail = "\"}\n";
    // The padding makes the whole notification 8185 bytes, so the first 8192-byte read ends after
    // the first 7 bytes of the next message's header; the size assertion below keeps that true if
    // the head or tail changes.
    std::string notification = head + std::string(8192 - 7 - head.size() - tail.size(), 'a') + tail;
    ASSERT_EQ(notification.size(), 8185u);
    auto result = run_adapter(notification + framed(ping) + framed(ping));
    EXPECT_EQ(result.out, framed(pong) + framed(pong));
    EXPECT_EQ(result.exit_code, 0);
}

TEST(StdioFraming, OversizedLineIsAFatalErrorNotACrash)
{
    // The line is 64 MiB plus 16 payload bytes, plus two quotes and an LF, so it passes the limit
    // while still being a single valid JSON string.
    std::string line = "\"" + std::string(64u * 1024 * 1024 + 16, 'a') + "\"\n";
    // The timeout is raised to 30 seconds because piping over 64 MiB into the adapter takes longer
    // than a small message.
    auto result = run_adapter(line, {.env = {}, .timeout = std::chrono::seconds(30)});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "[mcp-adapter] fatal: stdin read error: message exceeds the 64 MiB limit\n");
    EXPECT_EQ(result.out, "");
}

TEST(StdioFraming, DebugSwitchIsReadOnEveryPrint)
{
    struct Case { const char* value; bool prints; };
    // Only "1" or "true" in any letter case turns the debug output on; blanks around the value,
    // "yes" or an empty value leave it off.
    const Case cases[] = {{"1", true}, {"TrUe", true}, {"yes", false}, {" 1", false}, {"1 ", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ProcessOptions options;
        options.env.emplace("QUILLFRAME_MCP_DEBUG", c.value);
        auto result = run_adapter("{\n", options);
        // The reply on stdout is the same whether or not debug output is on.
        EXPECT_EQ(result.out, parse_error + "\n");
        // rfind with a start position of 0 works as a starts-with test on stderr.
        EXPECT_EQ(result.err.rfind("[mcp-adapter] parse error: ", 0) == 0, c.prints) << result.err;
    }
}

} // namespace

// The size in the message counts the bytes as they would be written, framing included. A tool
// result (one with result.content) is replaced by a tool result with isError true that carries the
// size text under the same id; any other reply becomes a -32603 JSON-RPC error.
TEST(StdioFraming, AReplyPastTheBoundIsAnsweredWithItsSizeInstead)
{
    const std::string big(mcp::max_reply_bytes, 'x');
    const nlohmann::json tool_result = {{"id", "call-7"}, {"jsonrpc", "2.0"},
        {"result", {{"content", {{{"type", "text"}, {"text", big}}}}, {"isError", false}}}};
    // The +1 is the LF that line framing adds after the body.
    const size_t bytes = tool_result.dump().size() + 1;
    auto line = mcp::framed_reply_text(tool_result, mcp::Framing::line);
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, nlohmann::json({{"id", "call-7"}, {"jsonrpc", "2.0"},
                         {"result", {{"content", {{{"type", "text"}, {"text", mcp::reply_too_large_text(bytes)}}}}, {"isError", true}}}})
                             .dump() + "\n");
    EXPECT_EQ(mcp::reply_too_large_text(bytes),
        "the answer is " + std::to_string(bytes) + " bytes as written, more than the 8388608 bytes one MCP message may carry");
    // Any other reply becomes a JSON-RPC error; the header counts too.
    const nlohmann::json other = {{"id", 3}, {"jsonrpc", "2.0"}, {"result", {{"x", big}}}};
    auto framed_error = mcp::framed_reply_text(other, mcp::Framing::header);
    ASSERT_TRUE(framed_error);
    // For header framing the measured size is the whole framed text, header included, so it is
    // larger than the body alone.
    const std::string body = nlohmann::json({{"error", {{"code", -32603}, {"message", mcp::reply_too_large_text(framed(other.dump()).size())}}},
        {"id", 3}, {"jsonrpc", "2.0"}}).dump();
    EXPECT_EQ(*framed_error, framed(body));
    // At the bound exactly, the reply goes as it is.
    nlohmann::json fits = {{"id", 1}, {"jsonrpc", "2.0"}, {"result", {{"x", ""}}}};
    // x starts empty and each 'y' adds exactly one byte to the dump, so the filler makes the dump
    // plus LF come to exactly max_reply_bytes; a reply at the bound is sent unchanged.
    fits["result"]["x"] = std::string(mcp::max_reply_bytes - fits.dump().size() - 1, 'y');
    auto whole = mcp::framed_reply_text(fits, mcp::Framing::line);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size(), mcp::max_reply_bytes);
    EXPECT_EQ(*whole, fits.dump() + "\n");
}
