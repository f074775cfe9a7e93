// The adapter must start in milliseconds: it may not map any of the Hub's
// heavy libraries, which live in the dlopen'ed Hub library.

#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

TEST(LinkIsolation, AdapterMapsNoDesktopTlsOrHttpClientLibrary)
{
    test_support::TempDir home;
    test_support::ProcessOptions options;
    options.env.emplace("HOME", home.path().string());
    test_support::RunningProcess adapter({QUILLFRAME_BINARY, "--mcp"}, options);
    adapter.write_stdin(R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n");
    ASSERT_EQ(adapter.read_stdout_line(std::chrono::seconds(5)), R"({"id":1,"jsonrpc":"2.0","result":{}})" "\n");

    std::ifstream maps("/proc/" + std::to_string(adapter.pid()) + "/maps");
    std::stringstream content;
    content << maps.rdbuf();
    ASSERT_FALSE(content.str().empty());
    for (const char* library : {"libgtk", "libwebkit", "libjavascriptcore", "libssl", "libcrypto", "libcurl",
             "libsecret", "libayatana", "libnghttp2", "libquillframe-hub"}) {
        EXPECT_EQ(content.str().find(library), std::string::npos) << library << " is mapped";
    }
    adapter.close_stdin();
    EXPECT_EQ(adapter.wait(std::chrono::seconds(5)), 0);
}

} // namespace
